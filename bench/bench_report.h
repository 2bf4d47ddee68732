#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

// What every benchmark prints: one tab-separated line per measurement, our figure beside a
// reference measured in the same run, so that bench/run can put all of them into one table.
namespace velkano::bench {

struct Row {
  std::string name;
  double ours_ms = 0;
  std::string reference;
  double reference_ms = 0;
};

inline void print(const Row& row) {
  const double ratio = row.reference_ms > 0 ? row.ours_ms / row.reference_ms : 0.0;
  std::printf("%s\t%.4f\t%s\t%.4f\t%.2f\n", row.name.c_str(), row.ours_ms, row.reference.c_str(), row.reference_ms,
              ratio);
  std::fflush(stdout);
}

// The median of `values`; 0 for none.
inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The median time of one call of `f`, in milliseconds, over `repeats` runs of `batch` calls.
template <typename F>
double median_ms(F&& f, int repeats, int batch = 1) {
  std::vector<double> times;
  for (int r = 0; r < repeats; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < batch; ++i) f();
    const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    times.push_back(spent.count() / batch);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace velkano::bench
