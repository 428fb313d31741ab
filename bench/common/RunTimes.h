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

// A pick of the run's counter of that name (runs without it keep nothing).
RunTimesReporter::Pick pickCounter(const std::string& name);

// For each case ("640x480", "storm") that has a "Drawn/<case>" run: the drawn times (minimum and
// median over its runs) in ms and frames a second, then each of `others` ("NullRaster/<case>")
// with the ratios drawn / other, or "missing".
void printDrawnRatios(const RunTimesReporter& r, const std::vector<std::string>& cases,
                      const std::vector<std::string>& others);
