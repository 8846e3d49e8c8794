// What a file holds of each steady tone: its fundamental's level, and each odd harmonic that the
// file's band keeps (below 5/12 of the rate, where the band-limited steps are cut off), in dB
// against the fundamental. Each tone is a row of the truth that lasts two seconds or more; its
// middle second is measured, with a Hann window at the exact frequency.
//
// tone_harmonics FILE.wav TRUTH.csv   (one line a tone: rate, tone, fundamental dBFS, harmonics)
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

#include "curve/truth.h"
#include "curve/wav_reader.h"

namespace {

// The amplitude of the sine at `hz` in samples [from, from + count), 1 being full scale.
double Amplitude(const std::vector<float>& samples, size_t from, size_t count, double hz, int rate) {
  std::complex<double> sum = 0;
  double weights = 0;
  const double step = 2 * M_PI * hz / rate;
  for (size_t n = 0; n < count; ++n) {
    const double w = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(n) / static_cast<double>(count));
    sum += w * static_cast<double>(samples[from + n]) * std::polar(1.0, -step * static_cast<double>(n));
    weights += w;
  }
  return 2 * std::abs(sum) / weights;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tone_harmonics FILE.wav TRUTH.csv\n");
    return 2;
  }
  std::vector<float> samples;
  int rate = 0;
  std::string error;
  if (!curve::ReadWavSamples(argv[1], samples, rate, error)) {
    std::fprintf(stderr, "tone_harmonics: cannot read %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  const std::vector<curve::TruthRow> rows = curve::ReadTruth(argv[2]);
  const double bandTop = rate * 5.0 / 12;
  for (size_t i = 0; i + 1 < rows.size(); ++i) {
    const curve::TruthRow& row = rows[i];
    const double length = rows[i + 1].sample - row.sample;
    if (row.kind != "tone" || row.toneHz <= 0 || length < 2.0 * rate) continue;
    const auto from = static_cast<size_t>(row.sample + length / 2 - rate / 2.0);
    const double fundamental = Amplitude(samples, from, static_cast<size_t>(rate), row.toneHz, rate);
    std::printf("%6d Hz  %8.2f Hz  fundamental %+7.2f dBFS", rate, row.toneHz,
                20 * std::log10(fundamental / std::sqrt(2.0)));
    for (int k = 3; k * row.toneHz < bandTop; k += 2) {
      const double harmonic = Amplitude(samples, from, static_cast<size_t>(rate), k * row.toneHz, rate);
      std::printf("  %d: %.0f Hz %+6.1f dB", k, k * row.toneHz, 20 * std::log10(harmonic / fundamental));
    }
    std::printf("\n");
  }
  return 0;
}
