// Plays a short match between a host, a client and a spectator in this process, on 127.0.0.1,
// while the input sends datagrams of its own: from strangers' addresses, and from a peer's
// address through the relays the client and the spectator talk to the host by. The clock runs
// kSpeed times faster than the machine's, so that the sessions' 120 Hz workers, their waits and
// their grace times all shrink alike.
//
// The input is a list of records {target; delay; length; bytes}: after `delay` * 8 ms of match
// time the bytes go out as one datagram. The target's low three bits choose the path (see
// `Path`), bits 3 and 4 one of four strangers, bit 7 that the bytes are not a datagram of their
// own but a change to the last honest datagram on that path: the first byte an offset, the rest
// XORed into it from there, so that forged datagrams can carry live sequence numbers.
//
// What must hold, besides no sanitizer report: when only strangers spoke, every side plays the
// whole match by itself (a side that never ends is the fuzzer's time-out); when a peer's address
// was forged, a set-up may wait for ever, so every side is sent a quit after a minute of match
// time, and a side that then does not end hangs; sides that play the match read the same frames,
// unless a datagram forged with the host's address reached the one that differs. Failures are
// also appended to the file NET_SESSION_MATCH_FAILURES names, when it is set, since a forking
// fuzzer keeps no job's output.
//
// The time-outs below are long in the machine's time, so that a loaded machine does not end
// honest peers; the clock is no scripted one, so an input may take another path on another run.
#include "foundation/lerr/LExceptGame.h"
#include "foundation/omb/ombCore.h"
#include "net/omb/ombSocket.h"
#include "net/omb/ombUdpDatagram.h"
#include "net/session/Net.h"
#include "net/session/NetDeliver.h"
#include "net/session/NetTypes.h"
#include "platform/kernel/Clock.h"
#include "platform/net/Socket.h"
#include "testsupport/net/SessionTestSupport.h"

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint64_t kSpeed = 16;
constexpr uint32_t kPlayers = 2;
constexpr uint32_t kRounds = 2;
constexpr uint32_t kFrames = 6;
constexpr uint32_t kSpectatorToken = 5000;
constexpr uint32_t kSpectatorId = 900;
constexpr uint32_t kQuitAfterMs = 60000;  // match time
constexpr uint32_t kHangAfterMs = 60000;  // the machine's time after the quit

// The machine's monotonic clock, kSpeed times faster.
class FastClock final : public platform::Clock {
 public:
  uint64_t counterFrequency() override { return 10000000; }
  uint64_t counter() override {
    const auto real = std::chrono::steady_clock::now() - start_;
    return 1000000000ull + static_cast<uint64_t>(
                               std::chrono::duration_cast<std::chrono::nanoseconds>(real).count()) /
                               100 * kSpeed;
  }
  uint32_t milliseconds() override { return static_cast<uint32_t>(counter() / 10000); }
  void sleep(uint32_t milliseconds) override {
    if (milliseconds == 0) {
      std::this_thread::yield();
      return;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(milliseconds * 1000ull / kSpeed));
  }
  bool sleepUntilReadable(std::span<const int> descriptors, uint32_t milliseconds) override {
    std::vector<pollfd> watched;
    for (const int descriptor : descriptors) {
      if (descriptor >= 0) watched.push_back({descriptor, POLLIN, 0});
    }
    const uint64_t nanoseconds = milliseconds * 1000000ull / kSpeed;
    const timespec timeout{static_cast<time_t>(nanoseconds / 1000000000),
                           static_cast<long>(nanoseconds % 1000000000)};
    return ::ppoll(watched.data(), watched.size(), &timeout, nullptr) > 0;
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// A lounge in memory for each side (the description, then a quit when the fuzz target sends
// one), with the session's time-outs long in the machine's time: 5 s and 3.75 s, so that a busy
// machine does not time honest peers out at this speed.
void configure(MemoryHost& lounge) {
  lounge.options.bindAddress = kLoopback;
  lounge.options.latencyEchoes = 4;
  lounge.options.resumeCountdown = 30;
  lounge.options.timeoutPolls = 9600;
  lounge.options.spectatorStallMs = 60000;
}

// The status records a lounge was written, in order.
std::string statusText(MemoryHost& lounge) {
  std::string text;
  for (const uint32_t kind : lounge.statuses()) text += " " + std::to_string(kind);
  return text;
}

struct MatchSide {
  bool ended = false;  // the session ended the game (or never started)
  std::vector<uint32_t> seeds;
  std::vector<std::vector<uint32_t>> frames;  // every player's bits of each frame read
};

// netSetup, then the rounds, reading every player's bits of every frame taken; `beforeRelease`
// runs between the last round and the release.
MatchSide playMatchSide(NetHost& host, const std::function<void()>& beforeRelease = {}) {
  MatchSide result;
  Net* net = nullptr;
  try {
    net = netSetup(host);
    if (!net) {
      result.ended = true;
      return result;
    }
    ScriptInput scripted{static_cast<uint32_t>(net->getPlayerIndex() + 10)};
    const InputSource local = scripted.source();
    net->setLocalInput(&local);
    for (uint32_t round = 0; round < kRounds; ++round) {
      net->start();
      result.seeds.push_back(net->getSeed());
      for (uint32_t frame = 0, calls = 0; frame < kFrames; ++calls) {
        net->waitFrame();
        if (calls == 0) net->setReady();
        if (!net->isReady()) continue;
        std::vector<uint32_t> bits;
        for (uint32_t p = 0; p < net->getPlayerCount(); ++p) {
          InputSource player;
          if (!net->getPlayerInput(p, &player)) continue;
          uint32_t word = 0;
          for (uint32_t b = 0; b < 16; ++b) {
            word |= player.value(player.context, b) >= 0.5f ? 1u << b : 0;
          }
          bits.push_back(word);
        }
        result.frames.push_back(bits);
        ++frame;
      }
      while (!net->isReady()) net->waitFrame();
      net->end();
    }
    if (beforeRelease) beforeRelease();
    net->release();
  } catch (const LExceptGame&) {
    result.ended = true;
  }
  delete net;
  return result;
}

using platform::net::Ipv4Endpoint;
using platform::net::SocketHandle;

Ipv4Endpoint loopback(uint16_t port) {
  return {platform::net::hostToNet32(kLoopback), platform::net::hostToNet16(port)};
}

SocketHandle openSocket() {
  const SocketHandle socket = platform::net::socketOpen(platform::net::SocketKind::Datagram);
  platform::net::socketSetNonBlocking(socket);
  platform::net::socketBind(socket, loopback(0));
  return socket;
}

// The datagram paths the input can send on.
enum Path : uint8_t {
  StrangerToHost,
  ClientToHost,     // forged with the client's address
  HostToClient,     // forged with the host's address
  SpectatorToHost,  // forged with the spectator's address
  HostToSpectator,  // forged with the host's address
  StrangerToClient,
  StrangerToSpectator,
  StrangerToHostAgain,
};

struct Injection {
  uint32_t atMs;  // match time after the start
  uint8_t target;
  std::vector<uint8_t> bytes;
};

// One relay socket between a peer and the host: the host sees the peer at the relay's address,
// the peer sees the host there.
struct Relay {
  SocketHandle socket = openSocket();
  Ipv4Endpoint peer{};
  bool peerKnown = false;
  std::vector<uint8_t> lastToHost, lastToPeer;
};

class Network {
 public:
  Network(uint16_t hostPort, std::vector<Injection> injections)
      : host_(loopback(hostPort)), injections_(std::move(injections)) {
    for (auto& stranger : strangers_) stranger = openSocket();
    thread_ = std::thread([this] { run(); });
  }
  ~Network() {
    stop_ = true;
    thread_.join();
    platform::net::socketClose(client_.socket);
    platform::net::socketClose(spectator_.socket);
    for (auto stranger : strangers_) platform::net::socketClose(stranger);
  }
  uint16_t clientPort() const { return platform::net::socketLocalPort(client_.socket); }
  uint16_t spectatorPort() const { return platform::net::socketLocalPort(spectator_.socket); }
  // Datagrams sent with a peer's address: to the host, to the client, to the spectator.
  uint32_t forgedToHost() const { return forgedToHost_; }
  uint32_t forgedToClient() const { return forgedToClient_; }
  uint32_t forgedToSpectator() const { return forgedToSpectator_; }
  // Whether the host has sent the spectator any of the game record stream (a filler or the
  // stream's start), which it does only once the spectator's hand-shake is over.
  bool streamSeen() const { return streamSeen_; }
  bool forged() const {
    return forgedToHost_ != 0 || forgedToClient_ != 0 || forgedToSpectator_ != 0;
  }

 private:
  static bool carriesStream(const uint8_t* bytes, size_t size) {
    OMB_UDP_DATAGRAM datagram;
    if (ombUdpParseDatagram(bytes, size, &datagram) != OmbUdpParse::Ok) return false;
    const uint8_t* at = datagram.messages;
    for (uint32_t k = 0; k < datagram.count; ++k) {
      const size_t length = size_t{at[0]} + 1;
      if ((length == 1 && at[1] == 0x18) || at[1] == 0x34) return true;
      at += length + 1;
    }
    return false;
  }

  void forward(Relay& relay) {
    uint8_t bytes[2048];
    for (;;) {
      Ipv4Endpoint from{};
      const auto io = platform::net::socketRecvFrom(relay.socket, bytes, sizeof bytes, &from);
      if (io.error != platform::net::SocketError::None) return;
      std::lock_guard guard(lock_);
      if (from == host_) {
        if (&relay == &spectator_ && carriesStream(bytes, io.bytes)) streamSeen_ = true;
        relay.lastToPeer.assign(bytes, bytes + io.bytes);
        if (relay.peerKnown) platform::net::socketSendTo(relay.socket, bytes, io.bytes, relay.peer);
      } else {
        relay.peer = from;
        relay.peerKnown = true;
        relay.lastToHost.assign(bytes, bytes + io.bytes);
        platform::net::socketSendTo(relay.socket, bytes, io.bytes, host_);
      }
    }
  }

  void inject(const Injection& injection) {
    std::lock_guard guard(lock_);
    const uint8_t path = injection.target & 7;
    const SocketHandle stranger = strangers_[(injection.target >> 3) & 3];
    SocketHandle from = stranger;
    Ipv4Endpoint to = host_;
    const std::vector<uint8_t>* live = &client_.lastToHost;
    switch (path) {
      case ClientToHost:
        from = client_.socket;
        ++forgedToHost_;
        break;
      case HostToClient:
        if (!client_.peerKnown) return;
        from = client_.socket;
        to = client_.peer;
        live = &client_.lastToPeer;
        ++forgedToClient_;
        break;
      case SpectatorToHost:
        from = spectator_.socket;
        live = &spectator_.lastToHost;
        ++forgedToHost_;
        break;
      case HostToSpectator:
        if (!spectator_.peerKnown) return;
        from = spectator_.socket;
        to = spectator_.peer;
        live = &spectator_.lastToPeer;
        ++forgedToSpectator_;
        break;
      case StrangerToClient:
        if (!client_.peerKnown) return;
        to = client_.peer;
        live = &client_.lastToPeer;
        break;
      case StrangerToSpectator:
        if (!spectator_.peerKnown) return;
        to = spectator_.peer;
        live = &spectator_.lastToPeer;
        break;
      default:
        live = &spectator_.lastToHost;
        break;
    }
    std::vector<uint8_t> bytes = injection.bytes;
    if ((injection.target & 0x80) && !bytes.empty()) {
      // A change to live traffic: offset, then bytes XORed in from there.
      std::vector<uint8_t> changed = *live;
      const size_t at = bytes[0];
      if (changed.size() < at + bytes.size() - 1) changed.resize(at + bytes.size() - 1);
      for (size_t i = 1; i < bytes.size(); ++i) changed[at + i - 1] ^= bytes[i];
      bytes = std::move(changed);
    }
    platform::net::socketSendTo(from, bytes.data(), bytes.size(), to);
  }

  void run() {
    const uint32_t start = platform::clock().milliseconds();
    size_t next = 0;
    while (!stop_) {
      pollfd fds[] = {{client_.socket, POLLIN, 0}, {spectator_.socket, POLLIN, 0}};
      ::poll(fds, 2, 1);
      forward(client_);
      forward(spectator_);
      const uint32_t now = platform::clock().milliseconds() - start;
      while (next < injections_.size() && injections_[next].atMs <= now)
        inject(injections_[next++]);
      // Strangers may be answered; what they are sent is read and dropped.
      for (auto stranger : strangers_) {
        uint8_t bytes[2048];
        while (platform::net::socketRecvFrom(stranger, bytes, sizeof bytes, nullptr).error ==
               platform::net::SocketError::None) {
        }
      }
    }
  }

  Ipv4Endpoint host_;
  Relay client_, spectator_;
  SocketHandle strangers_[4];
  std::vector<Injection> injections_;
  std::mutex lock_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> streamSeen_{false};
  std::atomic<uint32_t> forgedToHost_{0}, forgedToClient_{0}, forgedToSpectator_{0};
  std::thread thread_;
};

uint16_t freeHostPort() {
  const SocketHandle socket = openSocket();
  const uint16_t port = platform::net::socketLocalPort(socket);
  platform::net::socketClose(socket);
  return port;
}

std::vector<Injection> readInjections(const uint8_t* data, size_t size) {
  std::vector<Injection> injections;
  uint32_t at = 0;
  size_t i = 0;
  while (i + 3 <= size && injections.size() < 256) {
    Injection injection;
    injection.target = data[i];
    at += data[i + 1] * 8u;
    injection.atMs = at;
    const size_t length = data[i + 2];
    i += 3;
    const size_t taken = length < size - i ? length : size - i;
    injection.bytes.assign(data + i, data + i + taken);
    i += taken;
    injections.push_back(std::move(injection));
  }
  return injections;
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "net_session_match: %s\n", what);
  if (const char* path = std::getenv("NET_SESSION_MATCH_FAILURES")) {
    if (FILE* file = std::fopen(path, "a")) {
      std::fprintf(file, "%s\n", what);
      std::fclose(file);
    }
  }
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FastClock fast;
  static const bool ready = [] {
    ombCoreInit();
    ombSocketInit();
    platform::setClock(&fast);
    return true;
  }();
  (void)ready;

  const uint16_t hostPort = freeHostPort();
  Network network(hostPort, readInjections(data, size));
  MemoryHost host, client, spectator;
  for (MemoryHost* lounge : {&host, &client, &spectator}) configure(*lounge);
  host.options.hostPort = hostPort;
  describeMatch(host, kPlayers);
  host.push(5, {kPlayers - 1});
  host.push(6, {1000, 0, 0xFFFFFFFFu});
  host.push(11, {kSpectatorToken, kSpectatorId, 0, 0xFFFFFFFFu});
  client.options.hostPort = network.clientPort();
  describeMatch(client, kPlayers);
  client.push(7, {1000, 101, kLoopback, 0xFFFFFFFFu});
  spectator.options.hostPort = network.spectatorPort();
  describeMatch(spectator, kPlayers);
  spectator.push(8, {kSpectatorToken, kSpectatorId, kLoopback, 0xFFFFFFFFu});

  // The host's match is short: it ends only once the spectator has its stream (or has ended, or
  // the quit came), so that a spectator still in its hand-shake is not left behind by a match
  // that is already over.
  std::atomic<bool> spectatorDone{false}, quit{false};
  auto hostSide = std::async(std::launch::async, [&] {
    return playMatchSide(host, [&] {
      while (!network.streamSeen() && !spectatorDone && !quit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  });
  auto clientSide = std::async(std::launch::async, [&] { return playMatchSide(client); });
  auto spectatorSide = std::async(std::launch::async, [&] {
    MatchSide result = playMatchSide(spectator);
    spectatorDone = true;
    return result;
  });

  // With a peer's address forged, a quit to every side after a minute of match time; a side
  // still running well after it hangs.
  const uint32_t start = platform::clock().milliseconds();
  bool quitSent = false;
  for (auto* side : {&hostSide, &clientSide, &spectatorSide}) {
    while (side->wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
      if (!quitSent && network.forged() &&
          platform::clock().milliseconds() - start > kQuitAfterMs) {
        quitSent = true;
        quit = true;
        for (MemoryHost* lounge : {&host, &client, &spectator}) lounge->push(10);
      }
      if (quitSent &&
          side->wait_for(std::chrono::milliseconds(kHangAfterMs)) != std::future_status::ready) {
        fail("a side did not end after the quit");
      }
    }
  }
  const MatchSide h = hostSide.get(), c = clientSide.get(), s = spectatorSide.get();

  const bool strangersOnly = !network.forged();
  const auto complete = [](const MatchSide& side) {
    return !side.ended && side.frames.size() == kRounds * kFrames;
  };
  if (strangersOnly) {
    for (const MatchSide* side : {&h, &c, &s}) {
      if (complete(*side)) continue;
      MemoryHost& lounge = side == &h ? host : side == &c ? client : spectator;
      const char* name = side == &h ? "host" : side == &c ? "client" : "spectator";
      char what[200];
      std::snprintf(what, sizeof what,
                    "strangers kept the %s from the match: %s after %zu of %u frames, statuses%s",
                    name, side->ended ? "ended" : "returned", side->frames.size(),
                    kRounds * kFrames, statusText(lounge).c_str());
      fail(what);
    }
  }
  if (complete(h) && complete(c) && network.forgedToClient() == 0 &&
      (h.frames != c.frames || h.seeds != c.seeds)) {
    fail("host and client played different matches");
  }
  if (complete(h) && complete(s) && network.forgedToSpectator() == 0 &&
      (h.frames != s.frames || h.seeds != s.seeds)) {
    fail("host and spectator saw different matches");
  }
  return 0;
}
