#pragma once

#include "net/omb/ombUdpDatagram.h"
#include "platform/kernel/Wakeup.h"
#include "platform/net/Socket.h"

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <map>
#include <mutex>
#include <queue>
#include <random>
#include <thread>
#include <vector>

// A UDP relay on the loopback address between clients and a host port that damages the traffic
// as a bad network would: seeded loss, duplication, reordering, delay and jitter, set per
// direction. Each client source gets its own relay socket, so the host sees one peer per client.
// It can also damage the datagrams themselves, one kind at a time in both directions (see
// `Damage`); the decisions come from the seed.
class UdpImpairmentProxy {
 public:
  enum class DamageKind {
    None,
    // One bit of the datagram's layout flipped: the count byte, a message's length byte or the
    // payload length. (A flipped bit in a message's bytes, the ack or the first sequence number
    // leaves a well-formed datagram that no receiver can tell from an honest one.)
    BitFlip,
    // One byte of the unreliable payload changed.
    PayloadFlip,
    // Cut to a shorter length, 0 included (never to the one-byte close datagram).
    Truncate,
    // 1 to 32 random bytes appended.
    Extend,
    // Delivered to another client, or sent to the host from another client's relay.
    Cross,
    // The counter of a client's 13-byte input payload pushed 2^30 ahead.
    CounterLeap,
  };
  struct Damage {
    DamageKind kind = DamageKind::None;
    double rate = 0;     // probability per datagram
    uint64_t limit = 0;  // the most datagrams damaged; 0: no limit
  };

  struct Impairment {
    double loss = 0;        // probability that a datagram is dropped
    double duplicate = 0;   // probability that it is sent twice
    double reorder = 0;     // probability that it is held back behind later ones
    uint32_t delayMs = 0;   // base delay
    uint32_t jitterMs = 0;  // uniform extra delay 0..jitter
  };

  UdpImpairmentProxy(uint16_t hostPort, Impairment toHost, Impairment toClient, uint32_t seed)
      : hostPort_(hostPort), toHost_(toHost), toClient_(toClient), random_(seed) {
    front_ = open(0);
    thread_ = std::thread([this] { run(); });
  }
  ~UdpImpairmentProxy() {
    stop_ = true;
    stopWakeup_.set();
    thread_.join();
    platform::net::socketClose(front_);
    for (auto& [key, relay] : relays_) platform::net::socketClose(relay.socket);
  }
  uint16_t port() const { return platform::net::socketLocalPort(front_); }
  uint64_t dropped() const { return dropped_; }

  // Damages datagrams of one kind from now on.
  void setDamage(Damage damage) {
    std::lock_guard guard(damageLock_);
    damage_ = damage;
  }
  // Datagrams damaged so far.
  uint64_t damaged() const { return damaged_; }
  // Damaged datagrams that still parsed as datagrams, delivered to the client at this loopback
  // port before it sent its close datagram: what its receiver could not tell from an honest one.
  uint64_t wellFormedDamageTo(uint16_t clientPort) {
    std::lock_guard guard(countsLock_);
    const auto found = wellFormedDamageTo_.find(clientPort);
    return found == wellFormedDamageTo_.end() ? 0 : found->second;
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Relay {
    platform::net::SocketHandle socket;
    platform::net::Ipv4Endpoint client;
    bool closed = false;  // the client sent its close datagram
  };
  struct Pending {
    Clock::time_point due;
    uint64_t order;
    platform::net::SocketHandle from;
    platform::net::Ipv4Endpoint to;
    std::vector<uint8_t> bytes;
    bool wellFormedDamage;
    bool operator>(const Pending& other) const {
      return due != other.due ? due > other.due : order > other.order;
    }
  };

  static platform::net::SocketHandle open(uint16_t port) {
    const auto socket = platform::net::socketOpen(platform::net::SocketKind::Datagram);
    platform::net::socketSetNonBlocking(socket);
    platform::net::socketBindAny(socket, port);
    return socket;
  }
  static platform::net::Ipv4Endpoint loopback(uint16_t port) {
    return {platform::net::hostToNet32(0x7F000001u), platform::net::hostToNet16(port)};
  }

  // Offsets of the layout bytes of a well-formed datagram: count, length bytes and U.
  static std::vector<size_t> layoutBytes(const std::vector<uint8_t>& bytes) {
    OMB_UDP_DATAGRAM datagram;
    std::vector<size_t> at;
    if (ombUdpParseDatagram(bytes.data(), bytes.size(), &datagram) != OmbUdpParse::Ok) return at;
    size_t offset = OMB_UDP_HEADER_SIZE;
    if (datagram.first != 0) {
      at.push_back(offset++);
      for (uint32_t k = 0; k < datagram.count; ++k) {
        at.push_back(offset);
        offset += size_t{bytes[offset]} + 2;
      }
    }
    at.push_back(offset);
    at.push_back(offset + 1);
    return at;
  }

  // Damages the datagram in place; false when this kind cannot damage it.
  bool damage(DamageKind kind, std::vector<uint8_t>& bytes) {
    auto below = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); };
    switch (kind) {
      case DamageKind::BitFlip: {
        const auto at = layoutBytes(bytes);
        if (at.empty()) return false;
        bytes[at[below(at.size())]] ^= static_cast<uint8_t>(1u << below(8));
        return true;
      }
      case DamageKind::PayloadFlip: {
        OMB_UDP_DATAGRAM datagram;
        if (ombUdpParseDatagram(bytes.data(), bytes.size(), &datagram) != OmbUdpParse::Ok ||
            datagram.payloadSize == 0) {
          return false;
        }
        const size_t at =
            static_cast<size_t>(datagram.payload - bytes.data()) + below(datagram.payloadSize);
        bytes[at] ^= static_cast<uint8_t>(1 + below(255));
        return true;
      }
      case DamageKind::Truncate: {
        if (bytes.size() < 2) return false;
        bytes.resize(below(bytes.size()));
        if (bytes.size() == 1 && bytes[0] == 0) bytes.clear();
        return true;
      }
      case DamageKind::CounterLeap: {
        OMB_UDP_DATAGRAM datagram;
        if (ombUdpParseDatagram(bytes.data(), bytes.size(), &datagram) != OmbUdpParse::Ok ||
            datagram.payloadSize != 13 || datagram.payload[0] != 0xB8) {
          return false;
        }
        uint8_t* counter = bytes.data() + (datagram.payload - bytes.data()) + 5;
        counter[3] = static_cast<uint8_t>(counter[3] + 0x40);
        return true;
      }
      case DamageKind::Extend: {
        const size_t more = 1 + below(32);
        for (size_t i = 0; i < more; ++i) bytes.push_back(static_cast<uint8_t>(below(256)));
        return true;
      }
      default:
        return false;
    }
  }

  void schedule(const Impairment& how, platform::net::SocketHandle from,
                platform::net::Ipv4Endpoint to, const uint8_t* bytes, size_t size) {
    std::uniform_real_distribution<double> chance(0, 1);
    std::vector<uint8_t> datagram(bytes, bytes + size);
    const Damage damaging = currentDamage();
    bool wellFormedDamage = false;
    if (damaging.kind != DamageKind::None && damaging.kind != DamageKind::Cross &&
        (damaging.limit == 0 || damaged_ < damaging.limit) && chance(random_) < damaging.rate &&
        damage(damaging.kind, datagram)) {
      ++damaged_;
      OMB_UDP_DATAGRAM parsed;
      wellFormedDamage =
          ombUdpParseDatagram(datagram.data(), datagram.size(), &parsed) == OmbUdpParse::Ok;
    }
    if (chance(random_) < how.loss) {
      ++dropped_;
      return;
    }
    const int copies = chance(random_) < how.duplicate ? 2 : 1;
    for (int c = 0; c < copies; ++c) {
      uint32_t delay = how.delayMs;
      if (how.jitterMs) delay += std::uniform_int_distribution<uint32_t>(0, how.jitterMs)(random_);
      if (chance(random_) < how.reorder) delay += 15;
      queue_.push({Clock::now() + std::chrono::milliseconds(delay), order_++, from, to, datagram,
                   wellFormedDamage});
    }
  }

  Damage currentDamage() {
    std::lock_guard guard(damageLock_);
    return damage_;
  }
  // For crossing: another relay than `key`, when there is one and the dice say so.
  Relay* crossed(uint64_t key) {
    const Damage damaging = currentDamage();
    if (damaging.kind != DamageKind::Cross || relays_.size() < 2) return nullptr;
    if (std::uniform_real_distribution<double>(0, 1)(random_) >= damaging.rate) return nullptr;
    auto other = relays_.begin();
    std::advance(other, std::uniform_int_distribution<size_t>(0, relays_.size() - 2)(random_));
    if (other->first == key) ++other;
    ++damaged_;
    return &other->second;
  }

  void countWellFormedDamage(platform::net::Ipv4Endpoint to) {
    const auto relay = relays_.find(uint64_t{to.address} << 16 | to.port);
    if (relay == relays_.end() || relay->second.closed) return;
    std::lock_guard guard(countsLock_);
    ++wellFormedDamageTo_[platform::net::netToHost16(to.port)];
  }

  // Milliseconds until the first held datagram is due, rounded up; -1 (no limit) when none is.
  int millisecondsToDue() const {
    if (queue_.empty()) return -1;
    const auto left = queue_.top().due - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
  }

  // Sleeps until a datagram comes, a held one is due or the proxy stops.
  void run() {
    std::vector<uint8_t> buffer(65536);
    while (!stop_) {
      std::vector<pollfd> fds{{front_, POLLIN, 0}, {stopWakeup_.descriptor(), POLLIN, 0}};
      for (auto& [key, relay] : relays_) fds.push_back({relay.socket, POLLIN, 0});
      ::poll(fds.data(), fds.size(), millisecondsToDue());
      for (;;) {
        platform::net::Ipv4Endpoint source;
        const auto io =
            platform::net::socketRecvFrom(front_, buffer.data(), buffer.size(), &source);
        if (io.error != platform::net::SocketError::None) break;
        const uint64_t key = uint64_t{source.address} << 16 | source.port;
        auto relay = relays_.find(key);
        if (relay == relays_.end()) relay = relays_.emplace(key, Relay{open(0), source}).first;
        if (io.bytes == 1 && buffer[0] == 0) relay->second.closed = true;
        Relay* via = crossed(key);
        schedule(toHost_, (via ? via : &relay->second)->socket, loopback(hostPort_), buffer.data(),
                 io.bytes);
      }
      for (auto& [key, relay] : relays_) {
        for (;;) {
          const auto io =
              platform::net::socketRecvFrom(relay.socket, buffer.data(), buffer.size(), nullptr);
          if (io.error != platform::net::SocketError::None) break;
          Relay* to = crossed(key);
          schedule(toClient_, front_, (to ? to : &relay)->client, buffer.data(), io.bytes);
        }
      }
      while (!queue_.empty() && queue_.top().due <= Clock::now()) {
        const Pending& next = queue_.top();
        platform::net::socketSendTo(next.from, next.bytes.data(), next.bytes.size(), next.to);
        if (next.wellFormedDamage && next.from == front_) countWellFormedDamage(next.to);
        queue_.pop();
      }
    }
  }

  uint16_t hostPort_;
  Impairment toHost_;
  Impairment toClient_;
  std::mt19937 random_;
  platform::net::SocketHandle front_;
  std::map<uint64_t, Relay> relays_;
  std::priority_queue<Pending, std::vector<Pending>, std::greater<Pending>> queue_;
  uint64_t order_ = 0;
  std::atomic<uint64_t> dropped_{0};
  std::mutex damageLock_;
  Damage damage_;
  std::atomic<uint64_t> damaged_{0};
  std::mutex countsLock_;
  std::map<uint16_t, uint64_t> wellFormedDamageTo_;
  std::atomic<bool> stop_{false};
  platform::Wakeup stopWakeup_;
  std::thread thread_;
};
