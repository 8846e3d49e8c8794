// A receiver's passband, as its IF filter shapes what it hears (the signal, the noise and every
// interferer alike): a linear-phase FIR band-pass, the difference of two windowed sincs, each
// edge at half the passband's gain (-6 dB) and TRANSITION_HZ wide, under a Kaiser window for
// STOPBAND_DB (its ripple within 0.01 dB in the passband). Every sample comes out DelaySamples()
// later, the filter's centre.
//
// The filter is long (1741 taps at 48 kHz), so the samples handed in together go through it by
// fast convolution (overlap-save, with FFTW's scalar transforms): the last Taps() - 1 samples
// before them and as many new ones as a transform holds, transformed, multiplied by the taps'
// spectrum and transformed back. No sample waits for the next call: each call's samples come out
// at once, as from the direct form, which a call of a few samples still takes.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace sound {

class RxFilter {
 public:
  static constexpr double TRANSITION_HZ = 100;
  static constexpr double STOPBAND_DB = 60;
  // The passband a single-sideband receiver has.
  static constexpr double SSB_LOW_HZ = 300;
  static constexpr double SSB_HIGH_HZ = 2700;

  // The passband from `lowHz` to `highHz` at `sampleRate`; its gain rising by `tiltDb` across it
  // (in dB along the frequency, 0 dB at its middle), as a receiver's that hears a mark weaker than
  // its space.
  RxFilter(int sampleRate, double lowHz, double highHz, double tiltDb = 0);
  static constexpr double LARGEST_TILT_DB = 20;
  ~RxFilter();
  RxFilter(const RxFilter&) = delete;
  RxFilter& operator=(const RxFilter&) = delete;

  // The next `count` samples filtered in place, whatever the blocks.
  void Process(float* samples, int count);
  int DelaySamples() const { return static_cast<int>(taps_.size() / 2); }
  int Taps() const { return static_cast<int>(taps_.size()); }
  // The filter's gain at `hz`, from its taps.
  double GainAt(double hz) const;

 private:
  // Samples [at, at + count) of the work, their Taps() - 1 before them there too, filtered into
  // `out`: directly, or through the transform.
  void Direct(const float* work, float* out, size_t count) const;
  void Transformed(const float* work, float* out, size_t count);

  int sampleRate_;
  std::vector<float> taps_;  // symmetric, so their order is the convolution's too
  // The samples of a call, the last Taps() - 1 before them first.
  std::vector<float> work_;
  size_t fftSize_ = 0;
  size_t hop_ = 0;                             // new samples a transform takes
  std::vector<std::complex<float>> spectrum_;  // the taps', scaled by 1 / fftSize_
  float* time_ = nullptr;
  std::complex<float>* frequency_ = nullptr;
  void* forward_ = nullptr;  // the transforms' plans
  void* inverse_ = nullptr;
};

}  // namespace sound
