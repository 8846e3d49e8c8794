#include "platform/terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/cp437.h"

namespace platform {
namespace {

constexpr int PC_TO_ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// How long the rest of an escape sequence may take to arrive before a lone Esc is the Esc key.
constexpr int SEQUENCE_GAP_MS = 60;

KeyboardLayout LayoutOfTerminal() {
  const char* name = std::getenv("TERM");
  return name && std::strncmp(name, "rxvt", 4) == 0 ? KeyboardLayout::kRxvt : KeyboardLayout::kStandard;
}

}  // namespace

int AnsiForeground(int pcColour) {
  const int colour = pcColour & 15;
  return colour < 8 ? 30 + PC_TO_ANSI[colour] : 90 + PC_TO_ANSI[colour - 8];
}

int AnsiBackground(int pcColour) { return 40 + PC_TO_ANSI[pcColour & 7]; }

namespace terminal_modes {
namespace {

struct termios saved;
volatile sig_atomic_t savedFd = -1;
volatile sig_atomic_t restored = 0;
bool handlersInstalled = false;
void (*volatile lastWords)() = nullptr;
constexpr int HANDLED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// Only async-signal-safe calls: the last words, tcsetattr, signal, raise.
void OnSignal(int signalNumber) {
  if (lastWords) lastWords();
  Restore();
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

void RestoreAtExit() { Restore(); }

void InstallHandlers() {
  if (handlersInstalled) return;
  handlersInstalled = true;
  for (int signalNumber : HANDLED_SIGNALS) {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
  }
}

}  // namespace

bool Enter(int fd) {
  if (savedFd >= 0) return true;
  struct termios modes;
  if (!isatty(fd) || tcgetattr(fd, &modes) != 0) return false;
  saved = modes;
  savedFd = fd;
  std::atexit(RestoreAtExit);
  InstallHandlers();
  // Keys one by one without echo. Enter stays CR and Ctrl-S and Ctrl-Q are keys; Ctrl-C still
  // breaks the program, as on the PC.
  modes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  modes.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IXON));
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &modes);
  return true;
}

void SetLastWords(void (*words)()) {
  lastWords = words;
  InstallHandlers();
}

void Restore() {
  if (savedFd < 0 || restored) return;
  restored = 1;
  tcsetattr(savedFd, TCSANOW, &saved);
}

sigset_t HandledSignals() {
  sigset_t handled;
  sigemptyset(&handled);
  for (int signalNumber : HANDLED_SIGNALS) sigaddset(&handled, signalNumber);
  return handled;
}

}  // namespace terminal_modes

Terminal::Terminal(int inputFd, int outputFd)
    : inputFd_(inputFd),
      outputFd_(outputFd),
      keyboard_(terminal_modes::Enter(inputFd)),
      decoder_(LayoutOfTerminal()) {}

void Terminal::Emit(const char* bytes, size_t length) {
  while (length > 0) {
    const ssize_t written = write(outputFd_, bytes, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // a screen that is gone takes nothing more
    }
    bytes += written;
    length -= static_cast<size_t>(written);
  }
}

void Terminal::SetBackgroundColour(int colour) {
  char sequence[16];
  const int length = std::snprintf(sequence, sizeof sequence, "\x1b[%dm", AnsiBackground(colour));
  Emit(sequence, static_cast<size_t>(length));
}

void Terminal::SetTextColour(int colour) {
  char sequence[16];
  const int length = std::snprintf(sequence, sizeof sequence, "\x1b[%dm", AnsiForeground(colour));
  Emit(sequence, static_cast<size_t>(length));
}

// The terminal fills the erased screen with the current background.
void Terminal::ClearScreen() { Emit("\x1b[2J\x1b[H", 7); }

void Terminal::WriteText(const char* text) { Emit(text, std::strlen(text)); }

void Terminal::PrintFormatted(const char* format, int value) {
  char text[64];
  const int length = std::snprintf(text, sizeof text, format, value);
  if (length > 0) Emit(text, std::strlen(text));
}

void Terminal::PrintFormatted(const char* format, double value) {
  char text[400];  // "%f" of the largest double has 309 digits before the point
  const int length = std::snprintf(text, sizeof text, format, value);
  if (length > 0) Emit(text, std::strlen(text));
}

void Terminal::EchoCharacter(uint8_t character) {
  char glyph[3];
  Emit(glyph, static_cast<size_t>(Cp437Utf8(character, glyph)));
}

Terminal::ByteResult Terminal::ReadByte(uint8_t& byte, int timeoutMs) {
  if (pushedBack_ >= 0) {
    byte = static_cast<uint8_t>(pushedBack_);
    pushedBack_ = -1;
    return kByte;
  }
  if (inputEnded_) return kEnd;
  for (;;) {
    if (timeoutMs >= 0) {
      struct pollfd ready = {inputFd_, POLLIN, 0};
      const int count = poll(&ready, 1, timeoutMs);
      if (count < 0 && errno == EINTR) continue;
      if (count == 0) return kTimeout;
    }
    const ssize_t got = read(inputFd_, &byte, 1);
    if (got == 1) return kByte;
    if (got < 0 && errno == EINTR) continue;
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
        Emit("\b \b", 3);
      }
    } else if (key >= 0x20 && key != 0x7F && length < LINE_CAPACITY) {
      buffer[length++] = static_cast<char>(key);
      EchoCharacter(static_cast<uint8_t>(key));
    }
  }
  Emit("\n", 1);
  buffer[length] = '\0';
}

int32_t Terminal::Milliseconds() { return MachineMilliseconds(); }

void Terminal::Exit(int status) {
  if (exitHook_) exitHook_(status);
  terminal_modes::Restore();
  std::exit(status);
}

}  // namespace platform
