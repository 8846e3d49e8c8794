// Counts the gaps of digital silence inside a recording: runs of at least eight samples that are
// exactly zero between its first and last sound. A tone of this program never holds zero that
// long, so each such run is a dropout of the sound path.
//
// silence_gaps FILE.wav
#include <cstdio>
#include <string>

#include "tests/support/recording.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: silence_gaps FILE.wav\n");
    return 2;
  }
  int rate = 0;
  const std::vector<float> samples = test::ReadWav(argv[1], &rate);
  constexpr size_t SHORTEST = 8;
  size_t first = 0, last = samples.size();
  while (first < last && samples[first] == 0) ++first;
  while (last > first && samples[last - 1] == 0) --last;
  size_t gaps = 0, longest = 0;
  for (size_t n = first; n < last;) {
    if (samples[n] != 0) {
      ++n;
      continue;
    }
    size_t end = n;
    while (end < last && samples[end] == 0) ++end;
    if (end - n >= SHORTEST) {
      ++gaps;
      if (end - n > longest) longest = end - n;
      std::printf("gap at %.3f s: %zu samples\n", static_cast<double>(n) / rate, end - n);
    }
    n = end;
  }
  std::printf("%.1f s of sound, %zu gaps of digital silence (longest %zu samples)\n",
              static_cast<double>(last - first) / (rate > 0 ? rate : 1), gaps, longest);
  return 0;
}
