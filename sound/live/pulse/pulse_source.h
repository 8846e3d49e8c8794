// The sound server's input (PulseAudio, or PipeWire's pulse server): a card's input, or a sink's
// monitor, captured in small fragments so that its share of the latency stays small.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sound/live/audio_source.h"

namespace sound {

// The server's source of that name, or its default source.
std::unique_ptr<AudioSource> MakeSoundServerSource(const std::string& device = "");
// The server's sources, by their names and descriptions; false, with the reason, when none
// answers or it names none.
bool ListSoundServerInputs(std::vector<SoundOutputName>& inputs, std::string& error);

}  // namespace sound
