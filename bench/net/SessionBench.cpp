// A host and its clients as threads of one process over the loopback address, no drawing.
// SessionWorkerRate: the worker's steps per second over 10 s (frames come every second step).
// MatchRound: a 10-second round between a host and 3 clients, in frames per second (the
// protocol builds 60 a second: a lower figure means the sides could not keep up), and the
// processor time of the process over the round as a fraction of one core, per side (its worker
// and the game thread that only waits for frames).
// IdleWorkerBusy: a host and a client that joined and do not play, over 5 s: the processor
// time of the process (their two workers) as a fraction of one core, per worker.

#include "net/omb/ombSocket.h"
#include "net/session/Net.h"
#include "net/session/NetDeliver.h"
#include "net/session/NetSetup.h"
#include "platform/kernel/Clock.h"
#include "testsupport/net/SessionTestSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

class BenchHost final : public NetHost {
 public:
  bool loungeLinked() override { return false; }
  bool readLounge(NetLoungeRecord*) override { return false; }
  void writeLounge(uint32_t) override {}
  bool pump(uint32_t milliseconds) override {
    if (milliseconds) platform::sleepMilliseconds(milliseconds);
    return true;
  }
  NetDialog& dialog() override { return dialog_; }

 private:
  HeadlessNetDialog dialog_;
};

struct Match {
  std::vector<std::unique_ptr<BenchHost>> hosts;
  std::vector<Net*> sessions;
};

Match join(uint32_t players) {
  ombSocketInit();
  const uint16_t port = freeUdpPort();
  NetSessionInfo info;
  info.playerCount = players;
  for (uint32_t p = 0; p < players; ++p) info.players[p].id = 100 + p;
  Match match;
  for (uint32_t p = 0; p < players; ++p) {
    match.hosts.push_back(std::make_unique<BenchHost>());
    match.hosts.back()->options.hostPort = port;
    match.hosts.back()->options.latencyEchoes = 30;
  }
  std::vector<std::future<Net*>> sides;
  sides.push_back(std::async(std::launch::async, [&] {
    NetSessionInfo own = info;
    NetClientJoin joins[3] = {{1000, 0, -1}, {1001, 0, -1}, {1002, 0, -1}};
    return static_cast<Net*>(serverSetup(*match.hosts[0], own, NetNatRecord{}, joins));
  }));
  for (uint32_t p = 1; p < players; ++p) {
    sides.push_back(std::async(std::launch::async, [&, p] {
      NetSessionInfo own = info;
      return static_cast<Net*>(clientSetup(*match.hosts[p], own, u"127.0.0.1", NetNatRecord{},
                                           1000 + p - 1, 100 + p, -1));
    }));
  }
  for (auto& side : sides) match.sessions.push_back(side.get());
  return match;
}

// Plays one round of about `length` on every side; answers the host's frames per second,
// timed from its first frame to its last.
double playRound(Match& match, std::chrono::steady_clock::duration length) {
  std::vector<std::future<double>> sides;
  for (Net* net : match.sessions) {
    sides.push_back(std::async(std::launch::async, [net, length] {
      net->start();
      uint64_t frames = 0;
      std::chrono::steady_clock::time_point first;
      std::chrono::steady_clock::time_point last;
      const auto until = std::chrono::steady_clock::now() + length;
      for (uint32_t calls = 0; std::chrono::steady_clock::now() < until; ++calls) {
        net->waitFrame();
        if (calls == 0) net->setReady();
        if (!net->isReady()) continue;
        last = std::chrono::steady_clock::now();
        if (frames++ == 0) first = last;
      }
      while (!net->isReady()) net->waitFrame();
      net->end();
      const double seconds = std::chrono::duration<double>(last - first).count();
      return frames > 1 && seconds > 0 ? static_cast<double>(frames - 1) / seconds : 0.0;
    }));
  }
  double hostRate = 0;
  for (size_t i = 0; i < sides.size(); ++i) {
    const double rate = sides[i].get();
    if (i == 0) hostRate = rate;
  }
  return hostRate;
}

void release(Match& match) {
  for (Net* net : match.sessions) {
    if (net) net->release();
  }
  for (Net* net : match.sessions) delete net;
}

// Whether every session of the match was set up; when one was not, the benchmark says so and
// the match is released.
bool joined(Match& match, benchmark::State& state) {
  for (Net* net : match.sessions) {
    if (!net) {
      state.SkipWithError("the match could not be set up");
      release(match);
      return false;
    }
  }
  return true;
}

void SessionWorkerRate(benchmark::State& state) {
  Match match = join(2);
  if (!joined(match, state)) return;
  double stepsPerSecond = 0;
  for (auto _ : state) {
    stepsPerSecond = 2.0 * playRound(match, std::chrono::seconds(10));
  }
  state.counters["steps_per_second"] = stepsPerSecond;
  release(match);
}
BENCHMARK(SessionWorkerRate)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

double processSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void IdleWorkerBusy(benchmark::State& state) {
  Match match = join(2);
  if (!joined(match, state)) return;
  double busy = 0;
  for (auto _ : state) {
    const auto wall0 = std::chrono::steady_clock::now();
    const double cpu0 = processSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double cpu = processSeconds() - cpu0;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    busy = cpu / wall / static_cast<double>(match.sessions.size());
  }
  state.counters["core_fraction_per_worker"] = busy;
  release(match);
}
BENCHMARK(IdleWorkerBusy)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void MatchRound(benchmark::State& state) {
  Match match = join(4);
  for (Net* net : match.sessions) {
    if (!net) {
      state.SkipWithError("the match could not be set up");
      release(match);
      return;
    }
  }
  double framesPerSecond = 0;
  double busy = 0;
  for (auto _ : state) {
    const auto wall0 = std::chrono::steady_clock::now();
    const double cpu0 = processSeconds();
    framesPerSecond = playRound(match, std::chrono::seconds(10));
    const double cpu = processSeconds() - cpu0;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    busy = cpu / wall / static_cast<double>(match.sessions.size());
  }
  state.counters["frames_per_second"] = framesPerSecond;
  state.counters["core_fraction_per_side"] = busy;
  release(match);
}
BENCHMARK(MatchRound)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
