#include "sound/channel/noise.h"

#include <algorithm>
#include <cmath>

#include "sound/channel/random_streams.h"

namespace sound {
namespace {

constexpr int TABLE_BITS = 16;
constexpr size_t TABLE_SIZE = size_t{1} << TABLE_BITS;
// The normal distribution's quantile at (i + 1/2) / 65536 for every i: a sample of noise is the
// entry that 16 random bits pick. Scaled to a variance of exactly 1.
const std::vector<float>& QuantileTable() {
  static const std::vector<float> table = [] {
    std::vector<double> quantile(TABLE_SIZE);
    double x = 0;
    // From the middle outwards, each quantile found by Newton's method from the one before.
    for (size_t i = TABLE_SIZE / 2; i < TABLE_SIZE; ++i) {
      const double upper =
          1 - (static_cast<double>(i) + 0.5) / static_cast<double>(TABLE_SIZE);  // the tail beyond x
      for (int step = 0; step < 50; ++step) {
        const double tail = 0.5 * std::erfc(x / std::sqrt(2.0));
        const double density = std::exp(-x * x / 2) / std::sqrt(2 * M_PI);
        const double move = (tail - upper) / density;
        x += move;
        if (std::abs(move) < 1e-13) break;
      }
      quantile[i] = x;
      quantile[TABLE_SIZE - 1 - i] = -x;
    }
    double power = 0;
    for (double q : quantile) power += q * q;
    const double scale = 1 / std::sqrt(power / static_cast<double>(TABLE_SIZE));
    std::vector<float> scaled(TABLE_SIZE);
    for (size_t i = 0; i < TABLE_SIZE; ++i) scaled[i] = quantile[i] * scale;
    return scaled;
  }();
  return table;
}

uint64_t RotateLeft(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

GaussianNoise::GaussianNoise(uint64_t seed, float sigma) {
  // The generator's state from the seed, so that near seeds give unrelated streams.
  uint64_t mix = seed;
  for (uint64_t& word : state_) word = SplitMix64(mix);
  // The table at this level: a sample is then one look-up and one addition.
  const std::vector<float>& table = QuantileTable();
  scaled_.resize(TABLE_SIZE);
  for (size_t i = 0; i < TABLE_SIZE; ++i) scaled_[i] = sigma * table[i];
}

uint64_t GaussianNoise::Next() {
  // xoshiro256**: a 256-bit state, 64 bits a step.
  const uint64_t result = RotateLeft(state_[1] * 5, 7) * 9;
  const uint64_t t = state_[1] << 17;
  state_[2] ^= state_[0];
  state_[3] ^= state_[1];
  state_[1] ^= state_[2];
  state_[0] ^= state_[3];
  state_[2] ^= t;
  state_[3] = RotateLeft(state_[3], 45);
  return result;
}

void GaussianNoise::Add(float* out, int count) {
  const float* table = scaled_.data();
  int n = 0;
  // The bits left from the last call first, so that the noise does not depend on the blocks.
  for (; n < count && left_ > 0; ++n, --left_, word_ >>= TABLE_BITS)
    out[n] += table[word_ & (TABLE_SIZE - 1)];
  for (; n + 8 <= count; n += 8) {
    const uint64_t first = Next(), second = Next();
    out[n] += table[first & 0xFFFF];
    out[n + 1] += table[(first >> 16) & 0xFFFF];
    out[n + 2] += table[(first >> 32) & 0xFFFF];
    out[n + 3] += table[first >> 48];
    out[n + 4] += table[second & 0xFFFF];
    out[n + 5] += table[(second >> 16) & 0xFFFF];
    out[n + 6] += table[(second >> 32) & 0xFFFF];
    out[n + 7] += table[second >> 48];
  }
  while (n < count) {
    word_ = Next();
    left_ = 4;
    for (; n < count && left_ > 0; ++n, --left_, word_ >>= TABLE_BITS)
      out[n] += table[word_ & (TABLE_SIZE - 1)];
  }
}

}  // namespace sound
