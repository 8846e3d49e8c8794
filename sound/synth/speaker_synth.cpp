#include "sound/synth/speaker_synth.h"

#include <algorithm>
#include <stdexcept>

namespace sound {
namespace {

constexpr int64_t NS_PER_S = 1'000'000'000;
// The channel model runs at most this long a slice before its transitions are placed.
constexpr int64_t MODEL_SLICES_PER_S = 100;

}  // namespace

SpeakerSynth::SpeakerSynth(const SynthSettings& settings)
    : timerClockHz_(settings.timerClockHz),
      nsPerTick_(0),
      // Samples per nanosecond of machine time: the samples may be taken off the rate.
      nominalRate_(static_cast<double>(settings.sampleRate) / NS_PER_S * HostNsPerMachineNs(settings)),
      steps_(settings.sampleRate, settings.highPassHz, settings.amplitude) {
  if (settings.timerClockHz == 0)
    throw std::invalid_argument("the speaker's synthesis needs the timer's clock");
  nsPerTick_ = static_cast<double>(NS_PER_S) / settings.timerClockHz;
  mapping_.rate = nominalRate_;
  transitions_.reserve(4096);
}

int64_t SpeakerSynth::TickOfTime(int64_t ns) const { return hw::TickOfTime(ns, timerClockHz_); }

double SpeakerSynth::SampleOfTick(int64_t tick) const {
  // Whole seconds of ticks exactly, the rest in floating point. The transitions come in order,
  // so the second is found again only when it changes.
  const int64_t clock = timerClockHz_;
  if (tick < secondStartTick_ || tick - secondStartTick_ >= clock) {
    secondStartTick_ = tick / clock * clock;
    secondStartNs_ = tick / clock * NS_PER_S;
  }
  const double partNs = static_cast<double>(tick - secondStartTick_) * nsPerTick_;
  return mapping_.anchorSample +
         (static_cast<double>(secondStartNs_ - mapping_.anchorNs) + partNs) * mapping_.rate;
}

void SpeakerSynth::PlaceTransitions() {
  // A transition whose time has already been played (a late write, or sound lost while the
  // output was held up) sounds at once: the net step of all of them, at the next sample.
  const auto earliest = static_cast<double>(Position());
  float lateStep = 0;
  for (const hw::SpeakerTransition& transition : transitions_) {
    const auto delta = static_cast<float>(transition.level - level_);
    level_ = transition.level;
    const double at = SampleOfTick(transition.tick);
    if (at < earliest) {
      lateStep += delta;
      continue;
    }
    if (watcher_) watcher_->Placed(at);
    steps_.AddStep(at, delta);
  }
  if (lateStep != 0) {
    if (watcher_) watcher_->Placed(earliest);
    steps_.AddStep(earliest, lateStep);
  }
  transitions_.clear();
}

void SpeakerSynth::RunModelTo(int64_t tick) {
  // In slices, so that a long stretch (sound skipped after a hold-up) never piles up its
  // transitions.
  const int64_t slice = timerClockHz_ / MODEL_SLICES_PER_S;
  while (modelTick_ + slice < tick) {
    modelTick_ += slice;
    model_.Run(modelTick_, transitions_);
    PlaceTransitions();
  }
  model_.Run(tick, transitions_);
  modelTick_ = std::max(modelTick_, tick);
}

void SpeakerSynth::Write(int64_t timeNs, uint16_t port, uint8_t value) {
  const int64_t tick = TickOfTime(timeNs);
  RunModelTo(tick);
  model_.Write(tick, port, value, transitions_);
  PlaceTransitions();
}

void SpeakerSynth::RunTo(int64_t ns) {
  RunModelTo(TickOfTime(ns));
  PlaceTransitions();
}

void SpeakerSynth::Shift(int64_t ticks) {
  model_.Shift(ticks);
  modelTick_ += ticks;
}

void SpeakerSynth::Read(float* out, int count) { steps_.Read(out, count); }

}  // namespace sound
