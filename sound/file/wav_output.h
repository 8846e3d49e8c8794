// The emulated speaker when the sound goes to a file: the port writes are stamped with machine
// time and rendered on the program's thread, a block at a time as machine time moves, each at
// its time ("catch up, then write"), sample n at machine time n / rate. Nobody listens in real
// time, so the machine runs free of the host's clock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hardware/event_queue.h"
#include "hardware/machine_time.h"
#include "hardware/port_bus.h"
#include "sound/channel/impairments.h"
#include "sound/file/wav_file.h"
#include "sound/synth/speaker_synth.h"

namespace sound {

// What a file's run made, once it is finished: its samples, those clipped, and what its channel
// and noise really did (where it kept count).
struct FileStats {
  uint64_t samples = 0;
  uint64_t clipped = 0;
  // A float file's: the samples beyond full scale (kept, not clipped) and the largest magnitude.
  uint64_t beyondFullScale = 0;
  double largestMagnitude = 0;
  bool channel = false;  // an HF path or an offset
  bool noise = false;
  // The channel's power gain over the whole file (1 without a channel), and the noise's realised
  // variance.
  double channelGain = 1;
  double noiseVariance = 0;
  std::vector<PathStats> paths;
};

class WavOutput final : public hw::PortDevice, public hw::MachineTimeFollower {
 public:
  // The sound as `settings` render it (its rate the file's), sample n at machine time n / rate,
  // its samples stored as `format` stores them.
  explicit WavOutput(const SoundSettings& settings, SampleFormat format = SampleFormat::kPcm16);

  // What the file says of itself, given before it is opened.
  void SetInfo(WavInfo info);
  // Counts kept of what the channel and the noise do, given before the sound is made.
  void KeepStats();
  bool KeepsStats() const { return keepsStats_; }
  // The HF path's gains handed to `watcher` as the sound is made, each block's first sample as the
  // channel gives it out (AfterNoiseDelaySamples() before the file's); given before the sound is.
  void WatchFades(FadeWatcher* watcher) {
    if (channel_) channel_->WatchFades(watcher);
  }
  // False, with the reason, when the file cannot be opened for writing.
  bool Open(const std::string& path, std::string& error);
  // The same on a descriptor open for writing (standard output), named `name` in messages.
  bool Open(int fd, const std::string& name, std::string& error);
  // The descriptor the sound is written to, -1 when none is open.
  int Descriptor() const { return file_.Descriptor(); }

  // A signal from outside in place of the speaker's, the next `count` samples of it at the file's
  // rate, through the channel and the noise as the speaker's sound goes; a run takes one or the
  // other.
  void Take(const float* samples, int64_t count);

  void Write(uint16_t port, uint8_t value) override;
  uint8_t Read(uint16_t port) override { return portB_.Read(port); }
  void MachineTimeMoved(int64_t machineNs) override;

  // The end of the run: the sound rendered up to the last write and its last step played out,
  // the file closed. What went wrong comes back as messages, none when the file is whole.
  std::vector<std::string> Finish();
  // After Finish.
  FileStats Stats() const;
  // The channel's power gain and the noise's variance over the sound that lies from `from` to `to`
  // in the file (in samples, as the truth names them), to the blocks they were made in.
  FileStats StatsBetween(double from, double to) const;
  // Whether a write of the file has failed (from any thread).
  bool WriteFailed() const { return file_.Failed(); }

  // Where the sound of machine time `ns` lies in the file, in samples: the middle of a step made
  // then, the steps' delay and the channel's included.
  double SampleOfTime(double ns) const;
  // The other way: the machine time whose sound lies at `sample`.
  double TimeOfSample(double sample) const;
  // What the sound meets after the synthesis, as the options asked for it; and how much later the
  // noise and what follows it (the receiver's passband) put the samples they are added to.
  const ImpairmentSettings& ImpairmentsOf() const { return impairments_; }
  double AfterNoiseDelaySamples() const { return (noise_ ? noise_->DelaySamples() : 0) + analyticDelay_; }
  int SampleRate() const { return sampleRate_; }
  // The samples made so far (written, or on their way to the file).
  int64_t SamplesMade() const { return rendered_; }
  // The samples the file holds so far: written whole, from any thread's view a count that only
  // grows, and that stops where a write failed.
  int64_t SamplesStored() const { return static_cast<int64_t>(file_.SamplesKept()); }
  // A tone of `keyedHz` as the file holds it at `sample`: at the rate its header names, the sample
  // clock's error and the receiver's offset in, the drift as far as it has gone there.
  double FileToneHz(double keyedHz, double sample = 0) const {
    return keyedHz * sampleRate_ / (samplesPerNs_ * 1e9) + offsetHz_ + driftHzPerS_ * sample / sampleRate_;
  }

  // Told every port write, at its machine time, as it comes.
  class WriteListener {
   public:
    virtual ~WriteListener() = default;
    virtual void Written(int64_t machineNs, uint16_t port, uint8_t value) = 0;
  };
  void SetWriteListener(WriteListener* listener) { listener_ = listener; }

 private:
  int64_t Due(int64_t machineNs) const;
  void RenderTo(int64_t machineNs);
  void ApplyQueued();
  // The next `count` samples: the speaker's, or those `given`.
  void RenderSamples(int64_t count, const float* given = nullptr);
  // The next `count` samples made into `out`: every write queued before their end applied at its
  // time within them.
  void Synthesise(float* out, int count);
  void WriteHeld();
  // The noise, added on the file's writer's thread.
  BeforeStored NoiseAsStored();

  hw::EventQueue queue_;  // the writes since the last block
  size_t queued_ = 0;
  int sampleRate_;
  SampleFormat format_;
  SpeakerSynth synth_;
  std::unique_ptr<Impairments> channel_;  // as the sound is made
  std::unique_ptr<Impairments> noise_;    // as the file is written
  double samplesPerNs_;
  double clockPpm_;
  double offsetHz_;
  double driftHzPerS_;
  WavFile file_;
  WavInfo info_;
  ImpairmentSettings impairments_;
  std::string path_;
  float* block_ = nullptr;  // the file's block being made, held_ samples of it so far
  int held_ = 0;
  int64_t rendered_ = 0;
  hw::PortBLatch portB_;
  WriteListener* listener_ = nullptr;
  bool keepsStats_ = false;
  bool taken_ = false;     // the sound is a signal from outside
  int analyticDelay_ = 0;  // where the file holds the analytic signal, its transformer's half
};

}  // namespace sound
