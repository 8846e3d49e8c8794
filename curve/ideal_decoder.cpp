#include "curve/ideal_decoder.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace curve {

double Detection::Rate() const {
  return bits ? static_cast<double>(errors) / static_cast<double>(bits) : NAN;
}

namespace {

// Mark, where more of the energy of `count` samples lies at the mark's fundamental than at the
// space's, each turned from the first sample on.
bool MarkOver(const float* samples, long count, int sampleRate, double markHz, double spaceHz) {
  std::complex<double> atMark = 0, atSpace = 0;
  const std::complex<double> stepMark = std::polar(1.0, -2 * M_PI * markHz / sampleRate);
  const std::complex<double> stepSpace = std::polar(1.0, -2 * M_PI * spaceHz / sampleRate);
  std::complex<double> turnMark = 1, turnSpace = 1;
  for (long n = 0; n < count; ++n) {
    const double x = samples[n];
    atMark += x * turnMark;
    atSpace += x * turnSpace;
    turnMark *= stepMark;
    turnSpace *= stepSpace;
  }
  return std::norm(atMark) > std::norm(atSpace);
}

}  // namespace

bool DecidesMark(const std::vector<float>& samples, int sampleRate, double first, double elementSamples,
                 double markHz, double spaceHz) {
  const auto begin = std::max(0L, static_cast<long>(std::ceil(first)));
  const auto end =
      std::min(static_cast<long>(std::floor(first + elementSamples)), static_cast<long>(samples.size()));
  // (callers keep the element within the samples; a part beyond them counts as silence)
  if (end <= begin) return MarkOver(nullptr, 0, sampleRate, markHz, spaceHz);
  return MarkOver(samples.data() + begin, end - begin, sampleRate, markHz, spaceHz);
}

Detection DetectElements(const std::vector<float>& samples, int sampleRate,
                         const std::vector<TruthRow>& truth, double elementSamples, double toneScale,
                         double toneOffsetHz, double sampleScale) {
  Detection detection;
  // The stop element is the mark, the start element the space.
  const KeyedTones tones = TonesOf(truth);
  for (const TruthRow& row : truth) {
    if (row.kind != "start" && row.kind != "code") continue;
    const double first = row.sample * sampleScale;
    if (std::ceil(first) < 0 ||
        std::floor(first + elementSamples * sampleScale) > static_cast<double>(samples.size()))
      continue;
    const bool saidMark =
        DecidesMark(samples, sampleRate, first, elementSamples * sampleScale,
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
      const bool inFile = std::ceil(row.sample) >= 0 &&
                          std::floor(row.sample + element) <= static_cast<double>(samples.size());
      right = right && inFile &&
              DecidesMark(samples, sampleRate, row.sample, element, tones.markHz, tones.spaceHz) ==
                  (row.toneHz == tones.markHz);
    }
    if (row.kind == "stop" && row.frame == "character" && row.byte >= 0 && row.byte != '\r') {
      text += right ? static_cast<char>(row.byte) : WRONG_CHARACTER;
    }
  }
  return text;
}

bool IdealTextOfFile(WavStream& wav, const std::vector<TruthRow>& truth, std::string& text,
                     std::string& error, const std::function<bool()>& stop) {
  const KeyedTones tones = TonesOf(truth);
  const double element = ElementSamples(truth);
  const int sampleRate = wav.SampleRate();
  std::vector<float> samples;
  text.clear();
  bool right = true;
  for (const TruthRow& row : truth) {
    if (row.kind == "start") right = true;
    if (row.kind == "start" || row.kind == "code") {
      if (stop && stop()) {
        error = "stopped";
        return false;
      }
      const auto begin = static_cast<long>(std::ceil(row.sample));
      const auto end = static_cast<long>(std::floor(row.sample + element));
      if (begin < 0 || end < begin ||
          !wav.Read(static_cast<uint64_t>(begin), static_cast<size_t>(end - begin), samples)) {
        error = "the file ends before the element keyed at sample " + std::to_string(begin);
        return false;
      }
      right = right && MarkOver(samples.data(), end - begin, sampleRate, tones.markHz, tones.spaceHz) ==
                           (row.toneHz == tones.markHz);
    }
    if (row.kind == "stop" && row.frame == "character" && row.byte >= 0 && row.byte != '\r') {
      text += right ? static_cast<char>(row.byte) : WRONG_CHARACTER;
    }
  }
  return true;
}

double NoncoherentFskAwgn(double ebN0) { return 0.5 * std::exp(-ebN0 / 2); }
double NoncoherentFskRayleigh(double ebN0) { return 1 / (2 + ebN0); }
double AwgnEbN0Db(double rate) { return 10 * std::log10(-2 * std::log(2 * rate)); }
double RayleighEbN0Db(double rate) { return 10 * std::log10(1 / rate - 2); }

double IdealCharacterErrorsAwgn(double ebN0) {
  return 1 - std::pow(1 - NoncoherentFskAwgn(ebN0), DECIDED_ELEMENTS);
}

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
