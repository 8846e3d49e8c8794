// How long one sweep of each option lasts on this machine: each step is a divisor load and
// the dwell of 999 iterations of the delay's block of work.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "console/settings.h"
#include "console/sweep.h"

int main() {
  constexpr int RUNS = 5;
  std::printf("%-6s %-6s %-9s %s\n", "option", "shift", "steps", "median of 5 sweeps (s)   each step (ms)");
  const struct {
    char key;
    int16_t shift;
    int steps;
  } options[] = {{'G', 170, 522}, {'H', 425, 990}, {'I', 850, 1746}};
  for (const auto& option : options) {
    std::vector<double> seconds;
    for (int run = 0; run < RUNS; ++run) {
      keyingSettings.markFrequency = 1500;
      const auto start = std::chrono::steady_clock::now();
      SweepShift(option.shift);
      seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    const double median = seconds[RUNS / 2];
    std::printf("%-6c %-6d %-9d %.3f (%.3f to %.3f)       %.3f\n", option.key, option.shift, option.steps, median,
                seconds.front(), seconds.back(), 1000 * median / option.steps);
  }
}
