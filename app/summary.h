// What a sound file is, as JSON beside it: the program, the command line as given and the options
// as taken, the signal's level, what the channel and the noise really did to this file (the
// realised signal-to-noise ratio, each path's mean power and deepest fade), the samples clipped
// and the file's length. The realised ratio is the label's, with the channel's power gain over
// the file and the noise's realised variance in place of the ones the label assumes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/options.h"
#include "sound/channel/impairments.h"
#include "sound/file/wav_output.h"

namespace app {

// What the impairments did over the keyed text alone (from its first start element to the end of
// its last stop element), beside the whole file's.
struct KeyedStats {
  bool known = false;
  double from = 0, to = 0;  // in samples
  sound::FileStats stats;
};

// A signal from outside, as it was read and taken: in the summary in place of the program's level.
struct InputFacts {
  std::string path;  // as given ("-" standard input)
  std::string format;
  int rate = 0;
  int channels = 0;
  uint64_t samples = 0;  // read, at its own rate
  double power = 0;      // the label's S at its own level, in the label's band at the file's rate
  double peak = 0;       // its largest sample at its own level
};

std::string SummaryJson(const std::vector<std::string>& arguments, const Options& options,
                        const sound::SoundSettings& settings, const sound::FileStats& stats,
                        const KeyedStats& keyed = {}, const InputFacts* input = nullptr);

// Where the summary goes, taken for the run before anything is written: the file that the path
// leads to (through any symbolic link, which is kept), made where it is missing, and locked as
// every other file of the run is, so that no other run writes it meanwhile.
class SummaryPlace {
 public:
  SummaryPlace() = default;
  ~SummaryPlace();
  SummaryPlace(const SummaryPlace&) = delete;
  SummaryPlace& operator=(const SummaryPlace&) = delete;
  // False, with what was wrong, where the path leads to something that is not a regular file
  // (a directory, a device, a FIFO), cannot be written or replaced, or another run is writing it.
  bool Take(const std::string& path, std::string& problem);
  int Descriptor() const { return fd_; }
  // The run was refused: a file that Take made is taken away again.
  void Abandon();
  // The summary stored whole in place of what the file held; false, with the failure told at the
  // program's end, where it could not be.
  bool Store(const std::string& json);

 private:
  std::string path_;
  std::string target_;
  int fd_ = -1;
  bool made_ = false;
};

// A string as JSON writes it: quoted, with quotes, backslashes and control characters escaped,
// and any byte that is not well-formed UTF-8 (a byte that begins no sequence, a sequence cut short,
// an overlong form, a surrogate, a value beyond U+10FFFF) as the character of its value.
std::string JsonString(const std::string& text);

}  // namespace app
