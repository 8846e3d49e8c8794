// A sound output for tests and benchmarks: pulls blocks at the steady clock's pace, as a sound
// card would, and keeps every sample; and a WAV file of samples in memory.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "sound/live/audio_sink.h"

namespace sound {

// Pulls blocks at the steady clock's pace, as a sound card would, and keeps every sample.
class CaptureSink final : public AudioSink {
 public:
  explicit CaptureSink(int blockSamples = 480) : blockSamples_(blockSamples) {}
  ~CaptureSink() override { Stop(); }

  bool Start(SampleSource& source, int sampleRate, std::string& error) override;
  void Stop() override;
  // It keeps every sample, however late it is asked for: it never runs dry.
  int BufferedSamples() const override { return blockSamples_; }

  // After Stop.
  const std::vector<float>& Samples() const { return samples_; }
  bool WriteWav(const std::string& path, std::string& error) const;

 private:
  int blockSamples_;
  int sampleRate_ = 48000;
  std::vector<float> samples_;
  std::thread thread_;
  std::atomic<bool> running_{false};
};

// Writes mono float samples as a 16-bit PCM WAV file, as a WavFile writes them.
bool WriteWavFile(const std::string& path, const std::vector<float>& samples, int sampleRate,
                  std::string& error);

}  // namespace sound
