#include "platform/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "hardware/machine_time.h"
#include "tests/support/host_clock.h"

namespace {

// A terminal backend on pipes: what it writes is read back byte for byte, and its input is a
// pipe, so bytes are codes as they come.
class TerminalOnPipes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(input_), 0);
    ASSERT_EQ(pipe(output_), 0);
    fcntl(output_[0], F_SETFL, O_NONBLOCK);
    terminal_ = std::make_unique<platform::Terminal>(input_[0], output_[1]);
  }
  void TearDown() override {
    for (int fd : {input_[0], input_[1], output_[0], output_[1]}) close(fd);
  }
  void Feed(const std::string& bytes, bool end = false) {
    ASSERT_EQ(write(input_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    if (end) {
      close(input_[1]);
      input_[1] = -1;
    }
  }
  std::string Written() {
    std::string bytes;
    char buffer[1024];
    ssize_t got;
    while ((got = read(output_[0], buffer, sizeof buffer)) > 0)
      bytes.append(buffer, static_cast<size_t>(got));
    return bytes;
  }
  std::string Line() {
    char buffer[LINE_CAPACITY + 1];
    terminal_->ReadLine(buffer);
    return buffer;
  }

  int input_[2];
  int output_[2];
  std::unique_ptr<platform::Terminal> terminal_;
};

TEST(Colours, PcPaletteMapsOntoAnsi) {
  struct Case {
    int pc;
    int foreground;
    int background;
  };
  const Case cases[] = {{0, 30, 40}, {1, 34, 44}, {2, 32, 42}, {3, 36, 46},  {4, 31, 41},  {5, 35, 45},
                        {6, 33, 43}, {7, 37, 47}, {8, 90, 40}, {12, 91, 41}, {14, 93, 43}, {15, 97, 47}};
  for (const Case& c : cases) {
    EXPECT_EQ(platform::AnsiForeground(c.pc), c.foreground) << "PC colour " << c.pc;
    EXPECT_EQ(platform::AnsiBackground(c.pc), c.background) << "PC colour " << c.pc;
  }
}

TEST_F(TerminalOnPipes, ScreenCallsWriteExactBytes) {
  terminal_->SetBackgroundColour(1);
  terminal_->ClearScreen();
  terminal_->SetTextColour(15);
  terminal_->WriteText("\n  A. text \n");
  terminal_->PrintFormatted("\t%f", 20000.0);
  terminal_->PrintFormatted("--> %d", -25536);
  EXPECT_EQ(Written(), "\x1b[44m\x1b[2J\x1b[H\x1b[97m\n  A. text \n\t20000.000000--> -25536");
  terminal_->SetTextColour(14);
  terminal_->SetBackgroundColour(4);
  EXPECT_EQ(Written(), "\x1b[93m\x1b[41m");
}

TEST_F(TerminalOnPipes, EchoShowsGlyphsNeverControlBytes) {
  for (int c : {int{'A'}, 0x1B, 0x0D, 0x0A, 0x07, 0x00, 0x7F, 0x9B, 0xFF})
    terminal_->EchoCharacter(static_cast<uint8_t>(c));
  EXPECT_EQ(Written(), "A\u2190\u266a\u25d9\u2022 \u2302\u00a2\u00a0");
}

TEST_F(TerminalOnPipes, KeysFromAPipeAreBytesAsTheyComeThenEndOfInput) {
  Feed("a\x1b[A\r", true);
  for (int expected :
       {int{'a'}, 0x1B, int{'['}, int{'A'}, int{'\r'}, int{KEY_END_OF_INPUT}, int{KEY_END_OF_INPUT}}) {
    EXPECT_EQ(terminal_->ReadKey(), expected);
  }
}

TEST_F(TerminalOnPipes, LinesAreCutAt79AndTheRestDropped) {
  const std::string longLine(100, 'x');
  Feed("hello\n" + std::string(79, 'y') + "\n" + longLine + "\nnext\r\nraw\rlast", true);
  EXPECT_EQ(Line(), "hello");
  EXPECT_EQ(Line(), std::string(79, 'y'));
  EXPECT_EQ(Line(), std::string(79, 'x'));
  EXPECT_EQ(Line(), "next");  // CR LF is one line end
  EXPECT_EQ(Line(), "raw");   // a CR alone ends a line too
  EXPECT_EQ(Line(), "last");
  EXPECT_EQ(Line(), "");
}

// The time of day is the emulated PC's: machine time in whole hundredths, whatever the host's
// clock does meanwhile.
TEST_F(TerminalOnPipes, MillisecondsAreMachineTimeInHundredths) {
  hw::MachineTime machine(hw::StoppedClock(), hw::Pacing::kFree);
  hw::InstallMachine(&machine);
  struct Case {
    int64_t advanceNs;
    int32_t milliseconds;
  };
  // Each advance adds to the one before; the last is the longest hold, 0 units of 0 iterations.
  const Case cases[] = {{0, 0},           {9'999'999, 0},          {1, 10},
                        {15'000'000, 20}, {29'975'000'000, 30000}, {4'294'967'296'000, 4'324'960}};
  for (const Case& c : cases) {
    machine.Advance(c.advanceNs);
    EXPECT_EQ(terminal_->Milliseconds(), c.milliseconds) << machine.NowNs() << " ns";
  }
  hw::InstallMachine(nullptr);
}

// Waiting for a key idles the machine: when the key comes, machine time is the host's again,
// and never goes back.
TEST_F(TerminalOnPipes, KeyReadBringsMachineTimeUpToTheHostsClock) {
  test::ScriptedHostClock host(5'000'000'000);
  hw::MachineTime machine(host, hw::Pacing::kFree);
  hw::InstallMachine(&machine);
  platform::InstallConsole(terminal_.get());
  Feed("ab");
  host.nowNs += 1'234'567'000;  // the user took a while
  EXPECT_EQ(ReadKey(), 'a');
  EXPECT_EQ(machine.NowNs(), 1'234'567'000);
  machine.Advance(2'000'000'000);  // the machine ran ahead (a free-running sound file)
  EXPECT_EQ(ReadKey(), 'b');
  EXPECT_EQ(machine.NowNs(), 3'234'567'000);
  platform::InstallConsole(nullptr);
  hw::InstallMachine(nullptr);
}

}  // namespace
