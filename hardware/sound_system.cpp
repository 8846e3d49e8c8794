/*
 * Joins the emulated speaker to an audio output: port writes queue in the speaker, the renderer
 * takes them from that queue, and the sink is started on the renderer. Drain works only between a
 * successful Open and Close, which the destructor also calls.
 */
#include "hardware/sound_system.h"

#include <chrono>
#include <thread>

namespace hw {

SoundSystem::SoundSystem(std::unique_ptr<AudioSink> sink, RendererSettings settings)
    : settings_(settings), renderer_(speaker_.Queue(), settings), sink_(std::move(sink)) {}

SoundSystem::~SoundSystem() { Close(); }

bool SoundSystem::Open() {
  // The speaker is installed only once the sink has started, so a failed start leaves the ports
  // with their present device.
  if (!sink_->Start(renderer_, settings_.sampleRate, error_)) return false;
  open_ = true;
  InstallPortDevice(&speaker_);
  return true;
}

bool SoundSystem::Drain(double timeoutS) {
  if (!open_ || Lost()) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutS);
  auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
  // Every write taken by the renderer...
  const uint64_t written = speaker_.Queue().Pushed();
  // The count was taken once, so writes queued during the wait do not prolong it.
  while (renderer_.EventsApplied() < written) {
    if (Lost() || std::chrono::steady_clock::now() > deadline) return false;
    pause();
  }
  // ...then rendered past its step's kernel, and through the device's buffer.
  const int64_t target = renderer_.LastEventSample() + 2 * Renderer::KERNEL_TAPS + sink_->BufferedSamples();
  int64_t last = renderer_.SamplesRendered();
  auto lastProgress = std::chrono::steady_clock::now();
  while (renderer_.SamplesRendered() < target) {
    const auto now = std::chrono::steady_clock::now();
    if (Lost() || now > deadline) return false;
    if (renderer_.SamplesRendered() != last) {
      last = renderer_.SamplesRendered();
      // Any new sample restarts the 500 ms stall limit; the overall deadline stays fixed across
      // both waits.
      lastProgress = now;
    } else if (now - lastProgress > std::chrono::milliseconds(500)) {
      return false;  // the output has stopped asking for samples
    }
    pause();
  }
  // What the sound server itself still holds.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  return true;
}

void SoundSystem::Close() {
  if (!open_) return;
  InstallPortDevice(nullptr);
  sink_->Stop();
  open_ = false;
}

}  // namespace hw
