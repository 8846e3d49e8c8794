// A WAV file written as the sound is made: mono 16-bit PCM. The header is brought up to date as
// the file grows (every second of sound), when it is closed, and from a signal handler, so the
// file is whole however the program ends but for SIGKILL. Past what a WAV file's 32-bit sizes can
// say (4 GiB) it goes on as RF64: the header keeps room for RF64's 64-bit sizes in a JUNK chunk
// that readers of plain WAV pass over.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sound {

constexpr size_t WAV_HEADER_BYTES = 80;

// The header of a file of `dataBytes` bytes of samples. `streaming`: the sizes are not known
// (a pipe), and are given as the largest that RIFF can say.
void BuildWavHeader(uint8_t (&header)[WAV_HEADER_BYTES], uint64_t dataBytes, int sampleRate, bool streaming = false);

class WavFile {
 public:
  WavFile() = default;
  ~WavFile() { Close(); }
  WavFile(const WavFile&) = delete;
  WavFile& operator=(const WavFile&) = delete;

  // Creates the file, or replaces what it holds once the header is written; false, with the
  // reason, when it cannot be opened for writing or the header cannot be written (an existing
  // file is then left as it was). On a pipe or a FIFO the header says a stream of unknown length.
  bool Open(const std::string& path, int sampleRate, std::string& error);
  // Appends samples (-1 to 1). After a write has failed nothing more is written.
  void Append(const float* samples, size_t count);
  // The header brought up to date, the file closed.
  void Close();

  bool Failed() const { return failedErrno_ != 0; }
  int FailedErrno() const { return failedErrno_; }
  // Samples in the file, as its header says.
  uint64_t SamplesKept() const { return dataBytes_.load(std::memory_order_relaxed) / 2; }
  int SampleRate() const { return sampleRate_; }

  // For a signal handler: brings the header of the file now open up to date. Only
  // async-signal-safe calls.
  static void UpdateHeaderOfOpenFile();

 private:
  void WriteHeader();

  int fd_ = -1;
  bool seekable_ = false;
  int sampleRate_ = 48000;
  int failedErrno_ = 0;
  std::atomic<uint64_t> dataBytes_{0};
  uint64_t headerDueBytes_ = 0;
  std::vector<int16_t> values_;  // the samples being appended, as 16-bit values
  std::vector<uint8_t> bytes_;   // and as the file holds them, where the machine is big-endian
};

}  // namespace sound
