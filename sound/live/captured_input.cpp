#include "sound/live/captured_input.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>

namespace sound {
namespace {

// Once they are found apart, the clocks are followed by a loop of the second order on the hold's
// offset from where it settled (in seconds of sound): the offset moves the ratio at once, and its
// integral learns the clocks' difference, so that the hold comes back to where it settled and
// stays there. Critically damped, with a time constant of 100 s: the ratio moves smoothly, by a few ppm
// a second at the most, far below what a decoder follows, and a difference of 150 ppm takes the
// hold no more than a few milliseconds further.
constexpr double PROPORTIONAL_PER_S = 0.02;
constexpr double INTEGRAL_PER_S2 = 0.0001;
// The hold's average follows it over about five seconds: the times at which the input's fragments
// and the output's requests come wander by a millisecond or so, which would move the ratio by
// tens of ppm from one request to the next.
constexpr double AVERAGE_S = 5.0;
// The average has settled from the hold's first value after three of its times.
constexpr double SETTLE_S = 3 * AVERAGE_S;
// What the resampler takes beyond what a request needs, so that its filter has the samples after
// the last one it makes (its half-length is about 20), and what it takes at a time.
constexpr int LOOKAHEAD = 64;
constexpr size_t CHUNK = 16;
// The longest wait for an input's fragment that is counted in the hold: beyond it, the input is
// late.
constexpr double LATEST_FRAGMENT_NS = 20e6;

}  // namespace

CapturedInput::CapturedInput(CaptureRing& ring, int sampleRate, float gain, hw::HostClock& clock)
    : ring_(ring), clock_(clock), sampleRate_(sampleRate), gain_(gain), chunk_(CHUNK) {
  int error = 0;
  resampler_ = src_callback_new(&CapturedInput::Supply, SRC_SINC_FASTEST, 1, &error, this);
}

CapturedInput::~CapturedInput() {
  if (resampler_) src_delete(resampler_);
}

void CapturedInput::Follow(double held, int count) {
  const double dt = count / sampleRate_;
  average_ = average_ < 0 ? held : average_ + (held - average_) * std::min(1.0, dt / AVERAGE_S);
  request_ = request_ < 0 ? count : request_ + (count - request_) * std::min(1.0, dt / AVERAGE_S);
  // Between requests the hold runs down by a request: on average it holds half a request less
  // than at one.
  heldAverage_.store(average_ - request_ / 2, std::memory_order_relaxed);
  // Where the hold settles on one clock depends on how the input's fragments and the output's
  // requests come (a server's fragments may be longer than asked): its average once settled is
  // what it is kept at.
  followedS_ += dt;
  if (followedS_ < SETTLE_S) return;
  if (settled_ < 0) settled_ = average_;
  const double offsetS = (average_ - settled_) / sampleRate_;
  // Within its wander the hold leaves the ratio at exactly 1. Beyond it the loop starts from the
  // ratio it had, 1, so that the rate does not step.
  if (!following_) {
    if (std::abs(offsetS) <= WANDER_MS / 1000) return;
    following_ = true;
    integral_ = -PROPORTIONAL_PER_S * offsetS;
  }
  const double largest = LARGEST_PPM * 1e-6;
  integral_ = std::clamp(integral_ + INTEGRAL_PER_S2 * offsetS * dt, -largest, largest);
  ratio_ = 1 + std::clamp(integral_ + PROPORTIONAL_PER_S * offsetS, -largest, largest);
  ratePpm_.store((ratio_ - 1) * 1e6, std::memory_order_relaxed);
}

long CapturedInput::Supply(void* data, float** samples) {
  auto* input = static_cast<CapturedInput*>(data);
  *samples = input->chunk_.data();
  return static_cast<long>(input->ring_.Read(input->chunk_.data(), input->chunk_.size()));
}

void CapturedInput::RunDry(float* out, long made, int count) {
  std::fill(out + made, out + count, 0.0f);
  dry_.Count(static_cast<int64_t>(static_cast<double>(count - made) * 1e9 / sampleRate_));
  dryFromSample_ = taken_ + count;
  filling_ = true;
  if (resampler_) src_reset(resampler_);
}

void CapturedInput::Take(float* out, int count) {
  const double nsPerSample = 1e9 / sampleRate_;
  // The output's usual request and room beside it, or HOLD_MS where that is more.
  const auto hold = static_cast<size_t>(std::max(
      HOLD_MS * sampleRate_ / 1000, request_ + (HOLD_MS - LONGEST_USUAL_REQUEST_MS) * sampleRate_ / 1000));
  size_t held = ring_.Held();
  if (filling_) {
    if (held < hold) {
      std::fill(out, out + count, 0.0f);
      taken_ += count;
      return;
    }
    filling_ = false;
    // The hold starts at its length: what came while the output waited beyond it is let go
    // unheard (the output hears silence until now either way).
    if (held > hold) {
      ring_.Read(nullptr, held - hold);
      held = hold;
    }
    // A gap lasts from where the hold ran dry until the input is heard again.
    if (dryFromSample_ >= 0)
      dry_.Lengthen(static_cast<int64_t>(static_cast<double>(taken_ - dryFromSample_) * nsPerSample));
    dryFromSample_ = -1;
  }
  // An output that stood still: the hold is cut back to its length, the newest sound kept.
  if (held > hold + static_cast<size_t>((AHEAD_MS - HOLD_MS) * sampleRate_ / 1000)) {
    const size_t cut = held - hold;
    ring_.Read(nullptr, cut);
    cut_.Count(static_cast<int64_t>(static_cast<double>(cut) * nsPerSample));
    held = hold;
  }
  // The input comes a fragment at a time, so that the hold at a request steps by a fragment as the
  // two slide past each other: what it would hold if the input came a sample at a time is
  // followed, the samples since the last fragment counted in.
  const double sinceWriteNs = static_cast<double>(clock_.NowNs() - ring_.LastWriteNs());
  Follow(static_cast<double>(held) + std::clamp(sinceWriteNs, 0.0, LATEST_FRAGMENT_NS) / nsPerSample, count);

  // The request, with the resampler's look ahead, from what is held: where it is not all there,
  // the hold has run dry, and the output hears silence until it is whole again.
  if (static_cast<double>(held) < std::ceil(count * ratio_) + LOOKAHEAD || !resampler_) {
    RunDry(out, 0, count);
    taken_ += count;
    return;
  }
  long made = 0;
  while (made < count) {
    const long got = src_callback_read(resampler_, 1 / ratio_, count - made, out + made);
    if (got <= 0) break;
    made += got;
  }
  if (gain_ != 1) {
    for (long i = 0; i < made; ++i) out[i] *= gain_;
  }
  if (made < count) RunDry(out, made, count);
  taken_ += count;
}

}  // namespace sound
