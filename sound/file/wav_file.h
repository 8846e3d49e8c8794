// A WAV file written as the sound is made: mono, 16-bit PCM or 32-bit IEEE float. The header is brought up to
// date as the file grows (every second of sound), when it is closed, and from a signal handler, so the file
// is whole however the program ends but for SIGKILL. Past what a WAV file's 32-bit sizes can say (4 GiB) it
// goes on as RF64: the header keeps room for RF64's 64-bit sizes in a JUNK chunk that readers of plain WAV
// pass over.
//
// The samples are made into 16-bit values and written by a thread of the file's own, so that
// the system's time for taking them in runs beside the making of the sound; a signal handler
// waits for the blocks queued before the signal to be written.
#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sound/channel/hilbert.h"

namespace sound {

constexpr size_t WAV_HEADER_BYTES = 80;

// How each sample is stored: 16-bit PCM, full scale 32768, clipped beyond it; or 32-bit IEEE
// float, the sound as it was made, which nothing clips.
enum class SampleFormat { kPcm16, kFloat32 };
constexpr size_t BytesPerSample(SampleFormat format) { return format == SampleFormat::kFloat32 ? 4 : 2; }
// A float file's format chunk says that it has no more to say (its 18 bytes), and a fact chunk
// counts its samples, as a format other than PCM must: its header is 14 bytes longer.
constexpr size_t WAV_FLOAT_HEADER_BYTES = WAV_HEADER_BYTES + 14;

// What a file says of itself in a LIST chunk of INFO before its samples, which players, sox and
// libsndfile pass over: the program that made it (ISFT) and how (ICMT). None where both are empty.
struct WavInfo {
  std::string software;
  std::string comment;
  // No header at all: the file is its samples alone, little-endian, as the format stores them
  // (what a raw file source reads), and says nothing of itself.
  bool raw = false;
  // The analytic signal in place of the sound: two channels, I and Q, taken down by this centre
  // (AnalyticSignal, its transformer from `iqLowestHz` up); NAN: the sound itself, one channel.
  double iqCentreHz = NAN;
  double iqLowestHz = 0;
  int Channels() const { return std::isnan(iqCentreHz) ? 1 : 2; }
  bool Empty() const { return software.empty() && comment.empty(); }
};
// The longest comment a header keeps; a longer one is cut there.
constexpr size_t LONGEST_WAV_COMMENT = 2000;
// The INFO chunk's bytes in a header.
size_t WavInfoBytes(const WavInfo& info);
constexpr size_t LARGEST_WAV_INFO_BYTES = 12 + 8 + 256 + 8 + LONGEST_WAV_COMMENT + 2;
constexpr size_t LARGEST_WAV_HEADER_BYTES = WAV_FLOAT_HEADER_BYTES + LARGEST_WAV_INFO_BYTES;
inline size_t WavHeaderBytes(SampleFormat format, const WavInfo& info = {}) {
  if (info.raw) return 0;
  return (format == SampleFormat::kFloat32 ? WAV_FLOAT_HEADER_BYTES : WAV_HEADER_BYTES) + WavInfoBytes(info);
}

// The header of a file of `dataBytes` bytes of samples, WavHeaderBytes(format, info) of them into
// `header`. `streaming`: the sizes are not known (a pipe), and are given as sox takes a length not
// given. The software's name is kept to 255 bytes, the comment to LONGEST_WAV_COMMENT.
void BuildWavHeader(uint8_t* header, uint64_t dataBytes, int sampleRate, bool streaming = false,
                    SampleFormat format = SampleFormat::kPcm16, const WavInfo& info = {});

// Work done on each block of samples on the writer's thread, before it is stored, beside the
// making of the next: the file knows nothing of what it is.
using BeforeStored = std::function<void(float* samples, size_t count)>;

class WavFile {
 public:
  WavFile() = default;
  ~WavFile() { Close(); }
  WavFile(const WavFile&) = delete;
  WavFile& operator=(const WavFile&) = delete;

  // Creates the file, or replaces what it holds once the header is written; false, with the
  // reason, when it cannot be opened for writing or the header cannot be written (an existing
  // file is then left as it was, and a file made by the open is taken away). On a pipe, a FIFO or a
  // file opened to append to, the header says a stream of unknown length.
  // `beforeStored`, where given, acts on the samples as they are written.
  bool Open(const std::string& path, int sampleRate, std::string& error, BeforeStored beforeStored = {},
            SampleFormat format = SampleFormat::kPcm16, WavInfo info = {});
  // The same on a descriptor already open for writing, which the file takes over (and closes).
  // A regular file is locked for the run: a second run into it is refused.
  bool Open(int fd, int sampleRate, std::string& error, BeforeStored beforeStored = {},
            SampleFormat format = SampleFormat::kPcm16, WavInfo info = {});
  // The descriptor written to, -1 when none is open.
  int Descriptor() const { return fd_; }
  // Room for `capacity` samples (-1 to 1) to be made in, once the writer has room for another
  // block; then the first `count` of them appended, to be written soon. After a write has failed
  // nothing more is written.
  float* BlockToFill(size_t capacity);
  void AppendFilled(size_t count);
  // Every sample appended written, the header brought up to date, the file closed.
  void Close();

  bool Failed() const { return FailedErrno() != 0; }
  int FailedErrno() const { return failedErrno_.load(std::memory_order_acquire); }
  // Samples in the file, as its header says (frames of I and Q in an analytic file).
  uint64_t SamplesKept() const {
    return dataBytes_.load(std::memory_order_relaxed) / (BytesPerSample(format_) * channels_);
  }
  // Samples beyond full scale that 16 bits could not hold, each clipped to the largest value.
  uint64_t SamplesClipped() const { return clipped_.load(std::memory_order_relaxed); }
  // In a float file, which nothing clips: the samples beyond full scale, and the largest
  // magnitude of any sample (1 is full scale). Read once the file is closed.
  uint64_t SamplesBeyondFullScale() const { return beyond_; }
  float LargestMagnitude() const { return largest_; }
  int SampleRate() const { return sampleRate_; }

  // For a signal handler: brings the header of the file now open up to date. Only
  // async-signal-safe calls.
  static void UpdateHeaderOfOpenFile();

 private:
  void WriteHeader();
  // The writer's thread: writes each block as it is queued, until the file is closed.
  void WriteQueued();
  void WriteBlock(float* samples, size_t count);

  int fd_ = -1;
  bool seekable_ = false;
  int sampleRate_ = 48000;
  SampleFormat format_ = SampleFormat::kPcm16;
  WavInfo info_;
  std::atomic<uint64_t> clipped_{0};
  uint64_t beyond_ = 0;  // the writer's, until it is joined
  float largest_ = 0;
  std::atomic<int> failedErrno_{0};
  std::atomic<uint64_t> dataBytes_{0};
  // The writer's: when the header is next brought up to date, and the samples being written as
  // 16-bit values and as the file holds them.
  uint64_t headerDueBytes_ = 0;
  BeforeStored beforeStored_;
  size_t channels_ = 1;
  std::unique_ptr<AnalyticSignal> analytic_;
  std::vector<float> frames_;  // the analytic signal of a block, I and Q by turns
  std::vector<int16_t> values_;
  std::vector<uint8_t> bytes_;

  // Blocks of samples queued for the writer: blocks writtenTo_ to queuedTo_ (counted from the
  // open, each at that count modulo QUEUED_BLOCKS) wait to be written, the first of them perhaps
  // being written. A block of no samples ends the writing.
  static constexpr uint32_t QUEUED_BLOCKS = 64;
  struct Block {
    std::vector<float> samples;  // the writer's stage acts on them
    size_t count = 0;
  };
  std::array<Block, QUEUED_BLOCKS> blocks_;
  std::atomic<uint32_t> queuedTo_{0};
  std::atomic<uint32_t> writtenTo_{0};
  // One side's wait for the other's count to move.
  struct Waiting {
    std::mutex mutex;
    std::condition_variable moved;
    std::atomic<bool> waits{false};
  };
  static void AwaitChange(const std::atomic<uint32_t>& counter, uint32_t value, Waiting& waiting);
  static void Wake(Waiting& waiting);
  Waiting writer_;  // for a block
  Waiting maker_;   // for room, or for every block to be written
  // The block to queue next, once the writer has room for it; then queued.
  Block& NextBlock();
  void QueueNextBlock(size_t count);
  std::vector<float> discarded_;  // what is made after a write failed
  bool fillingDiscarded_ = false;
  std::thread writerThread_;
};

}  // namespace sound
