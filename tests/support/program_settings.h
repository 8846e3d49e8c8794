// The renderer as the program sets it up, for tests and benchmarks: its timer at the program's
// own clock, everything else as it comes.
#pragma once

#include "keying/tone.h"
#include "sound/live/renderer.h"

namespace test {

inline sound::RendererSettings ProgramRendererSettings() {
  sound::RendererSettings settings;
  settings.timerClockHz = TIMER_CLOCK;
  return settings;
}

}  // namespace test
