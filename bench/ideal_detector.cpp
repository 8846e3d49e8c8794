// The ideal detector of noncoherent FSK on a sound file and its truth: every start and code
// element decided by its energy at the mark's and the space's fundamental over the element, the
// timing known. Its bit error rate against theory at the label's Eb/N0 (Eb/N0 = SNR x 2500 Hz x
// the element's length), in white noise or through a Rayleigh-faded path, and how far the rate
// puts the real Eb/N0 from the label's, in dB.
//
//   ideal_detector SOUND.wav TRUTH.csv SNR_DB [awgn|rayleigh]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/ideal_detector.h"
#include "tests/support/recording.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: ideal_detector SOUND.wav TRUTH.csv SNR_DB [awgn|rayleigh]\n");
    return 2;
  }
  int rate = 0;
  const std::vector<float> samples = test::ReadWav(argv[1], &rate);
  const std::vector<test::TruthRow> truth = test::ReadTruth(argv[2]);
  const double snrDb = std::atof(argv[3]);
  const bool rayleigh = argc > 4 && std::string(argv[4]) == "rayleigh";
  // The element's length: the median distance from a code element to the next.
  std::vector<double> spans;
  for (size_t i = 0; i + 1 < truth.size(); ++i) {
    if (truth[i].kind == "code" && truth[i + 1].kind == "code") spans.push_back(truth[i + 1].sample - truth[i].sample);
  }
  if (samples.empty() || spans.empty()) {
    std::fprintf(stderr, "ideal_detector: no sound or no keyed elements\n");
    return 1;
  }
  std::nth_element(spans.begin(), spans.begin() + static_cast<long>(spans.size() / 2), spans.end());
  const double element = spans[spans.size() / 2];
  const test::Detection found = test::DetectElements(samples, rate, truth, element);
  const double ebN0 = std::pow(10, snrDb / 10) * 2500 * element / rate;
  const double theory = rayleigh ? test::NoncoherentFskRayleigh(ebN0) : test::NoncoherentFskAwgn(ebN0);
  const double real = rayleigh ? test::RayleighEbN0Db(found.Rate()) : test::AwgnEbN0Db(found.Rate());
  std::printf("%d Hz, %s, label %.2f dB (Eb/N0 %.2f dB): %zu bits, %zu errors, rate %.5f against %.5f in theory; "
              "the rate's Eb/N0 is %+.3f dB from the label's\n",
              rate, rayleigh ? "Rayleigh" : "white noise", snrDb, 10 * std::log10(ebN0), found.bits, found.errors,
              found.Rate(), theory, real - 10 * std::log10(ebN0));
  return 0;
}
