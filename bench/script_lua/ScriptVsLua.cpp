// Times each compiled benchmark script of the shared suite beside its Lua translation
// (lua/<name>.lua: same algorithm, counts and printed integers), and each of this folder's own
// scripts (nut/<name>.nut, compiled at build time) beside its translation. The two run in turns,
// the order swapped every round, so that a change in the machine's load falls on both; the ratio
// (script machine time / Lua time, processor time of this thread) is what to read, since the
// machine is shared and absolute times drift.
//
// Rounds per script: BENCH_ROUNDS (default 5). Each side's output is checked once against
// its expected text before timing. The suite's scripts print floats in the reference's own
// format, so their translations have expected texts of their own (lua/<name>.out); this
// folder's scripts print only integers, and both sides must print nut/<name>.out, so a
// translation that does less work than its script shows.
//
// After the in-process runs, each script is timed as a whole process, start-up and the
// allocator included: the `sq` tool on the compiled script beside `lua5.4` and, as a second
// anchor, LuaJIT's interpreter (`luajit -joff`) on the translation, in turns, each output
// checked; the processor time (user and system) of each child from wait4, the ratios from the
// medians. A program that is not installed is left out of the table. BENCH_SQ names another
// sq to time instead of this build's.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "bench/common/RunTimes.h"
#include "squirrel/compiler/SourceText.h"
#include "squirrel/squirrel.h"

namespace {

namespace fs = std::filesystem;

std::string g_printed;

std::string fileText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double threadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Source {
  const std::string* bytes;
  size_t pos = 0;
};

SQInteger readBytes(SQUserPointer up, SQUserPointer buffer, SQInteger size) {
  auto* s = static_cast<Source*>(up);
  const size_t n = std::min(static_cast<size_t>(size), s->bytes->size() - s->pos);
  if (n) std::memcpy(buffer, s->bytes->data() + s->pos, n);
  s->pos += n;
  return static_cast<SQInteger>(n);
}

void squirrelPrint(HSQUIRRELVM, const SQChar* format, ...) {
  va_list ap;
  va_start(ap, format);
  g_printed += sqcompiler::utf16ToUtf8(va_arg(ap, const SQChar*));
  va_end(ap);
}

// The script machine: load the compiled closure, run it, close the machine.
bool runSquirrel(const std::string& compiled) {
  HSQUIRRELVM v = sq_open(1024);
  sq_setprintfunc(v, squirrelPrint);
  Source src{&compiled};
  bool ok = SQ_SUCCEEDED(sq_readclosure(v, readBytes, &src));
  if (ok) {
    sq_pushroottable(v);
    ok = SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQFalse));
  }
  sq_close(v);
  return ok;
}

// Lua: a fresh state with the standard libraries and a print that appends to g_printed.
int luaPrint(lua_State* L) {
  const int n = lua_gettop(L);
  for (int i = 1; i <= n; ++i) {
    size_t len = 0;
    const char* s = luaL_tolstring(L, i, &len);
    if (i > 1) g_printed += '\t';
    g_printed.append(s, len);
    lua_pop(L, 1);
  }
  g_printed += '\n';
  return 0;
}

bool runLua(const std::string& source, const std::string& name) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  lua_register(L, "print", luaPrint);
  bool ok = luaL_loadbuffer(L, source.data(), source.size(), name.c_str()) == LUA_OK &&
            lua_pcall(L, 0, 0, 0) == LUA_OK;
  if (!ok) std::fprintf(stderr, "%s: %s\n", name.c_str(), lua_tostring(L, -1));
  lua_close(L);
  return ok;
}

struct Pair {
  std::string name;
  std::string folder;  // where the compiled script lies
  std::string compiled, squirrelExpected;
  std::string lua, luaExpected;
};

struct Ratio {
  std::string name;
  double median = 0, best = 0;
};

std::vector<Ratio> g_ratios;

void runPair(benchmark::State& state, const Pair* p) {
  g_printed.clear();
  if (!runSquirrel(p->compiled) || g_printed != p->squirrelExpected) {
    state.SkipWithError("the compiled script did not print its expected output");
    return;
  }
  g_printed.clear();
  if (!runLua(p->lua, p->name) || g_printed != p->luaExpected) {
    state.SkipWithError("the Lua translation did not print its expected output");
    return;
  }
  std::vector<double> sq, lua;
  bool squirrelFirst = true;
  for (auto _ : state) {
    for (int side = 0; side < 2; ++side) {
      const bool squirrel = (side == 0) == squirrelFirst;
      g_printed.clear();
      const double t0 = threadSeconds();
      benchmark::DoNotOptimize(squirrel ? runSquirrel(p->compiled) : runLua(p->lua, p->name));
      (squirrel ? sq : lua).push_back(threadSeconds() - t0);
    }
    squirrelFirst = !squirrelFirst;
  }
  const auto [sqMin, sqMed] = minMedian(sq);
  const auto [luaMin, luaMed] = minMedian(lua);
  state.counters["squirrel_ms"] = sqMed * 1e3;
  state.counters["lua_ms"] = luaMed * 1e3;
  state.counters["ratio"] = sqMed / luaMed;
  state.counters["ratio_min"] = sqMin / luaMin;
  g_ratios.push_back({p->name, sqMed / luaMed, sqMin / luaMin});
}

// Adds a pair for every compiled script in `compiledFolder`. The script's expected output is
// `<name>.out` in `expectedFolder`; the translation's is lua/<name>.out, or the script's own
// when `sameOutput`. False when a translation is missing.
bool addPairs(std::vector<Pair>& pairs, const fs::path& compiledFolder,
              const fs::path& expectedFolder, const fs::path& luaFolder, bool sameOutput) {
  std::error_code error;
  for (const auto& e : fs::directory_iterator(compiledFolder, error)) {
    const fs::path& cnut = e.path();
    if (cnut.extension() != ".cnut") continue;
    const std::string name = cnut.stem().string();
    const fs::path lua = luaFolder / (name + ".lua");
    if (!fs::exists(lua)) {
      std::fprintf(stderr, "bench_script_lua: no Lua translation %s\n", lua.c_str());
      return false;
    }
    const std::string expected = fileText(expectedFolder / (name + ".out"));
    if (expected.empty()) {
      std::fprintf(stderr, "bench_script_lua: no expected output for %s\n", cnut.c_str());
      return false;
    }
    pairs.push_back({name, compiledFolder.string(), fileText(cnut), expected, fileText(lua),
                     sameOutput ? expected : fileText(luaFolder / (name + ".out"))});
  }
  return true;
}

// One run of a program as a process of its own: its processor time (user and system, from
// wait4) and wall time, and whether it exited with 0 having printed `expected`.
struct ProcessRun {
  double cpu = 0, wall = 0;
  bool ok = false;
};

ProcessRun runProcess(const std::vector<std::string>& args, const std::string& expected) {
  ProcessRun run;
  int out[2];
  if (pipe(out) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string printed;
  char buffer[4096];
  for (ssize_t n; spawned == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0;) {
    printed.append(buffer, size_t(n));
  }
  close(out[0]);
  if (spawned != 0) return run;
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return run;
  run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
  run.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && printed == expected;
  return run;
}

// A program to run the scripts with, when it is installed (found on the PATH).
std::optional<std::string> installed(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "";
  for (size_t colon; !rest.empty();
       rest.erase(0, colon == std::string::npos ? rest.size() : colon + 1)) {
    colon = rest.find(':');
    const fs::path candidate = fs::path(rest.substr(0, colon)) / program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return std::nullopt;
}

// Every script that ran in process, as whole processes: sq, lua5.4 and luajit -joff in turns,
// `rounds` times each.
void timeProcesses(const std::vector<Pair>& pairs, int rounds) {
  const std::optional<std::string> lua = installed("lua5.4");
  const std::optional<std::string> luajit = installed("luajit");
  if (!lua) {
    std::printf("\nwhole processes: lua5.4 is not installed\n");
    return;
  }
  // BENCH_SQ: another sq to time (an older build's, say) instead of this build's.
  const char* sqOther = std::getenv("BENCH_SQ");
  const std::string sqTool = sqOther && *sqOther ? sqOther : SQ_TOOL;
  std::printf(
      "\nwhole processes, start-up included (processor time of the child, median of %d "
      "runs in turns; ratios of the medians)\n",
      rounds);
  std::printf("%-16s %9s %9s %9s %9s %9s\n", "script", "sq ms", "lua ms", "luajit ms", "sq/lua",
              "sq/luajit");
  double logLua = 0, logJit = 0;
  int jitCount = 0, count = 0;
  std::vector<std::string> over;
  for (const Pair& p : pairs) {
    const bool ran = std::any_of(g_ratios.begin(), g_ratios.end(),
                                 [&](const Ratio& r) { return r.name == p.name; });
    if (!ran) continue;  // left out by the filter
    const fs::path compiled = fs::path(p.folder) / (p.name + ".cnut");
    const fs::path translation = fs::path(LUA_SCRIPT_DIR) / (p.name + ".lua");
    const std::vector<std::vector<std::string>> commands = {
        {sqTool, compiled.string()},
        {*lua, translation.string()},
        {luajit.value_or(""), "-joff", translation.string()}};
    const std::string expected[3] = {p.squirrelExpected, p.luaExpected, p.luaExpected};
    std::vector<double> times[3];
    bool ok[3] = {true, true, luajit.has_value()};
    for (int round = 0; round < rounds; ++round) {
      for (int k = 0; k < 3; ++k) {
        const int which = (k + round) % 3;
        if (!ok[which]) continue;
        const ProcessRun run = runProcess(commands[which], expected[which]);
        if (!run.ok) ok[which] = false;
        times[which].push_back(run.cpu);
      }
    }
    double median[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
      if (ok[k]) median[k] = minMedian(times[k]).median * 1e3;
    }
    auto cell = [](bool good, double v) {
      char text[32];
      if (good) {
        std::snprintf(text, sizeof text, "%9.1f", v);
      } else {
        std::snprintf(text, sizeof text, "%9s", "-");
      }
      return std::string(text);
    };
    auto ratio = [](bool good, double a, double b) {
      char text[32];
      if (good) {
        std::snprintf(text, sizeof text, "%9.2f", a / b);
      } else {
        std::snprintf(text, sizeof text, "%9s", "-");
      }
      return std::string(text);
    };
    std::printf("%-16s %s %s %s %s %s\n", p.name.c_str(), cell(ok[0], median[0]).c_str(),
                cell(ok[1], median[1]).c_str(), cell(ok[2], median[2]).c_str(),
                ratio(ok[0] && ok[1], median[0], median[1]).c_str(),
                ratio(ok[0] && ok[2], median[0], median[2]).c_str());
    if (ok[0] && ok[1]) {
      logLua += std::log(median[0] / median[1]);
      ++count;
      if (median[0] > median[1]) over.push_back(p.name);
    }
    if (ok[0] && ok[2]) {
      logJit += std::log(median[0] / median[2]);
      ++jitCount;
    }
  }
  std::printf("%-16s %9s %9s %9s %9.2f %9.2f\n", "geometric mean", "", "", "",
              count ? std::exp(logLua / count) : 0.0, jitCount ? std::exp(logJit / jitCount) : 0.0);
  std::printf("(-: the program is missing, failed, or printed other than the expected text)\n");
  for (const std::string& name : over)
    std::printf("above 1.0x Lua 5.4 as a process: %s\n", name.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // The suite's compiled scripts are reference material beside the repository; this
  // folder's own are compiled into the build folder.
  const fs::path folder = fs::path(SHARED_DIR) / "squirrel" / "bench";
  const fs::path luaFolder = LUA_SCRIPT_DIR;
  std::vector<Pair> pairs;
  if (!addPairs(pairs, folder, folder, luaFolder, false)) return 1;
  const size_t suiteCount = pairs.size();
  if (!addPairs(pairs, NUT_COMPILED_DIR, NUT_SOURCE_DIR, luaFolder, true)) return 1;
  if (suiteCount == 0 || pairs.size() == suiteCount) {
    std::fprintf(stderr, "bench_script_lua: no benchmark scripts in %s or %s\n", folder.c_str(),
                 NUT_COMPILED_DIR.c_str());
    return 1;
  }
  std::sort(pairs.begin(), pairs.end(),
            [](const Pair& a, const Pair& b) { return a.name < b.name; });
  const char* roundsText = std::getenv("BENCH_ROUNDS");
  const int rounds = roundsText ? std::max(1, std::atoi(roundsText)) : 5;
  for (const Pair& p : pairs) {
    benchmark::RegisterBenchmark(p.name.c_str(), runPair, &p)
        ->Iterations(rounds)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  if (g_ratios.empty()) return 0;
  double logSum = 0;
  std::printf("\nscript machine / Lua 5.4 (processor time, %d rounds in turns)\n", rounds);
  std::printf("%-16s %8s %8s\n", "script", "median", "best");
  for (const Ratio& r : g_ratios) {
    std::printf("%-16s %8.2f %8.2f\n", r.name.c_str(), r.median, r.best);
    logSum += std::log(r.median);
  }
  std::printf("%-16s %8.2f\n", "geometric mean",
              std::exp(logSum / static_cast<double>(g_ratios.size())));
  timeProcesses(pairs, rounds);
  return 0;
}
