#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "hardware/machine_time.h"
#include "platform/cp437.h"
#include "platform/text.h"

namespace platform {
namespace {

// How long the rest of an escape sequence may take to arrive before a lone Esc is the Esc key.
constexpr int SEQUENCE_GAP_MS = 60;
// A long wait for a key idles the machine this often, so that a file's sound of the wait is
// written as it goes on: a kill in a menu loses no more than in keying.
constexpr int IDLE_STEP_MS = 250;

// The PC's screen, which every screen of the program is laid out for.
constexpr int PC_ROWS = 25;
constexpr int PC_COLUMNS = 80;

// Whether the locale's character set is UTF-8, as the environment names the locale: LC_ALL, then
// LC_CTYPE, then LANG, the first that is set. Where none is, the terminal is taken to be UTF-8,
// as terminals are today.
bool LocaleIsUtf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    std::string locale(value);
    for (char& c : locale) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return locale.find("utf-8") != std::string::npos || locale.find("utf8") != std::string::npos;
  }
  return true;
}

bool TerminalIsDumb() {
  const char* name = std::getenv("TERM");
  return name && std::strcmp(name, "dumb") == 0;
}

KeyboardLayout LayoutOfTerminal() {
  const char* name = std::getenv("TERM");
  return name && std::strncmp(name, "rxvt", 4) == 0 ? KeyboardLayout::kRxvt : KeyboardLayout::kStandard;
}

}  // namespace

namespace {

// The terminal's size, false where it tells none.
bool SizeOfTerminal(int fd, int& rows, int& columns) {
  struct winsize size {};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
  rows = size.ws_row;
  columns = size.ws_col;
  return true;
}

// The screen's cells as the terminal tells its size, and never fewer than the PC's 25 lines of
// 80: on a smaller terminal they keep the screen as the program wrote it, to be painted again
// once the terminal is large enough.
ScreenCells CellsOfScreen(int fd) {
  int rows = PC_ROWS, columns = PC_COLUMNS;
  SizeOfTerminal(fd, rows, columns);
  return ScreenCells(std::max(rows, PC_ROWS), std::max(columns, PC_COLUMNS));
}

}  // namespace

Terminal::Terminal(int inputFd, int outputFd)
    : inputFd_(inputFd),
      outputFd_(outputFd),
      keyboard_(terminal_modes::Enter(inputFd)),
      decoder_(LayoutOfTerminal()),
      asciiOnly_(!LocaleIsUtf8()),
      plain_(TerminalIsDumb()),
      cells_(CellsOfScreen(outputFd)) {
  terminal_modes::SetScreen(outputFd);
  terminal_modes::SetPlainScreen(plain_);
  tooSmall_ = !plain_ && SizeOfTerminal(outputFd, terminalRows_, terminalColumns_) &&
              (terminalRows_ < PC_ROWS || terminalColumns_ < PC_COLUMNS);
}

void Terminal::Show(const char* bytes, size_t length) {
  cells_.Write(bytes, length);
  Emit(bytes, length);
  if (tooSmall_) ShowSizeNote();
}

void Terminal::ShowSizeNote() {
  char note[160];
  const int length =
      std::snprintf(note, sizeof note, " MARBLETON needs a terminal of %d x %d; this one is %d x %d ",
                    PC_COLUMNS, PC_ROWS, terminalColumns_, terminalRows_);
  const std::string text(note,
                         static_cast<size_t>(std::clamp(std::min(length, terminalColumns_), 0, length)));
  // The cursor and the colours saved and put back, so that the program's screen goes on as it was.
  const std::string drawn =
      "\x1b"
      "7\x1b[1;1H\x1b[0;30;47m" +
      text +
      "\x1b"
      "8";
  Emit(drawn.data(), drawn.size());
}

void Terminal::TakeNewSize() {
  if (plain_ || !SizeOfTerminal(outputFd_, terminalRows_, terminalColumns_)) return;
  const bool wasTooSmall = tooSmall_;
  tooSmall_ = terminalRows_ < PC_ROWS || terminalColumns_ < PC_COLUMNS;
  if (tooSmall_) {
    ShowSizeNote();
  } else if (wasTooSmall) {
    const std::string painted = "\x1b[2J" + cells_.Repaint();
    Emit(painted.data(), painted.size());
  }
}

void Terminal::Emit(const char* bytes, size_t length) {
  while (length > 0) {
    if (screenGone_.load(std::memory_order_relaxed)) return;
    // A signal that ends the run lets go of a screen that holds the program up (a pipe that takes
    // nothing, a terminal stopped by Ctrl-S), so that the run's end is written all the same.
    if (terminal_modes::CaughtSignal()) {
      screenGone_.store(true, std::memory_order_relaxed);
      return;
    }
    const ssize_t written = write(outputFd_, bytes, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        struct pollfd ready = {outputFd_, POLLOUT, 0};
        poll(&ready, 1, IDLE_STEP_MS);
        continue;
      }
      // A screen that is gone (its reader ended, the terminal hung up) takes nothing more, and
      // no key can come for it: the run ends as it ends when the input ends.
      screenGone_.store(true, std::memory_order_relaxed);
      return;
    }
    bytes += written;
    length -= static_cast<size_t>(written);
  }
}

void Terminal::SetBackgroundColour(int colour) {
  const std::lock_guard<std::mutex> lock(screenMutex_);
  cells_.SetBackgroundColour(colour & 15);
  if (plain_) return;
  char sequence[16];
  const int length = std::snprintf(sequence, sizeof sequence, "\x1b[%dm", AnsiBackground(colour));
  Emit(sequence, static_cast<size_t>(length));
}

void Terminal::SetTextColour(int colour) {
  const std::lock_guard<std::mutex> lock(screenMutex_);
  cells_.SetTextColour(colour & 15);
  if (plain_) return;
  char sequence[16];
  const int length = std::snprintf(sequence, sizeof sequence, "\x1b[%dm", AnsiForeground(colour));
  Emit(sequence, static_cast<size_t>(length));
}

// The terminal fills the erased screen with the current background.
void Terminal::ClearScreen() {
  const std::lock_guard<std::mutex> lock(screenMutex_);
  cells_.Clear();
  // A terminal that cannot clear gets the next screen on a line of its own.
  if (plain_) {
    Emit("\n", 1);
    return;
  }
  Emit("\x1b[2J\x1b[H", 7);
  if (tooSmall_) ShowSizeNote();
}

void Terminal::WriteText(const char* text) {
  const std::lock_guard<std::mutex> lock(screenMutex_);
  Show(text, std::strlen(text));
}

void Terminal::PrintFormatted(const char* format, int value) {
  char text[64];
  const int length = std::snprintf(text, sizeof text, format, value);
  const std::lock_guard<std::mutex> lock(screenMutex_);
  if (length > 0) Show(text, std::strlen(text));
}

void Terminal::PrintFormatted(const char* format, double value) {
  char text[400];  // "%f" of the largest double has 309 digits before the point
  const int length = std::snprintf(text, sizeof text, format, value);
  const std::lock_guard<std::mutex> lock(screenMutex_);
  if (length > 0) Show(text, std::strlen(text));
}

void Terminal::EchoCharacter(uint8_t character) {
  char glyph[3] = {Cp437Ascii(character)};
  const auto length = asciiOnly_ ? size_t{1} : static_cast<size_t>(Cp437Utf8(character, glyph));
  const std::lock_guard<std::mutex> lock(screenMutex_);
  Show(glyph, length);
}

Terminal::ByteResult Terminal::ReadByte(uint8_t& byte, int timeoutMs) {
  if (pushedBack_ >= 0) {
    byte = static_cast<uint8_t>(pushedBack_);
    pushedBack_ = -1;
    return kByte;
  }
  if (inputEnded_ || ScreenGone()) return kEnd;
  for (;;) {
    // The wait for input ends with a key or with a signal that ends the program.
    struct pollfd ready[2] = {{inputFd_, POLLIN, 0}, {terminal_modes::SignalWakeFd(), POLLIN, 0}};
    terminal_modes::WaitForInput(true);
    const int count = poll(ready, ready[1].fd >= 0 ? 2 : 1, timeoutMs < 0 ? IDLE_STEP_MS : timeoutMs);
    terminal_modes::WaitForInput(false);
    if (const int signalNumber = terminal_modes::CaughtSignal()) EndBySignal(signalNumber);
    if (count < 0 && errno == EINTR) continue;
    if (count == 0 && timeoutMs < 0) {
      hw::Machine().IdleSoFar();
      continue;
    }
    if (count == 0) return kTimeout;
    if (count > 0 && ready[0].revents == 0) continue;
    const ssize_t got = read(inputFd_, &byte, 1);
    if (got == 1) return kByte;
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    inputEnded_ = true;
    return kEnd;
  }
}

int16_t Terminal::ReadKey() {
  for (;;) {
    if (pendingNext_ < pending_.count) return pending_.code[pendingNext_++];
    pending_ = KeyCodes{};
    pendingNext_ = 0;
    uint8_t byte = 0;
    const ByteResult result = ReadByte(byte, keyboard_ && decoder_.Pending() ? SEQUENCE_GAP_MS : -1);
    if (result == kEnd) {
      pending_ = decoder_.Timeout();  // a last lone Esc still counts
      if (pending_.count == 0) return KEY_END_OF_INPUT;
      continue;
    }
    if (!keyboard_) return byte;  // from a file or a pipe, bytes are codes as they come
    pending_ = result == kTimeout ? decoder_.Timeout() : decoder_.Feed(byte);
  }
}

void Terminal::ReadLine(char* buffer) {
  int length = 0;
  uint8_t byte = 0;
  if (!keyboard_) {
    // From a file or a pipe: up to a LF or a CR (a CR LF counts as one line end), no echo.
    while (ReadByte(byte, -1) == kByte && byte != '\n' && byte != '\r') {
      if (length < LINE_CAPACITY) buffer[length++] = static_cast<char>(byte);
    }
    if (byte == '\r' && ReadByte(byte, 0) == kByte && byte != '\n') pushedBack_ = byte;
    buffer[length] = '\0';
    return;
  }
  // At the terminal the line is edited and echoed here, key by key, in the current colours, so
  // that keys typed ahead of the prompt are shown as they are taken, as on the PC.
  for (;;) {
    const int16_t key = ReadKey();
    if (key == KEY_END_OF_INPUT || key == 13 || (key == 4 && length == 0)) break;  // 4: Ctrl-D
    if (key == 0) {
      ReadKey();  // an extended key edits nothing
    } else if (key == 8) {
      if (length > 0) {
        --length;
        const std::lock_guard<std::mutex> lock(screenMutex_);
        Show("\b \b", 3);
      }
    } else if (key >= 0x20 && key != 0x7F && length < LINE_CAPACITY) {
      buffer[length++] = static_cast<char>(key);
      EchoCharacter(static_cast<uint8_t>(key));
    }
  }
  {
    const std::lock_guard<std::mutex> lock(screenMutex_);
    Show("\n", 1);
  }
  buffer[length] = '\0';
}

int32_t Terminal::Milliseconds() { return MachineMilliseconds(); }

void Terminal::Exit(int status) {
  ending_ = true;
  const bool whole = !hooks_ || hooks_->Finishing(status);
  // A signal noted while the end was written ends the program once it is written, unless what the
  // run wrote is not whole: that has a status of its own.
  Leave(whole ? status : terminal_modes::UnfinishedStatus(), whole ? terminal_modes::CaughtSignal() : 0);
}

void Terminal::EndNow(int status) {
  if (!ending_) Exit(status);
}

void Terminal::EndIfSignalled() {
  if (ending_) return;
  if (const int signalNumber = terminal_modes::CaughtSignal()) EndBySignal(signalNumber);
}

void Terminal::EndBySignal(int signalNumber) {
  ending_ = true;
  // The run ends here, in the open: what it writes at its end is written to its end, within the
  // deadline that the first signal set.
  const bool whole = !hooks_ || hooks_->EndingBySignal(signalNumber);
  Leave(terminal_modes::UnfinishedStatus(), whole ? signalNumber : 0);
}

void Terminal::Leave(int status, int signalNumber) {
  {
    const std::lock_guard<std::mutex> lock(screenMutex_);
    // The run's end is written: the deadline that guarded it is let go.
    terminal_modes::EndWritten();
    terminal_modes::SetLeaving();
    terminal_modes::Restore();
    // Said after the terminal is given back, so that it reads in the terminal's own colours.
    for (const std::string& message : TakeExitMessages()) {
      const std::string line = "marbleton: " + Printable(message) + "\n";
      terminal_modes::WriteWithin(STDERR_FILENO, line.data(), line.size());
    }
    if (signalNumber) terminal_modes::EndBySignal(signalNumber);
  }
  std::fflush(stdout);
  std::exit(status);
}

}  // namespace platform
