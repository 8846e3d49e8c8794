#include "sound/live/renderer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "sound/channel/impairments.h"
#include "sound/synth/vector_clones.h"

namespace sound {
namespace {

constexpr int64_t NS_PER_S = 1'000'000'000;
// An output's clock, however it is read, does not move by a millisecond between two requests
// unless the output lost sound or took in a gap; the mapping moves at most this part of a sample
// a request otherwise.
constexpr double JUMP_NS = 1'000'000;
constexpr double LARGEST_MOVE_SAMPLES = 0.05;
// The channel model runs at most this long a slice before its transitions are placed.
constexpr int64_t MODEL_SLICES_PER_S = 100;
// The speaker left alone this long is in no character: the slowest frame, seven and a half
// elements of 22 ms, lasts 165 ms. Made longer or shorter there, the sound moves no element.
constexpr double LEFT_ALONE_NS = 250'000'000;

}  // namespace

Renderer::Renderer(hw::EventQueue& queue, RendererSettings settings)
    : queue_(queue),
      settings_(settings),
      steps_(settings.sampleRate, settings.highPassHz, settings.amplitude),
      // Samples per nanosecond of machine time: the samples may be taken off the rate.
      nominalRate_(static_cast<double>(settings.sampleRate) / NS_PER_S * HostNsPerMachineNs(settings)),
      rate_(nominalRate_),
      latencySamples_(static_cast<double>(settings.latencyNs) * nominalRate_) {
  if (settings.timerClockHz == 0) throw std::invalid_argument("the renderer needs the timer's clock");
  nsPerTick_ = static_cast<double>(NS_PER_S) / settings.timerClockHz;
  transitions_.reserve(4096);
  if (!settings.followHostClock) {
    // A file: sample n is machine time n / rate, a fixed latency later.
    anchored_ = true;
    anchorSample_ = latencySamples_;
  }
  impairments_ = Impairments::For(settings);
}

Renderer::~Renderer() = default;

int Renderer::TailSamples() const { return impairments_ ? impairments_->TailSamples() : 0; }

int64_t Renderer::TickOfTime(int64_t ns) const { return hw::TickOfTime(ns, settings_.timerClockHz); }

double Renderer::SampleOfTime(int64_t ns) const {
  return anchorSample_ + static_cast<double>(ns - anchorNs_) * rate_;
}

double Renderer::SampleOfTick(int64_t tick) const {
  // Whole seconds of ticks exactly, the rest in floating point. The transitions come in order,
  // so the second is found again only when it changes.
  const int64_t clock = settings_.timerClockHz;
  if (tick < secondStartTick_ || tick - secondStartTick_ >= clock) {
    secondStartTick_ = tick / clock * clock;
    secondStartNs_ = tick / clock * NS_PER_S;
  }
  const double partNs = static_cast<double>(tick - secondStartTick_) * nsPerTick_;
  return anchorSample_ + (static_cast<double>(secondStartNs_ - anchorNs_) + partNs) * rate_;
}

void Renderer::UpdateMapping(const PlayTime& play, double nowNs, int count) {
  if (!settings_.followHostClock) return;
  if (requests_) requests_->push_back({static_cast<int64_t>(nowNs), position_, count});
  // The machine time that the next sample to render is for: the latency before the request's
  // time on the output's clock.
  const double targetNs = nowNs - static_cast<double>(settings_.latencyNs) - extraLatencyNs_;
  const double limit = settings_.maxRateCorrectionPpm * 1e-6 * nominalRate_;
  // The output's samples per nanosecond of its clock, on the machine's (which runs slower by the
  // clock's ppm).
  const double rate = std::clamp(play.nsPerSample > 0 ? HostNsPerMachineNs(settings_) / play.nsPerSample : nominalRate_,
                                 nominalRate_ - limit, nominalRate_ + limit);
  const auto placeAt = [&](double machineNs) {
    anchorNs_ = static_cast<int64_t>(std::floor(machineNs));
    anchorSample_ = static_cast<double>(position_) - (machineNs - static_cast<double>(anchorNs_)) * rate;
    rate_ = rate;
  };
  if (!anchored_) {
    // Writes made before the output asked for anything sound from the start, the latency that
    // much longer for the whole run, so that none of them comes too late.
    anchored_ = true;
    settled_ = play.settled;
    const hw::PortEvent* first = queue_.Front();
    if (first && static_cast<double>(first->timeNs) < targetNs) extraLatencyNs_ = targetNs - static_cast<double>(first->timeNs);
    placeAt(targetNs - extraLatencyNs_);
    rate_ = nominalRate_;
    return;
  }
  if (!play.settled) return;  // the mapping the start gave, while the clock finds itself
  if (rate != rate_) {
    // The new rate takes effect from the next sample on: the mapping pivots there.
    const auto pivotNs = anchorNs_ + static_cast<int64_t>(std::floor((static_cast<double>(position_) - anchorSample_) / rate_));
    anchorSample_ = SampleOfTime(pivotNs);
    anchorNs_ = pivotNs;
  }
  const double mappedNs = static_cast<double>(anchorNs_) + (static_cast<double>(position_) - anchorSample_) / rate_;
  const double errorNs = targetNs - mappedNs;
  const size_t pausesEnded = knownPauses_.size() - (!knownPauses_.empty() && !knownPauses_.back().ended ? 1 : 0);
  const bool afterPause = pausesEnded > pausesEndedSeen_;
  pausesEndedSeen_ = pausesEnded;
  if (!settled_) {
    // The clock has found itself: the sound moves toward it, and is placed by it (once the
    // speaker is left alone) only where the start left it so far off that the latency's room for
    // a late write is at risk (a sound server's filling request, a loop whose first requests
    // bunched or straggled).
    settled_ = true;
    placementDue_ = std::abs(errorNs) > static_cast<double>(settings_.latencyNs) / 4;
  } else if (afterPause) {
    // The first request after a pause the program made: an output may have kept a guard of
    // silence ahead of what it held (a sound server whose sink drops what it renders ahead when
    // the stream plays on), and plays all after it that much later. Nothing of the sound is lost
    // to it: the sound goes on unbroken, and is placed by the clock once the speaker is left
    // alone, where it is off by more than a clock's jitter.
    placementDue_ = placementDue_ || std::abs(errorNs) > JUMP_NS;
  } else if (errorNs - lastErrorNs_ > JUMP_NS) {
    // The output's time moved on since the last request: it plays the sound to come that much
    // later than it would have (it ran dry, or took in a gap). The sound goes on from where the
    // output now is, with the latency it had, and the gap is counted, unless the output has.
    if (!play.gapTold) {
      dryRuns_.fetch_add(1, std::memory_order_relaxed);
      dryNs_.fetch_add(static_cast<int64_t>(errorNs - lastErrorNs_), std::memory_order_relaxed);
    }
    placeAt(targetNs);
    placementDue_ = false;
    lastErrorNs_ = 0;
    return;
  }
  if (placementDue_ && LeftAlone(std::min(mappedNs, targetNs), std::max(mappedNs, targetNs))) {
    // A character may be sounding when the clock settles: a jump there would cut an element or
    // hold one. The sound is placed once the speaker is left alone, and the channel's time moves
    // with it, so that its wave goes on unbroken: the state it is in lasts that much longer or
    // shorter, and nothing else changes.
    const auto ticks = std::llround((targetNs - mappedNs) / nsPerTick_);
    const double movedNs = static_cast<double>(ticks) * nsPerTick_;
    model_.Shift(ticks);
    modelTick_ += ticks;
    horizonNs_ += static_cast<int64_t>(std::llround(movedNs));
    placeAt(mappedNs + movedNs);
    placementDue_ = false;
    lastErrorNs_ = targetNs - (mappedNs + movedNs);
    return;
  }
  // Otherwise the mapping moves toward the clock by a small part of a sample a request, so that
  // nothing steps (a jump of a twelfth of a period makes one period of the idle tone a period of
  // the space).
  rate_ = rate;
  // Less than a nanosecond is the arithmetic's, not the clock's.
  const double moveSamples = std::abs(errorNs) >= 1 ? std::clamp(errorNs * rate_, -LARGEST_MOVE_SAMPLES, LARGEST_MOVE_SAMPLES) : 0;
  anchorSample_ -= moveSamples;
  lastErrorNs_ = errorNs - moveSamples / rate_;
  ppm_.store((rate_ / nominalRate_ - 1) * 1e6, std::memory_order_relaxed);
}

bool Renderer::LeftAlone(double fromNs, double toNs) const {
  // No write since long enough before the span, none due in it (with the shift of the pauses it
  // comes after), and no pause still going on.
  if (fromNs - lastWriteNs_ < LEFT_ALONE_NS || (!knownPauses_.empty() && !knownPauses_.back().ended)) return false;
  const hw::PortEvent* next = queue_.Front();
  if (next == nullptr) return true;
  size_t passed = pausesPassed_;
  int64_t shiftNs = eventShiftNs_;
  return PausesBefore(next->timeNs, passed, shiftNs) && static_cast<double>(next->timeNs - shiftNs) >= toNs;
}

void Renderer::PlaceTransitions() {
  // A transition whose time has already been played (a late write, or sound lost while the
  // output was held up) sounds at once: the net step of all of them, at the next sample.
  const double earliest = static_cast<double>(position_);
  float lateStep = 0;
  for (const hw::SpeakerTransition& transition : transitions_) {
    const auto delta = static_cast<float>(transition.level - level_);
    level_ = transition.level;
    const double at = SampleOfTick(transition.tick);
    if (at < earliest) {
      lateStep += delta;
      continue;
    }
    if (recorded_) recorded_->push_back(at);
    steps_.AddStep(at, delta);
  }
  if (lateStep != 0) {
    if (recorded_) recorded_->push_back(earliest);
    steps_.AddStep(earliest, lateStep);
  }
  transitions_.clear();
}

void Renderer::RunModelTo(int64_t tick) {
  // In slices, so that a long stretch (sound skipped after a hold-up) never piles up its
  // transitions.
  const int64_t slice = settings_.timerClockHz / MODEL_SLICES_PER_S;
  while (modelTick_ + slice < tick) {
    modelTick_ += slice;
    model_.Run(modelTick_, transitions_);
    PlaceTransitions();
  }
  model_.Run(tick, transitions_);
  modelTick_ = std::max(modelTick_, tick);
}

void Renderer::Apply(const hw::PortEvent& event) {
  // A write earlier than what the last block rendered is too late for its place: it takes
  // effect where the sound now is.
  int64_t timeNs = event.timeNs;
  if (timeNs < horizonNs_) {
    late_.fetch_add(1, std::memory_order_relaxed);
    timeNs = horizonNs_;
  }
  const double at = std::max(static_cast<double>(position_), SampleOfTime(timeNs));
  const int64_t tick = TickOfTime(timeNs);
  RunModelTo(tick);
  model_.Write(tick, event.port, event.value, transitions_);
  PlaceTransitions();
  lastWriteNs_ = static_cast<double>(timeNs);
  lastEventSample_.store(static_cast<int64_t>(std::ceil(at)), std::memory_order_relaxed);
  applied_.fetch_add(1, std::memory_order_release);
}

void Renderer::BeginPause(int64_t atNs) {
  const std::lock_guard<std::mutex> lock(pauseMutex_);
  pauses_.push_back({atNs, pausedNs_.load(std::memory_order_relaxed), false});
  pauseChanges_.fetch_add(1, std::memory_order_release);
}

void Renderer::EndPause(int64_t pausedNs) {
  const std::lock_guard<std::mutex> lock(pauseMutex_);
  if (pauses_.empty() || pauses_.back().ended) return;
  const int64_t total = pausedNs_.load(std::memory_order_relaxed) + std::max<int64_t>(0, pausedNs);
  pauses_.back().shiftAfterNs = total;
  pauses_.back().ended = true;
  pausedNs_.store(total, std::memory_order_release);
  pauseChanges_.fetch_add(1, std::memory_order_release);
}

bool Renderer::PausesBefore(int64_t timeNs, size_t& passed, int64_t& shiftNs) const {
  while (passed < knownPauses_.size() && timeNs > knownPauses_[passed].atNs) {
    if (!knownPauses_[passed].ended) return false;
    shiftNs = knownPauses_[passed].shiftAfterNs;
    ++passed;
  }
  return true;
}

bool Renderer::PassPauses(int64_t timeNs) { return PausesBefore(timeNs, pausesPassed_, eventShiftNs_); }

void Renderer::Fill(float* out, int count, const PlayTime& play) {
  if (pauseChanges_.load(std::memory_order_acquire) != pauseChangesSeen_) {
    const std::lock_guard<std::mutex> lock(pauseMutex_);
    knownPauses_ = pauses_;
    pauseChangesSeen_ = pauseChanges_.load(std::memory_order_relaxed);
  }
  // The output's clock stood still while it was paused: its requests come that much later. On a
  // machine slower than the host, the host's time since the start is that much less of its own.
  const double nowNs = (play.hostNs - static_cast<double>(settings_.machineOriginNs)) / HostNsPerMachineNs(settings_) -
                       static_cast<double>(pausedNs_.load(std::memory_order_acquire));
  steps_.Reserve(count);
  UpdateMapping(play, nowNs, count);

  const int64_t end = position_ + count;
  const auto horizonNs = anchorNs_ + static_cast<int64_t>(std::floor((static_cast<double>(end) - anchorSample_) / rate_));
  while (const hw::PortEvent* event = queue_.Front()) {
    if (!PassPauses(event->timeNs)) break;
    hw::PortEvent shifted = *event;
    shifted.timeNs -= eventShiftNs_;
    if (shifted.timeNs >= horizonNs) break;
    Apply(shifted);
    queue_.Pop();
  }
  RunModelTo(TickOfTime(horizonNs));
  PlaceTransitions();
  horizonNs_ = std::max(horizonNs_, horizonNs);

  steps_.Read(out, count);
  if (impairments_) impairments_->Apply(out, count);
  position_ = end;
  rendered_.store(end, std::memory_order_release);
}

}  // namespace sound
