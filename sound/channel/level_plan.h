// Every level of a run's sound, planned before it is made: the square wave's and the noise's for
// the SNR asked, with room for what an HF channel, a receiver tuned off and the neighbours do to
// the sound, and the carriers' and the crashes' against the signal as the label reckons it.
#pragma once

#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "sound/channel/impairments.h"
#include "sound/channel/noise.h"

namespace sound {

struct NoiseLevels {
  double amplitude;  // of the square wave (or the gain of a signal from outside), full scale 1
  double sigma;      // of the noise
};

// What the label reckons of a signal of amplitude 1, and how loud it gets: its power S, the
// largest magnitude of its samples, and the largest of its analytic signal's (which a fade turns
// into the samples' own).
struct SignalShape {
  double power;
  double peak;
  double analyticPeak;
};

// The program's square wave at `toneHz` (the space tone), band-limited at `sampleRate`: S its
// fundamental's mean power, its peak the overshoot of a step, its analytic signal's the sum of its
// harmonics' amplitudes.
SignalShape SquareWaveShape(double toneHz, int sampleRate);

// A signal from outside at its own level, as the label reckons it: S its mean power in the label's
// band (INPUT_BAND_LOW_HZ to INPUT_BAND_HIGH_HZ, SNR_BANDWIDTH_HZ wide), through a receiver's
// filter of that passband; its peaks as its samples and its analytic signal reach them.
constexpr double INPUT_BAND_LOW_HZ = 300;
constexpr double INPUT_BAND_HIGH_HZ = INPUT_BAND_LOW_HZ + SNR_BANDWIDTH_HZ;
SignalShape InputShape(const float* samples, size_t count, int sampleRate);

// The levels of the square wave and of the noise for `snrDb` in SNR_BANDWIDTH_HZ (no noise at
// an infinite ratio), the signal a tone of `toneHz` at `sampleRate`. S is the mean power of the
// tone's fundamental as the band-limited steps pass it (the sine a decoder's filter hears, so the
// ratio means the same at every rate); the noise's one-sided density N0 = S / (SNR x 2500 Hz)
// is white noise of variance N0 x sampleRate / 2. The square wave keeps `quietAmplitude` where
// that leaves room for the noise; otherwise both are lowered together until the loudest sum of
// the two stays below full scale. `channelGain`, where the sound goes through an HF channel, is
// the largest gain it leaves room for (1 for a receiver tuned off alone): the loudest the sound
// then reaches is its analytic signal's largest magnitude times that gain.
NoiseLevels LevelsForSnr(double snrDb, int sampleRate, double toneHz, double quietAmplitude,
                         double channelGain = 0);
// The same for a signal of any shape.
NoiseLevels LevelsForSnr(double snrDb, int sampleRate, const SignalShape& shape, double quietAmplitude,
                         double channelGain);

// The levels of a file or an output: noise at `snrDb` where `noise` is set, and room for what an HF
// channel (`faded`) or a receiver tuned off (`turned`) does to the sound, against the space tone
// at `spaceHz`; the square wave keeps `quietAmplitude`, and there is no noise, where there is
// neither. Where `levelDbfs` is a number, the space tone's fundamental has that level (a sine of
// full scale being 0 dBFS) whatever the noise and the channel, and the noise is set against it:
// nothing is lowered to make room, so what goes beyond full scale clips.
NoiseLevels PlanLevels(bool noise, double snrDb, bool faded, bool turned, int sampleRate, double spaceHz,
                       double quietAmplitude, double levelDbfs = NAN);
// The same for a signal of any shape, its level `levelDbfs` that of its power S.
NoiseLevels PlanLevels(bool noise, double snrDb, bool faded, bool turned, int sampleRate,
                       const SignalShape& shape, double quietAmplitude, double levelDbfs);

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

// What a run asks of its levels, beyond what `settings` already hold (the rate, the timer's clock,
// the channel, the offset, the drift): the space tone (the signal the label reckons), the SNR where
// there is noise, the space fundamental's own level where it is fixed (NAN where the plan chooses
// it), each neighbour's and carrier's dB against the signal, and the crashes' peak. A signal from
// outside in place of the program's (`input`, its shape at its own level) is the signal the label
// reckons, kept at its own level where that leaves room, and the level fixed is its power's.
struct LevelChoices {
  double spaceHz = 0;
  std::optional<SignalShape> input;
  bool noise = false;
  double snrDb = 0;
  double levelDbfs = NAN;
  std::vector<double> neighbourDbs;
  std::vector<std::pair<double, double>> carriers;  // Hz, dB
  double qrnPeakDb = 0;
};

// Sets every level of `settings` as `choices` ask: the square wave's amplitude (or a signal's from
// outside, `inputGain`, and the square wave's for the neighbours beside it) and the noise's
// deviation (PlanLevels, with room beside ours for the neighbours in proportion, where the level
// is not fixed), each carrier's amplitude (its RMS DB against the signal's), and a crash's onset
// deviation (its power in SNR_BANDWIDTH_HZ DB against the signal's, so that it is the same at
// every rate).
void PlanRunLevels(const LevelChoices& choices, SoundSettings& settings);

}  // namespace sound
