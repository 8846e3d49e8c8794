#include "curve/made_file.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace curve {
namespace {

// The number after the top-level `key` of the program's summary (its keys at two blanks' indent);
// false where there is none.
bool TopLevelNumber(const std::string& json, const std::string& key, double& value) {
  const std::string field = "\n  \"" + key + "\": ";
  const size_t at = json.find(field);
  if (at == std::string::npos) return false;
  const char* begin = json.c_str() + at + field.size();
  char* end = nullptr;
  value = std::strtod(begin, &end);
  return end != begin;
}

bool ReadAll(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

bool ReadSummary(const std::string& json, Summary& summary, std::string& why) {
  // The program writes it whole at the end, the samples and the clipped count its last fields.
  if (json.rfind("{\n", 0) != 0 || json.size() < 4 || json.compare(json.size() - 2, 2, "}\n") != 0) {
    why = "its summary is not whole";
    return false;
  }
  double samples = 0, clipped = 0;
  if (!TopLevelNumber(json, "samples", samples) || samples < 0 || samples != std::floor(samples)) {
    why = "its summary does not say its length";
    return false;
  }
  summary.samples = static_cast<uint64_t>(samples);
  summary.clipped = TopLevelNumber(json, "samples_clipped", clipped) ? static_cast<long>(clipped) : -1;
  const size_t realised = json.find("\n  \"realised\": {");
  const std::string snr = "\n    \"snr_db\": ";
  const size_t at = realised == std::string::npos ? realised : json.find(snr, realised);
  summary.realisedDb = at == std::string::npos || json.compare(at + snr.size(), 4, "null") == 0
                           ? NAN
                           : std::atof(json.c_str() + at + snr.size());
  return true;
}

bool CheckMadeFile(const std::string& base, const std::string& keyed, WavStream& wav, MadeFile& made,
                   std::string& why) {
  std::string json;
  if (!ReadAll(base + ".json", json)) {
    why = "it has no summary";
    return false;
  }
  if (!ReadSummary(json, made.summary, why)) return false;
  std::string error;
  if (!wav.Open(base + ".wav", error)) {
    why = "its sound cannot be read (" + error + ")";
    return false;
  }
  const uint64_t bytes = made.summary.samples * static_cast<uint64_t>(wav.BytesPerSample());
  if (wav.StatedSamples() != made.summary.samples || wav.BytesAfterHeader() != bytes) {
    why = "its sound is not whole (" +
          std::to_string(wav.BytesAfterHeader() / static_cast<uint64_t>(wav.BytesPerSample())) +
          " samples of " + std::to_string(made.summary.samples) + ")";
    return false;
  }
  TruthShape shape;
  made.truth = ReadTruth(base + ".csv", nullptr, &shape);
  // Every row whole to its line's end, the last the silence that ends the test, within the sound.
  if (made.truth.empty() || shape.notRows > 0 || !shape.endsWithNewline ||
      made.truth.back().kind != "silence" ||
      made.truth.back().sample >= static_cast<double>(made.summary.samples)) {
    why = "its truth is not whole";
    return false;
  }
  if (!keyed.empty() && KeyedText(made.truth) != keyed) {
    why = "its truth does not name the text to its end";
    return false;
  }
  return true;
}

}  // namespace curve
