#include "bench/common/RunTimes.h"

#include <algorithm>

void RunTimesReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
    const std::optional<double> value = pick_(run);
    if (!value) continue;
    const std::string& args = run.run_name.args;
    times[run.run_name.function_name + (args.empty() ? "" : "/" + args)].push_back(*value);
  }
}

MinMedian minMedian(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return {values.front(), n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2};
}
