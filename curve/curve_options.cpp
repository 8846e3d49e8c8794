#include "curve/curve_options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>

#include "cli/option_table.h"
#include "curve/runner.h"
#include "keying/keyings.h"
#include "sound/channel/hf_channel.h"
#include "sound/channel/noise.h"
#include "sound/synth/speaker_synth.h"

namespace curve {
namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

// A ratio as the curve takes it, to a hundredth of a dB.
double Hundredths(double db) { return std::round(db * 100) / 100; }

constexpr double LARGEST_SNR_STEP_DB = sound::HIGHEST_SNR_DB - sound::LOWEST_SNR_DB;
constexpr double LEAST_SNR_STEP_DB = 0.1;
constexpr const char* DEFAULT_SNRS = "-12:24:3";

// FROM:TO:STEP (TO included), or values apart by commas.
bool SnrList(const std::string& text, std::vector<double>& snrs) {
  snrs.clear();
  const std::vector<std::string> range = Split(text, ':');
  const auto ratio = [](const std::string& part, double& db) {
    return cli::ParseNumber(part, sound::LOWEST_SNR_DB, sound::HIGHEST_SNR_DB, db);
  };
  if (range.size() == 3) {
    double from = 0, to = 0, step = 0;
    if (!ratio(range[0], from) || !ratio(range[1], to) ||
        !cli::ParseNumber(range[2], LEAST_SNR_STEP_DB, LARGEST_SNR_STEP_DB, step) || to < from) {
      return false;
    }
    for (int i = 0; from + i * step <= to + 1e-9; ++i) snrs.push_back(Hundredths(from + i * step));
    return true;
  }
  for (const std::string& part : Split(text, ',')) {
    double snr = 0;
    if (!ratio(part, snr)) return false;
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

// The choices of a menu by name, `between` each two but the last two, which have `last`.
template <typename Choices, typename Name>
std::string Joined(const Choices& choices, Name name, const char* between, const char* last) {
  std::string text;
  for (size_t i = 0; i < std::size(choices); ++i)
    text += (i == 0 ? "" : i + 1 == std::size(choices) ? last : between) + name(choices[i]);
  return text;
}
// "170, 425 or 850" as a sentence names them, or "170|425|850" as the usage does.
std::string Shifts(const char* between = ", ", const char* last = " or ") {
  return Joined(
      SHIFT_CHOICES, [](const ShiftChoice& shift) { return std::to_string(shift.hz); }, between, last);
}
std::string Speeds(const char* between = ", ", const char* last = " or ") {
  return Joined(
      SPEED_CHOICES, [](const SpeedChoice& speed) { return std::string(speed.baud); }, between, last);
}

// "50, 75, ... or 115200": the rates a serial line is read at.
std::string Bauds() {
  return Joined(
      SERIAL_BAUDS, [](int baud) { return std::to_string(baud); }, ", ", " or ");
}

// What the command line asks for beside the options themselves.
struct Asked {
  bool help = false, version = false;
  std::vector<std::string> labels;  // --label, in the order given
};

// A decoder given again and again, each another of every file's: one that stays running where
// `server`.
cli::Option DecoderOption(std::string name, std::string value, bool server, CurveOptions& o,
                          std::string help) {
  return Repeated(cli::Custom(std::move(name), std::move(value), "", std::move(help),
                              [&o, server](const std::string& command, std::string&) {
                                o.decoders.push_back({command, server, ""});
                                return true;
                              }));
}

// The decoders that read the files.
std::vector<cli::Option> DecoderOptions(CurveOptions& o, std::vector<std::string>& labels) {
  return {
      DecoderOption("decoder", "CMD|ideal", false, o,
                    "a shell command that prints what it decodes of {wav}; {mark}, {space},\n"
                    "{baud} and {rate} are the file's tones, speed and sample rate, each one\n"
                    "word bare or in quotes; ideal is the element detector that knows the\n"
                    "timing (the curve's floor); given again, another decoder of every file"),
      DecoderOption("decoder-server", "CMD", true, o,
                    "a decoder as --decoder's, but a shell command started once a job that\n"
                    "reads a line a file on its standard input (the file's path, mark, space,\n"
                    "baud and rate apart by tabs) and prints its reading, then " +
                        std::string(END_OF_READING) +
                        " and a\n"
                        "line end; started again where it ends or outlasts --timeout"),
      Repeated(cli::Custom("label", "NAME", "a label is 1 to 40 letters, digits, '.', '_', '+' or '-'",
                           "the name of a decoder in the tables and the plot, for each decoder in\n"
                           "turn (needed where there are two or more)",
                           [&labels](const std::string& value, std::string&) {
                             labels.push_back(value);
                             return value.size() <= 40 &&
                                    value.find_first_not_of(
                                        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                        "0123456789._+-") == std::string::npos;
                           })),
      cli::Flag("listen", o.listen,
                "play each file in real time to decoders that hear a sound card: on a\n"
                "null sink of the job's own, whose monitor is {source} (and PULSE_SOURCE)\n"
                "in the decoder's command; its reading what it prints from the file's\n"
                "first sample to --tail after its last"),
      cli::Word("device", "NAME", o.device, "with --listen, play on the sound output NAME instead, one job"),
      cli::Number(
          "tail", "SECONDS", o.tailS, 0, 60, "the tail is a number of seconds from {range}",
          "with --listen, how long after a file's last sample its reading goes on,\n{range} (default " +
              cli::Text(CurveOptions{}.tailS) + ")"),
      cli::Number("settle", "SECONDS", o.settleS, 0, 60,
                  "the time to settle is a number of seconds from {range}",
                  "with --listen, how long before a file's first sample its decoders are\nstarted, {range} "
                  "(default " +
                      cli::Text(CurveOptions{}.settleS) + ")"),
      cli::Custom("serial", "DEVICE[:BAUD]",
                  "the serial line is a device and, after a colon, a baud rate: " + Bauds(),
                  "with --listen, the reading from the serial line DEVICE (8N1 at BAUD,\ndefault " +
                      std::to_string(CurveOptions{}.serialBaud) +
                      ") in place of a decoder's: a terminal unit that hears the sound",
                  [&o](const std::string& value, std::string&) {
                    const size_t colon = value.rfind(':');
                    o.serialDevice = value.substr(0, colon);
                    unsigned long long baud = static_cast<unsigned long long>(o.serialBaud);
                    if (colon != std::string::npos &&
                        !cli::ParseWhole(value.substr(colon + 1), 1, 115200, baud))
                      return false;
                    o.serialBaud = static_cast<int>(baud);
                    if (std::find(std::begin(SERIAL_BAUDS), std::end(SERIAL_BAUDS), o.serialBaud) ==
                        std::end(SERIAL_BAUDS))
                      return false;
                    return !o.serialDevice.empty();
                  }),
      cli::Number("at", "PERCENT", o.atPercent, 0.01, 99,
                  "the rate at which two curves are set side by side is a percentage from {range}",
                  "with two decoders or more, the rate at which paired-snr.csv sets their\n"
                  "curves' SNRs side by side (default " +
                      cli::Text(CurveOptions{}.atPercent) + "%)"),
  };
}

// What the curve measures: the files and their points.
std::vector<cli::Option> MeasureOptions(CurveOptions& o) {
  return {
      cli::Word("out", "DIR", o.out, "points.csv, curve.csv and the plot go there (made where missing)"),
      cli::Custom("channels", "LIST", "each channel is none or a name that marbleton --channel help lists",
                  "none (white noise alone), or channels as marbleton names them (flat,\n"
                  "good, moderate, poor, flutter, mid-moderate...; default none), each once",
                  [&o](const std::string& value, std::string& problem) {
                    o.channels = Split(value, ',');
                    for (const std::string& channel : o.channels) {
                      std::vector<sound::ChannelPath> paths;
                      if (channel != "none" &&
                          (channel.find(':') != std::string::npos || !sound::ParseChannel(channel, paths)))
                        return false;
                    }
                    if (size_t at = 0; Twice(o.channels, std::equal_to<>(), at)) {
                      problem = o.channels[at] + " is named twice; each channel is one curve";
                      return false;
                    }
                    return !o.channels.empty();
                  }),
      cli::Custom(
          "snr", "FROM:TO:STEP",
          "the ratios are FROM:TO:STEP or values apart by commas, each from {range} dB",
          "the ratios, or values apart by commas, {range} dB, each once to 0.01 dB\n(default " +
              std::string(DEFAULT_SNRS) + ")",
          [&o](const std::string& value, std::string& problem) {
            if (!SnrList(value, o.snrsDb)) return false;
            if (size_t at = 0; Twice(o.snrsDb, std::equal_to<>(), at)) {
              problem = cli::Text(o.snrsDb[at]) +
                        " dB is named twice; the ratios are taken to 0.01 dB, each one point";
              return false;
            }
            return true;
          },
          sound::LOWEST_SNR_DB, sound::HIGHEST_SNR_DB),
      cli::Custom("snr-in", "2500|3000|ebn0", "the ratios are in 2500 or 3000 (Hz) or ebn0",
                  "the unit of --snr and of the plot's axis: the ratio in 2500 Hz (the\n"
                  "label's, the default) or 3000 Hz, or Eb/N0 at the keying's speed",
                  [&o](const std::string& value, std::string&) {
                    o.snrIn = value;
                    return std::find(std::begin(SNR_UNITS), std::end(SNR_UNITS), value) !=
                           std::end(SNR_UNITS);
                  }),
      cli::Whole("seeds", "N", o.seeds, 1, 10000, "the files a point are a whole number from {range}",
                 "files a point, each with a seed of its own (default " +
                     std::to_string(CurveOptions{}.seeds) + ")"),
      cli::Number("until-ci", "PERCENT", o.untilCiPercent, 1, 100,
                  "the interval's half-width is a percentage of the rate from {range}",
                  "files a point (3, then twice as many at a time) until its 95% interval is\n"
                  "within PERCENT of its rate, or its upper end is below --floor, or it\n"
                  "has --most-seeds"),
      cli::Whole("most-seeds", "N", o.mostSeeds, 2, 10000,
                 "the most files a point are a whole number from {range}",
                 "with --until-ci, the most files a point (default " +
                     std::to_string(CurveOptions{}.mostSeeds) + ")"),
      cli::Number("floor", "PERCENT", o.floorPercent, 0, 100, "the floor is a percentage from {range}",
                  "with --until-ci, a rate whose upper end is below it needs no more files\n(default " +
                      cli::Text(CurveOptions{}.floorPercent) + "%)"),
      cli::Whole("first-seed", "N", o.firstSeed, 1, 1000000000000000ULL,
                 "the first file's seed is a whole number from {range}",
                 "the files' seeds are N, N+1, ... at every point (default 1): another N is\n"
                 "another draw of fades and noise"),
  };
}

// What each file is: its keying, its text, its rate.
std::vector<cli::Option> FileOptions(CurveOptions& o) {
  return {
      cli::Custom("shift", "HZ", "the shift is " + Shifts() + " Hz",
                  Shifts() + " (default " + std::to_string(CurveOptions{}.shiftHz) + ")",
                  [&o](const std::string& value, std::string&) {
                    unsigned long long hz = 0;
                    Keying keying{};
                    if (!cli::ParseWhole(value, 1, 10000, hz)) return false;
                    o.shiftHz = static_cast<int>(hz);
                    return KeyingOf(o.shiftHz, CurveOptions{}.speed, keying);
                  }),
      cli::Custom("speed", "BAUD", "the speed is " + Speeds() + " baud",
                  Speeds() + ", as the program's menu names them (default " + CurveOptions{}.speed + ")",
                  [&o](const std::string& value, std::string&) {
                    Keying keying{};
                    o.speed = value;
                    return KeyingOf(CurveOptions{}.shiftHz, value, keying);
                  }),
      cli::Number("seconds", "S", o.seconds, 5, 3600, "a file's keyed text lasts {range} seconds",
                  "the keyed text of each file, {range} (default " + cli::Text(CurveOptions{}.seconds) + ")"),
      cli::Word("text", "FILE", o.textPath, "the text each file keys, in place of the curve's own pangram"),
      cli::Custom("lead-in", "SECONDS",
                  "the lead-in is a number of seconds from 0 to 60, or FROM:TO within it",
                  "the mark before each file's text (default " + CurveOptions{}.leadIn +
                      "); FROM:TO each file's\nown, drawn from its seed: a decoder's start at every phase",
                  [&o](const std::string& value, std::string&) {
                    double from = 0, to = 0;
                    o.leadIn = value;
                    return value.find(':') == std::string::npos
                               ? cli::ParseNumber(value, 0, 60, from)
                               : cli::ParseNumberPair(value, 0, 60, 0, 60, from, to) && from < to;
                  }),
      cli::Whole(
          "rate", "HZ", o.sampleRate, sound::LOWEST_RATE, sound::HIGHEST_RATE,
          "the sample rate is a whole number of Hz from {range}",
          "the files' sample rate, {range} (default " + std::to_string(CurveOptions{}.sampleRate) + ")"),
  };
}

// How the curve runs, and what it says of itself.
std::vector<cli::Option> RunOptions(CurveOptions& o, Asked& asked) {
  cli::Option help = cli::Flag("help", asked.help, "show this help");
  help.shortName = 'h';
  return {
      cli::Whole("jobs", "N", o.jobs, 1, 1024, "the jobs at once are a whole number from {range}",
                 "files made and decoded at once (default: every core)"),
      cli::Number("timeout", "S", o.timeoutS, 1, 86400, "a decoder's time a file is {range} seconds",
                  "the most a decoder and its score may take a file (default " +
                      cli::Text(CurveOptions{}.timeoutS) +
                      "); one that\ntakes longer is ended and its row marked timeout"),
      cli::Word("program", "PATH", o.program,
                "the marbleton to make the files with (default: beside this program)"),
      cli::Flag("keep", o.keep, "keep each file, its truth, summary and reading in DIR/files"),
      cli::Custom("with", "OPTIONS", "",
                  "more of marbleton's options for every file, apart by blanks\n"
                  "(e.g. \"--qrn 2:20 --qrm 250:0 --rx-filter ssb\")",
                  [&o](const std::string& value, std::string& problem) {
                    // Words apart by blanks, each an argument of its own (no shell reads them).
                    // What the curve gives each file itself is its own to give.
                    static const char* const OWN[] = {"--wav",    "--truth", "--summary", "--rate",
                                                      "--snr",    "--seed",  "--lead-in", "--channel",
                                                      "--device", "--help",  "--version", "--list-devices"};
                    std::istringstream words(value);
                    for (std::string word; words >> word;) {
                      const std::string option = word.substr(0, word.find('='));
                      for (const char* own : OWN) {
                        if (option == own) {
                          problem = option + " is the curve's own to give each file";
                          return false;
                        }
                      }
                      o.with.push_back(word);
                    }
                    if (o.with.empty()) problem = "there are no options in it";
                    return !o.with.empty();
                  }),
      cli::Custom(
          "shard", "K/N", "a part is K/N, K from 1 to N, N from 1 to " + std::to_string(MOST_SHARDS),
          "make and read only the K-th of N parts of the plan, each file with the\n"
          "seed and the place it has in the whole; --merge makes the tables of them",
          [&o](const std::string& value, std::string&) { return ParseShard(value, o.shard, o.shards); }),
      cli::Flag("merge", o.merge,
                "the tables and the plot from the folders of every part (DIR... after\n"
                "the options), into --out, as one run of the whole plan writes them"),
      cli::Flag("dry-run", o.dryRun,
                "one clean file: the decoder's command as run, its reading and its\nscore; then stop"),
      help,
      cli::Flag("version", asked.version, "show the version"),
  };
}

// Every option of the curve, in the order the help lists them.
std::vector<cli::Option> OptionTable(CurveOptions& options, Asked& asked) {
  std::vector<cli::Option> table = DecoderOptions(options, asked.labels);
  for (cli::Option& row : MeasureOptions(options)) table.push_back(std::move(row));
  for (cli::Option& row : FileOptions(options)) table.push_back(std::move(row));
  for (cli::Option& row : RunOptions(options, asked)) table.push_back(std::move(row));
  return table;
}

}  // namespace

bool ParseShard(const std::string& text, int& part, int& parts) {
  const size_t slash = text.find('/');
  unsigned long long k = 0, n = 0;
  if (slash == std::string::npos || !cli::ParseWhole(text.substr(0, slash), 1, MOST_SHARDS, k) ||
      !cli::ParseWhole(text.substr(slash + 1), 1, MOST_SHARDS, n) || k > n)
    return false;
  part = static_cast<int>(k);
  parts = static_cast<int>(n);
  return true;
}

std::string DecodersNamed(const CurveOptions& options) {
  if (options.decoders.size() == 1 && options.decoders[0].label.empty()) return options.decoders[0].command;
  std::string named;
  for (const CurveOptions::Decoder& decoder : options.decoders)
    named += (named.empty() ? "" : ", ") + decoder.label;
  return named;
}

double LabelOffsetDb(const std::string& unit, int elementMs) {
  if (unit == "3000") return 10 * std::log10(3000.0 / 2500);
  if (unit == "ebn0") return 10 * std::log10(1000.0 / elementMs / 2500);
  return 0;
}

std::string SnrColumn(const std::string& unit) {
  return unit == "3000" ? "snr_3000_db" : unit == "ebn0" ? "ebn0_db" : "snr_db";
}

bool KeyingOf(int shiftHz, const std::string& speed, Keying& keying) {
  keying.shiftKey = 0;
  for (const ShiftChoice& shift : SHIFT_CHOICES) {
    if (shift.hz == shiftHz) keying.shiftKey = shift.key;
  }
  keying.speedKey = 0;
  double asked = 0;
  for (const SpeedChoice& choice : SPEED_CHOICES) {
    if (speed == choice.baud ||
        (cli::ParseNumber(speed, 1, 1000, asked) && std::abs(asked - std::atof(choice.baud)) < 1e-6)) {
      keying.speedKey = choice.key;
      keying.elementMs = choice.bitTime;
    }
  }
  return keying.shiftKey != 0 && keying.speedKey != 0;
}

namespace {

// A merge takes the parts' folders and --out alone: the parts name everything else. An empty line
// where it goes.
std::string ProblemOfMerge(const CurveOptions& options, const std::set<std::string>& given) {
  for (const char* other :
       {"decoder",    "decoder-server", "label",  "at",         "channels", "snr",     "seeds", "until-ci",
        "most-seeds", "floor",          "shift",  "speed",      "seconds",  "rate",    "jobs",  "timeout",
        "program",    "keep",           "with",   "first-seed", "text",     "dry-run", "shard", "listen",
        "device",     "tail",           "settle", "serial",     "snr-in",   "lead-in"}) {
    if (given.count(other))
      return std::string("--merge and --") + other +
             " do not go together: the parts' plans name how their files were made";
  }
  if (options.parts.empty())
    return "--merge needs the parts' folders: marbleton-curve --merge --out DIR PART...";
  if (options.out.empty()) return "--out is needed: the folder the merged tables and plot go to";
  return "";
}

// Each decoder's label, in turn; an empty line where the labels name them.
std::string NameDecoders(CurveOptions& options, const std::vector<std::string>& labels) {
  // The serial line is the one decoder: the terminal unit's.
  if (!options.serialDevice.empty()) {
    if (!options.decoders.empty())
      return "--serial and --decoder do not go together: the reading comes from the serial line";
    options.decoders.push_back(
        {"serial " + options.serialDevice, false, labels.empty() ? "" : labels.front()});
    return labels.size() > 1 ? "--label names each decoder in turn: 1 decoders, " +
                                   std::to_string(labels.size()) + " labels"
                             : "";
  }
  if (options.decoders.empty()) {
    return "--decoder is needed: the command that decodes a file ({wav}, {mark}, {space}, {baud}, {rate}), "
           "or "
           "ideal (or --decoder-server, one that stays running)";
  }
  if (!labels.empty() && labels.size() != options.decoders.size()) {
    return "--label names each decoder in turn: " + std::to_string(options.decoders.size()) + " decoders, " +
           std::to_string(labels.size()) + " labels";
  }
  if (options.decoders.size() > 1 && labels.empty())
    return "two decoders or more need a --label each, in the order the decoders are given";
  for (size_t i = 0; i < labels.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (labels[i] == labels[j])
        return "--label " + labels[i] + " is given twice; each decoder has a name of its own";
    }
    options.decoders[i].label = labels[i];
  }
  return "";
}

// The options of a run that need or exclude one another; an empty line where they go together.
std::string ProblemOfRun(const CurveOptions& options, const std::set<std::string>& given) {
  if (options.dryRun && options.shards > 0)
    return "--dry-run and --shard do not go together: the dry run is one clean file";
  if (given.count("seeds") && given.count("until-ci")) {
    return "--seeds and --until-ci do not go together: a point has so many files, or as many as its interval "
           "needs";
  }
  if (given.count("seconds") && !options.textPath.empty())
    return "--seconds and --text do not go together: a file keys the text given, as long as it lasts";
  for (const char* listening : {"device", "tail", "settle", "serial"}) {
    if (given.count(listening) && !options.listen)
      return std::string("--") + listening + " needs --listen: it says how the files are played and heard";
  }
  if (options.listen) {
    for (const CurveOptions::Decoder& decoder : options.decoders) {
      if (decoder.server)
        return "--listen and --decoder-server do not go together: a decoder that listens hears each file as "
               "it plays";
      if (decoder.command == "ideal")
        return "--listen and --decoder ideal do not go together: the ideal detector reads the file itself";
    }
    if (options.dryRun) return "--listen and --dry-run do not go together: the dry run reads one clean file";
  }
  return "";
}

}  // namespace

bool ParseCurveOptions(int argc, const char* const* argv, CurveOptions& options, std::string& problem) {
  options = CurveOptions{};
  SnrList(DEFAULT_SNRS, options.snrsDb);
  Asked asked;
  std::set<std::string> given;
  if (!cli::Parse(OptionTable(options, asked), argc, argv, given, problem, &options.parts)) return false;
  options.action = asked.help      ? CurveOptions::kHelp
                   : asked.version ? CurveOptions::kVersion
                                   : CurveOptions::kRun;
  if (options.action != CurveOptions::kRun) return true;
  if (!options.merge && !options.parts.empty()) {
    problem = "unexpected argument " + options.parts.front();
    return false;
  }
  if (options.merge) {
    problem = ProblemOfMerge(options, given);
    return problem.empty();
  }
  problem = ProblemOfRun(options, given);
  if (problem.empty()) problem = NameDecoders(options, asked.labels);
  // Every ratio as the label reckons it, to a millionth of a dB: the files, their names and the
  // tables all take it so, and a merge reads back the same.
  Keying keying{};
  if (problem.empty() && options.snrIn != "2500" && KeyingOf(options.shiftHz, options.speed, keying)) {
    const double offset = LabelOffsetDb(options.snrIn, keying.elementMs);
    for (double& snr : options.snrsDb) snr = std::round((snr + offset) * 1e6) / 1e6;
  }
  if (problem.empty() && options.out.empty())
    problem = "--out is needed: the folder the curve's tables and plot go to";
  return problem.empty();
}

const char* CurveUsage() {
  static const std::string usage = [] {
    CurveOptions options;
    Asked asked;
    return "Usage: marbleton-curve --decoder CMD|ideal --out DIR [--channels none,flat,good,...] [--snr "
           "FROM:TO:STEP]\n"
           "                       [--seeds N | --until-ci PERCENT [--most-seeds N] [--floor PERCENT]] "
           "[--first-seed N]\n"
           "                       [--shift " +
           Shifts("|", "|") + "] [--speed " + Speeds("|", "|") +
           "] [--seconds S | --text FILE]\n"
           "                       [--rate HZ] [--jobs N] [--timeout S] [--program PATH] [--keep] [--with "
           "OPTIONS]\n"
           "                       [--shard K/N] [--dry-run]\n"
           "       marbleton-curve --decoder-server CMD --out DIR [as above, but --decoder]\n"
           "       marbleton-curve --merge --out DIR PART...\n"
           "       marbleton-curve -h | --help | --version\n"
           "A decoder's character error rate against the SNR: marbleton makes the files (a keyed text with\n"
           "its truth), the decoder reads each, and each reading is scored against the truth.\n"
           "\n" +
           cli::HelpLines(OptionTable(options, asked));
  }();
  return usage.c_str();
}

}  // namespace curve
