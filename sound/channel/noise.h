// White Gaussian noise at a stated signal-to-noise ratio, the same for the same seed on every run
// and every machine, and the levels of signal and noise that give that ratio without a sample
// ever reaching full scale.
#pragma once

#include <cmath>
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

// The levels of the square wave and of the noise for `snrDb` in SNR_BANDWIDTH_HZ (no noise at
// an infinite ratio), the signal a tone of `toneHz` at `sampleRate`. S is the mean power of the
// tone's fundamental as the band-limited steps pass it (the sine a decoder's filter hears, so the
// ratio means the same at every rate); the noise's one-sided density N0 = S / (SNR x 2500 Hz)
// is white noise of variance N0 x sampleRate / 2. The square wave keeps `quietAmplitude` where
// that leaves room for the noise; otherwise both are lowered together until the loudest sum of
// the two stays below full scale. `channelGain`, where the sound goes through an HF channel, is
// the largest gain it leaves room for (1 for a receiver tuned off alone): the loudest the sound
// then reaches is its analytic signal's largest magnitude times that gain.
NoiseLevels LevelsForSnr(double snrDb, int sampleRate, double toneHz, double quietAmplitude, double channelGain = 0);

// The levels of a file or an output: noise at `snrDb` where `noise` is set, and room for what an HF
// channel (`faded`) or a receiver tuned off (`turned`) does to the sound, against the space tone
// at `spaceHz`; the square wave keeps `quietAmplitude`, and there is no noise, where there is
// neither. Where `levelDbfs` is a number, the space tone's fundamental has that level (a sine of
// full scale being 0 dBFS) whatever the noise and the channel, and the noise is set against it:
// nothing is lowered to make room, so what goes beyond full scale clips.
NoiseLevels PlanLevels(bool noise, double snrDb, bool faded, bool turned, int sampleRate, double spaceHz, double quietAmplitude,
                       double levelDbfs = NAN);

// The amplitude of each odd harmonic (1, 3, 5...) of a square wave of amplitude 1 at `toneHz`,
// band-limited as the renderer limits its steps at `sampleRate`, up to half the rate.
std::vector<double> BandLimitedHarmonics(double toneHz, int sampleRate);

// The mean power of the fundamental of a square wave of amplitude 1 at `toneHz`, band-limited
// as the renderer limits its steps at `sampleRate`.
double BandLimitedFundamentalPower(double toneHz, int sampleRate);

// The signal's level as the SNR label reckons it: the root mean square of the fundamental of a
// square wave of `amplitude` at `toneHz` (the space tone), as the steps pass it at `sampleRate`.
// Every level given against the signal's (a crash's, a carrier's) is against this one.
inline double SignalRms(double amplitude, double toneHz, int sampleRate) {
  return amplitude * std::sqrt(BandLimitedFundamentalPower(toneHz, sampleRate));
}

}  // namespace sound
