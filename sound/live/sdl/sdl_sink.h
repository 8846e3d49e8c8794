// The sound card through SDL (ALSA, and what else SDL serves), on a clock of its own that follows
// the card's requests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sound/live/audio_sink.h"

namespace sound {

std::unique_ptr<AudioSink> MakeSdlSink(const std::string& device = "");
bool ListSdlOutputs(std::vector<SoundOutputName>& outputs, std::string& error);

}  // namespace sound
