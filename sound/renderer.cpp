#include "sound/renderer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "sound/noise.h"
#include "sound/vector_clones.h"

namespace sound {
namespace {

constexpr int64_t NS_PER_S = 1'000'000'000;
// How the sound card's real rate is followed: a second-order loop over its request times. Where
// the output times them closely (by when their sound plays, as the card's clock shows it), the
// loop's gains are at first those of a straight line through every request so far (least
// squares), so that it locks at once and narrows as fast as the requests allow; once the line
// spans DLL_MEMORY_S they stay there, a loop of about 0.45 / DLL_MEMORY_S Hz that forgets what is
// older. Each request is heard in full up to DLL_LARGEST_CLOSE_ERROR_NS: the wander left in such
// requests is microseconds, and one further off is one the output could not time closely (a
// server's request taken as it came, before or without its answers), which heard in full would
// pull the mapping by microseconds. Where the requests are timed as they come, they bunch by a
// buffer, and the loop's bandwidth narrows from DLL_START_HZ to DLL_FINAL_HZ over DLL_NARROWING_S,
// each request heard in full up to DLL_LARGEST_ERROR_NS.
constexpr double DLL_MEMORY_S = 120.0;
constexpr double DLL_LARGEST_CLOSE_ERROR_NS = 200'000;
constexpr double DLL_START_HZ = 0.3;
constexpr double DLL_FINAL_HZ = 0.001;
constexpr double DLL_NARROWING_S = 10.0;
constexpr double DLL_LARGEST_ERROR_NS = 2'000'000;
constexpr double DLL_LOCK_S = 0.5;
// Further off than this at the lock, the mapping jumps to the loop's rather than moving there.
constexpr double LOCK_JUMP_S = 0.001;
constexpr double LARGEST_MOVE_SAMPLES = 0.05;
// The channel model runs at most this long a slice before its transitions are placed.
constexpr int64_t MODEL_SLICES_PER_S = 100;

}  // namespace

Renderer::Renderer(hw::EventQueue& queue, RendererSettings settings)
    : queue_(queue),
      settings_(settings),
      steps_(settings.sampleRate, settings.highPassHz, settings.amplitude),
      nominalRate_(static_cast<double>(settings.sampleRate) / NS_PER_S),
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
  if (settings.noiseSigma > 0) noise_ = std::make_unique<GaussianNoise>(settings.noiseSeed, static_cast<float>(settings.noiseSigma));
}

Renderer::~Renderer() = default;

int64_t Renderer::TickOfTime(int64_t ns) const {
  const int64_t seconds = ns / NS_PER_S;
  const int64_t rest = ns % NS_PER_S;
  return seconds * settings_.timerClockHz + rest * settings_.timerClockHz / NS_PER_S;
}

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

void Renderer::HearCloseRequest(double expectedNs, double errorNs, double samples) {
  // The loop's gains for the nth request since it started: those of a least-squares line through
  // all n (for requests evenly spaced), until the line would span DLL_MEMORY_S.
  const double requestS = samples * periodNs_ * 1e-9;
  loopRequests_ = std::min(loopRequests_ + 1, std::max(2.0, DLL_MEMORY_S / requestS));
  const double n = loopRequests_;
  const double phaseGain = 2 * (2 * n - 1) / (n * (n + 1));
  const double periodGain = 6 / (n * (n + 1));
  const double heard = std::clamp(errorNs, -DLL_LARGEST_CLOSE_ERROR_NS, DLL_LARGEST_CLOSE_ERROR_NS);
  dllNs_ = expectedNs + phaseGain * heard;
  periodNs_ += periodGain * heard / samples;
}

void Renderer::UpdateMapping(int64_t nowNs, int count) {
  if (!settings_.followHostClock) return;
  if (requests_) requests_->push_back({nowNs, position_, count});
  ++requestsSeen_;
  if (!anchored_) {
    // Writes made before the output asked for anything sound from the start, the latency that
    // much longer for the whole run, so that none of them comes too late. Where the first
    // request fills the output's buffer ahead of time, the sound after it sounds the latency
    // after the host's time of that request.
    anchored_ = true;
    const hw::PortEvent* first = queue_.Front();
    anchorNs_ = first ? std::min(nowNs, first->timeNs) : nowNs;
    anchorSample_ = static_cast<double>(position_ + (settings_.outputFillsFirst ? count : 0)) + latencySamples_;
    return;
  }
  const double nowD = static_cast<double>(nowNs);
  if (requestsSeen_ == 2) {
    // The loop starts from the first request after the buffer was filled. Where the first filled
    // it, this one is the first that the output asked for as it plays: the sound starts here,
    // the latency after it (a sink may take its time to start).
    if (settings_.outputFillsFirst) {
      anchorSample_ = static_cast<double>(position_) + latencySamples_;
      anchorNs_ = nowNs;
    }
    dllNs_ = nowD;
    dllSample_ = position_;
    periodNs_ = 1 / nominalRate_;
    firstRequestNs_ = nowD;
    loopRequests_ = 1;
    return;
  }
  const auto samples = static_cast<double>(position_ - dllSample_);
  if (samples <= 0) return;
  const double expectedNs = dllNs_ + samples * periodNs_;
  const double errorNs = nowD - expectedNs;
  const double elapsedS = (nowD - firstRequestNs_) * 1e-9;

  if (errorNs > static_cast<double>(settings_.outputBufferNs)) {
    // Later than the output's buffer lasts: it ran dry for the rest. A gap counts once, at its
    // first late request; the requests that refill the buffer after it are late too.
    if (!dry_) {
      dry_ = true;
      dryRuns_.fetch_add(1, std::memory_order_relaxed);
      dryNs_.fetch_add(static_cast<int64_t>(errorNs) - settings_.outputBufferNs, std::memory_order_relaxed);
    }
  } else {
    dry_ = false;
  }
  if (locked_ && std::abs(errorNs) > static_cast<double>(settings_.latencyNs)) {
    if (settings_.outputKeepsTime) return;  // the output's clock ran on: the loop holds
    // The output or the whole program was held up for longer than the latency (stopped with
    // Ctrl-Z, say) and the output's clock may have shifted: the sound of that time is gone, and
    // no rate could catch it up. The loop and the mapping start again from here, with the
    // latency they had.
    anchorSample_ = SampleOfTime(nowNs) - errorNs * rate_;
    anchorNs_ = nowNs;
    dllNs_ = nowD;
    dllSample_ = position_;
    return;
  }

  if (settings_.requestsTimedClosely) {
    HearCloseRequest(expectedNs, errorNs, samples);
  } else {
    // A loop whose bandwidth narrows from a quick lock to one far below the request rate, so
    // that the bunching of the requests does not reach the mapping.
    const double bandwidthHz = DLL_FINAL_HZ + (DLL_START_HZ - DLL_FINAL_HZ) * std::exp(-elapsedS / DLL_NARROWING_S);
    const double omega = 2 * M_PI * bandwidthHz * samples * periodNs_ * 1e-9;
    const double heardErrorNs = std::clamp(errorNs, -DLL_LARGEST_ERROR_NS, DLL_LARGEST_ERROR_NS);
    dllNs_ = expectedNs + std::sqrt(2.0) * omega * heardErrorNs;
    periodNs_ += omega * omega * heardErrorNs / samples;
  }
  dllSample_ = position_;
  if (elapsedS < DLL_LOCK_S) return;

  // The mapping is the loop's: a sample sounds the latency after the host's time at which the
  // loop says it is asked for. Until the loop has locked, half a second after the output started to
  // play, the mapping is the one the start gave. Then it moves toward the loop's a small part of a
  // sample a request, so that not even the idle tone of the main menu steps (a jump of a twelfth
  // of a period makes one period of the idle tone a period of the space); only when the start
  // left it far off (an output slow to start) does it move there at once.
  const double loopSample = static_cast<double>(dllSample_) + (nowD - dllNs_) / periodNs_ + latencySamples_;
  if (!locked_) {
    locked_ = true;
    if (std::abs(loopSample - SampleOfTime(nowNs)) > LOCK_JUMP_S * settings_.sampleRate) {
      anchorSample_ = loopSample;
      anchorNs_ = nowNs;
    }
  }
  // The new rate takes effect from the next sample to render on; the mapping then moves toward
  // the loop's by at most a small part of a sample a request, so that nothing steps.
  const auto pivotNs = anchorNs_ + static_cast<int64_t>(std::floor((static_cast<double>(position_) - anchorSample_) / rate_));
  anchorSample_ = SampleOfTime(pivotNs);
  anchorNs_ = pivotNs;
  const double limit = settings_.maxRateCorrectionPpm * 1e-6 * nominalRate_;
  rate_ = std::clamp(1 / periodNs_, nominalRate_ - limit, nominalRate_ + limit);
  anchorSample_ += std::clamp(loopSample - SampleOfTime(nowNs), -LARGEST_MOVE_SAMPLES, LARGEST_MOVE_SAMPLES);
  ppm_.store((rate_ / nominalRate_ - 1) * 1e6, std::memory_order_relaxed);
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

bool Renderer::PassPauses(int64_t timeNs) {
  while (pausesPassed_ < knownPauses_.size() && timeNs > knownPauses_[pausesPassed_].atNs) {
    if (!knownPauses_[pausesPassed_].ended) return false;
    eventShiftNs_ = knownPauses_[pausesPassed_].shiftAfterNs;
    ++pausesPassed_;
  }
  return true;
}

void Renderer::Fill(float* out, int count, int64_t hostNowNs) {
  if (pauseChanges_.load(std::memory_order_acquire) != pauseChangesSeen_) {
    const std::lock_guard<std::mutex> lock(pauseMutex_);
    knownPauses_ = pauses_;
    pauseChangesSeen_ = pauseChanges_.load(std::memory_order_relaxed);
  }
  // The output's clock stood still while it was paused: its requests come that much later.
  const int64_t nowNs = hostNowNs - settings_.machineOriginNs - pausedNs_.load(std::memory_order_acquire);
  steps_.Reserve(count);
  UpdateMapping(nowNs, count);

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
  if (noise_) noise_->Add(out, count);
  position_ = end;
  rendered_.store(end, std::memory_order_release);
}

}  // namespace sound
