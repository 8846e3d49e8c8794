#include "app/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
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

// A whole decimal number from `lowest` to `highest`, nothing before or after it.
bool WholeNumber(const std::string& text, unsigned long long lowest, unsigned long long highest, unsigned long long& value) {
  if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  value = std::strtoull(text.c_str(), nullptr, 10);
  return errno == 0 && value >= lowest && value <= highest;
}

// A decimal number, with a sign and a fraction if need be, from `lowest` to `highest`.
bool Number(const std::string& text, double lowest, double highest, double& value) {
  if (text.empty() || text.find_first_not_of("+-.0123456789") != std::string::npos) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  return errno == 0 && end == text.c_str() + text.size() && std::isfinite(value) && value >= lowest && value <= highest;
}


}  // namespace

bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& problem) {
  options = Options{};
  problem.clear();
  bool help = false, version = false, list = false;
  bool rate = false, snr = false, seed = false, clock = false;
  // The same option twice is a mistake: which of the two was meant?
  const auto once = [&problem](bool& given, const char* name) {
    if (given && problem.empty()) problem = std::string(name) + " is given more than once";
    given = true;
  };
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
    } else if (TakeValue("--rate", argc, argv, i, value, problem)) {
      once(rate, "--rate");
      unsigned long long hz = 0;
      if (problem.empty() && !WholeNumber(value, LOWEST_RATE, HIGHEST_RATE, hz)) {
        problem = "--rate " + value + ": the sample rate is a whole number of Hz from 8000 to 192000";
      }
      options.sampleRate = static_cast<int>(hz);
    } else if (TakeValue("--snr", argc, argv, i, value, problem)) {
      once(snr, "--snr");
      if (problem.empty() && !Number(value, LOWEST_SNR_DB, HIGHEST_SNR_DB, options.snrDb)) {
        problem = "--snr " + value + ": the signal-to-noise ratio is a number of dB from -20 to 60";
      }
      options.noise = true;
    } else if (TakeValue("--seed", argc, argv, i, value, problem)) {
      once(seed, "--seed");
      unsigned long long n = 0;
      if (problem.empty() && !WholeNumber(value, 0, UINT64_MAX, n)) {
        problem = "--seed " + value + ": the seed is a whole number from 0 to 18446744073709551615";
      }
      options.seed = n;
    } else if (TakeValue("--timer-clock", argc, argv, i, value, problem)) {
      once(clock, "--timer-clock");
      unsigned long long hz = 0;
      if (value == "pc") {
        hz = PC_TIMER_CLOCK;
      } else if (problem.empty() && !WholeNumber(value, LOWEST_TIMER_CLOCK, HIGHEST_TIMER_CLOCK, hz)) {
        problem = "--timer-clock " + value + ": the timer's clock is pc or a whole number of Hz from 100000 to 10000000";
      }
      options.timerClockHz = static_cast<uint32_t>(hz);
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
  return "Usage: marbleton [--wav FILE | --device NAME] [--rate HZ] [--snr DB [--seed N]] [--timer-clock HZ|pc]\n"
         "       marbleton --list-devices | --help | --version\n"
         "RTTY test signals: steady tones, sweeps and ITA2 text keyed by audio frequency-shift keying,\n"
         "from full-screen menus; the test runs in the terminal, the sound on the default output.\n"
         "\n"
         "  --wav FILE           write the sound to FILE (mono, 16-bit WAV) instead of playing it\n"
         "  --device NAME        play the sound on the sound output NAME (see --list-devices)\n"
         "  --rate HZ            the sample rate, 8000 to 192000 (default 48000)\n"
         "  --snr DB             add white Gaussian noise at DB in a 2500 Hz bandwidth, -20 to 60\n"
         "  --seed N             the noise's seed, a whole number from 0 (default 1)\n"
         "  --timer-clock HZ|pc  the emulated timer's input clock, 100000 to 10000000, or pc for\n"
         "                       1193182 (default 1331000: every tone at the frequency named)\n"
         "  --list-devices       list the names that --device takes, one a line\n"
         "  -h, --help           show this help\n"
         "  --version            show the version\n";
}

std::string VersionLine() { return std::string("marbleton ") + MARBLETON_VERSION; }

}  // namespace app
