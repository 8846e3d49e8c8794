// The program's console on a Linux terminal: ANSI colours for the PC palette, keys without
// echo decoded into PC codes, line input edited and echoed key by key, and the terminal's
// modes restored on every way out.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/console.h"
#include "platform/key_decoder.h"
#include "platform/screen_cells.h"
#include "platform/terminal_modes.h"

namespace platform {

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
