#include "curve/curve_options.h"

#include <getopt.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>

#include "sound/channel/hf_channel.h"

namespace curve {
namespace {

bool Number(const std::string& text, double low, double high, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && end && *end == '\0' && std::isfinite(value) && value >= low && value <= high;
}

bool Whole(const std::string& text, long low, long high, int& value) {
  double number = 0;
  if (!Number(text, static_cast<double>(low), static_cast<double>(high), number) ||
      number != std::floor(number))
    return false;
  value = static_cast<int>(number);
  return true;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

// A ratio as the curve takes it, to a hundredth of a dB.
double Hundredths(double db) { return std::round(db * 100) / 100; }

// FROM:TO:STEP (TO included), or values apart by commas.
bool SnrList(const std::string& text, std::vector<double>& snrs) {
  snrs.clear();
  const std::vector<std::string> range = Split(text, ':');
  if (range.size() == 3) {
    double from = 0, to = 0, step = 0;
    if (!Number(range[0], -20, 60, from) || !Number(range[1], -20, 60, to) ||
        !Number(range[2], 0.1, 80, step) || to < from) {
      return false;
    }
    for (int i = 0; from + i * step <= to + 1e-9; ++i) snrs.push_back(Hundredths(from + i * step));
    return true;
  }
  for (const std::string& part : Split(text, ',')) {
    double snr = 0;
    if (!Number(part, -20, 60, snr)) return false;
    snrs.push_back(Hundredths(snr));
  }
  return !snrs.empty();
}

// The first value of `values` that an earlier one already is; empty where none is.
template <typename T, typename Same>
bool Twice(const std::vector<T>& values, Same same, size_t& at) {
  for (size_t i = 0; i < values.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (same(values[i], values[j])) {
        at = i;
        return true;
      }
    }
  }
  return false;
}

}  // namespace

bool KeyingOf(int shiftHz, const std::string& speed, Keying& keying) {
  const struct {
    int hz;
    char key;
  } shifts[] = {{170, 'D'}, {425, 'E'}, {850, 'F'}};
  const struct {
    const char* name;
    char key;
    int ms;
  } speeds[] = {{"45.45", 'J', 22}, {"50", 'K', 20}, {"56.2", 'L', 18}, {"74.2", 'M', 13}, {"110", 'N', 9}};
  keying.shiftKey = 0;
  for (const auto& shift : shifts) {
    if (shift.hz == shiftHz) keying.shiftKey = shift.key;
  }
  keying.speedKey = 0;
  double asked = 0;
  for (const auto& choice : speeds) {
    if (speed == choice.name ||
        (Number(speed, 1, 1000, asked) && std::abs(asked - std::atof(choice.name)) < 1e-6)) {
      keying.speedKey = choice.key;
      keying.elementMs = choice.ms;
    }
  }
  return keying.shiftKey != 0 && keying.speedKey != 0;
}

bool ParseCurveOptions(int argc, const char* const* argv, CurveOptions& options, std::string& problem) {
  enum {
    kDecoder = 1000,
    kChannels,
    kSnr,
    kSeeds,
    kUntilCi,
    kMostSeeds,
    kFloor,
    kShift,
    kSpeed,
    kSeconds,
    kRate,
    kJobs,
    kTimeout,
    kOut,
    kProgram,
    kKeep,
    kWith,
    kFirstSeed,
    kText,
    kDryRun,
    kHelp,
    kVersion
  };
  static const option longOptions[] = {{"decoder", required_argument, nullptr, kDecoder},
                                       {"channels", required_argument, nullptr, kChannels},
                                       {"snr", required_argument, nullptr, kSnr},
                                       {"seeds", required_argument, nullptr, kSeeds},
                                       {"until-ci", required_argument, nullptr, kUntilCi},
                                       {"most-seeds", required_argument, nullptr, kMostSeeds},
                                       {"floor", required_argument, nullptr, kFloor},
                                       {"shift", required_argument, nullptr, kShift},
                                       {"speed", required_argument, nullptr, kSpeed},
                                       {"seconds", required_argument, nullptr, kSeconds},
                                       {"rate", required_argument, nullptr, kRate},
                                       {"jobs", required_argument, nullptr, kJobs},
                                       {"timeout", required_argument, nullptr, kTimeout},
                                       {"out", required_argument, nullptr, kOut},
                                       {"program", required_argument, nullptr, kProgram},
                                       {"keep", no_argument, nullptr, kKeep},
                                       {"with", required_argument, nullptr, kWith},
                                       {"first-seed", required_argument, nullptr, kFirstSeed},
                                       {"text", required_argument, nullptr, kText},
                                       {"dry-run", no_argument, nullptr, kDryRun},
                                       {"help", no_argument, nullptr, kHelp},
                                       {"version", no_argument, nullptr, kVersion},
                                       {nullptr, 0, nullptr, 0}};
  std::vector<std::string> arguments(argv, argv + argc);
  std::vector<char*> args{const_cast<char*>("marbleton-curve")};
  for (std::string& argument : arguments) args.push_back(argument.data());
  args.push_back(nullptr);
  optind = 0;
  opterr = 0;
  bool seedsGiven = false, untilGiven = false, secondsGiven = false;
  options.snrsDb.clear();
  SnrList("-12:24:3", options.snrsDb);
  int c;
  while (problem.empty() && (c = getopt_long(argc + 1, args.data(), ":h", longOptions, nullptr)) != -1) {
    const std::string value = optarg ? optarg : "";
    // The word just taken: args[optind - 1], the arguments' optind - 2.
    const std::string name =
        optind >= 2 && optind - 2 < argc ? arguments[static_cast<size_t>(optind - 2)] : "";
    switch (c) {
      case kDecoder:
        if (value.empty()) problem = "--decoder: the decoder is a shell command, or ideal";
        options.decoder = value;
        break;
      case kChannels:
        options.channels = Split(value, ',');
        for (const std::string& channel : options.channels) {
          std::vector<sound::ChannelPath> paths;
          if (channel != "none" &&
              (channel.find(':') != std::string::npos || !sound::ParseChannel(channel, paths))) {
            problem = "--channels " + value +
                      ": each channel is none or a name that marbleton --channel help lists";
          }
        }
        if (options.channels.empty())
          problem = "--channels: each channel is none or a name that marbleton --channel help lists";
        if (size_t at = 0; problem.empty() && Twice(options.channels, std::equal_to<>(), at)) {
          problem = "--channels " + value + ": " + options.channels[at] +
                    " is named twice; each channel is one curve";
        }
        break;
      case kSnr:
        if (!SnrList(value, options.snrsDb)) {
          problem = "--snr " + value +
                    ": the ratios are FROM:TO:STEP or values apart by commas, each from -20 to 60 dB";
        }
        if (size_t at = 0; problem.empty() && Twice(options.snrsDb, std::equal_to<>(), at)) {
          char ratio[32];
          std::snprintf(ratio, sizeof ratio, "%g", options.snrsDb[at]);
          problem = "--snr " + value + ": " + ratio +
                    " dB is named twice; the ratios are taken to 0.01 dB, each one point";
        }
        break;
      case kSeeds:
        seedsGiven = true;
        if (!Whole(value, 1, 10000, options.seeds))
          problem = "--seeds " + value + ": the files a point are a whole number from 1 to 10000";
        break;
      case kUntilCi:
        untilGiven = true;
        if (!Number(value, 1, 100, options.untilCiPercent)) {
          problem =
              "--until-ci " + value + ": the interval's half-width is a percentage of the rate from 1 to 100";
        }
        break;
      case kMostSeeds:
        if (!Whole(value, 2, 10000, options.mostSeeds))
          problem = "--most-seeds " + value + ": the most files a point are a whole number from 2 to 10000";
        break;
      case kFloor:
        if (!Number(value, 0, 100, options.floorPercent))
          problem = "--floor " + value + ": the floor is a percentage from 0 to 100";
        break;
      case kShift:
        if (!Whole(value, 1, 10000, options.shiftHz) ||
            (options.shiftHz != 170 && options.shiftHz != 425 && options.shiftHz != 850)) {
          problem = "--shift " + value + ": the shift is 170, 425 or 850 Hz";
        }
        break;
      case kSpeed: {
        Keying keying{};
        options.speed = value;
        if (!KeyingOf(170, value, keying))
          problem = "--speed " + value + ": the speed is 45.45, 50, 56.2, 74.2 or 110 baud";
        break;
      }
      case kSeconds:
        secondsGiven = true;
        if (!Number(value, 5, 3600, options.seconds))
          problem = "--seconds " + value + ": a file's keyed text lasts 5 to 3600 seconds";
        break;
      case kRate:
        if (!Whole(value, 8000, 192000, options.sampleRate))
          problem = "--rate " + value + ": the sample rate is a whole number of Hz from 8000 to 192000";
        break;
      case kJobs:
        if (!Whole(value, 1, 1024, options.jobs))
          problem = "--jobs " + value + ": the jobs at once are a whole number from 1 to 1024";
        break;
      case kTimeout:
        if (!Number(value, 1, 86400, options.timeoutS))
          problem = "--timeout " + value + ": a decoder's time a file is 1 to 86400 seconds";
        break;
      case kOut: options.out = value; break;
      case kProgram: options.program = value; break;
      case kKeep: options.keep = true; break;
      case kFirstSeed: {
        double first = 0;
        if (!Number(value, 1, 1e15, first) || first != std::floor(first)) {
          problem = "--first-seed " + value +
                    ": the first file's seed is a whole number from 1 to 1000000000000000";
        }
        options.firstSeed = static_cast<long>(first);
        break;
      }
      case kText:
        if (value.empty()) problem = "--text needs a value";
        options.textPath = value;
        break;
      case kDryRun: options.dryRun = true; break;
      case kWith: {
        // Words apart by blanks, each an argument of its own (no shell reads them). What the curve
        // gives each file itself is its own to give.
        static const char* const OWN[] = {"--wav",    "--truth", "--summary", "--rate",
                                          "--snr",    "--seed",  "--lead-in", "--channel",
                                          "--device", "--help",  "--version", "--list-devices"};
        std::istringstream words(value);
        for (std::string word; words >> word;) {
          const std::string option = word.substr(0, word.find('='));
          for (const char* own : OWN) {
            if (problem.empty() && option == own) {
              problem = "--with " + value + ": " + option + " is the curve's own to give each file";
            }
          }
          options.with.push_back(word);
        }
        if (options.with.empty()) problem = "--with needs a value";
        break;
      }
      case 'h':
      case kHelp: options.action = CurveOptions::kHelp; break;
      case kVersion: options.action = CurveOptions::kVersion; break;
      case ':': problem = name.substr(0, name.find('=')) + " needs a value"; break;
      default:
        problem = name.rfind("--", 0) == 0 && name.size() > 2
                      ? "unknown option " + name.substr(0, name.find('='))
                      : "unknown option " + name;
        break;
    }
  }
  if (!problem.empty() || options.action != CurveOptions::kRun) return problem.empty();
  if (optind <= argc && optind - 1 < argc) {
    problem = "unexpected argument " + arguments[static_cast<size_t>(optind - 1)];
    return false;
  }
  if (seedsGiven && untilGiven) {
    problem =
        "--seeds and --until-ci do not go together: a point has so many files, or as many as its interval "
        "needs";
    return false;
  }
  if (secondsGiven && !options.textPath.empty()) {
    problem = "--seconds and --text do not go together: a file keys the text given, as long as it lasts";
    return false;
  }
  if (options.decoder.empty()) {
    problem =
        "--decoder is needed: the command that decodes a file ({wav}, {mark}, {space}, {baud}, {rate}), or "
        "ideal";
    return false;
  }
  if (options.out.empty()) {
    problem = "--out is needed: the folder the curve's tables and plot go to";
    return false;
  }
  return true;
}

const char* CurveUsage() {
  return "Usage: marbleton-curve --decoder CMD|ideal --out DIR [--channels none,flat,good,...] [--snr "
         "FROM:TO:STEP]\n"
         "                       [--seeds N | --until-ci PERCENT [--most-seeds N] [--floor PERCENT]] "
         "[--first-seed N]\n"
         "                       [--shift 170|425|850] [--speed 45.45|50|56.2|74.2|110] [--seconds S | "
         "--text FILE]\n"
         "                       [--rate HZ] [--jobs N] [--timeout S] [--program PATH] [--keep] [--with "
         "OPTIONS]\n"
         "                       [--dry-run]\n"
         "       marbleton-curve -h | --help | --version\n"
         "A decoder's character error rate against the SNR: marbleton makes the files (a keyed text with\n"
         "its truth), the decoder reads each, and each reading is scored against the truth.\n"
         "\n"
         "  --decoder CMD|ideal  a shell command that prints what it decodes of {wav}; {mark}, {space},\n"
         "                       {baud} and {rate} are the file's tones, speed and sample rate, each one\n"
         "                       word bare or in quotes; ideal is the element detector that knows the\n"
         "                       timing (the curve's floor)\n"
         "  --out DIR            points.csv, curve.csv and the plot go there (made where missing)\n"
         "  --channels LIST      none (white noise alone), or channels as marbleton names them (flat,\n"
         "                       good, moderate, poor, flutter, mid-moderate...; default none), each once\n"
         "  --snr FROM:TO:STEP   the ratios, or values apart by commas, -20 to 60 dB, each once to 0.01 dB\n"
         "                       (default -12:24:3)\n"
         "  --seeds N            files a point, each with a seed of its own (default 5)\n"
         "  --until-ci PERCENT   files a point (3, then twice as many at a time) until its 95% interval is\n"
         "                       within PERCENT of its rate, or its upper end is below --floor (default\n"
         "                       0.1%), or it has --most-seeds (default 40)\n"
         "  --first-seed N       the files' seeds are N, N+1, ... at every point (default 1): another N is\n"
         "                       another draw of fades and noise\n"
         "  --shift HZ           170, 425 or 850 (default 170)\n"
         "  --speed BAUD         45.45, 50, 56.2, 74.2 or 110, as the program's menu names them (default "
         "45.45)\n"
         "  --seconds S          the keyed text of each file, 5 to 3600 (default 60)\n"
         "  --text FILE          the text each file keys, in place of the curve's own pangram\n"
         "  --rate HZ            the files' sample rate, 8000 to 192000 (default 8000)\n"
         "  --jobs N             files made and decoded at once (default: every core)\n"
         "  --timeout S          the most a decoder and its score may take a file (default 120); one that\n"
         "                       takes longer is ended and its row marked timeout\n"
         "  --program PATH       the marbleton to make the files with (default: beside this program)\n"
         "  --keep               keep each file, its truth, summary and reading in DIR/files\n"
         "  --with OPTIONS       more of marbleton's options for every file, apart by blanks\n"
         "                       (e.g. \"--qrn 2:20 --qrm 250:0 --rx-filter ssb\")\n"
         "  --dry-run            one clean file: the decoder's command as run, its reading and its\n"
         "                       score; then stop\n"
         "  -h, --help           show this help\n"
         "  --version            show the version\n";
}

}  // namespace curve
