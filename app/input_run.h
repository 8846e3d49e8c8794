// A run with a signal from outside in place of the program's sound: the input read whole and
// taken to the file's rate (and off it, as a card off its clock takes samples), its level planned
// from its own power in the label's band, then through the channel into the sound file, with the
// summary beside it. No screen, no keys.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/options.h"
#include "sound/channel/impairments.h"
#include "sound/channel/level_plan.h"

namespace app {

// Every level of the sound for a signal of `shape`.
using PlanForSignal = std::function<sound::SoundSettings(const sound::SignalShape& shape)>;

// The run, to its end: its exit status (0; 1 where the input cannot be read or the file cannot
// be opened; 3 where the file or the summary is not whole; 128 and the signal's number where a
// signal ended it, the file then holding the sound up to there). `arguments` for the summary;
// `missing` the standard descriptors that were not open at the start.
int RunInput(Options options, const PlanForSignal& plan, std::vector<std::string> arguments, int missing);

}  // namespace app
