#include "sound/live/sound_system.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "sound/live/realtime_thread.h"

namespace sound {

namespace {

// How long the start waits for the output to play; a server that takes longer is not waited for.
constexpr int PLAYING_WAIT_MS = 5000;

// The renderer follows the machine's time on the host's clock, sounding on the sink as its
// buffering allows.
LiveSettings FollowingMachine(const hw::MachineTime& machine, const AudioSink& sink) {
  LiveSettings settings;
  settings.machineOriginNs = machine.PacingOriginNs();
  settings.latencyNs = sink.LatencyNs();
  return settings;
}

}  // namespace

SoundSystem::SoundSystem(std::unique_ptr<AudioSink> sink, hw::MachineTime& machine,
                         const SoundSettings& settings)
    : machine_(machine),
      settings_(settings),
      renderer_(speaker_.Queue(), settings_, FollowingMachine(machine, *sink)),
      sink_(std::move(sink)) {}

SoundSystem::~SoundSystem() { Close(); }

bool SoundSystem::Open() {
  const bool started = sink_->Start(renderer_, settings_.synth.sampleRate, error_);
  // The test begins once the output plays, so that its first sound is heard: a fresh sound
  // server's stream may take a second or two to start.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(PLAYING_WAIT_MS);
  while (started && !sink_->Playing() && !sink_->Lost() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  machine_.Idle();
  if (!started) return false;
  const std::lock_guard lock(state_);
  open_ = true;
  hw::InstallPortDevice(&speaker_);
  return true;
}

bool SoundSystem::Drain(double timeoutS) {
  if (!open_ || Lost()) return false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutS);
  auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
  // The time the program stood paused (Ctrl-Z) is not the output's: the deadline and the wait for
  // progress stand still meanwhile.
  auto lastLook = std::chrono::steady_clock::now();
  uint64_t resumesSeen = resumes_.load();
  auto lastProgress = lastLook;
  const auto waitedOut = [&](std::chrono::steady_clock::time_point now) {
    if (paused_.load() || resumes_.load() != resumesSeen) {
      resumesSeen = resumes_.load();
      deadline += now - lastLook;
      lastProgress = now;
    }
    lastLook = now;
    return now > deadline;
  };
  // Every write taken by the renderer...
  const uint64_t written = speaker_.Queue().Pushed();
  while (renderer_.EventsApplied() < written) {
    if (Lost() || waitedOut(std::chrono::steady_clock::now())) return false;
    pause();
  }
  // ...then rendered past its step's kernel, and through the device's buffer.
  const int64_t target = renderer_.LastEventSample() + renderer_.TailSamples() + sink_->BufferedSamples();
  int64_t last = renderer_.SamplesRendered();
  lastProgress = std::chrono::steady_clock::now();
  while (renderer_.SamplesRendered() < target) {
    const auto now = std::chrono::steady_clock::now();
    if (Lost() || waitedOut(now)) return false;
    if (renderer_.SamplesRendered() != last) {
      last = renderer_.SamplesRendered();
      lastProgress = now;
    } else if (now - lastProgress > std::chrono::milliseconds(500)) {
      return false;  // the output has stopped asking for samples
    }
    pause();
  }
  // What the device itself still holds.
  std::this_thread::sleep_for(std::chrono::nanoseconds(sink_->DeviceLatencyNs()));
  return true;
}

std::vector<std::string> SoundSystem::Finish(double timeoutS) {
  std::vector<std::string> told;
  if (!open_) {
    told.push_back("no sound was played: " + error_);
    return told;
  }
  const bool played = Drain(timeoutS);  // false at once when the output was lost
  if (Lost()) {
    told.push_back("the sound output went away during the run; the sound from then on was lost");
  } else if (!played) {
    told.push_back("the sound output stopped; the end of the sound was lost");
  }
  const Gaps gaps = sink_->GapsCounted();
  if (gaps.count != 0) {
    told.push_back("the sound output ran dry " + TimesAndLength(gaps) + "; the sound has gaps there");
  }
  if (const uint64_t late = renderer_.LateWrites()) {
    told.push_back(std::to_string(late) + (late == 1 ? " port write" : " port writes") +
                   " reached the sound output too late to be placed; their timing was lost, so the sound "
                   "was not exact");
  }
  // Where the sound was broken, a thread that ran without the priority it asked for may be why.
  if ((gaps.count != 0 || renderer_.LateWrites() != 0) && RealTimeRefused() != 0) {
    told.push_back(std::string("the sound output's thread ran without real-time priority (") +
                   std::strerror(RealTimeRefused()) + "), so a busy machine could hold it up");
  }
  Close();
  return told;
}

void SoundSystem::Pause(int64_t pacingNs) {
  const std::lock_guard lock(state_);
  if (!open_ || paused_) return;
  paused_ = true;
  pausedAtNs_ = pacingNs;
  renderer_.BeginPause(pacingNs - machine_.PacingOriginNs());
  sink_->Pause();
}

void SoundSystem::Resume(int64_t pacingNs) {
  const std::lock_guard lock(state_);
  if (!paused_) return;
  paused_ = false;
  ++resumes_;
  if (!open_) return;  // closed while paused: nothing to resume
  const int64_t pausedNs = std::max<int64_t>(0, pacingNs - pausedAtNs_);
  renderer_.EndPause(pausedNs);
  // The machine's time paused, on the host's clock, which the output keeps.
  sink_->Resume(static_cast<int64_t>(
      std::llround(static_cast<double>(pausedNs) * HostNsPerMachineNs(settings_.synth))));
}

void SoundSystem::Close() {
  const std::lock_guard lock(state_);
  if (!open_) return;
  hw::InstallPortDevice(nullptr);
  sink_->Stop();
  open_ = false;
}

}  // namespace sound
