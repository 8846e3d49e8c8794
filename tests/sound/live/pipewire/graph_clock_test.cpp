#include "sound/live/pipewire/graph_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <vector>

#include "tests/support/allocation_counter.h"

namespace {

constexpr int RATE = 48000;
constexpr int CYCLE = 1024;
constexpr double NS_PER_SAMPLE = 1e9 / RATE;
constexpr double CYCLE_NS = CYCLE * NS_PER_SAMPLE;

// What befalls the stream in a cycle of the graph.
enum class Befalls {
  kMissedThenCaughtUp,  // no request this cycle; two in the next, as the stream catches up
  kMissed,              // no request this cycle, and the stream does not catch up
  kLate,                // the request's samples are handed over after the next cycle began
  kPaused,              // the stream is out of the graph
  kDriverChanged,       // from this cycle on another driver, whose ticks count from elsewhere
  kDriverLostCycle,     // the driver lost a cycle: from this one on its ticks play a cycle later
};

struct Heard {
  int cycle;
  int64_t read;
  double playNs;
  double nsPerSample;
  bool settled;
};

// A graph whose driver runs cycles of CYCLE ticks at `ppm` off the host's clock, from 10 s of host
// time, with a delay of 256 ticks to the ear; in each cycle the stream is asked once for CYCLE
// samples, but where `befalls` says otherwise.
// `lateNs` says how late each cycle's driver woke (its time says when it woke).
std::vector<Heard> RunGraph(sound::GraphClock& clock, int cycles, const std::map<int, Befalls>& befalls = {},
                            double ppm = 0, const std::function<double(int)>& lateNs = nullptr) {
  std::vector<Heard> heard;
  const double nsPerTick = NS_PER_SAMPLE * (1 - ppm * 1e-6);
  int64_t read = 0;
  int requests = 1;
  bool paused = false;
  int pausedFrom = 0;
  uint64_t otherDriverTicks = 0;
  double lostNs = 0;
  for (int cycle = 0; cycle < cycles; ++cycle) {
    const auto it = befalls.find(cycle);
    const bool pausedNow = it != befalls.end() && it->second == Befalls::kPaused;
    if (pausedNow && !paused) pausedFrom = cycle;
    if (!pausedNow && paused) {
      // The host's pause ended a third of a cycle before the graph took the stream in again.
      clock.Paused(static_cast<int64_t>((cycle - pausedFrom - 1.0 / 3) * CYCLE * nsPerTick));
    }
    paused = pausedNow;
    if (paused) continue;
    if (it != befalls.end() && it->second == Befalls::kDriverChanged) otherDriverTicks = 987'654'321;
    if (it != befalls.end() && it->second == Befalls::kDriverLostCycle) lostNs += CYCLE * nsPerTick;
    if (it != befalls.end() &&
        (it->second == Befalls::kMissed || it->second == Befalls::kMissedThenCaughtUp)) {
      requests = it->second == Befalls::kMissedThenCaughtUp ? 2 : 1;
      continue;
    }
    sound::GraphTime time;
    time.nowNs =
        static_cast<int64_t>(10e9 + cycle * CYCLE * nsPerTick + lostNs + (lateNs ? lateNs(cycle) : 0));
    time.ticksPerS = RATE;
    time.ticks = static_cast<uint64_t>(cycle) * CYCLE + otherDriverTicks;
    time.delayTicks = 256;
    for (; requests > 0; --requests) {
      const sound::PlayTime play = clock.Request(time, read, CYCLE, time.nowNs + 200'000);
      read += clock.Skip();
      const bool late = it != befalls.end() && it->second == Befalls::kLate;
      clock.SamplesHandedAt(time.nowNs + static_cast<int64_t>(late ? 1.2 * CYCLE_NS : 400'000));
      heard.push_back({cycle, read, play.hostNs, play.nsPerSample, play.settled});
      read += CYCLE;
    }
    requests = 1;
  }
  return heard;
}

// How far each request's time lies beyond where the last one's puts it, where that is more than
// 100 us: the jumps of the clock (the renderer counts one of more than a millisecond).
std::vector<double> JumpsNs(const std::vector<Heard>& heard) {
  std::vector<double> jumps;
  for (size_t i = 2; i < heard.size(); ++i) {
    const double beyond = heard[i].playNs - heard[i - 1].playNs -
                          static_cast<double>(heard[i].read - heard[i - 1].read) *
                              (heard[i].nsPerSample > 0 ? heard[i].nsPerSample : NS_PER_SAMPLE);
    if (std::abs(beyond) > 100'000) jumps.push_back(beyond);
  }
  return jumps;
}

// Every cycle's samples play a cycle after the last's, to the nanosecond, and the card's rate is
// found within a hundredth of a part per million: for a card on the host's clock and one 100 ppm
// off it.
TEST(GraphClockTest, SteadyGraphTimesEveryCycleOnFromTheLast) {
  for (const double ppm : {0.0, 100.0, -100.0}) {
    sound::GapLedger clockGaps;
    sound::GraphClock clock(RATE, clockGaps);
    const std::vector<Heard> heard = RunGraph(clock, 5000, {}, ppm);
    EXPECT_FALSE(heard.front().settled) << "the graph has not yet run a cycle with the stream";
    const double nsPerSample = NS_PER_SAMPLE * (1 - ppm * 1e-6);
    EXPECT_NEAR(heard.back().nsPerSample, nsPerSample, nsPerSample * 1e-8) << ppm;
    for (size_t i = 2; i < heard.size(); ++i) {
      ASSERT_TRUE(heard[i].settled);
      const double step = heard[i].playNs - heard[i - 1].playNs;
      // Until the rate is known the ticks are reckoned at the nominal rate from the soonest cycle
      // of the last second, which moves on by a tenth of a second at a time; where it becomes
      // known the time moves once, by what that reckoning was off. (Within 2 ns: the driver tells
      // whole nanoseconds.)
      const bool known = heard[i - 1].nsPerSample > 0;
      const bool found = !known && heard[i].nsPerSample > 0;
      const double tolerance = known   ? 2.0
                               : found ? std::abs(ppm) * 1e-6 * 1.1e9 + 2
                                       : std::abs(ppm) * 1e-6 * (0.1e9 + CYCLE_NS) + 2;
      EXPECT_NEAR(step, CYCLE * nsPerSample, tolerance) << ppm << " at cycle " << heard[i].cycle;
    }
    // The first sample plays after the graph's delay.
    EXPECT_NEAR(heard[1].playNs, 10e9 + CYCLE * nsPerSample + 256 * NS_PER_SAMPLE, 1.0) << ppm;
    EXPECT_EQ(clockGaps.Read().count, 0u) << ppm;
  }
}

// A busy machine wakes the driver late, by up to 15 ms now and then, and its times wander by 20 us
// (a driver that follows a card through a loop of its own): the samples are timed by the
// driver's clock all the same. Once its soonest cycles of the first seconds are known, the time
// steps by 20 us at most from one cycle to the next (far from a jump, which the renderer would take
// for a gap, and slewed by it), lies within 20 us of the truth after 10 s and within 10 us after
// 30 s, and the rate within a tenth of a part per million.
TEST(GraphClockTest, DriverWokenLateDoesNotMoveTheTime) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> late(0, 1);
  std::vector<double> lateness(3000);
  for (size_t i = 0; i < lateness.size(); ++i)
    lateness[i] = i % 7 == 3 ? 15e6 * late(random) : 20'000 * late(random);
  sound::GapLedger clockGaps;
  sound::GraphClock clock(RATE, clockGaps);
  const double ppm = 50;
  const std::vector<Heard> heard =
      RunGraph(clock, 3000, {}, ppm, [&](int cycle) { return lateness[static_cast<size_t>(cycle)]; });
  const double nsPerSample = NS_PER_SAMPLE * (1 - ppm * 1e-6);
  EXPECT_NEAR(heard.back().nsPerSample, nsPerSample, nsPerSample * 1e-7);
  double largestStepUs = 0, offAt10Us = 0, offAt30Us = 0;
  for (size_t i = 1; i < heard.size(); ++i) {
    const double truthNs = 10e9 + (heard[i].cycle * CYCLE + 256) * nsPerSample;
    const double offUs = std::abs(heard[i].playNs - truthNs) / 1000;
    if (heard[i].cycle >= 470) offAt10Us = std::max(offAt10Us, offUs);
    if (heard[i].cycle >= 1410) offAt30Us = std::max(offAt30Us, offUs);
    if (heard[i].cycle >= 235)
      largestStepUs = std::max(largestStepUs,
                               std::abs(heard[i].playNs - heard[i - 1].playNs - CYCLE * nsPerSample) / 1000);
  }
  std::cout << "largest step after 5 s " << largestStepUs << " us; off the truth after 10 s " << offAt10Us
            << " us, after 30 s " << offAt30Us << " us\n";
  EXPECT_LT(largestStepUs, 20.0);
  EXPECT_LT(offAt10Us, 20.0);
  EXPECT_LT(offAt30Us, 10.0);
  EXPECT_EQ(clockGaps.Read().count, 0u);
}

// Each way a cycle passes the stream by is one gap of that cycle, and the sound after it goes on
// where it was: caught up, or with as many samples dropped where it was not.
TEST(GraphClockTest, EveryMissedCycleIsAGapOfThatCycle) {
  const struct {
    const char* what;
    std::map<int, Befalls> befalls;
    uint64_t gaps;
    double gapCycles;
    std::vector<double> jumpCycles;
  } cases[] = {
      {"missed, caught up", {{100, Befalls::kMissedThenCaughtUp}}, 1, 1, {}},
      {"two missed, one caught up", {{100, Befalls::kMissed}, {101, Befalls::kMissedThenCaughtUp}}, 1, 2, {}},
      {"missed", {{100, Befalls::kMissed}}, 1, 1, {}},
      {"late", {{100, Befalls::kLate}}, 1, 1, {}},
      {"each once",
       {{100, Befalls::kMissedThenCaughtUp}, {150, Befalls::kMissed}, {200, Befalls::kLate}},
       3,
       3,
       {}},
  };
  for (const auto& c : cases) {
    sound::GapLedger clockGaps;
    sound::GraphClock clock(RATE, clockGaps);
    const std::vector<Heard> heard = RunGraph(clock, 300, c.befalls);
    EXPECT_EQ(clockGaps.Read().count, c.gaps) << c.what;
    EXPECT_NEAR(static_cast<double>(clockGaps.Read().ns), c.gapCycles * CYCLE_NS, static_cast<double>(c.gaps))
        << c.what;
    const std::vector<double> jumps = JumpsNs(heard);
    ASSERT_EQ(jumps.size(), c.jumpCycles.size()) << c.what;
    for (size_t i = 0; i < jumps.size(); ++i)
      EXPECT_NEAR(jumps[i], c.jumpCycles[i] * CYCLE_NS, 1.0) << c.what;
  }
}

// After a pause the graph takes the stream in at the start of one of its cycles, not when the
// host's pause ended: the sound goes on exactly the pause later, and the difference stays in the
// latency instead of being a jump or a gap.
TEST(GraphClockTest, PauseCarriesTheTimeOnByThePause) {
  std::map<int, Befalls> befalls;
  for (int cycle = 100; cycle < 194; ++cycle) befalls[cycle] = Befalls::kPaused;
  sound::GapLedger clockGaps;
  sound::GraphClock clock(RATE, clockGaps);
  const std::vector<Heard> heard = RunGraph(clock, 400, befalls);
  const double pauseNs = (194 - 100 - 1.0 / 3) * CYCLE_NS;
  for (size_t i = 2; i < heard.size(); ++i) {
    const double expected = CYCLE_NS + (heard[i].cycle == 194 ? pauseNs : 0);
    EXPECT_NEAR(heard[i].playNs - heard[i - 1].playNs, expected, 1.0) << "at cycle " << heard[i].cycle;
  }
  EXPECT_EQ(clockGaps.Read().count, 0u);
}

// The graph moves the stream to another driver (another sink, or from the one that drives an idle
// graph to its sink): that driver's clock is heard afresh, and the time goes on without a jump or
// a gap. A driver that loses a cycle of its own plays everything after it a cycle later: the
// clock jumps by that cycle once it is sure (for the output to count), and no cycle is taken
// for late meanwhile.
TEST(GraphClockTest, AnotherDriverIsHeardAfreshAndADriversLostCycleIsAJump) {
  sound::GapLedger changedGaps;
  sound::GraphClock changed(RATE, changedGaps);
  const std::vector<Heard> afterChange = RunGraph(changed, 400, {{200, Befalls::kDriverChanged}});
  EXPECT_TRUE(JumpsNs(afterChange).empty());
  EXPECT_EQ(changedGaps.Read().count, 0u);

  sound::GapLedger lostGaps;
  sound::GraphClock lost(RATE, lostGaps);
  const std::vector<Heard> afterLoss = RunGraph(lost, 1500, {{900, Befalls::kDriverLostCycle}});
  const std::vector<double> jumps = JumpsNs(afterLoss);
  ASSERT_EQ(jumps.size(), 1u);
  EXPECT_NEAR(jumps[0], CYCLE_NS, 1.0);
  EXPECT_EQ(lostGaps.Read().count, 0u);
}

}  // namespace

namespace {

// The graph's thread asks the clock every cycle: over two minutes of cycles (the history full and
// rolling over, a late cycle among them) it allocates nothing.
TEST(GraphClockTest, AllocatesNothingOnTheGraphsThread) {
  sound::GapLedger gaps;
  sound::GraphClock clock(RATE, gaps);
  const test::CountedAllocations counted;
  int64_t read = 0;
  for (int cycle = 0; cycle < 120 * RATE / CYCLE; ++cycle) {
    sound::GraphTime time;
    time.nowNs = static_cast<int64_t>(10e9 + cycle * CYCLE_NS + (cycle % 500 == 0 ? 3e6 : 0));
    time.ticksPerS = RATE;
    time.ticks = static_cast<uint64_t>(cycle) * CYCLE;
    time.delayTicks = 256;
    clock.Request(time, read, CYCLE, time.nowNs + 200'000);
    read += clock.Skip() + CYCLE;
    clock.SamplesHandedAt(time.nowNs + 400'000);
  }
  EXPECT_EQ(counted.Count(), 0u);
}

}  // namespace
