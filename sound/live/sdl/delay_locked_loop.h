// SDL's clock: SDL says nothing of where it plays, so the times of its callbacks, filtered, are
// its clock.
#pragma once

#include <cstdint>

#include "sound/live/play_time.h"

namespace sound {

// A second-order delay-locked loop over the times of an output's requests (F. Adriaensen, "Using
// a DLL to filter time", 2005), for an output that tells nothing but when it asks: the filtered
// time of each request and the filtered time per sample. Its bandwidth is far below the request
// rate, so that requests that bunch and straggle by a buffer do not reach the sound; wider for
// the first seconds, so that it locks soon.
class DelayLockedLoop {
 public:
  // The loop's bandwidth, by the principle of the loop: requests every 21 ms that straggle by up
  // to a buffer are filtered to a few microseconds only far below the request rate (a twentieth
  // of a hertz passes a straggle of a buffer as about 0.2 us), while a hertz at the start locks
  // within a second or two. The table of cards in the loop's tests (3 to 100 ppm either way,
  // requests bunching by a buffer) holds its rate within 0.05 ppm at 60 s with them.
  static constexpr double START_HZ = 1.0;
  static constexpr double FINAL_HZ = 0.05;
  static constexpr double NARROWING_S = 3;
  // Settled once it has run this long: the first requests of an output bunch while it starts.
  static constexpr double SETTLING_S = 2;

  // `nsPerSample` the nominal; a request further off the loop than `largestErrorNs` (the output's
  // buffer: the output ran dry, or was held up) starts the loop again from it.
  DelayLockedLoop(double nsPerSample, double largestErrorNs)
      : nominalNsPerSample_(nsPerSample), largestErrorNs_(largestErrorNs) {}

  // The request for the samples from `sample` on, made at the host's `nowNs`.
  PlayTime Request(int64_t sample, double nowNs);
  // The output was paused for `ns`: its requests come that much later from here on.
  void Shift(double ns) {
    timeNs_ += ns;
    startNs_ += ns;
  }

 private:
  double nominalNsPerSample_;
  double largestErrorNs_;
  bool started_ = false;
  double startNs_ = 0;      // when the loop started, for its bandwidth
  double timeNs_ = 0;       // the filtered time of the last request
  int64_t sample_ = 0;      // and its first sample
  double nsPerSample_ = 0;  // the filtered time per sample
};

}  // namespace sound
