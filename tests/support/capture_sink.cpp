#include "tests/support/capture_sink.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "hardware/machine_time.h"
#include "sound/file/wav_file.h"

namespace sound {

bool CaptureSink::Start(SampleSource& source, int sampleRate, std::string&) {
  sampleRate_ = sampleRate;
  samples_.clear();
  samples_.reserve(static_cast<size_t>(sampleRate) * 60);
  running_ = true;
  thread_ = std::thread([this, &source] {
    const int64_t start = hw::SystemClock().NowNs();
    int64_t pulled = 0;
    std::vector<float> block(static_cast<size_t>(blockSamples_));
    while (running_.load(std::memory_order_relaxed)) {
      // Its clock is the host's: the block plays when it is due, however late it is asked for.
      const double nsPerSample = 1e9 / sampleRate_;
      source.Fill(
          block.data(), blockSamples_,
          {static_cast<double>(start) + static_cast<double>(pulled) * nsPerSample, nsPerSample, true});
      samples_.insert(samples_.end(), block.begin(), block.end());
      pulled += blockSamples_;
      const int64_t due = start + pulled * 1'000'000'000 / sampleRate_;
      std::this_thread::sleep_for(std::chrono::nanoseconds(due - hw::SystemClock().NowNs()));
    }
  });
  return true;
}

void CaptureSink::Stop() {
  // The thread looks at the flag once per block, so the join can last one sleep.
  running_ = false;
  if (thread_.joinable()) thread_.join();
}

bool CaptureSink::WriteWav(const std::string& path, std::string& error) const {
  return WriteWavFile(path, samples_, sampleRate_, error);
}

bool WriteWavFile(const std::string& path, const std::vector<float>& samples, int sampleRate,
                  std::string& error) {
  WavFile file;
  if (!file.Open(path, sampleRate, error)) return false;
  std::copy_n(samples.data(), samples.size(), file.BlockToFill(samples.size()));
  file.AppendFilled(samples.size());
  file.Close();
  if (file.Failed()) error = std::strerror(file.FailedErrno());
  return !file.Failed();
}

}  // namespace sound
