// White Gaussian noise at a stated signal-to-noise ratio, the same for the same seed on every run
// and every machine, and the levels of signal and noise that give that ratio without a sample
// ever reaching full scale.
#pragma once

#include <cstdint>
#include <vector>

namespace sound {

// The bandwidth in which the ratio is stated, as the field's simulators state it.
constexpr double SNR_BANDWIDTH_HZ = 2500;

// Noise samples of variance 1, each from 16 bits of a seeded generator through a table of the
// normal distribution's quantiles: it never passes LARGEST, so that a level can be chosen at
// which no sample clips.
class GaussianNoise {
 public:
  static constexpr double LARGEST = 4.34;

  // Noise of standard deviation `sigma`; all it needs is made here, so that adding it allocates
  // nothing.
  GaussianNoise(uint64_t seed, float sigma);
  // Adds the next `count` noise samples to `out`.
  void Add(float* out, int count);

 private:
  uint64_t Next();

  uint64_t state_[4];
  uint64_t word_ = 0;  // the random bits not yet used, 16 a sample
  int left_ = 0;       // samples left in word_
  std::vector<float> scaled_;  // the table times sigma
};

struct NoiseLevels {
  double amplitude;  // of the square wave, full scale 1
  double sigma;      // of the noise
};

// The levels of the square wave and of the noise for `snrDb` in SNR_BANDWIDTH_HZ, the signal a
// tone of `toneHz` at `sampleRate`. S, the tone's mean power, is that of the square wave's
// harmonics as the band-limited steps pass them; the noise's one-sided density
// N0 = S / (SNR x 2500 Hz) is white noise of variance N0 x sampleRate / 2. The square wave keeps
// `quietAmplitude` where that leaves room for the noise; otherwise both are lowered together
// until the loudest sum of the two stays below full scale.
NoiseLevels LevelsForSnr(double snrDb, int sampleRate, double toneHz, double quietAmplitude);

// The mean power of a square wave of amplitude 1 at `toneHz`, band-limited as the renderer
// limits its steps at `sampleRate`.
double BandLimitedTonePower(double toneHz, int sampleRate);

}  // namespace sound
