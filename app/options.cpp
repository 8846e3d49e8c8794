#include "app/options.h"

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/same_file.h"
#include "console/calibration.h"
#include "console/text_transmission.h"
#include "platform/files.h"
#include "sound/channel/rx_filter.h"

namespace app {
namespace {

// A whole decimal number from `lowest` to `highest`, nothing before or after it.
bool WholeNumber(const std::string& text, unsigned long long lowest, unsigned long long highest,
                 unsigned long long& value) {
  if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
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
  return errno == 0 && end == text.c_str() + text.size() && std::isfinite(value) && value >= lowest &&
         value <= highest;
}

}  // namespace

bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& problem) {
  options = Options{};
  problem.clear();
  enum : int {
    kWav = 1000,
    kDevice,
    kRate,
    kSnr,
    kSeed,
    kTimerClock,
    kChannel,
    kOffset,
    kClockPpm,
    kTruth,
    kLeadIn,
    kKeyGap,
    kFormat,
    kLevel,
    kSummary,
    kDrift,
    kRxFilter,
    kQrn,
    kCarrier,
    kQrm,
    kQrmText,
    kListDevices,
    kHelp,
    kVersion
  };
  static const option LONG_OPTIONS[] = {
      {"wav", required_argument, nullptr, kWav},
      {"device", required_argument, nullptr, kDevice},
      {"rate", required_argument, nullptr, kRate},
      {"snr", required_argument, nullptr, kSnr},
      {"seed", required_argument, nullptr, kSeed},
      {"timer-clock", required_argument, nullptr, kTimerClock},
      {"channel", required_argument, nullptr, kChannel},
      {"offset", required_argument, nullptr, kOffset},
      {"clock-ppm", required_argument, nullptr, kClockPpm},
      {"truth", required_argument, nullptr, kTruth},
      {"lead-in", required_argument, nullptr, kLeadIn},
      {"key-gap", required_argument, nullptr, kKeyGap},
      {"format", required_argument, nullptr, kFormat},
      {"level", required_argument, nullptr, kLevel},
      {"summary", required_argument, nullptr, kSummary},
      {"drift", required_argument, nullptr, kDrift},
      {"rx-filter", required_argument, nullptr, kRxFilter},
      {"qrn", required_argument, nullptr, kQrn},
      {"carrier", required_argument, nullptr, kCarrier},
      {"qrm", required_argument, nullptr, kQrm},
      {"qrm-text", required_argument, nullptr, kQrmText},
      {"list-devices", no_argument, nullptr, kListDevices},
      {"help", no_argument, nullptr, kHelp},
      {"version", no_argument, nullptr, kVersion},
      {nullptr, 0, nullptr, 0},
  };
  // getopt_long reads a program's arguments: the program's name first, then these. It reorders
  // the pointers, never the strings.
  std::vector<char*> arguments{const_cast<char*>("marbleton")};
  for (int i = 0; i < argc; ++i) arguments.push_back(const_cast<char*>(argv[i]));
  arguments.push_back(nullptr);
  const int count = static_cast<int>(arguments.size()) - 1;
  optind = 0;  // from the start, every time
  opterr = 0;  // the problems are said here, in one line
  bool help = false, version = false, list = false;
  bool given[kVersion - kWav + 1] = {};
  std::string rxFilterText;  // --rx-filter as given
  bool channels = false;     // --channel help
  const auto nameOf = [](int id) { return std::string("--") + LONG_OPTIONS[id - kWav].name; };
  for (int id;
       problem.empty() && (id = getopt_long(count, arguments.data(), ":h", LONG_OPTIONS, nullptr)) != -1;) {
    if (id == '?' && optopt >= kWav) {
      problem = nameOf(optopt) + " takes no value";
      break;
    }
    if (id == '?') {
      // The option as it was written, without a value joined to it.
      const std::string written =
          optopt ? std::string("-") + static_cast<char>(optopt) : arguments[static_cast<size_t>(optind - 1)];
      const std::string option = written.substr(0, written.find('='));
      // A shortening that more than one option begins with: which was meant?
      std::string candidates;
      int matching = 0;
      for (const struct option* known = LONG_OPTIONS;
           known->name && option.size() > 2 && option.rfind("--", 0) == 0; ++known) {
        if (std::strncmp(known->name, option.c_str() + 2, option.size() - 2) != 0) continue;
        candidates += (matching++ == 0 ? "--" : " or --") + std::string(known->name);
      }
      problem =
          matching > 1 ? "option " + option + " is ambiguous: " + candidates : "unknown option " + option;
      break;
    }
    if (id == ':') {
      problem = nameOf(optopt) + " needs a value";
      break;
    }
    if (id == 'h') id = kHelp;
    const std::string value = optarg ? optarg : "";
    if (optarg && value.empty()) {
      problem = nameOf(id) + " needs a value";
      break;
    }
    // The same option with a value twice is a mistake: which of the two was meant?
    if (optarg && given[id - kWav] && id != kCarrier && id != kQrm) {
      problem = nameOf(id) + " is given more than once";
      break;
    }
    given[id - kWav] = true;
    switch (id) {
      case kWav:
        options.wav = true;
        options.wavPath = value;
        break;
      case kDevice:
        options.chosenDevice = true;
        options.device = value;
        break;
      case kRate: {
        unsigned long long hz = 0;
        if (!WholeNumber(value, LOWEST_RATE, HIGHEST_RATE, hz)) {
          problem = "--rate " + value + ": the sample rate is a whole number of Hz from 8000 to 192000";
        }
        options.sampleRate = static_cast<int>(hz);
        break;
      }
      case kSnr:
        if (!Number(value, LOWEST_SNR_DB, HIGHEST_SNR_DB, options.snrDb)) {
          problem = "--snr " + value + ": the signal-to-noise ratio is a number of dB from -20 to 60";
        }
        options.noise = true;
        break;
      case kSeed: {
        unsigned long long n = 0;
        if (!WholeNumber(value, 0, UINT64_MAX, n)) {
          problem = "--seed " + value + ": the seed is a whole number from 0 to 18446744073709551615";
        }
        options.seed = n;
        break;
      }
      case kTimerClock: {
        unsigned long long hz = PC_TIMER_CLOCK;
        if (value != "pc" && !WholeNumber(value, LOWEST_TIMER_CLOCK, HIGHEST_TIMER_CLOCK, hz)) {
          problem = "--timer-clock " + value +
                    ": the timer's clock is pc or a whole number of Hz from 100000 to 10000000";
        }
        options.timerClockHz = static_cast<uint32_t>(hz);
        break;
      }
      case kChannel:
        options.channelText = value;
        if (value == "help") {
          channels = true;
        } else if (!sound::ParseChannel(value, options.channel)) {
          problem = "--channel " + value +
                    ": the channel is a name that --channel help lists (good, moderate, poor, flutter, flat, "
                    "mid-moderate...) or paths "
                    "DELAY_MS:SPREAD_HZ[:SHIFT_HZ[:GAIN_DB]] apart by commas, up to 4, each delay 0 to 10 "
                    "ms, spread 0.01 to "
                    "30 Hz, shift -100 to 100 Hz and gain -40 to 0 dB";
        }
        break;
      case kOffset:
        if (!Number(value, -LARGEST_OFFSET_HZ, LARGEST_OFFSET_HZ, options.offsetHz)) {
          problem = "--offset " + value + ": the receiver's offset is a number of Hz from -1000 to 1000";
        }
        break;
      case kDrift:
        if (!Number(value, -LARGEST_DRIFT_HZ_PER_MIN, LARGEST_DRIFT_HZ_PER_MIN, options.driftHzPerMin)) {
          problem = "--drift " + value + ": the drift is a number of Hz a minute from -100 to 100";
        }
        break;
      case kRxFilter: {
        // Its range depends on the rate: checked once every option is read.
        const size_t colon = value.find(':');
        if (value == "ssb") {
          options.rxLowHz = sound::RxFilter::SSB_LOW_HZ;
          options.rxHighHz = sound::RxFilter::SSB_HIGH_HZ;
        } else if (colon == std::string::npos ||
                   !Number(value.substr(0, colon), 0, HIGHEST_RATE, options.rxLowHz) ||
                   !Number(value.substr(colon + 1), 1, HIGHEST_RATE, options.rxHighHz)) {
          options.rxLowHz = options.rxHighHz = -1;
        }
        rxFilterText = value;
        break;
      }
      case kCarrier: {
        // Its frequency's range depends on the rate: checked once every option is read.
        const size_t colon = value.find(':');
        double hz = 0, db = 0;
        if (options.carriers.size() == MOST_CARRIERS || colon == std::string::npos ||
            !Number(value.substr(0, colon), 1, HIGHEST_RATE, hz) ||
            !Number(value.substr(colon + 1), -40, 40, db)) {
          problem =
              "--carrier " + value +
              ": a carrier is HZ:DB, HZ within the band and DB -40 to 40 against the signal, up to 4 of them";
        }
        options.carriers.push_back({hz, db});
        break;
      }
      case kQrm: {
        // Its offset's range depends on the rate, the timer's clock and the receiver's offset:
        // checked once every option is read.
        const size_t colon = value.find(':');
        double hz = 0, db = 0;
        if (options.neighbours.size() == MOST_NEIGHBOURS || colon == std::string::npos ||
            !Number(value.substr(0, colon), -HIGHEST_RATE, HIGHEST_RATE, hz) ||
            !Number(value.substr(colon + 1), -40, 20, db)) {
          problem = "--qrm " + value +
                    ": a neighbour is OFFSET_HZ:DB, its offset from our tones within the band and DB -40 to "
                    "20 against "
                    "the signal, up to 4 of them";
        }
        options.neighbours.push_back({hz, db});
        break;
      }
      case kQrmText: options.neighbourTextPath = value; break;
      case kQrn: {
        const size_t colon = value.find(':');
        if (colon == std::string::npos || !Number(value.substr(0, colon), 0.01, 100, options.qrnPerS) ||
            !Number(value.substr(colon + 1), -20, 60, options.qrnPeakDb)) {
          problem = "--qrn " + value +
                    ": static crashes are RATE:DB, RATE 0.01 to 100 a second, DB -20 to 60 above the signal";
        }
        break;
      }
      case kClockPpm:
        if (!Number(value, -LARGEST_CLOCK_PPM, LARGEST_CLOCK_PPM, options.clockPpm)) {
          problem =
              "--clock-ppm " + value + ": the sample clock's error is a number of ppm from -1000 to 1000";
        }
        break;
      case kTruth: options.truthPath = value; break;
      case kSummary: options.summaryPath = value; break;
      case kLeadIn:
        if (!Number(value, 0, LONGEST_LEAD_IN_S, options.leadInS)) {
          problem = "--lead-in " + value + ": the lead-in is a number of seconds from 0 to 60";
        }
        break;
      case kKeyGap:
        if (!Number(value, 0, LONGEST_KEY_GAP_S, options.keyGapS)) {
          problem = "--key-gap " + value + ": the gap between keys is a number of seconds from 0 to 3600";
        }
        break;
      case kFormat:
        if (value != "float" && value != "16")
          problem = "--format " + value + ": the file's samples are float (32-bit) or 16 (bits, the default)";
        options.floatSamples = value == "float";
        break;
      case kLevel:
        if (!Number(value, LOWEST_LEVEL_DBFS, HIGHEST_LEVEL_DBFS, options.levelDbfs)) {
          problem = "--level " + value + ": the space tone's level is a number of dBFS from -60 to 0";
        }
        break;
      case kListDevices: list = true; break;
      case kHelp: help = true; break;
      case kVersion: version = true; break;
      default: break;
    }
  }
  // What is left after the options (and after "--", which ends them) is not the program's.
  if (problem.empty() && optind < count)
    problem = std::string("unexpected argument ") + arguments[static_cast<size_t>(optind)];
  if (problem.empty() && options.wav && options.chosenDevice) {
    problem = "--wav and --device do not go together: the sound goes to a file or to a sound output";
  }
  // A sound output counts its samples itself.
  if (problem.empty() && !options.wav && given[kTruth - kWav]) {
    problem = "--truth needs --wav: it says where each element lies in the sound file";
  }
  // The passband's edges each take a transition's width, and the top stays below half the rate.
  if (problem.empty() && given[kRxFilter - kWav]) {
    const double top = options.sampleRate / 2.0 - sound::RxFilter::TRANSITION_HZ / 2;
    if (options.rxLowHz < 0 || options.rxHighHz < options.rxLowHz + 2 * sound::RxFilter::TRANSITION_HZ ||
        options.rxHighHz > top) {
      char range[48];
      std::snprintf(range, sizeof range, "%g", top);
      problem = "--rx-filter " + rxFilterText +
                ": the receiver's passband is ssb (300:2700) or LO:HI in Hz, LO from 0 and HI at least " +
                "200 above it, at this rate to " + range;
    }
  }
  for (const auto& [hz, db] : options.carriers) {
    if (problem.empty() && hz > options.sampleRate * 5.0 / 12) {
      char text[96];
      std::snprintf(text, sizeof text, "--carrier %g:%g: at this rate a carrier's frequency goes to %g Hz",
                    hz, db, options.sampleRate * 5.0 / 12);
      problem = text;
    }
  }
  if (problem.empty() && given[kQrmText - kWav] && options.neighbours.empty()) {
    problem = "--qrm-text needs --qrm: it is the text that the neighbours key";
  }
  // A neighbour's tones, the receiver's offset in, stay in the band that the offset keeps ours in.
  for (const auto& [hz, db] : options.neighbours) {
    if (!problem.empty()) break;
    const double lowestHz =
        static_cast<double>(options.timerClockHz) / ToneDivisor(NEIGHBOUR_LOWEST_HZ) + options.offsetHz;
    const double highestHz =
        static_cast<double>(options.timerClockHz) / ToneDivisor(NEIGHBOUR_HIGHEST_HZ) + options.offsetHz;
    const double bandTopHz = options.sampleRate * 5.0 / 12;
    const double lowest = std::ceil(sound::HfChannel::LOWEST_PASSED_HZ - lowestHz);
    const double highest = std::floor(bandTopHz - highestHz);
    if (hz < lowest || hz > highest) {
      char line[300];
      std::snprintf(line, sizeof line,
                    "--qrm %g:%g: at this rate, timer clock and offset a neighbour's offset is a number of "
                    "Hz from %.0f to "
                    "%.0f, which keeps its tones (%.0f to %.0f Hz) within %.0f to %.0f Hz",
                    hz, db, lowest, highest, lowestHz, highestHz, sound::HfChannel::LOWEST_PASSED_HZ,
                    bandTopHz);
      problem = line;
    }
  }
  if (problem.empty() && !options.wav && given[kSummary - kWav]) {
    problem = "--summary needs --wav: it says what the sound file holds and how it was made";
  }
  if (problem.empty() && !options.wav && given[kFormat - kWav]) {
    problem = "--format needs --wav: it says how the sound file stores its samples";
  }
  // The receiver's offset moves every tone the program can sound, from the sweep's lowest step to
  // its highest, as the emulated timer sounds them; none may leave the band that the channel's
  // analytic signal passes (from 300 Hz) and the rate keeps (to 5/12 of it), where it would fold
  // back through 0 Hz or be lost.
  if (problem.empty() && given[kOffset - kWav]) {
    const double lowestHz = static_cast<double>(options.timerClockHz) / ToneDivisor(LOWEST_TONE_HZ);
    const double highestHz = static_cast<double>(options.timerClockHz) / ToneDivisor(HIGHEST_TONE_HZ);
    const double bandTopHz = options.sampleRate * 5.0 / 12;
    const double lowest =
        std::max(-LARGEST_OFFSET_HZ, std::ceil(sound::HfChannel::LOWEST_PASSED_HZ - lowestHz));
    const double highest = std::min(LARGEST_OFFSET_HZ, std::floor(bandTopHz - highestHz));
    if (options.offsetHz < lowest || options.offsetHz > highest) {
      char line[300];
      std::snprintf(
          line, sizeof line,
          "--offset %g: at this rate and timer clock the receiver's offset is a number of Hz from %.0f to "
          "%.0f, which keeps every tone (%.0f to %.0f Hz) within %.0f to %.0f Hz",
          options.offsetHz, lowest, highest, lowestHz, highestHz, sound::HfChannel::LOWEST_PASSED_HZ,
          bandTopHz);
      problem = line;
    }
  }
  if (!problem.empty()) return false;
  if (given[kSeed - kWav] && !SeedMoves(options)) {
    options.warnings.push_back(
        "--seed seeds the noise of --snr, the fading of --channel and the crashes of --qrn, and there is "
        "none of them");
  }
  // The band the file or the output keeps: the band-limited steps are cut off at 5/12 of the rate.
  const double spaceHz = static_cast<double>(options.timerClockHz) / ToneDivisor(1500);
  const double keptHz = options.sampleRate * 5.0 / 12;
  if (spaceHz > keptHz) {
    char line[200];
    std::snprintf(
        line, sizeof line,
        "at --timer-clock %u the space tone sounds at %.0f Hz, above the %.0f Hz that a rate of %d Hz "
        "keeps: the signal is all but lost",
        options.timerClockHz, spaceHz, keptHz, options.sampleRate);
    options.warnings.push_back(line);
  }
  options.action = help       ? Options::kHelp
                   : version  ? Options::kVersion
                   : list     ? Options::kListDevices
                   : channels ? Options::kListChannels
                              : Options::kRun;
  return true;
}

namespace {

// A file the program writes must not be one of the files it keeps: it would replace the text it
// keys, or the stored delay value.
bool ClashesWithProgramFiles(const std::string& option, const std::string& path, const std::string& what,
                             std::string& problem) {
  const struct {
    const char* name;
    const char* what;
  } kept[] = {{TEST_FILE, "the test file"}, {CONFIG_FILE, "the configuration file"}};
  for (const auto& file : kept) {
    if (SameFile(path, file.name)) {
      problem = option + " " + path + " is " + file.what + " " + file.name + "; the " + what +
                " must go to another file";
      return true;
    }
  }
  return false;
}

// The neighbours' text, whole: a file, or a pipe that ends.
bool ReadNeighbourText(Options& options, std::string& problem) {
  const std::string& path = options.neighbourTextPath;
  // Opened without waiting for a writer, as the test file is: a FIFO that no process writes to is
  // refused, not waited on for ever.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    problem = "--qrm-text " + path + ": cannot read it: " + std::strerror(errno);
    return false;
  }
  std::string text;
  struct stat status {};
  if (fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode)) {
    char first = 0;
    const platform::FifoProbe probe = platform::ProbeFifo(fd, first);
    if (probe == platform::FifoProbe::kNoWriter) {
      problem = "--qrm-text " + path + ": cannot read it: " + platform::FIFO_WITHOUT_WRITER;
      close(fd);
      return false;
    }
    if (probe == platform::FifoProbe::kByte) text += first;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      problem = "--qrm-text " + path + ": cannot read it: " + std::strerror(errno);
      close(fd);
      return false;
    }
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
    if (text.size() > LONGEST_NEIGHBOUR_TEXT) break;
  }
  close(fd);
  if (text.size() > LONGEST_NEIGHBOUR_TEXT) {
    problem = "--qrm-text " + path + ": the neighbours' text is up to 1024 bytes";
    return false;
  }
  options.neighbourText = text;
  return true;
}

}  // namespace

bool SeedMoves(const Options& options) {
  return options.noise || !options.channel.empty() || options.qrnPerS > 0;
}

bool CheckRun(Options& options, std::string& problem) {
  if (options.action != Options::kRun) return true;
  const bool wavToStandardOutput = options.wav && options.wavPath == STANDARD_OUTPUT;
  // Binary sound is no text for a terminal, as compressed data is not (gzip refuses it too).
  if (wavToStandardOutput && isatty(STDOUT_FILENO)) {
    problem = "--wav -: standard output is a terminal; send the sound to a file or a pipe";
    return false;
  }
  if (options.wav && !wavToStandardOutput &&
      ClashesWithProgramFiles("--wav", options.wavPath, "sound", problem))
    return false;
  if (!options.truthPath.empty()) {
    if (ClashesWithProgramFiles("--truth", options.truthPath, "truth", problem)) return false;
    if (options.truthPath == STANDARD_OUTPUT) {
      problem = "--truth -: the truth goes to a file, not to standard output";
      return false;
    }
    if (!wavToStandardOutput && SameFile(options.truthPath, options.wavPath)) {
      problem = "--truth " + options.truthPath + " is the sound file; the truth must go to a file of its own";
      return false;
    }
  }
  if (!options.summaryPath.empty()) {
    if (ClashesWithProgramFiles("--summary", options.summaryPath, "summary", problem)) return false;
    if (options.summaryPath == STANDARD_OUTPUT) {
      problem = "--summary -: the summary goes to a file, not to standard output";
      return false;
    }
    if ((!wavToStandardOutput && SameFile(options.summaryPath, options.wavPath)) ||
        (!options.truthPath.empty() && SameFile(options.summaryPath, options.truthPath))) {
      problem = "--summary " + options.summaryPath +
                " is another file of the run; the summary must go to a file of its own";
      return false;
    }
  }
  if (!options.neighbourTextPath.empty() && !ReadNeighbourText(options, problem)) return false;
  if (options.keyGapS > 0 && isatty(STDIN_FILENO)) {
    options.warnings.push_back(
        "--key-gap spaces the keys of a pipe or a file; these come from the terminal, as they are typed");
  }
  return true;
}

std::string SoundOptionsLine(const Options& options) {
  std::string line = "--rate " + std::to_string(options.sampleRate);
  const auto number = [](double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return std::string(text);
  };
  if (!options.channel.empty()) line += " --channel " + options.channelText;
  if (options.offsetHz != 0) line += " --offset " + number(options.offsetHz);
  if (options.driftHzPerMin != 0) line += " --drift " + number(options.driftHzPerMin);
  if (options.qrnPerS > 0) line += " --qrn " + number(options.qrnPerS) + ":" + number(options.qrnPeakDb);
  for (const auto& [hz, db] : options.carriers) line += " --carrier " + number(hz) + ":" + number(db);
  for (const auto& [hz, db] : options.neighbours) line += " --qrm " + number(hz) + ":" + number(db);
  if (!options.neighbourTextPath.empty()) {
    // The text by what it holds, never by its file's name: its length and its FNV-1a hash.
    uint32_t hash = 2166136261u;
    for (const char c : options.neighbourText) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
    char text[64];
    std::snprintf(text, sizeof text, " --qrm-text (%zu bytes, fnv1a %08x)", options.neighbourText.size(),
                  hash);
    line += text;
  }
  if (options.rxHighHz > 0)
    line += " --rx-filter " + number(options.rxLowHz) + ":" + number(options.rxHighHz);
  if (options.clockPpm != 0) line += " --clock-ppm " + number(options.clockPpm);
  if (options.noise) line += " --snr " + number(options.snrDb);
  if (SeedMoves(options)) line += " --seed " + std::to_string(options.seed);
  if (options.timerClockHz != TIMER_CLOCK) line += " --timer-clock " + std::to_string(options.timerClockHz);
  if (options.leadInS != 0) line += " --lead-in " + number(options.leadInS);
  if (options.keyGapS != 0) line += " --key-gap " + number(options.keyGapS);
  if (options.floatSamples) line += " --format float";
  if (!std::isnan(options.levelDbfs)) line += " --level " + number(options.levelDbfs);
  return line;
}

const char* Usage() {
  return "Usage: marbleton [--wav FILE [--truth FILE] [--summary FILE] | --device NAME] [--rate HZ]\n"
         "                 [--clock-ppm PPM] [--channel NAME] [--offset HZ] [--snr DB] [--seed N]\n"
         "                 [--timer-clock HZ|pc]"
         " [--lead-in SECONDS] [--key-gap SECONDS] [--format float|16]\n"
         "                 [--level DBFS] [--drift HZ_PER_MIN] [--rx-filter LO:HI|ssb] [--qrn RATE:DB]\n"
         "                 [--carrier HZ:DB]... [--qrm OFFSET_HZ:DB]... [--qrm-text FILE]\n"
         "       marbleton --list-devices | -h | --help | --version\n"
         "RTTY test signals: steady tones, sweeps and ITA2 text keyed by audio frequency-shift keying,\n"
         "from full-screen menus; the test runs in the terminal, the sound on the default output.\n"
         "\n"
         "  --wav FILE           write the sound to FILE (mono, 16-bit WAV) instead of playing it;\n"
         "                       - is standard output (the screen then goes to the terminal)\n"
         "  --device NAME        play the sound on the sound output NAME (see --list-devices);\n"
         "                       none runs without sound\n"
         "  --rate HZ            the sample rate, 8000 to 192000 (default 48000)\n"
         "  --truth FILE         beside the sound file, a CSV file of where each element and tone lies\n"
         "  --summary FILE       beside the sound file, JSON of what it is: the options, the level, the\n"
         "                       SNR and fades the file really has, the samples clipped, its length\n"
         "  --format float|16    the sound file's samples: 32-bit float, which nothing clips, or\n"
         "                       16-bit (the default)\n"
         "  --level DBFS         the space tone's fundamental at DBFS (a full-scale sine is 0),\n"
         "                       -60 to 0, whatever --snr and --channel\n"
         "  --clock-ppm PPM      take the samples at the rate times (1 + PPM/10^6), as a sound card\n"
         "                       off its clock does, -1000 to 1000\n"
         "  --channel NAME       an HF path of fading paths: CCIR 520's good, moderate, poor, flutter,\n"
         "                       F.1487's low-, mid-, high-quiet, -moderate, -disturbed and mid-nvis,\n"
         "                       flat (help lists them), or DELAY_MS:SPREAD_HZ[:SHIFT_HZ[:GAIN_DB]],...\n"
         "  --offset HZ          the receiver tuned HZ off: the whole sound moved, -1000 to 1000 as\n"
         "                       far as every tone stays in the band (-290 to 1000 at the defaults)\n"
         "  --drift HZ_PER_MIN   the whole signal drifting from the offset on, -100 to 100 Hz a minute\n"
         "  --rx-filter LO:HI    the receiver's passband from LO to HI Hz, after the noise; ssb is 300:2700\n"
         "  --qrn RATE:DB        static crashes, RATE a second at random (0.01 to 100), each a burst of\n"
         "                       noise DB above the signal as it begins (-20 to 60), decaying in 2 ms\n"
         "  --carrier HZ:DB      a steady carrier at HZ, DB against the signal (-40 to 40); up to 4\n"
         "  --qrm OFFSET_HZ:DB   a neighbour's RTTY signal, its tones OFFSET_HZ from ours and DB against\n"
         "                       ours (-40 to 20), keyed at our shift and speed, fading on paths like\n"
         "                       ours of its own; up to 4\n"
         "  --qrm-text FILE      the text the neighbours key (up to 1024 bytes; RYRY and a pangram)\n"
         "  --snr DB             add white Gaussian noise at DB in a 2500 Hz bandwidth, the signal\n"
         "                       the space tone's fundamental, -20 to 60\n"
         "  --seed N             the noise's and the fading's seed, a whole number from 0 (default 1)\n"
         "  --timer-clock HZ|pc  the emulated timer's input clock, 100000 to 10000000, or pc for\n"
         "                       1193182 (default 1331000: every tone at the frequency named)\n"
         "  --lead-in SECONDS    key the mark that long before a text test's first character, 0 to 60\n"
         "  --key-gap SECONDS    take keys from a pipe or a file that far apart, 0 to 3600: the\n"
         "                       gap comes before every key, the menu's too (the first after a\n"
         "                       second of the idle tone, as always)\n"
         "  --list-devices       list the names that --device takes, one a line\n"
         "  -h, --help           show this help\n"
         "  --version            show the version\n";
}

const char* UsageHint() { return "Try 'marbleton --help' for more information.\n"; }

std::string VersionLine() { return std::string("marbleton ") + MARBLETON_VERSION; }

}  // namespace app
