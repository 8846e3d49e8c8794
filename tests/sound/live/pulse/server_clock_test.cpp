#include "sound/live/pulse/server_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int RATE = 50000;
constexpr double NS_PER_SAMPLE = 1e9 / RATE;
constexpr int64_t START_NS = 1'000'000'000'000;

struct Request {
  int64_t written;
  int64_t toldNs;  // the time the clock gave it
  double playsNs;  // when its first sample really plays
};

// A card whose rate against the host moves from `ppm` to `endPpm` over the run (a card warming),
// and a step of the wall clock by `wallStepNs` at `wallStepS`: the answer whose stamp the step
// came between is brought over that far off.
struct Card {
  double ppm = 0;
  double endPpm = NAN;  // the same as ppm when not given
  double wallStepS = -1;
  double wallStepNs = 0;
  // The server stops taking the stream in for `gapNs` at `gapS`: all that follows plays that
  // much later.
  double gapS = -1;
  double gapNs = 0;
};

// The sample the card plays at `ns` from the start of a run of `seconds`, its rate moving
// linearly, and the host's time at which it plays sample `s` (found again by Newton's rule).
struct CardModel {
  Card card;
  double seconds;
  double Ppm(double t) const {
    const double end = std::isnan(card.endPpm) ? card.ppm : card.endPpm;
    return card.ppm + (end - card.ppm) * std::clamp(t / seconds, 0.0, 1.0);
  }
  double SampleAt(double ns) const {
    // The integral of RATE (1 + ppm(t)) over the run so far.
    const double t = ns * 1e-9, k = (std::isnan(card.endPpm) ? 0 : card.endPpm - card.ppm) / seconds;
    return RATE * (t + 1e-6 * (card.ppm * t + k * t * t / 2));
  }
  double NsOf(double sample) const {
    double ns = sample * NS_PER_SAMPLE;
    for (int i = 0; i < 4; ++i) ns -= (SampleAt(ns) - sample) / (RATE * (1 + Ppm(ns * 1e-9) * 1e-6)) * 1e9;
    return ns;
  }
};

// A server whose card plays sample s 100 ms after the start plus its time at the card's rate; it
// asks for 2000 samples every 40 ms (after a first request that fills its buffer) and answers
// where it plays every 80 ms, `late(t)` ns after it looked (t in seconds from the start), each
// answer asked 1 ms before it looked and come back 0.5 ms after. No answers at all when `answers`
// is false. `rateAt60s`: the card's rate at 60 s and the clock's, in ppm.
// `steps`: the steps the clock found, and how long they were in all.
std::vector<Request> Serve(double seconds, const std::function<double(double)>& late, const Card& card = {},
                           bool answers = true, std::pair<double, double>* rateAt60s = nullptr,
                           std::pair<uint64_t, double>* steps = nullptr) {
  const CardModel model{card, seconds};
  const double firstPlaysNs = START_NS + 100e6;
  // The steps the clock found, and how long they were in all.
  struct Steps : sound::StepWatcher {
    uint64_t found = 0;
    double ns = 0;
    void Stepped(bool isNew, double carried) override {
      found += isNew ? 1 : 0;
      ns += carried;
    }
  } watched;
  sound::ServerClock clock(RATE, &watched);
  std::vector<Request> requests;
  int64_t written = 0;
  bool stepped = false;
  for (int k = 0; k * 0.04 < seconds; ++k) {
    const double nowNs = START_NS + k * 40e6;
    if (answers && k % 2 == 1) {
      const double lookedNs = nowNs - 1e6, stampNs = lookedNs + late(k * 0.04);
      const double wallOff =
          !stepped && card.wallStepS >= 0 && k * 0.04 >= card.wallStepS ? card.wallStepNs : 0;
      stepped = stepped || wallOff != 0;
      const double gapAtNs = START_NS + card.gapS * 1e9;
      const double played = card.gapS < 0 || lookedNs < gapAtNs ? model.SampleAt(lookedNs - firstPlaysNs)
                            : lookedNs < gapAtNs + card.gapNs
                                ? model.SampleAt(gapAtNs - firstPlaysNs)
                                : model.SampleAt(lookedNs - card.gapNs - firstPlaysNs);
      clock.ServerAnswer(static_cast<int64_t>(played * sizeof(float)), 0, stampNs + wallOff, lookedNs - 1e6,
                         stampNs + 0.5e6);
    }
    const double playsNs = firstPlaysNs + model.NsOf(static_cast<double>(written));
    const bool afterGap = card.gapS >= 0 && playsNs >= START_NS + card.gapS * 1e9;
    requests.push_back({written, clock.RequestTime(static_cast<int64_t>(nowNs), written),
                        playsNs + (afterGap ? card.gapNs : 0)});
    if (rateAt60s && k * 0.04 <= 60 && (k + 1) * 0.04 > 60) {
      *rateAt60s = {model.Ppm(60), (NS_PER_SAMPLE / clock.NsPerSample() - 1) * 1e6};
    }
    written += k == 0 ? 7000 : 2000;
  }
  if (steps) *steps = {watched.found, watched.ns};
  return requests;
}

// How far each request's time lies off when its sound plays, in us, less that of the placing
// request (the second).
std::vector<double> OffUs(const std::vector<Request>& requests) {
  const double placing = static_cast<double>(requests[1].toldNs) - requests[1].playsNs;
  std::vector<double> off;
  for (size_t i = 0; i < requests.size(); ++i) {
    off.push_back((static_cast<double>(requests[i].toldNs) - requests[i].playsNs - placing) / 1000);
  }
  return off;
}

double Median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2), values.end());
  return values[values.size() / 2];
}

// The server answers late by some 20 us as a rule, by a millisecond now and then; for two minutes
// in the middle it is busy and answers late by some 200 us as a rule. The requests are timed by
// when their sound plays: through the busy minutes they keep within a few microseconds of the
// quiet ones, where the answers' own lateness moved by 150 us (and the soonest of each second's
// answers by 11 us), and the quiet minutes within a few microseconds of each other.
TEST(ServerClock, TimesRequestsByTheSoonestAnswersHoweverBusyTheServer) {
  std::mt19937 random(5);
  std::exponential_distribution<double> quiet(1 / 20e3), busy(1 / 200e3);
  std::uniform_real_distribution<double> chance(0, 1);
  const auto late = [&](double s) {
    const double straggle = chance(random) < 0.02 ? 1e6 : 0;
    return straggle + (s >= 120 && s < 240 ? busy(random) : quiet(random));
  };
  const std::vector<Request> requests = Serve(360, late);
  std::vector<double> quietOff, busyOff;
  const std::vector<double> off = OffUs(requests);
  for (size_t i = 0; i < off.size(); ++i) {
    const double s = static_cast<double>(i) * 0.04;
    if (s >= 5 && s < 115) quietOff.push_back(off[i]);
    if (s >= 125 && s < 235) busyOff.push_back(off[i]);
  }
  const double moved = Median(busyOff) - Median(quietOff);
  std::printf("busy against quiet: %+.1f us\n", moved);
  EXPECT_LT(std::abs(moved), 5);
  const auto [low, high] = std::minmax_element(quietOff.begin(), quietOff.end());
  std::printf("quiet minutes from %.1f to %.1f us\n", *low, *high);
  EXPECT_LT(*high - *low, 5) << "quiet minutes from " << *low << " to " << *high << " us";
}

// The first answers come 2.4 ms late (the server busy as the stream starts), the rest within
// 10 us: every request, the first seconds' included, keeps to the card's clock through the
// placing request, within those 10 us.
TEST(ServerClock, ALateFirstAnswerDoesNotMoveTheRequests) {
  std::mt19937 random(9);
  std::uniform_real_distribution<double> close(0, 10e3);
  const auto late = [&](double s) { return (s < 0.2 ? 2.4e6 : 0) + close(random); };
  const std::vector<double> off = OffUs(Serve(30, late));
  const auto [low, high] = std::minmax_element(off.begin() + 1, off.end());
  EXPECT_GT(*low, -10.5);
  EXPECT_LT(*high, 10.5);
}

// A card 100 ppm fast or slow, or a few ppm off: after the first second the requests come at its
// rate, within 0.1 ppm, and within 25 us of a line at that rate (were the answers compared at the
// nominal rate, those of a second would run 100 us apart, and the soonest would be one of the
// latest).
TEST(ServerClock, RequestsComeAtTheCardsRate) {
  for (double ppm : {100.0, -100.0, 3.0, -20.0}) {
    std::mt19937 random(3);
    std::exponential_distribution<double> quiet(1 / 20e3);
    Card card;
    card.ppm = ppm;
    const std::vector<Request> requests = Serve(
        120, [&](double) { return quiet(random); }, card);
    double sx = 0, sy = 0, sxx = 0, sxy = 0, n = 0;
    for (size_t i = 50; i < requests.size(); ++i) {
      const auto x = static_cast<double>(requests[i].written),
                 y = static_cast<double>(requests[i].toldNs - START_NS);
      sx += x, sy += y, sxx += x * x, sxy += x * y, n += 1;
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx), intercept = (sy - slope * sx) / n;
    EXPECT_NEAR(NS_PER_SAMPLE / slope - 1, ppm * 1e-6, 0.1e-6) << ppm;
    double largest = 0;
    for (size_t i = 50; i < requests.size(); ++i) {
      const double line = intercept + slope * static_cast<double>(requests[i].written);
      largest = std::max(largest, std::abs(static_cast<double>(requests[i].toldNs - START_NS) - line) / 1000);
    }
    std::printf("%+.0f ppm: rate off by %.4f ppm, largest off the line %.1f us\n", ppm,
                (NS_PER_SAMPLE / slope - 1) * 1e6 - ppm, largest);
    EXPECT_LT(largest, 25) << ppm;
  }
}

// A server that never tells where it plays (one on another host): the first two requests as they
// came, then the nominal rate from the placing one for two seconds, then as they come.
TEST(ServerClock, ASilentServerIsTimedByItsRequests) {
  const std::vector<Request> requests = Serve(
      4, [](double) { return 0.0; }, {}, false);
  for (size_t i = 0; i < requests.size(); ++i) {
    const int64_t cameNs = START_NS + static_cast<int64_t>(i) * 40'000'000;
    const double s = static_cast<double>(i) * 0.04;
    if (i < 2 || s >= 2.04) {
      EXPECT_EQ(requests[i].toldNs, cameNs) << i;
    } else {
      const int64_t nominalNs =
          requests[1].toldNs +
          static_cast<int64_t>(static_cast<double>(requests[i].written - requests[1].written) *
                               NS_PER_SAMPLE);
      EXPECT_EQ(requests[i].toldNs, nominalNs) << i;
    }
  }
}

// Every card a user may have, on a quiet server and on one busy for two minutes in the middle, a
// card warming from the host's rate to 20 ppm fast over ten minutes, and a step of the wall clock
// by a second either way in the middle: 60 s in, the clock's rate lies within a part per million
// of the card's, and after the first minute the requests keep within 25 us of when their sound
// plays (less the placing request's lead), however busy the server.
TEST(ServerClock, FollowsEveryCardOnEveryServer) {
  struct Row {
    std::string name;
    Card card;
    bool busy;
  };
  std::vector<Row> rows;
  for (double ppm : {0.0, 3.0, -3.0, 20.0, -20.0, 100.0, -100.0}) {
    for (bool busy : {false, true}) {
      Card card;
      card.ppm = ppm;
      rows.push_back({std::to_string(static_cast<int>(ppm)) + " ppm" + (busy ? ", busy" : ""), card, busy});
    }
  }
  Card warming;
  warming.endPpm = 20;
  rows.push_back({"warming to 20 ppm", warming, false});
  for (double step : {1e9, -1e9}) {
    Card stepped;
    stepped.ppm = 20;
    stepped.wallStepS = 300;
    stepped.wallStepNs = step;
    rows.push_back(
        {"wall clock stepped by " + std::to_string(static_cast<int>(step / 1e9)) + " s", stepped, false});
  }
  for (const Row& row : rows) {
    std::mt19937 random(11);
    std::exponential_distribution<double> quiet(1 / 20e3), busy(1 / 200e3);
    const auto late = [&](double s) {
      return row.busy && s >= 240 && s < 360 ? busy(random) : quiet(random);
    };
    std::pair<double, double> rateAt60s;
    std::pair<uint64_t, double> steps;
    const std::vector<Request> requests = Serve(600, late, row.card, true, &rateAt60s, &steps);
    EXPECT_NEAR(rateAt60s.second, rateAt60s.first, 1.0) << row.name;
    EXPECT_EQ(steps.first, 0u) << row.name;
    const std::vector<double> off = OffUs(requests);
    double low = 1e18, high = -1e18;
    for (size_t i = static_cast<size_t>(60 / 0.04); i < off.size(); ++i)
      low = std::min(low, off[i]), high = std::max(high, off[i]);
    std::printf(
        "%s: rate at 60 s %+.3f ppm against %+.3f; requests from %.1f to %.1f us after the first minute\n",
        row.name.c_str(), rateAt60s.second, rateAt60s.first, low, high);
    EXPECT_LT(high - low, 25) << row.name;
    EXPECT_LT(std::abs(low), 25) << row.name;
    EXPECT_LT(std::abs(high), 25) << row.name;
  }
}

// A server that stops taking the stream in for a while and then takes it up again where it was,
// so that all after plays that much later (PipeWire's pulse server, where the stream ran dry or
// the server missed a cycle of its graph): a cycle, a run dry of 150 ms, and one of two seconds,
// on a quiet server and a busy one, 100 s in. One step of that length is found, within 10 us, and
// from a second and a half after the gap the requests keep within 25 us of when their sound
// plays, as they did before it; on the busy server, whose floor is found again from fewer
// answers, within 40 us for the first ten seconds.
TEST(ServerClock, AGapTheServerTakesInIsAStepOfItsClock) {
  for (double gapMs : {1024 / 48.0, 150.0, 2000.0}) {
    for (bool busy : {false, true}) {
      std::mt19937 random(13);
      std::exponential_distribution<double> quiet(1 / 20e3), loaded(1 / 200e3);
      Card card;
      card.ppm = 20;
      card.gapS = 100;
      card.gapNs = gapMs * 1e6;
      std::pair<uint64_t, double> steps;
      const std::vector<Request> requests = Serve(
          160, [&](double) { return busy ? loaded(random) : quiet(random); }, card, true, nullptr, &steps);
      const std::string name = std::to_string(gapMs) + " ms" + (busy ? ", busy" : "");
      EXPECT_EQ(steps.first, 1u) << name;
      EXPECT_NEAR(steps.second / 1e6, gapMs, 0.01) << name;
      const std::vector<double> off = OffUs(requests);
      const double resumedS = 100 + gapMs / 1000;
      double soon = 0, later = 0;
      for (size_t i = static_cast<size_t>(60 / 0.04); i < off.size(); ++i) {
        const double s = static_cast<double>(i) * 0.04;
        if (s >= 99.8 && s < resumedS + 1.5) continue;
        double& worst = s >= resumedS + 1.5 && s < resumedS + 11.5 ? soon : later;
        worst = std::max(worst, std::abs(off[i]));
      }
      std::printf(
          "%s: step of %.3f ms; requests within %.1f us in the ten seconds after, %.1f us otherwise\n",
          name.c_str(), steps.second / 1e6, soon, later);
      EXPECT_LT(soon, busy ? 40 : 25) << name;
      EXPECT_LT(later, 25) << name;
    }
  }
}

}  // namespace
