// The program's console on a Linux terminal: ANSI colours for the PC palette, keys without
// echo decoded into PC codes, line input edited and echoed key by key, and the terminal's
// modes restored on every way out.
#pragma once

#include <signal.h>

#include <atomic>
#include <mutex>

#include "platform/console.h"
#include "platform/key_decoder.h"
#include "platform/screen_cells.h"

namespace platform {

// Saves the input terminal's modes once and gives the terminal back on every way out: from a
// normal exit, from atexit and from every signal whose default action ends the program (restore,
// then the signal's default action), and before a stop (Ctrl-Z). Giving it back restores the modes and
// ends with SGR 0 and the cursor shown on the screen, so that the shell's prompt is in the
// terminal's own colours; the screen's text stays as it is.
namespace terminal_modes {
bool Enter(int fd);  // false when fd is not a terminal
// The screen that is given back its colours; every way out writes to it, terminal or not.
void SetScreen(int fd);
void Restore();
// Before a stop: the modes alone, where the screen is no terminal that the shell writes over.
void RestoreModes();
// After a stop: the program's modes again, unless the program is on its way out.
void Reenter();
// An async-signal-safe function that a handled signal runs first, before the modes are restored
// and the program ends; the signals are handled from here on even without a terminal.
void SetLastWords(void (*words)());
// The signals that end the program with the terminal given back: SIGINT, SIGTERM, SIGHUP, SIGQUIT
// and the rest whose default action ends a program (SIGUSR1, SIGALRM, SIGPWR, ...).
sigset_t HandledSignals();
// While the program's thread waits for input (between WaitForInput(true) and (false)), a handled
// signal is only noted: CaughtSignal() names it from then on, and SignalWakeFd() becomes readable,
// so that a wait that polls it ends. The thread then ends the run itself with EndBySignal.
void WaitForInput(bool waiting);
int SignalWakeFd();
int CaughtSignal();
// While a file is written: a handled signal that comes while the program's thread runs is only
// noted as well, and the thread ends the run itself at its next step (Terminal::EndIfSignalled),
// so that everything it writes is written to its end. Where it comes to none within a few
// seconds (held up by a pipe that takes nothing), the signal takes its course as before.
void EndSignalsInTheOpen(bool inTheOpen);
// The status the program ends with where a run that ends in the open was cut short by the
// deadline (or, through the terminal's hooks, could not write its files whole); 1 by default.
void SetUnfinishedStatus(int status);
// The run's end is written (its files finished): the deadline the first signal set is let go.
void EndWritten();
int UnfinishedStatus();
// Writes `bytes` to `fd` on the way out, where the descriptor takes them within a moment: a
// screen or a pipe that is stuck never holds the program up. False where not all were written.
// Async-signal-safe.
bool WriteWithin(int fd, const char* bytes, size_t length);
// The terminal given back, then the signal's default action.
[[noreturn]] void EndBySignal(int signalNumber);
// SIGTSTP and SIGCONT, and SIGWINCH (the terminal's size changed). Every thread of the program
// holds them off, from the start of main on, so that the job control thread alone takes them.
sigset_t JobControlSignals();
// A screen that takes no escape sequences (TERM=dumb): the modes are given back without the
// colours' reset.
void SetPlainScreen(bool plain);
}  // namespace terminal_modes

class Terminal final : public ConsoleBackend {
 public:
  Terminal(int inputFd, int outputFd);

  // What the run does as the terminal ends it or stops it: its sound, in the program. Every hook
  // runs on the thread that ends or stops the run.
  class Hooks {
   public:
    virtual ~Hooks() = default;
    // On every ExitProgram before the process ends, given the exit status; false where what the
    // run wrote could not be written whole: the program then ends with the unfinished status
    // (terminal_modes::SetUnfinishedStatus) instead, whatever ended the run.
    virtual bool Finishing(int status) = 0;
    // When a signal that ends the program comes while the program waits for input (or, while a
    // file is written, at its next step), before the terminal is given back and the signal takes
    // its course; given the signal, and returning as Finishing does.
    virtual bool EndingBySignal(int signalNumber) = 0;
    // Job control, on the pacing clock's time (MachineTime::PacingNowNs) of a stop, before the
    // program stops, and of the continue, before it goes on.
    virtual void Stopping(int64_t pacingNs) { (void)pacingNs; }
    virtual void Continuing(int64_t pacingNs) { (void)pacingNs; }
  };
  void SetHooks(Hooks* hooks) { hooks_ = hooks; }
  // Ends the run as a signal that ends the program does, where one has been noted (while a file
  // is written, EndSignalsInTheOpen); returns otherwise.
  void EndIfSignalled();
  // Ends the run as the test's end does, with `status`, unless it is ending already.
  void EndNow(int status);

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

  // Job control for the rest of the run, unless SIGTSTP was ignored when the program started:
  // Ctrl-Z gives the terminal back and stops the program; on continue the program takes the
  // terminal again and paints the screen as it was. The time stopped is idle time of the
  // machine. The signals must be held off in every thread (JobControlSignals).
  void TakeJobControl();

  // True once a write to the screen has failed (a pipe whose reader is gone, a terminal hung
  // up): the input has ended from then on.
  bool ScreenGone() const { return screenGone_.load(std::memory_order_relaxed); }

 private:
  enum ByteResult { kByte, kTimeout, kEnd };
  ByteResult ReadByte(uint8_t& byte, int timeoutMs);
  // Writes to the screen and keeps what it shows; the caller holds screenMutex_.
  void Show(const char* bytes, size_t length);
  void Emit(const char* bytes, size_t length);
  [[noreturn]] void RunJobControl();
  [[noreturn]] void EndBySignal(int signalNumber);
  // The terminal given back, the messages of the end said, then the program ends: by the signal
  // where one is given, else with the status.
  [[noreturn]] void Leave(int status, int signalNumber);

  // The screen's first line says the size the program needs, over what is shown there, while
  // the terminal is smaller than the PC's 80 x 25; the caller holds screenMutex_.
  void ShowSizeNote();
  // The terminal's size again, after SIGWINCH: the screen painted again once it fits.
  void TakeNewSize();

  int inputFd_;
  int outputFd_;
  bool keyboard_;  // standard input is a terminal: keys are decoded
  KeyDecoder decoder_;
  // A screen whose character set is not UTF-8 gets code page 437's glyphs in ASCII.
  bool asciiOnly_;
  // TERM=dumb: text alone, no colours, no clearing, no cursor moves.
  bool plain_;
  int terminalRows_ = 25;
  int terminalColumns_ = 80;
  bool tooSmall_ = false;
  KeyCodes pending_;
  int pendingNext_ = 0;
  bool inputEnded_ = false;
  int pushedBack_ = -1;  // a byte read ahead after a line's CR
  Hooks* hooks_ = nullptr;
  bool ending_ = false;  // the run's end is being written: no signal ends it again
  // What the screen shows, and the lock that keeps it and the screen in step between the
  // program's thread and the job control thread, which paints it again.
  std::mutex screenMutex_;
  ScreenCells cells_;
  std::atomic<bool> screenGone_{false};
};

}  // namespace platform
