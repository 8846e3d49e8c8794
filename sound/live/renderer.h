// The audio side of the emulated speaker: applies the port writes, stamped with machine time, in
// time order to the channel 2 model ("catch up, then write") and turns its transitions into
// band-limited float samples. Each step is placed at its exact sub-sample time; the steps are
// linear phase, so every edge is delayed by the same KERNEL_DELAY samples. Machine time is mapped
// to samples once, here: a fixed latency after the host's clock for a sound card.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "hardware/event_queue.h"
#include "hardware/pit_channel2.h"
#include "sound/synth/band_limited_steps.h"
#include "sound/channel/hf_channel.h"
#include "sound/live/output_clock.h"

namespace sound {

class Impairments;

struct RendererSettings {
  int sampleRate = 48000;
  // The emulated timer's input clock: handed over where the program is put together (the
  // program's own clock, so that every tone sounds at the frequency it names, unless the user
  // chose another).
  uint32_t timerClockHz = 0;
  // The host's CLOCK_MONOTONIC at machine time 0: a sound card asks for samples by the host's
  // clock, and the pacer keeps machine time at or behind it.
  int64_t machineOriginNs = 0;
  // A port write sounds this long after its machine time on the output's clock (which the
  // output's own lead follows).
  int64_t latencyNs = 60'000'000;
  float amplitude = 0.3f;
  // White Gaussian noise added to every sample from the first: its standard deviation (none at
  // 0) and its seed.
  double noiseSigma = 0;
  uint64_t noiseSeed = 1;  // the seed of the noise's stream and of the channel's
  // The HF path the sound goes through (none: straight to the receiver), and how far off the
  // receiver is tuned.
  std::vector<ChannelPath> channelPaths;
  double offsetHz = 0;
  // The samples are taken at the rate times (1 + clockPpm x 10^-6), as a sound card off its
  // nominal clock takes them, while a file's header names the rate. On a sound output the machine
  // then runs that much slower than the host's clock (the pacer's clock is scaled so), and the
  // output's clock is read on the machine's.
  double clockPpm = 0;
  double highPassHz = 10;
  // The largest correction of the assumed sound-card rate; more would pull the tones.
  double maxRateCorrectionPpm = 1000;
  // A sound card asks for samples by the host's clock, which the mapping follows; a file takes
  // them as fast as they come, sample n at machine time n / sampleRate plus the latency.
  bool followHostClock = true;
};

// How many of the host's nanoseconds a nanosecond of machine time lasts on a sound output, and how
// many samples' worth a file's sample takes: 1 + clockPpm x 10^-6.
inline double HostNsPerMachineNs(const RendererSettings& settings) { return 1 + settings.clockPpm * 1e-6; }

// The settings for a sound file: no latency, no clock to follow.
inline RendererSettings FileRendererSettings(RendererSettings settings) {
  settings.latencyNs = 0;
  settings.followHostClock = false;
  return settings;
}


// Anything that a sound output pulls samples from.
class SampleSource {
 public:
  virtual ~SampleSource() = default;
  // Fills `out` with the next `count` samples, which play when `play` says.
  virtual void Fill(float* out, int count, const PlayTime& play) = 0;
};

class Renderer final : public SampleSource {
 public:
  static constexpr int KERNEL_TAPS = BandLimitedSteps::KERNEL_TAPS;
  static constexpr int KERNEL_DELAY = BandLimitedSteps::KERNEL_DELAY;
  static constexpr double STEP_DELAY = BandLimitedSteps::STEP_DELAY;

  // The settings must name the timer's clock.
  explicit Renderer(hw::EventQueue& queue, RendererSettings settings);
  ~Renderer() override;

  void Fill(float* out, int count, const PlayTime& play) override;
  // Applies one write straight to the channel model, for a renderer driven on the program's
  // thread: the samples before its time must have been rendered, none after it.
  void Apply(const hw::PortEvent& event);

  // A pause of the output that the program makes itself (stopped with Ctrl-Z): the output holds
  // what it has from the machine time `atNs` until EndPause says how long the pause lasted. What
  // was keyed before it sounds to its end; what comes after sounds after the pause as if the time
  // paused had not been, so that no element is cut short and no write comes late. From any
  // thread, one pause after the other.
  void BeginPause(int64_t atNs);
  void EndPause(int64_t pausedNs);

  // Where the machine time `ns` falls in the output, in samples, by the current mapping.
  // Audio thread only.
  double SampleOfTime(int64_t ns) const;

  // Progress, safe to read from any thread.
  int64_t SamplesRendered() const { return rendered_.load(std::memory_order_acquire); }
  int64_t LastEventSample() const { return lastEventSample_.load(std::memory_order_acquire); }
  uint64_t EventsApplied() const { return applied_.load(std::memory_order_acquire); }
  // Port writes that arrived after the samples of their time had been rendered: their timing
  // was lost.
  uint64_t LateWrites() const { return late_.load(std::memory_order_relaxed); }
  double RateCorrectionPpm() const { return ppm_.load(std::memory_order_relaxed); }
  // The times the output's clock jumped on (it ran dry, or took in a gap), and by how much in all.
  uint64_t DryRuns() const { return dryRuns_.load(std::memory_order_relaxed); }
  int64_t DryNs() const { return dryNs_.load(std::memory_order_relaxed); }

  // Benchmarks: every request of the output from here on, as the host's time (from machine time
  // 0), the position of its first sample and its length.
  struct Request {
    int64_t hostNs;
    int64_t position;
    int count;
  };
  void RecordRequests(std::vector<Request>* requests) { requests_ = requests; }

  // Benchmarks: the exact sample position of every transition rendered from here on.
  void RecordTransitions(std::vector<double>* positions) { recorded_ = positions; }

  // What must follow the last sample for all of it to come out of the channel.
  int TailSamples() const;

 private:
  // Where a model tick falls in the output, and the tick of a machine time.
  double SampleOfTick(int64_t tick) const;
  double nsPerTick_ = 0;
  mutable int64_t secondStartTick_ = 0;  // the last second of ticks SampleOfTick met
  mutable int64_t secondStartNs_ = 0;
  int64_t TickOfTime(int64_t ns) const;
  // The mapping moved toward the output's clock: `nowNs` is the request's time on it, from
  // machine time 0.
  void UpdateMapping(const PlayTime& play, double nowNs, int count);
  // The channel model run up to `tick`, its transitions placed as they come.
  void RunModelTo(int64_t tick);
  void PlaceTransitions();

  hw::EventQueue& queue_;
  RendererSettings settings_;
  hw::PitChannel2 model_;
  int64_t modelTick_ = 0;  // the model has run up to here
  std::vector<hw::SpeakerTransition> transitions_;
  BandLimitedSteps steps_;
  int8_t level_ = 0;

  // Sample position = anchorSample_ + (ns - anchorNs_) * rate_.
  int64_t position_ = 0;  // the next sample to render
  int64_t horizonNs_ = INT64_MIN;  // the model has run up to here
  bool anchored_ = false;
  int64_t anchorNs_ = 0;
  double anchorSample_ = 0;
  double nominalRate_;  // samples per nanosecond
  double rate_;
  double latencySamples_;

  bool settled_ = false;  // the output's clock had settled at the last request
  // The clock settled far from where the start placed the sound: it is placed there once the
  // speaker is left alone.
  bool placementDue_ = false;
  double lastWriteNs_ = -1e18;  // the machine time of the last write applied
  // No write applied after `fromNs` less the time a character takes, none due before `toNs`, and
  // no pause going on.
  bool LeftAlone(double fromNs, double toNs) const;
  double lastErrorNs_ = 0;  // how far the mapping was left off the clock at the last request
  // How much longer than its latency the sound runs, for writes made before the output asked for
  // anything: they sound from the start.
  double extraLatencyNs_ = 0;
  std::vector<Request>* requests_ = nullptr;
  std::atomic<uint64_t> dryRuns_{0};
  std::atomic<int64_t> dryNs_{0};

  // The program's own pauses: each from the machine time at which it began, and how long all
  // pauses up to its end had lasted (once it has ended). Written under the lock by BeginPause
  // and EndPause; the output's thread takes a copy when they change.
  struct Pause {
    int64_t atNs;
    int64_t shiftAfterNs;
    bool ended;
  };
  // Passes the pauses that a write at `timeNs` comes after, taking their shift; false while the
  // last of them has not ended (the write waits for it).
  bool PassPauses(int64_t timeNs);
  // The same from `passed` pauses and their `shiftNs` on, moving those alone.
  bool PausesBefore(int64_t timeNs, size_t& passed, int64_t& shiftNs) const;
  std::mutex pauseMutex_;
  std::vector<Pause> pauses_;
  std::atomic<uint32_t> pauseChanges_{0};
  std::atomic<int64_t> pausedNs_{0};  // every ended pause, in all: the output's requests' shift
  uint32_t pauseChangesSeen_ = 0;
  std::vector<Pause> knownPauses_;
  size_t pausesPassed_ = 0;
  size_t pausesEndedSeen_ = 0;  // the pauses that had ended at the last request
  int64_t eventShiftNs_ = 0;  // the writes' shift: the pauses they came after

  std::unique_ptr<Impairments> impairments_;
  std::vector<double>* recorded_ = nullptr;
  std::atomic<int64_t> rendered_{0};
  std::atomic<int64_t> lastEventSample_{0};
  std::atomic<uint64_t> applied_{0};
  std::atomic<uint64_t> late_{0};
  std::atomic<double> ppm_{0};
};

}  // namespace sound
