#include "sound/live/clock_follower.h"

#include <algorithm>
#include <cmath>

#include "sound/live/gap_ledger.h"

namespace sound {
namespace {

// A clock that has settled within a jump's worth of the mapping (RequestTimes::JUMP_NS: an
// output's clock, however it is read, does not move by that much between two requests unless
// it lost sound or took in a gap) is off by its jitter, not by a wrong placing.
constexpr double JITTER_NS = RequestTimes::JUMP_NS;
// The mapping moves at most this part of a sample a request: a jump of a twelfth of a period
// makes one period of the idle tone a period of the space, a twentieth is below what a decoder's
// filters hear.
constexpr double LARGEST_MOVE_SAMPLES = 0.05;
// The speaker left alone this long is in no character: the slowest frame, seven and a half
// elements of 22 ms, lasts 165 ms. Made longer or shorter there, the sound moves no element.
constexpr double LEFT_ALONE_NS = 250'000'000;

}  // namespace

ClockFollower::ClockFollower(const FollowerSettings& settings, const SynthSettings& synth, double nominalRate)
    : settings_(settings),
      hostNsPerMachineNs_(HostNsPerMachineNs(synth)),
      nsPerTick_(1e9 / synth.timerClockHz),
      nominalRate_(nominalRate) {}

bool ClockFollower::LeftAlone(const FollowedSpeaker& speaker, double fromNs, double toNs) {
  // No write since long enough before the span, none due in it (with the shift of the pauses it
  // comes after), and no pause still going on.
  if (fromNs - speaker.LastWriteNs() < LEFT_ALONE_NS || speaker.PauseGoing()) return false;
  return speaker.NextWriteNs() >= toNs;
}

int64_t ClockFollower::Follow(const PlayTime& play, double nowNs, int64_t position, FollowedSpeaker& speaker,
                              SampleMapping& mapping) {
  // The machine time that the next sample to render is for: the latency before the request's
  // time on the output's clock.
  const double targetNs = nowNs - static_cast<double>(settings_.latencyNs) - extraLatencyNs_;
  const double limit = settings_.maxRateCorrectionPpm * 1e-6 * nominalRate_;
  // The output's samples per nanosecond of its clock, on the machine's (which runs slower by the
  // clock's ppm).
  const double rate = std::clamp(play.nsPerSample > 0 ? hostNsPerMachineNs_ / play.nsPerSample : nominalRate_,
                                 nominalRate_ - limit, nominalRate_ + limit);
  const auto placeAt = [&](double machineNs) {
    mapping.anchorNs = static_cast<int64_t>(std::floor(machineNs));
    mapping.anchorSample =
        static_cast<double>(position) - (machineNs - static_cast<double>(mapping.anchorNs)) * rate;
    mapping.rate = rate;
  };
  if (!anchored_) {
    // Writes made before the output asked for anything sound from the start, the latency that
    // much longer for the whole run, so that none of them comes too late.
    anchored_ = true;
    settled_ = play.settled;
    const double firstNs = speaker.FirstWaitingNs();
    if (!std::isnan(firstNs) && firstNs < targetNs) extraLatencyNs_ = targetNs - firstNs;
    placeAt(targetNs - extraLatencyNs_);
    mapping.rate = nominalRate_;
    return 0;
  }
  if (!play.settled) return 0;  // the mapping the start gave, while the clock finds itself
  if (rate != mapping.rate) {
    // The new rate takes effect from the next sample on: the mapping pivots there.
    const int64_t pivotNs = mapping.TimeOfSample(position);
    mapping.anchorSample = mapping.SampleOfTime(pivotNs);
    mapping.anchorNs = pivotNs;
  }
  const double mappedNs = static_cast<double>(mapping.anchorNs) +
                          (static_cast<double>(position) - mapping.anchorSample) / mapping.rate;
  const double errorNs = targetNs - mappedNs;
  const bool afterPause = speaker.PauseEndedSinceAsked();
  if (!settled_) {
    // The clock has found itself: the sound moves toward it, and is placed by it (once the
    // speaker is left alone) only where the start left it so far off that the latency's room for
    // a late write is at risk (a sound server's filling request, a loop whose first requests
    // bunched or straggled).
    settled_ = true;
    placementDue_ = std::abs(errorNs) > static_cast<double>(settings_.latencyNs) / 4;
  } else if (afterPause) {
    // The first request after a pause the program made: an output may have kept a guard of
    // silence ahead of what it held (a sound server whose sink drops what it renders ahead when
    // the stream plays on), and plays all after it that much later. Nothing of the sound is lost
    // to it: the sound goes on unbroken, and is placed by the clock once the speaker is left
    // alone, where it is off by more than a clock's jitter.
    placementDue_ = placementDue_ || std::abs(errorNs) > JITTER_NS;
  } else if (play.jumpNs > 0) {
    // The output's time moved on since the last request (it ran dry, or took in a gap; the output
    // has counted it): it plays the sound to come that much later than it would have. The sound
    // goes on from where the output now is, with the latency it had.
    placeAt(targetNs);
    placementDue_ = false;
    return 0;
  }
  if (placementDue_ && LeftAlone(speaker, std::min(mappedNs, targetNs), std::max(mappedNs, targetNs))) {
    // A character may be sounding when the clock settles: a jump there would cut an element or
    // hold one. The sound is placed once the speaker is left alone, and the channel's time moves
    // with it, so that its wave goes on unbroken: the state it is in lasts that much longer or
    // shorter, and nothing else changes.
    const auto ticks = std::llround((targetNs - mappedNs) / nsPerTick_);
    const double movedNs = static_cast<double>(ticks) * nsPerTick_;
    placeAt(mappedNs + movedNs);
    placementDue_ = false;
    return ticks;
  }
  // Otherwise the mapping moves toward the clock by a small part of a sample a request, so that
  // nothing steps.
  mapping.rate = rate;
  // Less than a nanosecond is the arithmetic's, not the clock's.
  const double moveSamples =
      std::abs(errorNs) >= 1 ? std::clamp(errorNs * mapping.rate, -LARGEST_MOVE_SAMPLES, LARGEST_MOVE_SAMPLES)
                             : 0;
  mapping.anchorSample -= moveSamples;
  ppm_.store((mapping.rate / nominalRate_ - 1) * 1e6, std::memory_order_relaxed);
  return 0;
}

}  // namespace sound
