#include "sound/channel/level_plan.h"

#include <algorithm>
#include <complex>

#include "sound/channel/hf_channel.h"
#include "sound/channel/hilbert.h"
#include "sound/channel/rx_filter.h"
#include "sound/synth/band_limited_steps.h"

namespace sound {
namespace {

// The loudest sum of signal and noise, short of full scale by a margin for the high-pass's sag
// after the gate opens.
constexpr double LOUDEST = 0.97;

}  // namespace

std::vector<double> BandLimitedHarmonics(double toneHz, int sampleRate) {
  // A square wave of amplitude 1 has odd harmonics of amplitude 4 / (pi k). A step is the running
  // sum of the impulse's samples, whose gain at w (radians a sample) is the impulse's over that
  // of a running sum, 1 / (1 - e^-iw), against the continuous step's 1 / iw: the impulse's gain
  // times (w / 2) / sin(w / 2).
  const std::vector<double> impulse = BandLimitedImpulse(0);
  std::vector<double> amplitudes;
  for (int k = 1; k * toneHz < sampleRate / 2.0; k += 2) {
    std::complex<double> gain = 0;
    const double omega = 2 * M_PI * k * toneHz / sampleRate;
    for (size_t n = 0; n < impulse.size(); ++n)
      gain += impulse[n] * std::polar(1.0, -omega * static_cast<double>(n));
    amplitudes.push_back(4 / (M_PI * k) * std::abs(gain) * (omega / 2) / std::sin(omega / 2));
  }
  return amplitudes;
}

double BandLimitedFundamentalPower(double toneHz, int sampleRate) {
  const std::vector<double> harmonics = BandLimitedHarmonics(toneHz, sampleRate);
  return harmonics.empty() ? 0 : harmonics.front() * harmonics.front() / 2;
}

SignalShape SquareWaveShape(double toneHz, int sampleRate) {
  SignalShape shape{BandLimitedFundamentalPower(toneHz, sampleRate), 0, 0};
  // The band-limited square wave overshoots its level by no more than the impulse's taps summed
  // without their signs; its analytic signal's magnitude is at most the sum of its harmonics'
  // amplitudes.
  for (double tap : BandLimitedImpulse(0.5)) shape.peak += std::abs(tap);
  for (double harmonic : BandLimitedHarmonics(toneHz, sampleRate)) shape.analyticPeak += harmonic;
  return shape;
}

SignalShape InputShape(const float* samples, size_t count, int sampleRate) {
  SignalShape shape{0, 0, 0};
  // The power in the band: the samples through the band's filter, to the end of its tail.
  constexpr size_t BAND_BLOCK = 1 << 16;
  RxFilter band(sampleRate, INPUT_BAND_LOW_HZ, INPUT_BAND_HIGH_HZ);
  std::vector<float> block;
  double sum = 0;
  for (size_t at = 0; at < count + static_cast<size_t>(band.Taps()); at += BAND_BLOCK) {
    block.assign(BAND_BLOCK, 0.0f);
    for (size_t i = 0; i < BAND_BLOCK && at + i < count; ++i) block[i] = samples[at + i];
    band.Process(block.data(), static_cast<int>(BAND_BLOCK));
    for (const float x : block) sum += double{x} * x;
  }
  shape.power = count ? sum / static_cast<double>(count) : 0;
  // The analytic signal as the channel makes it: the samples and their Hilbert transform, the
  // transformer's delay of zeros after them.
  AnalyticSignal analytic(sampleRate, 0, HfChannel::LOWEST_PASSED_HZ);
  std::vector<float> frames(2 * BAND_BLOCK);
  float peak = 0, analyticSquared = 0;
  const size_t delay = static_cast<size_t>(analytic.Delay());
  for (size_t at = 0; at < count + delay; at += BAND_BLOCK) {
    const size_t part = std::min(BAND_BLOCK, count + delay - at);
    block.assign(part, 0.0f);
    for (size_t i = 0; i < part && at + i < count; ++i) block[i] = samples[at + i];
    analytic.Process(block.data(), static_cast<int>(part), frames.data());
    for (size_t i = 0; i < part; ++i) {
      const float re = frames[2 * i], im = frames[2 * i + 1];
      peak = std::max(peak, std::abs(re));
      analyticSquared = std::max(analyticSquared, re * re + im * im);
    }
  }
  shape.peak = peak;
  shape.analyticPeak = std::sqrt(double{analyticSquared});
  return shape;
}

NoiseLevels PlanLevels(bool noise, double snrDb, bool faded, bool turned, int sampleRate, double spaceHz,
                       double quietAmplitude, double levelDbfs) {
  return PlanLevels(noise, snrDb, faded, turned, sampleRate, SquareWaveShape(spaceHz, sampleRate),
                    quietAmplitude, levelDbfs);
}

NoiseLevels PlanLevels(bool noise, double snrDb, bool faded, bool turned, int sampleRate,
                       const SignalShape& shape, double quietAmplitude, double levelDbfs) {
  if (!std::isnan(levelDbfs)) {
    // The fundamental's mean power is half its amplitude squared: a full-scale sine's is 1/2.
    const double powerPerAmplitude = shape.power;
    const double amplitude = std::sqrt(std::pow(10.0, levelDbfs / 10) / 2 / powerPerAmplitude);
    const double sigma = noise ? amplitude * std::sqrt(powerPerAmplitude * sampleRate /
                                                       (2 * SNR_BANDWIDTH_HZ * std::pow(10.0, snrDb / 10)))
                               : 0;
    return {amplitude, sigma};
  }
  const double channelGain = faded ? HfChannel::PEAK_GAIN : turned ? 1 : 0;
  if (!noise && channelGain == 0) return {quietAmplitude, 0};
  return LevelsForSnr(noise ? snrDb : INFINITY, sampleRate, shape, quietAmplitude, channelGain);
}

NoiseLevels LevelsForSnr(double snrDb, int sampleRate, double toneHz, double quietAmplitude,
                         double channelGain) {
  return LevelsForSnr(snrDb, sampleRate, SquareWaveShape(toneHz, sampleRate), quietAmplitude, channelGain);
}

NoiseLevels LevelsForSnr(double snrDb, int sampleRate, const SignalShape& shape, double quietAmplitude,
                         double channelGain) {
  const double powerPerAmplitude = shape.power;
  // sigma = amplitude x noisePerAmplitude gives the ratio asked.
  const double noisePerAmplitude =
      std::sqrt(powerPerAmplitude * sampleRate / (2 * SNR_BANDWIDTH_HZ * std::pow(10.0, snrDb / 10)));
  const double peakPerAmplitude = channelGain > 0 ? shape.analyticPeak * channelGain : shape.peak;
  const double amplitude =
      std::min(quietAmplitude, LOUDEST / (peakPerAmplitude + GaussianNoise::LARGEST * noisePerAmplitude));
  return {amplitude, amplitude * noisePerAmplitude};
}

void PlanRunLevels(const LevelChoices& choices, SoundSettings& settings) {
  const ImpairmentSettings& impairments = settings.impairments;
  const int rate = settings.synth.sampleRate;
  const double spaceHz = choices.spaceHz;
  const SignalShape square = SquareWaveShape(spaceHz, rate);
  const SignalShape& shape = choices.input ? *choices.input : square;
  // A signal from outside keeps its own level where it can.
  NoiseLevels levels = PlanLevels(choices.noise, choices.snrDb, !impairments.channelPaths.empty(),
                                  impairments.offsetHz != 0 || impairments.driftHzPerMin != 0, rate, shape,
                                  choices.input ? 1.0 : double{settings.synth.amplitude}, choices.levelDbfs);
  // Neighbours add their sound to ours: the levels leave room for theirs beside it (where the level
  // is not fixed), in proportion.
  double room = 1;
  if (std::isnan(choices.levelDbfs)) {
    for (const double db : choices.neighbourDbs) room += std::pow(10.0, db / 20);
  }
  levels.amplitude /= room;
  levels.sigma /= room;
  if (choices.input) {
    // The square wave the neighbours are made against: the one of the same power as the signal.
    settings.inputGain = levels.amplitude;
    settings.synth.amplitude = static_cast<float>(levels.amplitude * std::sqrt(shape.power / square.power));
  } else {
    settings.synth.amplitude = levels.amplitude;
  }
  settings.impairments.noiseSigma = levels.sigma;
  // A carrier's level is its root mean square against the signal's; a crash's, its power as it
  // begins in the label's own band (2500 Hz) against the signal's, so that a condition is the same
  // at every rate: white noise of deviation s at rate fs holds s^2 x 2500 / (fs / 2) in that band.
  const double signalRms = levels.amplitude * std::sqrt(shape.power);
  settings.impairments.carriers.clear();
  for (const auto& [hz, db] : choices.carriers)
    settings.impairments.carriers.push_back({hz, std::sqrt(2.0) * signalRms * std::pow(10.0, db / 20)});
  settings.impairments.qrnPeakDb = choices.qrnPeakDb;
  settings.impairments.qrnOnsetSigma =
      signalRms * std::pow(10.0, choices.qrnPeakDb / 20) * std::sqrt(rate / (2 * SNR_BANDWIDTH_HZ));
}

}  // namespace sound
