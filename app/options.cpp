#include "app/options.h"

#include <cstring>

namespace app {
namespace {

// "--name VALUE" or "--name=VALUE": true when `argument` is the option, with the value taken.
bool TakeValue(const char* name, int argc, const char* const* argv, int& i, std::string& value, std::string& problem) {
  const char* argument = argv[i];
  const size_t length = std::strlen(name);
  if (std::strncmp(argument, name, length) != 0 || (argument[length] != '\0' && argument[length] != '=')) {
    return false;
  }
  if (argument[length] == '=') {
    value = argument + length + 1;
  } else if (i + 1 < argc) {
    value = argv[++i];
  } else {
    problem = std::string(name) + " needs a value";
    return true;
  }
  if (value.empty()) problem = std::string(name) + " needs a value";
  return true;
}

}  // namespace

bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& problem) {
  options = Options{};
  problem.clear();
  bool help = false, version = false, list = false;
  for (int i = 0; i < argc && problem.empty(); ++i) {
    const char* argument = argv[i];
    std::string value;
    if (TakeValue("--wav", argc, argv, i, value, problem)) {
      if (options.wav && problem.empty()) problem = "--wav is given more than once";
      options.wav = true;
      options.wavPath = value;
    } else if (TakeValue("--device", argc, argv, i, value, problem)) {
      if (options.chosenDevice && problem.empty()) problem = "--device is given more than once";
      options.chosenDevice = true;
      options.device = value;
    } else if (!std::strcmp(argument, "--list-devices")) {
      list = true;
    } else if (!std::strcmp(argument, "--help") || !std::strcmp(argument, "-h")) {
      help = true;
    } else if (!std::strcmp(argument, "--version")) {
      version = true;
    } else if (argument[0] == '-' && argument[1] != '\0') {
      problem = std::string("unknown option ") + argument;
    } else {
      problem = std::string("unexpected argument ") + argument;
    }
  }
  if (problem.empty() && options.wav && options.chosenDevice) {
    problem = "--wav and --device do not go together: the sound goes to a file or to a sound output";
  }
  if (!problem.empty()) return false;
  options.action = help ? Options::kHelp : version ? Options::kVersion : list ? Options::kListDevices : Options::kRun;
  return true;
}

const char* Usage() {
  return "Usage: marbleton [--wav FILE | --device NAME]\n"
         "       marbleton --list-devices | --help | --version\n"
         "RTTY test signals: steady tones, sweeps and ITA2 text keyed by audio frequency-shift keying,\n"
         "from full-screen menus; the test runs in the terminal, the sound on the default output.\n"
         "\n"
         "  --wav FILE      write the sound to FILE (48 kHz, mono, 16-bit WAV) instead of playing it\n"
         "  --device NAME   play the sound on the sound output NAME (see --list-devices)\n"
         "  --list-devices  list the names that --device takes, one a line\n"
         "  --help          show this help\n"
         "  --version       show the version\n";
}

std::string VersionLine() { return std::string("marbleton ") + MARBLETON_VERSION; }

}  // namespace app
