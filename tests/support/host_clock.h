// A host clock that a test sets, and that records every wait of the pacer.
#pragma once

#include <cstdint>
#include <vector>

#include "hardware/machine_time.h"

namespace test {

class ScriptedHostClock final : public hw::HostClock {
 public:
  explicit ScriptedHostClock(int64_t startNs) : nowNs(startNs) {}
  int64_t NowNs() override { return nowNs; }
  // A sleep ends at its deadline; one whose deadline has passed returns at once.
  void SleepUntilNs(int64_t deadlineNs) override {
    sleeps.push_back(deadlineNs);
    if (deadlineNs > nowNs) nowNs = deadlineNs;
  }

  int64_t nowNs;
  std::vector<int64_t> sleeps;
};

}  // namespace test
