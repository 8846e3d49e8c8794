// The speaker's synthesis: port writes, each at its machine time, applied in time order to the
// channel 2 model ("catch up, then write"), its transitions turned into band-limited float
// samples. Each step is placed at its exact sub-sample time by a mapping from machine time to
// samples that whoever drives the synthesis sets (a file's is fixed; a sound card's follows the
// card's clock); the steps are linear phase, so every edge is delayed by the same KERNEL_DELAY
// samples. Nothing here knows of a host's clock.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "hardware/pit_channel2.h"
#include "sound/synth/band_limited_steps.h"

namespace sound {

// The sample rates the sound is made at: from the telephone's to a studio's.
constexpr int LOWEST_RATE = 8000;
constexpr int HIGHEST_RATE = 192000;

struct SynthSettings {
  int sampleRate = 48000;
  // The emulated timer's input clock: handed over where the program is put together (the
  // program's own clock, so that every tone sounds at the frequency it names, unless the user
  // chose another).
  uint32_t timerClockHz = 0;
  float amplitude = 0.3f;
  // The samples are taken at the rate times (1 + clockPpm x 10^-6), as a sound card off its
  // nominal clock takes them, while a file's header names the rate. On a sound output the machine
  // then runs that much slower than the host's clock (the pacer's clock is scaled so), and the
  // output's clock is read on the machine's.
  double clockPpm = 0;
  double highPassHz = 10;
};

// How many of the host's nanoseconds a nanosecond of machine time lasts on a sound output, and how
// many samples' worth a file's sample takes: 1 + clockPpm x 10^-6.
inline double HostNsPerMachineNs(const SynthSettings& settings) { return 1 + settings.clockPpm * 1e-6; }

// Machine time to samples: sample position = anchorSample + (ns - anchorNs) x rate.
struct SampleMapping {
  int64_t anchorNs = 0;
  double anchorSample = 0;
  double rate = 0;  // samples per nanosecond of machine time

  double SampleOfTime(int64_t ns) const { return anchorSample + static_cast<double>(ns - anchorNs) * rate; }
  // The machine time of the sample `position`, to the nanosecond below.
  int64_t TimeOfSample(int64_t position) const {
    return anchorNs + static_cast<int64_t>(std::floor((static_cast<double>(position) - anchorSample) / rate));
  }
};

// What may watch a rendering from outside it (the benchmarks and the tests that measure the
// sound's timing): each transition placed, at its exact sample position, and each request of the
// output, as the host's time (from machine time 0), the position of its first sample and its
// length. Called on the rendering thread; nothing watches the program's.
class RenderWatcher {
 public:
  virtual ~RenderWatcher() = default;
  virtual void Placed(double /*position*/) {}
  virtual void Requested(int64_t /*hostNs*/, int64_t /*position*/, int /*count*/) {}
};

class SpeakerSynth {
 public:
  static constexpr int KERNEL_TAPS = BandLimitedSteps::KERNEL_TAPS;
  static constexpr int KERNEL_DELAY = BandLimitedSteps::KERNEL_DELAY;
  static constexpr double STEP_DELAY = BandLimitedSteps::STEP_DELAY;
  // What must be rendered after the last write's position for all of its step to sound: the step
  // sounds a fixed delay after it, spread over the kernel's taps.
  static constexpr int STEP_TAIL = 2 * KERNEL_TAPS;

  // The settings must name the timer's clock. The mapping starts at machine time 0 on sample 0,
  // at the nominal rate.
  explicit SpeakerSynth(const SynthSettings& settings);

  // Samples per nanosecond of machine time, as the settings take them (off the rate by the
  // clock's error).
  double NominalRate() const { return nominalRate_; }
  double NsPerTick() const { return nsPerTick_; }
  int64_t TickOfTime(int64_t ns) const;
  // The mapping by which steps are placed from here on; its changes take effect from the next
  // sample to be read.
  SampleMapping& Mapping() { return mapping_; }
  const SampleMapping& Mapping() const { return mapping_; }

  // One write at machine time `timeNs`, which no sample read so far is after.
  void Write(int64_t timeNs, uint16_t port, uint8_t value);
  // The model run up to machine time `ns`, every transition before it placed.
  void RunTo(int64_t ns);
  // The model's time moved by `ticks` (the state it is in lasts that much longer or shorter),
  // its wave going on unbroken.
  void Shift(int64_t ticks);
  // Room for a read of `count` samples and the steps placed before it.
  void Reserve(int count) { steps_.Reserve(count); }
  // The next `count` samples.
  void Read(float* out, int count);
  // The next sample to be read.
  int64_t Position() const { return steps_.Position(); }

  // Each transition placed from here on told to `watcher` (null: to none).
  void Watch(RenderWatcher* watcher) { watcher_ = watcher; }

 private:
  // Where a model tick falls in the output.
  double SampleOfTick(int64_t tick) const;
  void RunModelTo(int64_t tick);
  void PlaceTransitions();

  uint32_t timerClockHz_;
  double nsPerTick_;
  double nominalRate_;
  SampleMapping mapping_;
  mutable int64_t secondStartTick_ = 0;  // the last second of ticks SampleOfTick met
  mutable int64_t secondStartNs_ = 0;
  hw::PitChannel2 model_;
  int64_t modelTick_ = 0;  // the model has run up to here
  std::vector<hw::SpeakerTransition> transitions_;
  BandLimitedSteps steps_;
  int8_t level_ = 0;
  RenderWatcher* watcher_ = nullptr;
};

}  // namespace sound
