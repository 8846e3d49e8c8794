#include "sound/channel/rx_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

double Db(double gain) { return 20 * std::log10(gain); }

// The receiver's passband: flat within 0.01 dB inside, half its gain at each edge, 60 dB down a
// half-transition outside, at the rates a file takes; an SSB receiver's and a narrow one.
TEST(RxFilter, PassesItsBandAndRejectsTheRest) {
  const struct {
    int rate;
    double low, high;
  } cases[] = {{8000, 300, 2700}, {48000, 300, 2700}, {11025, 1200, 1700}, {192000, 0, 3000}};
  for (const auto& c : cases) {
    const sound::RxFilter filter(c.rate, c.low, c.high);
    for (double hz = c.low + 60; hz <= c.high - 60; hz += 10)
      EXPECT_NEAR(Db(filter.GainAt(hz)), 0, 0.01) << c.rate << " " << hz;
    if (c.low > 0) {
      EXPECT_NEAR(filter.GainAt(c.low), 0.5, 0.01) << c.rate;
    }
    EXPECT_NEAR(filter.GainAt(c.high), 0.5, 0.01) << c.rate;
    for (double hz : {c.low - 50, c.low - 200, c.high + 50, c.high + 200, c.high + 1000}) {
      if (hz <= 0 || hz >= c.rate / 2.0) continue;
      EXPECT_LT(Db(filter.GainAt(hz)), -59) << c.rate << " " << hz;
    }
  }
}

// A steady tone through it comes out its delay later, the same; in blocks of any size alike,
// through the transform or the direct form as the blocks come, each sample as the convolution
// with the filter's own impulse response gives it to within 2e-6 (114 dB below the tone, far
// below the filter's 60 dB).
TEST(RxFilter, DelaysByItsCentreWhateverTheBlocks) {
  for (const int RATE : {8000, 48000}) {
    std::vector<float> tone(4 * static_cast<size_t>(RATE));
    for (size_t n = 0; n < tone.size(); ++n)
      tone[n] = static_cast<float>(0.5 * std::sin(2 * M_PI * 1234.5 * static_cast<double>(n) / RATE));
    sound::RxFilter whole(RATE, 300, 2700), pieces(RATE, 300, 2700), impulse(RATE, 300, 2700);
    std::vector<float> response(static_cast<size_t>(impulse.Taps()), 0.0f);
    response[0] = 1;
    impulse.Process(response.data(), static_cast<int>(response.size()));
    std::vector<float> once = tone, blocks = tone;
    whole.Process(once.data(), static_cast<int>(once.size()));
    for (size_t at = 0, size = 1; at < blocks.size(); at += size, size = size * 3 % 10000 + 1) {
      pieces.Process(blocks.data() + at, static_cast<int>(std::min(size, blocks.size() - at)));
    }
    double largest = 0;
    for (size_t n = 0; n < tone.size(); n += 7) {
      double expected = 0;
      for (size_t k = 0; k < response.size() && k <= n; ++k) expected += double{response[k]} * tone[n - k];
      largest = std::max({largest, std::abs(once[n] - expected), std::abs(blocks[n] - expected)});
    }
    EXPECT_LT(largest, 2e-6) << RATE;
    const auto delay = static_cast<size_t>(whole.DelaySamples());
    EXPECT_EQ(static_cast<int>(delay), whole.Taps() / 2);
    for (size_t n = static_cast<size_t>(RATE); n < tone.size(); ++n) {
      ASSERT_NEAR(once[n], tone[n - delay], 1e-3) << n;
    }
  }
}

}  // namespace
