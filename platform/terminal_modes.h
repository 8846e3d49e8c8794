// The terminal's modes, process-wide: saved once, given back on every way out, and the signals
// that end the program, which give it back first.
#pragma once

#include <signal.h>

#include <cstddef>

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
// The program is on its way out (the terminal's Leave, or a signal's handler): a stop or a
// continue that comes now leaves the modes as they are.
void SetLeaving();
bool Leaving();
}  // namespace terminal_modes

}  // namespace platform
