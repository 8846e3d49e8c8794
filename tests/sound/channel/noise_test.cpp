#include "sound/channel/noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "hardware/event_queue.h"
#include "sound/channel/impairments.h"
#include "sound/channel/level_plan.h"
#include "sound/synth/speaker_synth.h"
#include "tests/support/program_settings.h"

namespace {

std::vector<float> Noise(uint64_t seed, size_t count, int block = 4096) {
  sound::GaussianNoise noise(seed, 1.0f);
  std::vector<float> samples(count, 0.0f);
  for (size_t done = 0; done < count; done += static_cast<size_t>(block)) {
    noise.Add(&samples[done], static_cast<int>(std::min<size_t>(static_cast<size_t>(block), count - done)));
  }
  return samples;
}

// The same seed gives the same noise in whatever blocks it is asked for; another seed, other
// noise.
TEST(GaussianNoise, SameSeedSameNoiseWhateverTheBlocks) {
  const std::vector<float> reference = Noise(1, 10'000);
  for (int block : {1, 3, 5, 7, 480, 1023}) EXPECT_EQ(Noise(1, 10'000, block), reference) << block;
  const std::vector<float> other = Noise(2, 10'000);
  size_t same = 0;
  for (size_t i = 0; i < other.size(); ++i) same += other[i] == reference[i];
  EXPECT_LT(same, 100u);
}

// Variance one, no bias, the normal distribution's kurtosis, and never past its bound.
TEST(GaussianNoise, IsGaussianOfVarianceOne) {
  const std::vector<float> samples = Noise(7, 1 << 21);
  double sum = 0, squares = 0, fourth = 0, largest = 0;
  for (float s : samples) {
    sum += s, squares += double{s} * s, fourth += double{s} * s * s * s;
    largest = std::max(largest, std::abs(double{s}));
  }
  const auto n = static_cast<double>(samples.size());
  const double mean = sum / n, variance = squares / n - mean * mean;
  EXPECT_NEAR(mean, 0, 0.003);
  EXPECT_NEAR(variance, 1, 0.005);
  EXPECT_NEAR(fourth / n / (variance * variance), 3, 0.1);
  EXPECT_LE(largest, sound::GaussianNoise::LARGEST);
}

// White: the power in every bin from 300 to 3000 Hz (at 48 kHz, bins of 46.9 Hz averaged over
// 512 blocks) within 1 dB of the mean.
TEST(GaussianNoise, IsFlatFrom300To3000Hz) {
  constexpr int RATE = 48000, LENGTH = 1024, BLOCKS = 512;
  const std::vector<float> samples = Noise(3, static_cast<size_t>(LENGTH) * BLOCKS);
  const int first = 300 * LENGTH / RATE + 1, last = 3000 * LENGTH / RATE;
  std::vector<std::complex<double>> turn(LENGTH);
  for (int k = 0; k < LENGTH; ++k) turn[static_cast<size_t>(k)] = std::polar(1.0, -2 * M_PI * k / LENGTH);
  std::vector<double> power(static_cast<size_t>(last + 1), 0.0);
  for (int b = 0; b < BLOCKS; ++b) {
    const float* block = &samples[static_cast<size_t>(b) * LENGTH];
    for (int bin = first; bin <= last; ++bin) {
      std::complex<double> sum = 0;
      for (int k = 0; k < LENGTH; ++k) sum += double{block[k]} * turn[static_cast<size_t>(k * bin % LENGTH)];
      power[static_cast<size_t>(bin)] += std::norm(sum);
    }
  }
  double mean = 0;
  for (int bin = first; bin <= last; ++bin) mean += power[static_cast<size_t>(bin)] / (last - first + 1);
  for (int bin = first; bin <= last; ++bin) {
    EXPECT_NEAR(10 * std::log10(power[static_cast<size_t>(bin)] / mean), 0, 1.0)
        << bin * RATE / LENGTH << " Hz";
  }
}

// A steady 1500 Hz tone rendered with and without the noise at the levels asked for: the mean
// power of the tone's fundamental against the noise's density in 2500 Hz is the ratio asked,
// within 0.1 dB, at the common rates; and the loudest sample of the two together stays short of
// full scale.
TEST(GaussianNoise, RendersTheRatioAskedWithoutClipping) {
  for (int rate : {8000, 22050, 48000}) {
    for (double snrDb : {0.0, 10.0, 20.0}) {
      const double toneHz = 1331000.0 / 887;
      const sound::NoiseLevels levels = sound::LevelsForSnr(snrDb, rate, toneHz, 0.3);
      sound::SoundSettings settings = test::ProgramSoundSettings();
      settings.synth.sampleRate = rate;
      settings.synth.amplitude = static_cast<float>(levels.amplitude);
      std::vector<float> clean(static_cast<size_t>(3 * rate)), noisy(clean.size());
      for (std::vector<float>* out : {&clean, &noisy}) {
        settings.impairments.noiseSigma = out == &noisy ? levels.sigma : 0;
        sound::SpeakerSynth synth(settings.synth);
        for (const hw::PortEvent& write : {hw::PortEvent{0, 0x43, 0xB6}, hw::PortEvent{0, 0x42, 887 & 0xFF},
                                           hw::PortEvent{0, 0x42, 887 >> 8}, hw::PortEvent{0, 0x61, 0x03}}) {
          synth.Write(write.timeNs, write.port, write.value);
        }
        const auto count = static_cast<int>(out->size());
        synth.Reserve(count);
        synth.RunTo(synth.Mapping().TimeOfSample(count));
        synth.Read(out->data(), count);
        if (auto impairments = sound::Impairments::For(rate, settings.impairments))
          impairments->Apply(out->data(), count);
      }
      double noise = 0, loudest = 0;
      std::complex<double> fundamental = 0;
      const size_t from = static_cast<size_t>(rate);  // past the high-pass's settling
      for (size_t i = from; i < clean.size(); ++i) {
        fundamental += double{clean[i]} * std::polar(1.0, -2 * M_PI * toneHz * static_cast<double>(i) / rate);
        noise += (double{noisy[i]} - clean[i]) * (double{noisy[i]} - clean[i]);
      }
      for (float s : noisy) loudest = std::max(loudest, std::abs(double{s}));
      const auto n = static_cast<double>(clean.size() - from);
      const double signal =
          2 * std::norm(fundamental / n);  // a sine's mean power, half its amplitude squared
      const double densityN0 = 2 * (noise / n) / rate;
      EXPECT_NEAR(10 * std::log10(signal / (densityN0 * sound::SNR_BANDWIDTH_HZ)), snrDb, 0.1)
          << rate << " Hz, " << snrDb;
      EXPECT_LT(loudest, 1.0) << rate << " Hz, " << snrDb;
    }
  }
  // Where there is room, the tone keeps its level.
  EXPECT_EQ(sound::LevelsForSnr(60, 48000, 1500, 0.3).amplitude, 0.3);
}

}  // namespace
