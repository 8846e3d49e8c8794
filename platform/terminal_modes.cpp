#include "platform/terminal_modes.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace platform {
namespace terminal_modes {
namespace {

struct termios saved;
struct termios program;
volatile sig_atomic_t savedFd = -1;
volatile sig_atomic_t screenFd = -1;
volatile sig_atomic_t restored = 0;
volatile sig_atomic_t plainScreen = 0;
volatile sig_atomic_t leaving = 0;
// While the program's thread waits for input, a signal that ends the program is only noted here
// and told through the pipe, so that the thread can end the run in the open: the time it waited
// is then accounted like any other idle time.
volatile sig_atomic_t waitingForInput = 0;
volatile sig_atomic_t caughtSignal = 0;
int wakePipe[2] = {-1, -1};
bool handlersInstalled = false;
void (*volatile lastWords)() = nullptr;
// Every signal whose default action ends the program and that only comes from outside it (a
// fault, SIGSEGV and its kind, is left to its default).
constexpr int HANDLED_SIGNALS[] = {SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,  SIGALRM,
                                   SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPWR,  SIGSTKFLT};
// The colours the terminal had before the program, and the cursor shown.
constexpr char GIVE_BACK[] = "\x1b[0m\x1b[?25h";

// While a file is written, a signal that comes while the program's thread runs is noted, and the
// thread ends the run at its next step of machine time; the deadline, where it does not come to
// one (held up by a pipe that takes nothing), then ends it here. Signals that come after the
// first, before the deadline, are only noted too: they do not cut the run's end short.
volatile sig_atomic_t endInTheOpen = 0;
std::atomic<int64_t> deadlineNs{0};  // 0 while none is set
static_assert(std::atomic<int64_t>::is_always_lock_free);
constexpr unsigned END_IN_THE_OPEN_WITHIN_S = 5;
// The status the program ends with where the run's end was cut short by the deadline.
volatile sig_atomic_t unfinishedStatus = 1;
constexpr char UNFINISHED[] = "marbleton: the run's files were not finished within 5 s of the signal\n";
// How long a write on the way out waits for its descriptor to take it, in milliseconds.
constexpr int WAY_OUT_WRITE_MS = 100;

int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Only async-signal-safe calls: the last words, tcsetattr, poll, write, signal, raise, alarm.
void OnSignal(int signalNumber) {
  if (waitingForInput || endInTheOpen) {
    const int saved = errno;
    if (!caughtSignal) {
      caughtSignal = signalNumber;
      if (endInTheOpen) {
        deadlineNs.store(MonotonicNs() + int64_t{END_IN_THE_OPEN_WITHIN_S} * 1'000'000'000);
        alarm(END_IN_THE_OPEN_WITHIN_S);
      }
    }
    // The alarm may come a little before its second is out.
    const int64_t deadline = deadlineNs.load();
    const bool pastDeadline = deadline != 0 && MonotonicNs() >= deadline - 50'000'000;
    if (!pastDeadline) {
      [[maybe_unused]] const ssize_t written = write(wakePipe[1], "", 1);
      errno = saved;
      return;
    }
  }
  // The signal that was noted first is the one the program ends by, the deadline's included; a
  // run whose end the deadline cut short ends with a status of its own.
  leaving = 1;
  if (lastWords) lastWords();
  if (deadlineNs.load() != 0) {
    Restore();
    WriteWithin(STDERR_FILENO, UNFINISHED, sizeof UNFINISHED - 1);
    _exit(unfinishedStatus);
  }
  EndBySignal(caughtSignal ? caughtSignal : signalNumber);
}

void RestoreAtExit() {
  leaving = 1;
  Restore();
}

void InstallHandlers() {
  if (handlersInstalled) return;
  handlersInstalled = true;
  std::atexit(RestoreAtExit);
  if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = wakePipe[1] = -1;
  for (int signalNumber : HANDLED_SIGNALS) {
    struct sigaction action {};
    // A signal ignored when the program started (nohup, a shell's background job) stays ignored.
    if (sigaction(signalNumber, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
    action = {};
    action.sa_handler = OnSignal;
    // Every handled signal is held off while one is handled: the first one ends the program.
    action.sa_mask = HandledSignals();
    sigaction(signalNumber, &action, nullptr);
  }
}

}  // namespace

bool Enter(int fd) {
  if (savedFd >= 0) return true;
  struct termios modes;
  if (!isatty(fd) || tcgetattr(fd, &modes) != 0) return false;
  saved = modes;
  // Keys one by one without echo. Enter stays CR and Ctrl-S and Ctrl-Q are keys; Ctrl-C still
  // breaks the program, as on the PC, and Ctrl-Z stops it, as it stops any program here.
  modes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  modes.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IXON));
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  program = modes;
  savedFd = fd;
  InstallHandlers();
  tcsetattr(fd, TCSANOW, &program);
  return true;
}

void SetScreen(int fd) {
  screenFd = fd;
  InstallHandlers();
}

void SetLastWords(void (*words)()) {
  lastWords = words;
  InstallHandlers();
}

void Restore() {
  if (restored) return;
  RestoreModes();
  if (screenFd >= 0 && !plainScreen) {
    // A screen that is gone, or stuck, takes nothing; nothing more can be done about it here.
    WriteWithin(screenFd, GIVE_BACK, sizeof GIVE_BACK - 1);
  }
}

void RestoreModes() {
  if (restored) return;
  restored = 1;
  if (savedFd >= 0) tcsetattr(savedFd, TCSANOW, &saved);
}

void Reenter() {
  if (!restored || leaving) return;
  restored = 0;
  if (savedFd >= 0) tcsetattr(savedFd, TCSANOW, &program);
}

int SignalWakeFd() { return wakePipe[0]; }

void WaitForInput(bool waiting) { waitingForInput = waiting ? 1 : 0; }

int CaughtSignal() { return caughtSignal; }

void EndSignalsInTheOpen(bool inTheOpen) { endInTheOpen = inTheOpen ? 1 : 0; }

void SetUnfinishedStatus(int status) { unfinishedStatus = status; }

void EndWritten() {
  if (deadlineNs.exchange(0) != 0) alarm(0);
}

int UnfinishedStatus() { return unfinishedStatus; }

bool WriteWithin(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    struct pollfd ready = {fd, POLLOUT, 0};
    const int count = poll(&ready, 1, WAY_OUT_WRITE_MS);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0 || (ready.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
    const ssize_t written = write(fd, bytes, length);
    if (written < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (written <= 0) return false;
    bytes += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

void EndBySignal(int signalNumber) {
  leaving = 1;
  Restore();
  std::signal(signalNumber, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  std::raise(signalNumber);
  _exit(128 + signalNumber);  // a signal whose default action does not end the program
}

sigset_t HandledSignals() {
  sigset_t handled;
  sigemptyset(&handled);
  for (int signalNumber : HANDLED_SIGNALS) sigaddset(&handled, signalNumber);
  return handled;
}

sigset_t JobControlSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTSTP);
  sigaddset(&signals, SIGCONT);
  sigaddset(&signals, SIGWINCH);
  return signals;
}

void SetPlainScreen(bool plain) { plainScreen = plain ? 1 : 0; }

void SetLeaving() { leaving = 1; }

bool Leaving() { return leaving != 0; }

}  // namespace terminal_modes

}  // namespace platform
