#include "net/session/NetSetup.h"

#include "net/omb/ombUdp.h"
#include "net/session/tests/SessionTestSupport.h"
#include "testsupport/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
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

// Every wait of a set-up ends after its configured limit with the status and the logged error
// of that wait, instead of running on without a word.
struct WaitCase {
  const char* name;
  std::function<void(MemoryHost&)> describe;
  bool silentHost;  // a host that lets the client connect but never accepts it
  std::vector<uint32_t> statuses;
  std::u16string logged;
};

class NetSetupWaitTest : public ::testing::TestWithParam<WaitCase> {};

TEST_P(NetSetupWaitTest, EndsWithTheWaitsError) {
  const WaitCase& c = GetParam();
  ombSocketInit();
  std::unique_ptr<SilentHost> silent;
  MemoryHost host;
  host.options.joinTimeoutMs = 300;
  host.options.answerTimeoutMs = 300;
  host.options.hostPort = freeUdpPort();  // nobody listens there
  if (c.silentHost) {
    silent = std::make_unique<SilentHost>();
    host.options.hostPort = silent->port();
  } else {
    host.options.bindAddress = kLoopback;
  }
  c.describe(host);
  LogCapture log;
  EXPECT_THROW(netSetup(host), LExceptGame);
  EXPECT_EQ(host.statuses(), c.statuses);
  std::vector<std::u16string> texts;
  for (const auto& m : LogCapture::messages()) texts.push_back(m.text);
  EXPECT_NE(std::find(texts.begin(), texts.end(), c.logged), texts.end());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NetSetupWaitTest,
    ::testing::Values(
        WaitCase{"HostWithoutClients",
                 [](MemoryHost& h) { describeHost(h, 2); },
                 false,
                 {NET_STATUS_LISTENING, NET_STATUS_FAILED, NET_STATUS_FAILED},
                 u"Message: [serverSetup] サーバーエラー: \"対戦相手の待ち受けに失敗しました\""},
        WaitCase{"ClientWithoutHost",
                 [](MemoryHost& h) { describeClient(h, 2, 1); },
                 false,
                 {NET_STATUS_CONNECTING, NET_STATUS_NO_PEER, NET_STATUS_FAILED},
                 u"Message: [clientSetup] エラー: \"対戦相手への接続に失敗しました\""},
        WaitCase{"SpectatorWithoutHost",
                 [](MemoryHost& h) { describeSpectator(h, 2, 5, 900); },
                 false,
                 {NET_STATUS_CONNECTING, NET_STATUS_NO_PEER, NET_STATUS_FAILED},
                 u"Message: [spectatorSetup] エラー: \"対戦相手への接続に失敗しました\""},
        WaitCase{
            "ClientNeverAccepted",
            [](MemoryHost& h) { describeClient(h, 2, 1); },
            true,
            {NET_STATUS_CONNECTING, NET_STATUS_CONNECTED, NET_STATUS_NO_PEER, NET_STATUS_FAILED},
            u"Message: [clientSetup] エラー: \"対戦相手への接続に失敗しました\""}),
    [](const auto& info) { return std::string(info.param.name); });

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
