#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A console reporter that also keeps one value of every run (each repetition) by the run's whole
// name ("Drawn/640x480"), for the ratios a benchmark prints after its runs.
class RunTimesReporter : public benchmark::ConsoleReporter {
 public:
  // The value kept of a run; nullopt keeps nothing of it.
  using Pick = std::function<std::optional<double>(const Run&)>;
  // Values by the run's whole name.
  using Values = std::map<std::string, std::vector<double>>;
  explicit RunTimesReporter(Pick pick) : pick_(std::move(pick)) {}

  void ReportRuns(const std::vector<Run>& runs) override;

  Values times;

 private:
  Pick pick_;
};

// The smallest and the median of some values (the mean of the middle two for an even count).
struct MinMedian {
  double min = 0;
  double median = 0;
};
MinMedian minMedian(std::vector<double> values);
