// The ideal detector of noncoherent FSK, which knows the keying's timing from the truth: each
// keyed element decided by its energy at the mark's and at the space's fundamental over the
// element, the larger taken. Its element error rate is what theory gives for the ratio that the
// sound really has; as a decoder, it reads each character whose start and code elements it
// decided all right as that character, and any other as a wrong one.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "curve/truth.h"
#include "curve/wav_reader.h"

namespace curve {

// The elements keyed in a character frame that the ideal detector decides: the start element and
// the five code elements.
constexpr int DECIDED_ELEMENTS = 6;

struct Detection {
  size_t bits = 0;
  size_t errors = 0;
  double Rate() const;
};

// Mark, where more of the energy over `elementSamples` from `first` (a sample position) lies at the
// mark's fundamental than at the space's.
bool DecidesMark(const std::vector<float>& samples, int sampleRate, double first, double elementSamples,
                 double markHz, double spaceHz);

// The start and code elements of `truth` decided from `samples` over `elementSamples` from each
// element's first sample. The tones the sound carries are the truth's, times `toneScale` plus
// `toneOffsetHz` (a receiver tuned off, a clock off its rate); the samples' positions the truth's
// times `sampleScale`.
Detection DetectElements(const std::vector<float>& samples, int sampleRate,
                         const std::vector<TruthRow>& truth, double elementSamples, double toneScale = 1,
                         double toneOffsetHz = 0, double sampleScale = 1);

// The text the ideal detector reads: each character frame's byte where all its decided elements
// are right, WRONG_CHARACTER where any is not; the shifts and carriage returns, as KeyedText leaves
// them out, read as nothing.
constexpr char WRONG_CHARACTER = '\x01';
std::string IdealText(const std::vector<float>& samples, int sampleRate, const std::vector<TruthRow>& truth);
// The same read from a file an element at a time, in memory of an element whatever the file's
// length; false, with the reason, where the file does not hold every element or `stop` said so
// on the way (asked once an element).
bool IdealTextOfFile(WavStream& wav, const std::vector<TruthRow>& truth, std::string& text,
                     std::string& error, const std::function<bool()>& stop = {});

// Noncoherent FSK's element error rate at `ebN0` (a ratio, not dB): in white noise, and through a
// Rayleigh-faded path.
double NoncoherentFskAwgn(double ebN0);
double NoncoherentFskRayleigh(double ebN0);
// The Eb/N0 in dB that a measured element error rate means on those curves.
double AwgnEbN0Db(double rate);
double RayleighEbN0Db(double rate);
// The ideal detector's character error rate: any of a character's DECIDED_ELEMENTS wrong; in white
// noise, and through a Rayleigh-faded path whose fade holds for a character (HF's fades last
// seconds; a character, a sixth of one).
double IdealCharacterErrorsAwgn(double ebN0);
double IdealCharacterErrorsRayleigh(double ebN0);

}  // namespace curve
