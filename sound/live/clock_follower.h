// The mapping of machine time to a sound output's samples, following the output's clock: with
// each request the output says when its first sample plays, and the sound is kept the output's
// latency after the machine's time on that clock. It moves toward the clock by a small part of a
// sample a request, so that nothing steps; it is placed by the clock where the clock settles far
// off, once the speaker is left alone; and it starts anew from where the output is where the
// output says its time jumped.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "sound/live/play_time.h"
#include "sound/synth/speaker_synth.h"

namespace sound {

struct FollowerSettings {
  // A port write sounds this long after its machine time on the output's clock (which the
  // output's own lead follows).
  int64_t latencyNs = 60'000'000;
  // The largest correction of the assumed sound-card rate; more would pull the tones.
  double maxRateCorrectionPpm = 1000;
};

// What the follower must know of the speaker and of the program's pauses around a request.
class FollowedSpeaker {
 public:
  virtual ~FollowedSpeaker() = default;
  // The machine time of the earliest write waiting, as the program made it; NAN where none waits.
  virtual double FirstWaitingNs() const = 0;
  // The machine time of the last write applied.
  virtual double LastWriteNs() const = 0;
  // When the next write waiting is due, the pauses it comes after taken out; INFINITY where none
  // waits, -INFINITY where it waits for a pause to end.
  virtual double NextWriteNs() const = 0;
  // A pause of the program has begun and not ended.
  virtual bool PauseGoing() const = 0;
  // A pause of the program has ended since this was last asked.
  virtual bool PauseEndedSinceAsked() = 0;
};

class ClockFollower {
 public:
  // `synth` the synthesis whose mapping is followed: its rate at the nominal, on the machine's time.
  ClockFollower(const FollowerSettings& settings, const SynthSettings& synth, double nominalRate);

  // One request of the output at `play`, for `count` samples from the synthesis's next sample
  // `position`: `nowNs` its time on the output's clock, from machine time 0 with the program's
  // pauses taken out. Moves `mapping`; where the sound is placed while the speaker is left alone,
  // returns the ticks by which the channel model's time must move with it (0 otherwise).
  int64_t Follow(const PlayTime& play, double nowNs, int64_t position, FollowedSpeaker& speaker,
                 SampleMapping& mapping);

  double RateCorrectionPpm() const { return ppm_.load(std::memory_order_relaxed); }
  // The latency the sound runs with: longer than the output's for writes made before the output
  // asked for anything, which sound from the start.
  double LatencyNs() const { return static_cast<double>(settings_.latencyNs) + extraLatencyNs_; }

 private:
  // No write applied after `fromNs` less the time a character takes, none due before `toNs`, and
  // no pause going on.
  static bool LeftAlone(const FollowedSpeaker& speaker, double fromNs, double toNs);

  FollowerSettings settings_;
  double hostNsPerMachineNs_;
  double nsPerTick_;
  double nominalRate_;
  bool anchored_ = false;
  bool settled_ = false;  // the output's clock had settled at the last request
  // The clock settled far from where the start placed the sound: it is placed there once the
  // speaker is left alone.
  bool placementDue_ = false;
  double extraLatencyNs_ = 0;
  std::atomic<double> ppm_{0};
};

}  // namespace sound
