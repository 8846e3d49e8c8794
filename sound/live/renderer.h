// The emulated speaker on a sound output: the port writes, stamped with machine time, made into
// samples as the output asks for them (sound/synth), the sound kept a fixed latency after the
// machine's time on the output's own clock (the clock follower), the program's pauses taken out,
// and the bench's impairments applied (sound/channel).
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "hardware/event_queue.h"
#include "sound/channel/impairments.h"
#include "sound/live/clock_follower.h"
#include "sound/live/input_feed.h"
#include "sound/live/play_time.h"
#include "sound/live/program_pauses.h"
#include "sound/synth/speaker_synth.h"

namespace sound {

struct LiveSettings : FollowerSettings {
  // The host's CLOCK_MONOTONIC at machine time 0: a sound card asks for samples by the host's
  // clock, and the pacer keeps machine time at or behind it.
  int64_t machineOriginNs = 0;
};

// Anything that a sound output pulls samples from.
class SampleSource {
 public:
  virtual ~SampleSource() = default;
  // Fills `out` with the next `count` samples, which play when `play` says.
  virtual void Fill(float* out, int count, const PlayTime& play) = 0;
};

class Renderer final : public SampleSource, private FollowedSpeaker {
 public:
  static constexpr int KERNEL_TAPS = SpeakerSynth::KERNEL_TAPS;
  static constexpr double STEP_DELAY = SpeakerSynth::STEP_DELAY;

  // The settings must name the timer's clock.
  Renderer(hw::EventQueue& queue, const SoundSettings& sound, const LiveSettings& live = {});
  ~Renderer() override;

  void Fill(float* out, int count, const PlayTime& play) override;

  // A pause of the output that the program makes itself (stopped with Ctrl-Z): the output holds
  // what it has from the machine time `atNs` until EndPause says how long the pause lasted. From
  // any thread, one pause after the other.
  void BeginPause(int64_t atNs) { pauses_.Begin(atNs); }
  void EndPause(int64_t pausedNs) { pauses_.End(pausedNs); }

  // Where the current mapping puts the machine time `ns` in the output, in samples: where a step
  // made then is placed. Audio thread only.
  double MappedSampleOfTime(int64_t ns) const { return synth_.Mapping().SampleOfTime(ns); }
  // Where the sound of machine time `ns` lies in the output: the middle of a step made then,
  // STEP_DELAY after where it is placed, as WavOutput::SampleOfTime says it of a file. Audio
  // thread only.
  double SampleOfTime(int64_t ns) const { return MappedSampleOfTime(ns) + STEP_DELAY; }

  // Progress, safe to read from any thread.
  int64_t SamplesRendered() const { return rendered_.load(std::memory_order_acquire); }
  int64_t LastEventSample() const { return lastEventSample_.load(std::memory_order_acquire); }
  uint64_t EventsApplied() const { return applied_.load(std::memory_order_acquire); }
  // Port writes that arrived after the samples of their time had been rendered: their timing
  // was lost.
  uint64_t LateWrites() const { return late_.load(std::memory_order_relaxed); }
  double RateCorrectionPpm() const { return follower_.RateCorrectionPpm(); }

  // Each request of the output and each transition rendered from here on told to `watcher`
  // (null: to none).
  void Watch(RenderWatcher* watcher) {
    watcher_ = watcher;
    synth_.Watch(watcher);
  }

  // What must be rendered after the last write for all of it to sound: its step, then the channel.
  int TailSamples() const;
  // How much later the channel's samples come out than they go in.
  double ChannelDelaySamples() const { return impairments_ ? impairments_->DelaySamples() : 0; }

  // A signal from outside played in place of the speaker's sound: the `count` samples from
  // `samples` (kept by the caller while the output plays), one after another as the output asks,
  // then silence; no machine time is followed. Given before the output opens.
  void Play(const float* samples, int64_t count) {
    given_ = samples;
    givenCount_ = count;
    lastEventSample_.store(count, std::memory_order_relaxed);
  }
  // A signal from outside that goes on until the output closes, taken from `feed` (kept by the
  // caller while the output plays) as the output asks. Given before the output opens.
  void Play(InputFeed& feed) { feed_ = &feed; }

 private:
  // One write applied at its time (a late one where the sound now is).
  void Apply(const hw::PortEvent& event);

  // What the clock follower asks of the speaker.
  double FirstWaitingNs() const override;
  double LastWriteNs() const override { return lastWriteNs_; }
  double NextWriteNs() const override;
  bool PauseGoing() const override { return pauses_.Going(); }
  bool PauseEndedSinceAsked() override { return pauses_.EndedSinceAsked(); }

  hw::EventQueue& queue_;
  double hostNsPerMachineNs_;
  int64_t machineOriginNs_;
  SpeakerSynth synth_;
  ClockFollower follower_;
  ProgramPauses pauses_;
  std::unique_ptr<Impairments> impairments_;
  int64_t horizonNs_ = INT64_MIN;  // the model has run up to here
  double lastWriteNs_ = -1e18;     // the machine time of the last write applied
  RenderWatcher* watcher_ = nullptr;
  const float* given_ = nullptr;  // a signal from outside, and how far it has been played
  int64_t givenCount_ = 0;
  InputFeed* feed_ = nullptr;
  std::atomic<int64_t> rendered_{0};
  std::atomic<int64_t> lastEventSample_{0};
  std::atomic<uint64_t> applied_{0};
  std::atomic<uint64_t> late_{0};
};

}  // namespace sound
