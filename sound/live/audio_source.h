// Where a sound input's samples come from in real time: a sound server's source (a card's input,
// or another stream's output through a sink's monitor), through the server's own client. The
// source writes what it captures into a ring on a thread of its own, as it captures it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sound/live/audio_sink.h"
#include "sound/live/capture_ring.h"
#include "sound/live/gap_ledger.h"

namespace sound {

class AudioSource {
 public:
  virtual ~AudioSource() = default;
  // Starts capturing mono float samples at `sampleRate` into `ring`; false, with the reason,
  // when it cannot.
  virtual bool Start(CaptureRing& ring, int sampleRate, std::string& error) = 0;
  virtual void Stop() = 0;
  // True once the input has gone away under the running program (its server stopped, the
  // device was unplugged).
  virtual bool Lost() const = 0;
  // The holes that the input told in what it captured, each counted once.
  virtual Gaps GapsCounted() const = 0;
  // How long a sample takes from the input's device to the ring, as the input last told it.
  virtual int64_t LatencyNs() const = 0;
};

// The sound input that `device` names (a server's source name), or the server's default.
std::unique_ptr<AudioSource> MakeSoundCardSource(const std::string& device = "");
// The sound inputs, by their names and descriptions; false, with the reason, when there are none.
bool ListSoundInputs(std::vector<SoundOutputName>& inputs, std::string& error);
// The input that `device` names, by its name or by a description that only one input has; false,
// with `problem` saying why in one line and naming the choices, when there is none or more than
// one.
bool FindSoundInput(const std::string& device, std::string& name, std::string& problem);

}  // namespace sound
