// Programs run for a curve: each in a process group of its own, in a given folder, its standard
// input from a given text, its standard output taken in, its messages to a file; ended (the whole
// group) when it outlasts its time or the run is stopped.
#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace curve {

struct Ran {
  enum Outcome { kExited, kSignalled, kTimedOut, kStopped, kNotStarted };
  Outcome outcome = kNotStarted;
  int status = 0;      // the exit status, or the signal
  std::string output;  // standard output, up to LONGEST_OUTPUT bytes
  std::string error;   // why it did not start
};

constexpr size_t LONGEST_OUTPUT = 16 << 20;

// Runs `argv` (argv[0] looked up on PATH where it has no slash) in `folder`, with `input` on its
// standard input and its standard error to `messages` (appended; /dev/null where empty), for at
// most `timeoutS` seconds; ended at once where `stop` becomes true.
Ran RunProgram(const std::vector<std::string>& argv, const std::string& folder, const std::string& input,
               const std::string& messages, double timeoutS, const std::atomic<bool>& stop);

// `text` as one word of the shell: in single quotes, each single quote in it closed, escaped and
// opened again.
std::string ShellQuoted(const std::string& text);

// A decoder's command with its placeholders ({wav}, {mark}, {space}, {baud}, {rate}) each made the
// value given, as one word of the shell; false, with the placeholder named, where the command
// holds a placeholder there is no value for.
struct Placeholder {
  std::string name;
  std::string value;
};
bool FillCommand(const std::string& command, const std::vector<Placeholder>& values, std::string& filled, std::string& problem);

}  // namespace curve
