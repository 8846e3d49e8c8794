#include "curve/runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

extern char** environ;

namespace curve {
namespace {

double NowS() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The reaper's: a SIGTERM from the curve, which wants everything ended.
volatile sig_atomic_t reaperEnding = 0;
void OnReaperEnd(int) { reaperEnding = 1; }

// Every process whose parent is `parent`, killed; their own children come to the reaper, a
// subreaper, as each of them dies.
void KillChildrenOf(pid_t parent) {
  DIR* proc = opendir("/proc");
  if (!proc) return;
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    char path[64], stat[512];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    const ssize_t got = read(fd, stat, sizeof stat - 1);
    close(fd);
    if (got <= 0) continue;
    stat[got] = '\0';
    // pid (comm) state ppid ...: the name may hold blanks and parentheses, so from its last ')'.
    const char* after = std::strrchr(stat, ')');
    char state = 0;
    long ppid = 0;
    if (after && std::sscanf(after + 1, " %c %ld", &state, &ppid) == 2 && ppid == parent)
      kill(static_cast<pid_t>(pid), SIGKILL);
  }
  closedir(proc);
}

// Everything under the reaper ended and waited for: its children killed, then theirs as they come
// to it, until it has none.
void EndEverythingUnder() {
  for (;;) {
    KillChildrenOf(getpid());
    int status = 0;
    if (waitpid(-1, &status, 0) < 0 && errno == ECHILD) return;
  }
}

}  // namespace

void RunReaper(int argc, char** argv) {
  // argv: the reaper's name, then the program and its arguments.
  if (argc < 2) _exit(127);
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  struct sigaction ending {};
  ending.sa_handler = OnReaperEnd;
  sigaction(SIGTERM, &ending, nullptr);
  const pid_t child = fork();
  if (child < 0) _exit(127);
  if (child == 0) {
    signal(SIGTERM, SIG_DFL);
    execvp(argv[1], argv + 1);
    const int error = errno;
    std::fprintf(stderr, "%s: %s\n", argv[1], std::strerror(error));
    _exit(error == ENOENT ? 127 : 126);
  }
  // The program's standard input and output are its own: the curve sees their end once it and
  // all it started have closed them.
  const int devNull = open("/dev/null", O_RDWR);
  if (devNull >= 0) dup2(devNull, STDIN_FILENO), dup2(devNull, STDOUT_FILENO), close(devNull);
  int status = 0;
  bool ended = false;
  while (!ended && !reaperEnding) {
    int any = 0;
    const pid_t gone = waitpid(-1, &any, 0);
    if (gone == child) status = any, ended = true;
    if (gone < 0 && errno == ECHILD) break;
  }
  if (!ended) kill(child, SIGKILL);
  EndEverythingUnder();
  if (!ended || WIFEXITED(status)) _exit(ended ? WEXITSTATUS(status) : 1);
  // Ended by a signal: so is the reaper, for the curve to see it so, without a core of its own.
  const int signal = WTERMSIG(status);
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigaction(signal, &plain, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigprocmask(SIG_SETMASK, &only, nullptr);
  kill(getpid(), signal);
  _exit(128 + signal);
}

namespace {

// `argv` started under the reaper in `folder`, in a session of its own, its standard input and
// output pipes (their other ends, non-blocking, into `toChild` and `fromChild`), its standard
// error to `messages` (added to where `append`). False, with `error`, where it could not be.
bool Spawn(const std::vector<std::string>& argv, const std::string& folder, const std::string& messages,
           bool append, pid_t& child, int& toChild, int& fromChild, std::string& error,
           const std::vector<std::string>& environment = {}) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    return false;
  }
  if (pipe2(out, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    close(in[0]), close(in[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, messages.empty() ? "/dev/null" : messages.c_str(),
                                   O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0644);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A session of its own: no terminal it could read or stop on, none of the terminal's signals, and
  // a group that ends with it. The signals this program holds off or takes are the child's to take
  // as they come.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  std::vector<char*> args{const_cast<char*>(REAPER_NAME)};
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // What the program is given in its environment first, then the curve's own.
  std::vector<char*> variables;
  for (const std::string& variable : environment) variables.push_back(const_cast<char*>(variable.c_str()));
  for (char** variable = environ; *variable; ++variable) variables.push_back(*variable);
  variables.push_back(nullptr);
  const int spawned =
      posix_spawn(&child, "/proc/self/exe", &actions, &attributes, args.data(), variables.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(in[0]);
  close(out[1]);
  if (spawned != 0) {
    error = std::strerror(spawned);
    close(in[1]), close(out[0]);
    return false;
  }
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  toChild = in[1];
  fromChild = out[0];
  return true;
}

// The reaper `child` ended, and all it started: asked, then, should it not end within a second,
// its session's group killed. Its status into `status`.
void EndChild(pid_t child, int& status) {
  kill(child, SIGTERM);
  for (int waited = 0; waited < 100 && waitpid(child, &status, WNOHANG) != child; ++waited) {
    const timespec pause{0, 10'000'000};
    nanosleep(&pause, nullptr);
    if (waited == 99) kill(-child, SIGKILL), waitpid(child, &status, 0);
  }
}

}  // namespace

Ran RunProgram(const std::vector<std::string>& argv, const std::string& folder, const std::string& input,
               const std::string& messages, double timeoutS, const std::atomic<bool>& stop,
               size_t longestOutput) {
  Ran ran;
  pid_t child = 0;
  int toChild = -1, fromChild = -1;
  if (!Spawn(argv, folder, messages, false, child, toChild, fromChild, ran.error)) return ran;
  size_t given = 0;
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
          const size_t room = longestOutput - std::min(longestOutput, ran.output.size());
          ran.output.append(buffer, std::min(room, static_cast<size_t>(got)));
          ran.cut = ran.cut || static_cast<size_t>(got) > room;
          continue;
        }
        if (got == 0 || (errno != EAGAIN && errno != EINTR)) close(fromChild), fromChild = -1;
        break;
      }
    }
    if (toChild >= 0) {
      const ssize_t put = write(toChild, input.data() + given, input.size() - given);
      if (put > 0) given += static_cast<size_t>(put);
      if (given == input.size() || (put < 0 && errno != EAGAIN && errno != EINTR))
        close(toChild), toChild = -1;
    }
    if (!exited && waitpid(child, &status, WNOHANG) == child) exited = true;
    if (exited && fromChild < 0) break;
    if (count == 0 && !exited) {
      const timespec pause{0, 20'000'000};
      nanosleep(&pause, nullptr);
    }
    const bool late = NowS() > deadline;
    if (stop.load() || late) {
      // The reaper ends all it started; should it not within a second, its session's group goes.
      if (!exited) EndChild(child, status);
      if (fromChild >= 0) close(fromChild);
      if (toChild >= 0) close(toChild);
      ran.outcome = stop.load() ? Ran::kStopped : Ran::kTimedOut;
      return ran;
    }
    // What the reaper left in its group, should it have been killed, may hold the output open.
    if (exited && fromChild >= 0 && count > 0 && !(fds[0].revents & POLLIN)) kill(-child, SIGKILL);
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

bool DecoderServer::Start(std::string& error) {
  pid_t child = 0;
  if (!Spawn(argv_, folder_, messages_, starts_ > 0, child, toChild_, fromChild_, error)) return false;
  child_ = child;
  ++starts_;
  return true;
}

void DecoderServer::Kill(int& status) {
  if (child_ > 0) EndChild(child_, status);
  if (toChild_ >= 0) close(toChild_);
  if (fromChild_ >= 0) close(fromChild_);
  child_ = toChild_ = fromChild_ = -1;
}

void DecoderServer::End() {
  if (child_ <= 0) return;
  // Its input's end is its word to end; it has a moment to.
  if (toChild_ >= 0) close(toChild_), toChild_ = -1;
  int status = 0;
  for (int waited = 0; waited < 100; ++waited) {
    if (waitpid(child_, &status, WNOHANG) == child_) {
      child_ = -1;
      break;
    }
    const timespec pause{0, 10'000'000};
    nanosleep(&pause, nullptr);
  }
  Kill(status);
}

Ran DecoderServer::Ask(const std::string& request, double timeoutS, const std::atomic<bool>& stop,
                       size_t longestOutput) {
  const double deadline = NowS() + timeoutS;
  // A server that ended after its last reading (as one that reads a file and ends does) is seen to
  // have ended only now, before a word of this one: it is started again, once.
  Ran ran = AskOnce(request, deadline, stop, longestOutput);
  const bool ended = ran.outcome == Ran::kSignalled || (ran.outcome == Ran::kExited && ran.status != 0);
  if (ended && ran.output.empty()) ran = AskOnce(request, deadline, stop, longestOutput);
  return ran;
}

Ran DecoderServer::AskOnce(const std::string& request, double deadline, const std::atomic<bool>& stop,
                           size_t longestOutput) {
  Ran ran;
  if (child_ <= 0 && !Start(ran.error)) return ran;
  const std::string line = request + "\n";
  size_t given = 0;
  // What it printed so far, and where the line that may be the end begins.
  std::string output;
  size_t lineStart = 0;
  bool cut = false;
  int status = 0;
  for (;;) {
    pollfd fds[2];
    nfds_t count = 0;
    fds[count++] = {fromChild_, POLLIN, 0};
    if (given < line.size()) fds[count++] = {toChild_, POLLOUT, 0};
    poll(fds, count, 50);
    if (given < line.size()) {
      const ssize_t put = write(toChild_, line.data() + given, line.size() - given);
      if (put > 0) given += static_cast<size_t>(put);
      if (put < 0 && errno != EAGAIN && errno != EINTR) given = line.size();  // it ended: seen below
    }
    bool ended = false;
    char buffer[65536];
    for (;;) {
      const ssize_t got = read(fromChild_, buffer, sizeof buffer);
      if (got > 0) {
        output.append(buffer, static_cast<size_t>(got));
        continue;
      }
      if (got == 0 || (errno != EAGAIN && errno != EINTR)) ended = true;
      break;
    }
    // The reading ends where a line ends in END_OF_READING: a line of its own, or after the
    // reading's last character where the reading has no line end of its own.
    for (size_t end; (end = output.find('\n', lineStart)) != std::string::npos; lineStart = end + 1) {
      size_t last = end;
      if (last > lineStart && output[last - 1] == '\r') --last;
      const size_t mark = std::strlen(END_OF_READING);
      if (last - lineStart < mark || output.compare(last - mark, mark, END_OF_READING) != 0) continue;
      output.resize(last - mark);
      ran.outcome = Ran::kExited;
      ran.status = 0;
      ran.cut = cut || output.size() > longestOutput;
      if (ran.cut) output.resize(longestOutput);
      ran.output = std::move(output);
      return ran;
    }
    if (ended) {
      // It ended before its reading's end: how, once its reaper has.
      Kill(status);
      ran.outcome = WIFSIGNALED(status) ? Ran::kSignalled : Ran::kExited;
      ran.status = WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status);
      if (ran.outcome == Ran::kExited && ran.status == 0) ran.status = -1;  // no reading's end is no success
      ran.output = output.substr(0, std::min(output.size(), longestOutput));
      return ran;
    }
    // A reading past the longest kept is read on and let go, up to its end: its whole lines
    // beyond the longest are dropped, the line under way kept for its end to be seen.
    if (lineStart > longestOutput + 65536) {
      output.erase(longestOutput, lineStart - longestOutput);
      lineStart = longestOutput;
      cut = true;
    }
    if (stop.load() || NowS() > deadline) {
      Kill(status);
      ran.outcome = stop.load() ? Ran::kStopped : Ran::kTimedOut;
      return ran;
    }
  }
}

bool Gathered::StartProgram(const std::vector<std::string>& argv, const std::string& folder,
                            const std::string& messages, const std::vector<std::string>& environment,
                            std::string& error) {
  pid_t child = 0;
  int toChild = -1;
  if (!Spawn(argv, folder, messages, false, child, toChild, fd_, error, environment)) return false;
  close(toChild);  // it reads nothing
  child_ = child;
  thread_ = std::thread([this] { Gather(); });
  return true;
}

bool Gathered::StartSerial(const std::string& device, int baud, std::string& error) {
  fd_ = open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    error = "cannot open " + device + ": " + std::strerror(errno);
    return false;
  }
  // The speeds of SERIAL_BAUDS, in their order.
  constexpr speed_t SPEEDS[] = {B50,   B75,   B110,   B300,   B1200,  B2400,
                                B4800, B9600, B19200, B38400, B57600, B115200};
  static_assert(std::size(SPEEDS) == std::size(SERIAL_BAUDS));
  const auto known = std::find(std::begin(SERIAL_BAUDS), std::end(SERIAL_BAUDS), baud);
  if (known == std::end(SERIAL_BAUDS)) {
    error = "no serial line is read at " + std::to_string(baud) + " baud";
    close(fd_), fd_ = -1;
    return false;
  }
  const speed_t speed = SPEEDS[known - std::begin(SERIAL_BAUDS)];
  termios line{};
  if (tcgetattr(fd_, &line) == 0) {
    cfmakeraw(&line);
    line.c_cflag = (line.c_cflag & ~(CSIZE | PARENB | CSTOPB | CRTSCTS)) | CS8 | CLOCAL | CREAD;
    cfsetispeed(&line, speed);
    cfsetospeed(&line, speed);
    tcsetattr(fd_, TCSANOW, &line);
  }
  tcflush(fd_, TCIFLUSH);
  serial_ = true;
  thread_ = std::thread([this] { Gather(); });
  return true;
}

void Gathered::Gather() {
  char buffer[4096];
  struct Done {
    std::atomic<bool>& flag;
    ~Done() { flag = true; }
  } done{gathered_};
  while (!stopping_.load()) {
    pollfd ready{fd_, POLLIN, 0};
    poll(&ready, 1, 20);
    const ssize_t got = read(fd_, buffer, sizeof buffer);
    if (got > 0) {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (text_.size() < 2 * LONGEST_OUTPUT) text_.append(buffer, static_cast<size_t>(got));
      continue;
    }
    // The program's end, or a line that hung up: nothing more comes.
    if (got == 0 && !serial_) break;
    if (got < 0 && errno != EAGAIN && errno != EINTR && errno != EIO) break;
    // A line whose other end is closed is ready at once with nothing: it is asked again later.
    if (got == 0 || (got < 0 && errno == EIO)) {
      const timespec pause{0, 20'000'000};
      nanosleep(&pause, nullptr);
    }
  }
}

size_t Gathered::Size() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return text_.size();
}

Ran Gathered::End(size_t from, size_t longest) {
  Ran ran;
  if (fd_ < 0 && !thread_.joinable()) return ran;
  int status = 0;
  if (child_ > 0) {
    if (waitpid(child_, &status, WNOHANG) == child_) {
      endedItself_ = true;
      ran.outcome = WIFSIGNALED(status) ? Ran::kSignalled : Ran::kExited;
      ran.status = WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status);
    } else {
      // Still listening, as a decoder that hears a card does until it is ended: ended here.
      EndChild(child_, status);
      ran.outcome = Ran::kExited;
      ran.status = 0;
    }
    child_ = -1;
  } else {
    ran.outcome = Ran::kExited;
  }
  // A program's output is read to its end, what it printed as it was ended included (its pipe ends
  // with it and all it started); a serial line has no end and is left now.
  if (fd_ >= 0 && child_ == -1 && !serial_) {
    for (int waited = 0; waited < 200 && !gathered_.load(); ++waited) {
      const timespec pause{0, 10'000'000};
      nanosleep(&pause, nullptr);
    }
  }
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) close(fd_), fd_ = -1;
  const std::lock_guard<std::mutex> lock(mutex_);
  const std::string after = from < text_.size() ? text_.substr(from) : "";
  ran.cut = after.size() > longest;
  ran.output = after.substr(0, longest);
  return ran;
}

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

bool FillCommand(const std::string& command, const std::vector<Placeholder>& values, FilledCommand& filled,
                 std::string& problem) {
  filled = {};
  for (const Placeholder& value : values) filled.values.push_back(value.value);
  // Where the shell stands at each character: plain words (at the top, in $(...) or in `...`), in
  // single quotes, or in double quotes; a placeholder becomes its parameter as each of these
  // takes one whole word.
  enum Context { kPlain, kSingle, kDouble, kSubstitution, kBackquote };
  std::vector<Context> stack{kPlain};
  std::vector<int> parentheses{0};
  std::string& out = filled.script;
  for (size_t i = 0; i < command.size();) {
    const char c = command[i];
    const Context here = stack.back();
    if (c == '{') {
      const size_t close = command.find('}', i);
      if (close != std::string::npos) {
        const std::string name = command.substr(i + 1, close - i - 1);
        size_t index = 0;
        while (index < values.size() && values[index].name != name) ++index;
        if (index < values.size()) {
          const std::string parameter = "${" + std::to_string(index + 1) + "}";
          out += here == kSingle   ? "'\"" + parameter + "\"'"
                 : here == kDouble ? parameter
                                   : "\"" + parameter + "\"";
          i = close + 1;
          continue;
        }
        if (!name.empty() && name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") == std::string::npos) {
          std::string known;
          for (size_t k = 0; k < values.size(); ++k) {
            known += (k == 0 ? "{" : k + 1 == values.size() ? " and {" : ", {") + values[k].name + "}";
          }
          problem = "the decoder's command names {" + name + "}; the placeholders are " + known;
          return false;
        }
      }
    }
    out += c;
    ++i;
    if (here == kSingle) {
      if (c == '\'') stack.pop_back();
      continue;
    }
    if (c == '\\' && i < command.size()) {
      out += command[i++];
      continue;
    }
    if (here == kDouble && c == '"') {
      stack.pop_back();
      continue;
    }
    if (c == '$' && i < command.size() && command[i] == '(') {
      out += command[i++];
      stack.push_back(kSubstitution);
      parentheses.push_back(0);
      continue;
    }
    if (c == '`') {
      if (here == kBackquote) {
        stack.pop_back();
      } else {
        stack.push_back(kBackquote);
      }
      continue;
    }
    if (here == kDouble) continue;
    if (c == '\'') stack.push_back(kSingle);
    if (c == '"') stack.push_back(kDouble);
    if (here == kSubstitution && c == '(') ++parentheses.back();
    if (here == kSubstitution && c == ')') {
      if (parentheses.back() == 0) {
        stack.pop_back();
        parentheses.pop_back();
      } else {
        --parentheses.back();
      }
    }
  }
  return true;
}

std::vector<std::string> ShellArgv(const FilledCommand& filled) {
  std::vector<std::string> argv{"/bin/sh", "-c", filled.script, "marbleton-curve"};
  argv.insert(argv.end(), filled.values.begin(), filled.values.end());
  return argv;
}

}  // namespace curve
