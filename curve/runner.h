// Programs run for a curve: each in a session of its own (no terminal to read, no terminal's
// signals), under a reaper that ends whatever it started once it ends, in a given folder, its
// standard input from a given text, its standard output taken in, its messages to a file; ended,
// with all it started, when it outlasts its time or the run is stopped.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace curve {

struct Ran {
  enum Outcome { kExited, kSignalled, kTimedOut, kStopped, kNotStarted };
  Outcome outcome = kNotStarted;
  int status = 0;      // the exit status, or the signal
  std::string output;  // standard output, up to the longest asked for
  bool cut = false;    // the output went on past that, and the rest was read and let go
  std::string error;   // why it did not start
};

constexpr size_t LONGEST_OUTPUT = 16 << 20;

// Runs `argv` (argv[0] looked up on PATH where it has no slash) in `folder`, with `input` on its
// standard input and its standard error to `messages` (made anew; /dev/null where empty), for at
// most `timeoutS` seconds; ended at once where `stop` becomes true. Of its output, the first
// `longestOutput` bytes are kept.
Ran RunProgram(const std::vector<std::string>& argv, const std::string& folder, const std::string& input,
               const std::string& messages, double timeoutS, const std::atomic<bool>& stop,
               size_t longestOutput = LONGEST_OUTPUT);

// A decoder that stays running: started once, in a session of its own under the reaper as every
// program is, its messages added to `messages`; handed a request a file, one line on its standard
// input, and read up to END_OF_READING at the end of a line (a line of its own, or after the
// reading's last character; a carriage return before the line end is let go). One
// that ends, or outlasts a file's time (and is ended then), is started again for the next file.
// Ended, with all it started, when the server is, or when `stop` becomes true during a reading.
constexpr const char* END_OF_READING = "%END%";
class DecoderServer {
 public:
  DecoderServer(std::vector<std::string> argv, std::string folder, std::string messages)
      : argv_(std::move(argv)), folder_(std::move(folder)), messages_(std::move(messages)) {}
  ~DecoderServer() { End(); }
  DecoderServer(const DecoderServer&) = delete;
  DecoderServer& operator=(const DecoderServer&) = delete;

  // What came back for one request: kExited where the server ended before its reading's end (the
  // status says how), kNotStarted where it could not be started (`error` says why).
  Ran Ask(const std::string& request, double timeoutS, const std::atomic<bool>& stop,
          size_t longestOutput = LONGEST_OUTPUT);
  // Its standard input closed, a moment for it to end, then it and all it started ended.
  void End();
  // How many times it was started.
  int Starts() const { return starts_; }

 private:
  bool Start(std::string& error);
  Ran AskOnce(const std::string& request, double deadline, const std::atomic<bool>& stop,
              size_t longestOutput);
  // Ended at once, with all it started; `status` how it ended.
  void Kill(int& status);

  std::vector<std::string> argv_;
  std::string folder_;
  std::string messages_;
  int child_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  int starts_ = 0;
};

// The rates a serial line is read at.
constexpr int SERIAL_BAUDS[] = {50, 75, 110, 300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

// What a decoder that listens prints, or a serial line brings, gathered on a thread of its own
// while a file plays: started, marked where the file's first sample is, and ended after the tail.
class Gathered {
 public:
  Gathered() = default;
  ~Gathered() { End(); }
  Gathered(const Gathered&) = delete;
  Gathered& operator=(const Gathered&) = delete;

  // `argv` started as RunProgram starts a program, with `environment` (NAME=VALUE each) before its
  // own; its standard output gathered. False, with `error`.
  bool StartProgram(const std::vector<std::string>& argv, const std::string& folder,
                    const std::string& messages, const std::vector<std::string>& environment,
                    std::string& error);
  // The serial line `device` read at `baud` (8 bits, no parity, one stop bit, no flow control,
  // nothing changed in what it brings). False, with `error`.
  bool StartSerial(const std::string& device, int baud, std::string& error);
  // How much has come so far: the mark of the file's first sample.
  size_t Size() const;
  // What came from `from` on, up to `longest` bytes (`cut` where more came); the program ended
  // (asked, then killed with all it started), the line closed. How the program ended in `ran`.
  Ran End(size_t from = 0, size_t longest = LONGEST_OUTPUT);
  // Whether the program had ended by itself before End: a decoder that listens never does.
  bool EndedItself() const { return endedItself_; }

 private:
  void Gather();

  int fd_ = -1;
  int child_ = -1;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::string text_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> gathered_{false};  // the thread has come to the end of what comes
  bool serial_ = false;
  bool endedItself_ = false;
};

// The reaper that RunProgram starts every program under is this program itself, started under
// this name: its main hands such a start to RunReaper, which never returns.
constexpr const char* REAPER_NAME = "marbleton-curve-reaper";
[[noreturn]] void RunReaper(int argc, char** argv);

// `text` as one word of the shell: in single quotes, each single quote in it closed, escaped and
// opened again.
std::string ShellQuoted(const std::string& text);

// A decoder's command with its placeholders ({wav}, {mark}, {space}, {baud}, {rate}) each made the
// value given. The values never reach the shell as code: each placeholder becomes a reference to
// a positional parameter ("$1", "$2"...) that the command is run with, the value being that
// parameter, so that it is one word bare, in single quotes or in double quotes alike. False, with
// the problem in one line, where the command names a placeholder there is no value for.
struct Placeholder {
  std::string name;
  std::string value;
};
struct FilledCommand {
  std::string script;               // for sh -c
  std::vector<std::string> values;  // $1, $2, ... in order
};
bool FillCommand(const std::string& command, const std::vector<Placeholder>& values, FilledCommand& filled,
                 std::string& problem);
// The argv that runs a filled command: sh -c SCRIPT marbleton-curve VALUES...
std::vector<std::string> ShellArgv(const FilledCommand& filled);

}  // namespace curve
