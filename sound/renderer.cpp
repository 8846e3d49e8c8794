#include "sound/renderer.h"

#include <algorithm>
#include <cmath>

namespace sound {
namespace {

constexpr int64_t NS_PER_S = 1'000'000'000;
// The band-limited step: a Kaiser-windowed sinc cut off at 20 kHz (at 48 kHz), whose stop band
// begins below the Nyquist frequency, so harmonics above it are gone before they could fold.
constexpr double CUTOFF_HZ = 20000;
constexpr double KAISER_BETA = 8.0;
// How the sound card's real rate is followed: the timing error is smoothed over seconds, and
// each sample of lasting error moves the assumed rate by one part per million, so the latency
// settles within about twenty seconds and is then held.
constexpr double ERROR_SMOOTHING_S = 2.0;
constexpr double PPM_PER_SAMPLE_OF_ERROR = 1.0;
// The start of the output is spent learning how far ahead of real time the device asks.
constexpr double WARM_UP_S = 1.0;
// The channel model runs at most this long a slice before its transitions are placed.
constexpr int64_t MODEL_SLICES_PER_S = 100;

}  // namespace

Renderer::Renderer(hw::EventQueue& queue, RendererSettings settings)
    : queue_(queue),
      settings_(settings),
      highPassCoefficient_(std::exp(-2 * M_PI * settings.highPassHz / settings.sampleRate)),
      nominalRate_(static_cast<double>(settings.sampleRate) / NS_PER_S),
      rate_(nominalRate_),
      latencySamples_(static_cast<double>(settings.latencyNs) * nominalRate_) {
  transitions_.reserve(4096);
  if (!settings.followHostClock) {
    // A file: sample n is machine time n / rate, a fixed latency later.
    anchored_ = true;
    anchorSample_ = latencySamples_;
    warmUpBlocks_ = -1;
  }
  ring_.assign(1 << 14, 0.0f);
  ringMask_ = ring_.size() - 1;

  kernel_.assign((KERNEL_PHASES + 1) * KERNEL_TAPS, 0.0f);
  const double halfWidth = KERNEL_TAPS / 2.0;
  const double cutoff = 2 * CUTOFF_HZ / settings.sampleRate;
  const double windowNorm = std::cyl_bessel_i(0.0, KAISER_BETA);
  for (int phase = 0; phase <= KERNEL_PHASES; ++phase) {
    const double fraction = static_cast<double>(phase) / KERNEL_PHASES;
    double taps[KERNEL_TAPS];
    double sum = 0;
    for (int k = 0; k < KERNEL_TAPS; ++k) {
      const double t = k - fraction - halfWidth;  // time from the kernel's centre, in samples
      const double x = cutoff * t;
      const double sinc = x == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
      const double r = t / halfWidth;
      const double window = std::abs(r) >= 1 ? 0.0 : std::cyl_bessel_i(0.0, KAISER_BETA * std::sqrt(1 - r * r)) / windowNorm;
      taps[k] = cutoff * sinc * window;
      sum += taps[k];
    }
    // Every phase sums to exactly one, so each step lands at exactly its height.
    for (int k = 0; k < KERNEL_TAPS; ++k) kernel_[static_cast<size_t>(phase * KERNEL_TAPS + k)] = static_cast<float>(taps[k] / sum);
  }
}

int64_t Renderer::TickOfTime(int64_t ns) const {
  const int64_t seconds = ns / NS_PER_S;
  const int64_t rest = ns % NS_PER_S;
  return seconds * settings_.timerClockHz + rest * settings_.timerClockHz / NS_PER_S;
}

double Renderer::SampleOfTime(int64_t ns) const {
  return anchorSample_ + static_cast<double>(ns - anchorNs_) * rate_;
}

double Renderer::SampleOfTick(int64_t tick) const {
  const int64_t clock = settings_.timerClockHz;
  const int64_t wholeNs = tick / clock * NS_PER_S - anchorNs_;
  const double partNs = static_cast<double>(tick % clock) * NS_PER_S / static_cast<double>(clock);
  return anchorSample_ + (static_cast<double>(wholeNs) + partNs) * rate_;
}

void Renderer::UpdateMapping(int64_t nowNs, int count) {
  if (!settings_.followHostClock) return;
  if (!anchored_) {
    // Writes made before the output asked for its first samples sound from its first sample on,
    // the latency then that much longer for the whole run, so that none of them comes too late.
    anchored_ = true;
    const hw::PortEvent* first = queue_.Front();
    anchorNs_ = first ? std::min(nowNs, first->timeNs) : nowNs;
    anchorSample_ = static_cast<double>(position_) + latencySamples_;
    return;
  }
  // How far the device's requests run ahead of the mapping, less what they did at the start.
  const double error = static_cast<double>(position_) + latencySamples_ - SampleOfTime(nowNs);
  if (warmUpBlocks_ >= 0) {
    warmUpSum_ += error;
    ++warmUpBlocks_;
    if (static_cast<double>(position_) >= WARM_UP_S * settings_.sampleRate) {
      errorBaseline_ = warmUpSum_ / warmUpBlocks_;
      warmUpBlocks_ = -1;
    }
    return;
  }
  if (std::abs(error - errorBaseline_) > latencySamples_) {
    // The output or the whole program was held up for longer than the latency (stopped with
    // Ctrl-Z, say): the sound of that time is gone, and no rate could catch it up. The mapping
    // starts again from here, with the latency it had.
    anchorNs_ = nowNs;
    anchorSample_ = static_cast<double>(position_) + latencySamples_ - errorBaseline_;
    filteredError_ = 0;
    return;
  }
  const double alpha = std::min(1.0, count / (ERROR_SMOOTHING_S * settings_.sampleRate));
  filteredError_ += (error - errorBaseline_ - filteredError_) * alpha;
  const double limit = settings_.maxRateCorrectionPpm;
  // In steps of a hundredth of a part per million, so that a mapping with nothing to correct
  // stays exactly as it is.
  const double ppm = std::round(std::clamp(filteredError_ * PPM_PER_SAMPLE_OF_ERROR, -limit, limit) * 100) / 100;
  if (ppm == appliedPpm_) return;
  anchorSample_ = SampleOfTime(nowNs);
  anchorNs_ = nowNs;
  appliedPpm_ = ppm;
  rate_ = nominalRate_ * (1 + ppm * 1e-6);
  ppm_.store(ppm, std::memory_order_relaxed);
}

void Renderer::AddStep(double position, float delta) {
  const double whole = std::floor(position);
  const auto phase = static_cast<int>(std::lround((position - whole) * KERNEL_PHASES));
  const float* taps = &kernel_[static_cast<size_t>(phase * KERNEL_TAPS)];
  const auto first = static_cast<size_t>(static_cast<int64_t>(whole));
  for (int k = 0; k < KERNEL_TAPS; ++k) ring_[(first + static_cast<size_t>(k)) & ringMask_] += delta * taps[k];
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
    AddStep(at, delta);
  }
  if (lateStep != 0) {
    if (recorded_) recorded_->push_back(earliest);
    AddStep(earliest, lateStep);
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

void Renderer::Fill(float* out, int count, int64_t hostNowNs) {
  const int64_t nowNs = hostNowNs - settings_.machineOriginNs;
  if (static_cast<size_t>(count) + KERNEL_TAPS + 2 > ring_.size()) {
    // A larger block than ever before: grow the ring once, keeping what is pending in it.
    size_t size = ring_.size();
    while (size < static_cast<size_t>(count) + KERNEL_TAPS + 2) size <<= 1;
    std::vector<float> grown(size, 0.0f);
    for (int64_t i = position_; i < position_ + KERNEL_TAPS + 2; ++i) {
      grown[static_cast<size_t>(i) & (size - 1)] = ring_[static_cast<size_t>(i) & ringMask_];
    }
    ring_.swap(grown);
    ringMask_ = size - 1;
  }
  UpdateMapping(nowNs, count);

  const int64_t end = position_ + count;
  const auto horizonNs = anchorNs_ + static_cast<int64_t>(std::floor((static_cast<double>(end) - anchorSample_) / rate_));
  while (const hw::PortEvent* event = queue_.Front()) {
    if (event->timeNs >= horizonNs) break;
    Apply(*event);
    queue_.Pop();
  }
  RunModelTo(TickOfTime(horizonNs));
  PlaceTransitions();
  horizonNs_ = std::max(horizonNs_, horizonNs);

  const double a = highPassCoefficient_;
  for (int n = 0; n < count; ++n) {
    float& pending = ring_[static_cast<size_t>(position_ + n) & ringMask_];
    integrator_ += pending;
    pending = 0;
    highPassOut_ = a * (highPassOut_ + integrator_ - highPassIn_);
    highPassIn_ = integrator_;
    out[n] = static_cast<float>(settings_.amplitude * highPassOut_);
  }
  position_ = end;
  rendered_.store(end, std::memory_order_release);
}

}  // namespace sound
