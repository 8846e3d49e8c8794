// The samples of a mono WAV file as the program writes it: 16-bit PCM or 32-bit float, plain
// RIFF, RF64, or a stream of unstated length, whatever chunks come before the samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace curve {

// False, with the reason, where the file cannot be read or is not such a file.
bool ReadWavSamples(const std::string& path, std::vector<float>& samples, int& sampleRate,
                    std::string& error);

// Where a WAV file's samples begin, past its data chunk's header, its chunks walked; 0 where it
// has none.
size_t WavDataOffset(const std::string& path);

// A WAV file of the program's read a stretch at a time, so that a file of any length takes little
// memory: its header walked once, then samples from wherever they are asked for.
class WavStream {
 public:
  WavStream() = default;
  WavStream(const WavStream&) = delete;
  WavStream& operator=(const WavStream&) = delete;
  ~WavStream();
  // False, with the reason, where the file cannot be read or is not such a file.
  bool Open(const std::string& path, std::string& error);
  int SampleRate() const { return sampleRate_; }
  int BytesPerSample() const { return bytes_; }
  // The samples its data chunk says it holds, and the bytes the file has after the data chunk's
  // header: a file written whole has as many bytes there as its samples take.
  uint64_t StatedSamples() const { return statedSamples_; }
  uint64_t BytesAfterHeader() const { return bytesAfterHeader_; }
  // The samples from `first`, `count` of them, into `out`; false where the file does not hold them.
  bool Read(uint64_t first, size_t count, std::vector<float>& out);

 private:
  int fd_ = -1;
  int sampleRate_ = 0;
  int format_ = 0;
  int bytes_ = 0;
  uint64_t dataOffset_ = 0;
  uint64_t statedSamples_ = 0;
  uint64_t bytesAfterHeader_ = 0;
  std::vector<unsigned char> raw_;
};

}  // namespace curve
