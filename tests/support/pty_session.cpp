#include "tests/support/pty_session.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace test {
namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

PtySession::PtySession(const std::string& program, const std::string& directory,
                       const std::vector<std::string>& environment) {
  struct winsize size = {25, 80, 0, 0};
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ == 0) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm", 1);
    // SDL's dummy output takes the sound at the sound card's pace, so no server is needed.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
}

PtySession::~PtySession() {
  if (pid_ > 0 && status_ == -1) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

void PtySession::Type(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = write(master_, bytes.data() + done, bytes.size() - done);
    if (written <= 0) return;
    done += static_cast<size_t>(written);
  }
}

void PtySession::Drain(double seconds) {
  struct pollfd ready = {master_, POLLIN, 0};
  if (poll(&ready, 1, static_cast<int>(seconds * 1000)) <= 0) return;
  char buffer[4096];
  const ssize_t got = read(master_, buffer, sizeof buffer);
  if (got > 0) output_.append(buffer, static_cast<size_t>(got));
}

bool PtySession::WaitFor(const std::string& text, double seconds) {
  const double end = Now() + seconds;
  while (output_.find(text) == std::string::npos) {
    if (Now() > end) return false;
    Drain(0.05);
  }
  return true;
}

int PtySession::WaitExit(double seconds) {
  const double end = Now() + seconds;
  while (status_ == -1) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = status;
      break;
    }
    if (Now() > end) return -1;
    Drain(0.02);
  }
  for (int i = 0; i < 5; ++i) Drain(0.01);
  return status_;
}

void PtySession::Signal(int signalNumber) { kill(pid_, signalNumber); }

termios PtySession::Modes() const {
  termios modes{};
  tcgetattr(master_, &modes);
  return modes;
}

std::string DescribeModes(const termios& modes) {
  char text[128];
  std::snprintf(text, sizeof text, "iflag %o oflag %o cflag %o lflag %o vmin %d vtime %d",
                modes.c_iflag, modes.c_oflag, modes.c_cflag, modes.c_lflag, modes.c_cc[VMIN], modes.c_cc[VTIME]);
  return text;
}

}  // namespace test
