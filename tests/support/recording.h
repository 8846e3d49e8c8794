// Reading back what was sounded: a WAV recording, and minimodem's decoding of one.
#pragma once

#include <sndfile.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "curve/wav_reader.h"

namespace test {

// What a shell command writes on its standard output, and its exit status (-1 where it was
// ended by a signal or could not be run).
struct CommandResult {
  std::string output;
  int status = -1;
};
inline CommandResult CommandResultOf(const std::string& command) {
  CommandResult result;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return result;
}
inline std::string CommandOutput(const std::string& command) { return CommandResultOf(command).output; }

// Whether a process whose command line holds `marker` is running.
// (Its dots are written [.], so that the pattern does not find the shell that pgrep runs in.)
inline bool Running(const std::string& marker) {
  std::string pattern;
  for (char c : marker) pattern += c == '.' ? std::string("[.]") : std::string(1, c);
  return std::system(("pgrep -f '" + pattern + "' >/dev/null").c_str()) == 0;
}

inline std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \r\n");
  const size_t last = text.find_last_not_of(" \r\n");
  return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// The samples of a WAV file, or none.
inline std::vector<float> ReadWav(const std::string& path, int* sampleRate = nullptr) {
  SF_INFO info{};
  std::vector<float> samples;
  if (SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info)) {
    samples.resize(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    if (sampleRate) *sampleRate = info.samplerate;
  }
  return samples;
}

// Where a WAV file's samples begin, as marbleton-curve's reader finds them.
using curve::WavDataOffset;

// The gaps of digital silence inside a recording, in samples from its start: runs of at least
// eight samples exactly zero between its first and last sound. A tone never holds zero that long,
// so each is a dropout of the sound path.
struct Gap {
  size_t at;
  size_t samples;
};
inline std::vector<Gap> SilenceGaps(const std::vector<float>& samples) {
  constexpr size_t SHORTEST = 8;
  std::vector<Gap> gaps;
  size_t first = 0, last = samples.size();
  while (first < last && samples[first] == 0) ++first;
  while (last > first && samples[last - 1] == 0) --last;
  for (size_t n = first; n < last;) {
    if (samples[n] != 0) {
      ++n;
      continue;
    }
    size_t end = n;
    while (end < last && samples[end] == 0) ++end;
    if (end - n >= SHORTEST) gaps.push_back({n, end - n});
    n = end;
  }
  return gaps;
}

struct Decoded {
  std::string text;    // what minimodem decoded, trimmed
  std::string status;  // its "### CARRIER" and "### NOCARRIER" lines
};

// minimodem's decoding of a recording of ITA2 at `baud`, mark `markHz`, space 1500 Hz, in one run.
inline Decoded MinimodemDecode(const std::string& wav, int markHz, double baud) {
  char rate[32];
  std::snprintf(rate, sizeof rate, "%.3f", baud);
  const std::string statusPath = wav + ".status";
  Decoded decoded;
  decoded.text = Trimmed(CommandOutput("minimodem --rx --baudot --stopbits 1.5 -M " + std::to_string(markHz) +
                                       " -S 1500 " + rate + " -f " + wav + " 2>" + statusPath));
  std::ifstream status(statusPath);
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("###", 0) == 0) decoded.status += line + "\n";
  }
  std::remove(statusPath.c_str());
  return decoded;
}

}  // namespace test
