// The samples of a mono WAV file as the program writes it: 16-bit PCM or 32-bit float, plain
// RIFF, RF64, or a stream of unstated length, whatever chunks come before the samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace curve {

// False, with the reason, where the file cannot be read or is not such a file.
bool ReadWavSamples(const std::string& path, std::vector<float>& samples, int& sampleRate, std::string& error);

// Where a WAV file's samples begin, past its data chunk's header, its chunks walked; 0 where it
// has none.
size_t WavDataOffset(const std::string& path);

}  // namespace curve
