// The program's entry: the terminal stands in for the PC's console, the emulated speaker for
// its timer and speaker, and machine time, paced to the host's clock, for its processor; then
// the main routine runs.
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>

#include "console/main_menu.h"
#include "hardware/machine_time.h"
#include "hardware/sound_system.h"
#include "platform/console.h"
#include "platform/signals.h"
#include "platform/terminal.h"

namespace {

hw::SoundSystem* sound = nullptr;

// Every way out but a signal: let what was keyed be heard to its end, then close the output
// and say what was not heard as it was keyed.
void FinishSound(int) {
  for (const std::string& message : sound->Finish(5.0)) std::fprintf(stderr, "marbleton: %s\n", message.c_str());
}

}  // namespace

int main() {
  // The pacer's sleeps end within a few microseconds of their deadline, not the default 50.
  prctl(PR_SET_TIMERSLACK, 1UL);
  hw::MachineTime machine(hw::SystemClock(), hw::Pacing::kRealTime);
  hw::InstallMachine(&machine);
  platform::Terminal terminal(STDIN_FILENO, STDOUT_FILENO);
  platform::InstallConsole(&terminal);
  hw::SoundSystem soundSystem(hw::MakeSoundCardSink(), machine);
  sound = &soundSystem;
  {
    // The sound output's threads must not take the terminal's signals: a signal is then
    // always handled here, and held off here while the configuration file is replaced.
    const platform::BlockedSignals signalsHere(platform::terminal_modes::HandledSignals());
    soundSystem.Open();
  }
  terminal.SetExitHook(FinishSound);
  ExitProgram(RunMarbleton());
}
