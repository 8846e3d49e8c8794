// Which sound input the program takes: a sound server's (PulseAudio, or PipeWire's pulse server)
// through the pulse protocol's client, which both servers speak; where none answers, there is
// none.
#include "sound/live/audio_source.h"
#include "sound/live/pulse/pulse_source.h"

namespace sound {

std::unique_ptr<AudioSource> MakeSoundCardSource(const std::string& device) {
  return MakeSoundServerSource(device);
}

bool ListSoundInputs(std::vector<SoundOutputName>& inputs, std::string& error) {
  return ListSoundServerInputs(inputs, error);
}

bool FindSoundInput(const std::string& device, std::string& name, std::string& problem) {
  std::vector<SoundOutputName> inputs;
  std::string error;
  ListSoundInputs(inputs, error);
  return FindByName(inputs, error, "input", device, name, problem);
}

}  // namespace sound
