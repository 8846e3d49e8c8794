#include "sound/input/input_file.h"

#include <fcntl.h>
#include <samplerate.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace sound {
namespace {

constexpr sf_count_t READ_FRAMES = 1 << 14;

// The library's names of the file's container and sample format: "WAV (Microsoft), Signed 16 bit PCM".
std::string FormatName(int format) {
  std::string name;
  for (const int part : {format & SF_FORMAT_TYPEMASK, format & SF_FORMAT_SUBMASK}) {
    SF_FORMAT_INFO info{};
    info.format = part;
    const bool known = sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name;
    name += (name.empty() ? "" : ", ") + std::string(known ? info.name : "unknown");
  }
  return name;
}

// The sizes a WAV's header gives its data where the length was not known as it was written.
bool UnstatedDataBytes(uint64_t bytes) { return bytes == 0 || bytes == 0xFFFFFFFF || bytes == 0x7FFFF000; }

uint32_t Little32(const unsigned char* bytes) {
  return uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) |
         (uint32_t{bytes[3]} << 24);
}

// Whether a count of frames is what the library makes of a header that names no length.
bool StatesNoLength(sf_count_t frames, int frameBytes) {
  for (const uint64_t marker : {uint64_t{0xFFFFFFFF}, uint64_t{0x7FFFF000}}) {
    if (static_cast<uint64_t>(frames) == marker / static_cast<uint64_t>(frameBytes)) return true;
  }
  return false;
}

// Of a WAV that is a regular file: the bytes of samples its header names and those the file holds
// after the data chunk's header. False where it is no such file, or names no length.
bool DataBytes(int fd, uint64_t& stated, uint64_t& held) {
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  unsigned char header[1 << 16];
  const ssize_t got = pread(fd, header, sizeof header, 0);
  if (got < 12 || std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
    return false;
  for (uint64_t at = 12; at + 8 <= static_cast<uint64_t>(got);) {
    const uint64_t size = Little32(header + at + 4);
    if (std::memcmp(header + at, "data", 4) == 0) {
      stated = size;
      const auto fileBytes = static_cast<uint64_t>(status.st_size);
      held = fileBytes - std::min<uint64_t>(fileBytes, at + 8);
      return !UnstatedDataBytes(size);
    }
    at += 8 + size + (size & 1);
  }
  return false;
}

// A sample's bytes in the file, by its format; 0 where it is not one of fixed size.
int SampleBytes(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return 1;
    case SF_FORMAT_PCM_16: return 2;
    case SF_FORMAT_PCM_24: return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: return 4;
    case SF_FORMAT_DOUBLE: return 8;
    default: return 0;
  }
}

// What the request calls its input in messages.
std::string Named(const InputRequest& request) {
  return request.path == "-" ? "standard input" : request.path;
}

}  // namespace

bool ReadInput(const InputRequest& request, int lowestRate, int highestRate, InputSound& sound,
               std::string& problem) {
  SF_INFO info{};
  if (request.raw != RawFormat::kNone) {
    info.format = SF_FORMAT_RAW | SF_ENDIAN_LITTLE |
                  (request.raw == RawFormat::kS16 ? SF_FORMAT_PCM_16 : SF_FORMAT_FLOAT);
    info.samplerate = request.rawRate;
    info.channels = 1;
  }
  const bool standardInput = request.path == "-";
  const int fd = standardInput ? STDIN_FILENO : open(request.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    problem = "--input " + request.path + ": cannot read it: " + std::strerror(errno);
    return false;
  }
  SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, 0);
  if (!file) {
    std::string why = sf_strerror(nullptr);
    if (!why.empty() && why.back() == '.') why.pop_back();
    problem = "--input " + Named(request) + ": cannot read it as sound: " + why;
    if (!standardInput) close(fd);
    return false;
  }
  sound = InputSound{};
  sound.rate = info.samplerate;
  sound.channels = info.channels;
  sound.format = FormatName(info.format);
  const std::string name = Named(request);
  if (info.channels > 2) {
    problem = "--input " + name + " has " + std::to_string(info.channels) +
              " channels; the channel takes a mono file, or one side of a stereo one (--input-channel L|R)";
  } else if (info.channels == 2 && request.channel < 0) {
    problem =
        "--input " + name + " is stereo: --input-channel L or R says which side goes through the channel";
  } else if (info.channels == 1 && request.channel >= 0) {
    problem = "--input-channel: " + name + " is mono, and has no sides to choose from";
  } else if (info.samplerate < lowestRate || info.samplerate > highestRate) {
    problem = "--input " + name + " is at " + std::to_string(info.samplerate) + " Hz; the rates taken are " +
              std::to_string(lowestRate) + " to " + std::to_string(highestRate) + " Hz";
  }
  // A file cut short (a copy that did not finish, a full disk) is not taken for a shorter sound.
  uint64_t stated = 0, held = 0;
  if (problem.empty() && DataBytes(fd, stated, held) && held < stated) {
    problem = "--input " + name + " is cut short: its header names " + std::to_string(stated) +
              " bytes of samples, and it holds " + std::to_string(held);
  }
  if (!problem.empty()) {
    sf_close(file);
    if (!standardInput) close(fd);
    return false;
  }
  std::vector<float> frames(static_cast<size_t>(READ_FRAMES * info.channels));
  const int side = std::max(0, request.channel);
  for (;;) {
    const sf_count_t got = sf_readf_float(file, frames.data(), READ_FRAMES);
    if (got <= 0) break;
    for (sf_count_t i = 0; i < got; ++i)
      sound.samples.push_back(frames[static_cast<size_t>(i * info.channels + side)]);
  }
  // A read that failed part way is no input: what is missing would be taken for silence. A pipe
  // that ends before the samples its header names has been cut short.
  const int failed = sf_error(file);
  const int frameBytes = SampleBytes(info.format) * info.channels;
  const auto read = static_cast<sf_count_t>(sound.samples.size());
  if (failed != SF_ERR_NO_ERROR) {
    problem = "--input " + name + ": reading it failed: " + sf_error_number(failed);
  } else if (request.raw == RawFormat::kNone && frameBytes > 0 && read < info.frames &&
             !StatesNoLength(info.frames, frameBytes)) {
    problem = "--input " + name + " is cut short: it ended after " + std::to_string(read) + " of the " +
              std::to_string(info.frames) + " samples its header names";
  }
  sf_close(file);
  if (!standardInput) close(fd);
  if (problem.empty() && sound.samples.empty()) problem = "--input " + name + " holds no samples";
  return problem.empty();
}

bool Resample(std::vector<float>&& in, double ratio, std::vector<float>& out, std::string& problem) {
  if (ratio == 1) {
    out = std::move(in);
    return true;
  }
  out.assign(static_cast<size_t>(static_cast<double>(in.size()) * ratio) + 16, 0.0f);
  SRC_DATA data{};
  data.data_in = in.data();
  data.input_frames = static_cast<long>(in.size());
  data.data_out = out.data();
  data.output_frames = static_cast<long>(out.size());
  data.src_ratio = ratio;
  data.end_of_input = 1;
  if (const int error = src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1)) {
    problem = std::string("--input: resampling failed: ") + src_strerror(error);
    return false;
  }
  out.resize(static_cast<size_t>(data.output_frames_gen));
  std::vector<float>().swap(in);
  return true;
}

}  // namespace sound
