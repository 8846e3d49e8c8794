#include "sound/live/captured_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using sound::CapturedInput;
using sound::CaptureRing;

constexpr int RATE = 48000;
constexpr int FRAGMENT = 480;  // the input's 10 ms
constexpr int REQUEST = 1920;  // the output's 40 ms

// An input card and an output card, each on its own clock, stepped a millisecond of the host's at
// a time: the input writes a fragment of a 1000 Hz sine (by its own samples) each time it has
// one, the output asks for a request each time it is due. The input's clock runs `ppm` fast;
// either may stand still for a while.
// The host's clock, stepped by the test.
struct SteppedClock final : hw::HostClock {
  int64_t NowNs() override { return nowNs; }
  void SleepUntilNs(int64_t) override {}
  int64_t nowNs = 0;
};

struct TwoCards {
  explicit TwoCards(double ppm) : inputRate(RATE * (1 + ppm * 1e-6)) {}

  // Runs for `ms` of the host's time; the input writes only where `inputRuns`, the output asks
  // only where `outputRuns`.
  void Run(int64_t ms, bool inputRuns = true, bool outputRuns = true) {
    for (int64_t i = 0; i < ms; ++i) {
      hostMs += 1;
      clock.nowNs = hostMs * 1'000'000;
      const double t = static_cast<double>(hostMs) / 1000;
      while (inputRuns && (static_cast<double>(written) + FRAGMENT) / inputRate <= t) {
        std::vector<float> fragment(FRAGMENT);
        for (int k = 0; k < FRAGMENT; ++k)
          fragment[static_cast<size_t>(k)] =
              0.5f * static_cast<float>(std::sin(2 * M_PI * 1000 * static_cast<double>(written + k) / RATE));
        ring.Write(fragment.data(), fragment.size(), clock.nowNs);
        written += FRAGMENT;
      }
      if (!inputRuns) written = static_cast<int64_t>(t * inputRate);  // what it would have had
      while (outputRuns && (static_cast<double>(asked) + REQUEST) / RATE <= t) {
        const size_t at = out.size();
        out.resize(at + REQUEST);
        feed.Take(out.data() + at, REQUEST);
        asked += REQUEST;
        largestPpm = std::max(largestPpm, std::abs(feed.RatePpm()));
        ratesPpm.push_back(feed.RatePpm());
      }
      if (!outputRuns) asked = static_cast<int64_t>(t * RATE);
    }
  }

  double inputRate;
  SteppedClock clock;
  CaptureRing ring{2 * RATE};
  CapturedInput feed{ring, RATE, 1.0f, clock};
  std::vector<float> out;
  int64_t hostMs = 0, written = 0, asked = 0;
  double largestPpm = 0;
  std::vector<double> ratesPpm;  // at each request
};

TEST(CapturedInputTest, OnOneClockTheInputGoesThroughAtItsOwnRateAndADelayThatStays) {
  TwoCards cards(0);
  cards.Run(60'000);
  EXPECT_EQ(cards.largestPpm, 0.0) << "the ratio stayed exactly 1";
  EXPECT_EQ(cards.feed.Dry().count, 0u);
  EXPECT_EQ(cards.feed.CutBack().count, 0u);
  // After the hold filled, the output is the input's sine at one fixed delay: found at the first
  // second, it holds to the last sample.
  const std::vector<float>& out = cards.out;
  int best = 0;
  double bestError = 1e9;
  for (int delay = 0; delay < RATE / 1000; ++delay) {
    double error = 0;
    for (int i = RATE; i < RATE + 480; ++i)
      error += std::abs(out[static_cast<size_t>(i)] -
                        0.5 * std::sin(2 * M_PI * 1000 * static_cast<double>(i - delay) / RATE - 0));
    if (error < bestError) bestError = error, best = delay;
  }
  // The whole cycle of 48 samples leaves the delay unknown by whole cycles, which is enough: the
  // sine is the input's where it was taken, sample for sample.
  double largest = 0;
  for (size_t i = RATE; i < out.size(); ++i)
    largest = std::max(
        largest,
        std::abs(out[i] - 0.5 * std::sin(2 * M_PI * 1000 *
                                         static_cast<double>(static_cast<int64_t>(i) - best) / RATE)));
  EXPECT_LT(largest, 1e-3) << "at a delay of " << best << " samples within the cycle";
}

// At every rate, and for outputs that ask for more at a time than the servers here do (a card's
// own sink may): a minute on one clock runs dry at most once, at the start, after which the hold
// is as long as the requests need.
TEST(CapturedInputTest, EveryRateAndEveryRequestSizeGoesThroughWithoutRunningDry) {
  const struct {
    int rate;
    int requestMs;
    uint64_t mostDry;
  } cases[] = {{8000, 20, 0},  {8000, 40, 0},   {16000, 40, 0}, {48000, 20, 0},
               {48000, 60, 0}, {48000, 100, 1}, {192000, 40, 0}};
  for (const auto& c : cases) {
    SteppedClock clock;
    CaptureRing ring(static_cast<size_t>(2 * c.rate));
    CapturedInput feed(ring, c.rate, 1.0f, clock);
    const int fragment = c.rate / 100, request = c.rate * c.requestMs / 1000;
    std::vector<float> samples(static_cast<size_t>(fragment), 0.1f), out(static_cast<size_t>(request));
    int64_t written = 0, asked = 0;
    for (int64_t ms = 1; ms <= 60'000; ++ms) {
      clock.nowNs = ms * 1'000'000;
      for (; (written + fragment) * 1000 <= ms * c.rate; written += fragment)
        ring.Write(samples.data(), samples.size(), clock.nowNs);
      for (; (asked + request) * 1000 <= ms * c.rate; asked += request) feed.Take(out.data(), request);
    }
    EXPECT_LE(feed.Dry().count, c.mostDry) << c.rate << " Hz, " << c.requestMs << " ms";
    EXPECT_EQ(feed.CutBack().count, 0u) << c.rate << " Hz, " << c.requestMs << " ms";
    EXPECT_EQ(feed.RatePpm(), 0.0) << c.rate << " Hz, " << c.requestMs << " ms";
  }
}

struct Drift {
  double ppm;
};
class CapturedInputDriftTest : public ::testing::TestWithParam<Drift> {};

TEST_P(CapturedInputDriftTest, TwoClocksApartAreFollowedWithoutAGapAndTheHoldStaysNearItsLength) {
  TwoCards cards(GetParam().ppm);
  cards.Run(15 * 60'000);
  EXPECT_EQ(cards.feed.Dry().count, 0u);
  EXPECT_EQ(cards.feed.CutBack().count, 0u);
  // Over the last minute the ratio is the clocks' difference, and steady.
  const std::vector<double> lastMinute(cards.ratesPpm.end() - 60 * RATE / REQUEST, cards.ratesPpm.end());
  double mean = 0;
  for (const double ppm : lastMinute) mean += ppm / static_cast<double>(lastMinute.size());
  EXPECT_NEAR(mean, GetParam().ppm, 2.0) << "the clocks' difference learnt";
  const auto [least, most] = std::minmax_element(lastMinute.begin(), lastMinute.end());
  // What is left is the beat of the test's millisecond steps against the requests: 0.03 Hz at the
  // mark tone at the most.
  EXPECT_LT(*most - *least, 15.0) << "the ratio's ripple, in ppm";
  const double heldMs = cards.feed.HeldSamples() * 1000 / RATE;
  EXPECT_NEAR(heldMs + REQUEST * 500.0 / RATE, CapturedInput::HOLD_MS, CapturedInput::WANDER_MS + 10);
  EXPECT_LT(cards.largestPpm, std::abs(GetParam().ppm) * 2 + 20)
      << "no overshoot beyond twice the difference";
}

INSTANTIATE_TEST_SUITE_P(Clocks, CapturedInputDriftTest,
                         ::testing::Values(Drift{150}, Drift{-150}, Drift{1000}));

TEST(CapturedInputTest, AnInputThatStopsIsToldAsOneGapAsLongAsTheOutputHeardSilence) {
  TwoCards cards(0);
  cards.Run(5'000);
  cards.Run(300, false);
  cards.Run(5'000);
  const sound::Gaps dry = cards.feed.Dry();
  EXPECT_EQ(dry.count, 1u);
  // The 300 ms without input, less what the hold had, and the hold's filling again after it.
  EXPECT_NEAR(static_cast<double>(dry.ns) / 1e6, 300, 60);
  EXPECT_EQ(cards.feed.CutBack().count, 0u);
}

TEST(CapturedInputTest, AnOutputThatStandsStillHasTheInputCutBackToTheHoldOnceAndTold) {
  TwoCards cards(0);
  cards.Run(5'000);
  cards.Run(500, true, false);
  cards.Run(5'000);
  const sound::Gaps cut = cards.feed.CutBack();
  EXPECT_EQ(cut.count, 1u);
  EXPECT_NEAR(static_cast<double>(cut.ns) / 1e6, 500, 50);
  EXPECT_EQ(cards.feed.Dry().count, 0u);
  EXPECT_EQ(cards.ring.Overflows(), 0u);
}

TEST(CapturedInputTest, TheRingDropsAndCountsWhatFindsNoRoom) {
  CaptureRing ring(1000);
  std::vector<float> samples(800, 1.0f);
  EXPECT_EQ(ring.Write(samples.data(), samples.size(), 0), 0u);
  EXPECT_EQ(ring.Write(samples.data(), samples.size(), 0), 600u);
  EXPECT_EQ(ring.Held(), 1000u);
  EXPECT_EQ(ring.Dropped(), 600u);
  EXPECT_EQ(ring.Overflows(), 1u);
  std::vector<float> out(1200, -1.0f);
  EXPECT_EQ(ring.Read(out.data(), out.size()), 1000u);
  EXPECT_EQ(ring.Write(nullptr, 3, 0), 0u) << "a hole is written as silence";
  EXPECT_EQ(ring.Read(out.data(), 3), 3u);
  EXPECT_EQ(out[0], 0.0f);
}

// One thread writes a count up in fragments, the other reads as it comes: every sample arrives
// once, in order, and what found no room is counted, not lost silently.
TEST(CaptureRingTest, OneThreadWritesAndAnotherReadsEverySampleInOrder) {
  CaptureRing ring(4096);
  constexpr int TOTAL = 480 * 4000;
  std::thread writer([&] {
    std::vector<float> fragment(480);
    for (int at = 0; at < TOTAL; at += 480) {
      for (int k = 0; k < 480; ++k)
        fragment[static_cast<size_t>(k)] = static_cast<float>((at + k) % 1'000'000);
      while (ring.Held() + 480 > 4096) std::this_thread::yield();
      ring.Write(fragment.data(), fragment.size(), at);
    }
  });
  std::vector<float> out(1000);
  int expected = 0;
  bool inOrder = true;
  while (expected < TOTAL) {
    const size_t got = ring.Read(out.data(), out.size());
    for (size_t k = 0; k < got; ++k, ++expected)
      inOrder = inOrder && out[k] == static_cast<float>(expected % 1'000'000);
    if (got == 0) std::this_thread::yield();
  }
  writer.join();
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(ring.Dropped(), 0u);
  EXPECT_EQ(ring.Written(), static_cast<uint64_t>(TOTAL));
}

}  // namespace
