#include "sound/live/sdl/delay_locked_loop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int RATE = 48000;
constexpr int BLOCK = 1024;
constexpr double NS_PER_SAMPLE = 1e9 / RATE;
constexpr double BUFFER_NS = BLOCK * NS_PER_SAMPLE;

struct LoopRun {
  double ppmAt60s;  // the loop's rate at 60 s, against the card's
  double cardPpmAt60s;
  double wanderUs;       // of the loop's time against the card's, peak to peak after 10 s
  double largestStepUs;  // between the loop's time and the card's, from one request to the next
  uint64_t restarts;
};

// A card `ppm` fast, moving to `endPpm` over the run, whose output asks for a block of samples
// when the card has played the one before, each request up to a millisecond late, and one in
// eight three milliseconds late, as a sound server's thread is woken.
// Whether the loop started again at a request: it then takes the request's own time as it is,
// where it otherwise moves by a part of the error.
bool StartedAgain(const sound::PlayTime& play, double requestNs) { return play.hostNs == requestNs; }

LoopRun RunLoop(double ppm, double endPpm, double seconds) {
  sound::DelayLockedLoop loop(NS_PER_SAMPLE, BUFFER_NS);
  std::mt19937 random(17);
  std::uniform_real_distribution<double> jitter(0, 1e6);
  LoopRun run{NAN, NAN, 0, 0, 0};
  double cardNs = 0, low = 1e18, high = -1e18, lastOff = NAN;
  for (int64_t sample = 0; cardNs < seconds * 1e9; sample += BLOCK) {
    const double t = cardNs * 1e-9;
    const double cardPpm = ppm + (endPpm - ppm) * t / seconds;
    const double bunched = (sample / BLOCK) % 8 == 3 ? 3e6 : 0;
    const double requestNs = cardNs + jitter(random) + bunched;
    const sound::PlayTime play = loop.Request(sample, requestNs);
    if (sample > 0 && StartedAgain(play, requestNs)) ++run.restarts;
    const double offUs = (play.hostNs - cardNs) / 1000;
    if (play.settled && !std::isnan(lastOff))
      run.largestStepUs = std::max(run.largestStepUs, std::abs(offUs - lastOff));
    lastOff = play.settled ? offUs : NAN;
    if (t > 10) low = std::min(low, offUs), high = std::max(high, offUs);
    if (std::isnan(run.ppmAt60s) && t >= 60) {
      run.ppmAt60s = (NS_PER_SAMPLE / play.nsPerSample - 1) * 1e6;
      run.cardPpmAt60s = cardPpm;
    }
    cardNs += BLOCK * NS_PER_SAMPLE / (1 + cardPpm * 1e-6);
  }
  run.wanderUs = high - low;
  return run;
}

// Every card a user may have, and one warming from the host's rate to 20 ppm fast over ten
// minutes, behind requests that straggle by milliseconds: 60 s in, the loop's rate lies within a
// part per million of the card's; its time steps by far less than the millisecond that would be
// a gap from one request to the next, and wanders far less than a buffer; it never starts again.
TEST(DelayLockedLoop, FollowsEveryCardThroughStragglingRequests) {
  const struct {
    double ppm, endPpm;
  } cards[] = {{0, 0}, {3, 3}, {-3, -3}, {20, 20}, {-20, -20}, {100, 100}, {-100, -100}, {0, 20}};
  for (const auto& card : cards) {
    const std::string name = std::to_string(card.ppm) + " to " + std::to_string(card.endPpm) + " ppm";
    const LoopRun run = RunLoop(card.ppm, card.endPpm, 600);
    std::printf("%s: rate at 60 s %+.3f ppm against %+.3f; wander %.1f us; largest step %.3f us\n",
                name.c_str(), run.ppmAt60s, run.cardPpmAt60s, run.wanderUs, run.largestStepUs);
    EXPECT_NEAR(run.ppmAt60s, run.cardPpmAt60s, 1.0) << name;
    EXPECT_LT(run.largestStepUs, 500) << name;
    EXPECT_LT(run.wanderUs, 500) << name;
    EXPECT_EQ(run.restarts, 0u) << name;
  }
}

// A request later than the output's buffer lasts (the output ran dry, or the program was held
// up): the loop starts again from it, and its time jumps on by that much, which the renderer
// tells as a gap. A pause that the program made itself is carried along: its time goes on that
// much later, as the renderer takes it (the time paused off every request), and it does not
// start again.
TEST(DelayLockedLoop, ARequestLaterThanTheBufferStartsItAgainAndAPauseDoesNot) {
  for (bool paused : {false, true}) {
    sound::DelayLockedLoop loop(NS_PER_SAMPLE, BUFFER_NS);
    double hostNs = 0, lastNs = 0;
    uint64_t restarts = 0;
    for (int64_t sample = 0; sample < 20 * RATE; sample += BLOCK) {
      if (sample == 10 * RATE / BLOCK * BLOCK) {
        hostNs += 300e6;  // held up, or paused, for 300 ms
        if (paused) loop.Shift(300e6);
      }
      // Each request 20 us early or late, so that a reply the loop filtered is never the request's.
      const double requestNs = hostNs + ((sample / BLOCK) % 2 ? 20e3 : -20e3);
      const sound::PlayTime play = loop.Request(sample, requestNs);
      if (sample > 0 && StartedAgain(play, requestNs)) ++restarts;
      if (sample > 0) {
        const double stepNs = play.hostNs - lastNs - BLOCK * play.nsPerSample;
        if (sample == 10 * RATE / BLOCK * BLOCK) {
          EXPECT_NEAR(stepNs, 300e6, 1e6) << paused;
        }
      }
      lastNs = play.hostNs;
      hostNs += BLOCK * NS_PER_SAMPLE;
    }
    EXPECT_EQ(restarts, paused ? 0u : 1u) << paused;
  }
}

}  // namespace
