#include "sound/channel/random_streams.h"

namespace sound {

uint64_t StreamSeed(uint64_t seed, uint64_t stream) {
  if (stream == streams::NOISE) return seed;
  uint64_t z = seed ^ (stream * 0xD1B54A32D192ED03ULL);
  z = (z ^ (z >> 32)) * 0xDABA0B6EB09322E3ULL;
  return z ^ (z >> 29);
}

}  // namespace sound
