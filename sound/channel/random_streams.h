// A run's random streams, each from the run's seed and a number of its own, every number handed
// out here: the same seed gives the same noise, fades and crashes on every run and machine, and a
// stream added never moves another.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sound {

// The seed of one of a run's streams.
uint64_t StreamSeed(uint64_t seed, uint64_t stream);

// SplitMix64: the next 64 bits of the generator whose state is `state`.
inline uint64_t SplitMix64(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

namespace streams {
// The noise: stream 0, the seed itself, so that the noise of a seed is what it always was.
constexpr uint64_t NOISE = 0;
// A path's tap, its real and imaginary parts: 1 and 2 for the first path, 3 and 4 for the
// second, and so on (up to 4 paths: 1 to 8).
constexpr uint64_t PathReal(size_t path) { return 2 * path + 1; }
constexpr uint64_t PathImaginary(size_t path) { return 2 * path + 2; }
// The seed of neighbour `index`'s own paths: 64, 80, 96...
constexpr uint64_t Neighbour(size_t index) { return 64 + 16 * index; }
// The static crashes: when each begins, and their noise.
constexpr uint64_t QRN_TIMES = 101;
constexpr uint64_t QRN_NOISE = 102;
// A lead-in drawn from a range.
constexpr uint64_t LEAD_IN = 103;
}  // namespace streams

}  // namespace sound
