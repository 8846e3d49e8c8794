#include "keying/tone.h"

#include <gtest/gtest.h>

#include <functional>

#include "hardware/port_recorder.h"

namespace {

hw::PortRecorder* recorder = nullptr;

void RecordHold(uint16_t units, uint16_t delayValue) { recorder->Hold(units, delayValue); }

// The ports as a test sees them: every access, each hold in its place.
class ToneTest : public ::testing::Test {
 protected:
  std::string Run(uint8_t portB, const std::function<void()>& operation) {
    hw::PortRecorder ports(portB);
    recorder = &ports;
    hw::InstallPortDevice(&ports);
    InstallHold(RecordHold);
    operation();
    InstallHold(nullptr);
    hw::InstallPortDevice(nullptr);
    return hw::Describe(ports.Log());
  }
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
  EXPECT_EQ(Run(0x03, [] { SetToneFrequency(1500); SetToneFrequency(1500); }),
            "out 42 77\nout 42 03\nout 42 77\nout 42 03\n");
}

TEST_F(ToneTest, TimedToneLeavesTheGateAsItFoundIt) {
  EXPECT_EQ(Run(0x00, [] { TimedTone(21, 30000, 1000); }),
            "out 43 B6\nout 42 94\nout 42 F7\nin 61 00\nout 61 03\nhold 30000x1000\nout 61 00\n");
  EXPECT_EQ(Run(0x03, [] { TimedTone(21, 30000, 7); }),
            "out 43 B6\nout 42 94\nout 42 F7\nin 61 03\nout 61 03\nhold 30000x7\nout 61 03\n");
}

TEST_F(ToneTest, SendBitLoadsTheGivenDivisorAndHolds) {
  EXPECT_EQ(Run(0x03, [] { SendBit(887, 22, 1000); }), "out 42 77\nout 42 03\nhold 22x1000\n");
  EXPECT_EQ(Run(0x03, [] { SendBit(0, 0, 0); }), "out 42 00\nout 42 00\nhold 0x0\n");
}

TEST(ToneDivisor, IsTheTruncatedQuotientOfTheTimerClock) {
  struct Case {
    uint16_t frequencyHz;
    uint16_t divisor;
  };
  const Case cases[] = {
      {1330, 1000}, {1500, 887}, {1075, 1238}, {650, 2047}, {21, 63380}, {65535, 20},
      // No 16-bit divisor below 21 Hz: the lowest tone the channel can count, 0 meaning 65536.
      {20, 0}, {1, 0}, {0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ToneDivisor(c.frequencyHz), c.divisor) << c.frequencyHz << " Hz";
}

TEST(CountedHold, CountsUnitsOfIterationsWithZeroAs65536) {
  struct Case {
    uint16_t units;
    uint16_t delayValue;
    uint64_t iterations;
  };
  const Case cases[] = {{1, 1, 1}, {2, 3, 6} /* the count is reloaded for every unit */, {3, 5, 15}, {0, 1, 65536}, {1, 0, 65536}, {2, 0, 131072}};
  for (const Case& c : cases) {
    uint64_t iterations = 0;
    CountedHold(c.units, c.delayValue, [&] { ++iterations; });
    EXPECT_EQ(iterations, c.iterations) << c.units << " units of " << c.delayValue;
  }
}

}  // namespace
