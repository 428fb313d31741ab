#include "net/session/tests/UdpImpairmentProxy.h"
#include "testsupport/ConcurrentCases.h"
#include "testsupport/net/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <set>
#include <thread>

namespace {

// The cases' sessions mostly wait for their workers' pace: each suite's cases run side by side,
// this many at a time.
constexpr size_t kMatchCasesAtATime = 4;

class NetMatchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ombSocketInit();
    ConcurrentCases::start(kMatchCasesAtATime);
  }
  static void TearDownTestSuite() { ConcurrentCases::end(); }
};

// One side of a match whose host listens at the port.
std::unique_ptr<MemoryHost> sideOn(uint16_t port) {
  auto host = std::make_unique<MemoryHost>();
  host->options.hostPort = port;
  return host;
}

bool contains(const std::vector<uint32_t>& statuses, uint32_t kind) {
  return std::find(statuses.begin(), statuses.end(), kind) != statuses.end();
}

class NetFrameOrderTest : public NetMatchTest, public ::testing::WithParamInterface<FrameOrder> {};

// Every side reads the same frames in the same order, whether it reads a frame right after
// taking it or, as the engine loop does, in the update before it waits for the next one.
void hostClientsAndSpectatorPlayTheSameFrames(FrameOrder order) {
  const uint16_t port = freeUdpPort();
  const auto side = [port] { return sideOn(port); };
  constexpr uint32_t kPlayers = 3;
  auto host = side();
  describeHost(*host, kPlayers);
  host->push(11, {5000, 900, 0, 0xFFFFFFFFu});  // the spectator is announced before it comes
  std::vector<std::unique_ptr<MemoryHost>> clients;
  for (uint32_t i = 1; i < kPlayers; ++i) {
    clients.push_back(side());
    describeClient(*clients.back(), kPlayers, i);
  }
  auto spectator = side();
  describeSpectator(*spectator, kPlayers, 5000, 900);

  auto hostSide = std::async(std::launch::async, [&] { return playSide(*host, 2, 20, order); });
  std::vector<std::future<SideResult>> clientSides;
  for (auto& client : clients) {
    clientSides.push_back(
        std::async(std::launch::async, [&] { return playSide(*client, 2, 20, order); }));
  }
  auto spectatorSide =
      std::async(std::launch::async, [&] { return playSide(*spectator, 2, 20, order); });

  const SideResult hostResult = hostSide.get();
  ASSERT_TRUE(hostResult.session) << ::testing::PrintToString(host->statuses());
  ASSERT_FALSE(hostResult.ended);
  ASSERT_EQ(hostResult.hashes.size(), 2u);
  ASSERT_EQ(hostResult.frames.size(), 40u);
  EXPECT_EQ(hostResult.index, 0);
  for (size_t i = 0; i < clientSides.size(); ++i) {
    const SideResult client = clientSides[i].get();
    ASSERT_FALSE(client.ended) << "client " << i
                               << ::testing::PrintToString(clients[i]->statuses());
    EXPECT_EQ(client.index, static_cast<int32_t>(i + 1));
    EXPECT_EQ(client.seeds, hostResult.seeds);
    EXPECT_EQ(client.frames, hostResult.frames);
    EXPECT_EQ(client.hashes, hostResult.hashes);
  }
  const SideResult watcher = spectatorSide.get();
  ASSERT_FALSE(watcher.ended) << ::testing::PrintToString(spectator->statuses());
  EXPECT_EQ(watcher.index, -2);
  EXPECT_EQ(watcher.seeds, hostResult.seeds);
  EXPECT_EQ(watcher.frames, hostResult.frames);
  EXPECT_EQ(watcher.hashes, hostResult.hashes);
  // The rounds are shorter than the spectator's buffer: it waited for the end of the stream.
  const auto shown = spectator->dialog_.shown();
  EXPECT_NE(std::find(shown.begin(), shown.end(), NET_DIALOG_BUFFERING), shown.end());
  EXPECT_FALSE(spectator->dialog_.isOpen());

  // The frames carried every player's scripted buttons, not only zeros.
  EXPECT_NE(hostResult.hashes[0], hostResult.hashes[1]);

  EXPECT_EQ(host->statuses(), (std::vector<uint32_t>{0, 3, 3, 4, 5}));
  EXPECT_EQ(clients[0]->statuses(), (std::vector<uint32_t>{1, 2, 3, 3, 4, 5}));
  EXPECT_EQ(spectator->statuses(), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
}

TEST_P(NetFrameOrderTest, HostClientsAndSpectatorPlayTheSameFrames) { ConcurrentCases::finish(); }

INSTANTIATE_TEST_SUITE_P(Orders, NetFrameOrderTest,
                         ::testing::Values(FrameOrder::TakeThenRead, FrameOrder::ReadThenTake),
                         [](const ::testing::TestParamInfo<FrameOrder>& info) {
                           return info.param == FrameOrder::TakeThenRead ? "TakeThenRead"
                                                                         : "ReadThenTake";
                         });
[[maybe_unused]] const bool kOrdersAdded =
    ConcurrentCases::add(
        "Orders/NetFrameOrderTest.HostClientsAndSpectatorPlayTheSameFrames/TakeThenRead",
        [] { hostClientsAndSpectatorPlayTheSameFrames(FrameOrder::TakeThenRead); }) &&
    ConcurrentCases::add(
        "Orders/NetFrameOrderTest.HostClientsAndSpectatorPlayTheSameFrames/ReadThenTake",
        [] { hostClientsAndSpectatorPlayTheSameFrames(FrameOrder::ReadThenTake); });

struct MismatchCase {
  const char* name;
  int32_t clientGameId;
  uint32_t clientVersion;
  uint32_t status;
};

class NetMismatchTest : public NetMatchTest, public ::testing::WithParamInterface<MismatchCase> {};

void reportsTheStatusOnBothSides(const MismatchCase& c) {
  const uint16_t port = freeUdpPort();
  const auto side = [port] { return sideOn(port); };
  auto host = side();
  describeHost(*host, 2);
  auto client = side();
  client->gameId = c.clientGameId;
  client->gameVersion = c.clientVersion;
  describeClient(*client, 2, 1);
  auto hostSide = std::async(std::launch::async, [&] { return playSide(*host, 1, 5); });
  const SideResult clientResult = playSide(*client, 1, 5);
  const SideResult hostResult = hostSide.get();
  EXPECT_TRUE(clientResult.ended);
  EXPECT_TRUE(hostResult.ended);
  EXPECT_TRUE(contains(client->statuses(), c.status));
  EXPECT_TRUE(contains(host->statuses(), c.status));
  EXPECT_EQ(host->statuses().back(), NET_STATUS_FAILED);
}

const MismatchCase kMismatchCases[] = {{"OtherGame", 8, 1, NET_STATUS_OTHER_GAME},
                                       {"OtherVersion", 7, 2, NET_STATUS_OTHER_VERSION}};

TEST_P(NetMismatchTest, ReportsTheStatusOnBothSides) { ConcurrentCases::finish(); }

INSTANTIATE_TEST_SUITE_P(Cases, NetMismatchTest, ::testing::ValuesIn(kMismatchCases),
                         [](const auto& info) { return std::string(info.param.name); });
[[maybe_unused]] const bool kMismatchAdded =
    ConcurrentCases::addEach("Cases/NetMismatchTest.ReportsTheStatusOnBothSides/", kMismatchCases,
                             reportsTheStatusOnBothSides);

CONCURRENT_TEST_F(NetMatchTest, ClientWithAnotherPlayersIdIsRefused) {
  const uint16_t port = freeUdpPort();
  const auto side = [port] { return sideOn(port); };
  // The join token of client 1 with the id of nobody: the host closes the connection and the
  // client never gets its accept.
  auto host = side();
  describeHost(*host, 2);
  auto client = side();
  describeMatch(*client, 2);
  client->push(7, {1000, 555, kLoopback, 0xFFFFFFFFu});
  client->options.timeoutPolls = 10;
  auto hostSide = std::async(std::launch::async, [&] { return playSide(*host, 1, 5); });
  const SideResult clientResult = playSide(*client, 1, 5);
  EXPECT_TRUE(clientResult.ended);
  EXPECT_EQ(client->statuses().back(), NET_STATUS_FAILED);
  host->push(10);
  EXPECT_TRUE(hostSide.get().ended);
  EXPECT_TRUE(contains(host->statuses(), NET_STATUS_FAILED));
}

CONCURRENT_TEST_F(NetMatchTest, LoungeCancelDuringPlayEndsBothGames) {
  const uint16_t port = freeUdpPort();
  const auto side = [port] { return sideOn(port); };
  auto host = side();
  describeHost(*host, 2);
  auto client = side();
  describeClient(*client, 2, 1);
  auto hostSide = std::async(std::launch::async, [&] { return playSide(*host, 50, 60); });
  auto clientSide = std::async(std::launch::async, [&] { return playSide(*client, 50, 60); });
  // Once the worker runs the user cancels the host.
  EXPECT_TRUE(host->awaitStatus(NET_STATUS_RUNNING));
  host->push(10);
  const SideResult hostResult = hostSide.get();
  EXPECT_TRUE(hostResult.ended);
  EXPECT_EQ(host->statuses().back(), NET_STATUS_FAILED);
  const SideResult clientResult = clientSide.get();
  EXPECT_TRUE(clientResult.ended);
}

CONCURRENT_TEST_F(NetMatchTest, SeventeenthSpectatorIsRefusedAfterItsHandShake) {
  const uint16_t port = freeUdpPort();
  const auto side = [port] { return sideOn(port); };
  auto host = side();
  describeHost(*host, 2);
  constexpr uint32_t kSpectators = 17;
  for (uint32_t s = 0; s < kSpectators; ++s) host->push(11, {7000 + s, 800 + s, 0, 0xFFFFFFFFu});
  auto client = side();
  describeClient(*client, 2, 1);
  std::vector<std::unique_ptr<MemoryHost>> spectators;
  for (uint32_t s = 0; s < kSpectators; ++s) {
    spectators.push_back(side());
    describeSpectator(*spectators.back(), 2, 7000 + s, 800 + s);
  }
  auto hostSide = std::async(std::launch::async, [&] { return playSide(*host, 2, 60); });
  auto clientSide = std::async(std::launch::async, [&] { return playSide(*client, 2, 60); });
  std::vector<std::future<SideResult>> watchers;
  for (auto& spectator : spectators) {
    watchers.push_back(std::async(std::launch::async, [&] { return playSide(*spectator, 2, 60); }));
  }
  const SideResult hostResult = hostSide.get();
  ASSERT_FALSE(hostResult.ended);
  uint32_t watched = 0;
  uint32_t refused = 0;
  for (size_t s = 0; s < watchers.size(); ++s) {
    const SideResult result = watchers[s].get();
    if (result.ended) {
      EXPECT_EQ(spectators[s]->statuses().back(), NET_STATUS_FAILED);
      ++refused;
    } else {
      ++watched;
      EXPECT_EQ(result.hashes, hostResult.hashes);
    }
  }
  EXPECT_EQ(watched, 16u);
  EXPECT_EQ(refused, 1u);
  clientSide.get();
}

// One input record arrives with its counter pushed far ahead. Taken, it would make every honest
// record after it look older, and the host would repeat that record's buttons for the rest of
// the match; it is passed over instead.
CONCURRENT_TEST_F(NetMatchTest, InputRecordWhoseCounterLeapsAheadIsPassedOver) {
  const uint16_t port = freeUdpPort();
  const auto side = [port] { return sideOn(port); };
  UdpImpairmentProxy proxy(port, {}, {}, 7);
  proxy.setDamage({UdpImpairmentProxy::DamageKind::CounterLeap, 1.0, 1});
  auto host = side();
  describeHost(*host, 2);
  auto client = side();
  client->options.hostPort = proxy.port();
  describeClient(*client, 2, 1);
  auto hostSide = std::async(std::launch::async, [&] { return playSide(*host, 1, 60); });
  auto clientSide = std::async(std::launch::async, [&] { return playSide(*client, 1, 60); });
  const SideResult hostResult = hostSide.get();
  const SideResult clientResult = clientSide.get();
  ASSERT_FALSE(hostResult.ended);
  ASSERT_FALSE(clientResult.ended);
  EXPECT_EQ(proxy.damaged(), 1u);
  EXPECT_EQ(clientResult.frames, hostResult.frames);
  // The client's scripted buttons change every step; frozen, the last frames would all agree.
  ASSERT_EQ(hostResult.frames.size(), 60u);
  std::set<uint32_t> lastClientBits;
  for (size_t f = 40; f < 60; ++f) lastClientBits.insert(hostResult.frames[f][1]);
  EXPECT_GT(lastClientBits.size(), 1u);
}

// The lounge's input pipe breaks while the client's worker reads it. The game ends at its next
// session call with the session cut off (not a memory error), and the lounge, still listening,
// hears of the failure. The worker starts inside the set-up and says so (status 4) before the
// set-up returns: a worker that fails that early fails the set-up instead, whose session start
// and whose end each send status 6.
CONCURRENT_TEST_F(NetMatchTest, LoungeReadFailureOnTheWorkerCutsTheSessionOff) {
  const uint16_t port = freeUdpPort();
  const auto side = [port] { return sideOn(port); };
  auto host = side();
  describeHost(*host, 2);
  auto client = side();
  describeClient(*client, 2, 1);
  auto hostSide = std::async(std::launch::async, [&] { return playSide(*host, 100, 600); });
  auto clientSide = std::async(std::launch::async, [&] { return playSide(*client, 100, 600); });
  ASSERT_TRUE(client->awaitStatus(NET_STATUS_RUNNING));
  const auto before = client->statuses();
  client->breakLoungeInput();
  const SideResult clientResult = clientSide.get();
  EXPECT_TRUE(clientResult.ended);
  EXPECT_TRUE(hostSide.get().ended);
  EXPECT_EQ(client->loungeFailures(), std::vector<std::string>{"Config::readLoungeData"});
  auto after = before;
  after.push_back(NET_STATUS_FAILED);
  if (clientResult.session) {
    EXPECT_EQ(clientResult.error, NET_ERROR_DISCONNECTED);
  } else {
    after.push_back(NET_STATUS_FAILED);
  }
  EXPECT_EQ(client->statuses(), after);
}

}  // namespace
