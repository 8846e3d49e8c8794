// Where a rendered signal crosses a level. Crossing reads it on the cubic through the four
// samples around it: a straight line between two samples of a band-limited step misplaces
// the crossing by up to a twentieth of a sample.
#pragma once

#include <cstddef>
#include <vector>

namespace test {

inline double Crossing(const std::vector<float>& samples, size_t k, float level) {
  const double y0 = samples[k - 1] - level, y1 = samples[k] - level, y2 = samples[k + 1] - level,
               y3 = samples[k + 2] - level;
  auto at = [&](double x) {  // Lagrange through x = -1, 0, 1, 2
    return -y0 * x * (x - 1) * (x - 2) / 6 + y1 * (x + 1) * (x - 1) * (x - 2) / 2 -
           y2 * (x + 1) * x * (x - 2) / 2 + y3 * (x + 1) * x * (x - 1) / 6;
  };
  double low = 0, high = 1;
  for (int i = 0; i < 40; ++i) {
    const double mid = (low + high) / 2;
    ((at(low) < 0) == (at(mid) < 0) ? low : high) = mid;
  }
  return static_cast<double>(k) + low;
}

// The upward zero crossings of `samples` from `from` to `to` (all of them by default), in
// samples, placed between samples on a straight line.
inline std::vector<double> RisingCrossings(const std::vector<float>& samples, size_t from = 0,
                                           size_t to = static_cast<size_t>(-1)) {
  std::vector<double> crossings;
  if (to > samples.size()) to = samples.size();
  for (size_t n = from + 1; n < to; ++n) {
    if (samples[n - 1] < 0 && samples[n] >= 0) {
      crossings.push_back(static_cast<double>(n - 1) + samples[n - 1] / (samples[n - 1] - samples[n]));
    }
  }
  return crossings;
}

}  // namespace test
