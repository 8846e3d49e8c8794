#include "sound/graph_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int RATE = 48000;
constexpr int CYCLE = 1024;
constexpr double NS_PER_SAMPLE = 1e9 / RATE;

// A graph whose driver runs a cycle of CYCLE ticks at `ppm` off the host's clock, starting at
// 10 s of host time, with a delay of 256 ticks to the ear. The stream takes CYCLE samples each
// cycle it is in; `missed` names the cycles that pass it by, `paused` the first and last cycles of
// a pause (the stream out of the graph).
struct Graph {
  double ppm = 0;
  std::vector<int> missed;
  int pausedFrom = -1, pausedTo = -1;
};

struct Heard {
  int cycle;
  double playNs;
  double nsPerSample;
  bool settled;
};

std::vector<Heard> RunGraph(const Graph& graph, int cycles, sound::GraphClock& clock) {
  std::vector<Heard> heard;
  const double nsPerTick = NS_PER_SAMPLE * (1 - graph.ppm * 1e-6);
  int64_t read = 0;
  for (int cycle = 0; cycle < cycles; ++cycle) {
    const bool missed = std::find(graph.missed.begin(), graph.missed.end(), cycle) != graph.missed.end();
    const bool paused = cycle >= graph.pausedFrom && cycle <= graph.pausedTo;
    if (missed || paused) continue;
    if (cycle == graph.pausedTo + 1 && graph.pausedFrom >= 0) {
      // The host's pause ended a third of a cycle before the graph took the stream in again.
      clock.Paused(static_cast<int64_t>((graph.pausedTo - graph.pausedFrom + 1 - 1.0 / 3) * CYCLE * nsPerTick));
    }
    sound::GraphTime time;
    time.nowNs = static_cast<int64_t>(10e9 + cycle * CYCLE * nsPerTick);
    time.ticksPerS = RATE;
    time.ticks = static_cast<uint64_t>(cycle) * CYCLE;
    time.delayTicks = 256;
    const sound::PlayTime play = clock.Request(time, read, time.nowNs + 200'000);
    heard.push_back({cycle, play.hostNs, play.nsPerSample, play.settled});
    read += CYCLE;
  }
  return heard;
}

// Every cycle's samples play a cycle after the last's, to the nanosecond, and the card's rate is
// found within a hundredth of a part per million: for a card on the host's clock and one 100 ppm
// off it.
TEST(GraphClockTest, SteadyGraphTimesEveryCycleOnFromTheLast) {
  for (const double ppm : {0.0, 100.0, -100.0}) {
    sound::GraphClock clock(RATE);
    const std::vector<Heard> heard = RunGraph({ppm, {}, -1, -1}, 5000, clock);
    EXPECT_FALSE(heard.front().settled) << "the graph has not yet run a cycle with the stream";
    const double nsPerSample = NS_PER_SAMPLE * (1 - ppm * 1e-6);
    EXPECT_NEAR(heard.back().nsPerSample, nsPerSample, nsPerSample * 1e-8) << ppm;
    for (size_t i = 2; i < heard.size(); ++i) {
      ASSERT_TRUE(heard[i].settled);
      const double step = heard[i].playNs - heard[i - 1].playNs;
      // Until the rate is known the graph's delay is reckoned at the nominal rate; the driver's
      // times are exact all along, so the one step is where the rate becomes known, by the
      // delay's share of the card's error.
      const bool rateFound = heard[i - 1].nsPerSample == 0 && heard[i].nsPerSample > 0;
      EXPECT_NEAR(step, CYCLE * nsPerSample, rateFound ? 256 * NS_PER_SAMPLE * std::abs(ppm) * 1e-6 + 1 : 1.0)
          << ppm << " at cycle " << heard[i].cycle;
    }
    // The first sample plays after the graph's delay, at the nominal rate while the card's is not
    // yet known.
    EXPECT_NEAR(heard[1].playNs, 10e9 + CYCLE * nsPerSample + 256 * NS_PER_SAMPLE, 1.0) << ppm;
  }
}

// A cycle that passed the stream by is a jump of exactly that cycle in where the next samples
// play: the gap the renderer counts. Two in a row are two cycles.
TEST(GraphClockTest, MissedCycleIsAJumpOfThatCycle) {
  sound::GraphClock clock(RATE);
  const std::vector<Heard> heard = RunGraph({0, {100, 200, 201}, -1, -1}, 300, clock);
  std::vector<double> jumpsNs;
  for (size_t i = 2; i < heard.size(); ++i) {
    const double beyond = heard[i].playNs - heard[i - 1].playNs - CYCLE * NS_PER_SAMPLE;
    if (std::abs(beyond) > 1) jumpsNs.push_back(beyond);
  }
  ASSERT_EQ(jumpsNs.size(), 2u);
  EXPECT_NEAR(jumpsNs[0], CYCLE * NS_PER_SAMPLE, 1.0);
  EXPECT_NEAR(jumpsNs[1], 2 * CYCLE * NS_PER_SAMPLE, 1.0);
}

// After a pause the graph takes the stream in at the start of one of its cycles, not when the
// host's pause ended: the sound goes on exactly the pause later, and the difference stays in the
// latency instead of being a jump.
TEST(GraphClockTest, PauseCarriesTheTimeOnByThePause) {
  sound::GraphClock clock(RATE);
  const Graph graph{0, {}, 100, 193};
  const std::vector<Heard> heard = RunGraph(graph, 400, clock);
  const double pauseNs = (193 - 100 + 1 - 1.0 / 3) * CYCLE * NS_PER_SAMPLE;
  for (size_t i = 2; i < heard.size(); ++i) {
    const double expected = CYCLE * NS_PER_SAMPLE + (heard[i].cycle == 194 ? pauseNs : 0);
    EXPECT_NEAR(heard[i].playNs - heard[i - 1].playNs, expected, 1.0) << "at cycle " << heard[i].cycle;
  }
}

}  // namespace
