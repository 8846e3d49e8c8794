#include "hardware/machine_time.h"

#include <time.h>

#include <algorithm>
#include <cerrno>

namespace hw {
namespace {

constexpr int64_t NS_PER_S = 1'000'000'000;

class MonotonicClock final : public HostClock {
 public:
  int64_t NowNs() override {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * NS_PER_S + now.tv_nsec;
  }
  void SleepUntilNs(int64_t deadlineNs) override {
    const timespec deadline = {static_cast<time_t>(deadlineNs / NS_PER_S), static_cast<long>(deadlineNs % NS_PER_S)};
    // A signal that ends the program ends it here too; one that does not, resumes the wait.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
  }
};

class StandingClock final : public HostClock {
 public:
  int64_t NowNs() override { return 0; }
  void SleepUntilNs(int64_t) override {}
};

StandingClock standingClock;
MachineTime builtIn(standingClock, Pacing::kFree);
MachineTime* installed = &builtIn;

}  // namespace

HostClock& SystemClock() {
  static MonotonicClock clock;
  return clock;
}

HostClock& StoppedClock() { return standingClock; }

MachineTime::MachineTime(HostClock& host, Pacing pacing) : host_(host), pacing_(pacing), originNs_(host.NowNs()) {}

void MachineTime::Advance(int64_t ns) {
  nowNs_ += ns;
  if (follower_) follower_->MachineTimeMoved(nowNs_);
  if (pacing_ == Pacing::kRealTime) host_.SleepUntilNs(originNs_ + nowNs_);
}

void MachineTime::Idle() {
  const int64_t hostNs = host_.NowNs() - originNs_;
  if (hostNs <= nowNs_) return;
  nowNs_ = hostNs;
  if (follower_) follower_->MachineTimeMoved(nowNs_);
}

void InstallMachine(MachineTime* machine) { installed = machine ? machine : &builtIn; }

MachineTime& Machine() { return *installed; }

}  // namespace hw
