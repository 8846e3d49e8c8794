// marbleton-curve as a person runs it: files made by marbleton, read by decoders that are shell
// commands (exact, every E dropped, nothing, failing, hanging), scored, and the curve's tables; its
// command line's errors; a ^C in the middle; and the ideal detector against theory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "curve/ideal_decoder.h"
#include "curve/scoring.h"
#include "curve/truth.h"
#include "tests/support/scratch.h"

namespace {

struct Result {
  int status = -1;
  std::string output;  // standard output and error together
};

std::vector<std::vector<std::string>> Csv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) rows.push_back(curve::CsvFields(line));
  return rows;
}

class CurveRunTest : public test::ScratchTest {
 protected:
  CurveRunTest() : ScratchTest("curve") {}

  // marbleton-curve with `arguments` (a shell's words), out to DIR/out.
  Result Curve(const std::string& arguments) const {
    const std::string command = std::string(CURVE_BINARY) + " --program " + MARBLETON_BINARY + " --out " +
                                Path("out") + " " + arguments + " 2>&1";
    Result result;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[4096];
      size_t got;
      while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
      const int status = pclose(pipe);
      result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return result;
  }
};

// Decoders that read the keyed text exactly, without its E's, or not at all score 0, the E's share
// and everything, at every point; each file's row names its channel, ratio, seed and the ratio it
// really has; the curve's table has a point a channel and ratio.
TEST_F(CurveRunTest, ScoresEachReadingAgainstTheTruth) {
  // The keyed text is the test file beside the files, as the program keys it.
  const struct {
    const char* decoder;
    double rate;  // NAN: the E's share
  } decoders[] = {{"tr -d \\\\r < testryry.dat", 0}, {"tr -d E\\\\r < testryry.dat", NAN}, {"true", 1}};
  for (const auto& d : decoders) {
    const Result run = Curve(std::string("--decoder '") + d.decoder + "' --channels none,flat --snr 0,12 --seeds 2 --seconds 6 --jobs 3");
    ASSERT_EQ(run.status, 0) << d.decoder << "\n" << run.output;
    const auto points = Csv(Read("out/points.csv"));
    ASSERT_EQ(points.size(), 9u) << d.decoder;
    EXPECT_EQ(points[0], (std::vector<std::string>{"channel", "snr_db", "seed", "realised_snr_db", "characters", "errors", "status"}));
    const auto curve = Csv(Read("out/curve.csv"));
    ASSERT_EQ(curve.size(), 5u) << d.decoder;
    EXPECT_EQ(curve[0], (std::vector<std::string>{"channel", "snr_db", "files", "characters", "cer", "ci_low", "ci_high"}));
    for (size_t i = 1; i < points.size(); ++i) {
      const auto& row = points[i];
      EXPECT_EQ(row[6], "ok") << d.decoder;
      const double characters = std::atof(row[4].c_str()), errors = std::atof(row[5].c_str());
      // Each file keys the whole text, its line ends as one character each.
      const std::string text = curve::Comparable(Read("out/files/testryry.dat"));
      EXPECT_EQ(characters, static_cast<double>(text.size())) << d.decoder;
      const auto es = static_cast<double>(std::count(text.begin(), text.end(), 'E'));
      EXPECT_EQ(errors, std::isnan(d.rate) ? es : d.rate * characters) << d.decoder;
      // Without a fade the realised ratio is the label's but for the noise's own variance.
      if (row[0] == "none") {
        EXPECT_NEAR(std::atof(row[3].c_str()), std::atof(row[1].c_str()), 0.1) << d.decoder;
      }
    }
    for (size_t i = 1; i < curve.size(); ++i) {
      EXPECT_EQ(curve[i][2], "2") << d.decoder;
      const double cer = std::atof(curve[i][4].c_str()), low = std::atof(curve[i][5].c_str()), high = std::atof(curve[i][6].c_str());
      EXPECT_LE(low, cer) << d.decoder;
      EXPECT_GE(high, cer) << d.decoder;
    }
  }
  // No file is kept but for --keep.
  EXPECT_FALSE(std::filesystem::exists(Path("out/files/none_+0dB_1.wav")));
}

// Each placeholder is the file's value, one word of the shell however the folder is named.
TEST_F(CurveRunTest, PlaceholdersAreTheFilesValues) {
  const std::string folder = "out it's";
  const std::string command = CURVE_BINARY + std::string(" --program ") + MARBLETON_BINARY + " --out '" + Path("out it'\\''s") +
                              "' --decoder 'test -f {wav} && printf \"%s %s %s %s\\n\" {mark} {space} {baud} {rate} >>args.txt' "
                              "--snr 6 --seeds 1 --seconds 5 --shift 850 --speed 50 --rate 11025 --keep >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()) >> 8, 0);
  EXPECT_EQ(Read(folder + "/files/args.txt"), "650.22 1500.56 50.00 11025\n");
  EXPECT_TRUE(std::filesystem::exists(Path(folder + "/files/none_+6dB_1.wav")));
  EXPECT_TRUE(std::filesystem::exists(Path(folder + "/files/none_+6dB_1.json")));
}

// A decoder that fails or outlasts its time is one line each and a row marked so, never a figure;
// the run goes on, and its status says that some failed.
TEST_F(CurveRunTest, ADecoderThatFailsOrHangsIsARowMarkedSo) {
  const Result failing = Curve("--decoder 'exit 3' --snr 6 --seeds 2 --seconds 5");
  EXPECT_EQ(failing.status, 1);
  EXPECT_NE(failing.output.find("marbleton-curve: the decoder failed on none_+6dB_1.wav (exit status 3); what it said is in "),
            std::string::npos)
      << failing.output;
  auto points = Csv(Read("out/points.csv"));
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[1][6], "failed");
  EXPECT_EQ(points[1][5], "0");
  EXPECT_EQ(Csv(Read("out/curve.csv"))[1][2], "0") << "no file counted";

  const auto began = std::chrono::steady_clock::now();
  const Result hanging = Curve("--decoder 'sleep 30' --timeout 1 --snr 6 --seeds 2 --seconds 5 --jobs 2");
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
  EXPECT_EQ(hanging.status, 1);
  EXPECT_NE(hanging.output.find("marbleton-curve: the decoder took more than 1 s on none_+6dB_"), std::string::npos) << hanging.output;
  points = Csv(Read("out/points.csv"));
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[1][6], "timeout");
  EXPECT_EQ(points[2][6], "timeout");
}

// ^C stops the run: the decoders under way are ended, what was finished is kept in both tables,
// and the status says it was stopped.
TEST_F(CurveRunTest, InterruptKeepsWhatWasFinished) {
  // Ctrl-C, Ctrl-\ and a kill alike.
  for (const int signal : {SIGINT, SIGQUIT, SIGTERM}) {
    std::filesystem::remove_all(Path("out"));
    const pid_t child = fork();
    if (child == 0) {
      execl(CURVE_BINARY, CURVE_BINARY, "--program", MARBLETON_BINARY, "--out", Path("out").c_str(), "--decoder",
            "sleep 0.4; tr -d '\\r' < testryry.dat", "--snr", "0:24:1", "--seeds", "3", "--seconds", "5", "--jobs", "2",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    // Once two files are finished, however long the machine takes to them.
    for (int waited = 0; waited < 400 && Csv(Read("out/points.csv")).size() < 3; ++waited) usleep(50'000);
    kill(child, signal);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << signal;
    EXPECT_EQ(WEXITSTATUS(status), 130) << signal;
    const auto points = Csv(Read("out/points.csv"));
    EXPECT_GE(points.size(), 3u) << signal;
    EXPECT_LT(points.size(), 20u) << signal;
    for (size_t i = 1; i < points.size(); ++i) EXPECT_EQ(points[i][6], "ok") << signal;
    EXPECT_EQ(Csv(Read("out/curve.csv")).size(), 26u) << "every point, those without a file at 0 files";
    EXPECT_EQ(std::system("pgrep -f 'sleep 0[.]4; tr' >/dev/null"), 256) << "no decoder left running";
  }
}

// The ideal detector, which knows the timing, reads characters as theory says it should: in white
// noise at -9 dB, its rate within the point's interval of theory's.
TEST_F(CurveRunTest, TheIdealDetectorMeetsTheory) {
  const Result run = Curve("--decoder ideal --snr -9 --seeds 4 --seconds 40");
  ASSERT_EQ(run.status, 0) << run.output;
  const auto curve = Csv(Read("out/curve.csv"));
  ASSERT_EQ(curve.size(), 2u);
  const double theory = curve::IdealCharacterErrorsAwgn(std::pow(10, -0.9) * 2500 * 0.022);
  EXPECT_LE(std::atof(curve[1][5].c_str()), theory) << curve[1][4];
  EXPECT_GE(std::atof(curve[1][6].c_str()), theory) << curve[1][4];
  EXPECT_GT(std::atof(curve[1][3].c_str()), 900);
}

// The command line: every mistake one line, the pointer to --help, status 2, nothing made.
TEST_F(CurveRunTest, CommandLinesAndTheirAnswers) {
  const struct {
    std::string arguments;
    std::string line;
  } rows[] = {
      {"--snr 6", "marbleton-curve: --decoder is needed: the command that decodes a file ({wav}, {mark}, {space}, {baud}, {rate}), or ideal"},
      {"--decoder ideal --snr 6:0:3", "marbleton-curve: --snr 6:0:3: the ratios are FROM:TO:STEP or values apart by commas, each from -20 to 60 dB"},
      {"--decoder ideal --channels none,awful", "marbleton-curve: --channels none,awful: each channel is none or a name that marbleton --channel help lists"},
      {"--decoder ideal --shift 200", "marbleton-curve: --shift 200: the shift is 170, 425 or 850 Hz"},
      {"--decoder ideal --speed 45", "marbleton-curve: --speed 45: the speed is 45.45, 50, 56.2, 74.2 or 110 baud"},
      {"--decoder ideal --seeds 0", "marbleton-curve: --seeds 0: the files a point are a whole number from 1 to 10000"},
      {"--decoder ideal --seeds 3 --until-ci 20",
       "marbleton-curve: --seeds and --until-ci do not go together: a point has so many files, or as many as its interval needs"},
      {"--decoder ideal --seconds 2", "marbleton-curve: --seconds 2: a file's keyed text lasts 5 to 3600 seconds"},
      {"--decoder 'cat {file}'",
       "marbleton-curve: the decoder's command names {file}; the placeholders are {wav}, {mark}, {space}, {baud} and {rate}"},
      {"--decoder ideal --bogus", "marbleton-curve: unknown option --bogus"},
      {"--decoder ideal extra", "marbleton-curve: unexpected argument extra"},
      {"--decoder", "marbleton-curve: --decoder needs a value"},
      {"--decoder ideal --with '--snr 3'", "marbleton-curve: --with --snr 3: --snr is the curve's own to give each file"},
      {"--decoder ideal --with '--qrm 250'",
       "marbleton-curve: --with: marbleton: --qrm 250: a neighbour is OFFSET_HZ:DB, its offset from our tones within the band "
       "and DB -40 to 20 against the signal, up to 4 of them"},
  };
  for (const auto& row : rows) {
    const Result run = Curve(row.arguments);
    EXPECT_EQ(run.status, 2) << row.arguments;
    EXPECT_EQ(run.output, row.line + "\nTry 'marbleton-curve --help' for more information.\n") << row.arguments;
    EXPECT_FALSE(std::filesystem::exists(Path("out"))) << row.arguments;
  }
  const Result help = Curve("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.output.rfind("Usage: marbleton-curve --decoder CMD|ideal --out DIR", 0), 0u);
}

}  // namespace
