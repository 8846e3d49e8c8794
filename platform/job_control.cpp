// The job control thread: Ctrl-Z, fg and a new size of the terminal, for the whole program. Every
// other thread holds those signals off; this one takes them, one at a time, with the screen held.
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <mutex>
#include <string>
#include <thread>

#include "hardware/machine_time.h"
#include "platform/terminal.h"

namespace platform {

void Terminal::TakeJobControl() {
  struct sigaction current {};
  // A program started with Ctrl-Z ignored (by a shell without job control) keeps it so.
  if (sigaction(SIGTSTP, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return;
  std::thread([this] { RunJobControl(); }).detach();
}

void Terminal::RunJobControl() {
  const sigset_t jobSignals = terminal_modes::JobControlSignals();
  // The signals that end the program are handled on the program's own thread.
  const sigset_t handled = terminal_modes::HandledSignals();
  pthread_sigmask(SIG_BLOCK, &handled, nullptr);
  // A screen that goes to a file or a pipe is not written over while the program is stopped.
  const bool screenIsTerminal = isatty(outputFd_);
  sigset_t stopSignal;
  sigemptyset(&stopSignal);
  sigaddset(&stopSignal, SIGTSTP);
  for (;;) {
    int signalNumber = 0;
    if (sigwait(&jobSignals, &signalNumber) != 0) continue;
    // Held from the stop until the screen is painted again, so that nothing is written to the
    // shell's screen meanwhile.
    const std::lock_guard<std::mutex> lock(screenMutex_);
    if (terminal_modes::Leaving()) continue;
    if (signalNumber == SIGWINCH) {
      if (screenIsTerminal) TakeNewSize();
      continue;
    }
    if (signalNumber == SIGTSTP) {
      const int64_t stoppingNs = hw::Machine().PacingNowNs();
      hw::Machine().NoteStopping(stoppingNs);
      if (hooks_) hooks_->Stopping(stoppingNs);
      if (screenIsTerminal) {
        terminal_modes::Restore();
      } else {
        terminal_modes::RestoreModes();
      }
      // Stops as a Ctrl-Z stops a program (the shell sees SIGTSTP), by letting it through here;
      // where the process group is orphaned the kernel discards it and the run goes on.
      raise(SIGTSTP);
      pthread_sigmask(SIG_UNBLOCK, &stopSignal, nullptr);
      pthread_sigmask(SIG_BLOCK, &stopSignal, nullptr);
      // The SIGCONT that continued the program is taken with this stop.
      sigset_t pending;
      if (sigpending(&pending) == 0 && sigismember(&pending, SIGCONT)) {
        const sigset_t continueSignal = [] {
          sigset_t set;
          sigemptyset(&set);
          sigaddset(&set, SIGCONT);
          return set;
        }();
        sigwait(&continueSignal, &signalNumber);
      }
    }
    const int64_t continuingNs = hw::Machine().PacingNowNs();
    if (hooks_) hooks_->Continuing(continuingNs);
    hw::Machine().NoteContinued(continuingNs);
    terminal_modes::Reenter();
    if (screenIsTerminal && !plain_) {
      const std::string painted = cells_.Repaint();
      Emit(painted.data(), painted.size());
    }
  }
}

}  // namespace platform
