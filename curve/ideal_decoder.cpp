#include "curve/ideal_decoder.h"

#include <cmath>
#include <algorithm>
#include <complex>

namespace curve {

double Detection::Rate() const { return bits ? static_cast<double>(errors) / static_cast<double>(bits) : NAN; }

bool DecidesMark(const std::vector<float>& samples, int sampleRate, double first, double elementSamples, double markHz,
                 double spaceHz) {
  const auto begin = static_cast<long>(std::ceil(first));
  const auto end = std::min(static_cast<long>(std::floor(first + elementSamples)), static_cast<long>(samples.size()));
  // (callers keep the element within the samples; a part beyond them counts as silence)
  std::complex<double> atMark = 0, atSpace = 0;
  const std::complex<double> stepMark = std::polar(1.0, -2 * M_PI * markHz / sampleRate);
  const std::complex<double> stepSpace = std::polar(1.0, -2 * M_PI * spaceHz / sampleRate);
  std::complex<double> turnMark = 1, turnSpace = 1;
  for (long n = std::max(0L, begin); n < end; ++n) {
    const double x = samples[static_cast<size_t>(n)];
    atMark += x * turnMark;
    atSpace += x * turnSpace;
    turnMark *= stepMark;
    turnSpace *= stepSpace;
  }
  return std::norm(atMark) > std::norm(atSpace);
}

Detection DetectElements(const std::vector<float>& samples, int sampleRate, const std::vector<TruthRow>& truth,
                         double elementSamples, double toneScale, double toneOffsetHz, double sampleScale) {
  Detection detection;
  // The stop element is the mark, the start element the space.
  const KeyedTones tones = TonesOf(truth);
  for (const TruthRow& row : truth) {
    if (row.kind != "start" && row.kind != "code") continue;
    const double first = row.sample * sampleScale;
    if (std::ceil(first) < 0 || std::floor(first + elementSamples * sampleScale) > static_cast<double>(samples.size())) continue;
    const bool saidMark = DecidesMark(samples, sampleRate, first, elementSamples * sampleScale,
                                      tones.markHz * toneScale + toneOffsetHz, tones.spaceHz * toneScale + toneOffsetHz);
    ++detection.bits;
    detection.errors += saidMark != (row.toneHz == tones.markHz);
  }
  return detection;
}

std::string IdealText(const std::vector<float>& samples, int sampleRate, const std::vector<TruthRow>& truth) {
  const KeyedTones tones = TonesOf(truth);
  const double element = ElementSamples(truth);
  std::string text;
  bool right = true;
  for (const TruthRow& row : truth) {
    if (row.kind == "start") right = true;
    if (row.kind == "start" || row.kind == "code") {
      const bool inFile = std::ceil(row.sample) >= 0 && std::floor(row.sample + element) <= static_cast<double>(samples.size());
      right = right && inFile && DecidesMark(samples, sampleRate, row.sample, element, tones.markHz, tones.spaceHz) ==
                                     (row.toneHz == tones.markHz);
    }
    if (row.kind == "stop" && row.frame == "character" && row.byte >= 0 && row.byte != '\r') {
      text += right ? static_cast<char>(row.byte) : WRONG_CHARACTER;
    }
  }
  return text;
}

double NoncoherentFskAwgn(double ebN0) { return 0.5 * std::exp(-ebN0 / 2); }
double NoncoherentFskRayleigh(double ebN0) { return 1 / (2 + ebN0); }
double AwgnEbN0Db(double rate) { return 10 * std::log10(-2 * std::log(2 * rate)); }
double RayleighEbN0Db(double rate) { return 10 * std::log10(1 / rate - 2); }

double IdealCharacterErrorsAwgn(double ebN0) { return 1 - std::pow(1 - NoncoherentFskAwgn(ebN0), DECIDED_ELEMENTS); }

double IdealCharacterErrorsRayleigh(double ebN0) {
  // 1 - (1 - q)^6 for q = exp(-x ebN0 / 2) / 2, x the fade's power (exponential, mean 1), taken
  // term by term: the mean of q^k is 2^-k / (1 + k ebN0 / 2).
  double rate = 0, binomial = 1;
  for (int k = 1; k <= DECIDED_ELEMENTS; ++k) {
    binomial = binomial * (DECIDED_ELEMENTS - k + 1) / k;
    rate += (k % 2 ? 1 : -1) * binomial * std::pow(0.5, k) / (1 + k * ebN0 / 2);
  }
  return rate;
}

}  // namespace curve
