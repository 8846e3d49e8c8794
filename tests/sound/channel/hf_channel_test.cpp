#include "sound/channel/hf_channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

namespace {

std::vector<float> Through(const sound::ChannelSettings& settings, std::vector<float> samples, int block) {
  sound::HfChannel channel(settings);
  for (size_t done = 0; done < samples.size(); done += static_cast<size_t>(block)) {
    channel.Process(&samples[done],
                    static_cast<int>(std::min<size_t>(static_cast<size_t>(block), samples.size() - done)));
  }
  return samples;
}

std::vector<float> Tone(double hz, int rate, size_t count) {
  std::vector<float> samples(count);
  for (size_t n = 0; n < count; ++n)
    samples[n] = static_cast<float>(0.25 * std::sin(2 * M_PI * hz * static_cast<double>(n) / rate));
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

// A path's delay is its named time at every rate, a fraction of a sample included: a tone through
// one path comes out that much later than through a path of no delay with the same gains (the
// same seed), its level the same, and the channel says so. At a rate where the delay is whole
// samples, nothing but that whole delay.
TEST(HfChannel, APathIsDelayedByItsExactTime) {
  const struct {
    int rate;
    double delayMs;
  } cases[] = {{11025, 0.5}, {44100, 1.0}, {22050, 2.0}, {8000, 0.5}, {48000, 0.5}};
  for (const auto& c : cases) {
    const sound::ChannelSettings plain{c.rate, {{0, 0.01}}, 0, 5}, late{c.rate, {{c.delayMs, 0.01}}, 0, 5};
    const sound::HfChannel plainChannel(plain), lateChannel(late);
    const double apart = lateChannel.DelaySamples() - plainChannel.DelaySamples();
    const double named = c.delayMs * 1e-3 * c.rate;
    const bool whole = named == std::round(named);
    // Where the delay has a fraction, every path of the channel comes the fraction's filter's half
    // later.
    EXPECT_NEAR(apart, named + (whole ? 0 : sound::HfChannel::FRACTION_HALF), 1e-9) << c.rate;
    constexpr double HZ = 1000;
    const std::vector<float> tone = Tone(HZ, c.rate, static_cast<size_t>(c.rate));
    const std::vector<float> a = Through(plain, tone, 1024), b = Through(late, tone, 1024);
    std::complex<double> sumA = 0, sumB = 0;
    for (size_t n = static_cast<size_t>(c.rate) / 2; n < tone.size(); ++n) {
      const std::complex<double> turn = std::polar(1.0, -2 * M_PI * HZ * static_cast<double>(n) / c.rate);
      sumA += double{a[n]} * turn;
      sumB += double{b[n]} * turn;
    }
    const std::complex<double> ratio = sumB / sumA;
    const double cycles = -std::arg(ratio) / (2 * M_PI);
    const double expected = HZ * apart / c.rate;
    EXPECT_NEAR(std::remainder(cycles - expected, 1.0), 0, 2e-4)
        << c.rate << ": " << cycles * c.rate / HZ << " samples";
    EXPECT_NEAR(20 * std::log10(std::abs(ratio)), 0, 0.01) << c.rate;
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

// Each of the named channels of F.1487 is what its name says: two paths of equal power, the
// second its delay after the first (an impulse heard at both, nowhere else), and a tone through it
// fading with its Doppler spread (2 sigma, from the change of the tone's complex envelope against
// its power, over a stretch of some 300 of the fades' correlation times).
TEST(HfChannel, EachConditionOfTheStandardHasItsDelayAndItsSpread) {
  constexpr int RATE = 8000;
  const struct {
    const char* name;
    double delayMs, spreadHz;
  } conditions[] = {
      {"low-quiet", 0.5, 0.5},  {"low-moderate", 2, 1.5},  {"low-disturbed", 6, 10}, {"mid-quiet", 0.5, 0.1},
      {"mid-moderate", 1, 0.5}, {"mid-disturbed", 2, 1},   {"mid-nvis", 7, 1},       {"high-quiet", 1, 0.5},
      {"high-moderate", 3, 10}, {"high-disturbed", 7, 30},
  };
  for (const auto& condition : conditions) {
    std::vector<sound::ChannelPath> paths;
    ASSERT_TRUE(sound::ParseChannel(condition.name, paths)) << condition.name;
    ASSERT_EQ(paths.size(), 2u) << condition.name;
    EXPECT_EQ(paths[0].gainDb, paths[1].gainDb) << condition.name;

    sound::HfChannel impulse({RATE, paths, 0, 5});
    std::vector<float> samples(4000, 0.0f);
    samples[0] = 1;
    impulse.Process(samples.data(), static_cast<int>(samples.size()));
    const auto delay = static_cast<size_t>(impulse.DelaySamples());
    std::vector<size_t> heard;
    for (size_t n = delay; n < samples.size(); n += 2) {
      if (std::abs(samples[n]) > 1e-4f) heard.push_back(n - delay);
    }
    EXPECT_EQ(heard,
              (std::vector<size_t>{0, static_cast<size_t>(std::lround(condition.delayMs * RATE / 1000))}))
        << condition.name;

    // The tone's envelope every 2 ms (a whole number of the tone's image's periods, which the
    // average takes out), its change over `lag` of them.
    const double sigma = condition.spreadHz / 2;
    const double seconds = std::max(20.0, 300 / (2 * M_PI * sigma));
    const auto count = static_cast<size_t>(seconds * RATE);
    const std::vector<float> out = Through({RATE, paths, 0, 7}, Tone(1500, RATE, count), 4096);
    constexpr size_t WINDOW = 16;
    std::vector<std::complex<double>> envelope;
    for (size_t start = 8000; start + WINDOW <= out.size(); start += WINDOW) {
      std::complex<double> sum = 0;
      for (size_t n = start; n < start + WINDOW; ++n) {
        sum += double{out[n]} * std::polar(1.0, -2 * M_PI * 1500 * static_cast<double>(n) / RATE);
      }
      envelope.push_back(sum / static_cast<double>(WINDOW));
    }
    const double windowS = static_cast<double>(WINDOW) / RATE;
    const auto lag = static_cast<size_t>(std::max(1.0, std::floor(0.05 / (2 * M_PI * sigma) / windowS)));
    double power = 0, change = 0;
    for (size_t m = 0; m + lag < envelope.size(); ++m) {
      power += std::norm(envelope[m]);
      change += std::norm(envelope[m + lag] - envelope[m]);
    }
    // |h(t + T) - h(t)|^2 over |h|^2 is 2 (1 - exp(-2 pi^2 sigma^2 T^2)) for a Gaussian spectrum.
    const double T = static_cast<double>(lag) * windowS;
    const double measured = std::sqrt(-std::log(1 - change / power / 2) / (2 * M_PI * M_PI * T * T));
    EXPECT_NEAR(2 * measured, condition.spreadHz, 0.15 * condition.spreadHz) << condition.name;
    std::printf("%s: %zu envelope samples, lag %zu, 2 sigma %.4f Hz\n", condition.name, envelope.size(), lag,
                2 * measured);
  }
}

}  // namespace
