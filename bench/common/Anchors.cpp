/*
 * Measures reference workloads that benchmarks print beside their own results, so that runs on
 * different machines or loads compare by ratio. Also builds one shared map description. The sort
 * anchor runs after the registered benchmarks and counts process CPU time, while the memcpy anchor
 * counts wall time.
 */
#include "bench/common/Anchors.h"

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double stableSortAnchorSeconds() {
  std::vector<uint32_t> keys(2000), work(2000);
  uint32_t x = 12345;
  // A fixed seed gives the same unsorted keys on each run; the shift drops the low 8 bits.
  for (uint32_t& k : keys) k = (x = x * 1103515245u + 12345u) >> 8;
  const int rounds = 2000;
  const double start = processCpuSeconds();
  for (int i = 0; i < rounds; ++i) {
    // Each round sorts a fresh copy, so no sort sees sorted input; the copy is inside the timing.
    work = keys;
    std::stable_sort(work.begin(), work.end());
    benchmark::DoNotOptimize(work.data());
  }
  return (processCpuSeconds() - start) / rounds;
}

double runBenchmarksThenStableSortAnchor(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Returns 0 without running anything, which the caller can tell apart from a real anchor.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 0;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double anchor = stableSortAnchorSeconds();
  std::printf("anchor: stable_sort of 2000 keys %.4f ms\n", anchor * 1e3);
  return anchor;
}

double memcpyMiBPerSecond() {
  static std::vector<char> a(1 << 20, 1), b(1 << 20);
  const int rounds = 200;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  // Each round copies 1 MiB, so rounds per second is MiB per second: 200 rounds in 0.02 s give
  // 10,000.
  return rounds / took.count();
}

const char* floorWithRoomsDescription() {
  // Built once, and kept in a static so that the returned pointer stays valid for the whole
  // program.
  static const std::string d = [] {
    std::string t = "mesh quad 10\nspace quad 10\nbounds 0 -4 0 60 12 60\ngrid 0 0 60 60 0 30\n";
    for (int i = 0; i < 10; ++i) {
      for (int j = 0; j < 10; ++j) {
        // Rooms are 2 x 2 units on a 6-unit pitch: i 0, j 1 gives room 1 7 3 9.
        const int x = i * 6 + 1, z = j * 6 + 1;
        t += "room " + std::to_string(x) + " " + std::to_string(z) + " " + std::to_string(x + 2) +
             " " + std::to_string(z + 2) + " 0 3\n";
      }
    }
    return t;
  }();
  return d.c_str();
}
