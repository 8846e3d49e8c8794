// What the sound servers' outputs share, whichever client library speaks to the server: the names
// the program's stream goes by, the check that a chosen output is there, and the listing of the
// outputs a server names.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "sound/live/audio_sink.h"

namespace sound {

// The application and the stream as a sound server and its mixers show them.
constexpr const char* OUTPUT_APPLICATION = "MARBLETON";
constexpr const char* OUTPUT_STREAM = "RTTY test signal";

// A server's outputs as its client library names them: each its name and its description.
using ServerSinks = std::vector<std::pair<std::string, std::string>>;

// True where `device` is empty (the server's default) or is the name of one of `sinks`; false,
// with the line that says so in `error`, where it is none of them.
bool ChosenOutputIsThere(const std::string& device, const ServerSinks& sinks, std::string& error);

// `sinks` as the outputs that --device takes; false, with `empty` as the reason, where there are
// none.
bool ListServerOutputs(const ServerSinks& sinks, const char* empty, std::vector<SoundOutputName>& outputs, std::string& error);

}  // namespace sound
