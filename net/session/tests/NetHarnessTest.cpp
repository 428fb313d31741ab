// Host, clients and spectators as separate net-harness processes over a fake lounge.

#include "foundation/omb/ombCore.h"
#include "net/omb/ombSocket.h"
#include "net/omb/ombUdp.h"
#include "net/session/NetLink.h"
#include "net/session/tests/FakeLounge.h"
#include "net/session/tests/UdpImpairmentProxy.h"
#include "testsupport/ConcurrentCases.h"
#include "testsupport/net/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

namespace {

NetLoungeRecord record(uint32_t kind, std::initializer_list<uint32_t> words = {}) {
  NetLoungeRecord r;
  r.kind = kind;
  uint32_t i = 0;
  for (uint32_t word : words) r.w[i++] = word;
  return r;
}

std::vector<NetLoungeRecord> match(uint32_t count) {
  std::vector<NetLoungeRecord> records{record(0, {0, 0xFFFFFFFFu, 0xFFFFFFFFu}),
                                       record(1, {count})};
  for (uint32_t p = 0; p < count; ++p)
    records.push_back(playerRecord(100 + p, "P" + std::to_string(p)));
  return records;
}

std::vector<NetLoungeRecord> hostOf(uint32_t count) {
  auto records = match(count);
  records.push_back(record(5, {count - 1}));
  for (uint32_t k = 0; k + 1 < count; ++k) records.push_back(record(6, {1000 + k, 0, 0xFFFFFFFFu}));
  return records;
}

std::vector<NetLoungeRecord> clientOf(uint32_t count, uint32_t index) {
  auto records = match(count);
  records.push_back(record(7, {1000 + index - 1, 100 + index, kLoopback, 0xFFFFFFFFu}));
  return records;
}

std::vector<NetLoungeRecord> spectatorOf(uint32_t count, uint32_t token, uint32_t id) {
  auto records = match(count);
  records.push_back(record(8, {token, id, kLoopback, 0xFFFFFFFFu}));
  return records;
}

std::vector<std::string> args(uint16_t port, std::vector<std::string> more = {}) {
  std::vector<std::string> all{"--port", std::to_string(port), "--echoes", "30"};
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

constexpr uint32_t kExit = 30000;
// The wait for a host held before a round (heldHost below): its closing flush may wait out its
// connection time-out.
constexpr uint32_t kHeldHostExit = 90000;

// The cases spend their time waiting for their processes and the protocol's pace: each suite's
// cases run side by side, this many at a time.
constexpr size_t kCasesAtATime = 5;

class NetHarnessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The framework's first initialisation binds the calling thread to one processor, and what
    // that thread starts later (the cases' threads, their processes) would inherit it.
    std::thread([] {
      ombCoreInit();
      ombSocketInit();
    }).join();
    ConcurrentCases::start(kCasesAtATime);
  }
  static void TearDownTestSuite() { ConcurrentCases::end(); }
};

std::string listed(const std::vector<uint32_t>& values) {
  std::string text;
  for (uint32_t value : values) text += (text.empty() ? "" : ",") + std::to_string(value);
  return text;
}

std::string lastLine(LoungeChild& child, const std::string& prefix) {
  const auto lines = child.lines(prefix);
  return lines.empty() ? "none" : lines.back();
}

// The seed and hash lines of a run, which must agree between every side of a match.
std::vector<std::string> rounds(LoungeChild& child) {
  auto seeds = child.lines("round ");
  return seeds;
}

CONCURRENT_TEST_F(NetHarnessTest, TwoRoundsGiveTheSameSeedsAndHashesEverywhere) {
  const uint16_t port = freeUdpPort();
  const std::vector<std::string> shortRounds{"--rounds", "2", "--frames", "20"};
  auto hostRecords = hostOf(3);
  hostRecords.push_back(record(11, {5000, 900, 0, 0xFFFFFFFFu}));
  // The host holds before its first round until the spectator runs: the short match cannot end
  // before the spectator came.
  LoungeChild host(hostRecords,
                   args(port, {"--rounds", "2", "--frames", "20", "--hold-before", "0"}));
  LoungeChild client1(clientOf(3, 1), args(port, shortRounds));
  LoungeChild client2(clientOf(3, 2), args(port, shortRounds));
  LoungeChild spectator(spectatorOf(3, 5000, 900), args(port, shortRounds));
  ASSERT_TRUE(spectator.awaitStatus(NET_STATUS_RUNNING, kExit)) << spectator.output();
  host.release();

  ASSERT_EQ(host.wait(kExit), 0) << host.output();
  ASSERT_EQ(client1.wait(kExit), 0) << client1.output();
  ASSERT_EQ(client2.wait(kExit), 0) << client2.output();
  ASSERT_EQ(spectator.wait(kExit), 0) << spectator.output();
  const auto expected = rounds(host);
  ASSERT_EQ(expected.size(), 4u) << host.output();
  EXPECT_EQ(rounds(client1), expected);
  EXPECT_EQ(rounds(client2), expected);
  EXPECT_EQ(rounds(spectator), expected);
  EXPECT_EQ(host.statuses(), (std::vector<uint32_t>{0, 3, 3, 4, 5}));
  EXPECT_EQ(client1.statuses(), (std::vector<uint32_t>{1, 2, 3, 3, 4, 5}));
  EXPECT_EQ(spectator.statuses(), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
}

CONCURRENT_TEST_F(NetHarnessTest, LateSpectatorReplaysTheWholeMatch) {
  const uint16_t port = freeUdpPort();
  // The spectator comes after the first round; the host holds before the second until the
  // spectator runs, so that three rounds are left to join in.
  const std::vector<std::string> shortRounds{"--rounds", "4", "--frames", "30"};
  LoungeChild host(hostOf(2),
                   args(port, {"--rounds", "4", "--frames", "30", "--hold-before", "1"}));
  LoungeChild client(clientOf(2, 1), args(port, shortRounds));
  ASSERT_TRUE(host.awaitOutput("round 0 hash", kExit)) << host.output();
  host.send(11, {6000, 901, 0, 0xFFFFFFFFu});
  LoungeChild spectator(spectatorOf(2, 6000, 901), args(port, shortRounds));
  ASSERT_TRUE(spectator.awaitStatus(NET_STATUS_RUNNING, kExit)) << spectator.output();
  host.release();
  ASSERT_EQ(host.wait(kExit), 0) << host.output();
  ASSERT_EQ(client.wait(kExit), 0);
  ASSERT_EQ(spectator.wait(kExit), 0) << spectator.output();
  EXPECT_EQ(rounds(spectator), rounds(host));
  EXPECT_EQ(spectator.lines("match hash"), host.lines("match hash"));
}

CONCURRENT_TEST_F(NetHarnessTest, MatchThroughALossyReorderingNetworkStaysInStep) {
  const uint16_t port = freeUdpPort();
  UdpImpairmentProxy::Impairment bad;
  bad.loss = 0.2;
  bad.duplicate = 0.05;
  bad.reorder = 0.2;
  bad.delayMs = 5;
  bad.jitterMs = 40;
  UdpImpairmentProxy proxy(port, bad, bad, 1234);
  const std::vector<std::string> shortRounds{"--rounds", "2", "--frames", "30"};
  auto hostRecords = hostOf(2);
  hostRecords.push_back(record(11, {5000, 900, 0, 0xFFFFFFFFu}));
  LoungeChild host(hostRecords, args(port, shortRounds));
  // The spectator is accepted before the client joins: through this network its join may take
  // longer than the whole short match, and a spectator still joining when the host ends is
  // refused, as it should be.
  LoungeChild spectator(spectatorOf(2, 5000, 900), args(proxy.port(), shortRounds));
  ASSERT_TRUE(spectator.awaitStatus(NET_STATUS_JOINED, kExit)) << spectator.output();
  LoungeChild client(clientOf(2, 1), args(proxy.port(), shortRounds));
  ASSERT_EQ(host.wait(60000), 0) << host.output();
  ASSERT_EQ(client.wait(kExit), 0) << client.output();
  ASSERT_EQ(spectator.wait(kExit), 0) << spectator.output();
  EXPECT_EQ(rounds(client), rounds(host));
  EXPECT_EQ(rounds(spectator), rounds(host));
  EXPECT_GT(proxy.dropped(), 0u);
}

CONCURRENT_TEST_F(NetHarnessTest, KilledClientEndsTheHostAndADeadHostEndsItsSpectator) {
  const uint16_t port = freeUdpPort();
  const std::vector<std::string> longRounds{"--rounds",        "100", "--frames", "600",
                                            "--timeout-polls", "240"};
  auto hostRecords = hostOf(2);
  hostRecords.push_back(record(11, {5000, 900, 0, 0xFFFFFFFFu}));
  LoungeChild host(hostRecords, args(port, longRounds));
  LoungeChild client(clientOf(2, 1), args(port, longRounds));
  ASSERT_TRUE(host.awaitStatus(NET_STATUS_RUNNING, kExit)) << host.output();
  ASSERT_TRUE(client.awaitStatus(NET_STATUS_RUNNING, kExit)) << client.output();
  client.kill(SIGKILL);
  const auto killed = std::chrono::steady_clock::now();
  EXPECT_EQ(host.wait(8000), 3) << host.output();
  EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(8));
  EXPECT_EQ(host.statuses().back(), NET_STATUS_FAILED);
}

CONCURRENT_TEST_F(NetHarnessTest, SpectatorFailsWhenTheHostDies) {
  const uint16_t port = freeUdpPort();
  const std::vector<std::string> longRounds{"--rounds",        "100", "--frames", "60",
                                            "--timeout-polls", "240"};
  auto hostRecords = hostOf(2);
  hostRecords.push_back(record(11, {5000, 900, 0, 0xFFFFFFFFu}));
  LoungeChild host(hostRecords, args(port, longRounds));
  LoungeChild client(clientOf(2, 1), args(port, longRounds));
  LoungeChild spectator(spectatorOf(2, 5000, 900), args(port, longRounds));
  ASSERT_TRUE(spectator.awaitOutput("round 0 seed", kExit)) << spectator.output();
  host.kill(SIGKILL);
  EXPECT_EQ(spectator.wait(8000), 3) << spectator.output();
  EXPECT_EQ(spectator.statuses().back(), NET_STATUS_FAILED);
  EXPECT_EQ(client.wait(8000), 3);
}

struct LoungeGoneCase {
  const char* name;
  std::vector<NetLoungeRecord> description;
  uint32_t waiting;  // the last status before the lounge goes
};

void PrintTo(const LoungeGoneCase& c, std::ostream* out) { *out << c.name; }

class NetLoungeGoneTest : public NetHarnessTest,
                          public ::testing::WithParamInterface<LoungeGoneCase> {};

// A lounge that goes away while a side sets up ends its game at once, with the game's error;
// whatever the set-up held is released (the sanitizers' leak check runs at the harness's exit).
void loungeGoneDuringTheSetUp(const LoungeGoneCase& c) {
  LoungeChild side(c.description, args(freeUdpPort()));
  ASSERT_TRUE(side.awaitStatus(c.waiting, kExit)) << side.output();
  side.closeLounge();
  EXPECT_EQ(side.wait(kExit), 3) << side.output();
  EXPECT_EQ(side.statuses().back(), c.waiting);
  EXPECT_FALSE(side.lines("ended").empty()) << side.output();
}

// Nobody answers: the host waits for its client, the client and the spectator for their host.
const LoungeGoneCase kLoungeGoneCases[] = {
    {"Host", hostOf(2), NET_STATUS_LISTENING},
    {"Client", clientOf(2, 1), NET_STATUS_CONNECTING},
    {"Spectator", spectatorOf(2, 5000, 900), NET_STATUS_CONNECTING},
};

TEST_P(NetLoungeGoneTest, DuringTheSetUpEndsTheGame) { ConcurrentCases::finish(); }

INSTANTIATE_TEST_SUITE_P(Roles, NetLoungeGoneTest, ::testing::ValuesIn(kLoungeGoneCases),
                         [](const auto& info) { return std::string(info.param.name); });
[[maybe_unused]] const bool kLoungeGoneAdded =
    ConcurrentCases::addEach("Roles/NetLoungeGoneTest.DuringTheSetUpEndsTheGame/", kLoungeGoneCases,
                             loungeGoneDuringTheSetUp);

struct StallCase {
  const char* name;
  uint32_t stallMs;
  bool recovers;
};

class NetStallTest : public NetHarnessTest, public ::testing::WithParamInterface<StallCase> {};

// The connection time-out is shortened to 120 polls (one second) so that the stalls stay short:
// a stall well below it is survived, one well above it ends the match.
void stoppedClient(const StallCase& c) {
  const uint16_t port = freeUdpPort();
  const std::vector<std::string> shortRounds{"--rounds",        "2",  "--frames", "90",
                                             "--timeout-polls", "120"};
  LoungeChild host(hostOf(2), args(port, shortRounds));
  LoungeChild client(clientOf(2, 1), args(port, shortRounds));
  ASSERT_TRUE(client.awaitOutput("round 0 seed", kExit)) << client.output();
  client.kill(SIGSTOP);
  platform::sleepMilliseconds(c.stallMs);
  client.kill(SIGCONT);
  if (c.recovers) {
    ASSERT_EQ(host.wait(kExit), 0) << host.output();
    ASSERT_EQ(client.wait(kExit), 0) << client.output();
    EXPECT_EQ(rounds(client), rounds(host));
  } else {
    EXPECT_EQ(host.wait(kExit), 3);
    EXPECT_EQ(client.wait(kExit), 3);
    EXPECT_EQ(host.statuses().back(), NET_STATUS_FAILED);
  }
}

const StallCase kStallCases[] = {{"Short", 300, true}, {"Long", 2500, false}};

TEST_P(NetStallTest, StoppedClient) { ConcurrentCases::finish(); }

INSTANTIATE_TEST_SUITE_P(Cases, NetStallTest, ::testing::ValuesIn(kStallCases),
                         [](const auto& info) { return std::string(info.param.name); });
[[maybe_unused]] const bool kStallAdded =
    ConcurrentCases::addEach("Cases/NetStallTest.StoppedClient/", kStallCases, stoppedClient);

CONCURRENT_TEST_F(NetHarnessTest, StrangerDatagramsDoNotDisturbTheMatch) {
  const uint16_t port = freeUdpPort();
  const std::vector<std::string> shortRounds{"--rounds", "2", "--frames", "60"};
  LoungeChild host(hostOf(2), args(port, shortRounds));
  LoungeChild client(clientOf(2, 1), args(port, shortRounds));
  ASSERT_TRUE(client.awaitStatus(NET_STATUS_RUNNING, kExit));
  std::vector<uint16_t> targets{port};
  for (uint16_t port : client.udpPorts()) targets.push_back(port);
  ASSERT_GE(targets.size(), 2u);

  const auto stranger = platform::net::socketOpen(platform::net::SocketKind::Datagram);
  platform::net::socketBindAny(stranger, 0);
  std::mt19937 random(99);
  auto sendAll = [&](const std::vector<uint8_t>& bytes) {
    for (uint16_t port : targets) {
      platform::net::socketSendTo(
          stranger, bytes.data(), bytes.size(),
          {platform::net::hostToNet32(kLoopback), platform::net::hostToNet16(port)});
    }
  };
  for (int i = 0; i < 30; ++i) sendAll(std::vector<uint8_t>(10, 0));  // hellos
  sendAll({});
  sendAll({1});
  sendAll(std::vector<uint8_t>(3000, 0x5A));
  for (int i = 0; i < 50; ++i) {
    std::vector<uint8_t> noise(random() % 64);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
    sendAll(noise);
  }
  ASSERT_EQ(host.wait(kExit), 0) << host.output();
  ASSERT_EQ(client.wait(kExit), 0) << client.output();
  platform::net::socketClose(stranger);
  EXPECT_EQ(rounds(client), rounds(host));
}

constexpr uint32_t kOtherLoopback = 0x7F000002u;

// A count that a fixture's thread raises and a case waits for.
class Progress {
 public:
  void raise() {
    {
      std::lock_guard hold(lock_);
      ++count_;
    }
    changed_.notify_all();
  }
  // Whether the count reached `target` within the time.
  bool await(uint64_t target, uint32_t milliseconds) {
    std::unique_lock hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(milliseconds),
                             [&] { return count_ >= target; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  uint64_t count_ = 0;
};

// Stranger sockets on a loopback address (by default another than the players') that greet a
// port every 100 ms and never join.
class HelloFlood {
 public:
  HelloFlood(uint16_t port, int sockets, uint32_t from = kOtherLoopback) {
    for (int i = 0; i < sockets; ++i) {
      sockets_.push_back(platform::net::socketOpen(platform::net::SocketKind::Datagram));
      platform::net::socketBind(sockets_.back(), {platform::net::hostToNet32(from), 0});
      platform::net::socketSetNonBlocking(sockets_.back());
    }
    thread_ = std::thread([this, port] {
      const std::vector<uint8_t> hello(10, 0);
      const platform::net::Ipv4Endpoint to{platform::net::hostToNet32(kLoopback),
                                           platform::net::hostToNet16(port)};
      uint8_t sink[2048];
      while (!stop_) {
        for (auto socket : sockets_) {
          platform::net::socketSendTo(socket, hello.data(), hello.size(), to);
          while (platform::net::socketRecvFrom(socket, sink, sizeof sink, nullptr).error ==
                 platform::net::SocketError::None) {
          }
        }
        rounds_.raise();
        platform::sleepMilliseconds(100);
      }
    });
  }
  ~HelloFlood() {
    stop_ = true;
    thread_.join();
    for (auto socket : sockets_) platform::net::socketClose(socket);
  }
  // Whether every socket has greeted `count` times within the time.
  bool awaitRounds(uint32_t count) { return rounds_.await(count, kExit); }

 private:
  std::vector<platform::net::SocketHandle> sockets_;
  std::atomic<bool> stop_{false};
  Progress rounds_;
  std::thread thread_;
};

// The match of the cases where a spectator joins while strangers crowd the host.
const std::vector<std::string> kWatchedMatch{"--rounds", "2", "--frames", "60"};

// The host's arguments for that match: it holds before `round` until the spectator runs, however
// long its join takes. Its connections time out only after 1,500 polls (12.5 s of play at the
// worker's 120 steps a second) and its spectator hand-shakes never stall out, so that only the
// strangers' graces can make room for the players and the spectator in the time a join takes.
// The time-out is finite for the end: a client that has acknowledged everything it was owed
// leaves, and a last message of the host lost on the way to it (the lossy cases) is waited for
// by the host's closing flush, 20 ms a poll, until the time-out: up to 30 s, which
// kHeldHostExit leaves room for.
std::vector<std::string> heldHost(const char* round) {
  std::vector<std::string> all = kWatchedMatch;
  all.insert(all.end(),
             {"--hold-before", round, "--timeout-polls", "1500", "--stall-ms", "1000000000"});
  return all;
}

// Strangers flood the host during play and hold their hand-shakes before the announced spectator
// comes; the spectator still joins and watches the whole match.
void spectatorJoinsUnderAFlood(uint16_t port, int strangers, uint32_t from) {
  auto hostRecords = hostOf(2);
  hostRecords.push_back(record(11, {5000, 900, 0, 0xFFFFFFFFu}));
  LoungeChild host(hostRecords, args(port, heldHost("1")));
  LoungeChild client(clientOf(2, 1), args(port, kWatchedMatch));
  ASSERT_TRUE(host.awaitStatus(NET_STATUS_RUNNING, kExit)) << host.output();
  int spectatorExit = -1;
  std::unique_ptr<LoungeChild> spectator;
  {
    HelloFlood flood(port, strangers, from);
    // The strangers hold their hand-shakes before the spectator comes.
    ASSERT_TRUE(flood.awaitRounds(3));
    spectator = std::make_unique<LoungeChild>(spectatorOf(2, 5000, 900), args(port, kWatchedMatch));
    ASSERT_TRUE(spectator->awaitStatus(NET_STATUS_RUNNING, kExit)) << spectator->output();
    host.release();
    spectatorExit = spectator->wait(kExit);
  }
  ASSERT_EQ(spectatorExit, 0) << spectator->output();
  ASSERT_EQ(host.wait(kHeldHostExit), 0) << host.output();
  ASSERT_EQ(client.wait(kExit), 0) << client.output();
  EXPECT_EQ(rounds(*spectator), rounds(host));
}

// Strangers flood the host while it waits for its players; the client and the spectator still
// join.
void playersJoinUnderAFlood(uint16_t port, int strangers, uint32_t from) {
  auto hostRecords = hostOf(2);
  hostRecords.push_back(record(11, {5000, 900, 0, 0xFFFFFFFFu}));
  LoungeChild host(hostRecords, args(port, heldHost("0")));
  ASSERT_TRUE(host.awaitStatus(NET_STATUS_LISTENING, kExit)) << host.output();
  HelloFlood flood(port, strangers, from);
  ASSERT_TRUE(flood.awaitRounds(3));
  LoungeChild client(clientOf(2, 1), args(port, kWatchedMatch));
  LoungeChild spectator(spectatorOf(2, 5000, 900), args(port, kWatchedMatch));
  ASSERT_TRUE(spectator.awaitStatus(NET_STATUS_RUNNING, kExit)) << spectator.output();
  host.release();
  ASSERT_EQ(client.wait(kExit), 0) << client.output();
  ASSERT_EQ(spectator.wait(kExit), 0) << spectator.output();
  ASSERT_EQ(host.wait(kHeldHostExit), 0) << host.output();
  EXPECT_EQ(rounds(client), rounds(host));
  EXPECT_EQ(rounds(spectator), rounds(host));
}

// More strangers than hand-shakes the host keeps (32), from another address.
CONCURRENT_TEST_F(NetHarnessTest, AnnouncedSpectatorJoinsUnderAFloodOfStrangersHellos) {
  spectatorJoinsUnderAFlood(freeUdpPort(), 40, kOtherLoopback);
}

// The same from the spectator's own address, as on loopback or behind one address translator:
// telling peers apart by address does not help, the oldest stranger makes room instead.
CONCURRENT_TEST_F(NetHarnessTest,
                  AnnouncedSpectatorJoinsUnderAFloodOfStrangersHellosFromItsOwnAddress) {
  spectatorJoinsUnderAFlood(freeUdpPort(), 40, kLoopback);
}

// More strangers than peers the host admits at a time (46), from another address.
CONCURRENT_TEST_F(NetHarnessTest, PlayersJoinUnderAFloodOfStrangersHellos) {
  playersJoinUnderAFlood(freeUdpPort(), 60, kOtherLoopback);
}

// The same from the players' own address.
CONCURRENT_TEST_F(NetHarnessTest, PlayersJoinUnderAFloodOfStrangersHellosFromTheirOwnAddress) {
  playersJoinUnderAFlood(freeUdpPort(), 50, kLoopback);
}

// Strangers that play the spectator's hand-shake to its end (hello; join record with their
// token and id; the version record the host's session record asks for) and then stay, answering
// the host's datagrams but never getting further: the runtime's own connections, driven by one
// thread.
class HandshakeStrangers {
 public:
  // The suite set the framework up.
  HandshakeStrangers(uint16_t port, uint32_t token, std::vector<uint32_t> ids) {
    for (uint32_t id : ids) {
      Stranger stranger;
      stranger.id = id;
      EXPECT_EQ(ombUdpConnect(&stranger.connection, u"127.0.0.1", port, &OMB_UDP_SESSION_PARAM), 1);
      strangers_.push_back(stranger);
    }
    thread_ = std::thread([this, token] {
      while (!stop_) {
        for (Stranger& s : strangers_) step(s, token);
        platform::sleepMilliseconds(10);
      }
    });
  }
  ~HandshakeStrangers() {
    stop_ = true;
    thread_.join();
    for (Stranger& s : strangers_) ombUdpClose(s.connection);
  }
  // Whether every stranger has had the host's session record within the time.
  bool awaitCompleted() { return completed_.await(strangers_.size(), kExit); }

 private:
  struct Stranger {
    OMB_UDP* connection = nullptr;
    uint32_t id = 0;
    int phase = 0;  // 0 connecting, 1 joining, 2 waiting for the session record, 3 done
  };
  void step(Stranger& s, uint32_t token) {
    if (!s.connection) return;
    ombUdpUpdate(s.connection);
    if (s.phase == 0 && ombUdpGetConnectState(s.connection) == 1) s.phase = 1;
    if (s.phase == 0) return;
    if (s.phase == 1) {
      const int32_t join[3] = {-2, static_cast<int32_t>(token), static_cast<int32_t>(s.id)};
      netSetPayload(s.connection, join, sizeof join);
    }
    uint8_t message[256];
    uint32_t size = 0;
    for (NetRecv got; (got = netRecv(s.connection, message, &size)) == NetRecv::Message;) {
      if (s.phase == 1 && size == 4) {
        const uint32_t version[2] = {7, 1};  // the harness's game id and version
        netQueue(s.connection, version, sizeof version);
        s.phase = 2;
      } else if (s.phase == 2 && size == 16) {
        s.phase = 3;
        completed_.raise();
      }
    }
    netDiscardDatagrams(s.connection);
  }
  std::vector<Stranger> strangers_;
  std::atomic<bool> stop_{false};
  Progress completed_;
  std::thread thread_;
};

// A lossy network between the host and the honest client and spectator.
UdpImpairmentProxy::Impairment lossy() {
  UdpImpairmentProxy::Impairment bad;
  bad.loss = 0.05;
  bad.duplicate = 0.05;
  bad.reorder = 0.1;
  bad.jitterMs = 10;
  return bad;
}

// Strangers complete the spectator's hand-shake during play, before the announced spectator
// (token 5000, id 900) comes; it still joins through a lossy network and watches the whole
// match, which every side plays alike.
void spectatorJoinsAfterHandshakeStrangers(uint16_t port, std::vector<uint32_t> ids) {
  UdpImpairmentProxy proxy(port, lossy(), lossy(), 77);
  auto hostRecords = hostOf(2);
  hostRecords.push_back(record(11, {5000, 900, 0, 0xFFFFFFFFu}));
  LoungeChild host(hostRecords, args(port, heldHost("1")));
  LoungeChild client(clientOf(2, 1), args(proxy.port(), kWatchedMatch));
  ASSERT_TRUE(host.awaitStatus(NET_STATUS_RUNNING, kExit)) << host.output();
  int spectatorExit = -1;
  std::unique_ptr<LoungeChild> spectator;
  {
    HandshakeStrangers strangers(port, 1, ids);
    ASSERT_TRUE(strangers.awaitCompleted());
    spectator =
        std::make_unique<LoungeChild>(spectatorOf(2, 5000, 900), args(proxy.port(), kWatchedMatch));
    ASSERT_TRUE(spectator->awaitStatus(NET_STATUS_RUNNING, kExit)) << spectator->output();
    host.release();
    spectatorExit = spectator->wait(kExit);
  }
  ASSERT_EQ(spectatorExit, 0) << spectator->output();
  ASSERT_EQ(host.wait(kHeldHostExit), 0) << host.output();
  ASSERT_EQ(client.wait(kExit), 0) << client.output();
  EXPECT_EQ(rounds(client), rounds(host));
  EXPECT_EQ(rounds(*spectator), rounds(host));
  EXPECT_EQ(client.lines("match hash"), host.lines("match hash"));
  EXPECT_EQ(spectator->lines("match hash"), host.lines("match hash"));
  EXPECT_EQ(spectator->statuses(), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  std::printf("statuses host %s client %s spectator %s; host %s, client %s, spectator %s\n",
              listed(host.statuses()).c_str(), listed(client.statuses()).c_str(),
              listed(spectator->statuses()).c_str(), lastLine(host, "match hash").c_str(),
              lastLine(client, "match hash").c_str(), lastLine(*spectator, "match hash").c_str());
}

// One stranger with the announced spectator's id (and another token).
CONCURRENT_TEST_F(NetHarnessTest,
                  AnnouncedSpectatorJoinsAfterAStrangerWithItsIdCompletedTheHandshake) {
  spectatorJoinsAfterHandshakeStrangers(freeUdpPort(), {900});
}

// As many strangers, with other ids, as the host keeps hand-shakes (32).
CONCURRENT_TEST_F(NetHarnessTest, AnnouncedSpectatorJoinsAfterStrangersFilledEveryHandshake) {
  std::vector<uint32_t> ids;
  for (uint32_t i = 0; i < 32; ++i) ids.push_back(2000 + i);
  spectatorJoinsAfterHandshakeStrangers(freeUdpPort(), ids);
}

// As many strangers as the host admits at a time (46), from a loopback address, each sending a
// hello and a spectator's join record while the host waits for its players, then nothing; the
// client and the announced spectator, through a lossy network, still join and play the match.
void playersJoinAfterSpectatorJoinsAtSetUp(uint16_t port, uint32_t from) {
  UdpImpairmentProxy proxy(port, lossy(), lossy(), 78);
  auto hostRecords = hostOf(2);
  hostRecords.push_back(record(11, {5000, 900, 0, 0xFFFFFFFFu}));
  LoungeChild host(hostRecords, args(port, heldHost("0")));
  ASSERT_TRUE(host.awaitStatus(NET_STATUS_LISTENING, kExit)) << host.output();
  std::vector<platform::net::SocketHandle> strangers;
  const platform::net::Ipv4Endpoint to{platform::net::hostToNet32(kLoopback),
                                       platform::net::hostToNet16(port)};
  std::vector<uint8_t> join(10, 0);
  join[8] = 12;  // the payload's length
  for (uint32_t word : {static_cast<uint32_t>(-2), 1u, 3000u}) {
    for (int b = 0; b < 4; ++b) join.push_back(static_cast<uint8_t>(word >> (8 * b)));
  }
  const std::vector<uint8_t> hello(10, 0);
  for (int i = 0; i < 46; ++i) {
    strangers.push_back(platform::net::socketOpen(platform::net::SocketKind::Datagram));
    platform::net::socketBind(strangers.back(), {platform::net::hostToNet32(from), 0});
    platform::net::socketSetNonBlocking(strangers.back());
  }
  // Each greets and sends its join record until it has its accept reply -3 (the listener keeps
  // only so many greetings waiting at a time), then nothing: the host's admission table then
  // holds all of them.
  const uint8_t reply[] = {0xFD, 0xFF, 0xFF, 0xFF};
  std::vector<bool> accepted(strangers.size(), false);
  while (std::find(accepted.begin(), accepted.end(), false) != accepted.end()) {
    for (size_t i = 0; i < strangers.size(); ++i) {
      uint8_t bytes[2048];
      for (;;) {
        const auto io = platform::net::socketRecvFrom(strangers[i], bytes, sizeof bytes, nullptr);
        if (io.error != platform::net::SocketError::None) break;
        if (std::search(bytes, bytes + io.bytes, reply, reply + 4) != bytes + io.bytes)
          accepted[i] = true;
      }
      if (accepted[i]) continue;
      platform::net::socketSendTo(strangers[i], hello.data(), hello.size(), to);
      platform::net::socketSendTo(strangers[i], join.data(), join.size(), to);
    }
    platform::sleepMilliseconds(100);
  }
  LoungeChild client(clientOf(2, 1), args(proxy.port(), kWatchedMatch));
  LoungeChild spectator(spectatorOf(2, 5000, 900), args(proxy.port(), kWatchedMatch));
  ASSERT_TRUE(spectator.awaitStatus(NET_STATUS_RUNNING, kExit)) << spectator.output();
  host.release();
  ASSERT_EQ(client.wait(kExit), 0) << client.output();
  ASSERT_EQ(spectator.wait(kExit), 0) << spectator.output();
  ASSERT_EQ(host.wait(kHeldHostExit), 0) << host.output();
  for (auto socket : strangers) platform::net::socketClose(socket);
  EXPECT_EQ(rounds(client), rounds(host));
  EXPECT_EQ(rounds(spectator), rounds(host));
  EXPECT_EQ(client.lines("match hash"), host.lines("match hash"));
  EXPECT_EQ(spectator.lines("match hash"), host.lines("match hash"));
  EXPECT_EQ(host.statuses(), (std::vector<uint32_t>{0, 3, 3, 4, 5}));
  EXPECT_EQ(client.statuses(), (std::vector<uint32_t>{1, 2, 3, 3, 4, 5}));
  EXPECT_EQ(spectator.statuses(), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  std::printf("statuses host %s client %s spectator %s; host %s, client %s, spectator %s\n",
              listed(host.statuses()).c_str(), listed(client.statuses()).c_str(),
              listed(spectator.statuses()).c_str(), lastLine(host, "match hash").c_str(),
              lastLine(client, "match hash").c_str(), lastLine(spectator, "match hash").c_str());
}

CONCURRENT_TEST_F(NetHarnessTest, PlayersJoinAfterStrangersFilledTheAdmissionWithSpectatorJoins) {
  playersJoinAfterSpectatorJoinsAtSetUp(freeUdpPort(), kOtherLoopback);
}

CONCURRENT_TEST_F(
    NetHarnessTest,
    PlayersJoinAfterStrangersFilledTheAdmissionWithSpectatorJoinsFromTheirOwnAddress) {
  playersJoinAfterSpectatorJoinsAtSetUp(freeUdpPort(), kLoopback);
}

// The first number of the harness's line "dropped datagrams N records M".
uint64_t droppedDatagrams(LoungeChild& side) {
  const auto lines = side.lines("dropped datagrams ");
  return lines.empty() ? 0
                       : std::stoull(lines.back().substr(std::string("dropped datagrams ").size()));
}

struct DamageCase {
  const char* name;
  UdpImpairmentProxy::DamageKind kind;
  double rate;
  // Damage that reaches a receiver as a malformed datagram, which it must drop and count.
  bool malformed;
  // Damaged only once the match runs: during the join the protocol has no way to tell a changed
  // join record or another peer's datagram from a real one, and a bit flipped in a datagram's
  // layout can leave it well formed (the spectator's hand-shake was seen to refuse it).
  bool fromPlay;
  // A bit flipped in a datagram's layout can leave it well formed in play too, with another
  // frame or record than was sent: nothing in the datagrams tells it from a real one, and the
  // spectator, whose stream has no second source, may end with the game's error on it or play
  // another match to its end. Either is accepted only after such a datagram reached it, and its
  // end only as the game's clean error.
  bool spectatorMayDiffer = false;
};

class NetDamageTest : public NetHarnessTest, public ::testing::WithParamInterface<DamageCase> {};

// Host, client and spectator play through a proxy that damages datagrams of one kind. Every
// side survives and plays the same match, but for the spectator under bit flips that reached it
// well formed.
void everySidePlaysTheSameMatch(const DamageCase& c) {
  const uint16_t port = freeUdpPort();
  UdpImpairmentProxy proxy(port, {}, {}, 4321);
  if (!c.fromPlay) proxy.setDamage({c.kind, c.rate});
  // Rounds long enough that the lowest rate damages several datagrams of the match.
  const std::vector<std::string> match{"--rounds", "2", "--frames", "300"};
  auto hostRecords = hostOf(2);
  hostRecords.push_back(record(11, {5000, 900, 0, 0xFFFFFFFFu}));
  // The host holds before the first round until the spectator runs, however long its join
  // through the damage takes.
  std::vector<std::string> held = match;
  held.insert(held.end(), {"--hold-before", "0"});
  LoungeChild host(hostRecords, args(port, held));
  LoungeChild client(clientOf(2, 1), args(proxy.port(), match));
  LoungeChild spectator(spectatorOf(2, 5000, 900), args(proxy.port(), match));
  ASSERT_TRUE(spectator.awaitStatus(NET_STATUS_RUNNING, kExit)) << spectator.output();
  host.release();
  ASSERT_TRUE(client.awaitOutput("round 0 seed", kExit)) << client.output();
  ASSERT_TRUE(spectator.awaitOutput("round 0 seed", kExit)) << spectator.output();
  // The proxy counts what reached the spectator by its port, from the start.
  const std::vector<uint16_t> spectatorPorts = spectator.udpPorts();
  if (c.fromPlay) proxy.setDamage({c.kind, c.rate});
  ASSERT_EQ(host.wait(kExit), 0) << host.output();
  ASSERT_EQ(client.wait(kExit), 0) << client.output();
  const int spectatorExit = spectator.wait(kExit);
  // The harness's exit code for a run ended by the game's error (a level-0 message).
  constexpr int kEndedByTheGame = 3;
  ASSERT_FALSE(spectatorPorts.empty());
  uint64_t wellFormedDamage = 0;
  for (uint16_t port : spectatorPorts) wellFormedDamage += proxy.wellFormedDamageTo(port);
  // A damaged datagram that it could not tell from an honest one reached the spectator.
  const bool spectatorMisled = c.spectatorMayDiffer && wellFormedDamage > 0;
  if (spectatorMisled && spectatorExit == kEndedByTheGame) {
    EXPECT_FALSE(spectator.lines("ended").empty()) << spectator.output();
  } else {
    ASSERT_EQ(spectatorExit, 0) << wellFormedDamage << " well-formed damaged datagrams reached it\n"
                                << spectator.output();
  }
  EXPECT_EQ(rounds(client), rounds(host));
  EXPECT_EQ(client.lines("match hash"), host.lines("match hash"));
  if (!spectatorMisled) {
    EXPECT_EQ(rounds(spectator), rounds(host));
    EXPECT_EQ(spectator.lines("match hash"), host.lines("match hash"));
  }

  const uint64_t dropped =
      droppedDatagrams(host) + droppedDatagrams(client) + droppedDatagrams(spectator);
  std::printf(
      "damage %s: %llu datagrams damaged (%llu well formed to the spectator, which exited with "
      "%d); dropped by host %llu, client %llu, spectator %llu\n",
      c.name, static_cast<unsigned long long>(proxy.damaged()),
      static_cast<unsigned long long>(wellFormedDamage), spectatorExit,
      static_cast<unsigned long long>(droppedDatagrams(host)),
      static_cast<unsigned long long>(droppedDatagrams(client)),
      static_cast<unsigned long long>(droppedDatagrams(spectator)));
  EXPECT_GT(proxy.damaged(), 0u);
  // A damaged datagram that came after its receiver had closed is not counted, and a datagram
  // is dropped at most once.
  EXPECT_LE(dropped, proxy.damaged());
  if (c.malformed) {
    EXPECT_GT(dropped, 0u);
  }
}

const DamageCase kDamageCases[] = {
    {"BitFlips", UdpImpairmentProxy::DamageKind::BitFlip, 0.01, true, true, true},
    {"PayloadFlips", UdpImpairmentProxy::DamageKind::PayloadFlip, 0.02, false, true},
    {"Truncation", UdpImpairmentProxy::DamageKind::Truncate, 0.01, true, false},
    {"Extension", UdpImpairmentProxy::DamageKind::Extend, 0.05, true, false},
    {"Crossing", UdpImpairmentProxy::DamageKind::Cross, 0.05, false, true},
};

TEST_P(NetDamageTest, EverySidePlaysTheSameMatch) { ConcurrentCases::finish(); }

INSTANTIATE_TEST_SUITE_P(Kinds, NetDamageTest, ::testing::ValuesIn(kDamageCases),
                         [](const auto& info) { return std::string(info.param.name); });
[[maybe_unused]] const bool kDamageAdded = ConcurrentCases::addEach(
    "Kinds/NetDamageTest.EverySidePlaysTheSameMatch/", kDamageCases, everySidePlaysTheSameMatch);

}  // namespace
