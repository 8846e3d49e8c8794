#include "sound/channel/hf_channel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

std::vector<float> Through(const sound::ChannelSettings& settings, std::vector<float> samples, int block) {
  sound::HfChannel channel(settings);
  for (size_t done = 0; done < samples.size(); done += static_cast<size_t>(block)) {
    channel.Process(&samples[done], static_cast<int>(std::min<size_t>(static_cast<size_t>(block), samples.size() - done)));
  }
  return samples;
}

std::vector<float> Tone(double hz, int rate, size_t count) {
  std::vector<float> samples(count);
  for (size_t n = 0; n < count; ++n) samples[n] = static_cast<float>(0.25 * std::sin(2 * M_PI * hz * static_cast<double>(n) / rate));
  return samples;
}

// The same seed fades the sound the same way in whatever blocks it comes; another seed, another
// way.
TEST(HfChannel, SameSeedSameSoundWhateverTheBlocks) {
  sound::ChannelSettings settings{8000, {{0, 10}, {2, 10}}, 35, 7};
  const std::vector<float> tone = Tone(1331, 8000, 40'000);
  const std::vector<float> reference = Through(settings, tone, 1024);
  for (int block : {1, 7, 1000, 4096}) EXPECT_EQ(Through(settings, tone, block), reference) << block;
  settings.seed = 8;
  const std::vector<float> other = Through(settings, tone, 1024);
  size_t same = 0;
  for (size_t i = 20'000; i < other.size(); ++i) same += std::abs(other[i] - reference[i]) < 1e-4f;
  EXPECT_LT(same, 200u);
}

// An impulse through two paths 2 ms apart: the analytic signal's real part is the impulse itself
// at the earliest path's delay and again the paths' distance later, and nothing else at an even
// distance from it (the Hilbert transform's taps all lie at odd ones). Where the second path is
// the first, it is not there.
TEST(HfChannel, TwoPathsComeOutTheirDelayApart) {
  constexpr int RATE = 48000;
  for (double secondMs : {2.0, 0.5, 0.0}) {
    const sound::ChannelSettings settings{RATE, {{0, 0.01}, {secondMs, 0.01}}, 0, 3};
    sound::HfChannel channel(settings);
    std::vector<float> samples(4000, 0.0f);
    samples[0] = 1;
    channel.Process(samples.data(), static_cast<int>(samples.size()));
    const auto delay = static_cast<size_t>(channel.DelaySamples());
    const auto apart = static_cast<size_t>(std::lround(secondMs * RATE / 1000));
    std::vector<size_t> heard;
    for (size_t n = delay; n < samples.size(); n += 2) {
      if (std::abs(samples[n]) > 1e-4f) heard.push_back(n - delay);
    }
    const std::vector<size_t> expected = apart == 0 ? std::vector<size_t>{0} : std::vector<size_t>{0, apart};
    EXPECT_EQ(heard, expected) << secondMs << " ms";
  }
}

// A receiver tuned off alone moves a tone by the offset and changes nothing else: a tone at 1500
// Hz comes out a steady tone of its level at 1500 Hz plus the offset, its image on the other side
// of the carrier and what is left at 1500 Hz at least 60 dB down.
TEST(HfChannel, OffsetMovesATone) {
  constexpr int RATE = 48000;
  for (double offset : {-1000.0, -35.5, 250.0, 1000.0}) {
    sound::ChannelSettings settings{RATE, {}, offset, 1};
    std::vector<float> out = Through(settings, Tone(1500, RATE, 96'000), 1024);
    // A tone's amplitude, measured over the last second through a Hann window.
    const auto at = [&](double hz) {
      std::complex<double> sum = 0;
      double weights = 0;
      for (size_t n = 48'000; n < out.size(); ++n) {
        const double w = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(n - 48'000) / 48'000);
        sum += w * double{out[n]} * std::polar(1.0, -2 * M_PI * hz * static_cast<double>(n) / RATE);
        weights += w;
      }
      return 2 * std::abs(sum) / weights;
    };
    EXPECT_NEAR(at(1500 + offset), 0.25, 0.001) << offset;
    EXPECT_LT(at(1500 - offset), 0.25e-3) << offset;  // the image
    EXPECT_LT(at(1500), 0.25e-3) << offset;
  }
}

}  // namespace
