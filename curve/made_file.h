// A file that marbleton made for a curve, checked whole before it is scored: its sound, its truth
// and its summary each written to its end and agreeing with the others. A file cut short (a full
// disk, a killed run) would read as a decoder's errors; it is a failed file instead, with the
// reason.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "curve/truth.h"
#include "curve/wav_reader.h"

namespace curve {

// What the summary tells of a file.
struct Summary {
  uint64_t samples = 0;
  long clipped = -1;        // samples clipped in the file; -1 where not told
  double realisedDb = NAN;  // the realised SNR; NAN where there is none
};
// False, with the reason, where `json` is not a whole summary.
bool ReadSummary(const std::string& json, Summary& summary, std::string& why);

struct MadeFile {
  Summary summary;
  std::vector<TruthRow> truth;
};

// `base` + .wav, .csv (the truth) and .json (the summary) checked whole, `wav` opened on the sound;
// `keyed`, where not empty, is the text every file of the curve keys, which the truth must name
// to its end. False, with the reason in a few words, where any of them is not whole.
bool CheckMadeFile(const std::string& base, const std::string& keyed, WavStream& wav, MadeFile& made,
                   std::string& why);

}  // namespace curve
