// The runtime's network session end to end: a host, a client and a spectator process of the
// engines fixture game, started by a lounge made of pipe pairs, play one match on 127.0.0.1. The
// start script's network scenario folds the seeded generator and every player's buttons of 60
// frames into one value per side, and saves it, and its value after every frame, in the
// parameter file at exit.

#include "host/app/tests/GameFolder.h"
#include "host/system/SystemParameters.h"
#include "net/session/NetTypes.h"
#include "platform/kernel/Pipe.h"
#include "platform/net/Socket.h"
#include "testsupport/ConcurrentCases.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using hosttest::GameFolder;
using hosttest::GameRun;
using hosttest::readFile;

namespace {

namespace fs = std::filesystem;

constexpr int32_t kNetMatch = 12;
constexpr uint32_t kLoopback = 0x7F000001u;
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kSpectatorToken = 5000;
constexpr uint32_t kSpectatorId = 900;
// Values the scenario saves before its per-frame values.
constexpr size_t kSummary = 6;
// Far more than a match of these tests takes; only a hanging run reaches it.
constexpr auto kRunLimit = std::chrono::seconds(60);

NetLoungeRecord record(uint32_t kind, std::initializer_list<uint32_t> words = {}) {
  NetLoungeRecord r;
  r.kind = kind;
  uint32_t i = 0;
  for (uint32_t word : words) r.w[i++] = word;
  return r;
}

// Two players, no NAT path; the names sit after the id and three reserved words.
std::vector<NetLoungeRecord> match() {
  std::vector<NetLoungeRecord> records{record(0, {0, kNone, kNone}), record(1, {2})};
  for (uint32_t p = 0; p < 2; ++p) {
    NetLoungeRecord player = record(2, {100 + p});
    const std::string name = "P" + std::to_string(p);
    std::memcpy(reinterpret_cast<uint8_t*>(player.w) + 16, name.data(), name.size());
    records.push_back(player);
  }
  return records;
}

enum class Watched { No, Yes };

std::vector<NetLoungeRecord> hostDescription(Watched watched = Watched::No) {
  auto records = match();
  records.push_back(record(5, {1}));
  records.push_back(record(6, {1000, 0, kNone}));
  // The lounge announces the spectator; the host keeps the announcement while it sets up.
  if (watched == Watched::Yes) {
    records.push_back(record(11, {kSpectatorToken, kSpectatorId, 0, kNone}));
  }
  return records;
}

std::vector<NetLoungeRecord> spectatorDescription() {
  auto records = match();
  records.push_back(record(8, {kSpectatorToken, kSpectatorId, kLoopback, kNone}));
  return records;
}

std::vector<NetLoungeRecord> clientDescription() {
  auto records = match();
  records.push_back(record(7, {1000, 101, kLoopback, kNone}));
  return records;
}

// The lounge's side of one game process: the description written into the game's input pipe
// before it starts, and the status records it writes back.
class LoungeLink {
 public:
  explicit LoungeLink(const std::vector<NetLoungeRecord>& description) {
    int in[2];
    int out[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    for (const NetLoungeRecord& r : description) {
      EXPECT_TRUE(platform::pipeWriteWhole(uint64_t(in[1]), &r, sizeof r));
    }
    gameIn_ = in[0];
    toGame_ = in[1];
    gameOut_ = out[1];
    fromGame_ = out[0];
  }
  ~LoungeLink() {
    closeGameEnds();
    for (int fd : {toGame_, fromGame_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  LoungeLink(const LoungeLink&) = delete;
  LoungeLink& operator=(const LoungeLink&) = delete;

  std::vector<std::string> arguments() const {
    return {"--lounge", std::to_string(gameIn_), std::to_string(gameOut_)};
  }
  // Just before the game starts: only the game's two ends are inherited.
  void passGameEnds() {
    ::fcntl(gameIn_, F_SETFD, 0);
    ::fcntl(gameOut_, F_SETFD, 0);
  }
  // After the game started: the parent keeps only its own ends.
  void closeGameEnds() {
    for (int* fd : {&gameIn_, &gameOut_}) {
      if (*fd >= 0) ::close(std::exchange(*fd, -1));
    }
  }
  // The lounge stops talking to the game: the game's input pipe has no writer any more.
  void closeInput() {
    if (toGame_ >= 0) ::close(std::exchange(toGame_, -1));
  }
  std::vector<uint32_t> statuses() {
    NetLoungeRecord r;
    while (platform::pipeReadWhole(uint64_t(fromGame_), &r, sizeof r) ==
           platform::PipeRead::Whole) {
      statuses_.push_back(r.kind);
    }
    return statuses_;
  }

 private:
  int gameIn_ = -1, gameOut_ = -1, toGame_ = -1, fromGame_ = -1;
  std::vector<uint32_t> statuses_;
};

uint16_t freeUdpPort() {
  namespace net = platform::net;
  const net::SocketHandle socket = net::socketOpen(net::SocketKind::Datagram);
  net::socketBindAny(socket, 0);
  const uint16_t port = net::socketLocalPort(socket);
  net::socketClose(socket);
  return port;
}

fs::path prm(const GameFolder& folder) { return folder.appData("fixture") / "game.prm"; }

void writeScenario(const GameFolder& folder, int32_t frames) {
  fs::create_directories(prm(folder).parent_path());
  const std::vector<uint8_t> bytes = writeSystemParameters({{kNetMatch, frames}, {}});
  std::ofstream(prm(folder), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<int32_t> savedIntegers(const GameFolder& folder) {
  const std::string text = readFile(prm(folder));
  Parsed<SystemParameters> parsed =
      parseSystemParameters(std::vector<uint8_t>(text.begin(), text.end()));
  EXPECT_TRUE(parsed) << "the parameter file does not parse";
  return parsed ? parsed.value().integers : std::vector<int32_t>{};
}

// One side: its folder, lounge link and process. A process still running when the side goes
// (a test that failed or timed out) is killed.
// The cases run side by side. A game started while another case copies its executable would
// hold the copy open for writing until it runs its own (and that copy could not be run), and it
// would inherit the lounge ends another case is passing to its game: copies and starts take
// turns.
std::mutex& spawning() {
  static std::mutex turns;
  return turns;
}

struct Side {
  std::unique_lock<std::mutex> copying{spawning()};
  GameFolder folder{"engines"};
  LoungeLink lounge;
  pid_t pid = -1;
  bool reaped = false;

  Side(const std::vector<NetLoungeRecord>& description, int32_t frames) : lounge(description) {
    writeScenario(folder, frames);
    copying.unlock();
  }
  ~Side() {
    if (pid > 0 && !reaped) {
      ::kill(pid, SIGKILL);
      folder.wait(pid);
    }
  }
  Side(const Side&) = delete;
  Side& operator=(const Side&) = delete;

  // The run once the process has ended; nothing when it is still running at the deadline.
  std::optional<GameRun> finish(std::chrono::steady_clock::time_point deadline) {
    if (pid <= 0 || reaped) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const bool ended = hosttest::eventually(
        [&] {
          // Looks without reaping: the folder's wait collects the exit code and the errors.
          siginfo_t info{};
          return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                 info.si_pid == pid;
        },
        std::max(left, std::chrono::milliseconds(0)));
    if (!ended) return std::nullopt;
    reaped = true;
    return folder.wait(pid);
  }
  // Whether the game has written the status record to its lounge (waits up to the limit).
  bool reported(uint32_t kind, std::chrono::milliseconds limit = kRunLimit) {
    return hosttest::eventually(
        [&] {
          const std::vector<uint32_t> statuses = lounge.statuses();
          return std::find(statuses.begin(), statuses.end(), kind) != statuses.end();
        },
        limit);
  }
  void start(uint16_t port, const std::string& keys) {
    std::lock_guard hold(spawning());
    lounge.passGameEnds();
    // The close request of frame 2 is ignored while a session runs.
    pid = folder.start(
        lounge.arguments(),
        {"GAME_WINDOW_SCRIPT=0 activate 1; 2 close", "GAME_INPUT_SCRIPT=" + keys,
         "GAME_NET_PORT=" + std::to_string(port), "GAME_NET_BIND=127.0.0.1", "GAME_NET_ECHOES=10"});
    lounge.closeGameEnds();
  }
};

// The cases mostly wait for their game processes, which a frame clock paces: they run side by
// side.
class NetSessionRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ConcurrentCases::start(5); }
  static void TearDownTestSuite() { ConcurrentCases::end(); }
};

CONCURRENT_TEST_F(NetSessionRun, HostAndClientPlayTheSameFrames) {
  const uint16_t port = freeUdpPort();
  Side host(hostDescription(), 60);
  Side client(clientDescription(), 60);
  // Each side holds its own keys for a while: both must see both.
  host.start(port, "5 key 44 1; 40 key 44 0; 60 key 200 1");
  // As the lounge does, the others start once the host listens: a greeting sent before that
  // goes nowhere.
  ASSERT_TRUE(host.reported(NET_STATUS_LISTENING)) << host.folder.log();
  client.start(port, "10 key 45 1; 30 key 45 0; 50 key 208 1");

  const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
  const std::optional<GameRun> hostRun = host.finish(deadline);
  const std::optional<GameRun> clientRun = client.finish(deadline);
  ASSERT_TRUE(hostRun && clientRun) << "the match did not end in time";
  ASSERT_EQ(hostRun->exitCode, 0) << hostRun->errors << host.folder.log();
  ASSERT_EQ(clientRun->exitCode, 0) << clientRun->errors << client.folder.log();

  const std::vector<int32_t> h = savedIntegers(host.folder);
  const std::vector<int32_t> c = savedIntegers(client.folder);
  ASSERT_EQ(h.size(), kSummary + 60);
  ASSERT_EQ(c.size(), kSummary + 60);
  // The frame count stays; a session, two players, the host's index 0 and the client's 1.
  EXPECT_EQ((std::vector<int32_t>{h[1], h[2], h[3]}), (std::vector<int32_t>{60, 2, 0}));
  EXPECT_EQ((std::vector<int32_t>{c[1], c[2], c[3]}), (std::vector<int32_t>{60, 2, 1}));
  // The same seed and the same inputs frame by frame, and some buttons were really held.
  EXPECT_EQ(h[4], c[4]);
  EXPECT_EQ(h[5], c[5]);
  EXPECT_GT(h[5], 0);

  EXPECT_EQ(host.lounge.statuses(),
            (std::vector<uint32_t>{NET_STATUS_LISTENING, NET_STATUS_JOINED, NET_STATUS_JOINED,
                                   NET_STATUS_RUNNING, NET_STATUS_CLOSING}));
  EXPECT_EQ(client.lounge.statuses(),
            (std::vector<uint32_t>{NET_STATUS_CONNECTING, NET_STATUS_CONNECTED, NET_STATUS_JOINED,
                                   NET_STATUS_JOINED, NET_STATUS_RUNNING, NET_STATUS_CLOSING}));
}

// The values the scenario saved after each frame.
std::vector<int32_t> perFrame(const std::vector<int32_t>& saved) {
  return saved.size() > kSummary ? std::vector<int32_t>(saved.begin() + kSummary, saved.end())
                                 : std::vector<int32_t>{};
}

CONCURRENT_TEST_F(NetSessionRun, TheSpectatorPlaysThePlayersMatchFrameByFrame) {
  const uint16_t port = freeUdpPort();
  Side host(hostDescription(Watched::Yes), 60);
  Side client(clientDescription(), 60);
  Side spectator(spectatorDescription(), 60);
  // The players' keys change from the first frames on, so a side that is one frame off differs;
  // the spectator's own keys go nowhere.
  host.start(port, "1 key 44 1; 3 key 44 0; 20 key 200 1; 45 key 200 0");
  ASSERT_TRUE(host.reported(NET_STATUS_LISTENING)) << host.folder.log();
  // The host plays only once its client has joined: the client starts after the spectator
  // reached the host, so that the short match cannot be over before the spectator came.
  spectator.start(port, "1 key 44 1; 10 key 45 1");
  ASSERT_TRUE(spectator.reported(NET_STATUS_CONNECTED)) << spectator.folder.log();
  client.start(port, "2 key 45 1; 4 key 45 0; 30 key 208 1");

  const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
  const std::optional<GameRun> hostRun = host.finish(deadline);
  const std::optional<GameRun> clientRun = client.finish(deadline);
  const std::optional<GameRun> spectatorRun = spectator.finish(deadline);
  ASSERT_TRUE(hostRun && clientRun && spectatorRun)
      << "the match did not end in time:" << (hostRun ? "" : " host")
      << (clientRun ? "" : " client") << (spectatorRun ? "" : " spectator")
      << "; lounge statuses: host " << ::testing::PrintToString(host.lounge.statuses())
      << ", client " << ::testing::PrintToString(client.lounge.statuses()) << ", spectator "
      << ::testing::PrintToString(spectator.lounge.statuses()) << "\nspectator's log:\n"
      << spectator.folder.log();
  for (Side* side : {&host, &client, &spectator}) {
    const GameRun& run = side == &host ? *hostRun : side == &client ? *clientRun : *spectatorRun;
    ASSERT_EQ(run.exitCode, 0) << (side == &host     ? "host"
                                   : side == &client ? "client"
                                                     : "spectator")
                               << ", lounge statuses "
                               << ::testing::PrintToString(side->lounge.statuses()) << "\n"
                               << run.errors << side->folder.log();
  }

  const std::vector<int32_t> h = savedIntegers(host.folder);
  const std::vector<int32_t> c = savedIntegers(client.folder);
  const std::vector<int32_t> s = savedIntegers(spectator.folder);
  ASSERT_EQ(h.size(), kSummary + 60);
  ASSERT_EQ(c.size(), kSummary + 60);
  ASSERT_EQ(s.size(), kSummary + 60);
  // Two players on every side; the spectator's index is -2.
  EXPECT_EQ((std::vector<int32_t>{s[1], s[2], s[3]}), (std::vector<int32_t>{60, 2, -2}));
  // Frame by frame the same state on all three sides.
  EXPECT_EQ(perFrame(c), perFrame(h));
  EXPECT_EQ(perFrame(s), perFrame(h));
  EXPECT_EQ((std::vector<int32_t>{c[4], c[5]}), (std::vector<int32_t>{h[4], h[5]}));
  EXPECT_EQ((std::vector<int32_t>{s[4], s[5]}), (std::vector<int32_t>{h[4], h[5]}));
  EXPECT_GT(h[5], 0);

  EXPECT_EQ(spectator.lounge.statuses(),
            (std::vector<uint32_t>{NET_STATUS_CONNECTING, NET_STATUS_CONNECTED, NET_STATUS_JOINED,
                                   NET_STATUS_RUNNING, NET_STATUS_CLOSING}));
}

CONCURRENT_TEST_F(NetSessionRun, TheHostEndsWhenTheClientIsGone) {
  const uint16_t port = freeUdpPort();
  Side host(hostDescription(), 1000000);
  Side client(clientDescription(), 1000000);
  host.start(port, "");
  ASSERT_TRUE(host.reported(NET_STATUS_LISTENING)) << host.folder.log();
  client.start(port, "");
  ASSERT_TRUE(host.reported(NET_STATUS_RUNNING)) << host.folder.log();
  ::kill(client.pid, SIGKILL);
  ASSERT_TRUE(client.finish(std::chrono::steady_clock::now() + kRunLimit));

  // The session's time-out ends the game: the lounge hears of the failure, nothing hangs.
  const auto killed = std::chrono::steady_clock::now();
  const std::optional<GameRun> hostRun = host.finish(killed + kRunLimit);
  ASSERT_TRUE(hostRun) << "the host played on without its client";
  EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(8));
  EXPECT_EQ(hostRun->exitCode, 1) << hostRun->errors;
  // The failure is the last word: the shutdown after it reports no closing match.
  const std::vector<uint32_t> statuses = host.lounge.statuses();
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back(), NET_STATUS_FAILED);
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), NET_STATUS_RUNNING), statuses.end());
}

CONCURRENT_TEST_F(NetSessionRun, AGameWhoseLoungeIsGoneEndsAtOnce) {
  const uint16_t port = freeUdpPort();
  Side host(hostDescription(), 1000000);
  Side client(clientDescription(), 1000000);
  host.start(port, "");
  ASSERT_TRUE(host.reported(NET_STATUS_LISTENING)) << host.folder.log();
  client.start(port, "");
  ASSERT_TRUE(host.reported(NET_STATUS_RUNNING)) << host.folder.log();
  // The lounge closes its end of the host's input pipe: nothing will ever come from it again.
  host.lounge.closeInput();

  const std::optional<GameRun> hostRun = host.finish(std::chrono::steady_clock::now() + kRunLimit);
  ASSERT_TRUE(hostRun) << "the host played on without its lounge";
  EXPECT_EQ(hostRun->exitCode, 1) << hostRun->errors;
  EXPECT_TRUE(hosttest::contains(host.folder.log(), "Error: [Config::readLoungeData]"))
      << host.folder.log();
  // The failure is the last word the lounge (still listening) hears.
  const std::vector<uint32_t> statuses = host.lounge.statuses();
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back(), NET_STATUS_FAILED);
}

CONCURRENT_TEST_F(NetSessionRun, ABrokenLoungePipeEndsTheStartUp) {
  // Pipe numbers that are not open descriptors in the game: reading the description fails.
  std::lock_guard hold(spawning());
  GameFolder folder("engines");
  writeScenario(folder, 60);
  const GameRun run = folder.run({"--lounge", "97", "98"}, {"GAME_WINDOW_SCRIPT=0 activate 1"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(hosttest::contains(folder.log(), "Error: [Config::readLoungeData]")) << folder.log();
  // No engine ran, so the scenario never wrote its results.
  EXPECT_EQ(savedIntegers(folder), (std::vector<int32_t>{kNetMatch, 60}));
}

}  // namespace
