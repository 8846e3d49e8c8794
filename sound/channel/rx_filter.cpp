#include "sound/channel/rx_filter.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>

#include "sound/synth/band_limited_steps.h"
#include "sound/synth/vector_clones.h"

namespace sound {
namespace {

// The taps against the samples, in eight sums at once so that the loop vectorises.
SOUND_VECTOR_CLONES float Dot(const float* __restrict taps, const float* __restrict samples, size_t count) {
  float sums[8] = {};
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    for (int k = 0; k < 8; ++k)
      sums[k] += taps[i + static_cast<size_t>(k)] * samples[i + static_cast<size_t>(k)];
  }
  float sum = ((sums[0] + sums[1]) + (sums[2] + sums[3])) + ((sums[4] + sums[5]) + (sums[6] + sums[7]));
  for (; i < count; ++i) sum += taps[i] * samples[i];
  return sum;
}

// Each bin times the taps' own, written out: std::complex's product checks for infinities at
// every bin.
SOUND_VECTOR_CLONES void Multiply(float* __restrict bins, const float* __restrict by, size_t count) {
  for (size_t k = 0; k < count; ++k) {
    const float re = bins[2 * k], im = bins[2 * k + 1];
    bins[2 * k] = re * by[2 * k] - im * by[2 * k + 1];
    bins[2 * k + 1] = re * by[2 * k + 1] + im * by[2 * k];
  }
}

// Calls of fewer samples than this go through the direct form: a transform costs more.
constexpr size_t SHORTEST_TRANSFORMED = 64;

}  // namespace

RxFilter::RxFilter(int sampleRate, double lowHz, double highHz, double tiltDb) : sampleRate_(sampleRate) {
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
    if (tiltDb == 0) {
      taps_.push_back(static_cast<float>((sinc(high) - sinc(low)) * window));
      continue;
    }
    // Tilted: the band's gain exp(a (f - middle)), whose impulse is the integral of it times
    // 2 cos(2 pi f m) over the band, in closed form.
    const double a = tiltDb * std::log(10.0) / 20 / (high - low);
    const std::complex<double> s(a, 2 * M_PI * x);
    const std::complex<double> band =
        (std::exp(s * high) - std::exp(s * low)) / s * std::exp(-a * (low + high) / 2);
    taps_.push_back(static_cast<float>(2 * band.real() * window));
  }
  // A transform four times the taps or more, a power of two: each takes three quarters of its
  // length of new samples.
  fftSize_ = 1;
  while (fftSize_ < 4 * taps_.size()) fftSize_ *= 2;
  hop_ = fftSize_ - (taps_.size() - 1);
  work_.assign(taps_.size() - 1 + hop_, 0.0f);
  time_ = fftwf_alloc_real(fftSize_);
  frequency_ = reinterpret_cast<std::complex<float>*>(fftwf_alloc_complex(fftSize_ / 2 + 1));
  const int size = static_cast<int>(fftSize_);
  // Plans by FFTW's estimate and without its SIMD codelets: the same plan and the same arithmetic
  // on every machine, so that a file is the same bytes wherever it is made (the SIMD codelets
  // differ by processor, some with fused multiply-adds, and so would the files, by their rounding).
  forward_ = fftwf_plan_dft_r2c_1d(size, time_, reinterpret_cast<fftwf_complex*>(frequency_),
                                   FFTW_ESTIMATE | FFTW_NO_SIMD);
  inverse_ = fftwf_plan_dft_c2r_1d(size, reinterpret_cast<fftwf_complex*>(frequency_), time_,
                                   FFTW_ESTIMATE | FFTW_NO_SIMD);
  std::fill_n(time_, fftSize_, 0.0f);
  std::copy(taps_.begin(), taps_.end(), time_);
  fftwf_execute(static_cast<fftwf_plan>(forward_));
  spectrum_.assign(frequency_, frequency_ + fftSize_ / 2 + 1);
  for (std::complex<float>& bin : spectrum_) bin /= static_cast<float>(fftSize_);
}

RxFilter::~RxFilter() {
  fftwf_destroy_plan(static_cast<fftwf_plan>(forward_));
  fftwf_destroy_plan(static_cast<fftwf_plan>(inverse_));
  fftwf_free(time_);
  fftwf_free(frequency_);
}

double RxFilter::GainAt(double hz) const {
  std::complex<double> sum = 0;
  for (size_t i = 0; i < taps_.size(); ++i)
    sum += double{taps_[i]} * std::polar(1.0, -2 * M_PI * hz / sampleRate_ * static_cast<double>(i));
  return std::abs(sum);
}

void RxFilter::Direct(const float* work, float* out, size_t count) const {
  // work[i .. i + length) holds the samples that sample i's output takes, oldest first; the taps
  // are symmetric, so the oldest meets the first.
  for (size_t i = 0; i < count; ++i) out[i] = Dot(taps_.data(), work + i, taps_.size());
}

void RxFilter::Transformed(const float* work, float* out, size_t count) {
  const size_t before = taps_.size() - 1;
  std::copy_n(work, before + count, time_);
  std::fill(time_ + before + count, time_ + fftSize_, 0.0f);
  fftwf_execute(static_cast<fftwf_plan>(forward_));
  Multiply(reinterpret_cast<float*>(frequency_), reinterpret_cast<const float*>(spectrum_.data()),
           spectrum_.size());
  fftwf_execute(static_cast<fftwf_plan>(inverse_));
  // The first Taps() - 1 outputs wrapped round the transform; those after them are the samples'.
  std::copy_n(time_ + before, count, out);
}

void RxFilter::Process(float* samples, int count) {
  const size_t before = taps_.size() - 1;
  for (size_t done = 0, total = static_cast<size_t>(count); done < total;) {
    const size_t part = std::min(total - done, hop_);
    std::copy_n(samples + done, part, work_.data() + before);
    if (part < SHORTEST_TRANSFORMED) {
      Direct(work_.data(), samples + done, part);
    } else {
      Transformed(work_.data(), samples + done, part);
    }
    // The last Taps() - 1 samples in, for the next part.
    std::memmove(work_.data(), work_.data() + part, sizeof(float) * before);
    done += part;
  }
}

}  // namespace sound
