// The emulated speaker with its renderer and sound output, as the program uses them: opened at
// start-up, installed on the port bus, and at the end played out up to the last port write.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hardware/machine_time.h"
#include "hardware/speaker.h"
#include "sound/live/audio_sink.h"
#include "sound/live/renderer.h"

namespace sound {

class SoundSystem {
 public:
  // The sound follows `machine`'s time, which its pacer keeps at or behind the host's clock.
  SoundSystem(std::unique_ptr<AudioSink> sink, hw::MachineTime& machine, const SoundSettings& settings);
  ~SoundSystem();

  // Starts the output and installs the speaker on the port bus; false, with Error() saying
  // why, when no sound output could be opened (the quiet device then stays in place). The
  // machine idles while the output opens: it goes on from the host's time afterwards.
  bool Open();
  // Asked before Open: the output holds less ahead of its device (AudioSink::HoldLess).
  void HoldLess() { sink_->HoldLess(); }
  // Waits until everything up to the last port write has been played, for at most
  // `timeoutS` seconds; false when the output stopped taking samples or was lost.
  bool Drain(double timeoutS);
  // True once the sound output has gone away: what was keyed from then on was not heard.
  bool Lost() const { return open_.load() && sink_->Lost(); }
  void Close();
  // The program stops (Ctrl-Z) at the pacing clock's time `pacingNs` (MachineTime::PacingNowNs),
  // and goes on at `pacingNs`: the output pauses meanwhile, with what it holds, and what was keyed
  // sounds on after it, nothing lost and no gap told. From the job control thread, at any time,
  // the end's drain and close included: the output's state has one owner, its lock, so that a
  // pause never reaches an output being closed, and the drain waits out the time paused.
  void Pause(int64_t pacingNs);
  void Resume(int64_t pacingNs);
  // The end of the run: what was keyed is played out to its end and the output closed. What the
  // listener did not hear as it was keyed comes back as messages, one each, none when the sound
  // was whole.
  std::vector<std::string> Finish(double timeoutS);

  const std::string& Error() const { return error_; }
  // How long a sample rendered now takes to be heard: what the output holds, its device's latency
  // within it.
  int64_t OutputLatencyNs() const {
    return static_cast<int64_t>(sink_->BufferedSamples() * 1e9 / settings_.synth.sampleRate);
  }
  hw::EmulatedSpeaker& Speaker() { return speaker_; }
  Renderer& GetRenderer() { return renderer_; }

 private:
  hw::MachineTime& machine_;
  SoundSettings settings_;
  hw::EmulatedSpeaker speaker_;
  Renderer renderer_;
  std::unique_ptr<AudioSink> sink_;
  // The output's state, changed under the lock alone: opened, closed, paused, resumed.
  std::mutex state_;
  std::atomic<bool> open_{false};
  std::atomic<bool> paused_{false};
  std::atomic<uint64_t> resumes_{0};
  int64_t pausedAtNs_ = 0;
  std::string error_;
};

}  // namespace sound
