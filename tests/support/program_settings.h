// The sound as the program sets it up, for tests and benchmarks: its timer at the program's
// own clock, everything else as it comes.
#pragma once

#include "keying/tone.h"
#include "sound/channel/impairments.h"

namespace test {

inline sound::SoundSettings ProgramSoundSettings() {
  sound::SoundSettings settings;
  settings.synth.timerClockHz = TIMER_CLOCK;
  return settings;
}

}  // namespace test
