#include "sound/channel/rx_filter.h"

#include <cmath>
#include <complex>

#include "sound/synth/band_limited_steps.h"
#include "sound/synth/vector_clones.h"

namespace sound {
namespace {

// The taps against the samples, in eight sums at once so that the loop vectorises.
SOUND_VECTOR_CLONES float Dot(const float* __restrict taps, const float* __restrict samples, size_t count) {
  float sums[8] = {};
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    for (int k = 0; k < 8; ++k) sums[k] += taps[i + static_cast<size_t>(k)] * samples[i + static_cast<size_t>(k)];
  }
  float sum = ((sums[0] + sums[1]) + (sums[2] + sums[3])) + ((sums[4] + sums[5]) + (sums[6] + sums[7]));
  for (; i < count; ++i) sum += taps[i] * samples[i];
  return sum;
}

}  // namespace

RxFilter::RxFilter(int sampleRate, double lowHz, double highHz) : sampleRate_(sampleRate) {
  // Kaiser's design: the length for the transition and the stopband, odd so that the delay is a
  // whole number of samples; beta for the stopband.
  const double width = 2 * M_PI * TRANSITION_HZ / sampleRate;
  const int half = KaiserHalfLength(STOPBAND_DB, width);
  const double beta = KaiserBeta(STOPBAND_DB);
  const double low = lowHz / sampleRate, high = highHz / sampleRate;  // cycles a sample
  for (int m = -half; m <= half; ++m) {
    const auto x = static_cast<double>(m);
    const auto sinc = [&](double f) { return m == 0 ? 2 * f : std::sin(2 * M_PI * f * x) / (M_PI * x); };
    const double ratio = x / (half + 1);
    const double window = KaiserWindow(ratio, beta);
    taps_.push_back(static_cast<float>((sinc(high) - sinc(low)) * window));
  }
  ring_.assign(2 * taps_.size(), 0.0f);
}

double RxFilter::GainAt(double hz) const {
  std::complex<double> sum = 0;
  for (size_t i = 0; i < taps_.size(); ++i) sum += double{taps_[i]} * std::polar(1.0, -2 * M_PI * hz / sampleRate_ * static_cast<double>(i));
  return std::abs(sum);
}

void RxFilter::Process(float* samples, int count) {
  const size_t length = taps_.size();
  for (int i = 0; i < count; ++i) {
    ring_[newest_] = ring_[newest_ + length] = samples[i];
    newest_ = newest_ + 1 == length ? 0 : newest_ + 1;
    // ring_[newest_ .. newest_ + length) holds the last `length` samples, oldest first; the taps
    // are symmetric, so the oldest meets the first.
    samples[i] = Dot(taps_.data(), ring_.data() + newest_, length);
  }
}

}  // namespace sound
