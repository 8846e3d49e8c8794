// The ideal detector of noncoherent FSK on a sound file and its truth: every start and code
// element decided by its energy at the mark's and the space's fundamental over the element, the
// timing known. Its bit error rate against theory at the label's Eb/N0 (Eb/N0 = SNR x 2500 Hz x
// the element's length), in white noise or through a Rayleigh-faded path, and how far the rate
// puts the real Eb/N0 from the label's, in dB.
//
//   ideal_detector SOUND.wav TRUTH.csv SNR_DB [awgn|rayleigh]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "curve/ideal_decoder.h"
#include "curve/truth.h"
#include "curve/wav_reader.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: ideal_detector SOUND.wav TRUTH.csv SNR_DB [awgn|rayleigh]\n");
    return 2;
  }
  int rate = 0;
  std::vector<float> samples;
  std::string error;
  if (!curve::ReadWavSamples(argv[1], samples, rate, error)) {
    std::fprintf(stderr, "ideal_detector: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  const std::vector<curve::TruthRow> truth = curve::ReadTruth(argv[2]);
  const double snrDb = std::atof(argv[3]);
  const bool rayleigh = argc > 4 && std::string(argv[4]) == "rayleigh";
  const double element = curve::ElementSamples(truth);
  if (samples.empty() || element <= 0) {
    std::fprintf(stderr, "ideal_detector: no sound or no keyed elements\n");
    return 1;
  }
  const curve::Detection found = curve::DetectElements(samples, rate, truth, element);
  const double ebN0 = std::pow(10, snrDb / 10) * 2500 * element / rate;
  const double theory = rayleigh ? curve::NoncoherentFskRayleigh(ebN0) : curve::NoncoherentFskAwgn(ebN0);
  const double real = rayleigh ? curve::RayleighEbN0Db(found.Rate()) : curve::AwgnEbN0Db(found.Rate());
  std::printf(
      "%d Hz, %s, label %.2f dB (Eb/N0 %.2f dB): %zu bits, %zu errors, rate %.5f against %.5f in theory; "
      "the rate's Eb/N0 is %+.3f dB from the label's\n",
      rate, rayleigh ? "Rayleigh" : "white noise", snrDb, 10 * std::log10(ebN0), found.bits, found.errors,
      found.Rate(), theory, real - 10 * std::log10(ebN0));
  return 0;
}
