#include "keying/tone.h"

#include <gtest/gtest.h>

#include <functional>

#include "hardware/machine_time.h"
#include "tests/support/port_recorder.h"

namespace {

// The ports as a test sees them: every access, each hold in its place as the machine time that
// passed, on a machine of the test's own that runs free.
class ToneTest : public ::testing::Test {
 protected:
  std::string Run(uint8_t portB, const std::function<void()>& operation) {
    hw::InstallMachine(&machine_);
    hw::PortRecorder ports(portB);
    hw::InstallPortDevice(&ports);
    operation();
    const std::string log = hw::Describe(ports.Log());
    hw::InstallPortDevice(nullptr);
    hw::InstallMachine(nullptr);
    return log;
  }

  hw::MachineTime machine_{hw::StoppedClock(), hw::Pacing::kFree};
};

TEST_F(ToneTest, ToneOnLoadsModeAndDivisorThenOpensGateKeepingOtherBits) {
  EXPECT_EQ(Run(0x00, [] { ToneOn(1330); }), "out 43 B6\nout 42 E8\nout 42 03\nin 61 00\nout 61 03\n");
  EXPECT_EQ(Run(0xF0, [] { ToneOn(1330); }), "out 43 B6\nout 42 E8\nout 42 03\nin 61 F0\nout 61 F3\n");
}

TEST_F(ToneTest, ToneOffClearsOnlyTheSpeakerBits) {
  EXPECT_EQ(Run(0xF3, [] { ToneOff(); }), "in 61 F3\nout 61 F0\n");
  // A gate that is closed already stays closed; the other bits are written back as read.
  EXPECT_EQ(Run(0x30, [] { ToneOff(); }), "in 61 30\nout 61 30\n");
}

TEST_F(ToneTest, SetToneFrequencyLoadsOnlyTheDivisor) {
  EXPECT_EQ(Run(0x03, [] { SetToneFrequency(1500); }), "out 42 77\nout 42 03\n");
  EXPECT_EQ(Run(0x03,
                [] {
                  SetToneFrequency(1500);
                  SetToneFrequency(1500);
                }),
            "out 42 77\nout 42 03\nout 42 77\nout 42 03\n");
}

TEST_F(ToneTest, TimedToneLeavesTheGateAsItFoundIt) {
  EXPECT_EQ(Run(0x00, [] { TimedTone(21, 30000, 1000); }),
            "out 43 B6\nout 42 94\nout 42 F7\nin 61 00\nout 61 03\nhold 30000000 us\nout 61 00\n");
  EXPECT_EQ(Run(0x03, [] { TimedTone(21, 30000, 7); }),
            "out 43 B6\nout 42 94\nout 42 F7\nin 61 03\nout 61 03\nhold 210000 us\nout 61 03\n");
}

TEST_F(ToneTest, SendBitLoadsTheGivenDivisorAndHolds) {
  EXPECT_EQ(Run(0x03, [] { SendBit(887, 22, 1000); }), "out 42 77\nout 42 03\nhold 22000 us\n");
  // 0 units of 0 iterations: 65536 x 65536 microseconds, over an hour and eleven minutes.
  EXPECT_EQ(Run(0x03, [] { SendBit(0, 0, 0); }), "out 42 00\nout 42 00\nhold 4294967296 us\n");
}

TEST(ToneDivisor, IsTheTruncatedQuotientOfTheTimerClock) {
  struct Case {
    uint16_t frequencyHz;
    uint16_t divisor;
  };
  const Case cases[] = {
      {1330, 1000},
      {1500, 887},
      {1075, 1238},
      {650, 2047},
      {21, 63380},
      {65535, 20},
      // No 16-bit divisor below 21 Hz: the lowest tone the channel can count, 0 meaning 65536.
      {20, 0},
      {1, 0},
      {0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ToneDivisor(c.frequencyHz), c.divisor) << c.frequencyHz << " Hz";
}

TEST_F(ToneTest, HoldCountsUnitsOfIterationsWithZeroAs65536InMachineTime) {
  struct Case {
    uint16_t units;
    uint16_t delayValue;
    const char* hold;
  };
  const Case cases[] = {
      {1, 1, "hold 1 us\n"},
      {2, 3, "hold 6 us\n"},  // the iteration count is reloaded for every unit
      {0, 1, "hold 65536 us\n"},
      {1, 0, "hold 65536 us\n"},
      {0, 0, "hold 4294967296 us\n"},
      {65535, 65535, "hold 4294836225 us\n"},
      {22, 1000, "hold 22000 us\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(0x03, [&] { Hold(c.units, c.delayValue); }), c.hold)
        << c.units << " units of " << c.delayValue;
  }
}

TEST_F(ToneTest, HoldsFollowOneAnotherOnMachineTime) {
  hw::InstallMachine(&machine_);
  Hold(22, 1000);
  Hold(33, 1000);
  BusyWaitIterations(999);
  EXPECT_EQ(machine_.NowNs(), 55'999'000);
  hw::InstallMachine(nullptr);
}

}  // namespace
