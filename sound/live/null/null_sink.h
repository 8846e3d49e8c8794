// The outputs that play nothing: one at a sound card's pace on the host's own clock, for a run
// without sound (SDL_AUDIODRIVER=dummy), so that the program runs in real time as it does on a
// card; and the output of a server that cannot be reached, which never starts.
#pragma once

#include <memory>
#include <string>

#include "sound/live/audio_sink.h"

namespace sound {

std::unique_ptr<AudioSink> MakeNullSink();
// An output whose start fails, saying `why`.
std::unique_ptr<AudioSink> MakeUnreachableSink(std::string why);

}  // namespace sound
