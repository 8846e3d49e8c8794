// The built program under a pseudo-terminal: what a person at a terminal sees and gets back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/support/pty_session.h"
#include "tests/support/scratch.h"

namespace {

class ProgramTest : public test::ScratchTest {
 protected:
  ProgramTest() : ScratchTest("e2e") {}
  // One iteration a delay unit keys a character in well under a millisecond.
  void SetUp() override { Write("marbleton.cfg", "1"); }
};

constexpr const char* MENU_END = "Select A, B, C, X, or Z.";

TEST_F(ProgramTest, MainMenuWhiteOnBlueThenFixedTonesAndQuit) {
  test::PtySession session(MARBLETON_BINARY, directory_);
  ASSERT_TRUE(session.WaitFor(MENU_END));
  EXPECT_NE(session.Output().find("\x1b[44m\x1b[2J\x1b[H\x1b[97m\r\n\r\n\r\n       ****"), std::string::npos);
  EXPECT_NE(session.Output().find("*        This is the MARBLETON program for the KVR-730        *"),
            std::string::npos);
  session.Type("Z");
  ASSERT_TRUE(session.WaitFor("Enter Q to quit ..."));
  session.Type("5Q");
  const int status = session.WaitExit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // Left light grey on black, cleared; then the terminal's own colours for the shell, the cursor
  // shown.
  const std::string& output = session.Output();
  EXPECT_EQ(output.substr(output.size() - 27), "\x1b[37m\x1b[40m\x1b[2J\x1b[H\x1b[0m\x1b[?25h");
}

// A terminal smaller than the PC's 80 x 25 would hide menu items without a word: the first line
// says the size needed, over every screen, and once the window is made large enough the screen
// is painted again as the program wrote it. One as large or larger gets no note.
TEST_F(ProgramTest, SmallTerminalSaysTheSizeNeededAndPaintsAgainOnceItFits) {
  const struct {
    unsigned short rows, columns;
    bool noted;
  } sizes[] = {{24, 80, true}, {25, 79, true}, {10, 40, true}, {25, 80, false}, {40, 132, false}};
  for (const auto& size : sizes) {
    test::SessionOptions options;
    options.rows = size.rows;
    options.columns = size.columns;
    test::PtySession session(MARBLETON_BINARY, directory_, {}, options);
    const std::string where = std::to_string(size.rows) + " x " + std::to_string(size.columns);
    ASSERT_TRUE(session.WaitFor(MENU_END)) << where;
    // Cut to the terminal's width, over the first line, the cursor and colours put back after it.
    const std::string text = " MARBLETON needs a terminal of 80 x 25; this one is " +
                             std::to_string(size.columns) + " x " + std::to_string(size.rows) + " ";
    const std::string note =
        "\x1b"
        "7\x1b[1;1H\x1b[0;30;47m" +
        text.substr(0, size.columns) +
        "\x1b"
        "8";
    EXPECT_EQ(session.Output().find(note) != std::string::npos, size.noted) << where;
    EXPECT_EQ(session.Output().find("MARBLETON needs") != std::string::npos, size.noted) << where;
    if (size.noted) {
      session.WaitFor("the menu's last lines and their notes, all of them", 0.3);
      const size_t before = session.Output().size();
      session.Resize(25, 80);
      ASSERT_TRUE(session.WaitForAfter(before, MENU_END)) << where;
      const std::string painted = session.Output().substr(before);
      EXPECT_EQ(painted.rfind("\x1b[2J\x1b[1;1H", 0), 0u) << where << ": " << painted;
      EXPECT_NE(painted.find("This is the MARBLETON program for the KVR-730"), std::string::npos) << where;
      EXPECT_EQ(painted.find("MARBLETON needs"), std::string::npos) << where;
      // Smaller again: the note again.
      const size_t shrunk = session.Output().size();
      session.Resize(20, 70);
      ASSERT_TRUE(session.WaitForAfter(shrunk, "this one is 70 x 20")) << where;
    }
    session.Type("ZQ");
    const int status = session.WaitExit();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  }
}

// A locale whose character set is not UTF-8 gets a test file's glyphs in ASCII, one character a
// byte; TERM=dumb gets the text alone, without one escape sequence.
TEST_F(ProgramTest, LocaleWithoutUtf8AndDumbTerminalGetWhatTheyCanShow) {
  Write("testryry.dat", std::string("RY\x01\x0d\x82\xc9\xdb\xe0\xfe\x7f") + "\xab" + "RY");
  const struct {
    std::vector<std::string> environment;
    bool ascii, plain;
  } cases[] = {
      {{"LANG=C"}, true, false},
      {{"LANG=en_US.ISO-8859-1"}, true, false},
      {{"LANG=C.UTF-8", "LC_ALL=POSIX"}, true, false},
      {{"LANG=C", "LC_CTYPE=en_GB.utf8"}, false, false},
      {{"LANG=C.UTF-8"}, false, false},
      {{"TERM=dumb"}, false, true},
      {{"TERM=dumb", "LANG=C"}, true, true},
  };
  for (const auto& c : cases) {
    const std::string where = ::testing::PrintToString(c.environment);
    test::PtySession session(MARBLETON_BINARY, directory_, c.environment);
    ASSERT_TRUE(session.WaitFor(MENU_END)) << where;
    session.Type("A");
    ASSERT_TRUE(session.WaitFor("Input the shift desired")) << where;
    session.Type("D");
    ASSERT_TRUE(session.WaitFor("Input the speed desired")) << where;
    session.Type("N");
    const int status = session.WaitExit();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << where << ": " << status;
    const std::string& output = session.Output();
    const std::string glyphs =
        c.ascii ? "RYo*e+#a#^?RY" : "RY\u263a\u266a\u00e9\u2554\u2588\u03b1\u25a0\u2302\u00bdRY";
    EXPECT_NE(output.find(glyphs), std::string::npos) << where << "\n" << output;
    if (c.ascii) {
      EXPECT_TRUE(std::all_of(output.begin(), output.end(), [](char b) {
        return static_cast<unsigned char>(b) < 0x80;
      })) << where;
    }
    EXPECT_EQ(output.find('\x1b') == std::string::npos, c.plain) << where;
  }
}

TEST_F(ProgramTest, UnknownSequencesSelectNothing) {
  test::PtySession session(MARBLETON_BINARY, directory_);
  ASSERT_TRUE(session.WaitFor(MENU_END));
  // Ctrl+Up ends in "A"; Alt+B; an unknown function key; a private sequence ending in "C".
  session.Type("\x1b[1;5A");
  session.Type(
      "\x1b"
      "B");
  session.Type("\x1b[57~\x1b[?1;2C");
  usleep(300000);
  session.Type("Z");
  ASSERT_TRUE(session.WaitFor("Enter Q to quit ..."));
  EXPECT_EQ(session.Output().find("Input the shift desired"), std::string::npos);
  EXPECT_EQ(session.Output().find("sweeper"), std::string::npos);
  session.Type("Q");
  EXPECT_EQ(WEXITSTATUS(session.WaitExit()), 1);
}

TEST_F(ProgramTest, FunctionKeySelectsItsChoice) {
  test::PtySession session(MARBLETON_BINARY, directory_);
  ASSERT_TRUE(session.WaitFor(MENU_END));
  session.Type("\x1b[20~");  // F9: scan code 67 is "C"
  ASSERT_TRUE(session.WaitFor("Input option desired"));
  session.Type("\x1b[6~");  // Page Down: scan code 81 is "Q"
  EXPECT_EQ(WEXITSTATUS(session.WaitExit()), 1);
}

TEST_F(ProgramTest, TypedLineIsKeyedAndEchoed) {
  test::PtySession session(MARBLETON_BINARY, directory_);
  ASSERT_TRUE(session.WaitFor(MENU_END));
  session.Type("B");
  ASSERT_TRUE(session.WaitFor("Input the shift desired"));
  EXPECT_NE(session.Output().find("\x1b[93m\x1b[41m\x1b[2J\x1b[H"), std::string::npos);
  session.Type("E");
  ASSERT_TRUE(session.WaitFor("N. 110 BAUD"));
  session.Type("N");
  ASSERT_TRUE(session.WaitFor("Type in the line you would like to send....\r\n\r\n"));
  session.Type("ryry 73\r");
  const int status = session.WaitExit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // The terminal echoed the line as typed; the program echoed it keyed, in upper case.
  EXPECT_NE(session.Output().find("ryry 73\r\n\r\nRYRY 73"), std::string::npos);
}

TEST_F(ProgramTest, LineTypedAheadOfItsPromptIsKeyed) {
  test::PtySession session(MARBLETON_BINARY, directory_);
  ASSERT_TRUE(session.WaitFor(MENU_END));
  // Everything at once, a Backspace included: the line reaches the terminal before the program
  // asks for it, and is shown and edited as it is taken.
  session.Type("BDNrx\x7fy 73\r");
  const int status = session.WaitExit();
  ASSERT_TRUE(WIFEXITED(status)) << session.Output();
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(session.Output().find("rx\b \by 73\r\n\r\nRY 73"), std::string::npos) << session.Output();
}

TEST_F(ProgramTest, InterruptRestoresTheTerminalModes) {
  test::PtySession session(MARBLETON_BINARY, directory_);
  // The modes before the program changed them: the pseudo-terminal as it was created.
  usleep(1000);
  ASSERT_TRUE(session.WaitFor(MENU_END));
  session.Type("B");
  ASSERT_TRUE(session.WaitFor("Input the shift desired"));
  const termios during = session.Modes();
  EXPECT_EQ(during.c_lflag & ICANON, 0u);
  session.Signal(SIGINT);
  const int status = session.WaitExit();
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  const termios after = session.Modes();
  EXPECT_NE(after.c_lflag & ICANON, 0u);
  EXPECT_NE(after.c_lflag & ECHO, 0u);
  EXPECT_NE(after.c_iflag & ICRNL, 0u);
}

TEST_F(ProgramTest, EveryHandledSignalRestoresTheSameModes) {
  std::string reference;
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    test::PtySession session(MARBLETON_BINARY, directory_);
    ASSERT_TRUE(session.WaitFor(MENU_END));
    session.Signal(signalNumber);
    const int status = session.WaitExit();
    ASSERT_TRUE(WIFSIGNALED(status)) << signalNumber;
    EXPECT_EQ(WTERMSIG(status), signalNumber);
    const std::string modes = test::DescribeModes(session.Modes());
    if (reference.empty()) reference = modes;
    EXPECT_EQ(modes, reference) << signalNumber;
  }
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs the program in `directory` with standard input from `input` (a shell redirection or a
// pipe in front), its screen to out.txt and standard error to err.txt; its exit status.
int RunRedirected(const std::filesystem::path& directory, const std::string& input,
                  const char* soundDriver = "dummy") {
  const std::string command = "cd " + directory.string() + " && " + input +
                              " SDL_AUDIODRIVER=" + soundDriver + " " + MARBLETON_BINARY +
                              (input.empty() ? " </dev/null" : "") + " >out.txt 2>err.txt";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ProgramTest, ClosedStandardInputEndsTheRun) {
  EXPECT_EQ(RunRedirected(directory_, ""), 1);
  EXPECT_NE(ReadAll(directory_ / "out.txt").find("Select A, B, C, X, or Z."), std::string::npos);
}

TEST_F(ProgramTest, PipedKeysDriveTheProgram) {
  EXPECT_EQ(RunRedirected(directory_, "printf 'BFMhello\\n' |"), 1);
  EXPECT_NE(ReadAll(directory_ / "out.txt").find("Type in the line you would like to send....\n\n\nHELLO"),
            std::string::npos);
}

// No sound output at all: a test signal that cannot sound says so before the test, in one line,
// with status 2 and the screen untouched; --device none runs the test without sound, saying
// nothing. A server that PULSE_SERVER names and that cannot be reached is said as that.
TEST_F(ProgramTest, WithoutSoundOutputItSaysSoBeforeTheTest) {
  const struct Row {
    const char* name;
    std::string environment;
    std::string arguments;
    int status;
    std::string screen;  // in the screen's output, or nothing at all when empty
    std::string told;    // standard error begins with this
    std::string toldEnd;
  } rows[] = {
      {"an SDL driver that cannot open", "SDL_AUDIODRIVER=none-such", "", 2, "",
       "marbleton: no sound output can be opened (SDL_AUDIODRIVER=none-such chose SDL's sound system: ",
       "); --wav FILE writes the sound to a file, --device none runs without sound\n"},
      {"a sound server that cannot be reached", "SDL_AUDIODRIVER= PULSE_SERVER=unix:/nonexistent", "", 2, "",
       "marbleton: no sound output can be opened (the sound server PULSE_SERVER=unix:/nonexistent cannot be "
       "reached (",
       "); --wav FILE writes the sound to a file, --device none runs without sound\n"},
      {"no sound asked for", "SDL_AUDIODRIVER=none-such", "--device none", 1, "Enter Q to quit ...", "", ""},
      {"the outputs of a server that cannot be reached", "SDL_AUDIODRIVER= PULSE_SERVER=unix:/nonexistent",
       "--list-devices", 0, "",
       "marbleton: no sound output can be opened: the sound server PULSE_SERVER=unix:/nonexistent cannot be "
       "reached (",
       ")\n"},
  };
  for (const Row& row : rows) {
    const std::string command = "cd " + directory_.string() + " && printf 'Z5Q' | " + row.environment + " " +
                                MARBLETON_BINARY + " " + row.arguments + " >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << row.name;
    EXPECT_EQ(WEXITSTATUS(status), row.status) << row.name;
    const std::string screen = ReadAll(directory_ / "out.txt");
    const std::string errors = ReadAll(directory_ / "err.txt");
    if (row.screen.empty()) {
      EXPECT_EQ(screen, "") << row.name;
    } else {
      EXPECT_NE(screen.find(row.screen), std::string::npos) << row.name << "\n" << screen;
    }
    EXPECT_EQ(errors.rfind(row.told, 0), 0u) << row.name << "\n" << errors;
    EXPECT_TRUE(errors.size() >= row.toldEnd.size() &&
                errors.compare(errors.size() - row.toldEnd.size(), std::string::npos, row.toldEnd) == 0)
        << row.name << "\n"
        << errors;
    EXPECT_LE(std::count(errors.begin(), errors.end(), '\n'), 1) << row.name << "\n" << errors;
  }
}

}  // namespace
