// An output's clock: with each request for samples, when the first of them plays, as the output
// itself knows it (a sound server from its answers, SDL from its callbacks through a
// delay-locked loop), and the card's rate against the host's clock. The renderer maps machine
// time to samples through it and never learns which output it serves.
#pragma once

#include <cstdint>

namespace sound {

struct PlayTime {
  // The host's CLOCK_MONOTONIC, in ns, at which the first sample of the request plays, less a lead
  // of the output's own that stays the same for the whole run (the output's LatencyNs covers it).
  double hostNs = 0;
  // The card's time per sample on the host's clock; 0 when not known (the nominal is taken).
  double nsPerSample = 0;
  // False while the clock is still finding itself (its first requests): the sound is placed by
  // the clock once it has settled, rather than moved toward it.
  bool settled = true;
  // The output has told already of the gap that its time jumped on by since its last request.
  bool gapTold = false;
};

// A second-order delay-locked loop over the times of an output's requests (F. Adriaensen, "Using
// a DLL to filter time", 2005), for an output that tells nothing but when it asks: the filtered
// time of each request and the filtered time per sample. Its bandwidth is far below the request
// rate, so that requests that bunch and straggle by a buffer do not reach the sound; wider for
// the first seconds, so that it locks soon.
class DelayLockedLoop {
 public:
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
  // The times the loop was started again by a request far off it.
  uint64_t Restarts() const { return restarts_; }

 private:
  double nominalNsPerSample_;
  double largestErrorNs_;
  bool started_ = false;
  double startNs_ = 0;     // when the loop started, for its bandwidth
  double timeNs_ = 0;      // the filtered time of the last request
  int64_t sample_ = 0;     // and its first sample
  double nsPerSample_ = 0;  // the filtered time per sample
  uint64_t restarts_ = 0;
};

}  // namespace sound
