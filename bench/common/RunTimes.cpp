/*
 * Keeps one chosen value of each benchmark run under the run's full name while still printing to
 * the console. It then reduces each name's values to a minimum and a median, and prints the drawn
 * case beside other runs as ratios.
 */
#include "bench/common/RunTimes.h"

#include <algorithm>
#include <cstdio>

void RunTimesReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    // Skips aggregate rows and errored runs, so that only individual repetitions are kept.
    if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
    const std::optional<double> value = pick_(run);
    if (!value) continue;
    const std::string& args = run.run_name.args;
    // The key is the function name plus "/args" when the run has arguments; each repetition
    // appends to it.
    times[run.run_name.function_name + (args.empty() ? "" : "/" + args)].push_back(*value);
  }
}

MinMedian minMedian(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  // 3, 1, 2, 4 sort to 1, 2, 3, 4, giving min 1 and median (2 + 3) / 2 = 2.5. The sort works on a
  // copy of the values.
  return {values.front(), n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2};
}

RunTimesReporter::Pick pickCounter(const std::string& name) {
  // The name is captured by copy, so the pick outlives its argument.
  return [name](const benchmark::BenchmarkReporter::Run& run) {
    const auto c = run.counters.find(name);
    return c != run.counters.end() ? std::optional<double>(c->second.value) : std::nullopt;
  };
}

void printDrawnRatios(const RunTimesReporter& r, const std::vector<std::string>& cases,
                      const std::vector<std::string>& others) {
  for (const std::string& name : cases) {
    const auto drawn = r.times.find("Drawn/" + name);
    if (drawn == r.times.end()) continue;
    const auto [tMin, tMedian] = minMedian(drawn->second);
    std::printf(
        "%s drawn: min %.2f ms, median %.2f ms a frame (%.1f and %.1f frames a second) "
        "over %zu runs\n",
        name.c_str(), tMin, tMedian, 1000.0 / tMin, 1000.0 / tMedian, drawn->second.size());
    for (const std::string& other : others) {
      const auto o = r.times.find(other + "/" + name);
      if (o == r.times.end()) {
        std::printf("  %s missing\n", other.c_str());
        continue;
      }
      const auto [uMin, uMedian] = minMedian(o->second);
      // A ratio above 1 means the drawn case took longer than the other.
      std::printf("  %s: min %.2f ms, median %.2f ms; drawn / %s %.2f (min), %.2f (median)\n",
                  other.c_str(), uMin, uMedian, other.c_str(), tMin / uMin, tMedian / uMedian);
    }
  }
}
