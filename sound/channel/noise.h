// White Gaussian noise, the same for the same seed on every run and every machine, and never
// beyond a bound, so that a level can be chosen at which no sample clips (level_plan.h).
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace sound {

// The bandwidth in which the ratio is stated, as the field's simulators state it.
constexpr double SNR_BANDWIDTH_HZ = 2500;
// The ratios the noise is made at, from a signal well under the noise to one all but clean.
constexpr double LOWEST_SNR_DB = -20;
constexpr double HIGHEST_SNR_DB = 60;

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
  uint64_t word_ = 0;          // the random bits not yet used, 16 a sample
  int left_ = 0;               // samples left in word_
  std::vector<float> scaled_;  // the table times sigma
};

}  // namespace sound
