// PipeWire's own stream as a sound output: a node in its graph, timed by the graph's driver, with
// as much queued ahead as a busy machine needs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sound/live/audio_sink.h"

namespace sound {

// True when a PipeWire server answers and has a sink to play on; false, with the reason, when
// not.
bool PipeWireAnswers(std::string& error);
// The server's sink of that node name, or its default sink.
std::unique_ptr<AudioSink> MakePipeWireSink(const std::string& device = "");
// The server's sinks, by node name and description; false, with the reason, when there are none.
bool ListPipeWireOutputs(std::vector<SoundOutputName>& outputs, std::string& error);

}  // namespace sound
