#include "curve/runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace curve {
namespace {

double NowS() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

Ran RunProgram(const std::vector<std::string>& argv, const std::string& folder, const std::string& input,
               const std::string& messages, double timeoutS, const std::atomic<bool>& stop) {
  Ran ran;
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) {
    ran.error = std::strerror(errno);
    return ran;
  }
  if (pipe2(out, O_CLOEXEC) != 0) {
    ran.error = std::strerror(errno);
    close(in[0]), close(in[1]);
    return ran;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, messages.empty() ? "/dev/null" : messages.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A group of its own, so that what it starts ends with it; the signals this program holds off
  // or takes are the child's to take as they come.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(in[0]);
  close(out[1]);
  if (spawned != 0) {
    ran.error = std::strerror(spawned);
    close(in[1]), close(out[0]);
    return ran;
  }
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  size_t given = 0;
  int toChild = in[1], fromChild = out[0];
  if (input.empty()) close(toChild), toChild = -1;
  const double deadline = NowS() + timeoutS;
  int status = 0;
  bool exited = false;
  for (;;) {
    pollfd fds[2];
    nfds_t count = 0;
    if (fromChild >= 0) fds[count++] = {fromChild, POLLIN, 0};
    if (toChild >= 0) fds[count++] = {toChild, POLLOUT, 0};
    if (count > 0) poll(fds, count, 50);
    if (fromChild >= 0) {
      char buffer[65536];
      for (;;) {
        const ssize_t got = read(fromChild, buffer, sizeof buffer);
        if (got > 0) {
          if (ran.output.size() < LONGEST_OUTPUT) ran.output.append(buffer, static_cast<size_t>(got));
          continue;
        }
        if (got == 0 || (errno != EAGAIN && errno != EINTR)) close(fromChild), fromChild = -1;
        break;
      }
    }
    if (toChild >= 0) {
      const ssize_t put = write(toChild, input.data() + given, input.size() - given);
      if (put > 0) given += static_cast<size_t>(put);
      if (given == input.size() || (put < 0 && errno != EAGAIN && errno != EINTR)) close(toChild), toChild = -1;
    }
    if (!exited && waitpid(child, &status, WNOHANG) == child) exited = true;
    if (exited && fromChild < 0) break;
    if (count == 0 && !exited) {
      const timespec pause{0, 20'000'000};
      nanosleep(&pause, nullptr);
    }
    const bool late = NowS() > deadline;
    if (stop.load() || late) {
      // The whole group: a shell's command and what it started.
      kill(-child, SIGKILL);
      if (!exited) waitpid(child, &status, 0);
      if (fromChild >= 0) close(fromChild);
      if (toChild >= 0) close(toChild);
      ran.outcome = stop.load() ? Ran::kStopped : Ran::kTimedOut;
      return ran;
    }
    // What the child left running in its group may hold the output open: it ends with the child.
    if (exited && fromChild >= 0 && count > 0 && !(fds[0].revents & POLLIN)) {
      kill(-child, SIGKILL);
    }
  }
  if (toChild >= 0) close(toChild);
  if (WIFEXITED(status)) {
    ran.outcome = Ran::kExited;
    ran.status = WEXITSTATUS(status);
  } else {
    ran.outcome = Ran::kSignalled;
    ran.status = WTERMSIG(status);
  }
  return ran;
}

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

bool FillCommand(const std::string& command, const std::vector<Placeholder>& values, std::string& filled, std::string& problem) {
  filled.clear();
  for (size_t i = 0; i < command.size();) {
    if (command[i] == '{') {
      const size_t close = command.find('}', i);
      if (close != std::string::npos) {
        const std::string name = command.substr(i + 1, close - i - 1);
        bool known = false;
        for (const Placeholder& value : values) {
          if (value.name == name) {
            filled += ShellQuoted(value.value);
            known = true;
          }
        }
        if (known) {
          i = close + 1;
          continue;
        }
        if (!name.empty() && name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") == std::string::npos) {
          problem = "the decoder's command names {" + name + "}; the placeholders are {wav}, {mark}, {space}, {baud} and {rate}";
          return false;
        }
      }
    }
    filled += command[i++];
  }
  return true;
}

}  // namespace curve
