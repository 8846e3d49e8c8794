#include "sound/file/wav_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>

#include "sound/file/run_file.h"
#include "sound/synth/vector_clones.h"

namespace sound {
namespace {

// What the 32-bit sizes of a plain WAV file can say.
constexpr uint64_t LARGEST_WAV_RIFF_BYTES = 0xFFFFFFFF;

// The data's size in the header of a stream whose length is not known.
constexpr uint32_t UNSTATED_DATA_BYTES = 0x7FFFF000;

std::atomic<WavFile*> openFile{nullptr};

void Put32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void Put64(uint8_t* at, uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void Put16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

// Writes all of `bytes` at `offset`, or at the end when offset is negative; the bytes written.
size_t WriteAll(int fd, const uint8_t* bytes, size_t count, off_t offset) {
  size_t done = 0;
  while (done < count) {
    const ssize_t written = offset < 0
                                ? write(fd, bytes + done, count - done)
                                : pwrite(fd, bytes + done, count - done, offset + static_cast<off_t>(done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    done += static_cast<size_t>(written);
  }
  return done;
}

// Full scale is 32768, as readers divide by it; +1 itself is clipped to the largest value.
// Rounded to the nearest (an even one at a half) by adding and taking away 1.5 x 2^23, which
// leaves no fraction in a float: the loop vectorises, without a library call a sample. The
// samples that were clipped, beyond what 16 bits hold once rounded, are counted.
SOUND_VECTOR_CLONES uint32_t ToSixteenBits(const float* __restrict samples, int16_t* __restrict values,
                                           size_t count) {
  constexpr float ROUNDING = 12582912.0f;
  uint32_t clipped = 0;
  for (size_t i = 0; i < count; ++i) {
    float scaled = samples[i] * 32768.0f;
    clipped += static_cast<uint32_t>(scaled >= 32767.5f) + static_cast<uint32_t>(scaled < -32768.5f);
    scaled = scaled < 32767.0f ? scaled : 32767.0f;
    scaled = scaled > -32768.0f ? scaled : -32768.0f;
    values[i] = static_cast<int16_t>(static_cast<int32_t>((scaled + ROUNDING) - ROUNDING));
  }
  return clipped;
}

// A float file's samples beyond full scale, counted, and the largest magnitude among them all.
SOUND_VECTOR_CLONES uint32_t BeyondFullScale(const float* __restrict samples, size_t count, float& largest) {
  uint32_t beyond = 0;
  float most = largest;
  for (size_t i = 0; i < count; ++i) {
    const float magnitude = std::fabs(samples[i]);
    beyond += static_cast<uint32_t>(magnitude > 1.0f);
    most = magnitude > most ? magnitude : most;
  }
  largest = most;
  return beyond;
}

constexpr size_t LONGEST_WAV_SOFTWARE = 255;

// An INFO text as its chunk holds it: cut to `longest`, ended by a NUL, padded to an even size.
size_t InfoTextBytes(const std::string& text, size_t longest) {
  return (std::min(text.size(), longest) + 2) & ~size_t{1};
}

uint8_t* PutInfoText(uint8_t* at, const char* id, const std::string& text, size_t longest) {
  const size_t length = std::min(text.size(), longest);
  std::memcpy(at, id, 4);
  Put32(at + 4, static_cast<uint32_t>(length + 1));
  std::memcpy(at + 8, text.data(), length);  // the NUL and the pad are the header's zeros
  return at + 8 + InfoTextBytes(text, longest);
}

}  // namespace

size_t WavInfoBytes(const WavInfo& info) {
  if (info.Empty()) return 0;
  return 12 + 8 + InfoTextBytes(info.software, LONGEST_WAV_SOFTWARE) + 8 +
         InfoTextBytes(info.comment, LONGEST_WAV_COMMENT);
}

void BuildWavHeader(uint8_t* header, uint64_t dataBytes, int sampleRate, bool streaming, SampleFormat format,
                    const WavInfo& info) {
  const auto bytesPerSample = static_cast<uint16_t>(BytesPerSample(format));
  const auto channels = static_cast<uint16_t>(info.Channels());
  const auto frameBytes = static_cast<uint16_t>(bytesPerSample * channels);
  const bool floating = format == SampleFormat::kFloat32;
  const size_t headerBytes = WavHeaderBytes(format, info);
  if (headerBytes == 0) return;
  std::memset(header, 0, headerBytes);
  const uint64_t afterRiffSize = headerBytes - 8;
  const uint64_t riffBytes = dataBytes + afterRiffSize;
  // A stream of unknown length says so as plain RIFF: its data's size is the value that sox takes
  // for a length not given (0x7FFFF000), and sox, libsndfile and Python's wave module alike then
  // read the samples to the end of the stream, sox without a warning of a premature end.
  const bool large = !streaming && riffBytes > LARGEST_WAV_RIFF_BYTES;
  std::memcpy(header + 0, large ? "RF64" : "RIFF", 4);
  Put32(header + 4, large       ? 0xFFFFFFFF
                    : streaming ? static_cast<uint32_t>(UNSTATED_DATA_BYTES + afterRiffSize)
                                : static_cast<uint32_t>(riffBytes));
  std::memcpy(header + 8, "WAVE", 4);
  // RF64's sizes, or as much room for them kept in a chunk that readers pass over.
  std::memcpy(header + 12, large ? "ds64" : "JUNK", 4);
  Put32(header + 16, 28);
  if (large) {
    Put64(header + 20, riffBytes);
    Put64(header + 28, dataBytes);
    Put64(header + 36, dataBytes / frameBytes);
    Put32(header + 44, 0);  // no table of other chunks' sizes
  }
  std::memcpy(header + 48, "fmt ", 4);
  Put32(header + 52, floating ? 18 : 16);
  Put16(header + 56, floating ? 3 : 1);  // IEEE float, or PCM
  Put16(header + 58, channels);          // mono, or I and Q
  Put32(header + 60, static_cast<uint32_t>(sampleRate));
  Put32(header + 64, static_cast<uint32_t>(sampleRate) * frameBytes);
  Put16(header + 68, frameBytes);
  Put16(header + 70, static_cast<uint16_t>(8 * bytesPerSample));
  uint8_t* data = header + 72;
  if (floating) {
    Put16(header + 72, 0);  // no extension
    std::memcpy(header + 74, "fact", 4);
    Put32(header + 78, 4);
    const uint64_t samples = streaming ? UNSTATED_DATA_BYTES / frameBytes : dataBytes / frameBytes;
    Put32(header + 82, large ? 0xFFFFFFFF : static_cast<uint32_t>(samples));
    data = header + 86;
  }
  if (!info.Empty()) {
    std::memcpy(data, "LIST", 4);
    Put32(data + 4, static_cast<uint32_t>(WavInfoBytes(info) - 8));
    std::memcpy(data + 8, "INFO", 4);
    data = PutInfoText(data + 12, "ISFT", info.software, LONGEST_WAV_SOFTWARE);
    data = PutInfoText(data, "ICMT", info.comment, LONGEST_WAV_COMMENT);
  }
  std::memcpy(data, "data", 4);
  Put32(data + 4, large ? 0xFFFFFFFF : streaming ? UNSTATED_DATA_BYTES : static_cast<uint32_t>(dataBytes));
}

bool WavFile::Open(const std::string& path, int sampleRate, std::string& error, BeforeStored beforeStored,
                   SampleFormat format, WavInfo info) {
  // Not emptied at the open: a file that is there is replaced only once the new header is in it,
  // so that an open that fails (no room, a file size limit) leaves it as it was.
  // A file made here and refused all the same (no room for its header) is taken away again.
  bool made = false;
  const int fd = OpenForWriting(path, made);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  const bool opened = Open(fd, sampleRate, error, std::move(beforeStored), format, std::move(info));
  if (!opened && made) unlink(path.c_str());
  return opened;
}

bool WavFile::Open(int fd, int sampleRate, std::string& error, BeforeStored beforeStored, SampleFormat format,
                   WavInfo info) {
  struct stat status {};
  const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  // Two runs into one file would mix their sound in it: the second is refused before it writes.
  if (!LockForTheRun(fd, error)) {
    close(fd);
    return false;
  }
  // A file opened to append to (standard output sent by >>) keeps what it holds: the sound is
  // added after it as a stream, whose header is never written again.
  const int flags = fcntl(fd, F_GETFL);
  const bool appending = flags != -1 && (flags & O_APPEND);
  seekable_ = !appending && lseek(fd, 0, SEEK_SET) == 0;
  uint8_t header[LARGEST_WAV_HEADER_BYTES];
  const size_t headerBytes = WavHeaderBytes(format, info);
  BuildWavHeader(header, 0, sampleRate, !seekable_, format, info);
  errno = 0;
  const bool written = seekable_ ? WriteAll(fd, header, headerBytes, 0) == headerBytes
                                 : WriteAll(fd, header, headerBytes, -1) == headerBytes;
  // The samples go on after the header, whatever the file held beyond it before.
  if (!written || (regular && seekable_ && ftruncate(fd, static_cast<off_t>(headerBytes)) != 0) ||
      (seekable_ && lseek(fd, static_cast<off_t>(headerBytes), SEEK_SET) < 0)) {
    error = errno ? std::strerror(errno) : "the header could not be written";
    close(fd);
    return false;
  }
  fd_ = fd;
  sampleRate_ = sampleRate;
  format_ = format;
  info_ = std::move(info);
  clipped_ = 0;
  beyond_ = 0;
  largest_ = 0;
  beforeStored_ = std::move(beforeStored);
  channels_ = static_cast<size_t>(info_.Channels());
  analytic_ = channels_ == 2
                  ? std::make_unique<AnalyticSignal>(sampleRate, info_.iqCentreHz, info_.iqLowestHz)
                  : nullptr;
  dataBytes_ = 0;
  failedErrno_ = 0;
  headerDueBytes_ = static_cast<uint64_t>(sampleRate) * BytesPerSample(format);
  queuedTo_ = writtenTo_ = 0;
  // The writer takes no signal: the program's own threads handle them.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  writerThread_ = std::thread(&WavFile::WriteQueued, this);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  openFile = this;
  return true;
}

// The writer is woken when a quarter of the blocks wait: while a file is made as fast as it can
// be, waking a thread costs more than making a block. Asleep, it looks for blocks every
// WRITER_LOOKS_EVERY all the same, so that a file made as the sound sounds is written that soon
// after, and a signal handler can wait for what was queued.
constexpr std::chrono::milliseconds WRITER_LOOKS_EVERY{50};
// How long a signal handler waits for the blocks queued before the signal to be written.
constexpr int HANDLER_WAITS_MS = 2000;

void WavFile::AwaitChange(const std::atomic<uint32_t>& counter, uint32_t value, Waiting& waiting) {
  std::unique_lock lock(waiting.mutex);
  waiting.waits.store(true);
  waiting.moved.wait_for(lock, WRITER_LOOKS_EVERY, [&] { return counter.load() != value; });
  waiting.waits.store(false);
}

void WavFile::Wake(Waiting& waiting) {
  if (!waiting.waits.load()) return;
  const std::lock_guard lock(waiting.mutex);
  waiting.moved.notify_one();
}

WavFile::Block& WavFile::NextBlock() {
  const uint32_t at = queuedTo_.load(std::memory_order_relaxed);
  for (uint32_t written; at - (written = writtenTo_.load()) >= QUEUED_BLOCKS;) {
    Wake(writer_);
    AwaitChange(writtenTo_, written, maker_);
  }
  return blocks_[at % QUEUED_BLOCKS];
}

void WavFile::QueueNextBlock(size_t count) {
  NextBlock().count = count;
  const uint32_t queued = queuedTo_.fetch_add(1) + 1;
  if (count == 0 || queued - writtenTo_.load() >= QUEUED_BLOCKS / 4) Wake(writer_);
}

float* WavFile::BlockToFill(size_t capacity) {
  // After a failed write, or with no file, what is made goes nowhere.
  fillingDiscarded_ = fd_ < 0 || Failed();
  std::vector<float>& samples = fillingDiscarded_ ? discarded_ : NextBlock().samples;
  if (samples.size() < capacity) samples.resize(capacity);
  return samples.data();
}

void WavFile::AppendFilled(size_t count) {
  if (!fillingDiscarded_ && count > 0) QueueNextBlock(count);
}

void WavFile::WriteQueued() {
  for (uint32_t at = 0;; ++at) {
    while (queuedTo_.load() == at) AwaitChange(queuedTo_, at, writer_);
    Block& block = blocks_[at % QUEUED_BLOCKS];
    const bool last = block.count == 0;
    if (!last) WriteBlock(block.samples.data(), block.count);
    writtenTo_.store(at + 1);
    Wake(maker_);
    if (last) return;
  }
}

void WavFile::WriteBlock(float* samples, size_t count) {
  if (Failed()) return;
  if (beforeStored_) beforeStored_(samples, count);
  if (analytic_) {
    frames_.resize(2 * count);
    analytic_->Process(samples, static_cast<int>(count), frames_.data());
    samples = frames_.data();
    count *= 2;
  }
  const size_t size = BytesPerSample(format_);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(samples);
  if (format_ == SampleFormat::kPcm16) {
    values_.resize(count);
    clipped_.fetch_add(ToSixteenBits(samples, values_.data(), count), std::memory_order_relaxed);
    bytes = reinterpret_cast<const uint8_t*>(values_.data());
  } else {
    beyond_ += BeyondFullScale(samples, count, largest_);
  }
  if constexpr (std::endian::native != std::endian::little) {
    bytes_.resize(count * size);
    for (size_t i = 0; i < count; ++i) {
      if (format_ == SampleFormat::kPcm16) {
        Put16(&bytes_[2 * i], static_cast<uint16_t>(values_[i]));
      } else {
        Put32(&bytes_[4 * i], std::bit_cast<uint32_t>(samples[i]));
      }
    }
    bytes = bytes_.data();
  }
  errno = 0;
  const size_t written = WriteAll(fd_, bytes, count * size, -1);
  // Only whole samples count; a part sample at the end lies beyond the data the header names.
  dataBytes_.fetch_add(written / (size * channels_) * (size * channels_), std::memory_order_relaxed);
  if (written != count * size) {
    failedErrno_.store(errno ? errno : ENOSPC, std::memory_order_release);
    WriteHeader();
    return;
  }
  if (dataBytes_.load(std::memory_order_relaxed) >= headerDueBytes_) {
    WriteHeader();
    headerDueBytes_ = dataBytes_.load(std::memory_order_relaxed) + static_cast<uint64_t>(sampleRate_) * size;
  }
}

void WavFile::WriteHeader() {
  if (fd_ < 0 || !seekable_ || info_.raw) return;
  uint8_t header[LARGEST_WAV_HEADER_BYTES];
  BuildWavHeader(header, dataBytes_.load(std::memory_order_relaxed), sampleRate_, false, format_, info_);
  WriteAll(fd_, header, WavHeaderBytes(format_, info_), 0);
}

void WavFile::Close() {
  if (fd_ < 0) return;
  // A block of no samples: the writer stops once every block before it is written.
  QueueNextBlock(0);
  writerThread_.join();
  openFile = nullptr;
  WriteHeader();
  close(fd_);
  fd_ = -1;
}

void WavFile::UpdateHeaderOfOpenFile() {
  const int savedErrno = errno;
  if (WavFile* file = openFile.load()) {
    // The blocks queued before the signal written first (the writer goes on on its own thread),
    // so that the file holds the sound made up to the signal.
    const uint32_t queued = file->queuedTo_.load();
    const timespec millisecond{0, 1'000'000};
    for (int waited = 0; waited<HANDLER_WAITS_MS&& static_cast<int32_t>(queued - file->writtenTo_.load())> 0;
         ++waited) {
      nanosleep(&millisecond, nullptr);
    }
    file->WriteHeader();
  }
  errno = savedErrno;
}

}  // namespace sound
