// Counts the gaps of digital silence inside a recording (see test::SilenceGaps): each is a
// dropout of the sound path.
//
// silence_gaps FILE.wav
#include <cstdio>

#include "tests/support/recording.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: silence_gaps FILE.wav\n");
    return 2;
  }
  int rate = 0;
  const std::vector<float> samples = test::ReadWav(argv[1], &rate);
  if (rate <= 0) {
    std::fprintf(stderr, "silence_gaps: cannot read %s\n", argv[1]);
    return 1;
  }
  size_t longest = 0, first = 0, last = samples.size();
  while (first < last && samples[first] == 0) ++first;
  while (last > first && samples[last - 1] == 0) --last;
  const std::vector<test::Gap> gaps = test::SilenceGaps(samples);
  for (const test::Gap& gap : gaps) {
    std::printf("gap at %.3f s: %zu samples\n", static_cast<double>(gap.at) / rate, gap.samples);
    if (gap.samples > longest) longest = gap.samples;
  }
  std::printf("%.1f s of sound, %zu gaps of digital silence (longest %zu samples)\n",
              static_cast<double>(last - first) / rate, gaps.size(), longest);
  return 0;
}
