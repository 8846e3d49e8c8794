// The built program against what can go wrong around it: signals at every screen and in the
// middle of every test, and configuration and test files that are not what they should be.
// Each row checks the exit, the screen and the terminal's modes afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "sound/file/truth_file.h"
#include "tests/support/ideal_detector.h"
#include "tests/support/pty_session.h"
#include "tests/support/recording.h"
#include "tests/support/scratch.h"

namespace {

namespace fs = std::filesystem;

class RobustnessTest : public test::ScratchTest {
 protected:
  RobustnessTest() : ScratchTest("robust") {}
};

// The 256 byte values, in order.
std::string EveryByteValue() {
  std::string bytes;
  for (int c = 0; c < 256; ++c) bytes += static_cast<char>(c);
  return bytes;
}

// Where the program is when the signal comes, and how it got there.
struct Place {
  const char* name;
  const char* delayValue;
  std::vector<std::string> keys;  // typed one by one, each after the text before it appeared
  std::vector<std::string> waitFor;
};

TEST_F(RobustnessTest, SignalsAtEveryScreenRestoreTheTerminal) {
  const std::string fresh = test::FreshModes();
  const Place places[] = {
      {"main menu", "1", {}, {"Select A, B, C, X, or Z."}},
      {"shift screen", "1", {"B"}, {"Select A, B, C, X, or Z.", "Input the shift desired"}},
      {"speed screen",
       "1",
       {"B", "D"},
       {"Select A, B, C, X, or Z.", "Input the shift desired", "Input the speed desired"}},
      {"line input",
       "1",
       {"B", "D", "J", "ry"},
       {"Select A, B, C, X, or Z.", "Input the shift desired", "Input the speed desired", "send....", "ry"}},
      {"transmission",
       "1000",
       {"B", "D", "J", "ryryryryryryryryryry\r"},
       {"Select A, B, C, X, or Z.", "Input the shift desired", "Input the speed desired", "send....", "RY"}},
      {"fixed tones", "1", {"Z", "5"}, {"Select A, B, C, X, or Z.", "Enter Q to quit ..."}},
      {"sweep", "1", {"C", "I"}, {"Select A, B, C, X, or Z.", "Input option desired"}},
      {"calibration", "1000", {"X"}, {"Select A, B, C, X, or Z.", "please be patient"}},
      // A delay value of 0 counts 65536 iterations a unit: the calibration's tone is one hold of
      // 33 minutes, which the pacer sleeps through, and a signal must still end it at once.
      {"calibration's hold of 33 minutes", "0", {"X"}, {"Select A, B, C, X, or Z.", "please be patient"}},
  };
  for (const Place& place : places) {
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
      Write("marbleton.cfg", place.delayValue);
      test::PtySession session(MARBLETON_BINARY, directory_.string());
      for (size_t i = 0; i < place.waitFor.size(); ++i) {
        ASSERT_TRUE(session.WaitFor(place.waitFor[i])) << place.name << ": " << place.waitFor[i];
        if (i < place.keys.size()) session.Type(place.keys[i]);
      }
      usleep(100000);  // well inside the transmission, the sweep or the calibration
      session.Signal(signalNumber);
      const int status = session.WaitExit();
      ASSERT_TRUE(WIFSIGNALED(status)) << place.name << ", signal " << signalNumber << ": status " << status;
      EXPECT_EQ(WTERMSIG(status), signalNumber) << place.name;
      EXPECT_EQ(test::DescribeModes(session.Modes()), fresh) << place.name << ", signal " << signalNumber;
      // A calibration cut short stores nothing.
      EXPECT_EQ(Read("marbleton.cfg"), place.delayValue) << place.name;
    }
  }
}

// A signal while the program waits for a key or a line ends a --wav run in the open: the time it
// waited is idle time like any other, so the file holds the sound up to the signal and its header
// says so. Every place and signal at once, each run in a session of its own.
TEST_F(RobustnessTest, SignalDuringAWaitKeepsTheSoundOfTheWait) {
  const std::string fresh = test::FreshModes();
  const Place places[] = {
      {"main menu", "1000", {}, {"Select A, B, C, X, or Z."}},
      {"fixed tones, after a key", "1000", {"Z", "2"}, {"Select A, B, C, X, or Z.", "Enter Q to quit ..."}},
      {"line prompt",
       "1000",
       {"B", "D", "J"},
       {"Select A, B, C, X, or Z.", "Input the shift desired", "Input the speed desired", "send...."}},
      {"sweep menu", "1000", {"C"}, {"Select A, B, C, X, or Z.", "Input option desired"}},
  };
  struct Way {
    int signalNumber;
    const char* typed;  // the key that sends it, or nullptr for kill
  };
  const Way ways[] = {{SIGINT, "\x03"}, {SIGTERM, nullptr}, {SIGHUP, nullptr}, {SIGQUIT, "\x1c"}};
  struct Run {
    std::string name, wav;
    int signalNumber;
    std::chrono::steady_clock::time_point started, signalled;
    std::unique_ptr<test::PtySession> session;
  };
  std::vector<Run> runs;
  Write("marbleton.cfg", "1000");
  for (const Place& place : places) {
    for (const Way& way : ways) {
      Run run;
      run.name = std::string(place.name) + ", signal " + std::to_string(way.signalNumber);
      run.wav = "signal-" + std::to_string(runs.size()) + ".wav";
      run.signalNumber = way.signalNumber;
      test::SessionOptions options;
      options.arguments = {"--wav", run.wav};
      run.started = std::chrono::steady_clock::now();
      run.session = std::make_unique<test::PtySession>(MARBLETON_BINARY, directory_.string(),
                                                       std::vector<std::string>{}, options);
      for (size_t i = 0; i < place.waitFor.size(); ++i) {
        ASSERT_TRUE(run.session->WaitFor(place.waitFor[i])) << run.name << ": " << place.waitFor[i];
        if (i < place.keys.size()) run.session->Type(place.keys[i]);
      }
      runs.push_back(std::move(run));
    }
  }
  usleep(1500000);  // a wait long enough to be more than a block of the file
  for (size_t i = 0; i < runs.size(); ++i) {
    const Way& way = ways[i % std::size(ways)];
    runs[i].signalled = std::chrono::steady_clock::now();
    if (way.typed) {
      runs[i].session->Type(way.typed);
    } else {
      runs[i].session->Signal(way.signalNumber);
    }
  }
  for (Run& run : runs) {
    const int status = run.session->WaitExit();
    ASSERT_TRUE(WIFSIGNALED(status)) << run.name << ": status " << status;
    EXPECT_EQ(WTERMSIG(status), run.signalNumber) << run.name;
    EXPECT_EQ(test::DescribeModes(run.session->Modes()), fresh) << run.name;
    int rate = 0;
    const std::vector<float> samples = test::ReadWav((directory_ / run.wav).string(), &rate);
    EXPECT_EQ(
        samples.size(),
        (fs::file_size(directory_ / run.wav) - test::WavDataOffset((directory_ / run.wav).string())) / 2)
        << run.name << ": the header counts it all";
    const double ranS = std::chrono::duration<double>(run.signalled - run.started).count();
    const double heldS = rate > 0 ? static_cast<double>(samples.size()) / rate : 0;
    EXPECT_NEAR(heldS, ranS, 0.35) << run.name;
  }
}

// A signal, two close together, or the terminal closed, while a --wav --truth --summary run waits
// or keys: the sound file is whole, the truth holds every row up to its last sample and none past
// it, each row whole (the tone sounding at the signal among them, a frame cut short as the tones
// it made), and the summary names the sound the file holds. The first signal is the one the
// program ends by; a second does not cut the end short.
TEST_F(RobustnessTest, SignalLeavesTheTruthInStepWithTheSound) {
  Write("marbleton.cfg", "1000");
  // A test file that keys for hours of sound: the signal comes in the middle of it.
  std::string text;
  for (int i = 0; i < 6000; ++i) text += "RYRY THE QUICK BROWN FOX 0123456789 ";
  Write("testryry.dat", text + "\r\n");
  const struct {
    const char* name;
    std::vector<std::string> keys, waitFor;
    double lastToneHz;  // the tone of the last row, where the place sounds one steadily
  } places[] = {
      {"main menu", {}, {"Select A, B, C, X, or Z."}, 1331},
      {"fixed tone after a key",
       {"Z", "9"},
       {"Select A, B, C, X, or Z.", "Enter Q to quit ..."},
       1331000.0 / 1183},
      {"keying the test file",
       {"A", "D", "J"},
       {"Select A, B, C, X, or Z.", "Input the shift desired", "Input the speed desired"},
       0},
  };
  const int hangUp = 0, twoSignals = -1;
  for (const auto& place : places) {
    for (int way : {SIGINT, SIGTERM, SIGHUP, hangUp, twoSignals}) {
      const std::string name =
          std::string(place.name) + (way == hangUp       ? ", terminal closed"
                                     : way == twoSignals ? ", SIGTERM then SIGHUP"
                                                         : ", signal " + std::to_string(way));
      fs::remove(Path("cut.json"));
      test::SessionOptions options;
      options.arguments = {"--rate",  "8000",    "--wav",     "cut.wav",
                           "--truth", "cut.csv", "--summary", "cut.json"};
      test::PtySession session(MARBLETON_BINARY, directory_.string(), {}, options);
      for (size_t i = 0; i < place.waitFor.size(); ++i) {
        ASSERT_TRUE(session.WaitFor(place.waitFor[i])) << name << ": " << place.waitFor[i];
        if (i < place.keys.size()) session.Type(place.keys[i]);
      }
      usleep(1200000);
      if (way == hangUp) {
        session.HangUp();
      } else if (way == twoSignals) {
        session.Signal(SIGTERM);
        session.Signal(SIGHUP);
      } else {
        session.Signal(way);
      }
      const int status = session.WaitExit(20);
      ASSERT_TRUE(WIFSIGNALED(status)) << name << ": status " << status;
      // Two signals pending at once are taken in the system's order: either may be the first.
      if (way == twoSignals) {
        EXPECT_TRUE(WTERMSIG(status) == SIGTERM || WTERMSIG(status) == SIGHUP)
            << name << ": " << WTERMSIG(status);
      } else {
        EXPECT_EQ(WTERMSIG(status), way == hangUp ? SIGHUP : way) << name;
      }
      const std::vector<float> samples = test::ReadWav(Path("cut.wav"));
      ASSERT_EQ(samples.size(), (fs::file_size(directory_ / "cut.wav") -
                                 test::WavDataOffset((directory_ / "cut.wav").string())) /
                                    2)
          << name << ": the header counts it all";
      std::ifstream truth(Path("cut.csv"));
      std::string line;
      ASSERT_TRUE(std::getline(truth, line)) << name;
      EXPECT_EQ(line, sound::TruthFile::HEADER) << name;
      std::vector<test::TruthRow> rows;
      while (std::getline(truth, line)) {
        ASSERT_EQ(test::CsvFields(line).size(), 8u) << name << ": a torn row: " << line;
      }
      rows = test::ReadTruth(Path("cut.csv"));
      ASSERT_FALSE(rows.empty()) << name;
      for (size_t i = 1; i < rows.size(); ++i)
        ASSERT_LE(rows[i - 1].sample, rows[i].sample) << name << ", row " << i;
      const double end = static_cast<double>(samples.size());
      EXPECT_LT(rows.back().sample, end) << name << ": a row past the sound";
      const std::string summary = Read("cut.json");
      EXPECT_EQ(summary.substr(summary.size() - std::min<size_t>(2, summary.size())), "}\n")
          << name << ": " << summary;
      EXPECT_NE(summary.find("\"samples\": " + std::to_string(samples.size()) + ","), std::string::npos)
          << name << ": " << summary;
      if (place.lastToneHz > 0) {
        EXPECT_NEAR(rows.back().toneHz, place.lastToneHz, 0.01) << name;
      } else {
        // Keyed at 45.45 baud, a row comes every element: the last is within a frame of the end.
        EXPECT_GT(rows.back().sample, end - 0.165 * 8000)
            << name << ": rows missing before the end of the sound";
        EXPECT_GT(rows.size(), 1000u) << name;
      }
    }
  }
}

// A screen that takes nothing (a pipe whose reader never reads) holds the program up in a write;
// a signal then ends the run within moments all the same, the summary written, and a second
// signal does not undo that.
TEST_F(RobustnessTest, StuckScreenDoesNotHoldTheEndUp) {
  Write("marbleton.cfg", "1000");
  std::string text;
  while (text.size() < 400'000) text += "RYRY THE QUICK BROWN FOX 0123456789\r\n";
  Write("testryry.dat", text);
  test::SessionOptions options;
  options.arguments = {"-c", std::string("printf ADN | sh -c 'echo $$ > pid; exec ") + MARBLETON_BINARY +
                                 " --rate 8000 --wav x.wav --summary x.json' | sleep 120"};
  test::PtySession session("/bin/sh", directory_.string(), {}, options);
  pid_t program = 0;
  for (int tries = 0; tries < 100 && program == 0; ++tries) {
    usleep(20000);
    program = static_cast<pid_t>(std::atol(Read("pid").c_str()));
  }
  ASSERT_GT(program, 0);
  // Long enough for the echo of the test file to fill the pipe.
  usleep(1500000);
  std::ifstream wchan("/proc/" + std::to_string(program) + "/wchan");
  std::string waitingIn;
  wchan >> waitingIn;
  std::cout << "before the signal, the program waits in " << waitingIn << "\n";
  const auto start = std::chrono::steady_clock::now();
  kill(program, SIGTERM);
  usleep(100000);
  kill(program, SIGINT);
  while (kill(program, 0) == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
    usleep(10000);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_NE(kill(program, 0), 0) << "still running after " << took << " s";
  EXPECT_LT(took, 7.0);
  const std::string summary = Read("x.json");
  EXPECT_EQ(summary.substr(summary.size() - std::min<size_t>(2, summary.size())), "}\n") << summary;
}

// SIGKILL while keying: the truth holds whole rows, and none past the samples the WAV's data
// holds (its header may lag by its second; the truth never leads the sound).
TEST_F(RobustnessTest, KillWhileKeyingLeavesNoTruthPastTheSound) {
  Write("marbleton.cfg", "1000");
  std::string text;
  for (int i = 0; i < 6000; ++i) text += "RYRY THE QUICK BROWN FOX 0123456789 ";
  Write("testryry.dat", text + "\r\n");
  for (int run = 0; run < 5; ++run) {
    test::SessionOptions options;
    options.arguments = {"--wav", "k.wav", "--truth", "k.csv"};
    test::PtySession session(MARBLETON_BINARY, directory_.string(), {}, options);
    ASSERT_TRUE(test::ChooseTransmission(session, 'A', 'D', 'N'));
    // Killed while keying: once the truth has rows (a busy machine may take its time to start),
    // then a little later at each run.
    const auto rowsSoFar = [this] {
      const std::string truth = Read("k.csv");
      return std::count(truth.begin(), truth.end(), '\n');
    };
    for (int waited = 0; waited < 500 && rowsSoFar() < 3; ++waited) usleep(10000);
    usleep(static_cast<useconds_t>(150000 * run));
    session.Signal(SIGKILL);
    session.WaitExit(10);
    const double stored =
        static_cast<double>((fs::file_size(Path("k.wav")) - test::WavDataOffset(Path("k.wav"))) / 2);
    const std::string truth = Read("k.csv");
    EXPECT_EQ(truth.back(), '\n') << "run " << run << ": a torn last row";
    test::TruthShape shape;
    const std::vector<test::TruthRow> rows = test::ReadTruth(Path("k.csv"), nullptr, &shape);
    EXPECT_EQ(shape.notRows, 0u) << "run " << run;
    ASSERT_FALSE(rows.empty()) << "run " << run;
    EXPECT_LT(rows.back().sample, stored) << "run " << run << ": " << rows.size() << " rows";
  }
}

// SIGKILL cannot be handled: the file keeps what was written before it, its header the one
// written last. A wait's idle tone is written as the wait goes on, so a kill in a menu loses no
// more than one in keying: a block of the file and the second between headers.
TEST_F(RobustnessTest, KillInAMenuKeepsTheWaitButItsLastSecond) {
  Write("marbleton.cfg", "1000");
  for (const char* rate : {"48000", "8000"}) {
    test::SessionOptions options;
    options.arguments = {"--rate", rate, "--wav", "killed.wav"};
    const auto started = std::chrono::steady_clock::now();
    test::PtySession session(MARBLETON_BINARY, directory_.string(), {}, options);
    ASSERT_TRUE(session.WaitFor("Select A, B, C, X, or Z."));
    usleep(4500000);
    const double ranS = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    session.Signal(SIGKILL);
    session.WaitExit();
    int sampleRate = 0;
    const std::vector<float> samples = test::ReadWav(Path("killed.wav"), &sampleRate);
    ASSERT_GT(sampleRate, 0) << rate;
    const double blockS = 8192.0 / sampleRate;
    EXPECT_GT(static_cast<double>(samples.size()) / sampleRate, ranS - 1 - blockS - 0.3) << rate;
  }
}

// A calibration with a delay value of 1 is over in some 30 ms; killed at every moment from
// the start of its tone to well past its end, it must leave the old file or the one holding
// the value it showed, never an empty or partial one. A handled signal also leaves no new
// file half made beside it; SIGKILL cannot be handled, so only the file itself is checked then.
TEST_F(RobustnessTest, CalibrationKilledAtAnyMomentLeavesTheOldOrTheNewFile) {
  // How long the tone and the results take on this machine now, from one calibration left alone.
  Write("marbleton.cfg", "1");
  double lengthS = 0;
  {
    test::PtySession session(MARBLETON_BINARY, directory_.string());
    ASSERT_TRUE(session.WaitFor("Select A, B, C, X, or Z."));
    session.Type("X");
    ASSERT_TRUE(session.WaitFor("please be patient"));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(session.WaitFor("Restart now"));
    lengthS = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    session.WaitExit();
  }
  int kept = 0, replaced = 0, shownButKept = 0;
  for (int step = 0; step < 160; ++step) {
    const int signalNumber = step % 2 == 0 ? SIGTERM : SIGKILL;
    const auto delayUs = static_cast<useconds_t>(2e6 * lengthS * (step / 2) / 80);  // to twice its length
    Write("marbleton.cfg", "1");
    test::PtySession session(MARBLETON_BINARY, directory_.string());
    ASSERT_TRUE(session.WaitFor("Select A, B, C, X, or Z."));
    session.Type("X");
    ASSERT_TRUE(session.WaitFor("please be patient"));
    usleep(delayUs);
    session.Signal(signalNumber);
    const int status = session.WaitExit();
    ASSERT_NE(status, -1);
    const std::string where =
        "killed " + std::to_string(delayUs) + " us in by signal " + std::to_string(signalNumber);
    const std::string content = Read("marbleton.cfg");
    const size_t shown = session.Output().find("computer is --> ");
    const std::string value =
        shown == std::string::npos
            ? ""
            : session.Output().substr(
                  shown + 16, session.Output().find_first_not_of("-0123456789", shown + 16) - shown - 16);
    if (content == "1") {
      ++kept;
      if (!value.empty()) ++shownButKept;
    } else {
      ++replaced;
      EXPECT_FALSE(value.empty()) << where << ": stored \"" << content << "\" before showing it";
      EXPECT_EQ(content, value) << where;
    }
    if (signalNumber != SIGKILL) {
      for (const auto& entry : fs::directory_iterator(directory_)) {
        EXPECT_EQ(entry.path().filename(), "marbleton.cfg") << where << ": left behind";
      }
    }
    for (const auto& entry : fs::directory_iterator(directory_)) {
      if (entry.path().filename() != "marbleton.cfg") fs::remove(entry.path());
    }
  }
  std::cout << "tone and results " << lengthS * 1000 << " ms; old file kept " << kept << " times ("
            << shownButKept << " of them after the value was shown), new file " << replaced << " times\n";
  // The kills must have fallen on both sides of the replacement for the row to mean anything.
  EXPECT_GT(kept, 0);
  EXPECT_GT(replaced, 0);
}

TEST_F(RobustnessTest, ConfigurationFilesThatAreNotAValue) {
  const std::string fresh = test::FreshModes();
  struct Row {
    const char* name;
    std::string content;
    bool directory;
  };
  const std::string binary = EveryByteValue();
  const Row rows[] = {
      {"a directory", "", true},
      {"ten megabytes of digits", std::string(10'000'000, '7'), false},
      {"binary", binary + binary, false},
  };
  for (const Row& row : rows) {
    fs::remove_all(directory_ / "marbleton.cfg");
    if (row.directory) {
      fs::create_directory(directory_ / "marbleton.cfg");
    } else {
      Write("marbleton.cfg", row.content);
    }
    test::PtySession session(MARBLETON_BINARY, directory_.string());
    ASSERT_TRUE(session.WaitFor("Select A, B, C, X, or Z.")) << row.name;
    session.Type("Z");
    ASSERT_TRUE(session.WaitFor("Enter Q to quit ...")) << row.name;
    session.Type("Q");
    const int status = session.WaitExit();
    ASSERT_TRUE(WIFEXITED(status)) << row.name;
    EXPECT_EQ(WEXITSTATUS(status), 1) << row.name;
    EXPECT_EQ(test::DescribeModes(session.Modes()), fresh) << row.name;
  }
}

TEST_F(RobustnessTest, TestFilesThatAreNotText) {
  const std::string fresh = test::FreshModes();
  struct Row {
    const char* name;
    int kind;  // 0 a file of `content`, 1 a directory, 2 a FIFO nothing is written to
    std::string content;
    std::string screen;  // what must show before the screen is cleared
  };
  const std::string binary = EveryByteValue();
  const Row rows[] = {
      {"a directory", 1, "", "Can't open input file"},
      {"a FIFO with nothing written", 2, "", ""},
      {"every byte value", 0, binary, "\u25d9\u2642\u2640\u266a"},  // 0Ah to 0Dh shown as glyphs
      {"escape sequences", 0, "\x1b[2J\x1b]0;owned\x07\x1b[H", "\u2190[2J\u2190]0;OWNED\u2022\u2190[H"},
  };
  for (const Row& row : rows) {
    Write("marbleton.cfg", "1");
    fs::remove_all(directory_ / "testryry.dat");
    if (row.kind == 0) Write("testryry.dat", row.content);
    if (row.kind == 1) fs::create_directory(directory_ / "testryry.dat");
    if (row.kind == 2) {
      ASSERT_EQ(mkfifo((directory_ / "testryry.dat").c_str(), 0600), 0);
    }
    test::PtySession session(MARBLETON_BINARY, directory_.string());
    ASSERT_TRUE(test::ChooseTransmission(session, 'A', 'D', 'N')) << row.name;
    const int status = session.WaitExit(30);
    ASSERT_TRUE(WIFEXITED(status)) << row.name << ": " << status;
    EXPECT_EQ(WEXITSTATUS(status), 1) << row.name;
    EXPECT_NE(session.Output().find(row.screen), std::string::npos) << row.name << "\n" << session.Output();
    // Light grey on black, cleared: the file mode's own end.
    EXPECT_NE(session.Output().rfind("\x1b[37m\x1b[40m\x1b[2J\x1b[H"), std::string::npos) << row.name;
    EXPECT_EQ(test::DescribeModes(session.Modes()), fresh) << row.name;
  }
}

}  // namespace

namespace {

// Standard input a pipe that ends at each screen, and while each test runs: every screen
// ends the run with status 1 (the fixed tones and the sweep menu as "Q" ends them), what
// was under way runs to its end, and nothing is left waiting for a key.
TEST_F(RobustnessTest, EndOfInputAtEveryScreenEndsTheRun) {
  const std::string fresh = test::FreshModes();
  struct Row {
    const char* name;
    std::string keys;
    std::string waitFor;     // shown before the input ends
    std::string afterwards;  // shown by the end (after the input ended, when `redrawn`)
    bool redrawn = false;
  };
  const std::string line = "ryryryryryryryryryryryryryryry";
  const Row rows[] = {
      {"main menu", "", "Select A, B, C, X, or Z.", ""},
      {"shift screen", "B", "Input the shift desired", ""},
      {"speed screen", "BD", "Input the speed desired", ""},
      {"line input, a line begun", "BDJry", "send....", "\r\n\r\nRY"},
      {"transmission", "BDJ" + line + "\n", "RYRY", "RYRYRYRYRYRYRYRYRYRYRYRYRYRYRY"},
      {"fixed tones", "Z5", "Enter Q to quit ...", "\x1b[37m\x1b[40m\x1b[2J\x1b[H"},
      {"sweep menu", "C", "Input option desired", "\x1b[37m\x1b[40m\x1b[2J\x1b[H", true},
      {"sweep", "CG", "Input option desired", "Input option desired", true},  // drawn again after it
      {"calibration", "X", "please be patient", "Restart now to use the new delay value"},
  };
  for (const Row& row : rows) {
    Write("marbleton.cfg", "1");
    test::SessionOptions options;
    options.inputFromPipe = true;
    test::PtySession session(MARBLETON_BINARY, directory_.string(), {}, options);
    session.Type(row.keys);
    ASSERT_TRUE(session.WaitFor(row.waitFor)) << row.name << "\n" << session.Output();
    const size_t ended = session.Output().size();
    session.CloseInput();
    const int status = session.WaitExit(30);
    ASSERT_TRUE(WIFEXITED(status)) << row.name << ": wait status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 1) << row.name;
    EXPECT_NE(session.Output().find(row.afterwards, row.redrawn ? ended : 0), std::string::npos)
        << row.name << "\n"
        << session.Output();
    EXPECT_EQ(test::DescribeModes(session.Modes()), fresh) << row.name;
    if (std::string(row.name) != "calibration") {
      EXPECT_EQ(Read("marbleton.cfg"), "1") << row.name;
    }
  }
}

// Keys from the terminal, the screen to a file: the keys are still read one by one, the
// screen's text and colours land in the file, and the terminal is left as it was.
TEST_F(RobustnessTest, ScreenToAFileKeysFromTheTerminal) {
  const std::string fresh = test::FreshModes();
  Write("marbleton.cfg", "1");
  test::SessionOptions options;
  options.outputFile = (directory_ / "screen.txt").string();
  test::PtySession session(MARBLETON_BINARY, directory_.string(), {}, options);
  usleep(300000);  // nothing shows on the terminal to wait for
  session.Type("Z5Q");
  const int status = session.WaitExit(30);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string screen = Read("screen.txt");
  EXPECT_NE(screen.find("\x1b[44m\x1b[2J\x1b[H\x1b[97m"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Enter Q to quit ..."), std::string::npos) << screen;
  // The screen's last words, then the terminal's own colours and the cursor shown.
  const std::string reset = "\x1b[37m\x1b[40m\x1b[2J\x1b[H\x1b[0m\x1b[?25h";
  EXPECT_EQ(screen.rfind(reset), screen.size() - reset.size()) << screen;
  EXPECT_EQ(test::DescribeModes(session.Modes()), fresh);
}

// Files the program may not read, and a directory it may not write to. As root every file
// can be read, so the program runs as "nobody" then, from a copy that user can reach.
TEST_F(RobustnessTest, FilesThatCannotBeReadOrWritten) {
  fs::copy_file(MARBLETON_BINARY, directory_ / "marbleton");
  fs::permissions(directory_, fs::perms::all);
  const std::string program = (directory_ / "marbleton").string();
  test::SessionOptions options;
  options.unprivileged = true;
  struct Row {
    const char* name;
    const char* unreadable;  // made mode 000, or nullptr
    bool directoryReadOnly;
    std::string keys;
    std::string shown;
    std::string told;  // at the end, after the terminal is given back
  };
  const Row rows[] = {
      {"configuration file unreadable", "marbleton.cfg", false, "Z5Q", "Can't open input file", ""},
      {"test file unreadable", "testryry.dat", false, "ADN", "\nCan't open input file",
       "\x1b[0m\x1b[?25hmarbleton: cannot open testryry.dat: Permission denied\n"},
      {"configuration file in a directory not writable", nullptr, true, "X",
       "Restart now to use the new delay value ......... \nThe new delay value could not be saved.\n",
       "\x1b[0m\x1b[?25hmarbleton: cannot save marbleton.cfg: Permission denied\n"},
  };
  for (const Row& row : rows) {
    fs::permissions(directory_, fs::perms::all);
    fs::remove(directory_ / "testryry.dat");
    Write("marbleton.cfg", "1");
    Write("testryry.dat", "RYRY");
    fs::permissions(directory_ / "marbleton.cfg",
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    if (row.unreadable) fs::permissions(directory_ / row.unreadable, fs::perms::none);
    if (row.directoryReadOnly) {
      fs::permissions(directory_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
    }
    test::PtySession session(program, directory_.string(), {}, options);
    ASSERT_TRUE(session.WaitFor("Select A, B, C, X, or Z.")) << row.name << "\n" << session.Output();
    session.Type(row.keys);
    const int status = session.WaitExit(30);
    ASSERT_TRUE(WIFEXITED(status)) << row.name << ": wait status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 1) << row.name;
    std::string screen = session.Output();
    for (size_t at; (at = screen.find("\r\n")) != std::string::npos;) screen.erase(at, 1);
    EXPECT_NE(screen.find(row.shown), std::string::npos) << row.name << "\n" << screen;
    if (!row.told.empty()) {
      EXPECT_EQ(screen.substr(screen.size() - std::min(screen.size(), row.told.size())), row.told)
          << row.name;
    }
    fs::permissions(directory_, fs::perms::all);
    fs::permissions(directory_ / "marbleton.cfg", fs::perms::owner_all);
    EXPECT_EQ(Read("marbleton.cfg"), "1") << row.name;
  }
}

}  // namespace

namespace {

long StatusKilobytes(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// The test file is keyed as it is read: sixteen megabytes of it cost no more memory than a few
// bytes. Keying all of it takes hours even at one iteration a delay unit, so the peak resident
// size is taken after two seconds of it, beside a run of a four-byte file. The peak of a run
// varies by some hundreds of kilobytes from run to run (the sound output's threads); a file held
// whole would add sixteen thousand.
TEST_F(RobustnessTest, LongTestFileKeepsMemoryFlat) {
  constexpr size_t FILE_BYTES = 16'000'000;
  std::string text;
  text.reserve(FILE_BYTES + 64);
  while (text.size() < FILE_BYTES) text += "RYRY THE QUICK BROWN FOX 0123456789\r\n";
  long peakKb[2] = {0, 0};
  size_t keyed = 0;
  for (int run = 0; run < 2; ++run) {
    Write("marbleton.cfg", "1");
    Write("testryry.dat", run == 0 ? std::string("RYRY") : text);
    test::PtySession session(MARBLETON_BINARY, directory_.string());
    ASSERT_TRUE(test::ChooseTransmission(session, 'A', 'D', 'N'));
    ASSERT_TRUE(session.WaitFor("RYRY"));
    if (run == 0) {
      // The four bytes are soon keyed; the peak is read until the process is gone.
      for (long kb; (kb = StatusKilobytes(session.Pid(), "VmHWM")) >= 0;) {
        peakKb[run] = std::max(peakKb[run], kb);
        usleep(2000);
      }
    } else {
      long atHalfSecond = 0;
      for (int tenth = 0; tenth < 20; ++tenth) {
        session.WaitFor("never shown", 0.1);
        if (tenth == 4) atHalfSecond = StatusKilobytes(session.Pid(), "VmHWM");
      }
      peakKb[run] = StatusKilobytes(session.Pid(), "VmHWM");
      keyed = session.Output().size();
      // Nothing grows as the file goes on.
      EXPECT_LE(peakKb[run] - atHalfSecond, 64)
          << "peak " << atHalfSecond << " kB at 0.5 s, " << peakKb[run] << " kB at 2 s";
      session.Signal(SIGTERM);
    }
    EXPECT_NE(session.WaitExit(30), -1);
  }
  std::cout << "peak resident size: " << peakKb[0] << " kB for four bytes, " << peakKb[1]
            << " kB after keying about " << keyed / 1000 << " kB of the sixteen megabytes in 2 s\n";
  EXPECT_LE(peakKb[1] - peakKb[0], static_cast<long>(FILE_BYTES / 1024 / 4));
}

}  // namespace
