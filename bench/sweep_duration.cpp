// How long one sweep of each option lasts through the program's own SweepShift, on a machine
// paced to the host's clock as in the program: in machine time (each step a divisor load and the
// dwell of 999 iterations) and in host time, five sweeps each.
#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "console/settings.h"
#include "console/sweep.h"
#include "hardware/machine_time.h"

int main() {
  prctl(PR_SET_TIMERSLACK, 1UL);  // as the program sets it
  constexpr int RUNS = 5;
  std::printf("%-6s %-6s %-6s %-16s %-28s %s\n", "option", "shift", "steps", "machine time (s)",
              "host time, median (range)", "host / machine");
  const struct {
    char key;
    int16_t shift;
    int steps;
  } options[] = {{'G', 170, 522}, {'H', 425, 990}, {'I', 850, 1746}};
  hw::MachineTime machine(hw::SystemClock(), hw::Pacing::kRealTime);
  hw::InstallMachine(&machine);
  for (const auto& option : options) {
    std::vector<double> hostS;
    double machineS = 0;
    for (int run = 0; run < RUNS; ++run) {
      keyingSettings.markFrequency = 1500;
      machine.Idle();
      const int64_t machineStart = machine.NowNs();
      const auto hostStart = std::chrono::steady_clock::now();
      SweepShift(option.shift);
      hostS.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - hostStart).count());
      machineS = static_cast<double>(machine.NowNs() - machineStart) / 1e9;
    }
    std::sort(hostS.begin(), hostS.end());
    const double median = hostS[RUNS / 2];
    std::printf("%-6c %-6d %-6d %-16.6f %.6f (%.6f to %.6f)   %.5f\n", option.key, option.shift, option.steps,
                machineS, median, hostS.front(), hostS.back(), median / machineS);
  }
  hw::InstallMachine(nullptr);
}
