// A sound input's samples as the output asks for them: taken from the ring that the input's
// thread fills, a steady hold of them kept between the two (room for the input's fragments and
// the output's requests to arrive out of step), and the two cards' clocks followed where they
// differ: the input taken a little faster or slower through a resampler, so that the hold neither
// runs dry nor grows. Where they agree, as two streams of one server do, the input goes through at
// its own rate, the resampler's ratio exactly 1.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "hardware/machine_time.h"
#include "sound/live/capture_ring.h"
#include "sound/live/gap_ledger.h"
#include "sound/live/input_feed.h"

struct SRC_STATE_tag;

namespace sound {

class CapturedInput final : public InputFeed {
 public:
  // What is held at an output's request, before it takes its samples: an output's request (up to
  // about 40 ms on PulseAudio, 20 ms on PipeWire and SDL), an input's fragment (10 ms), the
  // resampler's look ahead, and room for the hold to wander and for the clocks to be found apart.
  // An output whose requests are longer is held for as much room beside its usual request.
  static constexpr double HOLD_MS = 70;
  static constexpr double LONGEST_USUAL_REQUEST_MS = 40;
  // How far the hold may wander from where it settled, at its average over a few seconds, before
  // the clocks are taken to differ: requests and fragments that come out of step move it by less.
  static constexpr double WANDER_MS = 10;
  // A hold this long (beside a usual request) is an output that stood still while the input went
  // on: what is beyond the hold is dropped, and told.
  static constexpr double AHEAD_MS = 250;
  // How far apart the clocks may be: a card's crystal is within about 100 ppm of its rate.
  static constexpr double LARGEST_PPM = 2000;

  // Samples of `ring` at `sampleRate`, times `gain`; `clock` the one the ring's writes are timed by.
  CapturedInput(CaptureRing& ring, int sampleRate, float gain, hw::HostClock& clock = hw::SystemClock());
  ~CapturedInput() override;
  CapturedInput(const CapturedInput&) = delete;
  CapturedInput& operator=(const CapturedInput&) = delete;

  // The output's next `count` samples. Output's thread only.
  void Take(float* out, int count) override;

  // From any thread: the times the hold ran dry (the output then heard silence until the hold was
  // whole again), the times the input ran ahead and was cut back (how long was dropped in all),
  // and how much faster than its nominal rate the input is taken, in ppm.
  Gaps Dry() const { return dry_.Read(); }
  Gaps CutBack() const { return cut_.Read(); }
  double RatePpm() const { return ratePpm_.load(std::memory_order_relaxed); }
  // How long a sample waits in the hold, on average over the last few seconds, in samples: the
  // hold's share of the latency.
  double HeldSamples() const { return heldAverage_.load(std::memory_order_relaxed); }

 private:
  // The hold's average taken after a request of `count` at `held`; the clocks followed from it.
  void Follow(double held, int count);
  // The rest of a request of `count` into `out`, from `made` on, silent: the hold ran dry, and is
  // filled again before the output hears the input.
  void RunDry(float* out, long made, int count);
  // The resampler's next samples from the ring, a chunk at a time.
  static long Supply(void* data, float** samples);

  CaptureRing& ring_;
  hw::HostClock& clock_;
  double sampleRate_;
  float gain_;
  SRC_STATE_tag* resampler_ = nullptr;
  std::vector<float> chunk_;    // what the resampler was last given
  bool filling_ = true;         // the hold is being filled before the output hears it
  int64_t dryFromSample_ = -1;  // where the hold ran dry, in the output's samples
  int64_t taken_ = 0;           // the output's samples so far
  double average_ = -1;         // the hold, averaged over a few seconds
  double request_ = -1;         // the output's requests, averaged likewise
  double followedS_ = 0;        // how long the hold has been averaged
  double settled_ = -1;         // its average once settled, which it is kept at
  bool following_ = false;      // the clocks have been found apart
  double integral_ = 0;         // the clocks' difference learnt so far, as a ratio
  double ratio_ = 1;            // input samples taken for each output sample
  GapLedger dry_, cut_;
  std::atomic<double> ratePpm_{0};
  std::atomic<double> heldAverage_{0};
};

}  // namespace sound
