#include "sound/live/renderer.h"

#include <algorithm>
#include <cmath>

namespace sound {

Renderer::Renderer(hw::EventQueue& queue, const SoundSettings& sound, const LiveSettings& live)
    : queue_(queue),
      hostNsPerMachineNs_(HostNsPerMachineNs(sound.synth)),
      machineOriginNs_(live.machineOriginNs),
      synth_(sound.synth),
      follower_(live, sound.synth, synth_.NominalRate()),
      impairments_(Impairments::For(sound.synth.sampleRate, sound.impairments)) {}

Renderer::~Renderer() = default;

int Renderer::TailSamples() const {
  return SpeakerSynth::STEP_TAIL + (impairments_ ? impairments_->TailSamples() : 0);
}

double Renderer::FirstWaitingNs() const {
  const hw::PortEvent* first = queue_.Front();
  return first ? static_cast<double>(first->timeNs) : NAN;
}

double Renderer::NextWriteNs() const {
  const hw::PortEvent* next = queue_.Front();
  if (next == nullptr) return INFINITY;
  int64_t shiftNs = 0;
  if (!pauses_.WouldPass(next->timeNs, shiftNs)) return -INFINITY;
  return static_cast<double>(next->timeNs - shiftNs);
}

void Renderer::Apply(const hw::PortEvent& event) {
  // A write earlier than what the last block rendered is too late for its place: it takes
  // effect where the sound now is.
  int64_t timeNs = event.timeNs;
  if (timeNs < horizonNs_) {
    late_.fetch_add(1, std::memory_order_relaxed);
    timeNs = horizonNs_;
  }
  const double at = std::max(static_cast<double>(synth_.Position()), synth_.Mapping().SampleOfTime(timeNs));
  synth_.Write(timeNs, event.port, event.value);
  lastWriteNs_ = static_cast<double>(timeNs);
  lastEventSample_.store(static_cast<int64_t>(std::ceil(at)), std::memory_order_relaxed);
  applied_.fetch_add(1, std::memory_order_release);
}

void Renderer::Fill(float* out, int count, const PlayTime& play) {
  if (given_ || feed_) {
    // The signal from outside at the output's own pace, through the channel.
    const int64_t at = rendered_.load(std::memory_order_relaxed);
    if (feed_) {
      feed_->Take(out, count);
    } else {
      const auto left = static_cast<int>(std::clamp<int64_t>(givenCount_ - at, 0, count));
      std::copy_n(given_ + at, left, out);
      std::fill(out + left, out + count, 0.0f);
    }
    if (impairments_) impairments_->Apply(out, count);
    rendered_.store(at + count, std::memory_order_release);
    return;
  }
  pauses_.TakeIn();
  // The output's clock stood still while it was paused: its requests come that much later. On a
  // machine slower than the host, the host's time since the start is that much less of its own.
  const double nowNs = (play.hostNs - static_cast<double>(machineOriginNs_)) / hostNsPerMachineNs_ -
                       static_cast<double>(pauses_.PausedNs());
  synth_.Reserve(count);
  if (watcher_) watcher_->Requested(static_cast<int64_t>(nowNs), synth_.Position(), count);
  if (const int64_t ticks = follower_.Follow(play, nowNs, synth_.Position(), *this, synth_.Mapping())) {
    synth_.Shift(ticks);
    horizonNs_ += static_cast<int64_t>(std::llround(static_cast<double>(ticks) * synth_.NsPerTick()));
  }

  const int64_t end = synth_.Position() + count;
  const int64_t horizonNs = synth_.Mapping().TimeOfSample(end);
  while (const hw::PortEvent* event = queue_.Front()) {
    if (!pauses_.Pass(event->timeNs)) break;
    hw::PortEvent shifted = *event;
    shifted.timeNs -= pauses_.WriteShiftNs();
    if (shifted.timeNs >= horizonNs) break;
    Apply(shifted);
    queue_.Pop();
  }
  synth_.RunTo(horizonNs);
  horizonNs_ = std::max(horizonNs_, horizonNs);

  synth_.Read(out, count);
  if (impairments_) impairments_->Apply(out, count);
  rendered_.store(end, std::memory_order_release);
}

}  // namespace sound
