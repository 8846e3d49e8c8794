// The samples of a mono WAV file as the program writes it: 16-bit PCM or 32-bit float, plain
// RIFF, RF64, or a stream of unstated length, whatever chunks come before the samples.
#pragma once

#include <string>
#include <vector>

namespace curve {

// False, with the reason, where the file cannot be read or is not such a file.
bool ReadWavSamples(const std::string& path, std::vector<float>& samples, int& sampleRate, std::string& error);

}  // namespace curve
