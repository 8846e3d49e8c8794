// The truth file read back, and the ideal detector of noncoherent FSK that it allows: each keyed
// element's energy at the mark's and at the space's fundamental over the element, its timing
// known from the truth, the larger taken. Its bit error rate is what theory gives for the
// signal-to-noise ratio that the sound really has, against which the program's label is checked.
#pragma once

#include <cmath>
#include <complex>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace test {

struct TruthRow {
  double sample = 0;
  double toneHz = 0;   // as the file holds it
  double keyedHz = 0;  // as the keyer keyed it
  std::string kind;  // tone, silence, start, code, stop
  int element = -1;
  int byte = -1;
  std::string character;
  std::string frame;
};

// Splits one CSV line, a quoted field's doubled quotes made one.
inline std::vector<std::string> CsvFields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      fields.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// The rows of a truth file; `header` gets its first line.
inline std::vector<TruthRow> ReadTruth(const std::string& path, std::string* header = nullptr) {
  std::ifstream in(path);
  std::string line;
  std::vector<TruthRow> rows;
  if (!std::getline(in, line)) return rows;
  if (header) *header = line;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = CsvFields(line);
    if (f.size() != 8) continue;
    TruthRow row;
    row.sample = std::atof(f[0].c_str());
    row.toneHz = std::atof(f[1].c_str());
    row.kind = f[2];
    row.element = f[3].empty() ? -1 : std::atoi(f[3].c_str());
    row.byte = f[4].empty() ? -1 : std::atoi(f[4].c_str());
    row.character = f[5];
    row.frame = f[6];
    row.keyedHz = std::atof(f[7].c_str());
    rows.push_back(row);
  }
  return rows;
}

struct Detection {
  size_t bits = 0;
  size_t errors = 0;
  double Rate() const { return bits ? static_cast<double>(errors) / static_cast<double>(bits) : NAN; }
};

// The start and code elements of `truth` decided from `samples` over `elementSamples` from each
// element's first sample: mark or space, whichever fundamental holds more energy there. The tones
// the sound carries are the truth's, times `toneScale` plus `toneOffsetHz` (a receiver tuned off,
// a clock off its rate); the samples' positions the truth's times `sampleScale`.
inline Detection DetectElements(const std::vector<float>& samples, int sampleRate, const std::vector<TruthRow>& truth,
                                double elementSamples, double toneScale = 1, double toneOffsetHz = 0,
                                double sampleScale = 1) {
  Detection detection;
  // The stop element is the mark, the start element the space.
  double markHz = 0, spaceHz = 0;
  for (const TruthRow& row : truth) {
    if (row.kind == "stop") markHz = row.toneHz;
    if (row.kind == "start") spaceHz = row.toneHz;
  }
  for (const TruthRow& row : truth) {
    if (row.kind != "start" && row.kind != "code") continue;
    const bool mark = row.toneHz == markHz;
    const double first = row.sample * sampleScale;
    const auto begin = static_cast<long>(std::ceil(first));
    const auto end = static_cast<long>(std::floor(first + elementSamples * sampleScale));
    if (begin < 0 || end > static_cast<long>(samples.size())) continue;
    std::complex<double> atMark = 0, atSpace = 0;
    const double wMark = 2 * M_PI * (markHz * toneScale + toneOffsetHz) / sampleRate;
    const double wSpace = 2 * M_PI * (spaceHz * toneScale + toneOffsetHz) / sampleRate;
    const std::complex<double> stepMark = std::polar(1.0, -wMark), stepSpace = std::polar(1.0, -wSpace);
    std::complex<double> turnMark = 1, turnSpace = 1;
    for (long n = begin; n < end; ++n) {
      const double x = samples[static_cast<size_t>(n)];
      atMark += x * turnMark;
      atSpace += x * turnSpace;
      turnMark *= stepMark;
      turnSpace *= stepSpace;
    }
    const bool saidMark = std::norm(atMark) > std::norm(atSpace);
    ++detection.bits;
    detection.errors += saidMark != mark;
  }
  return detection;
}

// Noncoherent FSK's bit error rate at `ebN0` (a ratio, not dB): in white noise, and through a
// Rayleigh-faded path.
inline double NoncoherentFskAwgn(double ebN0) { return 0.5 * std::exp(-ebN0 / 2); }
inline double NoncoherentFskRayleigh(double ebN0) { return 1 / (2 + ebN0); }
// The Eb/N0 in dB that a measured rate means on those curves.
inline double AwgnEbN0Db(double rate) { return 10 * std::log10(-2 * std::log(2 * rate)); }
inline double RayleighEbN0Db(double rate) { return 10 * std::log10(1 / rate - 2); }

}  // namespace test
