// Counts the gaps of digital silence inside a recording (see test::SilenceGaps): each is a
// dropout of the sound path. With --tone HZ, for a recording of a steady tone of HZ (as
// server_answers plays it), says of each gap whether the tone after it goes on in place (the gap
// replaced sound) or as much later as the gap was long (the gap was put in, and all after it
// plays that much late), by the tone's phase over 50 ms either side.
//
// silence_gaps FILE.wav [--tone HZ]
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/support/recording.h"

namespace {

// The tone's phase over samples [from, to), in cycles.
double PhaseCycles(const std::vector<float>& samples, size_t from, size_t to, double hz, int rate) {
  std::complex<double> sum;
  for (size_t n = from; n < to; ++n)
    sum += static_cast<double>(samples[n]) * std::polar(1.0, -2 * M_PI * hz * static_cast<double>(n) / rate);
  return std::arg(sum) / (2 * M_PI);
}

// How far a is from b, in cycles, on the circle.
double CyclesApart(double a, double b) {
  const double d = std::fmod(std::fmod(a - b, 1.0) + 1.5, 1.0) - 0.5;
  return std::abs(d);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--tone") == 0)) {
    std::fprintf(stderr, "usage: silence_gaps FILE.wav [--tone HZ]\n");
    return 2;
  }
  const double toneHz = argc == 4 ? std::atof(argv[3]) : 0;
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
  const auto span = static_cast<size_t>(rate / 20);
  for (const test::Gap& gap : gaps) {
    std::printf("gap at %.3f s: %zu samples", static_cast<double>(gap.at) / rate, gap.samples);
    const size_t after = gap.at + gap.samples;
    if (toneHz > 0 && gap.at >= first + span + 10 && after + span + 10 <= last) {
      const double moved = PhaseCycles(samples, after + 10, after + 10 + span, toneHz, rate) -
                           PhaseCycles(samples, gap.at - 10 - span, gap.at - 10, toneHz, rate);
      // A tone put off by the gap's length has moved by that many cycles less.
      const double putOff = -static_cast<double>(gap.samples) * toneHz / rate;
      const double inPlace = CyclesApart(moved, 0), late = CyclesApart(moved, putOff);
      std::printf(", the tone after it %s", CyclesApart(putOff, 0) < 0.1
                                                ? "(cannot tell: the gap is near whole cycles)"
                                            : inPlace < 0.05 ? "in place"
                                            : late < 0.05    ? "as much later as the gap"
                                                             : "neither in place nor that much later");
    }
    std::printf("\n");
    if (gap.samples > longest) longest = gap.samples;
  }
  std::printf("%.1f s of sound, %zu gaps of digital silence (longest %zu samples)\n",
              static_cast<double>(last - first) / rate, gaps.size(), longest);
  return 0;
}
