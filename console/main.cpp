// The program's entry: the terminal stands in for the PC's console and the emulated speaker for
// its timer and speaker, then the main routine runs.
#include <unistd.h>

#include <cstdio>

#include "console/main_menu.h"
#include "hardware/sound_system.h"
#include "platform/console.h"
#include "platform/signals.h"
#include "platform/terminal.h"

namespace {

hw::SoundSystem* sound = nullptr;
bool soundOpen = false;

// Every way out but a signal: let what was keyed be heard to its end, then close the output.
void FinishSound(int) {
  if (soundOpen) {
    const bool played = sound->Drain(5.0);  // false at once when the output was lost
    if (sound->Lost()) {
      std::fputs("marbleton: the sound output went away during the run; the sound from then on was lost\n", stderr);
    } else if (!played) {
      std::fputs("marbleton: the sound output stopped; the end of the sound was lost\n", stderr);
    }
    sound->Close();
  } else {
    std::fprintf(stderr, "marbleton: no sound was played: %s\n", sound->Error().c_str());
  }
}

}  // namespace

int main() {
  platform::Terminal terminal(STDIN_FILENO, STDOUT_FILENO);
  platform::InstallConsole(&terminal);
  hw::SoundSystem soundSystem(hw::MakeSoundCardSink());
  sound = &soundSystem;
  {
    // The sound output's threads must not take the terminal's signals: a signal is then
    // always handled here, and held off here while the configuration file is replaced.
    const platform::BlockedSignals signalsHere(platform::terminal_modes::HandledSignals());
    soundOpen = soundSystem.Open();
  }
  terminal.SetExitHook(FinishSound);
  ExitProgram(RunMarbleton());
}
