// marbleton-curve as a person runs it: files made by marbleton, read by decoders that are shell
// commands (exact, every E dropped, nothing, failing, hanging, babbling, leaving children behind),
// scored, and the curve's tables and plot; files that are not whole; its command line's errors; the
// ways a run is stopped; and the ideal detector against theory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "curve/ideal_decoder.h"
#include "curve/scoring.h"
#include "curve/truth.h"
#include "tests/support/pty_session.h"
#include "tests/support/recording.h"
#include "tests/support/scratch.h"

namespace {

namespace fs = std::filesystem;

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

// A text of a few seconds' keying for a curve's files.
const std::string TEXT = "RYRY THE QUICK BROWN FOX\r\nCQ CQ DE TEST 123\r\n";

// `text` as one word of the shell.
std::string Sh(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class CurveRunTest : public test::ScratchTest {
 protected:
  CurveRunTest() : ScratchTest("curve") { Write("text.txt", TEXT); }

  // marbleton-curve with `arguments` (a shell's words), run from the scratch directory, out to
  // `out`, with the marbleton `program`.
  Result Curve(const std::string& arguments, const std::string& before = "",
               const std::string& program = MARBLETON_BINARY, const std::string& out = "out") const {
    return Shell(before + CURVE_BINARY + " --program " + program + " --out " + out + " " + arguments);
  }

  // A shell's command line run from the scratch directory: its output and status.
  Result Shell(const std::string& line) const {
    const std::string command = "cd '" + Path("") + "' && " + line + " 2>&1 </dev/null";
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

  // The files left in out, by name.
  std::vector<std::string> Left() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(Path("out")))
      names.push_back(fs::relative(entry.path(), Path("out")).string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Decoders that read the keyed text exactly, without its E's, or not at all score 0, the E's share
// and everything, at every point; each file's row names its channel, ratio, seed and the ratio it
// really has; the curve's table has a point a channel and ratio; only the tables are left.
TEST_F(CurveRunTest, ScoresEachReadingAgainstTheTruth) {
  const struct {
    const char* decoder;
    double rate;  // NAN: the E's share
  } decoders[] = {{R"(tr -d '\r' < text.txt)", 0}, {R"(tr -d 'E\r' < text.txt)", NAN}, {"true", 1}};
  for (const auto& d : decoders) {
    const Result run = Curve("--decoder " + Sh(d.decoder) +
                             " --channels none,flat --snr 0,12 --seeds 2 --text text.txt --jobs 3");
    ASSERT_EQ(run.status, 0) << d.decoder << "\n" << run.output;
    const auto points = Csv(Read("out/points.csv"));
    ASSERT_EQ(points.size(), 9u) << d.decoder;
    EXPECT_EQ(points[0], (std::vector<std::string>{"channel", "snr_db", "seed", "realised_snr_db",
                                                   "characters", "errors", "status", "clipped"}));
    const auto curve = Csv(Read("out/curve.csv"));
    ASSERT_EQ(curve.size(), 5u) << d.decoder;
    EXPECT_EQ(curve[0],
              (std::vector<std::string>{"channel", "snr_db", "files", "characters", "cer", "ci_low",
                                        "ci_high", "first_seed", "snr_3000_db", "cn0_dbhz", "ebn0_db"}));
    // Each file keys the whole text, its line ends as one character each.
    const std::string text = curve::Comparable(TEXT);
    for (size_t i = 1; i < points.size(); ++i) {
      const auto& row = points[i];
      EXPECT_EQ(row[6], "ok") << d.decoder;
      EXPECT_EQ(row[7], "0") << d.decoder << ": nothing clipped";
      const double characters = std::atof(row[4].c_str()), errors = std::atof(row[5].c_str());
      EXPECT_EQ(characters, static_cast<double>(text.size())) << d.decoder;
      const auto es = static_cast<double>(std::count(text.begin(), text.end(), 'E'));
      EXPECT_EQ(errors, std::isnan(d.rate) ? es : d.rate * characters) << d.decoder;
      if (row[0] == "none") {
        EXPECT_NEAR(std::atof(row[3].c_str()), std::atof(row[1].c_str()), 0.3) << d.decoder;
      }
    }
    for (size_t i = 1; i < curve.size(); ++i) {
      EXPECT_EQ(curve[i][2], "2") << d.decoder;
      EXPECT_EQ(curve[i][7], "1") << d.decoder << ": the first seed";
      const double cer = std::atof(curve[i][4].c_str()), low = std::atof(curve[i][5].c_str()),
                   high = std::atof(curve[i][6].c_str());
      EXPECT_LE(low, cer) << d.decoder;
      EXPECT_GE(high, cer) << d.decoder;
      if (d.rate == 0) {
        EXPECT_EQ(curve[i][5], "0") << d.decoder << ": no error, the interval from 0 exactly";
      }
      if (d.rate == 1) {
        EXPECT_EQ(curve[i][6], "1") << d.decoder << ": all wrong, the interval to 1 exactly";
      }
    }
    for (const std::string& name : Left()) {
      EXPECT_TRUE(name.rfind("curve.", 0) == 0 || name == "points.csv")
          << d.decoder << ": " << name << " left";
    }
  }
}

// Each placeholder is the file's value, one word however the folder is named and however the
// command quotes it (bare, in single or in double quotes); nothing in a name reaches the shell as
// code, and the command runs where the curve was started.
TEST_F(CurveRunTest, PlaceholdersAreTheFilesValuesHoweverQuoted) {
  const std::string out = R"('o$(touch PWNED)it'\''s `touch PWNED2`')";
  for (const char* decoder :
       {R"(test -f {wav} && printf "%s %s %s %s\n" {mark} {space} {baud} {rate} >>args.txt)",
        R"(test -f '{wav}' && printf "%s %s %s %s\n" '{mark}' '{space}' '{baud}' '{rate}' >>args.txt)",
        R"(test -f "{wav}" && printf "%s %s %s %s\n" "{mark}" "{space}" "{baud}" "{rate}" >>args.txt)",
        R"(f=$(ls "{wav}") && test -f "$f" && echo "{mark} {space} {baud} {rate}" >>args.txt)"}) {
    Write("args.txt", "");
    const std::string command =
        "cd '" + Path("") + "' && " + CURVE_BINARY + " --program " + MARBLETON_BINARY + " --out " + out +
        " --decoder " + Sh(decoder) +
        " --snr 6 --seeds 1 --text text.txt --shift 850 --speed 50 --rate 11025 --keep >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()) >> 8, 0) << decoder;
    EXPECT_EQ(Read("args.txt"), "650.22 1500.56 50.00 11025\n") << decoder;
    EXPECT_TRUE(fs::exists(Path("o$(touch PWNED)it's `touch PWNED2`/files/none_+6dB_1.wav")));
    EXPECT_FALSE(fs::exists(Path("PWNED")) || fs::exists(Path("PWNED2"))) << decoder;
  }
}

// A decoder that fails or outlasts its time is one line each, with its own words, and a row marked
// so, never a figure; the run goes on, and its status says that some failed. One that fails on every
// file is given up after a few, in one line.
TEST_F(CurveRunTest, ADecoderThatFailsOrHangsIsARowMarkedSo) {
  const Result failing = Curve(
      "--decoder " + Sh(R"(case {wav} in *_1.wav) echo bad seed >&2; exit 3;; esac; tr -d '\r' < text.txt)") +
      " --snr 6 --seeds 2 --text text.txt");
  EXPECT_EQ(failing.status, 1);
  EXPECT_NE(failing.output.find(
                "marbleton-curve: the decoder failed on none_+6dB_1.wav (exit status 3): bad seed\n"),
            std::string::npos)
      << failing.output;
  EXPECT_NE(
      failing.output.find("marbleton-curve: 1 files failed and were not scored (1: the decoder failed)"),
      std::string::npos)
      << failing.output;
  auto points = Csv(Read("out/points.csv"));
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[1][6], "failed");
  EXPECT_EQ(points[1][5], "0");
  EXPECT_EQ(points[2][6], "ok");
  EXPECT_EQ(Csv(Read("out/curve.csv"))[1][2], "1") << "the failed file not counted";

  const Result never = Curve("--decoder " + Sh("echo no such model >&2; exit 3") +
                             " --snr 6 --seeds 40 --text text.txt --jobs 2");
  EXPECT_EQ(never.status, 1);
  EXPECT_NE(never.output.find("marbleton-curve: stopped: the first 5 files all failed, none was read; the "
                              "last: the decoder failed on "
                              "none_+6dB_"),
            std::string::npos)
      << never.output;
  EXPECT_NE(never.output.find("(exit status 3): no such model\n"), std::string::npos) << never.output;
  EXPECT_LT(std::count(never.output.begin(), never.output.end(), '\n'), 12) << never.output;
  EXPECT_LT(Csv(Read("out/points.csv")).size(), 10u);

  const auto began = std::chrono::steady_clock::now();
  const Result hanging =
      Curve("--decoder 'sleep 31.5' --timeout 1 --snr 6 --seeds 2 --text text.txt --jobs 2");
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
  EXPECT_EQ(hanging.status, 1);
  EXPECT_NE(hanging.output.find("marbleton-curve: the decoder took more than 1 s on none_+6dB_"),
            std::string::npos)
      << hanging.output;
  points = Csv(Read("out/points.csv"));
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[1][6], "timeout");
  EXPECT_EQ(points[2][6], "timeout");
  EXPECT_FALSE(test::Running("sleep 31.5")) << "the hanging decoders were ended";
}

// A reading far longer than the text (a decoder that babbles) is cut at twice the text and scored
// as every character wrong: the rate is 1, inside its interval.
TEST_F(CurveRunTest, ABabblingDecodersRateLiesInItsInterval) {
  const Result run = Curve("--decoder 'yes X | head -c 20000' --snr 6 --seeds 2 --text text.txt");
  ASSERT_EQ(run.status, 0) << run.output;
  const auto points = Csv(Read("out/points.csv"));
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[1][6], "cut");
  EXPECT_EQ(points[1][5], points[1][4]) << "every character wrong";
  const auto curve = Csv(Read("out/curve.csv"));
  EXPECT_EQ(curve[1][4], "1");
  EXPECT_EQ(curve[1][6], "1");
  EXPECT_LT(std::atof(curve[1][5].c_str()), 1);
  EXPECT_NE(run.output.find("2 readings were more than twice as long as the text"), std::string::npos)
      << run.output;
}

// Nothing a decoder starts outlives its file: children in its group, and children that left it
// (setsid), whether the file ends or the run is stopped.
TEST_F(CurveRunTest, NothingADecoderStartsOutlivesIt) {
  const Result run = Curve(
      "--decoder " +
      Sh(R"(sleep 300.25 >/dev/null 2>&1 & setsid sleep 300.75 >/dev/null 2>&1 & tr -d '\r' < text.txt)") +
      " --snr 6 --seeds 2 --text text.txt");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_FALSE(test::Running("sleep 300.25"));
  EXPECT_FALSE(test::Running("sleep 300.75"));
}

// ^C stops the run: the decoders under way are ended with all they started, what was finished is
// kept in both tables, no file under way is left, and the status says it was stopped. Ctrl-\ and a
// kill alike.
TEST_F(CurveRunTest, InterruptKeepsWhatWasFinished) {
  const std::string decoder =
      "setsid sleep 301.5 >/dev/null 2>&1 & sleep 0.4; tr -d '\\r' < " + Path("text.txt");
  for (const int signal : {SIGINT, SIGQUIT, SIGTERM}) {
    fs::remove_all(Path("out"));
    const pid_t child = fork();
    if (child == 0) {
      execl(CURVE_BINARY, CURVE_BINARY, "--program", MARBLETON_BINARY, "--out", Path("out").c_str(),
            "--decoder", decoder.c_str(), "--snr", "0:24:1", "--seeds", "3", "--text",
            Path("text.txt").c_str(), "--jobs", "2", static_cast<char*>(nullptr));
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
    const auto curve = Csv(Read("out/curve.csv"));
    ASSERT_EQ(curve.size(), 26u) << "every point";
    for (size_t i = 1; i < curve.size(); ++i) {
      if (curve[i][2] == "0") {
        EXPECT_EQ(curve[i][4], "") << signal << ": a point with no file has no rate";
      }
    }
    EXPECT_FALSE(fs::exists(Path("out/files"))) << signal << ": no file under way left";
    EXPECT_FALSE(test::Running("sleep 0.4; tr")) << signal << ": no decoder left running";
    EXPECT_FALSE(test::Running("sleep 301.5")) << signal << ": nor what it started";
  }
}

// A hang-up ignored when the curve started (nohup) stays ignored: the run goes to its end.
TEST_F(CurveRunTest, AHangUpIgnoredAtStartStaysIgnored) {
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGHUP, SIG_IGN);
    execl(CURVE_BINARY, CURVE_BINARY, "--program", MARBLETON_BINARY, "--out", Path("out").c_str(),
          "--decoder", "sleep 0.3; true", "--snr", "0:6:1", "--seeds", "2", "--text",
          Path("text.txt").c_str(), "--jobs", "2", static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int waited = 0; waited < 400 && Csv(Read("out/points.csv")).size() < 2; ++waited) usleep(50'000);
  kill(child, SIGHUP);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Csv(Read("out/points.csv")).size(), 15u);
}

// A file that is not whole (its sound, truth or summary cut short or missing, or marbleton's
// status not a test's end) is a failed row with the reason, never scored.
TEST_F(CurveRunTest, AFileThatIsNotWholeIsFailedNotScored) {
  const struct {
    const char* damage;
    const char* reason;
  } rows[] = {
      {R"(truncate -s -100 "$wav")", "its sound is not whole ("},
      {R"(truncate -s -100 "$truth")", "its truth is not whole"},
      {R"(sed -i '$d' "$truth")", "its truth is not whole"},
      {R"(head -c 300 "$summary" > "$summary.cut" && mv "$summary.cut" "$summary")",
       "its summary is not whole"},
      {R"(rm "$summary")", "it has no summary"},
      {"status=3", "exit status 3"},
  };
  for (const auto& row : rows) {
    fs::remove_all(Path("out"));
    // marbleton, then the damage done to every file but the clean one the curve makes first.
    Write("damaging", std::string("#!/bin/sh\n") + MARBLETON_BINARY +
                          " \"$@\"; status=$?; wav=$2; truth=$4; summary=$6\n"
                          "[ \"$wav\" = first.wav ] && exit $status\n" +
                          row.damage + "\nexit $status\n");
    fs::permissions(Path("damaging"), fs::perms::owner_all);
    const Result run =
        Curve("--decoder 'tr -d \"\\r\" < text.txt' --snr 6 --seeds 2 --text text.txt", "", "./damaging");
    EXPECT_EQ(run.status, 1) << row.damage << "\n" << run.output;
    EXPECT_NE(run.output.find("marbleton could not make none_+6dB_1.wav whole ("), std::string::npos)
        << row.damage << "\n"
        << run.output;
    EXPECT_NE(run.output.find(row.reason), std::string::npos) << row.damage << "\n" << run.output;
    EXPECT_NE(
        run.output.find("2 files failed and were not scored (2: marbleton could not make the file whole)"),
        std::string::npos)
        << row.damage << "\n"
        << run.output;
    const auto points = Csv(Read("out/points.csv"));
    ASSERT_EQ(points.size(), 3u) << row.damage;
    EXPECT_EQ(points[1][6], "failed") << row.damage;
    const auto curve = Csv(Read("out/curve.csv"));
    EXPECT_EQ(curve[1][2], "0") << row.damage;
    EXPECT_EQ(curve[1][4], "") << row.damage << ": no rate";
  }
}

// Relative paths mean what they mean where the curve was started: the decoder, the program, and a
// file among --with's options.
TEST_F(CurveRunTest, RelativePathsMeanWhatTheyMeanHere) {
  fs::create_directories(Path("bin"));
  fs::create_symlink(MARBLETON_BINARY, Path("bin/marbleton"));
  Write("mydec.sh", "#!/bin/sh\ntest -f \"$1\" && tr -d '\\r' < text.txt\n");
  fs::permissions(Path("mydec.sh"), fs::perms::owner_all);
  Write("qt.txt", "RYRY DE NEIGHBOUR\r\n");
  const std::string command = "cd '" + Path("") + "' && " + CURVE_BINARY +
                              " --program bin/marbleton --out out --decoder './mydec.sh {wav}' --with "
                              "'--qrm-text qt.txt --qrm 700:-20' "
                              "--snr 20 --seeds 2 --text text.txt 2>&1";
  ASSERT_EQ(std::system(command.c_str()) >> 8, 0);
  const auto points = Csv(Read("out/points.csv"));
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[1][6], "ok");
  EXPECT_EQ(points[1][5], "0");
}

// The curve's own files: a folder another run is using is refused; a table, or the last line, that
// cannot be written is a status of its own; an earlier run's logs are not this one's.
TEST_F(CurveRunTest, TablesAreWrittenWholeAndAFolderIsOneRunsAtATime) {
  fs::create_directories(Path("out/curve.csv"));
  Result run = Curve("--decoder ideal --snr 6 --seeds 1 --text text.txt");
  EXPECT_EQ(run.status, 3) << run.output;
  EXPECT_NE(run.output.find("marbleton-curve: cannot write " + Path("out") + "/curve.csv: "),
            std::string::npos)
      << run.output;
  fs::remove_all(Path("out"));
  EXPECT_EQ(Curve("--decoder ideal --snr 6 --seeds 1 --text text.txt >/dev/full").status, 3)
      << "the last line lost";

  ASSERT_EQ(Curve("--decoder 'echo once >&2; exit 3' --snr 6 --seeds 1 --text text.txt").status, 1);
  EXPECT_TRUE(fs::exists(Path("out/files/none_+6dB_1.decoder.log"))) << "a failed file's log is kept";
  ASSERT_EQ(Curve("--decoder ideal --snr 6 --seeds 1 --text text.txt").status, 0);
  EXPECT_FALSE(fs::exists(Path("out/files"))) << "the earlier run's logs are gone with its files";

  const pid_t child = fork();
  if (child == 0) {
    execl(CURVE_BINARY, CURVE_BINARY, "--program", MARBLETON_BINARY, "--out", Path("out").c_str(),
          "--decoder", "sleep 1; true", "--snr", "6", "--seeds", "3", "--text", Path("text.txt").c_str(),
          "--jobs", "1", static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int waited = 0; waited < 400 && !fs::exists(Path("out/files/none_+6dB_1.wav")); ++waited)
    usleep(20'000);
  run = Curve("--decoder ideal --snr 6 --seeds 1 --text text.txt");
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_EQ(run.output,
            "marbleton-curve: " + Path("out") + " is being used by another run of marbleton-curve\n");
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// What a user names: the first seed (in both tables), the text keyed, a dry run of one clean file;
// crashes that clip are counted and said.
TEST_F(CurveRunTest, FirstSeedTextDryRunAndClipping) {
  Result run = Curve("--decoder ideal --snr 6 --seeds 2 --first-seed 7 --text text.txt");
  ASSERT_EQ(run.status, 0) << run.output;
  auto points = Csv(Read("out/points.csv"));
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[1][2], "7");
  EXPECT_EQ(points[2][2], "8");
  EXPECT_EQ(Csv(Read("out/curve.csv"))[1][7], "7");
  // Another first seed is another draw; another name with the same paths is not, as the channels'
  // list says.
  FILE* list = popen((std::string(MARBLETON_BINARY) + " --channel help | tail -1").c_str(), "r");
  char last[512] = {};
  ASSERT_TRUE(list && std::fgets(last, sizeof last, list));
  pclose(list);
  EXPECT_EQ(std::string(last),
            "The same paths make the same files from the same seed, whatever their name: good, mid-quiet; "
            "moderate, "
            "mid-moderate, high-quiet; poor, mid-disturbed.\n");

  fs::remove_all(Path("out"));
  run = Curve("--decoder " + Sh(R"(tr -d '\r' < text.txt)") + " --dry-run --text text.txt");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("the decoder's command, in " + Path("").substr(0, Path("").size() - 1)),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("it read:\nRYRY THE QUICK BROWN FOX\nCQ CQ DE TEST 123\nscore: "),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("score: 0 errors in 42 characters (0.00%), with no noise"), std::string::npos)
      << run.output;
  EXPECT_TRUE(fs::exists(Path("out/files/clean.wav")));
  EXPECT_FALSE(fs::exists(Path("out/points.csv"))) << "a dry run makes no table";

  fs::remove_all(Path("out"));
  run = Curve("--decoder ideal --snr 6 --seeds 2 --text text.txt --with '--qrn 3:30'");
  ASSERT_EQ(run.status, 0) << run.output;
  points = Csv(Read("out/points.csv"));
  ASSERT_EQ(points.size(), 3u);
  EXPECT_GT(std::atoi(points[1][7].c_str()) + std::atoi(points[2][7].c_str()), 0)
      << "crashes 30 dB up clip 16 bits";
  EXPECT_NE(run.output.find(" files clipped (points.csv's clipped column counts each one's samples)"),
            std::string::npos)
      << run.output;
}

// More jobs than the open files allow are as many as they allow, said in a line; every file made.
TEST_F(CurveRunTest, JobsBeyondTheOpenFilesLimit) {
  const Result run =
      Curve("--decoder ideal --snr 0:6:3 --seeds 3 --text text.txt --jobs 1000", "ulimit -n 128 && ");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(
      run.output.find(
          "marbleton-curve: 1000 jobs need more open files than the limit of 128 allows; running 8 jobs\n"),
      std::string::npos)
      << run.output;
  EXPECT_EQ(Csv(Read("out/points.csv")).size(), 10u);
}

// At a terminal nothing the curve starts may read it or stop on it (gnuplot's pager, a decoder
// that opens /dev/tty): the run ends; its progress is shown there, and a multi-line decoder's
// command is no code for gnuplot.
TEST_F(CurveRunTest, AtATerminalNothingReadsIt) {
  test::SessionOptions options;
  options.arguments = {
      "--program",
      MARBLETON_BINARY,
      "--out",
      Path("out"),
      "--decoder",
      "cat /dev/tty; tr -d '\\r' < " + Path("text.txt") + "; exit 0\n!touch " + Path("GNUPLOT_RAN"),
      "--snr",
      "0:6:3",
      "--seeds",
      "2",
      "--text",
      Path("text.txt")};
  test::PtySession session(CURVE_BINARY, Path(""), {}, options);
  const int status = session.WaitExit(60);
  ASSERT_TRUE(WIFEXITED(status)) << session.Output();
  EXPECT_EQ(WEXITSTATUS(status), 0) << session.Output();
  EXPECT_NE(session.Output().find("files, 0 failed; about "), std::string::npos) << session.Output();
  EXPECT_FALSE(fs::exists(Path("GNUPLOT_RAN")));
  const std::string script = Read("out/curve.gp");
  EXPECT_EQ(script.find("\n!"), std::string::npos) << script;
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
// A decoder that stays running reads file after file as one decoder a file would, started once a
// job however many files it reads; one that ends after each file, or outlasts a file's time, is
// started again for the next, the file it outlasted a timeout row; nothing it starts outlives the
// run.
TEST_F(CurveRunTest, ADecoderThatStaysRunningReadsFileAfterFile) {
  // Each start noted in started.txt; each request a line of five fields apart by tabs.
  Write("server.sh",
        "echo start >> started.txt\n"
        "sleep 300.5 >/dev/null 2>&1 &\n"
        "n=0\n"
        "while IFS='\t' read -r wav mark space baud rate; do\n"
        "  n=$((n + 1))\n"
        "  [ -f \"$wav\" ] && [ -n \"$rate\" ] || { echo \"bad request\" >&2; exit 3; }\n"
        "  case \"$MODE\" in\n"
        "    once) tr -d '\\r' < text.txt; echo '%END%'; exit 0 ;;\n"
        "    glued) tr -d '\\r' < text.txt | head -c -1; echo '%END%' ;;\n"
        "    hang) [ $n -eq 2 ] && sleep 29.75; tr -d '\\r' < text.txt; printf '%%END%%\\r\\n' ;;\n"
        "    *) tr -d '\\r' < text.txt; echo '%END%' ;;\n"
        "  esac\n"
        "done\n");
  const struct {
    const char* mode;
    int jobs;
    size_t timeouts;
    size_t most;  // starts
  } rows[] = {{"stay", 2, 0, 2}, {"once", 1, 0, 4}, {"hang", 1, 2, 3}, {"glued", 2, 0, 2}};
  for (const auto& row : rows) {
    fs::remove(Path("started.txt"));
    fs::remove_all(Path("out"));
    const Result run =
        Curve("--decoder-server 'sh server.sh' --snr 0,12 --seeds 2 --text text.txt --timeout 1 --jobs " +
                  std::to_string(row.jobs),
              std::string("MODE=") + row.mode + " ");
    const auto points = Csv(Read("out/points.csv"));
    ASSERT_EQ(points.size(), 5u) << row.mode << "\n" << run.output;
    size_t timeouts = 0;
    for (size_t i = 1; i < points.size(); ++i) {
      if (points[i][6] == "timeout") {
        ++timeouts;
        continue;
      }
      EXPECT_EQ(points[i][6], "ok") << row.mode << "\n" << run.output;
      // A reading without a line end of its own (glued) ends where the end's mark follows it.
      EXPECT_EQ(points[i][5], "0") << row.mode << ": read as one decoder a file reads it";
    }
    EXPECT_EQ(timeouts, row.timeouts) << row.mode << "\n" << run.output;
    EXPECT_EQ(run.status, row.timeouts ? 1 : 0) << row.mode << "\n" << run.output;
    const std::string started = Read("started.txt");
    const auto starts = static_cast<size_t>(std::count(started.begin(), started.end(), '\n'));
    EXPECT_GE(starts, 1u) << row.mode;
    EXPECT_LE(starts, row.most) << row.mode;
    EXPECT_FALSE(test::Running("sleep 300.5")) << row.mode;
    EXPECT_FALSE(test::Running("sleep 29.75")) << row.mode;
  }
  // Its request line has its fields apart by tabs: a folder whose path holds one is refused.
  const Result tab =
      Curve("--decoder-server 'sh server.sh' --snr 3", "", MARBLETON_BINARY, "\"$(printf 'o\\tx')\"");
  EXPECT_EQ(tab.status, 2);
  EXPECT_EQ(
      tab.output.substr(0, tab.output.find('\n')),
      "marbleton-curve: --out o\\x09x: a decoder server is handed each file's path on a line apart by tabs, "
      "and this folder's path holds a tab or a line end");
  EXPECT_FALSE(fs::exists(Path("o\tx")));
  const Result placeholders = Curve("--decoder-server 'cat {wav}' --snr 3");
  EXPECT_EQ(placeholders.status, 2);
  EXPECT_EQ(
      placeholders.output.substr(0, placeholders.output.find('\n')),
      "marbleton-curve: --decoder-server cat {wav}: its command takes no placeholders; each file's path, "
      "tones, speed and rate come on its standard input, a line a file");
}

// Two decoders on the same files, and a decoder that stays running beside them: every file read
// by each, a row a decoder in points.csv and curve.csv; paired.csv sets the two rates side by side
// over the files both read; the tables of parts merged are one run's, paired ones included.
TEST_F(CurveRunTest, DecodersSideBySideReadEveryFile) {
  Write("server.sh", "while IFS= read -r line; do tr -d 'E\\r' < text.txt; echo '%END%'; done\n");
  const std::string decoders = "--decoder " + Sh(R"(tr -d '\r' < text.txt)") +
                               " --label exact --decoder-server " + Sh("sh server.sh") +
                               " --label noE --decoder ideal --label ideal";
  const std::string common = decoders + " --snr 0,12 --seeds 3 --text text.txt --jobs 2";
  const Result run = Curve(common, "", MARBLETON_BINARY, "whole");
  ASSERT_EQ(run.status, 0) << run.output;
  const auto points = Csv(Read("whole/points.csv"));
  ASSERT_EQ(points.size(), 1u + 3 * 2 * 3) << run.output;
  EXPECT_EQ(points[0].front(), "decoder");
  // By point, then seed, then decoder in the order given.
  EXPECT_EQ(points[1][0], "exact");
  EXPECT_EQ(points[2][0], "noE");
  EXPECT_EQ(points[3][0], "ideal");
  const std::string text = curve::Comparable(TEXT);
  const auto es = static_cast<double>(std::count(text.begin(), text.end(), 'E'));
  for (size_t i = 1; i < points.size(); ++i) {
    EXPECT_EQ(points[i][7], "ok") << points[i][0];
    EXPECT_EQ(std::atof(points[i][6].c_str()), points[i][0] == "noE" ? es : 0) << points[i][0];
  }
  const auto curve = Csv(Read("whole/curve.csv"));
  ASSERT_EQ(curve.size(), 1u + 3 * 2);
  EXPECT_EQ(curve[0].front(), "decoder");
  const auto paired = Csv(Read("whole/paired.csv"));
  ASSERT_EQ(paired.size(), 1u + 3 * 2) << "a row a pair and point";
  EXPECT_EQ(paired[0], (std::vector<std::string>{"a", "b", "channel", "snr_db", "files", "cer_a", "cer_b",
                                                 "difference", "ci_low", "ci_high"}));
  EXPECT_EQ(paired[1][0], "exact");
  EXPECT_EQ(paired[1][1], "noE");
  EXPECT_EQ(paired[1][4], "3");
  const double share = es / static_cast<double>(text.size());
  EXPECT_NEAR(std::atof(paired[1][7].c_str()), -share, 1e-5);
  // Every file the same difference: an interval of that alone.
  EXPECT_NEAR(std::atof(paired[1][8].c_str()), -share, 1e-5);
  EXPECT_NEAR(std::atof(paired[1][9].c_str()), -share, 1e-5);
  EXPECT_TRUE(fs::exists(Path("whole/paired-snr.csv")));
  // In parts, merged.
  ASSERT_EQ(Curve(common + " --shard 1/2", "", MARBLETON_BINARY, "p1").status, 0);
  ASSERT_EQ(Curve(common + " --shard 2/2", "", MARBLETON_BINARY, "p2").status, 0);
  const Result merge = Shell(std::string(CURVE_BINARY) + " --merge --out merged p1 p2");
  ASSERT_EQ(merge.status, 0) << merge.output;
  for (const char* table : {"points.csv", "curve.csv", "paired.csv", "paired-snr.csv"})
    EXPECT_EQ(Read(std::string("merged/") + table), Read(std::string("whole/") + table)) << table;
}

// --snr-in: the ratios given as Eb/N0 (or in 3000 Hz) are the label's that far apart, to a
// millionth of a dB: the files are made at those, every table states each point in all four, the
// plot's axis is the unit asked; and parts merge to one run's tables still.
TEST_F(CurveRunTest, RatiosInAnotherUnitAreTheLabelsThatFarApart) {
  const double ebn0Offset = 10 * std::log10(1000.0 / 22 / 2500);  // 45.45 baud
  for (const auto& [unit, offset] :
       {std::pair{std::string("ebn0"), ebn0Offset}, std::pair{std::string("3000"), 10 * std::log10(1.2)}}) {
    const std::string common = "--decoder ideal --snr-in " + unit + " --snr 4,10 --seeds 2 --text text.txt";
    const Result run = Curve(common, "", MARBLETON_BINARY, unit);
    ASSERT_EQ(run.status, 0) << run.output;
    const auto curve = Csv(Read(unit + "/curve.csv"));
    ASSERT_EQ(curve.size(), 3u);
    for (size_t i = 1; i < 3; ++i) {
      const double label = std::atof(curve[i][1].c_str());
      const double given = i == 1 ? 4 : 10;
      EXPECT_NEAR(label, given + offset, 1e-6) << unit;
      EXPECT_NEAR(std::atof(curve[i][8].c_str()), label - 10 * std::log10(1.2), 1e-4) << unit;
      EXPECT_NEAR(std::atof(curve[i][9].c_str()), label + 10 * std::log10(2500.0), 1e-4) << unit;
      EXPECT_NEAR(std::atof(curve[i][10].c_str()), label - ebn0Offset, 1e-4) << unit;
    }
    // The files were made at the label's ratio: their summaries realise it.
    const auto points = Csv(Read(unit + "/points.csv"));
    EXPECT_NEAR(std::atof(points[1][3].c_str()), 4 + offset, 0.5) << unit;
    EXPECT_NE(Read(unit + "/curve.gp").find(unit == "ebn0" ? "set xlabel 'Eb/N0 (dB)'" : "SNR in 3000 Hz"),
              std::string::npos);
    ASSERT_EQ(Curve(common + " --shard 1/2", "", MARBLETON_BINARY, unit + "-1").status, 0);
    ASSERT_EQ(Curve(common + " --shard 2/2", "", MARBLETON_BINARY, unit + "-2").status, 0);
    const Result merge =
        Shell(std::string(CURVE_BINARY) + " --merge --out " + unit + "-merged " + unit + "-1 " + unit + "-2");
    ASSERT_EQ(merge.status, 0) << merge.output;
    for (const char* table : {"/points.csv", "/curve.csv"})
      EXPECT_EQ(Read(unit + "-merged" + table), Read(unit + table)) << unit << table;
  }
}

// --lead-in FROM:TO: each file's lead-in its own, drawn from its seed, and every file still read
// whole and scored.
TEST_F(CurveRunTest, EachFileALeadInOfItsOwn) {
  const Result run = Curve("--decoder ideal --lead-in 1:3 --snr 12 --seeds 3 --text text.txt --keep");
  ASSERT_EQ(run.status, 0) << run.output;
  std::set<std::string> leads;
  for (int seed = 1; seed <= 3; ++seed) {
    const std::string json = Read("out/files/none_+12dB_" + std::to_string(seed) + ".json");
    const size_t at = json.find("\"lead_in_s\": ");
    ASSERT_NE(at, std::string::npos);
    leads.insert(json.substr(at, json.find(',', at) - at));
  }
  EXPECT_EQ(leads.size(), 3u);
  const auto points = Csv(Read("out/points.csv"));
  for (size_t i = 1; i < points.size(); ++i) EXPECT_EQ(points[i][6], "ok");
  EXPECT_EQ(Curve("--decoder ideal --lead-in 2:1").status, 2);
}

// A plan spread over parts: each part makes and reads its own files, each with the seed and the
// place it has in the whole; merged, the parts' tables are one run's, byte for byte, with a fixed
// number of files a point and with an interval that decides how many. Parts missing, given twice,
// not finished or of another plan are refused, and nothing is written.
TEST_F(CurveRunTest, PartsMergedAreOneRunByteForByte) {
  for (const std::string plan : {"--seeds 3", "--until-ci 40 --most-seeds 6"}) {
    const std::string common =
        "--decoder ideal --channels none,flat --snr -3,3,9 --seconds 5 --rate 8000 --jobs 2 " + plan;
    const Result whole = Curve(common, "", MARBLETON_BINARY, "whole");
    ASSERT_EQ(whole.status, 0) << plan << "\n" << whole.output;
    std::string parts;
    size_t rows = 0;
    for (int k = 1; k <= 3; ++k) {
      const std::string out = "part" + std::to_string(k);
      const Result part = Curve(common + " --shard " + std::to_string(k) + "/3", "", MARBLETON_BINARY, out);
      ASSERT_EQ(part.status, 0) << plan << "\n" << part.output;
      rows += Csv(Read(out + "/points.csv")).size() - 1;
      parts += " " + out;
    }
    EXPECT_EQ(rows + 1, Csv(Read("whole/points.csv")).size()) << plan << ": every file in one part";
    const Result merge = Shell(std::string(CURVE_BINARY) + " --merge --out merged" + parts);
    ASSERT_EQ(merge.status, 0) << plan << "\n" << merge.output;
    EXPECT_EQ(Read("merged/points.csv"), Read("whole/points.csv")) << plan;
    EXPECT_EQ(Read("merged/curve.csv"), Read("whole/curve.csv")) << plan;
    for (const char* folder : {"whole", "merged", "part1", "part2", "part3"}) fs::remove_all(Path(folder));
  }
  // What a merge refuses.
  const std::string common = "--decoder ideal --snr 3 --seconds 5 --rate 8000 --seeds 2";
  ASSERT_EQ(Curve(common + " --shard 1/2", "", MARBLETON_BINARY, "a").status, 0);
  ASSERT_EQ(Curve(common + " --shard 2/2", "", MARBLETON_BINARY, "b").status, 0);
  ASSERT_EQ(Curve(common + " --shard 2/2 --first-seed 7", "", MARBLETON_BINARY, "c").status, 0);
  ASSERT_EQ(Curve(common, "", MARBLETON_BINARY, "d").status, 0);
  fs::copy(Path("b"), Path("e"), fs::copy_options::recursive);
  // A part whose run was stopped has no end to its plan.
  const std::string plan = Read("e/plan.txt");
  Write("e/plan.txt", plan.substr(0, plan.rfind("finished\n")));
  const struct {
    const char* parts;
    const char* line;
  } refused[] = {
      {"a", "marbleton-curve: part 2/2 is missing"},
      {"a b b", "marbleton-curve: part 2/2 is in both b and b"},
      {"a c", "marbleton-curve: c is a part of another plan than a's (its plan.txt differs)"},
      {"a d", "marbleton-curve: d holds no plan.txt: it is no part of a curve run with --shard"},
      {"a e", "marbleton-curve: the part in e (2/2) did not come to its end: run it again"},
      {"", "marbleton-curve: --merge needs the parts' folders: marbleton-curve --merge --out DIR PART..."},
  };
  for (const auto& row : refused) {
    const Result merge = Shell(std::string(CURVE_BINARY) + " --merge --out merged " + row.parts);
    EXPECT_EQ(merge.status, 2) << row.parts;
    EXPECT_EQ(merge.output.substr(0, merge.output.find('\n')), row.line) << row.parts;
    EXPECT_FALSE(fs::exists(Path("merged"))) << row.parts;
  }
  // A plan that lacks what a merge reads is refused, not read as far as it goes.
  fs::copy(Path("b"), Path("g"), fs::copy_options::recursive);
  const std::string whole = Read("g/plan.txt");
  const size_t at = whole.find("\nat ");
  Write("g/plan.txt", whole.substr(0, at + 1) + whole.substr(whole.find('\n', at + 1) + 1));
  const Result lacking = Shell(std::string(CURVE_BINARY) + " --merge --out merged a g");
  EXPECT_EQ(lacking.status, 2);
  EXPECT_EQ(lacking.output.substr(0, lacking.output.find('\n')),
            "marbleton-curve: g/plan.txt says nothing of at: it is not a whole plan");
  // A file that failed in a part fails the merge as it fails one run.
  const std::string failing = "--decoder " +
                              Sh(R"(case {wav} in *_2.wav) exit 3 ;; esac; tr -d '\r' < text.txt)") +
                              " --snr 3 --rate 8000 --seeds 2 --text text.txt";
  EXPECT_EQ(Curve(failing, "", MARBLETON_BINARY, "w").status, 1);
  EXPECT_EQ(Curve(failing + " --shard 1/2", "", MARBLETON_BINARY, "w1").status, 0);
  EXPECT_EQ(Curve(failing + " --shard 2/2", "", MARBLETON_BINARY, "w2").status, 1);
  const Result failed = Shell(std::string(CURVE_BINARY) + " --merge --out wm w1 w2");
  EXPECT_EQ(failed.status, 1) << failed.output;
  EXPECT_EQ(Read("wm/points.csv"), Read("w/points.csv"));
  EXPECT_EQ(Read("wm/curve.csv"), Read("w/curve.csv"));
  // A folder's name is shown, never sent to the terminal as it is.
  const Result escape = Shell(std::string(CURVE_BINARY) + " --merge --out merged \"$(printf 'x\\033[2J')\"");
  EXPECT_EQ(escape.output.substr(0, escape.output.find('\n')),
            "marbleton-curve: x\\x1b[2J holds no plan.txt: it is no part of a curve run with --shard");
  const Result withDecoder = Shell(std::string(CURVE_BINARY) + " --merge --out merged --decoder ideal a b");
  EXPECT_EQ(
      withDecoder.output.substr(0, withDecoder.output.find('\n')),
      "marbleton-curve: --merge and --decoder do not go together: the parts' plans name how their files "
      "were made");
  const Result stray = Curve(common + " extra", "", MARBLETON_BINARY, "f");
  EXPECT_EQ(stray.output.substr(0, stray.output.find('\n')), "marbleton-curve: unexpected argument extra");
}

TEST_F(CurveRunTest, CommandLinesAndTheirAnswers) {
  const struct {
    std::string arguments;
    std::string line;
  } rows[] = {
      {"--snr 6",
       "marbleton-curve: --decoder is needed: the command that decodes a file ({wav}, {mark}, {space}, "
       "{baud}, {rate}), or ideal (or --decoder-server, one that stays running)"},
      {"--decoder ideal --snr 6:0:3",
       "marbleton-curve: --snr 6:0:3: the ratios are FROM:TO:STEP or values apart by commas, each from -20 "
       "to 60 dB"},
      {"--decoder ideal --snr 3,3.0000001",
       "marbleton-curve: --snr 3,3.0000001: 3 dB is named twice; the ratios are taken to 0.01 dB, each one "
       "point"},
      {"--decoder ideal --channels none,awful",
       "marbleton-curve: --channels none,awful: each channel is none or a name that marbleton --channel help "
       "lists"},
      {"--decoder ideal --channels none,flat,none",
       "marbleton-curve: --channels none,flat,none: none is named twice; each channel is one curve"},
      {"--decoder ideal --shift 200", "marbleton-curve: --shift 200: the shift is 170, 425 or 850 Hz"},
      {"--decoder ideal --speed 45",
       "marbleton-curve: --speed 45: the speed is 45.45, 50, 56.2, 74.2 or 110 baud"},
      {"--decoder ideal --seeds 0",
       "marbleton-curve: --seeds 0: the files a point are a whole number from 1 to 10000"},
      {"--decoder ideal --first-seed 0",
       "marbleton-curve: --first-seed 0: the first file's seed is a whole number from 1 to 1000000000000000"},
      {"--decoder ideal --seeds 3 --until-ci 20",
       "marbleton-curve: --seeds and --until-ci do not go together: a point has so many files, or as many as "
       "its interval needs"},
      {"--decoder ideal --seconds 2",
       "marbleton-curve: --seconds 2: a file's keyed text lasts 5 to 3600 seconds"},
      {"--decoder ideal --seconds 10 --text text.txt",
       "marbleton-curve: --seconds and --text do not go together: a file keys the text given, as long as it "
       "lasts"},
      {"--decoder ideal --text missing.txt",
       "marbleton-curve: --text missing.txt: No such file or directory"},
      {"--decoder 'cat {file}'",
       "marbleton-curve: the decoder's command names {file}; the placeholders are {wav}, {mark}, {space}, "
       "{baud} and {rate}"},
      {"--decoder ideal --bogus", "marbleton-curve: unknown option --bogus"},
      // Numbers by marbleton's rule: digits, a sign and a point, nothing around them.
      {"--decoder ideal --seeds ' 3'",
       "marbleton-curve: --seeds  3: the files a point are a whole number from 1 to 10000"},
      {"--decoder ideal --seeds 3.0",
       "marbleton-curve: --seeds 3.0: the files a point are a whole number from 1 to 10000"},
      {"--decoder ideal --timeout 1e3",
       "marbleton-curve: --timeout 1e3: a decoder's time a file is 1 to 86400 seconds"},
      {"--decoder ideal --decoder ideal",
       "marbleton-curve: two decoders or more need a --label each, in the order the decoders are given"},
      {"--decoder ideal --decoder ideal --label a",
       "marbleton-curve: --label names each decoder in turn: 2 decoders, 1 labels"},
      {"--decoder ideal --decoder ideal --label a --label a",
       "marbleton-curve: --label a is given twice; each decoder has a name of its own"},
      {"--decoder ideal --label a,b",
       "marbleton-curve: --label a,b: a label is 1 to 40 letters, digits, '.', '_', '+' or '-'"},
      {"--listen --serial /dev/null:1000",
       "marbleton-curve: --serial /dev/null:1000: the serial line is a device and, after a colon, a baud "
       "rate: 50, "
       "75, 110, 300, 1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200"},
      {"--decoder ideal --tail 2",
       "marbleton-curve: --tail needs --listen: it says how the files are played and heard"},
      {"--decoder ideal --at 0",
       "marbleton-curve: --at 0: the rate at which two curves are set side by side is a "
       "percentage from 0.01 to 99"},
      {"--decoder ideal --keep=yes", "marbleton-curve: --keep takes no value"},
      {"--decoder ideal --s 1",
       "marbleton-curve: option --s is ambiguous: --settle or --serial or --snr or --snr-in or --seeds or "
       "--shift or "
       "--speed or "
       "--seconds or "
       "--shard"},
      {"--decoder '' --out out", "marbleton-curve: --decoder needs a value"},
      {"--decoder ideal extra", "marbleton-curve: unexpected argument extra"},
      {"--decoder", "marbleton-curve: --decoder needs a value"},
      {"--decoder ideal --with '--snr 3'",
       "marbleton-curve: --with --snr 3: --snr is the curve's own to give each file"},
      {"--decoder ideal --with '--tru x'",
       "marbleton-curve: --with --tru x: --truth is the curve's own to give each file"},
      {"--decoder ideal --with '--sn 5'",
       "marbleton-curve: --with --sn 5: --snr is the curve's own to give each file"},
      {"--decoder ideal --with '--hel'",
       "marbleton-curve: --with --hel: --help, --version and --list-devices are marbleton's own, not for its "
       "files"},
      {"--decoder ideal --with '--qrm 250'",
       "marbleton-curve: --with: marbleton: --qrm 250: a neighbour is OFFSET_HZ:DB, its offset from our "
       "tones within the band "
       "and DB -40 to 20 against the signal, up to 4 of them"},
      // Files the curve could not read are refused before any is made.
      {"--decoder ideal --with '--raw'",
       "marbleton-curve: --with --raw: marbleton's files would be ones the curve does not read (not a WAV "
       "file)"},
      {"--decoder ideal --with '--format iq16'",
       "marbleton-curve: --with --format iq16: marbleton's files would be ones the curve does not read (not "
       "mono 16-bit PCM or 32-bit float)"},
      // An option left without its value is said in the user's words, not with the curve's next.
      {"--decoder ideal --with '--qrn'", "marbleton-curve: --with: marbleton: --qrn needs a value"},
  };
  for (const auto& row : rows) {
    const Result run = Curve(row.arguments);
    EXPECT_EQ(run.status, 2) << row.arguments;
    EXPECT_EQ(run.output, row.line + "\nTry 'marbleton-curve --help' for more information.\n")
        << row.arguments;
    EXPECT_FALSE(fs::exists(Path("out"))) << row.arguments;
  }
  // A --with file that is missing is marbleton's to say, from where the curve was started.
  const Result missing = Curve("--decoder ideal --with '--qrm-text nowhere.txt --qrm 250:0'");
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.output.find("marbleton-curve: --with: marbleton: "), std::string::npos) << missing.output;
  EXPECT_NE(missing.output.find(Path("nowhere.txt")), std::string::npos) << missing.output;
  const Result help = Curve("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.output.rfind("Usage: marbleton-curve --decoder CMD|ideal --out DIR", 0), 0u);
}

}  // namespace
