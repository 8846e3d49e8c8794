// A run whose sound goes to a file: the WAV file and, where asked for, the truth beside it, opened
// together and finished together. Made only when the sound goes to a file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sound/file/truth_file.h"
#include "sound/file/wav_output.h"

namespace sound {

class FileRun {
 public:
  // The sound as `settings` render it; `keyedByte` says which byte the keyer keys, for the truth.
  FileRun(const SoundSettings& settings, SampleFormat format, std::function<uint16_t()> keyedByte);

  // Opens the sound's file (`fd` where it is not -1, named `path` in messages, else `path`) and,
  // where `truthPath` is not empty, the truth's. The truth's file is opened first and only emptied
  // once the sound's is open, so that a run that cannot write one of them changes neither. False,
  // with the file and the reason in `problem`, where either cannot be written.
  bool Open(const std::string& path, int fd, const std::string& truthPath, std::string& problem);

  WavOutput& Wav() { return wav_; }

  // The end of the run: the sound written to its end, then the truth to the same sample. What
  // went wrong comes back as messages, none when both files are whole.
  std::vector<std::string> Finish();
  // Where the keyed text lies in the sound (TruthFile::KeyedSpan), once finished; false where it is
  // not known (no truth and no counts kept) or nothing was keyed.
  bool KeyedSpan(double& from, double& to) const { return truth_ && truth_->KeyedSpan(from, to); }
  // Whether a write of the sound or of the truth has failed: the files are then not whole.
  bool WriteFailed() const { return wav_.WriteFailed() || (truth_ && truth_->WriteFailed()); }

 private:
  WavOutput wav_;
  std::unique_ptr<TruthFile> truth_;
  std::function<uint16_t()> keyedByte_;
  uint32_t timerClockHz_;
};

}  // namespace sound
