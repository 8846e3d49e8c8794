// marbleton-curve's command line.
#pragma once

#include <string>
#include <vector>

namespace curve {

struct CurveOptions {
  enum Action { kRun, kHelp, kVersion };
  Action action = kRun;
  // The decoders, in the order given, each of them reading every file.
  struct Decoder {
    std::string command;  // a shell command, or "ideal"
    bool server = false;  // a command that stays running and reads file after file
    std::string label;    // --label: the tables' name for it; empty for one decoder without
  };
  std::vector<Decoder> decoders;
  double atPercent = 10;  // --at PERCENT: the rate at which two curves' SNRs are set side by side
  std::vector<std::string> channels{"none"};
  // The points' ratios, as the label reckons them (in 2500 Hz), whatever --snr-in they were given
  // in; and that unit, the plot's axis.
  std::vector<double> snrsDb;
  std::string snrIn = "2500";
  int seeds = 5;
  long firstSeed = 1;         // the files' seeds: firstSeed, firstSeed + 1, ...
  double untilCiPercent = 0;  // 0: a fixed number of seeds
  int mostSeeds = 40;
  double floorPercent = 0.1;
  int shiftHz = 170;
  std::string speed = "45.45";
  double seconds = 60;
  // The mark before each file's text: seconds, or FROM:TO, each file's drawn from its seed.
  std::string leadIn = "1";
  int sampleRate = 8000;
  int jobs = 0;  // 0: every core
  double timeoutS = 120;
  std::string out;
  std::string program;  // marbleton; empty: beside this program, or on PATH
  bool keep = false;
  std::string textPath;  // --text FILE: the text every file keys, in place of the curve's own
  bool dryRun = false;   // one clean file, its reading and its score, then stop
  // --with "OPTIONS": more of marbleton's own options for every file, a word each.
  std::vector<std::string> with;
  // --listen: each file played in real time to decoders that hear it, on a null sink of the
  // job's own, or on --device NAME (one job); their reading from the file's first sample to
  // --tail seconds after its last. --serial DEVICE[:BAUD]: the reading from a serial line instead.
  bool listen = false;
  std::string device;
  // The tail covers the server's own latency besides the decoder's: PipeWire's pulse server
  // drains a file's stream some second before its last sample has left the sink's monitor.
  double tailS = 3;
  // How long before a file's first sample a decoder that listens is started, to find its source.
  double settleS = 1;
  std::string serialDevice;
  int serialBaud = 9600;
  // --shard K/N: the K-th of N parts of the plan alone (0/0: the whole plan).
  int shard = 0, shards = 0;
  // --merge DIR...: the tables and the plot made from the parts' folders, into --out.
  bool merge = false;
  std::vector<std::string> parts;
};

// The units --snr-in takes, and how many dB the label's ratio (in 2500 Hz) lies above one in `unit`
// at a speed whose element is `elementMs`: in 3000 Hz the noise holds 10 log 3000/2500 dB more;
// Eb/N0 is the ratio in a bandwidth of the baud.
constexpr const char* SNR_UNITS[] = {"2500", "3000", "ebn0"};
double LabelOffsetDb(const std::string& unit, int elementMs);
// The axis, as the tables' and the plot's header name it.
std::string SnrColumn(const std::string& unit);

// The decoders' commands and labels, for the plot's title: each label, or the one command.
std::string DecodersNamed(const CurveOptions& options);

// Seeds a point starts with where its interval decides how many it takes.
constexpr int FIRST_SEEDS = 3;
// --shard K/N: the part K (1 to N) of N; false where `text` is none.
constexpr int MOST_SHARDS = 10000;
bool ParseShard(const std::string& text, int& part, int& parts);

// The keys of the program's menus for a shift and a speed, and the speed's element in ms.
struct Keying {
  char shiftKey;
  char speedKey;
  int elementMs;
};
// False where the shift or the speed is none of the program's.
bool KeyingOf(int shiftHz, const std::string& speed, Keying& keying);

// False, with `problem` in one line, where the command line is not one the program takes.
bool ParseCurveOptions(int argc, const char* const* argv, CurveOptions& options, std::string& problem);

const char* CurveUsage();

}  // namespace curve
