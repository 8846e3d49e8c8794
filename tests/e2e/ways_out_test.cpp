// Every way a person leaves, pauses or misnames a file, tried at an interactive shell as a person
// would: the test's end, the end of input, Ctrl-C, Ctrl-\, kill, Ctrl-Z and fg, a closed pipe, a
// closed descriptor, a full disk, a sound file that is one of the program's own. Each row checks
// that nothing is lost and that the terminal is left as it was: its modes as a fresh terminal's,
// and the program's colours reset last. Under dash as well as bash, since bash puts the terminal
// back by itself after a job and so hides a program that does not.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/pty_session.h"
#include "tests/support/recording.h"
#include "tests/support/scratch.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* MENU_END = "Select A, B, C, X, or Z.";
constexpr const char* PROMPT = "Type in the line you would like to send....\r\n\r\n";
// What the program writes last on every way out: the terminal's own colours, the cursor shown.
constexpr const char* GIVE_BACK = "\x1b[0m\x1b[?25h";
const char* const SHELLS[] = {"dash", "bash"};

class WaysOutTest : public test::ScratchTest {
 protected:
  WaysOutTest() : ScratchTest("ways-out") {}
  void SetUp() override { Write("marbleton.cfg", "1000"); }
};

// The program's colours were reset after everything it wrote: after the last reset, up to the
// shell's prompt, nothing but plain text (the program's messages, the shell's).
bool ColoursResetLast(const std::string& output) {
  const size_t reset = output.rfind(GIVE_BACK);
  if (reset == std::string::npos) return false;
  return output.find("\x1b[", reset + std::string(GIVE_BACK).size()) == std::string::npos;
}

// The exit status of the last job, as the shell shows $?, once its prompt is back. Asked on a
// line of its own: a shell drops the rest of a list whose job a signal ended.
std::string LastStatus(test::ShellSession& person) {
  if (!person.Run("echo status=$?") || !person.WaitForPrompt(10)) return "no prompt";
  // The answer, not the echo of the command: "status=" and a digit.
  for (int tries = 0; tries < 100; ++tries) {
    const std::string output = person.CommandOutput();
    for (size_t at = output.find("status="); at != std::string::npos; at = output.find("status=", at + 1)) {
      if (at + 7 < output.size() && std::isdigit(static_cast<unsigned char>(output[at + 7]))) {
        return output.substr(at + 7, output.find_first_of("\r\n", at) - at - 7);
      }
    }
    person.WaitForOutput("never shown", 0.05);
  }
  return "none in: " + person.CommandOutput();
}

// Where a repaint of the 25 lines of the screen ends: after its last line, the move of the
// cursor back and the colours in force.
size_t RepaintEnd(const std::string& output, size_t from) {
  const size_t lastLine = output.find("\x1b[25;1H", from);
  if (lastLine == std::string::npos) return std::string::npos;
  const size_t cursor = output.find("\x1b[", lastLine + 1);
  const size_t colours = cursor == std::string::npos ? cursor : output.find("\x1b[", cursor + 1);
  return colours == std::string::npos ? colours : output.find('m', colours) + 1;
}

// What the program says at the end about its sound: a stop pauses the output, which is no gap.
std::string SoundTroubleTold(const std::string& output) {
  std::string told;
  for (size_t at = output.find("marbleton:"); at != std::string::npos;
       at = output.find("marbleton:", at + 1)) {
    told += output.substr(at, output.find('\r', at) - at) + "\n";
  }
  return told;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

// Keys typed one group at a time, each once the text before it has shown, then the way out.
struct Step {
  std::string waitFor;
  std::string keys;  // typed once waitFor has shown (nothing when empty)
};

struct WayOut {
  const char* name;
  std::string redirection;  // after the program's name on the command line
  std::vector<Step> steps;
  int signalNumber;            // sent to the job after the steps; 0 for none
  std::string status;          // as the shell shows $?
  std::string shownBeforeEnd;  // shown by the end
};

TEST_F(WaysOutTest, EveryWayOutLeavesTheTerminalAsItWas) {
  const std::string fresh = test::FreshModes();
  const std::string line = "ryry the quick brown fox";
  const WayOut rows[] = {
      {"the fixed tones' Q",
       "",
       {{MENU_END, "Z"}, {"Enter Q to quit", "5"}, {"", "Q"}},
       0,
       "1",
       "Enter Q to quit"},
      {"a typed line sent",
       "",
       {{MENU_END, "B"}, {"shift desired", "D"}, {"speed desired", "N"}, {PROMPT, "ry\r"}},
       0,
       "1",
       "\r\n\r\nRY"},
      {"the end of input", " </dev/null", {}, 0, "1", MENU_END},
      {"Ctrl-C at the main menu", "", {{MENU_END, "\x03"}}, 0, "130", MENU_END},
      {"Ctrl-\\ at the fixed tones",
       "",
       {{MENU_END, "Z"}, {"Enter Q to quit", "\x1c"}},
       0,
       "131",
       "Enter Q to quit"},
      {"SIGTERM while a line is keyed",
       "",
       {{MENU_END, "B"}, {"shift desired", "D"}, {"speed desired", "J"}, {PROMPT, line + "\r"}, {"RY", ""}},
       SIGTERM,
       "143",
       "RY"},
      {"SIGHUP during a sweep",
       "",
       {{MENU_END, "C"}, {"Input option desired", "G"}},
       SIGHUP,
       "129",
       "Input option desired"},
  };
  for (const char* shell : SHELLS) {
    for (const WayOut& row : rows) {
      const std::string where = std::string(shell) + ", " + row.name;
      test::ShellSession person(shell, directory_.string());
      ASSERT_TRUE(person.Run("ulimit -c 0")) << where;  // Ctrl-\ would leave a core file
      ASSERT_TRUE(person.Run(std::string(MARBLETON_BINARY) + row.redirection)) << where;
      test::PtySession& session = person.Session();
      for (const Step& step : row.steps) {
        ASSERT_TRUE(step.waitFor.empty() || session.WaitFor(step.waitFor)) << where << ": " << step.waitFor;
        session.Type(step.keys);
      }
      if (row.signalNumber) {
        usleep(200000);  // the last key taken, well inside what it started
        session.SignalForeground(row.signalNumber);
      }
      ASSERT_TRUE(person.WaitForPrompt()) << where << "\n" << person.CommandOutput();
      const std::string output = person.CommandOutput();
      EXPECT_NE(output.find(row.shownBeforeEnd), std::string::npos) << where;
      EXPECT_TRUE(ColoursResetLast(output)) << where << "\n" << output;
      EXPECT_EQ(test::DescribeModes(session.Modes()), fresh) << where;
      EXPECT_EQ(LastStatus(person), row.status) << where;
    }
  }
}

// Every other signal whose default action ends a program, and Ctrl-C, at the main menu of a --wav
// run: the terminal is given back, the status is the signal's, and the file holds the sound of
// the wait up to the signal.
TEST_F(WaysOutTest, EverySignalThatEndsAProgramGivesTheTerminalBack) {
  const std::string fresh = test::FreshModes();
  const struct {
    const char* name;
    int signalNumber;
  } rows[] = {{"Ctrl-C", SIGINT},       {"SIGUSR1", SIGUSR1}, {"SIGUSR2", SIGUSR2}, {"SIGALRM", SIGALRM},
              {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF}, {"SIGXCPU", SIGXCPU}, {"SIGPWR", SIGPWR}};
  for (const char* shell : SHELLS) {
    for (const auto& row : rows) {
      const std::string where = std::string(shell) + ", " + row.name;
      fs::remove(Path("signal.wav"));
      test::ShellSession person(shell, directory_.string());
      ASSERT_TRUE(person.Run("ulimit -c 0")) << where;
      const auto started = std::chrono::steady_clock::now();
      ASSERT_TRUE(person.Run(std::string(MARBLETON_BINARY) + " --wav signal.wav")) << where;
      ASSERT_TRUE(person.Session().WaitFor(MENU_END)) << where;
      usleep(500000);
      const auto signalled = std::chrono::steady_clock::now();
      if (row.signalNumber == SIGINT) {
        person.Session().Type("\x03");
      } else {
        person.Session().SignalForeground(row.signalNumber);
      }
      ASSERT_TRUE(person.WaitForPrompt()) << where << "\n" << person.CommandOutput();
      EXPECT_TRUE(ColoursResetLast(person.CommandOutput())) << where << "\n" << person.CommandOutput();
      EXPECT_EQ(test::DescribeModes(person.Session().Modes()), fresh) << where;
      EXPECT_EQ(LastStatus(person), std::to_string(128 + row.signalNumber)) << where;
      int rate = 0;
      const std::vector<float> samples = test::ReadWav(Path("signal.wav"), &rate);
      const double ranS = std::chrono::duration<double>(signalled - started).count();
      EXPECT_NEAR(rate > 0 ? static_cast<double>(samples.size()) / rate : 0.0, ranS, 0.35) << where;
    }
  }
}

// Ctrl-Z gives the terminal back to the shell: its modes restored and the colours reset before
// the shell says the job stopped. fg takes it again: the screen is painted as it was, and a
// single key acts at once, without echo and without Enter.
TEST_F(WaysOutTest, CtrlZAndFgAtEveryScreen) {
  const std::string fresh = test::FreshModes();
  struct Row {
    const char* name;
    std::vector<Step> before;  // to the screen where Ctrl-Z comes
    std::string repainted;     // shown again after fg
    std::vector<Step> after;   // from fg to the end
    std::string shownAtEnd;
  };
  const Row rows[] = {
      {"main menu", {{MENU_END, ""}}, MENU_END, {{"", "Z"}, {"Enter Q to quit", "Q"}}, "Enter Q to quit"},
      {"fixed tones", {{MENU_END, "Z"}, {"Enter Q to quit", "5"}}, "Enter Q to quit", {{"", "Q"}}, ""},
      {"speed screen",
       {{MENU_END, "B"}, {"shift desired", "D"}, {"speed desired", ""}},
       "N. 110 BAUD",
       {{"", "N"}, {PROMPT, "ry\r"}},
       "\r\n\r\nRY"},
      // The line typed so far is kept and shown again; the rest is typed after fg.
      {"a line half typed",
       {{MENU_END, "B"}, {"shift desired", "D"}, {"speed desired", "N"}, {PROMPT, "ryr"}},
       "ryr",
       {{"", "y the end\r"}},
       "RYRY THE END"},
  };
  for (const char* shell : SHELLS) {
    for (const Row& row : rows) {
      const std::string where = std::string(shell) + ", " + row.name;
      test::ShellSession person(shell, directory_.string());
      ASSERT_TRUE(person.Run(MARBLETON_BINARY)) << where;
      test::PtySession& session = person.Session();
      for (const Step& step : row.before) {
        ASSERT_TRUE(step.waitFor.empty() || session.WaitFor(step.waitFor)) << where << ": " << step.waitFor;
        session.Type(step.keys);
      }
      usleep(100000);
      session.Type("\x1a");
      ASSERT_TRUE(person.WaitForPrompt(10)) << where << "\n" << person.CommandOutput();
      EXPECT_TRUE(ColoursResetLast(person.CommandOutput())) << where << "\n" << person.CommandOutput();
      EXPECT_EQ(test::DescribeModes(session.Modes()), fresh) << where << ": stopped";

      ASSERT_TRUE(person.Run("fg")) << where;
      ASSERT_TRUE(person.WaitForOutput(row.repainted, 5)) << where;
      usleep(100000);
      for (const Step& step : row.after) {
        ASSERT_TRUE(step.waitFor.empty() || session.WaitFor(step.waitFor)) << where << ": " << step.waitFor;
        session.Type(step.keys);
      }
      ASSERT_TRUE(person.WaitForPrompt()) << where << "\n" << person.CommandOutput();
      const std::string output = person.CommandOutput();
      EXPECT_NE(output.find(row.shownAtEnd), std::string::npos) << where << "\n" << output;
      EXPECT_EQ(SoundTroubleTold(output), "") << where << "\n" << output;
      EXPECT_TRUE(ColoursResetLast(output)) << where;
      EXPECT_EQ(test::DescribeModes(session.Modes()), fresh) << where;
      EXPECT_EQ(LastStatus(person), "1") << where;
    }
  }
}

// Stopped while a line is keyed and continued a second later: the rest of the line is keyed at
// its pace, not at once to catch up, so no write reaches the sound output too late and the sound
// plays to its end; the program says nothing about its sound but the gap of the stop.
TEST_F(WaysOutTest, CtrlZWhileALineIsKeyedLosesNothing) {
  for (const char* shell : SHELLS) {
    test::ShellSession person(shell, directory_.string());
    ASSERT_TRUE(person.Run(MARBLETON_BINARY));
    test::PtySession& session = person.Session();
    ASSERT_TRUE(test::ChooseTransmission(session, 'B', 'D', 'N'));
    ASSERT_TRUE(session.WaitFor(PROMPT));
    const size_t lineStart = session.Output().size();
    session.Type("ryryryryryryryryryryryry\r");
    ASSERT_TRUE(session.WaitFor("RYRY"));
    session.Type("\x1a");
    ASSERT_TRUE(person.WaitForPrompt(10)) << shell;
    const std::string beforeStop =
        session.Output().substr(lineStart, session.Output().rfind(GIVE_BACK) - lineStart);
    sleep(1);
    ASSERT_TRUE(person.Run("fg"));
    ASSERT_TRUE(person.WaitForPrompt()) << shell << "\n" << person.CommandOutput();
    const std::string output = person.CommandOutput();
    const size_t repainted = RepaintEnd(output, 0);
    ASSERT_NE(repainted, std::string::npos) << shell << "\n" << output;
    // Every character keyed and shown once: before the stop, or after the screen came back.
    EXPECT_EQ(Count(beforeStop, "RY") + Count(output.substr(repainted), "RY"), 12u) << shell << "\n"
                                                                                    << output;
    EXPECT_EQ(SoundTroubleTold(output), "") << shell << "\n" << output;
    EXPECT_EQ(LastStatus(person), "1") << shell;
  }
}

// The screen piped into a reader that stops reading: the program goes on as if the input had
// ended, with status 1, and the sound file is whole.
TEST_F(WaysOutTest, ScreenPipedToAReaderThatEnds) {
  const std::string fresh = test::FreshModes();
  for (const char* shell : SHELLS) {
    fs::remove(Path("p.wav"));
    test::ShellSession person(shell, directory_.string());
    ASSERT_TRUE(
        person.Run("{ " + std::string(MARBLETON_BINARY) + " --wav p.wav; echo $? >status; } | head -c 200"));
    ASSERT_TRUE(person.Session().WaitFor("\x1b[44m"));
    usleep(300000);
    person.Session().Type("B");  // the shift screen's write finds the screen gone
    ASSERT_TRUE(person.WaitForPrompt()) << shell << "\n" << person.CommandOutput();
    EXPECT_EQ(Read("status"), "1\n") << shell;
    const std::vector<float> samples = test::ReadWav(Path("p.wav"));
    // How much sound there is depends on when the reader's end is met; whatever there is, the
    // header counts it.
    EXPECT_GT(samples.size(), 0u) << shell;
    EXPECT_EQ(samples.size(), (fs::file_size(Path("p.wav")) - test::WavDataOffset(Path("p.wav"))) / 2)
        << shell;
    EXPECT_EQ(test::DescribeModes(person.Session().Modes()), fresh) << shell;
  }
}

// Started with a standard descriptor closed: it is /dev/null for the run, so the sound file never
// takes its place and the screen's text never lands in the sound.
TEST_F(WaysOutTest, ClosedStandardDescriptorsAreNotTakenByFiles) {
  struct Row {
    const char* redirection;
    std::string keys;
  };
  const Row rows[] = {{">&-", "Z5Q"}, {"2>&-", "Z5Q"}, {"<&-", ""}};
  for (const Row& row : rows) {
    fs::remove(Path("closed.wav"));
    test::ShellSession person("dash", directory_.string());
    ASSERT_TRUE(person.Run(std::string(MARBLETON_BINARY) + " --wav closed.wav " + row.redirection));
    usleep(500000);
    person.Session().Type(row.keys);
    ASSERT_TRUE(person.WaitForPrompt()) << row.redirection << "\n" << person.CommandOutput();
    EXPECT_EQ(LastStatus(person), "1") << row.redirection;
    const std::string wav = Read("closed.wav");
    EXPECT_EQ(wav.find("Select"), std::string::npos) << row.redirection;
    EXPECT_EQ(wav.find("\x1b["), std::string::npos) << row.redirection;
    EXPECT_EQ(test::ReadWav(Path("closed.wav")).size(),
              (wav.size() - test::WavDataOffset(Path("closed.wav"))) / 2)
        << row.redirection;
  }
}

// The test file missing: the screen is the program's ("Can't open input file", then cleared),
// and once the terminal is given back the reason is said, once.
TEST_F(WaysOutTest, MissingTestFileIsSaidAtTheEnd) {
  struct Row {
    const char* name;
    bool directory;
    std::string told;
  };
  const Row rows[] = {
      {"no test file", false, "marbleton: cannot open testryry.dat: No such file or directory"},
      {"a directory", true, "marbleton: cannot open testryry.dat: Is a directory"}};
  for (const Row& row : rows) {
    fs::remove_all(Path("testryry.dat"));
    if (row.directory) fs::create_directory(Path("testryry.dat"));
    test::PtySession session(MARBLETON_BINARY, directory_.string());
    ASSERT_TRUE(test::ChooseTransmission(session, 'A', 'D', 'N'));
    const int status = session.WaitExit(30);
    ASSERT_TRUE(WIFEXITED(status)) << row.name;
    EXPECT_EQ(WEXITSTATUS(status), 1) << row.name;
    const std::string& output = session.Output();
    const size_t shown = output.find("Can't open input file\x1b[37m\x1b[40m\x1b[2J\x1b[H");
    const size_t reset = output.rfind(GIVE_BACK);
    const size_t told = output.find(row.told);
    ASSERT_NE(shown, std::string::npos) << row.name << "\n" << output;
    ASSERT_NE(told, std::string::npos) << row.name << "\n" << output;
    EXPECT_LT(shown, reset) << row.name;
    EXPECT_LT(reset, told) << row.name;
    EXPECT_EQ(output.find("marbleton:", told + 1), std::string::npos) << row.name;
  }
}

// A --wav FILE that is the test file or the configuration file, by any name, is refused before
// anything is touched: the sound would replace the text it keys, or the stored delay value.
TEST_F(WaysOutTest, SoundFileThatIsAProgramFileIsRefused) {
  struct Row {
    const char* name;
    std::string wav;
    bool testFileThere = true;
  };
  const Row rows[] = {
      {"the test file", "testryry.dat"},
      {"the configuration file", "marbleton.cfg"},
      {"the test file by a path", "./testryry.dat"},
      {"a symbolic link to it", "link.wav"},
      {"a hard link to it", "hard.wav"},
      {"the test file before it is made", "testryry.dat", false},
      {"a link to where it would be made", "dangling.wav", false},
  };
  const std::string fresh = test::FreshModes();
  for (const Row& row : rows) {
    for (const char* name : {"testryry.dat", "link.wav", "hard.wav", "dangling.wav"}) fs::remove(Path(name));
    if (row.testFileThere) {
      Write("testryry.dat", "RYRY\r\n");
      fs::create_symlink("testryry.dat", Path("link.wav"));
      fs::create_hard_link(Path("testryry.dat"), Path("hard.wav"));
    } else {
      fs::create_symlink(Path("testryry.dat"), Path("dangling.wav"));
    }
    test::SessionOptions options;
    options.arguments = {"--wav", row.wav};
    test::PtySession session(MARBLETON_BINARY, directory_.string(), {}, options);
    const int status = session.WaitExit(10);
    ASSERT_TRUE(WIFEXITED(status)) << row.name;
    EXPECT_EQ(WEXITSTATUS(status), 2) << row.name;
    const std::string what = std::string(row.wav == "marbleton.cfg" ? "the configuration file marbleton.cfg"
                                                                    : "the test file testryry.dat");
    const std::string firstLine = session.Output().substr(0, session.Output().find('\r'));
    EXPECT_EQ(firstLine,
              "marbleton: --wav " + row.wav + " is " + what + "; the sound must go to another file")
        << row.name;
    EXPECT_NE(session.Output().find("\nTry 'marbleton --help' for more information."), std::string::npos)
        << row.name;
    EXPECT_EQ(session.Output().find("\x1b["), std::string::npos) << row.name;
    EXPECT_EQ(Read("marbleton.cfg"), "1000") << row.name;
    EXPECT_EQ(fs::exists(Path("testryry.dat")), row.testFileThere) << row.name;
    if (row.testFileThere) {
      EXPECT_EQ(Read("testryry.dat"), "RYRY\r\n") << row.name;
    }
    EXPECT_EQ(test::DescribeModes(session.Modes()), fresh) << row.name;
  }
}

// A file size limit of nothing: the header cannot be written, so the file is refused at the open,
// what a file held before is still there, and a file the open made is not left behind, nor the
// truth or the summary beside it.
TEST_F(WaysOutTest, SoundFileThatCannotTakeItsHeaderIsLeftAsItWas) {
  Write("existing.wav", "what was there before");
  for (const char* name : {"existing.wav", "new.wav"}) {
    test::SessionOptions options;
    options.arguments = {"-c", std::string("ulimit -f 0; exec ") + MARBLETON_BINARY + " --wav " + name +
                                   " --truth new.csv --summary new.json"};
    test::PtySession session("/bin/dash", directory_.string(), {}, options);
    const int status = session.WaitExit(10);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 2) << name;
    EXPECT_EQ(session.Output(), std::string("marbleton: cannot write ") + name + ": File too large\r\n");
    for (const char* made : {"new.wav", "new.csv", "new.json"})
      EXPECT_FALSE(fs::exists(Path(made))) << name << ": " << made;
  }
  EXPECT_EQ(Read("existing.wav"), "what was there before");
}

// A long test file into a disk that fills, or into a reader that goes away: the run ends at the
// first failed write instead of keying on into nothing, with the status of a file not whole (3),
// one line saying which file failed, and the terminal as it was. Under dash and bash.
TEST_F(WaysOutTest, AFailedWriteEndsTheRunAtOnce) {
  const std::string fresh = test::FreshModes();
  std::string text;
  while (text.size() < 100'000) text += "RYRY THE QUICK BROWN FOX 0123456789\r\n";
  Write("testryry.dat", text);
  const struct {
    const char* name;
    std::string command;  // the status is said on standard error as "ended=N"
    std::string told;
  } rows[] = {
      {"a full disk",
       std::string("(ulimit -f 1000; ") + MARBLETON_BINARY + " --wav full.wav; echo ended=$? >&2)",
       "marbleton: writing full.wav failed (File too large); it holds the first "},
      {"a reader that goes",
       std::string("(") + MARBLETON_BINARY + " --wav -; echo ended=$? >&2) | head -c 1000 >/dev/null",
       "marbleton: writing standard output failed (Broken pipe)"},
  };
  for (const char* shell : SHELLS) {
    for (const auto& row : rows) {
      const std::string where = std::string(shell) + ", " + row.name;
      test::ShellSession person(shell, directory_.string());
      ASSERT_TRUE(person.Run(row.command)) << where;
      test::PtySession& session = person.Session();
      ASSERT_TRUE(test::ChooseTransmission(session, 'A', 'D', 'N')) << where;
      ASSERT_TRUE(person.WaitForPrompt(30)) << where << "\n" << person.CommandOutput();
      const std::string output = person.CommandOutput();
      EXPECT_NE(output.find(row.told), std::string::npos) << where << "\n" << output;
      EXPECT_NE(output.find("ended=3"), std::string::npos) << where << "\n" << output;
      EXPECT_TRUE(ColoursResetLast(output)) << where << "\n" << output;
      EXPECT_EQ(test::DescribeModes(session.Modes()), fresh) << where;
    }
  }
}

// Files that are not the run's own, and standard output in the ways a shell can hand it over:
// each command line at dash and at bash, its status as the shell shows it, its one line on
// standard error, and what the files hold afterwards.
TEST_F(WaysOutTest, FilesThatAreNotTheRunsOwnAreNeverClobbered) {
  const std::string fresh = test::FreshModes();
  const std::string m = MARBLETON_BINARY;
  const std::string testFile = "RYRY\r\n";
  const struct {
    const char* name;
    std::string setUp;  // run first, its output not looked at
    std::string command;
    std::string status;
    std::string told;   // on standard error; empty where nothing is
    std::string check;  // a shell test that must then hold
  } rows[] = {
      {"--wav - appended to a file", "printf 'old\\n' > app.wav", "printf ADN | " + m + " --wav - >> app.wav",
       "1", "",
       // What the file held, then a stream's header (its data's size unstated), never one written over it.
       "[ \"$(head -c 8 app.wav | od -An -c | tr -d ' ')\" = 'old\\nRIFF' ] && [ \"$(head -c 12 app.wav | "
       "tail -c 4 | od -An -tx1 | "
       "tr -d ' ')\" = '82f0ff7f' ] && [ $(grep -c RIFF app.wav) = 1 ]"},
      {"--wav - with standard output closed", "", "printf ADN | " + m + " --wav - >&-", "2",
       "marbleton: cannot write standard output: Bad file descriptor", "true"},
      {"--summary that is standard output", "", "printf ADN | " + m + " --wav - --summary s.json > s.json",
       "2",
       "marbleton: --summary s.json is standard output, where the sound goes; it must go to a file of its "
       "own",
       "[ ! -s s.json ]"},
      {"--truth that is standard output", "", "printf ADN | " + m + " --wav - --truth t.csv > t.csv", "2",
       "marbleton: --truth t.csv is standard output, where the sound goes; it must go to a file of its own",
       "[ ! -s t.csv ]"},
      {"--summary through a link", "mkdir -p real && ln -sf real/s.json link.json",
       "printf ADN | " + m + " --wav a.wav --summary link.json", "1", "",
       "[ -L link.json ] && [ \"$(tail -c 2 real/s.json)\" = '}' ]"},
      {"a delay value shared through a link",
       "mkdir -p shared one && printf 900 > shared/marbleton.cfg && ln -sf ../shared/marbleton.cfg "
       "one/marbleton.cfg && cd one && printf X | " +
           m + " --wav /dev/null; cd ..",
       "true", "0", "", "[ -L one/marbleton.cfg ] && [ \"$(cat shared/marbleton.cfg)\" = 1000 ]"},
      {"a save killed part way, then any run", "printf 1000 > marbleton.cfg.aB3dE9",
       "printf ZQ | " + m + " --wav /dev/null", "1", "",
       "[ ! -e marbleton.cfg.aB3dE9 ] && [ \"$(cat marbleton.cfg)\" = 1000 ]"},
      {"a test file that is a FIFO with no writer", "rm -f testryry.dat && mkfifo testryry.dat",
       "printf ADN | " + m + " --wav /dev/null", "1",
       "marbleton: cannot open testryry.dat: no process is writing to it (a FIFO)", "rm testryry.dat"},
      {"a neighbours' text that is a FIFO with no writer", "rm -f q.txt && mkfifo q.txt",
       "printf ADN | " + m + " --wav /dev/null --qrm 250:0 --qrm-text q.txt", "2",
       "marbleton: --qrm-text q.txt: cannot read it: no process is writing to it (a FIFO)", "true"},
  };
  for (const char* shell : SHELLS) {
    for (const auto& row : rows) {
      const std::string where = std::string(shell) + ", " + row.name;
      for (const char* gone : {"app.wav", "s.json", "t.csv", "a.wav", "link.json", "marbleton.cfg.aB3dE9"})
        fs::remove(Path(gone));
      fs::remove_all(Path("real"));
      fs::remove_all(Path("shared"));
      fs::remove_all(Path("one"));
      fs::remove(Path("testryry.dat"));
      Write("testryry.dat", testFile);
      test::ShellSession person(shell, directory_.string());
      if (!row.setUp.empty()) {
        ASSERT_TRUE(person.Run("{ " + row.setUp + "; } >/dev/null 2>&1")) << where;
        ASSERT_TRUE(person.WaitForPrompt(60)) << where << "\n" << person.CommandOutput();
      }
      ASSERT_TRUE(person.Run(row.command + " 2>err.txt")) << where;
      ASSERT_TRUE(person.WaitForPrompt(60)) << where << "\n" << person.CommandOutput();
      EXPECT_EQ(LastStatus(person), row.status) << where;
      std::string told = Read("err.txt");
      if (!told.empty() && told.back() == '\n') told.pop_back();
      if (row.command.find("--qrm-text") != std::string::npos) told = told.substr(0, told.find('\n'));
      EXPECT_EQ(told, row.told) << where;
      ASSERT_TRUE(person.Run("(" + row.check + ") && echo check=held || echo check=failed")) << where;
      ASSERT_TRUE(person.WaitForPrompt(10)) << where;
      EXPECT_NE(person.CommandOutput().find("check=held\r\n"), std::string::npos)
          << where << ": " << ::testing::PrintToString(person.CommandOutput());
      EXPECT_EQ(test::DescribeModes(person.Session().Modes()), fresh) << where;
    }
  }
}

}  // namespace
