/*
 * Records what a SampleSource renders, with no device: a thread pulls fixed blocks at the host
 * clock's pace and appends them to memory, which can then be written as a mono 16-bit WAV. The
 * thread fills samples_ without a lock, so WriteWav belongs after Stop, whose join ends the
 * appending; the source must live until then.
 */
#include <sndfile.h>

#include <chrono>

#include "sound/audio_sink.h"
#include "hardware/machine_time.h"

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
      source.Fill(block.data(), blockSamples_, hw::SystemClock().NowNs());
      samples_.insert(samples_.end(), block.begin(), block.end());
      pulled += blockSamples_;
      // Reckoned from the start and the total pulled, so oversleeping never adds up: 24000 samples
      // at 48000 are due 0.5 s after start. When late, the sleep is negative and returns at once,
      // so the loop catches up.
      const int64_t due = start + pulled * 1'000'000'000 / sampleRate_;
      std::this_thread::sleep_for(std::chrono::nanoseconds(due - hw::SystemClock().NowNs()));
    }
  });
  return true;
}

void CaptureSink::Stop() {
  running_ = false;
  if (thread_.joinable()) thread_.join();
}

bool CaptureSink::WriteWav(const std::string& path, std::string& error) const {
  return WriteWavFile(path, samples_, sampleRate_, error);
}

bool WriteWavFile(const std::string& path, const std::vector<float>& samples, int sampleRate, std::string& error) {
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) {
    error = sf_strerror(nullptr);
    return false;
  }
  const auto frames = static_cast<sf_count_t>(samples.size());
  const bool written = sf_writef_float(file, samples.data(), frames) == frames;
  // Read before sf_close, which frees the handle that holds the error.
  if (!written) error = sf_strerror(file);
  sf_close(file);
  return written;
}

}  // namespace sound
