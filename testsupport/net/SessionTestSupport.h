#pragma once

#include "foundation/lerr/LExceptGame.h"
#include "foundation/lerr/lerr.h"
#include "net/omb/ombSocket.h"
#include "net/session/Net.h"
#include "net/session/NetDeliver.h"
#include "net/session/NetTypes.h"
#include "platform/kernel/Clock.h"
#include "platform/net/Socket.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// In-process sessions for the session tests and the session fuzz target: a lounge in memory that
// records status records, the lounge descriptions of every role, and one side of a match played
// with scripted inputs.

// A lounge record of a kind and its leading words.
inline NetLoungeRecord loungeRecord(uint32_t kind, std::initializer_list<uint32_t> words = {}) {
  NetLoungeRecord record;
  record.kind = kind;
  uint32_t i = 0;
  for (uint32_t word : words) record.w[i++] = word;
  return record;
}

class MemoryHost final : public NetHost {
 public:
  explicit MemoryHost(bool linked = true) : linked_(linked) {
    gameId = 7;
    gameVersion = 1;
    options.timeoutPolls = 240;
    options.latencyEchoes = 30;
  }
  void push(uint32_t kind, std::initializer_list<uint32_t> words = {}) {
    push(loungeRecord(kind, words));
  }
  void push(const NetLoungeRecord& record) {
    std::lock_guard guard(lock_);
    input_.push_back(record);
  }
  bool loungeLinked() override { return linked_; }
  // From now on reading the lounge fails as a closed input pipe does: the game ends (the real
  // link reports the failure first). Each failed call is recorded by its tag.
  void breakLoungeInput() { broken_ = true; }
  std::vector<std::string> loungeFailures() {
    std::lock_guard guard(lock_);
    return failures_;
  }
  bool readLounge(NetLoungeRecord* record) override {
    if (broken_) failLounge("Config::readLoungeData");
    std::lock_guard guard(lock_);
    if (!linked_ || input_.empty()) return false;
    *record = input_.front();
    input_.pop_front();
    return true;
  }
  void writeLounge(uint32_t kind) override {
    {
      std::lock_guard guard(lock_);
      if (linked_) statuses_.push_back(kind);
    }
    written_.notify_all();
  }
  // Whether the side wrote a status record of the kind (any kind when none is given) within the
  // time; it wakes when the side writes one.
  bool awaitStatus(std::optional<uint32_t> kind, uint32_t milliseconds = 30000) {
    std::unique_lock guard(lock_);
    return written_.wait_for(guard, std::chrono::milliseconds(milliseconds), [&] {
      return kind ? std::find(statuses_.begin(), statuses_.end(), *kind) != statuses_.end()
                  : !statuses_.empty();
    });
  }
  bool pump(uint32_t milliseconds) override {
    if (pumpScript) return pumpScript(milliseconds);
    if (milliseconds) platform::sleepMilliseconds(milliseconds);
    return true;
  }
  // When set, plays the pump instead: called with the milliseconds the pump would sleep, it
  // answers what the pump answers (false: the user quit). A set-up's waits then run on the
  // test's own clock.
  std::function<bool(uint32_t)> pumpScript;
  NetDialog& dialog() override { return dialog_; }
  std::vector<uint32_t> statuses() {
    std::lock_guard guard(lock_);
    return statuses_;
  }
  HeadlessNetDialog dialog_;

 private:
  [[noreturn]] void failLounge(const char* tag) {
    {
      std::lock_guard guard(lock_);
      failures_.push_back(tag);
    }
    lerrThrow();
  }

  bool linked_;
  std::atomic<bool> broken_{false};
  std::vector<std::string> failures_;
  std::mutex lock_;
  std::condition_variable written_;
  std::deque<NetLoungeRecord> input_;
  std::vector<uint32_t> statuses_;
};

inline NetLoungeRecord playerRecord(uint32_t id, const std::string& utf8Name) {
  NetLoungeRecord record;
  record.kind = 2;
  record.w[0] = id;
  std::memcpy(reinterpret_cast<uint8_t*>(record.w) + 16, utf8Name.data(),
              std::min<size_t>(utf8Name.size(), sizeof record.w - 16));
  return record;
}

inline constexpr uint32_t kLoopback = 0x7F000001u;

// The description shared by every role: no NAT path, `count` players with ids 100 + i.
inline void describeMatch(MemoryHost& host, uint32_t count) {
  host.push(0, {0, 0xFFFFFFFFu, 0xFFFFFFFFu});
  host.push(1, {count});
  for (uint32_t p = 0; p < count; ++p) host.push(playerRecord(100 + p, "P" + std::to_string(p)));
}

inline void describeHost(MemoryHost& host, uint32_t count) {
  describeMatch(host, count);
  host.push(5, {count - 1});
  for (uint32_t k = 0; k + 1 < count; ++k) host.push(6, {1000 + k, 0, 0xFFFFFFFFu});
}

inline void describeClient(MemoryHost& host, uint32_t count, uint32_t index) {
  describeMatch(host, count);
  host.push(7, {1000 + index - 1, 100 + index, kLoopback, 0xFFFFFFFFu});
}

inline void describeSpectator(MemoryHost& host, uint32_t count, uint32_t token, uint32_t id) {
  describeMatch(host, count);
  host.push(8, {token, id, kLoopback, 0xFFFFFFFFu});
}

// A port that was free a moment ago and that no earlier call of this process answered. It lies
// below the range the kernel picks from for a socket bound to port 0 (the first number of
// /proc/sys/net/ipv4/ip_local_port_range), so that no such socket of a test running beside, in
// this process or another, takes it before the caller binds it; each process starts at a place
// of its own (its process number), so that two seldom try the same ports. Without room below
// that range, a port the kernel picks.
inline uint16_t freeUdpPort() {
  constexpr uint32_t kLowest = 10000;
  static std::mutex lock;
  static uint32_t next = 0;
  static const uint32_t kernelFirst = [] {
    uint32_t first = 0;
    if (std::FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
      if (std::fscanf(range, "%u", &first) != 1) first = 0;
      std::fclose(range);
    }
    return first;
  }();
  const auto bound = [](uint16_t wanted) -> uint16_t {
    const auto socket = platform::net::socketOpen(platform::net::SocketKind::Datagram);
    const uint16_t port =
        platform::net::socketBindAny(socket, wanted) ? platform::net::socketLocalPort(socket) : 0;
    platform::net::socketClose(socket);
    return port;
  };
  if (kernelFirst > kLowest + 1000 && kernelFirst <= 65536) {
    const uint32_t room = kernelFirst - kLowest;
    const std::lock_guard<std::mutex> hold(lock);
    if (next == 0) next = static_cast<uint32_t>(::getpid()) * 97u % room + 1;
    for (uint32_t tries = 0; tries < room; ++tries) {
      const uint16_t port = static_cast<uint16_t>(kLowest + (next++ % room));
      if (bound(port) == port) return port;
    }
  }
  return bound(0);
}

struct SideResult {
  bool session = false;
  bool ended = false;  // the session ended the game
  int32_t error = 0;   // a host's or client's session error when it ended
  int32_t index = -1;
  std::vector<uint32_t> seeds;
  std::vector<uint64_t> hashes;
  std::vector<std::vector<uint32_t>> frames;  // every player's bits of each frame read, in order
};

// When a side reads its players' inputs relative to taking a frame. The tools take a frame and
// then read it; the runtime's engine loop reads in its update (only when the session is ready)
// and then waits for the next frame, so its first ready update must see the round's first frame.
enum class FrameOrder { TakeThenRead, ReadThenTake };

inline uint64_t fnvWord(uint64_t hash, uint32_t word) {
  for (int i = 0; i < 4; ++i) {
    hash ^= (word >> (8 * i)) & 0xFFu;
    hash *= 0x100000001B3ull;
  }
  return hash;
}

// Scripted buttons that change every poll.
struct ScriptInput {
  uint32_t salt = 0;
  uint32_t frame = 0;
  InputSource source() {
    return {this, [](void* self) { ++static_cast<ScriptInput*>(self)->frame; },
            [](void*) -> uint32_t { return 16; }, [](void*, uint32_t) -> int32_t { return 0; },
            [](void* self, uint32_t index) -> float {
              const auto* input = static_cast<ScriptInput*>(self);
              const uint32_t x = (input->salt * 0x9E3779B9u ^ input->frame * 0x85EBCA6Bu) >> 7;
              return (x >> index) & 1u ? 1.0f : 0.0f;
            }};
  }
};

// netSetup, then `rounds` rounds of `frames` frames; the hash covers every player's bits of
// every frame read.
inline SideResult playSide(NetHost& host, uint32_t rounds, uint32_t frames,
                           FrameOrder order = FrameOrder::TakeThenRead) {
  SideResult result;
  Net* net = nullptr;
  try {
    net = netSetup(host);
    if (!net) return result;
    result.session = true;
    result.index = net->getPlayerIndex();
    ScriptInput scripted{static_cast<uint32_t>(result.index + 10)};
    const InputSource local = scripted.source();
    net->setLocalInput(&local);
    for (uint32_t round = 0; round < rounds; ++round) {
      net->start();
      result.seeds.push_back(net->getSeed());
      uint64_t hash = 0xCBF29CE484222325ull;
      const auto read = [&] {
        std::vector<uint32_t> frame;
        for (uint32_t p = 0; p < net->getPlayerCount(); ++p) {
          InputSource player;
          if (!net->getPlayerInput(p, &player)) continue;
          uint32_t bits = 0;
          for (uint32_t b = 0; b < 16; ++b)
            bits |= player.value(player.context, b) >= 0.5f ? 1u << b : 0;
          hash = fnvWord(hash, bits);
          frame.push_back(bits);
        }
        result.frames.push_back(frame);
      };
      for (uint32_t frame = 0, calls = 0; frame < frames; ++calls) {
        if (order == FrameOrder::ReadThenTake && net->isReady()) {
          read();
          ++frame;
        }
        net->waitFrame();
        if (calls == 0) net->setReady();
        if (order == FrameOrder::TakeThenRead && net->isReady()) {
          read();
          ++frame;
        }
      }
      while (!net->isReady()) net->waitFrame();
      net->end();
      result.hashes.push_back(hash);
    }
    net->release();
  } catch (const LExceptGame&) {
    result.ended = true;
    if (auto* deliver = dynamic_cast<NetDeliver*>(net)) result.error = deliver->errorCode();
  }
  delete net;
  return result;
}
