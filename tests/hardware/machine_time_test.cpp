#include "hardware/machine_time.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/host_clock.h"

namespace {

constexpr int64_t HOST_START_NS = 7'000'000'000;

// After each advance the paced thread sleeps until the host's clock reaches the machine's time
// on it: absolute deadlines, so nothing adds up.
TEST(MachineTime, PacerSleepsUntilTheHostReachesMachineTime) {
  test::ScriptedHostClock host(HOST_START_NS);
  hw::MachineTime machine(host, hw::Pacing::kRealTime);
  EXPECT_EQ(machine.HostOriginNs(), HOST_START_NS);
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
