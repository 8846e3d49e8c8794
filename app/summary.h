// What a sound file is, as JSON beside it: the program, the command line as given and the options
// as taken, the signal's level, what the channel and the noise really did to this file (the
// realised signal-to-noise ratio, each path's mean power and deepest fade), the samples clipped
// and the file's length. The realised ratio is the label's, with the channel's power gain over
// the file and the noise's realised variance in place of the ones the label assumes.
#pragma once

#include <string>
#include <vector>

#include "app/options.h"
#include "sound/channel/impairments.h"
#include "sound/file/wav_output.h"

namespace app {

std::string SummaryJson(const std::vector<std::string>& arguments, const Options& options, const sound::SoundSettings& settings,
                        const sound::FileStats& stats);

// A string as JSON writes it: quoted, with quotes, backslashes and control characters escaped,
// and any byte that is not UTF-8 as the character of its value.
std::string JsonString(const std::string& text);

}  // namespace app
