// A signal from outside through the bench's path: the input as it was read is the file where
// nothing impairs it, at another rate the same tone, off the card's clock that much lower; one
// side of a stereo file, raw samples; the label the input's own power in its band, so that the
// same --snr means the same noise for any signal; and every input that cannot be one, refused
// with a line that says why and no file made.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/recording.h"
#include "tests/support/scratch.h"

namespace {

// A tone of `amplitude` at `hz` for `seconds`, at `rate`.
std::vector<float> Tone(double hz, double amplitude, double seconds, int rate) {
  std::vector<float> samples(static_cast<size_t>(seconds * rate));
  for (size_t n = 0; n < samples.size(); ++n)
    samples[n] = static_cast<float>(amplitude * std::sin(2 * M_PI * hz * static_cast<double>(n) / rate));
  return samples;
}

// The frequency of a tone from its upward zero crossings (each placed between its samples), over
// the samples from `from` to `to`.
double ToneHz(const std::vector<float>& samples, int rate, size_t from, size_t to) {
  double first = -1, last = -1;
  int cycles = -1;
  for (size_t n = from + 1; n < to && n < samples.size(); ++n) {
    if (samples[n - 1] < 0 && samples[n] >= 0) {
      last = static_cast<double>(n - 1) + samples[n - 1] / (samples[n - 1] - samples[n]);
      if (first < 0) first = last;
      ++cycles;
    }
  }
  return cycles > 0 ? cycles * rate / (last - first) : 0;
}

class InputTest : public test::ScratchTest {
 protected:
  InputTest() : ScratchTest("input-e2e") {}

  // A sound file of `channels` interleaved in `samples`, stored as `format`.
  void WriteSound(const std::string& name, const std::vector<float>& samples, int rate, int format,
                  int channels = 1) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(Path(name).c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    sf_writef_float(file, samples.data(),
                    static_cast<sf_count_t>(samples.size() / static_cast<size_t>(channels)));
    sf_close(file);
  }
  // The program with `options` in the scratch folder, its messages with its output.
  test::CommandResult Marbleton(const std::string& options) const {
    return test::CommandResultOf("cd '" + directory_.string() + "' && " + MARBLETON_BINARY + " " + options +
                                 " 2>&1 </dev/null");
  }
  // The summary's number after `key` (the first after `within`, where given).
  double Summarised(const std::string& name, const std::string& key, const std::string& within = "") const {
    const std::string json = Read(name);
    const size_t at = json.find("\"" + key + "\": ", within.empty() ? 0 : json.find("\"" + within + "\""));
    return at == std::string::npos ? NAN : std::strtod(json.c_str() + at + key.size() + 4, nullptr);
  }
};

// With nothing to impair it, the file is the input sample for sample, whatever the input's
// samples (16 or 24 bits or float) and the file's.
TEST_F(InputTest, WithNothingToImpairItTheFileIsTheInput) {
  const std::vector<float> tone = Tone(1234.5, 0.6, 2, 8000);
  const struct {
    const char* name;
    int format;
    const char* options;
  } cases[] = {
      {"16-bit into 16-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_16, ""},
      {"16-bit into float", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "--format float"},
      {"24-bit into float", SF_FORMAT_WAV | SF_FORMAT_PCM_24, "--format float"},
      {"float into float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, "--format float"},
  };
  for (const auto& c : cases) {
    WriteSound("in.wav", tone, 8000, c.format);
    const test::CommandResult run =
        Marbleton("--input in.wav --rate 8000 --wav out.wav " + std::string(c.options));
    ASSERT_EQ(run.status, 0) << c.name << ": " << run.output;
    EXPECT_EQ(run.output, "") << c.name;
    const std::vector<float> in = test::ReadWav(Path("in.wav")), out = test::ReadWav(Path("out.wav"));
    ASSERT_EQ(out.size(), in.size()) << c.name;
    size_t differing = 0;
    for (size_t n = 0; n < in.size(); ++n) differing += in[n] != out[n];
    EXPECT_EQ(differing, 0u) << c.name;
  }
  // Through a pipe the same, and our own stream read back as an input too.
  EXPECT_EQ(test::CommandResultOf("cd '" + directory_.string() + "' && " + MARBLETON_BINARY +
                                  " --input in.wav --rate 8000 --format float --wav - | " + MARBLETON_BINARY +
                                  " --input - --rate 8000 --format float --wav piped.wav 2>&1")
                .status,
            0);
  EXPECT_EQ(test::ReadWav(Path("piped.wav")), test::ReadWav(Path("in.wav")));
}

// At another rate the tone is the input's, and its length; off the card's clock (100 ppm fast)
// the file holds it that much lower and longer, as the program's own sound.
TEST_F(InputTest, AtAnotherRateTheToneIsTheInputsAndOffTheClockLower) {
  WriteSound("in.wav", Tone(1000, 0.5, 5, 8000), 8000, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  for (const double ppm : {0.0, 100.0}) {
    const std::string options = "--input in.wav --rate 48000 --format float --wav out.wav" +
                                (ppm != 0 ? " --clock-ppm " + std::to_string(static_cast<int>(ppm)) : "");
    ASSERT_EQ(Marbleton(options).status, 0) << options;
    int rate = 0;
    const std::vector<float> out = test::ReadWav(Path("out.wav"), &rate);
    ASSERT_EQ(rate, 48000);
    EXPECT_NEAR(static_cast<double>(out.size()), 5 * 48000 * (1 + ppm * 1e-6), 2) << options;
    EXPECT_NEAR(ToneHz(out, rate, 4800, out.size() - 4800), 1000 / (1 + ppm * 1e-6), 0.002) << options;
  }
}

// One side of a stereo file, chosen; raw samples of a stated format and rate.
TEST_F(InputTest, OneSideOfAStereoFileAndRawSamples) {
  const std::vector<float> left = Tone(700, 0.5, 1, 8000), right = Tone(1900, 0.5, 1, 8000);
  std::vector<float> both;
  for (size_t n = 0; n < left.size(); ++n) both.insert(both.end(), {left[n], right[n]});
  WriteSound("stereo.wav", both, 8000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2);
  for (const auto& [side, hz] : {std::pair{"L", 700.0}, std::pair{"R", 1900.0}}) {
    ASSERT_EQ(Marbleton(std::string("--input stereo.wav --input-channel ") + side +
                        " --rate 8000 --format float --wav out.wav")
                  .status,
              0);
    EXPECT_EQ(test::ReadWav(Path("out.wav")), side == std::string("L") ? left : right) << side;
    EXPECT_NEAR(ToneHz(test::ReadWav(Path("out.wav")), 8000, 0, 8000), hz, 0.05) << side;
  }
  // Raw: the file's data chunk is the raw samples, byte for byte.
  WriteSound("in.raw", left, 8000, SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE);
  ASSERT_EQ(Marbleton("--input in.raw --input-format s16 --input-rate 8000 --rate 8000 --wav out.wav").status,
            0);
  const std::string wav = Read("out.wav");
  EXPECT_TRUE(wav.substr(test::WavDataOffset(Path("out.wav"))) == Read("in.raw"))
      << wav.size() - test::WavDataOffset(Path("out.wav")) << " bytes against " << Read("in.raw").size();
  WriteSound("in.f32", left, 8000, SF_FORMAT_RAW | SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE);
  ASSERT_EQ(
      Marbleton(
          "--input in.f32 --input-format f32 --input-rate 8000 --rate 8000 --format float --wav out.wav")
          .status,
      0);
  EXPECT_EQ(test::ReadWav(Path("out.wav")), left);
}

// The label is the input's own power in its band: a tone's SNR is realised as asked, and the same
// --snr and --level give the program's own sound and an input of the same power the same noise.
TEST_F(InputTest, TheSameSnrMeansTheSameNoiseForEverySignal) {
  WriteSound("in.wav", Tone(1500, 0.25, 20, 8000), 8000, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  ASSERT_EQ(
      Marbleton("--input in.wav --rate 8000 --snr 10 --format float --wav out.wav --summary out.json").status,
      0);
  EXPECT_NEAR(Summarised("out.json", "own_signal_dbfs"), 20 * std::log10(0.25), 0.05);
  EXPECT_NEAR(Summarised("out.json", "snr_db", "realised"), 10, 0.2);
  // The same ratio as others state it: in 3000 Hz, as C/N0, and as Eb/N0 at 45.45 baud.
  const double snr = Summarised("out.json", "snr_db", "realised");
  EXPECT_NEAR(Summarised("out.json", "snr_3000_db"), snr - 10 * std::log10(3000.0 / 2500), 1e-3);
  EXPECT_NEAR(Summarised("out.json", "cn0_dbhz"), snr + 10 * std::log10(2500.0), 1e-3);
  EXPECT_NEAR(Summarised("out.json", "45.45"), snr + 10 * std::log10(2500.0) - 10 * std::log10(1000.0 / 22),
              1e-3);
  Write("marbleton.cfg", "1000");
  for (const char* level : {"-20", "-6"}) {
    ASSERT_EQ(Marbleton(std::string("--input in.wav --rate 8000 --snr 10 --level ") + level +
                        " --format float --wav in-level.wav --summary in.json")
                  .status,
              0);
    const std::string program = "cd '" + directory_.string() + "' && printf 'FQ' | " + MARBLETON_BINARY +
                                " --rate 8000 --snr 10 --level " + level +
                                " --wav own.wav --summary own.json";
    ASSERT_EQ(test::CommandResultOf(program + " >/dev/null 2>&1").status, 1);
    EXPECT_NEAR(Summarised("in.json", "signal_dbfs"), std::stod(level), 0.05);
    EXPECT_NEAR(Summarised("in.json", "noise_sigma") / Summarised("own.json", "noise_sigma"), 1, 0.01)
        << level;
  }
}

// An input that cannot be one is refused in a line that says why, with no file made.
TEST_F(InputTest, AnInputThatCannotBeOneIsRefusedAndNoFileMade) {
  WriteSound("mono.wav", Tone(1500, 0.5, 1, 8000), 8000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  WriteSound("stereo.wav", std::vector<float>(16000, 0.1f), 8000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2);
  WriteSound("slow.wav", Tone(1500, 0.5, 1, 4000), 4000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  WriteSound("empty.wav", {}, 8000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  WriteSound("silent.wav", std::vector<float>(8000, 0.0f), 8000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  Write("text.wav", "hello, this is no sound\n");
  Write("cut.wav", Read("mono.wav").substr(0, 1000));
  const struct {
    const char* options;
    int status;
    const char* says;
  } cases[] = {
      {"--input missing.wav --wav out.wav", 1,
       "--input missing.wav: cannot read it: No such file or directory"},
      {"--input text.wav --wav out.wav", 1, "--input text.wav: cannot read it as sound"},
      {"--input cut.wav --wav out.wav", 1,
       "--input cut.wav is cut short: its header names 16000 bytes of samples, "
       "and it holds 956"},
      {"--input stereo.wav --wav out.wav", 1,
       "--input stereo.wav is stereo: --input-channel L or R says which side"},
      {"--input mono.wav --input-channel L --wav out.wav", 1, "--input-channel: mono.wav is mono"},
      {"--input slow.wav --wav out.wav", 1,
       "--input slow.wav is at 4000 Hz; the rates taken are 8000 to 192000 Hz"},
      {"--input empty.wav --wav out.wav", 1, "--input empty.wav holds no samples"},
      {"--input silent.wav --wav out.wav", 1, "holds nothing in the label's band (300 to 2800 Hz)"},
      {"--input mono.wav --wav mono.wav", 2, "--wav mono.wav is the input"},
      {"--input mono.wav --device none", 2, "--input and --device none do not go together"},
      {"--input mono.wav --wav out.wav --truth out.csv", 2, "with --input nothing is keyed"},
      {"--input-channel L --wav out.wav", 2, "--input-channel needs --input"},
      {"--input mono.wav --input-format s16 --wav out.wav", 2, "--input-format and --input-rate go together"},
      {"--input mono.wav --input-format s24 --input-rate 8000 --wav out.wav", 2, "s16 or f32"},
      // A sound input goes to a sound output as it comes.
      {"--input-device mic --input mono.wav", 2, "--input and --input-device do not go together"},
      {"--input-device mic --wav out.wav", 2, "--input FILE puts a recording into --wav"},
      {"--input-device mic --clock-ppm 100", 2, "each keep their own card's clock"},
      {"--input-device mic --device none", 2, "--input-device and --device none do not go together"},
      {"--input-device mic --input-channel L", 2, "--input-channel needs --input"},
      {"--input-device mic --truth out.csv", 2, "--truth needs --wav"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(Path("out.wav"));
    const test::CommandResult run = Marbleton(c.options);
    EXPECT_EQ(run.status, c.status) << c.options << ": " << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << c.options << ": " << run.output;
    EXPECT_FALSE(std::filesystem::exists(Path("out.wav"))) << c.options;
  }
  // A pipe cut short, and standard input that is no sound.
  const std::string cut = "cd '" + directory_.string() + "' && head -c 1000 mono.wav | " + MARBLETON_BINARY +
                          " --input - --wav out.wav 2>&1";
  const test::CommandResult piped = test::CommandResultOf(cut);
  EXPECT_EQ(piped.status, 1);
  EXPECT_NE(piped.output.find("--input standard input is cut short: it ended after 478 of the 8000 samples"),
            std::string::npos)
      << piped.output;
  EXPECT_FALSE(std::filesystem::exists(Path("out.wav")));
}

// Ctrl-C while the input is still coming through a pipe ends the run at once, with no file made.
TEST_F(InputTest, CtrlCWhileTheInputComesEndsTheRun) {
  WriteSound("mono.wav", Tone(1500, 0.5, 1, 8000), 8000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipeFds[0], STDIN_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    if (chdir(directory_.c_str()) != 0) _exit(127);
    execl(MARBLETON_BINARY, MARBLETON_BINARY, "--input", "-", "--wav", "out.wav",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeFds[0]);
  const std::string begun = Read("mono.wav").substr(0, 2000);
  ASSERT_EQ(write(pipeFds[1], begun.data(), begun.size()), static_cast<ssize_t>(begun.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(child, SIGINT);
  int status = 0;
  waitpid(child, &status, 0);
  close(pipeFds[1]);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_FALSE(std::filesystem::exists(Path("out.wav")));
}

// Ctrl-C while the file is written ends the run there, the file whole to its last block and its
// header saying so.
TEST_F(InputTest, CtrlCWhileTheFileIsWrittenLeavesItWhole) {
  WriteSound("long.wav", Tone(1500, 0.5, 300, 8000), 8000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(directory_.c_str()) != 0) _exit(127);
    execl(MARBLETON_BINARY, MARBLETON_BINARY, "--input", "long.wav", "--channel", "poor", "--snr", "10",
          "--wav", "out.wav", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::error_code none;
  for (int i = 0; i < 1000 && std::filesystem::file_size(Path("out.wav"), none) + 1 < 100001; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  kill(child, SIGINT);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
  SF_INFO info{};
  SNDFILE* file = sf_open(Path("out.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr);
  sf_close(file);
  // The header names what the file holds, and it holds less than the whole.
  const auto size = std::filesystem::file_size(Path("out.wav"));
  EXPECT_EQ(static_cast<uintmax_t>(info.frames) * 2, size - test::WavDataOffset(Path("out.wav")));
  EXPECT_LT(info.frames, 300 * 48000);
}

// Ctrl-\ ends the run as Ctrl-C does, the file whole to there; a Ctrl-C ignored from the start (a
// job in a script's background) stays ignored, and the run goes on to the whole file.
TEST_F(InputTest, OtherWaysOutAndASignalIgnoredFromTheStart) {
  WriteSound("long.wav", Tone(1500, 0.5, 300, 8000), 8000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  for (const bool ignored : {false, true}) {
    std::filesystem::remove(Path("out.wav"));
    const pid_t child = fork();
    if (child == 0) {
      if (chdir(directory_.c_str()) != 0) _exit(127);
      if (ignored) std::signal(SIGINT, SIG_IGN);
      execl(MARBLETON_BINARY, MARBLETON_BINARY, "--input", "long.wav", "--channel", "poor", "--wav",
            "out.wav", static_cast<char*>(nullptr));
      _exit(127);
    }
    std::error_code none;
    for (int i = 0; i < 1000 && std::filesystem::file_size(Path("out.wav"), none) + 1 < 100001; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(child, ignored ? SIGINT : SIGQUIT);
    int status = 0;
    waitpid(child, &status, 0);
    SF_INFO info{};
    SNDFILE* file = sf_open(Path("out.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << ignored;
    sf_close(file);
    const auto size = std::filesystem::file_size(Path("out.wav"));
    EXPECT_EQ(static_cast<uintmax_t>(info.frames) * 2, size - test::WavDataOffset(Path("out.wav")))
        << ignored;
    if (ignored) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_GT(info.frames, 300 * 48000);
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGQUIT) << status;
      EXPECT_LT(info.frames, 300 * 48000);
    }
  }
}

// --raw: the samples alone, the WAV's data chunk byte for byte, to a file or a pipe, of the
// program's own sound and of an input alike, in either format.
TEST_F(InputTest, RawSamplesAreTheWavsDataChunk) {
  WriteSound("in.wav", Tone(1500, 0.5, 1, 8000), 8000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  Write("marbleton.cfg", "1000");
  for (const char* format : {"16", "float"}) {
    for (const std::string& run :
         {std::string("--input in.wav"), std::string("--snr 20 --channel flat --seed 3 <keys")}) {
      Write("keys", "FQ");
      const std::string common = run + " --rate 8000 --format " + format;
      const std::string command = "cd '" + directory_.string() + "' && " + MARBLETON_BINARY + " ";
      test::CommandResultOf(command + common + " --wav out.wav >/dev/null 2>&1");
      test::CommandResultOf(command + common + " --raw --wav out.raw >/dev/null 2>&1");
      test::CommandResultOf(command + common + " --raw --wav - 2>/dev/null | cat >piped.raw");
      const std::string wav = Read("out.wav");
      ASSERT_GT(wav.size(), 1000u) << common;
      const std::string data = wav.substr(test::WavDataOffset(Path("out.wav")));
      EXPECT_TRUE(Read("out.raw") == data)
          << common << ": " << Read("out.raw").size() << " against " << data.size();
      EXPECT_TRUE(Read("piped.raw") == data) << common;
    }
  }
  EXPECT_NE(Marbleton("--raw").output.find("--raw needs --wav"), std::string::npos);
}

// The fades beside the file: a row a millisecond, each path's gain; the same seed and channel give
// the same gains whatever goes through them (an input, or the program's own sound) and at any rate
// the same at the same time; and they are the fades the file holds: through one path a steady tone's
// level follows the gain's magnitude.
TEST_F(InputTest, TheFadesAreTheFilesAndDependOnTheSeedAndTheChannelAlone) {
  WriteSound("in.wav", Tone(1500, 0.25, 10, 8000), 8000, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  const auto rows = [this](const std::string& name) {
    std::vector<std::vector<double>> table;
    std::istringstream in(Read(name));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::vector<double> row;
      std::istringstream fields(line);
      for (std::string field; std::getline(fields, field, ',');) row.push_back(std::atof(field.c_str()));
      table.push_back(row);
    }
    return table;
  };
  for (const char* rate : {"8000", "48000"}) {
    ASSERT_EQ(
        Marbleton(std::string("--input in.wav --channel mid-disturbed --seed 5 --format float --rate ") +
                  rate + " --wav " + rate + ".wav --fades " + rate + ".csv")
            .status,
        0);
  }
  EXPECT_EQ(Read("8000.csv").substr(0, Read("8000.csv").find('\n')),
            "sample,seconds,path1_re,path1_im,path2_re,path2_im");
  Write("marbleton.cfg", "1000");
  const std::string program =
      "cd '" + directory_.string() + "' && printf 'FQ' | " + MARBLETON_BINARY +
      " --rate 8000 --channel mid-disturbed --seed 5 --snr 3 --key-gap 2 --wav own.wav --fades own.csv";
  ASSERT_EQ(test::CommandResultOf(program + " >/dev/null 2>&1").status, 1);
  const auto slow = rows("8000.csv"), fast = rows("48000.csv"), own = rows("own.csv");
  ASSERT_GT(slow.size(), 9000u);
  // A row a millisecond, to the file's end.
  EXPECT_NEAR(slow.back()[0], static_cast<double>(test::ReadWav(Path("8000.wav")).size()), 8 + 1);
  // At any rate the same gains at the same time of their own, which begins as the channel gives
  // out its first block (1024 samples into the file): the faster rate's rows, a millisecond apart,
  // drawn between to the slower's times.
  const auto own_time = [](double seconds, double rate) { return seconds - 1024 / rate; };
  size_t at = 0;
  ASSERT_GT(own.size(), 4000u);
  for (size_t i = 0; i < 9000; ++i) {
    if (i < own.size()) {
      ASSERT_EQ(own[i], slow[i]) << "row " << i;
    }
    const double t = own_time(slow[i][1], 8000);
    while (at + 1 < fast.size() && own_time(fast[at + 1][1], 48000) < t) ++at;
    if (own_time(fast[at][1], 48000) > t) continue;
    const double part = (t - own_time(fast[at][1], 48000)) / 1e-3;
    for (size_t j = 2; j < 6; ++j)
      ASSERT_NEAR(fast[at][j] + part * (fast[at + 1][j] - fast[at][j]), slow[i][j], 2e-4) << "row " << i;
  }
  // One path: the tone's RMS over each 4 ms about a row is its amplitude times the gain's
  // magnitude over the square root of 2.
  ASSERT_EQ(
      Marbleton(
          "--input in.wav --channel flat --seed 5 --format float --rate 8000 --wav flat.wav --fades flat.csv "
          "--summary flat.json")
          .status,
      0);
  // The input as the file takes it, lowered to leave room for the fades.
  const double amplitude = 0.25 * std::pow(10.0, Summarised("flat.json", "gain_db", "input") / 20);
  const std::vector<float> faded = test::ReadWav(Path("flat.wav"));
  double worst = 0;
  size_t looked = 0;
  for (const std::vector<double>& row : rows("flat.csv")) {
    const auto at = static_cast<size_t>(row[0]);
    // From the sound's first sample through the channel (its delay a block and the Hilbert
    // transformer's half) to the input's last.
    if (at < 1600 || at + 16 > 80000) continue;
    double sum = 0;
    for (size_t n = at - 16; n < at + 16; ++n) sum += double{faded[n]} * faded[n];
    const double expected = amplitude * std::hypot(row[2], row[3]) / std::sqrt(2.0);
    if (expected > 0.02)
      worst = std::max(worst, std::abs(std::sqrt(sum / 32) - expected) / expected), ++looked;
  }
  EXPECT_GT(looked, 5000u);
  EXPECT_LT(worst, 0.01) << "the fades lie where the file's level says";
  EXPECT_NE(
      Marbleton("--input in.wav --wav x.wav --fades x.csv").output.find("--fades needs --wav and --channel"),
      std::string::npos);
  // A fades file that cannot be written whole makes the run's files not whole, and says so.
  const test::CommandResult full = Marbleton("--input in.wav --channel flat --wav x.wav --fades /dev/full");
  EXPECT_EQ(full.status, 3) << full.output;
  EXPECT_NE(full.output.find("writing /dev/full failed"), std::string::npos) << full.output;
  // A fades file another run is writing is refused, as the run's other files are, and nothing made.
  std::filesystem::remove(Path("x.wav"));
  Write("held.csv", "another run's fades\n");
  const test::CommandResult held =
      test::CommandResultOf("cd '" + directory_.string() + "' && flock held.csv " + MARBLETON_BINARY +
                            " --input in.wav --channel flat --wav x.wav --fades held.csv 2>&1");
  EXPECT_EQ(held.status, 1) << held.output;
  EXPECT_NE(held.output.find("cannot write held.csv: another run is writing it"), std::string::npos)
      << held.output;
  EXPECT_EQ(Read("held.csv"), "another run's fades\n");
  EXPECT_FALSE(std::filesystem::exists(Path("x.wav")));
}

// A tone's amplitude and phase in `samples` from `from`, over whole cycles of a second.
std::complex<double> Phasor(const std::vector<float>& samples, double hz, int rate, size_t from) {
  std::complex<double> sum = 0;
  for (size_t n = from; n < from + static_cast<size_t>(rate); ++n)
    sum += static_cast<double>(samples[n]) * std::polar(1.0, -2 * M_PI * hz * static_cast<double>(n) / rate);
  return 2.0 * sum / static_cast<double>(rate);
}

// Static paths: one gives a tone its gain and the phase of its delay; two a millisecond apart
// leave a fixed notch at 1500 Hz (odd multiples of 500 Hz) and add up at 1000 Hz. A Rician path's
// fades hold its steady part K dB above the scattered.
TEST_F(InputTest, StaticAndRicianPaths) {
  std::vector<float> two = Tone(1000, 0.2, 4, 8000);
  const std::vector<float> upper = Tone(1500, 0.2, 4, 8000);
  for (size_t n = 0; n < two.size(); ++n) two[n] += upper[n];
  WriteSound("two.wav", two, 8000, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  const auto through = [this](const std::string& channel, const std::string& name) {
    EXPECT_EQ(Marbleton("--input two.wav --rate 8000 --format float --channel " + channel + " --wav " + name +
                        ".wav --summary " + name + ".json")
                  .status,
              0);
    return std::pair{test::ReadWav(Path(name + ".wav")),
                     std::pow(10.0, Summarised(name + ".json", "gain_db", "input") / 20)};
  };
  const auto [near, nearGain] = through("0:0", "near");
  const auto [late, lateGain] = through("0.5:0", "late");
  const auto [notched, notchedGain] = through("0:0,1:0", "notched");
  for (const double hz : {1000.0, 1500.0}) {
    const std::complex<double> a = Phasor(near, hz, 8000, 16000), b = Phasor(late, hz, 8000, 16000);
    EXPECT_NEAR(std::abs(a) / nearGain, 0.2, 0.2 * 1e-3) << hz;
    EXPECT_NEAR(std::abs(b) / lateGain, 0.2, 0.2 * 1e-3) << hz;
    // Half a millisecond later: the phase of 0.5 ms at the tone.
    EXPECT_NEAR(std::abs(std::arg(b / a * std::polar(1.0, 2 * M_PI * hz * 0.5e-3))), 0, 1e-3) << hz;
  }
  EXPECT_NEAR(std::abs(Phasor(notched, 1000, 8000, 16000)) / notchedGain, 0.2 * std::sqrt(2.0), 0.2 * 1e-3);
  EXPECT_LT(std::abs(Phasor(notched, 1500, 8000, 16000)) / notchedGain, 0.2 * 1e-3) << "the notch";
  // Rician, K 10 dB: the gain's mean is the steady part, its spread about it the scattered.
  WriteSound("long.wav", Tone(1500, 0.2, 200, 8000), 8000, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  ASSERT_EQ(Marbleton("--input long.wav --rate 8000 --channel 0:1:0:0:10 --seed 9 --wav r.wav --fades r.csv")
                .status,
            0);
  std::istringstream in(Read("r.csv"));
  std::string line;
  std::getline(in, line);
  std::vector<std::complex<double>> gains;
  while (std::getline(in, line)) {
    double sample = 0, seconds = 0, re = 0, im = 0;
    if (std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf", &sample, &seconds, &re, &im) == 4)
      gains.emplace_back(re, im);
  }
  ASSERT_GT(gains.size(), 190000u);
  std::complex<double> mean = 0;
  for (const auto& g : gains) mean += g;
  mean /= static_cast<double>(gains.size());
  double scattered = 0;
  for (const auto& g : gains) scattered += std::norm(g - mean);
  scattered /= static_cast<double>(gains.size());
  EXPECT_NEAR(10 * std::log10(std::norm(mean) / scattered), 10, 1.5);
  EXPECT_NEAR(std::norm(mean) + scattered, 1, 0.1) << "the path's power";
}

// A receiver's passband tilted: its gain rises by TILT_DB across it, so that a tone 1400 Hz above
// another in a band of 2400 Hz comes out 7/12 of the tilt louder; untilted, the two alike.
TEST_F(InputTest, ATiltedPassbandHearsTheLowerToneWeaker) {
  std::vector<float> two = Tone(800, 0.2, 3, 8000);
  const std::vector<float> upper = Tone(2200, 0.2, 3, 8000);
  for (size_t n = 0; n < two.size(); ++n) two[n] += upper[n];
  WriteSound("two.wav", two, 8000, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  for (const double tilt : {0.0, 6.0, -3.0}) {
    const std::string filter = "300:2700" + (tilt != 0 ? ":" + test::Trimmed(std::to_string(tilt)) : "");
    ASSERT_EQ(
        Marbleton("--input two.wav --rate 8000 --format float --rx-filter " + filter + " --wav t.wav").status,
        0)
        << filter;
    const std::vector<float> out = test::ReadWav(Path("t.wav"));
    const double db =
        20 * std::log10(std::abs(Phasor(out, 2200, 8000, 8000)) / std::abs(Phasor(out, 800, 8000, 8000)));
    EXPECT_NEAR(db, tilt * 1400 / 2400, 0.05) << filter;
  }
  EXPECT_NE(Marbleton("--input two.wav --wav t.wav --rx-filter ssb:21")
                .output.find("either with :TILT_DB, -20 to 20 dB"),
            std::string::npos);
}

// --lead-in FROM:TO: each seed its own lead-in, to the millisecond, within the range, the same on
// every run; the file is the one a fixed lead-in of that length makes.
TEST_F(InputTest, ALeadInDrawnFromTheSeed) {
  Write("marbleton.cfg", "1000");
  std::set<double> drawn;
  for (const int seed : {1, 2, 3, 4, 5, 6}) {
    const auto run = [&](const std::string& options, const std::string& name) {
      const std::string command = "cd '" + directory_.string() + "' && printf 'AJ' | " + MARBLETON_BINARY +
                                  " --rate 8000 --wav " + name + ".wav --summary " + name + ".json " +
                                  options;
      EXPECT_EQ(test::CommandResultOf(command + " >/dev/null 2>&1").status, 1) << options;
    };
    run("--lead-in 1:3 --seed " + std::to_string(seed), "drawn");
    run("--lead-in 1:3 --seed " + std::to_string(seed), "again");
    const double lead = Summarised("drawn.json", "lead_in_s");
    EXPECT_GE(lead, 1) << seed;
    EXPECT_LE(lead, 3) << seed;
    EXPECT_EQ(lead, std::round(lead * 1000) / 1000) << seed;
    EXPECT_TRUE(Read("again.wav") == Read("drawn.wav")) << seed;
    drawn.insert(lead);
    char fixed[32];
    std::snprintf(fixed, sizeof fixed, "--lead-in %.3f", lead);
    run(fixed, "fixed");
    EXPECT_TRUE(Read("fixed.wav").substr(test::WavDataOffset(Path("fixed.wav"))) ==
                Read("drawn.wav").substr(test::WavDataOffset(Path("drawn.wav"))))
        << seed;
  }
  EXPECT_EQ(drawn.size(), 6u);
  for (const char* range : {"3:1", "1:61", "1:1"})
    EXPECT_EQ(Marbleton(std::string("--wav x.wav --lead-in ") + range).status, 2) << range;
}

// --format iq16|iqf32: the analytic signal as two channels. Taken down by nothing, I is the sound
// and Q its Hilbert transform (a tone's I and Q a quarter cycle apart, its magnitude steady); taken
// down by the centre, a tone 110 Hz above it turns at +110 Hz; raw, the frames interleaved as a
// complex file source reads them.
TEST_F(InputTest, AnalyticFilesHoldIAndQ) {
  WriteSound("in.wav", Tone(1610, 0.25, 2, 8000), 8000, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  const auto frames = [this](const std::string& name) {
    SF_INFO info{};
    std::vector<std::complex<double>> z;
    if (SNDFILE* file = sf_open(Path(name).c_str(), SFM_READ, &info)) {
      std::vector<float> both(static_cast<size_t>(info.frames * info.channels));
      sf_readf_float(file, both.data(), info.frames);
      sf_close(file);
      if (info.channels == 2)
        for (size_t n = 0; n + 1 < both.size(); n += 2) z.emplace_back(both[n], both[n + 1]);
    }
    return z;
  };
  ASSERT_EQ(Marbleton("--input in.wav --rate 8000 --format float --wav real.wav").status, 0);
  ASSERT_EQ(Marbleton("--input in.wav --rate 8000 --format iqf32 --iq-centre 0 --wav iq.wav").status, 0);
  const std::vector<float> real = test::ReadWav(Path("real.wav"));
  const std::vector<std::complex<double>> z = frames("iq.wav");
  ASSERT_GT(z.size(), real.size());
  const size_t delay = z.size() - real.size();
  for (size_t n = 0; n < real.size(); ++n) ASSERT_EQ(z[n + delay].real(), real[n]) << n;
  double worst = 0;
  for (size_t n = 2000; n < 14000; ++n) {
    worst = std::max(worst, std::abs(std::abs(z[n]) - 0.25) / 0.25);
    // Q a quarter cycle behind I: the analytic signal turns forward.
    ASSERT_GT(std::sin(std::arg(z[n + 1] / z[n])), 0) << n;
  }
  EXPECT_LT(worst, 2e-3) << "Q is I's Hilbert transform";
  // Taken down by 1500 Hz, in 16 bits: the tone at +110 Hz.
  ASSERT_EQ(Marbleton("--input in.wav --rate 8000 --format iq16 --iq-centre 1500 --wav base.wav").status, 0);
  const std::vector<std::complex<double>> base = frames("base.wav");
  const double turned = std::arg(base[12000] * std::conj(base[11999]));
  EXPECT_NEAR(turned * 8000 / (2 * M_PI), 110, 0.5);
  // Raw: the data chunk, I and Q by turns.
  ASSERT_EQ(Marbleton("--input in.wav --rate 8000 --format iqf32 --iq-centre 0 --raw --wav iq.raw").status,
            0);
  EXPECT_TRUE(Read("iq.raw") == Read("iq.wav").substr(test::WavDataOffset(Path("iq.wav"))));
  EXPECT_NE(
      Marbleton("--input in.wav --wav x.wav --iq-centre 10").output.find("--iq-centre needs --format iq16"),
      std::string::npos);
}

}  // namespace
