#include "sound/file/wav_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/recording.h"
#include "tests/support/scratch.h"

namespace {

// Samples appended as the program makes them: into the file's next block, then queued.
void Append(sound::WavFile& file, const float* samples, size_t count) {
  std::copy_n(samples, count, file.BlockToFill(count));
  file.AppendFilled(count);
}

namespace fs = std::filesystem;

uint64_t Read32(const uint8_t* at) {
  return uint64_t{at[0]} | uint64_t{at[1]} << 8 | uint64_t{at[2]} << 16 | uint64_t{at[3]} << 24;
}
uint64_t Read64(const uint8_t* at) { return Read32(at) | Read32(at + 4) << 32; }
std::string Tag(const uint8_t* at) { return std::string(reinterpret_cast<const char*>(at), 4); }

TEST(WavHeader, PlainWavWhileTheSizesFitThenRf64) {
  struct Case {
    uint64_t dataBytes;
    const char* riff;
    uint64_t riffSize;  // as the 32-bit field says
    const char* sizes;  // the chunk after WAVE
    uint64_t dataSize;  // as the 32-bit field says
  };
  const uint64_t largestData = 0xFFFFFFFFull - 72;  // the RIFF size then says 0xFFFFFFFF
  const Case cases[] = {
      {0, "RIFF", 72, "JUNK", 0},
      {96000, "RIFF", 96072, "JUNK", 96000},
      {largestData - 1, "RIFF", 0xFFFFFFFEull, "JUNK", largestData - 1},
      {largestData + 1, "RF64", 0xFFFFFFFFull, "ds64", 0xFFFFFFFFull},
      {10'000'000'000ull, "RF64", 0xFFFFFFFFull, "ds64", 0xFFFFFFFFull},
  };
  for (const Case& c : cases) {
    uint8_t header[sound::WAV_HEADER_BYTES];
    sound::BuildWavHeader(header, c.dataBytes, 48000);
    EXPECT_EQ(Tag(header), c.riff) << c.dataBytes;
    EXPECT_EQ(Read32(header + 4), c.riffSize) << c.dataBytes;
    EXPECT_EQ(Tag(header + 8), "WAVE");
    EXPECT_EQ(Tag(header + 12), c.sizes) << c.dataBytes;
    EXPECT_EQ(Read32(header + 16), 28u);
    if (Tag(header) == "RF64") {
      EXPECT_EQ(Read64(header + 20), c.dataBytes + 72) << c.dataBytes;
      EXPECT_EQ(Read64(header + 28), c.dataBytes);
      EXPECT_EQ(Read64(header + 36), c.dataBytes / 2);
    }
    // fmt: PCM, mono, 48000 Hz, 96000 bytes a second, 2 bytes a frame, 16 bits.
    EXPECT_EQ(Tag(header + 48), "fmt ");
    EXPECT_EQ(Read32(header + 52), 16u);
    EXPECT_EQ(Read32(header + 56), 1u | 1u << 16);
    EXPECT_EQ(Read32(header + 60), 48000u);
    EXPECT_EQ(Read32(header + 64), 96000u);
    EXPECT_EQ(Read32(header + 68), 2u | 16u << 16);
    EXPECT_EQ(Tag(header + 72), "data");
    EXPECT_EQ(Read32(header + 76), c.dataSize) << c.dataBytes;
  }
}

// A stream of unknown length (a pipe, a FIFO) says so as readers of a stream expect it: plain
// RIFF whose data's size is sox's mark of a length not given, so that they read the samples to
// the end of the stream and sox warns of no premature end.
TEST(WavHeader, StreamOfUnknownLengthSaysALengthNotGiven) {
  uint8_t header[sound::WAV_HEADER_BYTES];
  sound::BuildWavHeader(header, 0, 48000, true);
  EXPECT_EQ(Tag(header), "RIFF");
  EXPECT_EQ(Read32(header + 4), 0x7FFFF000ull + 72);
  EXPECT_EQ(Tag(header + 12), "JUNK");
  EXPECT_EQ(Tag(header + 72), "data");
  EXPECT_EQ(Read32(header + 76), 0x7FFFF000ull);
}

// A float file: its format chunk of 18 bytes says IEEE float and no extension, a fact chunk counts
// its samples, and its data follows at byte 94; past 4 GiB it goes on as RF64 as a 16-bit file does.
TEST(WavHeader, FloatSaysItsFormatAndCountsItsSamples) {
  uint8_t header[sound::WAV_FLOAT_HEADER_BYTES];
  const struct {
    uint64_t dataBytes;
    bool streaming;
    const char* riff;
    uint64_t count, dataSize;
  } cases[] = {{4000, false, "RIFF", 1000, 4000},
               {0, true, "RIFF", 0x7FFFF000ull / 4, 0x7FFFF000ull},
               {10'000'000'000ull, false, "RF64", 0xFFFFFFFFull, 0xFFFFFFFFull}};
  for (const auto& c : cases) {
    sound::BuildWavHeader(header, c.dataBytes, 8000, c.streaming, sound::SampleFormat::kFloat32);
    EXPECT_EQ(Tag(header), c.riff) << c.dataBytes;
    EXPECT_EQ(Tag(header + 48), "fmt ");
    EXPECT_EQ(Read32(header + 52), 18u);
    EXPECT_EQ(header[56] | header[57] << 8, 3);  // IEEE float
    EXPECT_EQ(Read32(header + 64), 8000u * 4);
    EXPECT_EQ(header[70] | header[71] << 8, 32);
    EXPECT_EQ(header[72] | header[73] << 8, 0);
    EXPECT_EQ(Tag(header + 74), "fact");
    EXPECT_EQ(Read32(header + 82), c.count) << c.dataBytes;
    EXPECT_EQ(Tag(header + 86), "data");
    EXPECT_EQ(Read32(header + 90), c.dataSize) << c.dataBytes;
  }
}

class WavFileTest : public test::ScratchTest {
 protected:
  WavFileTest() : ScratchTest("wav") {}
};

std::vector<float> Ramp(size_t count) {
  std::vector<float> samples(count);
  for (size_t i = 0; i < count; ++i)
    samples[i] = static_cast<float>(static_cast<int>(i % 2001) - 1000) / 1000.0f;
  return samples;
}

// The header is brought up to date as the file grows, so the file reads whole while it is still
// being written, and exactly at the end.
TEST_F(WavFileTest, ReadsBackWhileWrittenAndWhenClosed) {
  const std::string path = (directory_ / "sound.wav").string();
  sound::WavFile file;
  std::string error;
  ASSERT_TRUE(file.Open(path, 48000, error)) << error;
  const std::vector<float> samples = Ramp(150'000);
  Append(file, samples.data(), 100'000);
  // The writer's thread brings the header up to date once a second of sound is written.
  int rate = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (test::ReadWav(path, &rate).size() != 100'000u && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(test::ReadWav(path, &rate).size(), 100'000u);
  EXPECT_EQ(rate, 48000);
  Append(file, samples.data() + 100'000, 50'000);
  sound::WavFile::UpdateHeaderOfOpenFile();  // as a signal handler does, once the writes are in
  EXPECT_EQ(test::ReadWav(path).size(), 150'000u);
  file.Close();
  const std::vector<float> back = test::ReadWav(path);
  ASSERT_EQ(back.size(), samples.size());
  for (size_t i = 0; i < samples.size(); i += 997) EXPECT_NEAR(back[i], samples[i], 0.5 / 32768) << i;
  EXPECT_EQ(fs::file_size(path), sound::WAV_HEADER_BYTES + 2 * samples.size());
  EXPECT_FALSE(file.Failed());
}

TEST_F(WavFileTest, FileThatCannotBeOpenedLeavesAnythingThereAlone) {
  sound::WavFile file;
  std::string error;
  EXPECT_FALSE(file.Open((directory_ / "no such directory" / "sound.wav").string(), 48000, error));
  EXPECT_EQ(error, "No such file or directory");
  EXPECT_FALSE(file.Open(directory_.string(), 48000, error));
  EXPECT_EQ(error, "Is a directory");
}

// What a file held is replaced only once the new header is in it: an open that cannot write the
// header leaves the file as it was, one that can leaves the header alone.
TEST_F(WavFileTest, ExistingFileIsReplacedOnlyOnceTheHeaderIsWritten) {
  const std::string path = (directory_ / "sound.wav").string();
  const std::string before(100'000, 'x');
  { std::ofstream(path, std::ios::binary) << before; }
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  const rlimit none = {0, limit.rlim_max};
  setrlimit(RLIMIT_FSIZE, &none);
  sound::WavFile refused;
  std::string error;
  EXPECT_FALSE(refused.Open(path, 48000, error));
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(error, "File too large");
  EXPECT_EQ(fs::file_size(path), before.size());

  sound::WavFile file;
  ASSERT_TRUE(file.Open(path, 48000, error)) << error;
  EXPECT_EQ(fs::file_size(path), sound::WAV_HEADER_BYTES);
  const std::vector<float> samples = Ramp(1000);
  Append(file, samples.data(), samples.size());
  file.Close();
  EXPECT_EQ(test::ReadWav(path).size(), 1000u);
}

// A write that fails (a full disk, a file size limit) stops the writing; the header then says
// what was kept, and the file reads as that much.
TEST_F(WavFileTest, FailedWriteKeepsWhatWasWrittenAndSaysSo) {
  const std::string path = (directory_ / "sound.wav").string();
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  const rlimit small = {20'000, limit.rlim_max};
  sound::WavFile file;
  std::string error;
  ASSERT_TRUE(file.Open(path, 48000, error)) << error;
  setrlimit(RLIMIT_FSIZE, &small);
  const std::vector<float> samples = Ramp(48'000);
  Append(file, samples.data(), samples.size());
  Append(file, samples.data(), samples.size());  // nothing more
  file.Close();
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, previous);
  EXPECT_TRUE(file.Failed());
  EXPECT_EQ(file.FailedErrno(), EFBIG);
  EXPECT_EQ(file.SamplesKept(), (20'000u - sound::WAV_HEADER_BYTES) / 2);
  EXPECT_EQ(test::ReadWav(path).size(), file.SamplesKept());
}

}  // namespace
