// A signal from outside, read whole before the channel takes it: a sound file as libsndfile reads
// it (a WAV of 16-bit, 24-bit or float samples, and whatever else the library knows), or raw
// samples of a stated format and rate; one channel of it, as floats of full scale 1. And the same
// at another rate, by libsamplerate's medium sinc converter (121 dB, 90% of the band: beyond the
// channel's own 60 dB, and plain C, so the same bytes on every machine).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sound {

// Raw samples, little-endian, with no header: the format they are in.
enum class RawFormat { kNone, kS16, kF32 };

struct InputRequest {
  std::string path;  // "-" is standard input
  int channel = -1;  // of a stereo file: 0 the left, 1 the right; -1 a mono file
  RawFormat raw = RawFormat::kNone;
  int rawRate = 0;  // the raw samples' rate
};

struct InputSound {
  std::vector<float> samples;
  int rate = 0;
  int channels = 0;    // that the file holds
  std::string format;  // as the library names it: "WAV (Microsoft), Signed 16 bit PCM"
};

// The sound `request` names, into `sound`. False, with what was wrong in one line, where it cannot
// be read, holds no sample, is neither mono nor stereo, is stereo and no channel was chosen (or mono
// and one was), or its rate is not from `lowestRate` to `highestRate`.
bool ReadInput(const InputRequest& request, int lowestRate, int highestRate, InputSound& sound,
               std::string& problem);

// `in` taken at `ratio` times its rate into `out` (ratio 1: as it is, moved), `in` left empty.
// False, with the library's word, where the converter fails.
bool Resample(std::vector<float>&& in, double ratio, std::vector<float>& out, std::string& problem);

}  // namespace sound
