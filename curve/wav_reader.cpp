#include "curve/wav_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace curve {
namespace {

uint32_t Get32(const unsigned char* at) {
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}
uint16_t Get16(const unsigned char* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }
uint64_t Get64(const unsigned char* at) { return uint64_t{Get32(at)} | uint64_t{Get32(at + 4)} << 32; }

}  // namespace

namespace {

// What the chunks before the samples say, and where the samples are.
struct Layout {
  int format = 0;
  int channels = 0;
  int bits = 0;
  int sampleRate = 0;
  uint64_t dataOffset = 0;
  uint64_t dataBytes = 0;  // as the data chunk (or RF64's ds64) says
};

// Walks `in` from its start to its data chunk; false, with the reason, where it finds none.
bool WalkToData(std::ifstream& in, Layout& layout, std::string& error) {
  unsigned char riff[12];
  if (!in.read(reinterpret_cast<char*>(riff), sizeof riff) ||
      (std::memcmp(riff, "RIFF", 4) != 0 && std::memcmp(riff, "RF64", 4) != 0) ||
      std::memcmp(riff + 8, "WAVE", 4) != 0) {
    error = "not a WAV file";
    return false;
  }
  uint64_t at = sizeof riff, largeData = 0;
  for (;;) {
    unsigned char chunk[8];
    if (!in.read(reinterpret_cast<char*>(chunk), sizeof chunk)) {
      error = "no samples in it";
      return false;
    }
    at += sizeof chunk;
    const uint32_t size = Get32(chunk + 4);
    if (std::memcmp(chunk, "data", 4) == 0) {
      layout.dataOffset = at;
      // A size of all ones is RF64's, told in its ds64 chunk; a stream's goes to the end.
      layout.dataBytes = size == 0xFFFFFFFF && largeData ? largeData : size;
      return true;
    }
    // The program's chunks before the samples are short; one of megabytes is no file of its.
    if (size > (1u << 20)) {
      error = "a chunk before the samples is too long";
      return false;
    }
    std::vector<unsigned char> body(size + (size & 1));
    if (!in.read(reinterpret_cast<char*>(body.data()), static_cast<std::streamsize>(body.size()))) {
      error = "it ends inside a chunk";
      return false;
    }
    at += body.size();
    if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
      layout.format = Get16(body.data());
      layout.channels = Get16(body.data() + 2);
      layout.sampleRate = static_cast<int>(Get32(body.data() + 4));
      layout.bits = Get16(body.data() + 14);
    } else if (std::memcmp(chunk, "ds64", 4) == 0 && size >= 16) {
      largeData = Get64(body.data() + 8);
    }
  }
}

}  // namespace

bool ReadWavSamples(const std::string& path, std::vector<float>& samples, int& sampleRate,
                    std::string& error) {
  WavStream wav;
  if (!wav.Open(path, error)) return false;
  sampleRate = wav.SampleRate();
  // As many samples as the data chunk says, or as the file holds where it is shorter.
  const uint64_t held =
      std::min(wav.StatedSamples(), wav.BytesAfterHeader() / static_cast<uint64_t>(wav.BytesPerSample()));
  if (!wav.Read(0, static_cast<size_t>(held), samples)) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

size_t WavDataOffset(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Layout layout;
  std::string error;
  return in && WalkToData(in, layout, error) ? static_cast<size_t>(layout.dataOffset) : 0;
}

WavStream::~WavStream() {
  if (fd_ >= 0) close(fd_);
}

bool WavStream::Open(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::strerror(errno);
    return false;
  }
  Layout layout;
  if (!WalkToData(in, layout, error)) return false;
  if (layout.format == 0) {
    error = "no format before its samples";
    return false;
  }
  if (layout.channels != 1 ||
      !((layout.format == 1 && layout.bits == 16) || (layout.format == 3 && layout.bits == 32))) {
    error = "not mono 16-bit PCM or 32-bit float";
    return false;
  }
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat about {};
  if (fd_ < 0 || fstat(fd_, &about) != 0) {
    error = std::strerror(errno);
    return false;
  }
  sampleRate_ = layout.sampleRate;
  format_ = layout.format;
  bytes_ = layout.bits / 8;
  dataOffset_ = layout.dataOffset;
  const auto fileBytes = static_cast<uint64_t>(about.st_size);
  bytesAfterHeader_ = fileBytes > dataOffset_ ? fileBytes - dataOffset_ : 0;
  statedSamples_ = layout.dataBytes / static_cast<uint64_t>(bytes_);
  return true;
}

bool WavStream::Read(uint64_t first, size_t count, std::vector<float>& out) {
  out.resize(count);
  if (count == 0) return true;
  if (fd_ < 0 || first + count > std::min(statedSamples_, bytesAfterHeader_ / static_cast<uint64_t>(bytes_)))
    return false;
  const size_t size = count * static_cast<size_t>(bytes_);
  raw_.resize(size);
  size_t got = 0;
  while (got < size) {
    const ssize_t n = pread(fd_, raw_.data() + got, size - got,
                            static_cast<off_t>(dataOffset_ + first * static_cast<uint64_t>(bytes_) + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  for (size_t i = 0; i < count; ++i) {
    const unsigned char* at = raw_.data() + i * static_cast<size_t>(bytes_);
    if (format_ == 1) {
      out[i] = static_cast<float>(static_cast<int16_t>(Get16(at))) / 32768.0f;
    } else {
      const uint32_t word = Get32(at);
      std::memcpy(&out[i], &word, sizeof word);
    }
  }
  return true;
}

}  // namespace curve
