// The sound server's own output (PulseAudio, or PipeWire's pulse server), with buffering of our
// choosing and the server's word when the sound ran dry.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sound/live/audio_sink.h"

namespace sound {

// True when a sound server answers (the one PULSE_SERVER or the session names); false, with the
// reason, when none does.
bool SoundServerAnswers(std::string& error);
// The server's sink of that name, or its default sink.
std::unique_ptr<AudioSink> MakeSoundServerSink(const std::string& device = "");
// The server's sinks, by their names and descriptions; false, with the reason, when there are
// none.
bool ListSoundServerOutputs(std::vector<SoundOutputName>& outputs, std::string& error);

}  // namespace sound
