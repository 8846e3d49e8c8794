// The fades beside the sound: each path's complex gain every millisecond, as CSV, so that an error
// can be set against the fade it fell in. A row is a sample of the file (the millisecond's nearest)
// and its time, then each path's gain, real and imaginary, against the path's share of the
// unfaded sound's 1. The gains depend on the seed and the channel alone (and on the rate only in
// where they are taken), whatever the sound that goes through them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "sound/channel/hf_channel.h"

namespace app {

class FadesFile final : public sound::FadeWatcher {
 public:
  // The gains of a file at `sampleRate` whose samples lie `delay` after the channel's.
  FadesFile(int sampleRate, int64_t delay) : sampleRate_(sampleRate), delay_(delay) {}
  ~FadesFile() override;
  FadesFile(const FadesFile&) = delete;
  FadesFile& operator=(const FadesFile&) = delete;

  // False, with the file and the reason in `problem`, where it cannot be written. What the file
  // held stays until Begin, so that a run refused after the open changes nothing; Abandon takes a
  // file the open made away again.
  bool Open(const std::string& path, std::string& problem);
  // The file emptied and headed for `paths` paths.
  void Begin(size_t paths);
  void Abandon();
  void Gains(int64_t firstOut, size_t path, size_t paths, const float* real, const float* imaginary,
             int count) override;
  // The rows cut at the file's end (`samples` long), the file closed; what went wrong, as messages.
  std::vector<std::string> Finish(uint64_t samples);

 private:
  // The next millisecond's sample of the file.
  int64_t Sample(int64_t millisecond) const { return (millisecond * sampleRate_ + 500) / 1000; }

  int sampleRate_;
  int64_t delay_;
  std::string path_;
  FILE* file_ = nullptr;
  bool made_ = false;
  int64_t millisecond_ = 0;                           // the next row's
  std::vector<std::vector<float>> real_, imaginary_;  // a block's gains, path by path
  std::deque<std::pair<int64_t, long>> recent_;       // the last rows' samples and where they begin
};

}  // namespace app
