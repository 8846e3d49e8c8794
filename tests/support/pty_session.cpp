#include "tests/support/pty_session.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace test {
namespace {

// A steady clock, so that setting the system time cannot stretch or cut short a timeout.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

PtySession::PtySession(const std::string& program, const std::string& directory,
                       const std::vector<std::string>& environment, SessionOptions options) {
  struct winsize size = {options.rows, options.columns, 0, 0};
  int pipeEnds[2] = {-1, -1};
  if (options.inputFromPipe && pipe2(pipeEnds, O_CLOEXEC) != 0) return;
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ == 0) {
    if (options.inputFromPipe && dup2(pipeEnds[0], STDIN_FILENO) < 0) _exit(126);
    if (!options.outputFile.empty()) {
      const int screen = open(options.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (screen < 0 || dup2(screen, STDOUT_FILENO) < 0) _exit(126);
    }
    if (options.unprivileged && geteuid() == 0) {
      constexpr uid_t NOBODY = 65534;
      if (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0) _exit(126);
    }
    if (chdir(directory.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm", 1);
    // A terminal of today, whatever locale the tests run in; a test that wants another names it.
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    setenv("LANG", "C.UTF-8", 1);
    // SDL's dummy output takes the sound at the sound card's pace, so no server is needed.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : options.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  input_ = master_;
  if (options.inputFromPipe) {
    close(pipeEnds[0]);
    input_ = pipeEnds[1];
  }
}

PtySession::~PtySession() {
  // A status of -1 means that the child has not been collected. Once it has, its process number
  // may belong to another process and must not be killed.
  if (pid_ > 0 && status_ == -1) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  CloseInput();
  if (master_ >= 0) close(master_);
}

void PtySession::CloseInput() {
  // Without a pipe the input is the terminal itself, which is still needed for reading and is
  // closed by the destructor.
  if (input_ >= 0 && input_ != master_) close(input_);
  input_ = -1;
}

void PtySession::Type(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // A write may take only part of the bytes, so the loop goes on from where it stopped.
    const ssize_t written = write(input_, bytes.data() + done, bytes.size() - done);
    if (written <= 0) return;
    done += static_cast<size_t>(written);
  }
}

void PtySession::Resize(unsigned short rows, unsigned short columns) {
  const struct winsize size = {rows, columns, 0, 0};
  ioctl(master_, TIOCSWINSZ, &size);
}

void PtySession::HangUp() {
  if (input_ == master_) input_ = -1;
  if (master_ >= 0) close(master_);
  master_ = -1;
}

bool PtySession::Drain(double seconds) {
  struct pollfd ready = {master_, POLLIN, 0};
  if (poll(&ready, 1, static_cast<int>(seconds * 1000)) <= 0) return false;
  char buffer[4096];
  const ssize_t got = read(master_, buffer, sizeof buffer);
  if (got <= 0) return false;  // the program's side is closed and all it wrote is read
  output_.append(buffer, static_cast<size_t>(got));
  return true;
}

bool PtySession::WaitFor(const std::string& text, double seconds) { return WaitForAfter(0, text, seconds); }

bool PtySession::WaitForAfter(size_t from, const std::string& text, double seconds) {
  const double end = Now() + seconds;
  // Searches everything from the offset again after each read, so text split across two reads is
  // still found.
  while (output_.size() < from || output_.find(text, from) == std::string::npos) {
    if (Now() > end) return false;
    Drain(0.05);
  }
  return true;
}

int PtySession::WaitExit(double seconds) {
  const double end = Now() + seconds;
  while (status_ == -1) {
    int status = 0;
    // Polls instead of blocking, because the terminal must be emptied meanwhile: a program stuck
    // writing to a full terminal would never end.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = status;
      break;
    }
    if (Now() > end) return -1;
    Drain(0.02);
  }
  // What it wrote last, up to the end of the terminal's buffer.
  while (Drain(0.01)) {
  }
  return status_;
}

void PtySession::Signal(int signalNumber) { kill(pid_, signalNumber); }

void PtySession::SignalForeground(int signalNumber) {
  const pid_t group = tcgetpgrp(master_);
  // A negative number addresses the whole process group. Under job control the job has its own
  // group, so the shell is not hit.
  if (group > 0) kill(-group, signalNumber);
}

termios PtySession::Modes() const {
  termios modes{};
  tcgetattr(master_, &modes);
  return modes;
}

bool ChooseTransmission(PtySession& session, char modeKey, char shiftKey, char speedKey) {
  // These waits search from the start of the output, so a second pass through the menus in one
  // session would match the old screens at once.
  if (!session.WaitFor("Select A, B, C, X, or Z.")) return false;
  session.Type(std::string(1, modeKey));
  if (!session.WaitFor("Input the shift desired")) return false;
  session.Type(std::string(1, shiftKey));
  if (!session.WaitFor("Input the speed desired")) return false;
  session.Type(std::string(1, speedKey));
  return true;
}

namespace {

SessionOptions ShellOptions(const std::string& shell) {
  SessionOptions options;
  // bash accepts its long options only ahead of the single-letter ones, so "-i" goes last.
  if (shell == "bash") options.arguments = {"--norc", "--noprofile", "--noediting"};
  options.arguments.push_back("-i");
  return options;
}

}  // namespace

ShellSession::ShellSession(const std::string& shell, const std::string& directory)
    : session_("/bin/" + shell, directory, {std::string("PS1=") + SHELL_PROMPT, "ENV="},
               ShellOptions(shell)) {}

bool ShellSession::Run(const std::string& commandLine) {
  // The offset still stands after the previous command's echoed line, so the prompt found here is
  // the one that followed that command.
  if (!session_.WaitForAfter(commandStart_, SHELL_PROMPT)) return false;
  commandStart_ = session_.Output().size();
  session_.Type(commandLine + "\r");
  // The terminal echoes the line; the command's own output comes after it.
  if (!session_.WaitForAfter(commandStart_, "\n")) return false;
  // Skips the echoed line, so that a later search cannot match the words of the command itself.
  commandStart_ = session_.Output().find('\n', commandStart_) + 1;
  return true;
}

bool ShellSession::WaitForPrompt(double seconds) { return WaitForOutput(SHELL_PROMPT, seconds); }

bool ShellSession::WaitForOutput(const std::string& text, double seconds) {
  return session_.WaitForAfter(commandStart_, text, seconds);
}

std::string DescribeModes(const termios& modes) {
  char text[128];
  std::snprintf(text, sizeof text, "iflag %o oflag %o cflag %o lflag %o vmin %d vtime %d", modes.c_iflag,
                modes.c_oflag, modes.c_cflag, modes.c_lflag, modes.c_cc[VMIN], modes.c_cc[VTIME]);
  return text;
}

std::string FreshModes() {
  // The modes belong to the terminal, not to the program, so they can be read at once; the
  // destructor then ends the child.
  PtySession session("/bin/sleep", "/", {});
  return DescribeModes(session.Modes());
}

}  // namespace test
