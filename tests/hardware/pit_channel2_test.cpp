#include "hardware/pit_channel2.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using hw::PitChannel2;
using hw::SpeakerTransition;

struct PortWrite {
  int64_t tick;
  uint16_t port;
  uint8_t value;
};

// Writes go in list order, so several may share a tick, and ticks must not go back. The final Run
// carries the wave on past the last write; a change falling exactly on `until` is still included.
std::vector<SpeakerTransition> Transitions(const std::vector<PortWrite>& writes, int64_t until) {
  PitChannel2 channel;
  std::vector<SpeakerTransition> out;
  for (const PortWrite& write : writes) channel.Write(write.tick, write.port, write.value, out);
  channel.Run(until, out);
  return out;
}

// Gate and speaker on, control word 0B6h, then a divisor, all at `tick`.
std::vector<PortWrite> StartWave(int64_t tick, uint16_t divisor) {
  // The low byte goes before the high one, as 0B6h sets: 1000 is sent as 0E8h, then 03h. The port
  // 61h write must stay first, because the port B test replaces its value by index.
  return {{tick, 0x61, 0x03},
          {tick, 0x43, 0xB6},
          {tick, 0x42, static_cast<uint8_t>(divisor & 0xFF)},
          {tick, 0x42, static_cast<uint8_t>(divisor >> 8)}};
}

std::vector<PortWrite> Then(std::vector<PortWrite> first, const std::vector<PortWrite>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

struct Case {
  const char* name;
  std::vector<PortWrite> writes;
  int64_t until;
  std::vector<SpeakerTransition> transitions;
};

TEST(PitChannel2, Mode3HalfCyclesAndWhatChangesThem) {
  const Case cases[] = {
      {"even divisor: equal halves", StartWave(0, 10), 22, {{0, 1}, {5, -1}, {10, 1}, {15, -1}, {20, 1}}},
      {"odd divisor: the high half is the longer",
       StartWave(0, 5),
       10,
       {{0, 1}, {3, -1}, {5, 1}, {8, -1}, {10, 1}}},
      {"count 0 is 65536", StartWave(0, 0), 70000, {{0, 1}, {32768, -1}, {65536, 1}}},
      {"control word alone holds the output high",
       {{0, 0x61, 0x03}, {0, 0x43, 0xB6}, {4, 0x42, 0x0A}},
       100,
       {{0, 1}}},
      {"new divisor in the high half: taken at its end, the low half already new",
       Then(StartWave(0, 10), {{2, 0x42, 0x04}, {2, 0x42, 0x00}}),
       12,
       {{0, 1}, {5, -1}, {7, 1}, {9, -1}, {11, 1}}},
      {"new divisor in the low half: taken at its end",
       Then(StartWave(0, 10), {{7, 0x42, 0x06}, {7, 0x42, 0x00}}),
       17,
       {{0, 1}, {5, -1}, {10, 1}, {13, -1}, {16, 1}}},
      {"a low byte alone changes nothing",
       Then(StartWave(0, 10), {{3, 0x42, 0x04}, {12, 0x42, 0x00}}),
       20,
       {{0, 1}, {5, -1}, {10, 1}, {15, -1}, {17, 1}, {19, -1}}},
      {"control word resets: high until the next divisor starts the wave",
       Then(StartWave(0, 10), {{7, 0x43, 0xB6}, {20, 0x42, 0x08}, {20, 0x42, 0x00}}),
       30,
       {{0, 1}, {5, -1}, {7, 1}, {24, -1}, {28, 1}}},
      {"gate low forces the output high; a rising gate restarts the wave",
       Then(StartWave(0, 10), {{7, 0x61, 0x02}, {30, 0x61, 0x03}}),
       41,
       {{0, 1}, {5, -1}, {7, 1}, {35, -1}, {40, 1}}},
      {"speaker bit off silences, on again joins the running wave",
       Then(StartWave(0, 10), {{3, 0x61, 0x01}, {12, 0x61, 0x03}}),
       21,
       {{0, 1}, {3, 0}, {12, 1}, {15, -1}, {20, 1}}},
      {"divisor loaded with the gate closed is used when it opens",
       Then(StartWave(0, 10), {{6, 0x61, 0x00}, {8, 0x42, 0x04}, {8, 0x42, 0x00}, {50, 0x61, 0x03}}),
       55,
       {{0, 1}, {5, -1}, {6, 0}, {50, 1}, {52, -1}, {54, 1}}},
      {"other channels and the latch command are ignored",
       Then(StartWave(0, 10), {{2, 0x43, 0x36}, {3, 0x43, 0x80}, {4, 0x43, 0xC2}, {6, 0x40, 0x12}}),
       12,
       {{0, 1}, {5, -1}, {10, 1}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Transitions(c.writes, c.until), c.transitions) << c.name;
  }
}

TEST(PitChannel2, FrequencyChangesNeverRestartTheWave) {
  // Many loads in a row, each mid-half: every half-cycle runs to its end, none is cut short.
  PitChannel2 channel;
  std::vector<SpeakerTransition> out;
  for (const PortWrite& w : StartWave(0, 1000)) channel.Write(w.tick, w.port, w.value, out);
  int64_t tick = 0;
  for (int step = 0; step < 200; ++step) {
    // A step of 613 is longer than the longest half-cycle, 500, so the loads drift across the wave
    // and land in high and low halves alike.
    tick += 613;
    const auto divisor = static_cast<uint16_t>(step % 2 ? 1000 : 887);
    channel.Write(tick, 0x42, static_cast<uint8_t>(divisor & 0xFF), out);
    channel.Write(tick, 0x42, static_cast<uint8_t>(divisor >> 8), out);
  }
  channel.Run(tick, out);
  for (size_t i = 2; i < out.size(); ++i) {
    const int64_t half = out[i].tick - out[i - 1].tick;
    // 1000 gives halves of 500, and 887 gives 444 high and 443 low. A load during a high half
    // changes the low one after it, so 444 may be followed by 500; each half is therefore checked
    // alone, not as a pair.
    EXPECT_TRUE(half == 500 || half == 444 || half == 443) << "half-cycle " << i << " lasts " << half;
    EXPECT_EQ(out[i].level, -out[i - 1].level);
  }
}

// Port B's other bits are the machine's (the keyboard, parity checks): they are kept for the read
// back that a read-modify-write of the speaker bits relies on, and do nothing to the speaker.
TEST(PitChannel2, PortBKeepsItsOtherBitsAndOnlyBitsZeroAndOneAct) {
  for (const uint8_t other : {uint8_t{0x00}, uint8_t{0xA4}, uint8_t{0xFC}}) {
    PitChannel2 channel;
    std::vector<SpeakerTransition> out;
    std::vector<PortWrite> writes = StartWave(0, 10);
    writes[0].value = static_cast<uint8_t>(other | 0x03);
    // At tick 7 the wave is low, so the change is from -1 to 0. Running on to 20 passes the edges
    // due at 10, 15 and 20, none of which may appear.
    writes.push_back({7, 0x61, other});  // both speaker bits off: silent
    for (const PortWrite& w : writes) channel.Write(w.tick, w.port, w.value, out);
    channel.Run(20, out);
    EXPECT_EQ(channel.PortB(), other) << int{other};
    EXPECT_EQ(out, (std::vector<SpeakerTransition>{{0, 1}, {5, -1}, {7, 0}})) << int{other};
  }
}

}  // namespace
