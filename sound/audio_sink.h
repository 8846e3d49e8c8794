// Where the rendered samples go: the sound card through SDL2 for the program; memory, and a
// WAV file from it, for tests and benchmarks. A sink pulls from a SampleSource on a thread of
// its own, at the pace of its clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sound/renderer.h"

namespace sound {

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // Starts pulling mono float samples at `sampleRate`; false, with the reason, when it cannot.
  virtual bool Start(SampleSource& source, int sampleRate, std::string& error) = 0;
  virtual void Stop() = 0;
  // How long a sample pulled now takes to be heard (the device's own buffering), in samples.
  virtual int BufferedSamples() const = 0;
  // True once the output has gone away under the running program (a sound server stopped, a
  // device unplugged): samples are still pulled, but nobody hears them.
  virtual bool Lost() const { return false; }
};

// A sound output through SDL (PipeWire, PulseAudio or ALSA, as SDL finds them): the one named,
// as ListSoundOutputs names them, or the default one.
std::unique_ptr<AudioSink> MakeSoundCardSink(const std::string& device = "");
// The names of the sound outputs; false, with the reason, when there are none.
bool ListSoundOutputs(std::vector<std::string>& names, std::string& error);

// Pulls blocks at the steady clock's pace, as a sound card would, and keeps every sample.
class CaptureSink final : public AudioSink {
 public:
  explicit CaptureSink(int blockSamples = 480) : blockSamples_(blockSamples) {}
  ~CaptureSink() override { Stop(); }

  bool Start(SampleSource& source, int sampleRate, std::string& error) override;
  void Stop() override;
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
bool WriteWavFile(const std::string& path, const std::vector<float>& samples, int sampleRate, std::string& error);

}  // namespace sound
