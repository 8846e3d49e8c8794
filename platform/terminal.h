// The program's console on a Linux terminal: ANSI colours for the PC palette, keys without
// echo decoded into PC codes, line input edited and echoed key by key, and the terminal's
// modes restored on every way out.
#pragma once

#include <signal.h>

#include "platform/console.h"
#include "platform/key_decoder.h"

namespace platform {

// The ANSI SGR parameter of a PC palette colour: the two orders differ (PC 1 is blue, ANSI 1
// red), and PC 8-15 are the bright colours.
int AnsiForeground(int pcColour);
int AnsiBackground(int pcColour);

// Saves the input terminal's modes once and restores them exactly once, from a normal exit,
// from atexit and from SIGINT, SIGTERM and SIGHUP (restore, then the signal's default action).
namespace terminal_modes {
bool Enter(int fd);  // false when fd is not a terminal
void Restore();
// An async-signal-safe function that a handled signal runs first, before the modes are restored
// and the program ends; the signals are handled from here on even without a terminal.
void SetLastWords(void (*words)());
// The signals that restore the modes: SIGINT, SIGTERM and SIGHUP.
sigset_t HandledSignals();
}  // namespace terminal_modes

class Terminal final : public ConsoleBackend {
 public:
  Terminal(int inputFd, int outputFd);

  // Runs on every ExitProgram before the process ends; it is given the exit status.
  using ExitHook = void (*)(int status);
  void SetExitHook(ExitHook hook) { exitHook_ = hook; }

  void SetBackgroundColour(int colour) override;
  void ClearScreen() override;
  void SetTextColour(int colour) override;
  void WriteText(const char* text) override;
  void PrintFormatted(const char* format, int value) override;
  void PrintFormatted(const char* format, double value) override;
  int16_t ReadKey() override;
  void ReadLine(char* buffer) override;
  void EchoCharacter(uint8_t character) override;
  int32_t Milliseconds() override;
  [[noreturn]] void Exit(int status) override;

 private:
  enum ByteResult { kByte, kTimeout, kEnd };
  ByteResult ReadByte(uint8_t& byte, int timeoutMs);
  void Emit(const char* bytes, size_t length);

  int inputFd_;
  int outputFd_;
  bool keyboard_;  // standard input is a terminal: keys are decoded
  KeyDecoder decoder_;
  KeyCodes pending_;
  int pendingNext_ = 0;
  bool inputEnded_ = false;
  int pushedBack_ = -1;  // a byte read ahead after a line's CR
  ExitHook exitHook_ = nullptr;
};

}  // namespace platform
