// The command line. Without arguments the program is the PC program as it always was; the
// options add what a user of a Linux sound tool expects: a sound file, a chosen sound output,
// help and the version.
#pragma once

#include <string>

namespace app {

struct Options {
  enum Action { kRun, kHelp, kVersion, kListDevices };
  Action action = kRun;
  std::string wavPath;  // --wav FILE: the sound to FILE instead of a sound output
  std::string device;   // --device NAME: this sound output instead of the default one
  bool wav = false;
  bool chosenDevice = false;
};

// Reads the arguments after the program's name. False, with `problem` saying what was wrong in
// one line, when the command line is not one the program takes.
bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& problem);

// The usage: a line for each form, then a line for each option.
const char* Usage();
// "marbleton 0.2.0"
std::string VersionLine();

}  // namespace app
