#include "sound/wav_file.h"

#include "sound/vector_clones.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace sound {
namespace {

// What the 32-bit sizes of a plain WAV file can say.
constexpr uint64_t LARGEST_WAV_RIFF_BYTES = 0xFFFFFFFF;
constexpr uint64_t HEADER_AFTER_RIFF_SIZE = WAV_HEADER_BYTES - 8;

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
    const ssize_t written = offset < 0 ? write(fd, bytes + done, count - done)
                                       : pwrite(fd, bytes + done, count - done, offset + static_cast<off_t>(done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    done += static_cast<size_t>(written);
  }
  return done;
}

// Full scale is 32768, as readers divide by it; +1 itself is clipped to the largest value.
// Rounded to the nearest (an even one at a half) by adding and taking away 1.5 x 2^23, which
// leaves no fraction in a float: the loop vectorises, without a library call a sample.
SOUND_VECTOR_CLONES void ToSixteenBits(const float* __restrict samples, int16_t* __restrict values, size_t count) {
  constexpr float ROUNDING = 12582912.0f;
  for (size_t i = 0; i < count; ++i) {
    float scaled = samples[i] * 32768.0f;
    scaled = scaled < 32767.0f ? scaled : 32767.0f;
    scaled = scaled > -32768.0f ? scaled : -32768.0f;
    values[i] = static_cast<int16_t>(static_cast<int32_t>((scaled + ROUNDING) - ROUNDING));
  }
}

}  // namespace

void BuildWavHeader(uint8_t (&header)[WAV_HEADER_BYTES], uint64_t dataBytes, int sampleRate, bool streaming) {
  std::memset(header, 0, sizeof header);
  const uint64_t riffBytes = dataBytes + HEADER_AFTER_RIFF_SIZE;
  // A stream of unknown length says the largest sizes there are, as plain RIFF: readers then
  // read the samples to the end of the stream.
  const bool large = !streaming && riffBytes > LARGEST_WAV_RIFF_BYTES;
  std::memcpy(header + 0, large ? "RF64" : "RIFF", 4);
  Put32(header + 4, large || streaming ? 0xFFFFFFFF : static_cast<uint32_t>(riffBytes));
  std::memcpy(header + 8, "WAVE", 4);
  // RF64's sizes, or as much room for them kept in a chunk that readers pass over.
  std::memcpy(header + 12, large ? "ds64" : "JUNK", 4);
  Put32(header + 16, 28);
  if (large) {
    Put64(header + 20, riffBytes);
    Put64(header + 28, dataBytes);
    Put64(header + 36, dataBytes / 2);
    Put32(header + 44, 0);  // no table of other chunks' sizes
  }
  std::memcpy(header + 48, "fmt ", 4);
  Put32(header + 52, 16);
  Put16(header + 56, 1);  // PCM
  Put16(header + 58, 1);  // mono
  Put32(header + 60, static_cast<uint32_t>(sampleRate));
  Put32(header + 64, static_cast<uint32_t>(sampleRate) * 2);
  Put16(header + 68, 2);
  Put16(header + 70, 16);
  std::memcpy(header + 72, "data", 4);
  Put32(header + 76, large || streaming ? 0xFFFFFFFF : static_cast<uint32_t>(dataBytes));
}

bool WavFile::Open(const std::string& path, int sampleRate, std::string& error) {
  // Not emptied at the open: a file that is there is replaced only once the new header is in it,
  // so that an open that fails (no room, a file size limit) leaves it as it was.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat status {};
  const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  seekable_ = lseek(fd, 0, SEEK_SET) == 0;
  uint8_t header[WAV_HEADER_BYTES];
  BuildWavHeader(header, 0, sampleRate, !seekable_);
  errno = 0;
  const bool written = seekable_ ? WriteAll(fd, header, sizeof header, 0) == sizeof header
                                 : WriteAll(fd, header, sizeof header, -1) == sizeof header;
  // The samples go on after the header, whatever the file held beyond it before.
  if (!written || (regular && ftruncate(fd, WAV_HEADER_BYTES) != 0) ||
      (seekable_ && lseek(fd, WAV_HEADER_BYTES, SEEK_SET) < 0)) {
    error = errno ? std::strerror(errno) : "the header could not be written";
    close(fd);
    return false;
  }
  fd_ = fd;
  sampleRate_ = sampleRate;
  dataBytes_ = 0;
  headerDueBytes_ = static_cast<uint64_t>(sampleRate) * 2;
  openFile = this;
  return true;
}

void WavFile::Append(const float* samples, size_t count) {
  if (fd_ < 0 || Failed() || count == 0) return;
  values_.resize(count);
  ToSixteenBits(samples, values_.data(), count);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(values_.data());
  if constexpr (std::endian::native != std::endian::little) {
    bytes_.resize(count * 2);
    for (size_t i = 0; i < count; ++i) Put16(&bytes_[2 * i], static_cast<uint16_t>(values_[i]));
    bytes = bytes_.data();
  }
  errno = 0;
  const size_t written = WriteAll(fd_, bytes, count * 2, -1);
  // Only whole samples count; a part sample at the end lies beyond the data the header names.
  dataBytes_.fetch_add(written & ~size_t{1}, std::memory_order_relaxed);
  if (written != count * 2) {
    failedErrno_ = errno ? errno : ENOSPC;
    WriteHeader();
    return;
  }
  if (dataBytes_.load(std::memory_order_relaxed) >= headerDueBytes_) {
    WriteHeader();
    headerDueBytes_ = dataBytes_.load(std::memory_order_relaxed) + static_cast<uint64_t>(sampleRate_) * 2;
  }
}

void WavFile::WriteHeader() {
  if (fd_ < 0 || !seekable_) return;
  uint8_t header[WAV_HEADER_BYTES];
  BuildWavHeader(header, dataBytes_.load(std::memory_order_relaxed), sampleRate_);
  WriteAll(fd_, header, sizeof header, 0);
}

void WavFile::Close() {
  if (fd_ < 0) return;
  openFile = nullptr;
  WriteHeader();
  close(fd_);
  fd_ = -1;
}

void WavFile::UpdateHeaderOfOpenFile() {
  const int savedErrno = errno;
  if (WavFile* file = openFile.load()) file->WriteHeader();
  errno = savedErrno;
}

}  // namespace sound
