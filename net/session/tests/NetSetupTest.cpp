#include "net/session/NetSetup.h"

#include "foundation/bytes/ByteWriter.h"
#include "net/omb/ombUdp.h"
#include "testsupport/LogCapture.h"
#include "testsupport/net/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <thread>

namespace {

TEST(NetSetupTest, NoLoungeLinkGivesNoSession) {
  MemoryHost host(false);
  EXPECT_EQ(netSetup(host), nullptr);
  EXPECT_TRUE(host.statuses().empty());
}

// Descriptions that are incomplete or malformed give no session and no status.
struct DescriptionCase {
  const char* name;
  std::function<void(MemoryHost&)> write;
};

class NetSetupDescriptionTest : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(NetSetupDescriptionTest, GivesNoSessionWithoutAMessage) {
  MemoryHost host;
  GetParam().write(host);
  EXPECT_EQ(netSetup(host), nullptr);
  EXPECT_TRUE(host.statuses().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NetSetupDescriptionTest,
    ::testing::Values(DescriptionCase{"NothingYet", [](MemoryHost&) {}},
                      DescriptionCase{"OnePlayer",
                                      [](MemoryHost& h) {
                                        h.push(0, {0, 0xFFFFFFFFu, 0xFFFFFFFFu});
                                        h.push(1, {1});
                                        h.push(playerRecord(1, "a"));
                                        h.push(5, {0});
                                      }},
                      DescriptionCase{"WrongFirstKind", [](MemoryHost& h) { h.push(1, {2}); }},
                      DescriptionCase{"PlayerRecordMissing",
                                      [](MemoryHost& h) {
                                        h.push(0, {0, 0xFFFFFFFFu, 0xFFFFFFFFu});
                                        h.push(1, {2});
                                        h.push(playerRecord(1, "a"));
                                      }},
                      DescriptionCase{"ClientCountDiffers",
                                      [](MemoryHost& h) {
                                        describeMatch(h, 3);
                                        h.push(5, {1});
                                        h.push(6, {1, 0, 0xFFFFFFFFu});
                                      }},
                      DescriptionCase{"RoleKindUnknown",
                                      [](MemoryHost& h) {
                                        describeMatch(h, 2);
                                        h.push(9);
                                      }},
                      DescriptionCase{"ClientRecordMissing",
                                      [](MemoryHost& h) {
                                        describeMatch(h, 3);
                                        h.push(5, {2});
                                        h.push(6, {1, 0, 0xFFFFFFFFu});
                                      }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NetSetupTest, MoreThanFourPlayersFailsWithStatus6) {
  MemoryHost host;
  host.push(0, {0, 0xFFFFFFFFu, 0xFFFFFFFFu});
  host.push(1, {5});
  for (uint32_t p = 0; p < 5; ++p) host.push(playerRecord(p, "x"));
  EXPECT_THROW(netSetup(host), LExceptGame);
  EXPECT_EQ(host.statuses(), std::vector<uint32_t>{NET_STATUS_FAILED});
}

TEST(NetSetupTest, HostThatCannotListenReportsStatus7Then6) {
  ombSocketInit();
  const auto blocker = platform::net::socketOpen(platform::net::SocketKind::Datagram);
  ASSERT_TRUE(platform::net::socketBindAny(blocker, 0));
  MemoryHost host;
  host.options.hostPort = platform::net::socketLocalPort(blocker);
  describeHost(host, 2);
  EXPECT_THROW(netSetup(host), LExceptGame);
  platform::net::socketClose(blocker);
  EXPECT_EQ(host.statuses(), (std::vector<uint32_t>{NET_STATUS_NO_PEER, NET_STATUS_FAILED}));
}

// A host port where a listener answers hellos (so a client connects) but never accepts a join.
class SilentHost {
 public:
  SilentHost() {
    ombSocketInit();
    ombUdpListenOn(&listener_, kLoopback, 0, &OMB_UDP_SESSION_PARAM);
    port_ = platform::net::socketLocalPort(listener_->socket->socket);
    thread_ = std::thread([this] {
      while (!stop_) {
        ombUdpUpdate(listener_);
        OMB_UDP* child = nullptr;
        while (ombUdpAccept(listener_, &child) == 1) {
        }
        platform::sleepMilliseconds(5);
      }
    });
  }
  ~SilentHost() {
    stop_ = true;
    thread_.join();
    ombUdpClose(listener_);
  }
  uint16_t port() const { return port_; }

 private:
  OMB_UDP* listener_ = nullptr;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A client that joins a host at `port` (player 1 of describeHost: token 1000, id 101) and then
// only acknowledges what it gets: it never sends its version record.
class SilentClient {
 public:
  explicit SilentClient(uint16_t port) {
    ombSocketInit();
    thread_ = std::thread([this, port] {
      OMB_UDP* connection = nullptr;
      ombUdpConnect(&connection, u"127.0.0.1", port, &OMB_UDP_SESSION_PARAM);
      uint8_t join[12] = {};
      storeU32le(join, static_cast<uint32_t>(-1));
      storeU32le(join + 4, 1000);
      storeU32le(join + 8, 101);
      bool accepted = false;
      while (!stop_) {
        if (!accepted && ombUdpGetConnectState(connection) == 1) {
          uint8_t reply[256];
          uint32_t size = 0;
          accepted = ombUdpRecv(connection, &size, reply, sizeof reply) == 1 && size == 4;
          if (!accepted) ombUdpSend(connection, nullptr, 0, join, sizeof join);
        }
        ombUdpUpdate(connection);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ombUdpClose(connection);
    });
  }
  ~SilentClient() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// How the person or the lounge ends a set-up's wait (Nothing: the wait goes on).
enum class Ending { LoungeCancel, LoungeRecord9, Quit, ClosedPipe, Nothing };

// Plays a side's pump on a clock of the test's own: each pump moves it on by the milliseconds it
// would sleep (and gives up a millisecond of real time, so that real peers keep up). While the
// side's statuses are those of the wait under test the clock counts how long it waited there;
// after `waitMs` the ending comes, once, and the pump sleeps as the real one does from then on.
class ScriptedWait {
 public:
  ScriptedWait(MemoryHost& side, std::vector<uint32_t> waiting, uint64_t waitMs, Ending ending)
      : side_(side), waiting_(std::move(waiting)), waitMs_(waitMs), ending_(ending) {
    side_.pumpScript = [this](uint32_t milliseconds) { return pump(milliseconds); };
  }
  ~ScriptedWait() { side_.pumpScript = nullptr; }
  // Milliseconds of the test's clock the side spent in the wait before the ending came.
  uint64_t waited() const { return waited_; }
  bool ended() const { return ended_; }

 private:
  bool pump(uint32_t milliseconds) {
    if (ended_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (side_.statuses() != waiting_) return true;
    waited_ += milliseconds;
    if (waited_ < waitMs_) return true;
    ended_ = true;
    switch (ending_) {
      case Ending::LoungeCancel:
        side_.push(10);
        return true;
      case Ending::LoungeRecord9:
        side_.push(9);
        return true;
      case Ending::Quit:
        return false;
      case Ending::ClosedPipe:
        side_.breakLoungeInput();
        return true;
      case Ending::Nothing:
        return true;
    }
    return true;
  }

  MemoryHost& side_;
  const std::vector<uint32_t> waiting_;
  const uint64_t waitMs_;
  const Ending ending_;
  std::atomic<uint64_t> waited_{0};
  std::atomic<bool> ended_{false};
};

// Longer than every limit the set-up's waits once had (30 s for players and connections, 5 s for
// answers) and than the 600 polls of the connections' time-out at one poll a pass.
constexpr uint64_t kLongWaitMs = 65000;

// A host of three players on the loopback address, waiting for its players on a thread of its
// own until the test cancels it through its lounge.
class WaitingHost {
 public:
  explicit WaitingHost(uint32_t players) {
    host_.options.hostPort = freeUdpPort();
    host_.options.bindAddress = kLoopback;
    describeHost(host_, players);
    setup_ = std::async(std::launch::async, [this] {
      try {
        return netSetup(host_) != nullptr;
      } catch (const LExceptGame&) {
        return false;
      }
    });
    // Clients that come before the host listens would greet nobody.
    EXPECT_TRUE(host_.awaitStatus(std::nullopt));
  }
  ~WaitingHost() { cancel(); }
  uint16_t port() const { return host_.options.hostPort; }
  MemoryHost& lounge() { return host_; }
  // Cancels the host's set-up and answers its statuses.
  std::vector<uint32_t> cancel() {
    if (setup_.valid()) {
      host_.push(10);
      setup_.get();
    }
    return host_.statuses();
  }

 private:
  MemoryHost host_;
  std::future<bool> setup_;
};

struct WaitCase {
  const char* name;
  std::function<void(MemoryHost&)> describe;
  enum Peer { Nobody, Silent, HostOfThree, QuietClient } peer;
  std::vector<uint32_t> waiting;  // the statuses of the side while it waits
  Ending ending;
  std::vector<uint32_t> statuses;  // after the ending
};

void PrintTo(const WaitCase& c, std::ostream* out) { *out << c.name; }

class NetSetupWaitTest : public ::testing::TestWithParam<WaitCase> {};

// A set-up waits for its players, its host and their answers for as long as it takes; only a
// quit, the lounge's records 9 and 10 or a lounge that went away (its pipe closed) end it.
TEST_P(NetSetupWaitTest, OnlyThePersonOrTheLoungeEndsIt) {
  const WaitCase& c = GetParam();
  ombSocketInit();
  std::unique_ptr<SilentHost> silent;
  std::unique_ptr<WaitingHost> waitingHost;
  std::unique_ptr<SilentClient> silentClient;
  MemoryHost side;
  side.options.hostPort = freeUdpPort();  // nobody listens there
  switch (c.peer) {
    case WaitCase::Nobody:
      side.options.bindAddress = kLoopback;
      break;
    case WaitCase::Silent:
      silent = std::make_unique<SilentHost>();
      side.options.hostPort = silent->port();
      break;
    case WaitCase::HostOfThree:
      waitingHost = std::make_unique<WaitingHost>(3);
      side.options.hostPort = waitingHost->port();
      // The host answers once every 100 ms of real time, while this side passes every
      // millisecond: its acknowledgements must not look late.
      side.options.timeoutPolls = 1u << 30;
      break;
    case WaitCase::QuietClient:
      side.options.bindAddress = kLoopback;
      silentClient = std::make_unique<SilentClient>(side.options.hostPort);
      side.options.timeoutPolls = 1u << 30;
      break;
  }
  c.describe(side);
  LogCapture log;
  ScriptedWait wait(side, c.waiting, kLongWaitMs, c.ending);
  EXPECT_THROW(netSetup(side), LExceptGame);
  EXPECT_TRUE(wait.ended()) << ::testing::PrintToString(side.statuses());
  EXPECT_GE(wait.waited(), kLongWaitMs);
  EXPECT_EQ(side.statuses(), c.statuses);
  EXPECT_EQ(side.loungeFailures(), c.ending == Ending::ClosedPipe
                                       ? std::vector<std::string>{"Config::readLoungeData"}
                                       : std::vector<std::string>{});
  if (c.peer == WaitCase::Nobody || c.peer == WaitCase::QuietClient) {
    // Whatever ended the wait, the side's sockets were closed: its port is free again.
    const auto socket = platform::net::socketOpen(platform::net::SocketKind::Datagram);
    EXPECT_TRUE(
        platform::net::socketBind(socket, {platform::net::hostToNet32(kLoopback),
                                           platform::net::hostToNet16(side.options.hostPort)}));
    platform::net::socketClose(socket);
  }
  if (waitingHost) {
    EXPECT_EQ(waitingHost->cancel(),
              (std::vector<uint32_t>{NET_STATUS_LISTENING, NET_STATUS_FAILED, NET_STATUS_FAILED}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NetSetupWaitTest,
    ::testing::Values(
        WaitCase{"HostWithoutClients",
                 [](MemoryHost& h) { describeHost(h, 2); },
                 WaitCase::Nobody,
                 {NET_STATUS_LISTENING},
                 Ending::LoungeCancel,
                 {NET_STATUS_LISTENING, NET_STATUS_FAILED, NET_STATUS_FAILED}},
        // A lounge gone while the host listens: the game's error, and the host's port free.
        WaitCase{"HostWithoutClientsLoungeGone",
                 [](MemoryHost& h) { describeHost(h, 2); },
                 WaitCase::Nobody,
                 {NET_STATUS_LISTENING},
                 Ending::ClosedPipe,
                 {NET_STATUS_LISTENING}},
        WaitCase{"HostWithoutClientsQuit",
                 [](MemoryHost& h) { describeHost(h, 3); },
                 WaitCase::Nobody,
                 {NET_STATUS_LISTENING},
                 Ending::Quit,
                 {NET_STATUS_LISTENING, NET_STATUS_FAILED, NET_STATUS_FAILED}},
        // A client that never hears its host keeps greeting it.
        WaitCase{"ClientWithoutHost",
                 [](MemoryHost& h) { describeClient(h, 2, 1); },
                 WaitCase::Nobody,
                 {NET_STATUS_CONNECTING},
                 Ending::ClosedPipe,
                 {NET_STATUS_CONNECTING}},
        WaitCase{"SpectatorWithoutHost",
                 [](MemoryHost& h) { describeSpectator(h, 2, 5, 900); },
                 WaitCase::Nobody,
                 {NET_STATUS_CONNECTING},
                 Ending::LoungeCancel,
                 {NET_STATUS_CONNECTING, NET_STATUS_CLOSING, NET_STATUS_FAILED}},
        WaitCase{
            "ClientNeverAccepted",
            [](MemoryHost& h) { describeClient(h, 2, 1); },
            WaitCase::Silent,
            {NET_STATUS_CONNECTING, NET_STATUS_CONNECTED},
            Ending::LoungeRecord9,
            {NET_STATUS_CONNECTING, NET_STATUS_CONNECTED, NET_STATUS_FAILED, NET_STATUS_FAILED}},
        // Accepted, the client waits for its session record while the host waits for
        // the third player.
        WaitCase{"ClientAcceptedWhileTheHostWaitsForOthers",
                 [](MemoryHost& h) { describeClient(h, 3, 1); },
                 WaitCase::HostOfThree,
                 {NET_STATUS_CONNECTING, NET_STATUS_CONNECTED, NET_STATUS_JOINED},
                 Ending::Quit,
                 {NET_STATUS_CONNECTING, NET_STATUS_CONNECTED, NET_STATUS_JOINED, NET_STATUS_FAILED,
                  NET_STATUS_FAILED}},
        // The host has every player and waits for a version record that does not come.
        WaitCase{"HostWaitsForAJoinedClientsVersion",
                 [](MemoryHost& h) { describeHost(h, 2); },
                 WaitCase::QuietClient,
                 {NET_STATUS_LISTENING, NET_STATUS_JOINED},
                 Ending::LoungeCancel,
                 {NET_STATUS_LISTENING, NET_STATUS_JOINED, NET_STATUS_FAILED, NET_STATUS_FAILED}},
        // A spectator gets its session record once the host's set-up is over.
        WaitCase{"SpectatorAcceptedWhileTheHostWaitsForPlayers",
                 [](MemoryHost& h) { describeSpectator(h, 3, 5, 900); },
                 WaitCase::HostOfThree,
                 {NET_STATUS_CONNECTING, NET_STATUS_CONNECTED, NET_STATUS_JOINED},
                 Ending::ClosedPipe,
                 {NET_STATUS_CONNECTING, NET_STATUS_CONNECTED, NET_STATUS_JOINED}}),
    [](const auto& info) { return std::string(info.param.name); });

// A spectator that comes while the host still waits for its players waits with it, past every
// limit its waits once had; once the players came, the host's spectator delivery admits it and
// it watches the match.
TEST(NetSetupEarlySpectator, WatchesTheMatchAfterALongWait) {
  ombSocketInit();
  MemoryHost host;
  MemoryHost client;
  MemoryHost spectator;
  const uint16_t port = freeUdpPort();
  for (MemoryHost* side : {&host, &client, &spectator}) side->options.hostPort = port;
  describeHost(host, 2);
  host.push(11, {5000, 900, 0, 0xFFFFFFFFu});
  describeClient(client, 2, 1);
  describeSpectator(spectator, 2, 5000, 900);
  // The host answers once every 100 ms of real time, while the spectator passes every
  // millisecond: its acknowledgements must not look late.
  spectator.options.timeoutPolls = 1u << 30;
  ScriptedWait wait(spectator, {NET_STATUS_CONNECTING, NET_STATUS_CONNECTED, NET_STATUS_JOINED},
                    kLongWaitMs, Ending::Nothing);

  auto hostSide = std::async(std::launch::async, [&] { return playSide(host, 1, 20); });
  auto spectatorSide = std::async(std::launch::async, [&] { return playSide(spectator, 1, 20); });
  while (!wait.ended() &&
         spectatorSide.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
  }
  if (!wait.ended()) {
    host.push(10);
    hostSide.get();
    FAIL() << "the spectator's set-up ended: " << ::testing::PrintToString(spectator.statuses());
  }
  auto clientSide = std::async(std::launch::async, [&] { return playSide(client, 1, 20); });

  const SideResult hostResult = hostSide.get();
  const SideResult clientResult = clientSide.get();
  const SideResult watcher = spectatorSide.get();
  ASSERT_TRUE(hostResult.session);
  ASSERT_FALSE(hostResult.ended);
  ASSERT_FALSE(clientResult.ended);
  ASSERT_FALSE(watcher.ended) << ::testing::PrintToString(spectator.statuses());
  EXPECT_GE(wait.waited(), kLongWaitMs);
  EXPECT_EQ(watcher.seeds, hostResult.seeds);
  EXPECT_EQ(watcher.frames, hostResult.frames);
  EXPECT_EQ(spectator.statuses(), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
}

struct NameCase {
  const char* name;
  std::string utf8;
  std::u16string expected;
};

class NetPlayerNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(NetPlayerNameTest, DecodesIntoAtMost16Units) {
  NetPlayerInfo player;
  netReadPlayerRecord(playerRecord(42, GetParam().utf8), &player);
  EXPECT_EQ(player.id, 42u);
  EXPECT_EQ(std::u16string(player.name), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NetPlayerNameTest,
    ::testing::Values(NameCase{"Ascii", "Alice", u"Alice"},
                      NameCase{"TwentyLetters", "ABCDEFGHIJKLMNOPQRST", u"ABCDEFGHIJKLMNOP"},
                      NameCase{"Japanese", "\xE3\x81\x82\xE3\x81\x84", u"あい"},
                      NameCase{"FourByteSequence",
                               "a\xF0\x9F\x98\x80"
                               "b",
                               u"a?b"},
                      // A name that fills the whole record has no terminator of its own.
                      NameCase{"FillsTheRecord", std::string(260, 'z'), std::u16string(16, u'z')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NetSessionTest, DefaultsOfTheInterface) {
  Net plain;
  InputSource source;
  EXPECT_EQ(plain.getPlayerIndex(), -1);
  EXPECT_EQ(plain.getPlayerInfo(0), nullptr);
  EXPECT_FALSE(plain.isReady());
  EXPECT_FALSE(plain.getPlayerInput(0, &source));
}

TEST(NetSessionTest, BitsSourceReadsTheCurrentWord) {
  uint32_t bits = 0x8005;
  const InputSource source = netBitsInputSource(&bits);
  EXPECT_EQ(source.count(source.context), 16u);
  EXPECT_EQ(source.value(source.context, 0), 1.0f);
  EXPECT_EQ(source.value(source.context, 1), 0.0f);
  EXPECT_EQ(source.value(source.context, 15), 1.0f);
  bits = 0;
  EXPECT_EQ(source.value(source.context, 0), 0.0f);
  EXPECT_EQ(netSampleInput(&source), 0u);
  bits = 0x12;
  EXPECT_EQ(netSampleInput(&source), 0x12u);
}

TEST(NetSessionTest, ErrorTexts) {
  EXPECT_EQ(std::u16string(netErrorText(5)), u"ネットワークが切断されました");
  EXPECT_EQ(std::u16string(netErrorText(0)), u"");
  EXPECT_EQ(std::u16string(netErrorText(42)), u"エラーが発生しました");
}

}  // namespace
