#include "app/options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "app/same_file.h"
#include "cli/option_table.h"
#include "console/calibration.h"
#include "console/text_transmission.h"
#include "keying/keyings.h"
#include "platform/files.h"
#include "sound/channel/noise.h"
#include "sound/channel/random_streams.h"
#include "sound/channel/rx_filter.h"
#include "sound/synth/band_limited_steps.h"

namespace app {
namespace {

// What the command line asks for beside the options themselves.
struct Asked {
  bool help = false, version = false, list = false, listInputs = false;
  bool channels = false;     // --channel help
  std::string rxFilterText;  // --rx-filter as given
};

// A pair of numbers, each in its range, into the options' list of them, up to `most` pairs.
cli::Option Pairs(std::string name, std::string value, std::vector<std::pair<double, double>>& pairs,
                  size_t most, double firstLowest, double firstHighest, double secondLowest,
                  double secondHighest, std::string problem, std::string help) {
  cli::Option option = cli::Custom(
      std::move(name), std::move(value), std::move(problem), std::move(help),
      [&pairs, most, firstLowest, firstHighest, secondLowest, secondHighest](const std::string& text,
                                                                             std::string&) {
        double first = 0, second = 0;
        if (pairs.size() == most || !cli::ParseNumberPair(text, firstLowest, firstHighest, secondLowest,
                                                          secondHighest, first, second))
          return false;
        pairs.push_back({first, second});
        return true;
      });
  option.repeats = true;
  return option;
}

// The options of the sound's way out: a file or a sound output, and what the file holds.
std::vector<cli::Option> OutputOptions(Options& o) {
  return {
      cli::Custom("wav", "FILE", "",
                  "write the sound to FILE (mono, 16-bit WAV) instead of playing it;\n"
                  "- is standard output (the screen then goes to the terminal)",
                  [&o](const std::string& value, std::string&) {
                    o.wav = true;
                    o.wavPath = value;
                    return true;
                  }),
      cli::Custom("device", "NAME", "",
                  std::string("play the sound on the sound output NAME (see --list-devices);\n") +
                      NO_SOUND_DEVICE + " runs without sound",
                  [&o](const std::string& value, std::string&) {
                    o.chosenDevice = true;
                    o.device = value;
                    return true;
                  }),
      cli::Whole("rate", "HZ", o.sampleRate, sound::LOWEST_RATE, sound::HIGHEST_RATE,
                 "the sample rate is a whole number of Hz from {range}",
                 "the sample rate, {range} (default " + std::to_string(Options{}.sampleRate) + ")"),
      cli::Word("truth", "FILE", o.truthPath,
                "beside the sound file, a CSV file of where each element and tone lies"),
      cli::Word("summary", "FILE", o.summaryPath,
                "beside the sound file, JSON of what it is: the options, the level, the\n"
                "SNR and fades the file really has, the samples clipped, its length"),
      cli::Word("fades", "FILE", o.fadesPath,
                "beside the sound file, a CSV file of each path's complex gain every\n"
                "millisecond (they depend on --seed and --channel alone)"),
      cli::Custom("format", "float|16|iq16|iqf32",
                  "the file's samples are float (32-bit) or 16 (bits, the default), or the analytic signal "
                  "as iq16 or iqf32",
                  "the sound file's samples: 32-bit float, which nothing clips, or\n16-bit (the default); "
                  "iq16 or iqf32 the analytic signal, I and Q as two\nchannels, the receiver's baseband at "
                  "--iq-centre",
                  [&o](const std::string& value, std::string&) {
                    o.floatSamples = value == "float" || value == "iqf32";
                    o.iqSamples = value == "iq16" || value == "iqf32";
                    return value == "float" || value == "16" || o.iqSamples;
                  }),
      cli::Number("iq-centre", "HZ", o.iqCentreHz, 0, sound::HIGHEST_RATE / 2.0,
                  "the centre is a number of Hz from {range}",
                  "the frequency an iq file's 0 Hz is (default the middle of --rx-filter,\n"
                  "or of a single-sideband receiver's passband, 1500)"),
      cli::Flag("raw", o.rawSamples,
                "the sound file is its samples alone, with no header: 16-bit or float\n"
                "(--format), little-endian, mono, at --rate (GNU Radio's file source, codec2's tools)"),
      cli::Number("level", "DBFS", o.levelDbfs, LOWEST_LEVEL_DBFS, HIGHEST_LEVEL_DBFS,
                  "the space tone's level is a number of dBFS from {range}",
                  "the space tone's fundamental at DBFS (a full-scale sine is 0),\n"
                  "{range}, whatever --snr and --channel"),
      cli::Number(
          "clock-ppm", "PPM", o.clockPpm, -LARGEST_CLOCK_PPM, LARGEST_CLOCK_PPM,
          "the sample clock's error is a number of ppm from {range}",
          "take the samples at the rate times (1 + PPM/10^6), as a sound card\noff its clock does, {range}"),
  };
}

// The bench's HF path: the channel, the receiver's tuning and its passband.
std::vector<cli::Option> PathOptions(Options& o, Asked& asked) {
  const auto [lowestOffset, highestOffset] = OffsetRange(Options{}.sampleRate, Options{}.timerClockHz);
  return {
      cli::Custom(
          "channel", "NAME",
          "the channel is a name that --channel help lists (good, moderate, poor, flutter, flat, "
          "mid-moderate...) or paths DELAY_MS:SPREAD_HZ[:SHIFT_HZ[:GAIN_DB[:K_DB]]] apart by commas, up to " +
              std::to_string(sound::MOST_PATHS) + ", each delay " +
              cli::Range(0, sound::LARGEST_PATH_DELAY_MS) + " ms, spread 0 (static) or " +
              cli::Range(sound::LEAST_SPREAD_HZ, sound::LARGEST_SPREAD_HZ) + " Hz, shift " +
              cli::Range(-sound::LARGEST_PATH_SHIFT_HZ, sound::LARGEST_PATH_SHIFT_HZ) + " Hz, gain " +
              cli::Range(sound::WEAKEST_PATH_DB, 0) + " dB and, with a spread, a steady part K_DB " +
              cli::Range(sound::LEAST_K_DB, sound::LARGEST_K_DB) + " dB above the scattered (Rician)",
          "an HF path of fading paths: CCIR 520's good, moderate, poor, flutter,\n"
          "F.1487's low-, mid-, high-quiet, -moderate, -disturbed and mid-nvis,\n"
          "flat (help lists them), or DELAY_MS:SPREAD_HZ[:SHIFT_HZ[:GAIN_DB[:K_DB]]],...\n"
          "(a spread of 0 a static path; K_DB a Rician path's steady part)",
          [&o, &asked](const std::string& value, std::string&) {
            o.channelText = value;
            asked.channels = value == "help";
            return asked.channels || sound::ParseChannel(value, o.channel);
          }),
      cli::Number("offset", "HZ", o.offsetHz, -LARGEST_OFFSET_HZ, LARGEST_OFFSET_HZ,
                  "the receiver's offset is a number of Hz from {range}",
                  "the receiver tuned HZ off: the whole sound moved, {range} as\n"
                  "far as every tone stays in the band (" +
                      cli::Range(lowestOffset, highestOffset) + " at the defaults)"),
      cli::Number("drift", "HZ_PER_MIN", o.driftHzPerMin, -LARGEST_DRIFT_HZ_PER_MIN, LARGEST_DRIFT_HZ_PER_MIN,
                  "the drift is a number of Hz a minute from {range}",
                  "the whole signal drifting from the offset on, {range} Hz a minute"),
      // Its range depends on the rate: checked once every option is read.
      cli::Custom("rx-filter", "LO:HI", "",
                  "the receiver's passband from LO to HI Hz, after the noise; ssb is " +
                      cli::Text(sound::RxFilter::SSB_LOW_HZ) + ":" + cli::Text(sound::RxFilter::SSB_HIGH_HZ) +
                      ";\n:TILT_DB after either, its gain rising that much across it",
                  [&o, &asked](const std::string& text, std::string&) {
                    asked.rxFilterText = text;
                    // A third field, or one after ssb: the tilt.
                    std::string value = text;
                    const size_t colons = static_cast<size_t>(std::count(text.begin(), text.end(), ':'));
                    if (colons == 2 || (colons == 1 && text.rfind("ssb:", 0) == 0)) {
                      const size_t last = text.rfind(':');
                      value = text.substr(0, last);
                      if (!cli::ParseNumber(text.substr(last + 1), -sound::RxFilter::LARGEST_TILT_DB,
                                            sound::RxFilter::LARGEST_TILT_DB, o.rxTiltDb)) {
                        o.rxLowHz = o.rxHighHz = -1;
                        return true;
                      }
                    }
                    if (value == "ssb") {
                      o.rxLowHz = sound::RxFilter::SSB_LOW_HZ;
                      o.rxHighHz = sound::RxFilter::SSB_HIGH_HZ;
                    } else if (!cli::ParseNumberPair(value, 0, sound::HIGHEST_RATE, 1, sound::HIGHEST_RATE,
                                                     o.rxLowHz, o.rxHighHz)) {
                      o.rxLowHz = o.rxHighHz = -1;
                    }
                    return true;
                  }),
  };
}

// What the receiver hears beside the signal: static, carriers, neighbours and the noise.
std::vector<cli::Option> HeardOptions(Options& o) {
  return {
      cli::Custom("qrn", "RATE:DB",
                  "static crashes are RATE:DB, RATE " + cli::Range(LEAST_QRN_PER_S, MOST_QRN_PER_S) +
                      " a second, DB " + cli::Range(LOWEST_QRN_DB, HIGHEST_QRN_DB) + " above the signal",
                  "static crashes, RATE a second at random (" + cli::Range(LEAST_QRN_PER_S, MOST_QRN_PER_S) +
                      "), each a burst of\nnoise DB above the signal as it begins (" +
                      cli::Range(LOWEST_QRN_DB, HIGHEST_QRN_DB) + "), decaying in 2 ms",
                  [&o](const std::string& value, std::string&) {
                    return cli::ParseNumberPair(value, LEAST_QRN_PER_S, MOST_QRN_PER_S, LOWEST_QRN_DB,
                                                HIGHEST_QRN_DB, o.qrnPerS, o.qrnPeakDb);
                  }),
      // Its frequency's range depends on the rate: checked once every option is read.
      Pairs("carrier", "HZ:DB", o.carriers, MOST_CARRIERS, 1, sound::HIGHEST_RATE, LOWEST_CARRIER_DB,
            HIGHEST_CARRIER_DB,
            "a carrier is HZ:DB, HZ within the band and DB " +
                cli::Range(LOWEST_CARRIER_DB, HIGHEST_CARRIER_DB) + " against the signal, up to " +
                std::to_string(MOST_CARRIERS) + " of them",
            "a steady carrier at HZ, DB against the signal (" +
                cli::Range(LOWEST_CARRIER_DB, HIGHEST_CARRIER_DB) + "); up to " +
                std::to_string(MOST_CARRIERS)),
      // Its offset's range depends on the rate, the timer's clock and the receiver's offset:
      // checked once every option is read.
      Pairs("qrm", "OFFSET_HZ:DB", o.neighbours, MOST_NEIGHBOURS, -sound::HIGHEST_RATE, sound::HIGHEST_RATE,
            LOWEST_NEIGHBOUR_DB, HIGHEST_NEIGHBOUR_DB,
            "a neighbour is OFFSET_HZ:DB, its offset from our tones within the band and DB " +
                cli::Range(LOWEST_NEIGHBOUR_DB, HIGHEST_NEIGHBOUR_DB) + " against the signal, up to " +
                std::to_string(MOST_NEIGHBOURS) + " of them",
            "a neighbour's RTTY signal, its tones OFFSET_HZ from ours and DB against\nours (" +
                cli::Range(LOWEST_NEIGHBOUR_DB, HIGHEST_NEIGHBOUR_DB) +
                "), keyed at our shift and speed, fading on paths like\nours of its own; up to " +
                std::to_string(MOST_NEIGHBOURS)),
      cli::Word("qrm-text", "FILE", o.neighbourTextPath,
                "the text the neighbours key (up to " + std::to_string(LONGEST_NEIGHBOUR_TEXT) +
                    " bytes; RYRY and a pangram)"),
      cli::Custom(
          "snr", "DB", "the signal-to-noise ratio is a number of dB from {range}",
          "add white Gaussian noise at DB in a " + cli::Text(sound::SNR_BANDWIDTH_HZ) +
              " Hz bandwidth, the signal\nthe space tone's fundamental, {range}",
          [&o](const std::string& value, std::string&) {
            o.noise = true;
            return cli::ParseNumber(value, sound::LOWEST_SNR_DB, sound::HIGHEST_SNR_DB, o.snrDb);
          },
          sound::LOWEST_SNR_DB, sound::HIGHEST_SNR_DB),
      cli::Whole("seed", "N", o.seed, 0, UINT64_MAX, "the seed is a whole number from {range}",
                 "the noise's and the fading's seed, a whole number from 0 (default " +
                     std::to_string(Options{}.seed) + ")"),
  };
}

// The emulated PC, the keys, and what the program says of itself.
std::vector<cli::Option> ProgramOptions(Options& o, Asked& asked) {
  cli::Option timerClock = cli::Custom(
      "timer-clock", "HZ|pc", "the timer's clock is pc or a whole number of Hz from {range}",
      "the emulated timer's input clock, {range}, or pc for\n" + std::to_string(PC_TIMER_CLOCK) +
          " (default " + std::to_string(TIMER_CLOCK) + ": every tone at the frequency named)",
      [&o](const std::string& value, std::string&) {
        unsigned long long hz = PC_TIMER_CLOCK;
        if (value != "pc" && !cli::ParseWhole(value, LOWEST_TIMER_CLOCK, HIGHEST_TIMER_CLOCK, hz))
          return false;
        o.timerClockHz = static_cast<uint32_t>(hz);
        return true;
      },
      LOWEST_TIMER_CLOCK, HIGHEST_TIMER_CLOCK);
  cli::Option help = cli::Flag("help", asked.help, "show this help");
  help.shortName = 'h';
  return {
      timerClock,
      cli::Custom(
          "lead-in", "SECONDS", "the lead-in is a number of seconds from {range}, or FROM:TO within it",
          "key the mark that long before a text test's first character, {range};\n"
          "FROM:TO draws it from the seed, to the millisecond (a decoder's start at\n"
          "every phase of the elements over many files)",
          [&o](const std::string& value, std::string&) {
            if (value.find(':') == std::string::npos)
              return cli::ParseNumber(value, 0, LONGEST_LEAD_IN_S, o.leadInS);
            return cli::ParseNumberPair(value, 0, LONGEST_LEAD_IN_S, 0, LONGEST_LEAD_IN_S, o.leadInFromS,
                                        o.leadInToS) &&
                   o.leadInFromS < o.leadInToS;
          },
          0, LONGEST_LEAD_IN_S),
      cli::Number("key-gap", "SECONDS", o.keyGapS, 0, LONGEST_KEY_GAP_S,
                  "the gap between keys is a number of seconds from {range}",
                  "take keys from a pipe or a file that far apart, {range}: the\n"
                  "gap comes before every key, the menu's too (the first after a\n"
                  "second of the idle tone, as always)"),
      cli::Flag("list-devices", asked.list, "list the names that --device takes, one a line"),
      cli::Flag("list-inputs", asked.listInputs, "list the names that --input-device takes, one a line"),
      help,
      cli::Flag("version", asked.version, "show the version"),
  };
}

// A signal from outside in place of the program's.
std::vector<cli::Option> InputOptions(Options& o) {
  return {
      cli::Word("input", "FILE", o.inputPath,
                "put the sound of FILE (a WAV, mono, or one side of a stereo one; - is\n"
                "standard input) through the channel into --wav or a sound output, in\n"
                "place of the program's: no screen, no keys"),
      cli::Custom("input-device", "NAME", "",
                  "put the sound input NAME (see --list-inputs; a sink's monitor is\n"
                  "what is played on it) through the channel to a sound output, as it\n"
                  "comes, until the program is stopped: no screen, no keys",
                  [&o](const std::string& value, std::string&) {
                    o.liveInput = true;
                    o.inputDevice = value;
                    return true;
                  }),
      cli::Custom("input-channel", "L|R", "the input's channel is L or R",
                  "the side of a stereo input that goes through",
                  [&o](const std::string& value, std::string&) {
                    o.inputChannel = value == "L" ? 0 : value == "R" ? 1 : -1;
                    return o.inputChannel >= 0;
                  }),
      cli::Custom("input-format", "s16|f32", "the raw input's samples are s16 or f32",
                  "the input is raw samples with no header: 16-bit or 32-bit float,\n"
                  "little-endian, mono, at --input-rate",
                  [&o](const std::string& value, std::string&) {
                    o.inputRaw = value == "s16"   ? sound::RawFormat::kS16
                                 : value == "f32" ? sound::RawFormat::kF32
                                                  : sound::RawFormat::kNone;
                    return o.inputRaw != sound::RawFormat::kNone;
                  }),
      cli::Whole("input-rate", "HZ", o.inputRate, sound::LOWEST_RATE, sound::HIGHEST_RATE,
                 "the raw input's rate is a whole number of Hz from {range}",
                 "the raw input's sample rate, {range}"),
  };
}

// Every option of the program, in the order the help lists them.
std::vector<cli::Option> OptionTable(Options& options, Asked& asked) {
  std::vector<cli::Option> table = OutputOptions(options);
  for (cli::Option& row : InputOptions(options)) table.push_back(std::move(row));
  for (cli::Option& row : PathOptions(options, asked)) table.push_back(std::move(row));
  for (cli::Option& row : HeardOptions(options)) table.push_back(std::move(row));
  for (cli::Option& row : ProgramOptions(options, asked)) table.push_back(std::move(row));
  return table;
}

}  // namespace

std::pair<double, double> OffsetRange(int sampleRate, uint32_t timerClockHz) {
  // The receiver's offset moves every tone the program can sound, from the sweep's lowest step to
  // its highest, as the emulated timer sounds them; none may leave the band that the channel's
  // analytic signal passes (from its lowest passed frequency) and the rate keeps, where it would
  // fold back through 0 Hz or be lost.
  const double lowest =
      std::ceil(sound::HfChannel::LOWEST_PASSED_HZ - SoundedHz(timerClockHz, LOWEST_TONE_HZ));
  const double highest = std::floor(sound::CutoffHz(sampleRate) - SoundedHz(timerClockHz, HIGHEST_TONE_HZ));
  return {std::max(-LARGEST_OFFSET_HZ, lowest), std::min(LARGEST_OFFSET_HZ, highest)};
}

namespace {

// The options that need one another, or that one another's values bound. An empty line where
// they go together.
std::string ProblemOfFiles(const Options& options, const std::set<std::string>& given) {
  if (options.wav && options.chosenDevice)
    return "--wav and --device do not go together: the sound goes to a file or to a sound output";
  // A sound output counts its samples itself.
  if (!options.wav && given.count("truth"))
    return "--truth needs --wav: it says where each element lies in the sound file";
  if (given.count("qrm-text") && options.neighbours.empty())
    return "--qrm-text needs --qrm: it is the text that the neighbours key";
  if (!options.wav && given.count("summary"))
    return "--summary needs --wav: it says what the sound file holds and how it was made";
  if (!options.wav && given.count("format"))
    return "--format needs --wav: it says how the sound file stores its samples";
  if (given.count("fades") && (!options.wav || options.channel.empty()))
    return "--fades needs --wav and --channel: it holds the fading paths' gains beside the sound file";
  if (given.count("iq-centre") && !options.iqSamples)
    return "--iq-centre needs --format iq16 or iqf32: it is the frequency the analytic signal is taken down "
           "by";
  if (!options.wav && given.count("raw"))
    return "--raw needs --wav: it says that the sound file is its samples alone";
  if (options.liveInput) {
    if (given.count("input"))
      return "--input and --input-device do not go together: the signal comes from a file or from a sound "
             "input";
    if (options.wav)
      return "--input-device goes through the channel to a sound output as it comes; --input FILE puts a "
             "recording into --wav";
    if (options.clockPpm != 0)
      return "--clock-ppm takes a file's samples off their rate; in real time the input and the output each "
             "keep their own card's clock, which the program follows";
  }
  for (const char* option : {"input-channel", "input-format", "input-rate"}) {
    if (given.count(option) && options.inputPath.empty())
      return std::string("--") + option + " needs --input: it says how to read the input";
  }
  if (given.count("input-format") != given.count("input-rate"))
    return "--input-format and --input-rate go together: raw samples are read at the format and the rate "
           "given";
  if (given.count("input-format") && given.count("input-channel"))
    return "--input-channel chooses a side of a stereo file; raw input is mono";
  if (options.liveInput && options.chosenDevice && options.device == NO_SOUND_DEVICE)
    return "--input-device and --device none do not go together: the input through the channel goes to a "
           "sound output";
  if (options.Input() && options.chosenDevice && options.device == NO_SOUND_DEVICE)
    return "--input and --device none do not go together: the input through the channel goes to --wav FILE "
           "or "
           "a sound output";
  if (options.Input() && given.count("truth"))
    return "--truth says where the program's keying lies; with --input nothing is keyed";
  return "";
}

std::string ProblemOfBand(const Options& options, const std::set<std::string>& given, const Asked& asked) {
  const double bandTopHz = sound::CutoffHz(options.sampleRate);
  // The passband's edges each take a transition's width, and the top stays below half the rate.
  if (given.count("rx-filter")) {
    const double top = options.sampleRate / 2.0 - sound::RxFilter::TRANSITION_HZ / 2;
    if (options.rxLowHz < 0 || options.rxHighHz < options.rxLowHz + 2 * sound::RxFilter::TRANSITION_HZ ||
        options.rxHighHz > top) {
      return "--rx-filter " + asked.rxFilterText + ": the receiver's passband is ssb (" +
             cli::Text(sound::RxFilter::SSB_LOW_HZ) + ":" + cli::Text(sound::RxFilter::SSB_HIGH_HZ) +
             ") or LO:HI in Hz, LO from 0 and HI at least " + cli::Text(2 * sound::RxFilter::TRANSITION_HZ) +
             " above it, at this rate to " + cli::Text(top) + "; either with :TILT_DB, " +
             cli::Range(-sound::RxFilter::LARGEST_TILT_DB, sound::RxFilter::LARGEST_TILT_DB) + " dB";
    }
  }
  for (const auto& [hz, db] : options.carriers) {
    if (hz > bandTopHz) {
      return "--carrier " + cli::Text(hz) + ":" + cli::Text(db) +
             ": at this rate a carrier's frequency goes to " + cli::Text(bandTopHz) + " Hz";
    }
  }
  // A neighbour's tones, the receiver's offset in, stay in the band that the offset keeps ours in.
  for (const auto& [hz, db] : options.neighbours) {
    const double lowestHz = SoundedHz(options.timerClockHz, NEIGHBOUR_LOWEST_HZ) + options.offsetHz;
    const double highestHz = SoundedHz(options.timerClockHz, NEIGHBOUR_HIGHEST_HZ) + options.offsetHz;
    const double lowest = std::ceil(sound::HfChannel::LOWEST_PASSED_HZ - lowestHz);
    const double highest = std::floor(bandTopHz - highestHz);
    if (hz < lowest || hz > highest) {
      char line[300];
      std::snprintf(line, sizeof line,
                    "--qrm %g:%g: at this rate, timer clock and offset a neighbour's offset is a number of "
                    "Hz from %.0f to %.0f, which keeps its tones (%.0f to %.0f Hz) within %.0f to %.0f Hz",
                    hz, db, lowest, highest, lowestHz, highestHz, sound::HfChannel::LOWEST_PASSED_HZ,
                    bandTopHz);
      return line;
    }
  }
  // The program's tones; a signal from outside has its own, which the band keeps or loses.
  const auto [lowest, highest] = OffsetRange(options.sampleRate, options.timerClockHz);
  if (given.count("offset") && !options.Input() &&
      (options.offsetHz < lowest || options.offsetHz > highest)) {
    char line[300];
    std::snprintf(
        line, sizeof line,
        "--offset %g: at this rate and timer clock the receiver's offset is a number of Hz from %.0f "
        "to %.0f, which keeps every tone (%.0f to %.0f Hz) within %.0f to %.0f Hz",
        options.offsetHz, lowest, highest, SoundedHz(options.timerClockHz, LOWEST_TONE_HZ),
        SoundedHz(options.timerClockHz, HIGHEST_TONE_HZ), sound::HfChannel::LOWEST_PASSED_HZ, bandTopHz);
    return line;
  }
  return "";
}

// What the command line asks for that will not do what it seems to.
void Warn(Options& options, const std::set<std::string>& given) {
  if (given.count("seed") && !SeedMoves(options)) {
    options.warnings.push_back(
        "--seed seeds the noise of --snr, the fading of --channel, the crashes of --qrn and a lead-in drawn "
        "from a range, and there is none of them");
  }
  for (const char* option : {"lead-in", "key-gap", "timer-clock"}) {
    if (given.count(option) && options.Input())
      options.warnings.push_back(
          std::string("--") + option + " is for the program's own sound; with --input it changes " +
          (std::string(option) == "timer-clock" ? "only the neighbours' tones" : "nothing"));
  }
  // The band the file or the output keeps: the band-limited steps are cut off there.
  const double spaceHz = SoundedHz(options.timerClockHz, SPACE_FREQUENCY);
  const double keptHz = sound::CutoffHz(options.sampleRate);
  if (spaceHz > keptHz) {
    char line[200];
    std::snprintf(
        line, sizeof line,
        "at --timer-clock %u the space tone sounds at %.0f Hz, above the %.0f Hz that a rate of %d Hz "
        "keeps: the signal is all but lost",
        options.timerClockHz, spaceHz, keptHz, options.sampleRate);
    options.warnings.push_back(line);
  }
}

}  // namespace

bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& problem) {
  options = Options{};
  Asked asked;
  std::set<std::string> given;
  if (!cli::Parse(OptionTable(options, asked), argc, argv, given, problem)) return false;
  problem = ProblemOfFiles(options, given);
  if (problem.empty()) problem = ProblemOfBand(options, given, asked);
  if (!problem.empty()) return false;
  if (options.LeadInDrawn()) {
    // Uniform over the range, from a stream of the seed's own, to the millisecond the keyer takes.
    uint64_t state = sound::StreamSeed(options.seed, sound::streams::LEAD_IN);
    const double uniform = static_cast<double>(sound::SplitMix64(state) >> 11) * 0x1p-53;
    options.leadInS =
        std::round((options.leadInFromS + (options.leadInToS - options.leadInFromS) * uniform) * 1000) / 1000;
  }
  Warn(options, given);
  options.action = asked.help         ? Options::kHelp
                   : asked.version    ? Options::kVersion
                   : asked.list       ? Options::kListDevices
                   : asked.listInputs ? Options::kListInputs
                   : asked.channels   ? Options::kListChannels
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
  return options.noise || !options.channel.empty() || options.qrnPerS > 0 || options.LeadInDrawn();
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
  if (!options.fadesPath.empty()) {
    if (ClashesWithProgramFiles("--fades", options.fadesPath, "fades", problem)) return false;
    if (options.fadesPath == STANDARD_OUTPUT) {
      problem = "--fades -: the fades go to a file, not to standard output";
      return false;
    }
    for (const std::string* other :
         {&options.wavPath, &options.truthPath, &options.summaryPath, &options.inputPath}) {
      if (!other->empty() && *other != STANDARD_OUTPUT && SameFile(options.fadesPath, *other)) {
        problem = "--fades " + options.fadesPath +
                  " is another file of the run; the fades must go to a file of their own";
        return false;
      }
    }
  }
  if (options.Input()) {
    if (options.inputPath == STANDARD_OUTPUT && isatty(STDIN_FILENO)) {
      problem = "--input -: standard input is a terminal; give the sound from a file or a pipe";
      return false;
    }
    if (!options.inputPath.empty() && options.inputPath != STANDARD_OUTPUT && !wavToStandardOutput &&
        SameFile(options.inputPath, options.wavPath)) {
      problem = "--wav " + options.wavPath + " is the input; the sound must go to a file of its own";
      return false;
    }
  }
  if (!options.neighbourTextPath.empty() && !ReadNeighbourText(options, problem)) return false;
  if (options.keyGapS > 0 && isatty(STDIN_FILENO) && !options.Input()) {
    options.warnings.push_back(
        "--key-gap spaces the keys of a pipe or a file; these come from the terminal, as they are typed");
  }
  return true;
}

double IqCentreHz(const Options& options) {
  if (!options.iqSamples) return NAN;
  if (!std::isnan(options.iqCentreHz)) return options.iqCentreHz;
  return options.rxHighHz > 0 ? (options.rxLowHz + options.rxHighHz) / 2
                              : (sound::RxFilter::SSB_LOW_HZ + sound::RxFilter::SSB_HIGH_HZ) / 2;
}

std::string SoundOptionsLine(const Options& options) {
  std::string line = "--rate " + std::to_string(options.sampleRate);
  if (options.Input()) line += " --input " + options.inputLine;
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
    line += " --rx-filter " + number(options.rxLowHz) + ":" + number(options.rxHighHz) +
            (options.rxTiltDb != 0 ? ":" + number(options.rxTiltDb) : "");
  if (options.clockPpm != 0) line += " --clock-ppm " + number(options.clockPpm);
  if (options.noise) line += " --snr " + number(options.snrDb);
  if (SeedMoves(options)) line += " --seed " + std::to_string(options.seed);
  if (options.timerClockHz != TIMER_CLOCK) line += " --timer-clock " + std::to_string(options.timerClockHz);
  if (options.leadInS != 0) line += " --lead-in " + number(options.leadInS);
  if (options.keyGapS != 0) line += " --key-gap " + number(options.keyGapS);
  if (options.iqSamples) {
    line += std::string(" --format ") + (options.floatSamples ? "iqf32" : "iq16") + " --iq-centre " +
            number(IqCentreHz(options));
  } else if (options.floatSamples) {
    line += " --format float";
  }
  if (!std::isnan(options.levelDbfs)) line += " --level " + number(options.levelDbfs);
  return line;
}

const char* Usage() {
  static const std::string usage = [] {
    Options options;
    Asked asked;
    return std::string(
               "Usage: marbleton [--wav FILE [--truth FILE] [--summary FILE] | --device NAME] [--rate HZ]\n"
               "                 [--clock-ppm PPM] [--channel NAME] [--offset HZ] [--snr DB] [--seed N]\n"
               "                 [--timer-clock HZ|pc] [--lead-in SECONDS] [--key-gap SECONDS] [--format "
               "float|16]\n"
               "                 [--level DBFS] [--drift HZ_PER_MIN] [--rx-filter LO:HI|ssb] [--qrn "
               "RATE:DB]\n"
               "                 [--carrier HZ:DB]... [--qrm OFFSET_HZ:DB]... [--qrm-text FILE] [--raw]\n"
               "       marbleton --input FILE|- [--input-channel L|R | --input-format s16|f32 --input-rate "
               "HZ]\n"
               "                 [--wav FILE [--summary FILE] | --device NAME] [--rate HZ] [the channel's "
               "options]\n"
               "       marbleton --input-device NAME [--device NAME] [--rate HZ] [the channel's options]\n"
               "       marbleton --list-devices | --list-inputs | -h | --help | --version\n"
               "RTTY test signals: steady tones, sweeps and ITA2 text keyed by audio frequency-shift "
               "keying,\n"
               "from full-screen menus; the test runs in the terminal, the sound on the default output.\n"
               "\n") +
           cli::HelpLines(OptionTable(options, asked));
  }();
  return usage.c_str();
}

// The line end belongs to the string, because Refuse prints it last and adds none.
const char* UsageHint() { return "Try 'marbleton --help' for more information.\n"; }

// No line end here: main adds it when printing.
std::string VersionLine() { return std::string("marbleton ") + MARBLETON_VERSION; }

}  // namespace app
