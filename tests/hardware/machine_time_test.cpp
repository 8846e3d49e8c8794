#include "hardware/machine_time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/support/host_clock.h"

namespace {

constexpr int64_t HOST_START_NS = 7'000'000'000;

// After each advance the paced thread sleeps until the host's clock reaches the machine's time
// on it: absolute deadlines, so nothing adds up.
TEST(MachineTime, PacerSleepsUntilTheHostReachesMachineTime) {
  test::ScriptedHostClock host(HOST_START_NS);
  hw::MachineTime machine(host, hw::Pacing::kRealTime);
  EXPECT_EQ(machine.PacingOriginNs(), HOST_START_NS);
  machine.Advance(22'000'000);
  machine.Advance(33'000'000);
  EXPECT_EQ(machine.NowNs(), 55'000'000);
  EXPECT_EQ(host.sleeps, (std::vector<int64_t>{HOST_START_NS + 22'000'000, HOST_START_NS + 55'000'000}));
}

// A thread that the host held up finds its deadlines passed and runs on at once until it has
// caught up; machine time, and so every stamp, is unchanged by the delay.
TEST(MachineTime, HeldUpThreadRunsOnWithoutSleepingUntilCaughtUp) {
  test::ScriptedHostClock host(HOST_START_NS);
  hw::MachineTime machine(host, hw::Pacing::kRealTime);
  host.nowNs += 50'000'000;  // held up for 50 ms
  for (int element = 0; element < 3; ++element) machine.Advance(22'000'000);
  EXPECT_EQ(machine.NowNs(), 66'000'000);
  EXPECT_EQ(host.nowNs, HOST_START_NS + 66'000'000);  // only the third deadline lay ahead
}

TEST(MachineTime, FreeRunningMachineNeverWaits) {
  test::ScriptedHostClock host(HOST_START_NS);
  hw::MachineTime machine(host, hw::Pacing::kFree);
  machine.Advance(60'000'000'000);  // a minute
  EXPECT_EQ(machine.NowNs(), 60'000'000'000);
  EXPECT_TRUE(host.sleeps.empty());
}

TEST(MachineTime, IdleBringsMachineTimeUpToTheHostAndNeverBack) {
  test::ScriptedHostClock host(HOST_START_NS);
  hw::MachineTime machine(host, hw::Pacing::kFree);
  host.nowNs += 400'000'000;
  machine.Idle();
  EXPECT_EQ(machine.NowNs(), 400'000'000);
  machine.Advance(1'000'000'000);
  machine.Idle();  // the host is behind: nothing moves
  EXPECT_EQ(machine.NowNs(), 1'400'000'000);
}

struct Recorded final : hw::MachineTimeFollower {
  void MachineTimeMoved(int64_t machineNs) override { times.push_back(machineNs); }
  std::vector<int64_t> times;
};

TEST(MachineTime, FollowerIsToldEveryMove) {
  test::ScriptedHostClock host(HOST_START_NS);
  hw::MachineTime machine(host, hw::Pacing::kFree);
  Recorded follower;
  machine.SetFollower(&follower);
  machine.Advance(999'000);
  host.nowNs += 5'000'000;
  machine.Idle();
  machine.Idle();  // nothing moved
  EXPECT_EQ(follower.times, (std::vector<int64_t>{999'000, 5'000'000}));
}

// A host clock on which the process is stopped for a while in the middle of the first sleep, as
// Ctrl-Z and fg would stop it: `announced` says whether the stop was noted before it came (the
// terminal's Ctrl-Z) or only the continue after it (a SIGSTOP from outside).
class StoppedDuringASleep final : public hw::HostClock {
 public:
  StoppedDuringASleep(int64_t intoSleepNs, int64_t stoppedNs, bool announced)
      : intoSleepNs_(intoSleepNs), stoppedNs_(stoppedNs), announced_(announced) {}
  void SetMachine(hw::MachineTime* machine) { machine_ = machine; }
  int64_t NowNs() override { return nowNs; }
  void SleepUntilNs(int64_t deadlineNs) override {
    if (machine_ && !stopped_) {
      stopped_ = true;
      nowNs += intoSleepNs_;
      if (announced_) machine_->NoteStopping();
      nowNs += stoppedNs_;
      machine_->NoteContinued();
    }
    nowNs = std::max(nowNs, deadlineNs);
  }
  int64_t nowNs = HOST_START_NS;

 private:
  int64_t intoSleepNs_, stoppedNs_;
  bool announced_;
  bool stopped_ = false;
  hw::MachineTime* machine_ = nullptr;
};

// Stopped 5 ms into an element of 22 ms for three seconds. Told of the stop before it came (the
// terminal's Ctrl-Z), the element lasts the time stopped longer and the next write comes at its
// new end; told only of the continue (a SIGSTOP from outside), machine time is brought up to the
// host's. Either way nothing is keyed faster to catch up.
TEST(MachineTime, TimeStoppedIsIdleTimeOfTheMachine) {
  struct Case {
    const char* name;
    bool announced;
    int64_t afterFirstNs, afterSecondNs;
  };
  const Case cases[] = {{"Ctrl-Z", true, 3'022'000'000, 3'044'000'000},
                        {"SIGSTOP", false, 3'005'000'000, 3'027'000'000}};
  for (const Case& c : cases) {
    StoppedDuringASleep host(5'000'000, 3'000'000'000, c.announced);
    hw::MachineTime machine(host, hw::Pacing::kRealTime);
    host.SetMachine(&machine);
    machine.Advance(22'000'000);
    EXPECT_EQ(machine.NowNs(), c.afterFirstNs) << c.name;
    EXPECT_EQ(host.nowNs, HOST_START_NS + c.afterFirstNs) << c.name;
    machine.Advance(22'000'000);
    EXPECT_EQ(machine.NowNs(), c.afterSecondNs) << c.name;
    EXPECT_EQ(host.nowNs, HOST_START_NS + c.afterSecondNs) << c.name;
  }
}

// Stopped while waiting for a key: the wait's idle covers the stop, so it is not counted again.
TEST(MachineTime, StopWhileWaitingForAKeyIsIdleOnce) {
  test::ScriptedHostClock host(HOST_START_NS);
  hw::MachineTime machine(host, hw::Pacing::kRealTime);
  machine.NoteStopping();
  host.nowNs += 3'000'000'000;
  machine.NoteContinued();
  host.nowNs += 1'000'000;
  machine.Idle();
  EXPECT_EQ(machine.NowNs(), 3'001'000'000);
  machine.Advance(22'000'000);
  EXPECT_EQ(machine.NowNs(), 3'023'000'000);
}

// The built-in machine, in place when no other is installed, stands still but for what is run.
TEST(MachineTime, BuiltInMachineRunsFreeOnAClockThatStandsStill) {
  hw::MachineTime& builtIn = hw::Machine();
  const int64_t before = builtIn.NowNs();
  builtIn.Idle();
  EXPECT_EQ(builtIn.NowNs(), before);
  hw::RunIterations(999);
  EXPECT_EQ(builtIn.NowNs(), before + 999'000);
}

}  // namespace
