#include "sound/synth/band_limited_steps.h"

#include <algorithm>
#include <cmath>

#include "sound/synth/vector_clones.h"

namespace sound {
namespace {

constexpr double KAISER_BETA = 8.0;

// A step's taps added into the sound to come.
SOUND_VECTOR_CLONES void AddTaps(float* __restrict into, const float* __restrict taps, float delta) {
  for (int k = 0; k < BandLimitedSteps::KERNEL_TAPS; ++k) into[k] += delta * taps[k];
}

// The sound of `count` pending samples p, which `pending` holds after the last SHAPE_REACH - 1
// of the block before: their running sum with DC taken out by a first-order high-pass,
// y[n] = a (y[n-1] + p[n]), times `gain` / a; `before` holds the last SHAPE_REACH y. So that
// the loops vectorise, sixteen samples at a time: y[n] = a^16 y[n-16] + a S[n], where
// S[n] = p[n] + a p[n-1] + ... + a^15 p[n-15] is summed in four doublings,
// s1[n] = p[n] + a p[n-1], s2[n] = s1[n] + a^2 s1[n-2], s4[n] = s2[n] + a^4 s2[n-4],
// S[n] = s4[n] + a^8 s4[n-8]. `pending` and `work` each hold count + SHAPE_REACH - 1 samples.
constexpr int SHAPE_REACH = 16;
SOUND_VECTOR_CLONES void ShapeSamples(float* __restrict out, float* __restrict pending,
                                      float* __restrict work, int count, float a, float gain,
                                      const float* __restrict before) {
  const int total = count + SHAPE_REACH - 1;
  const float a2 = a * a, a4 = a2 * a2, a8 = a4 * a4, a16 = a8 * a8;
  for (int e = 1; e < total; ++e) work[e] = pending[e] + a * pending[e - 1];
  for (int e = 3; e < total; ++e) pending[e] = work[e] + a2 * work[e - 2];
  for (int e = 7; e < total; ++e) work[e] = pending[e] + a4 * pending[e - 4];
  for (int n = 0; n < count; ++n) out[n] = gain * (work[n + 15] + a8 * work[n + 7]);
  const int head = count < SHAPE_REACH ? count : SHAPE_REACH;
  for (int n = 0; n < head; ++n) out[n] += a16 * before[n];
  for (int n = SHAPE_REACH; n < count; ++n) out[n] += a16 * out[n - SHAPE_REACH];
}

}  // namespace

double BesselI0(double x) {
  const double quarterSquare = x * x / 4;
  double term = 1, sum = 1;
  for (int k = 1; k < 60 && term > 1e-17 * sum; ++k) {
    term *= quarterSquare / (static_cast<double>(k) * k);
    sum += term;
  }
  return sum;
}

std::vector<double> BandLimitedImpulse(double fraction) {
  constexpr int taps = BandLimitedSteps::KERNEL_TAPS;
  const double halfWidth = taps / 2.0;
  const double cutoff = 2 * (CUTOFF_TWELFTHS / 12.0);
  std::vector<double> impulse(taps);
  double sum = 0;
  for (int k = 0; k < taps; ++k) {
    const double t = k - fraction - halfWidth;  // time from the kernel's centre, in samples
    const double x = cutoff * t;
    const double sinc = x == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
    const double r = t / halfWidth;
    const double window = std::abs(r) >= 1 ? 0.0 : KaiserWindow(r, KAISER_BETA);
    impulse[static_cast<size_t>(k)] = cutoff * sinc * window;
    sum += impulse[static_cast<size_t>(k)];
  }
  // Every phase sums to exactly one, so each step lands at exactly its height.
  for (double& tap : impulse) tap /= sum;
  return impulse;
}

BandLimitedSteps::BandLimitedSteps(int sampleRate, double highPassHz, float amplitude)
    : amplitude_(amplitude), highPassCoefficient_(std::exp(-2 * M_PI * highPassHz / sampleRate)) {
  ring_.assign(1 << 14, 0.0f);
  ringMask_ = ring_.size() - 1;
  // The largest piece's working samples, so that no read allocates.
  scratch_.reserve(2 * (static_cast<size_t>(PIECE) + SHAPE_REACH - 1));
  kernel_.assign((KERNEL_PHASES + 1) * KERNEL_TAPS, 0.0f);
  for (int phase = 0; phase <= KERNEL_PHASES; ++phase) {
    const std::vector<double> taps = BandLimitedImpulse(static_cast<double>(phase) / KERNEL_PHASES);
    for (int k = 0; k < KERNEL_TAPS; ++k)
      kernel_[static_cast<size_t>(phase * KERNEL_TAPS + k)] = taps[static_cast<size_t>(k)];
  }
}

void BandLimitedSteps::Reserve(int count) {
  if (static_cast<size_t>(count) + KERNEL_TAPS + 2 <= ring_.size()) return;
  // A larger read than ever before: the ring grows once, keeping what is pending in it.
  size_t size = ring_.size();
  while (size < static_cast<size_t>(count) + KERNEL_TAPS + 2) size <<= 1;
  std::vector<float> grown(size, 0.0f);
  for (int64_t i = position_; i < position_ + KERNEL_TAPS + 2; ++i) {
    grown[static_cast<size_t>(i) & (size - 1)] = ring_[static_cast<size_t>(i) & ringMask_];
  }
  ring_.swap(grown);
  ringMask_ = size - 1;
}

void BandLimitedSteps::AddStep(double position, float delta) {
  const double whole = std::floor(position);
  const auto phase = static_cast<int>((position - whole) * KERNEL_PHASES + 0.5);  // nearest, from 0 up
  const float* taps = &kernel_[static_cast<size_t>(phase * KERNEL_TAPS)];
  const size_t first = static_cast<size_t>(static_cast<int64_t>(whole)) & ringMask_;
  if (first + KERNEL_TAPS <= ring_.size()) {
    AddTaps(&ring_[first], taps, delta);
    return;
  }
  for (int k = 0; k < KERNEL_TAPS; ++k)
    ring_[(first + static_cast<size_t>(k)) & ringMask_] += delta * taps[k];
}

void BandLimitedSteps::Read(float* out, int count) {
  // In pieces that the processor's first cache holds, with their working samples.
  for (int done = 0; done < count; done += PIECE)
    ShapePiece(out + done, position_ + done, std::min(PIECE, count - done));
  position_ += count;
}

void BandLimitedSteps::ShapePiece(float* out, int64_t from, int count) {
  // The steps' pending samples, taken from the ring (which is left empty behind them), after the
  // last fifteen of the piece before.
  constexpr int HISTORY = SHAPE_REACH - 1;
  scratch_.resize(2 * (static_cast<size_t>(count) + HISTORY));
  float* pending = scratch_.data();
  float* work = pending + count + HISTORY;
  std::copy(std::begin(pendingTail_), std::end(pendingTail_), pending);
  for (int done = 0; done < count;) {
    const size_t at = static_cast<size_t>(from + done) & ringMask_;
    const int run = static_cast<int>(std::min<size_t>(static_cast<size_t>(count - done), ring_.size() - at));
    std::copy_n(&ring_[at], run, pending + HISTORY + done);
    std::fill_n(&ring_[at], run, 0.0f);
    done += run;
  }
  std::copy_n(pending + count, HISTORY, pendingTail_);
  ShapeSamples(out, pending, work, count, highPassCoefficient_, highPassCoefficient_ * amplitude_,
               shapedTail_);
  // The last SHAPE_REACH samples made, for the next piece.
  float tail[2 * SHAPE_REACH];
  const int head = std::min(count, SHAPE_REACH);
  std::copy(std::begin(shapedTail_), std::end(shapedTail_), tail);
  std::copy_n(out, head, tail + SHAPE_REACH);
  if (count >= SHAPE_REACH)
    std::copy_n(out + count - SHAPE_REACH, SHAPE_REACH, shapedTail_);
  else
    std::copy_n(tail + count, SHAPE_REACH, shapedTail_);
}

}  // namespace sound
