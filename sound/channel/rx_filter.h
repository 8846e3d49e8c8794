// A receiver's passband, as its IF filter shapes what it hears (the signal, the noise and every
// interferer alike): a linear-phase FIR band-pass, the difference of two windowed sincs, each
// edge at half the passband's gain (-6 dB) and TRANSITION_HZ wide, under a Kaiser window for
// STOPBAND_DB (its ripple within 0.01 dB in the passband). Every sample comes out DelaySamples()
// later, the filter's centre.
#pragma once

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

  // The passband from `lowHz` to `highHz` at `sampleRate`.
  RxFilter(int sampleRate, double lowHz, double highHz);

  // The next `count` samples filtered in place, whatever the blocks.
  void Process(float* samples, int count);
  int DelaySamples() const { return static_cast<int>(taps_.size() / 2); }
  int Taps() const { return static_cast<int>(taps_.size()); }
  // The filter's gain at `hz`, from its taps.
  double GainAt(double hz) const;

 private:
  int sampleRate_;
  std::vector<float> taps_;  // symmetric, so their order is the convolution's too
  std::vector<float> ring_;  // the last Taps() samples in, twice over, oldest first from newest_
  size_t newest_ = 0;
};

}  // namespace sound
