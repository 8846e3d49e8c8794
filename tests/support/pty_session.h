// Runs a program under a pseudo-terminal, as a person at a terminal would: type keys, read
// what the screen received, send signals, collect the exit status.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string>
#include <vector>

namespace test {

struct SessionOptions {
  // Standard input is a pipe that Type writes to and CloseInput closes; the terminal is
  // still the screen and the controlling terminal.
  bool inputFromPipe = false;
  // Run as the unprivileged user "nobody" when the test runs as root, so that file
  // permissions hold for the program.
  bool unprivileged = false;
  // Standard output (the screen) goes to this file instead of the terminal, when not empty.
  std::string outputFile;
  // The program's arguments.
  std::vector<std::string> arguments;
  // The terminal's size.
  unsigned short rows = 25, columns = 80;
};

class PtySession {
 public:
  // Starts `program` in `directory` with the given extra environment ("NAME=value").
  PtySession(const std::string& program, const std::string& directory,
             const std::vector<std::string>& environment = {}, SessionOptions options = {});
  ~PtySession();

  void Type(const std::string& bytes);
  // The end of standard input, when it is a pipe.
  void CloseInput();
  // Reads until `text` has arrived in the output since the start (or since the byte `from`);
  // false after `seconds`.
  bool WaitFor(const std::string& text, double seconds = 10);
  bool WaitForAfter(size_t from, const std::string& text, double seconds = 10);
  // Waits for the program to end; its raw wait status, or -1 after `seconds`.
  int WaitExit(double seconds = 10);
  void Signal(int signalNumber);
  // The terminal closed, as a person closes its window: the program's side is hung up.
  void HangUp();
  // The terminal's window resized, as a person drags it: the program is told (SIGWINCH).
  void Resize(unsigned short rows, unsigned short columns);
  // Signals the terminal's foreground process group: the job a shell is running.
  void SignalForeground(int signalNumber);
  // The terminal's modes as the program's side of it has them now.
  termios Modes() const;

  const std::string& Output() const { return output_; }
  pid_t Pid() const { return pid_; }

 private:
  // Reads what has arrived within `seconds`; false when nothing did.
  bool Drain(double seconds);

  int master_ = -1;
  int input_ = -1;  // where keys are written: the terminal, or the pipe
  pid_t pid_ = -1;
  int status_ = -1;
  std::string output_;
};

// From the main menu through the shift and speed screens: the mode key ("A" the test file,
// "B" a typed line), then the shift and the speed keys, each typed once its screen shows.
// False when a screen did not come.
bool ChooseTransmission(PtySession& session, char modeKey, char shiftKey, char speedKey);

// An interactive shell with job control at the terminal, as a person has it: "dash" or "bash"
// (without its line editor, which would set modes of its own), whose prompt is SHELL_PROMPT.
constexpr const char* SHELL_PROMPT = "PROMPT> ";
class ShellSession {
 public:
  ShellSession(const std::string& shell, const std::string& directory);
  // Types a command line and Enter once the prompt is there; the output from here on is the
  // command's. False when no prompt came.
  bool Run(const std::string& commandLine);
  // Waits for the prompt after the command, or for `text` in its output; false after `seconds`.
  bool WaitForPrompt(double seconds = 30);
  bool WaitForOutput(const std::string& text, double seconds = 10);
  // The output since the command line was typed.
  std::string CommandOutput() const { return session_.Output().substr(commandStart_); }
  PtySession& Session() { return session_; }

 private:
  PtySession session_;
  size_t commandStart_ = 0;
};

// The modes that matter to a person at the terminal, for comparing before and after.
std::string DescribeModes(const termios& modes);
// Those of a pseudo-terminal as it is made, before any program changes them.
std::string FreshModes();

}  // namespace test
