// The command line. Without arguments the program is the PC program as it always was; the
// options add what a user of a Linux sound tool expects: a sound file, a chosen sound output, the
// sample rate, noise at a stated signal-to-noise ratio, the emulated timer's clock, help and the
// version.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "keying/tone.h"
#include "sound/channel/hf_channel.h"
#include "sound/channel/noise.h"
#include "sound/input/input_file.h"
#include "sound/synth/speaker_synth.h"

namespace app {

struct Options {
  enum Action { kRun, kHelp, kVersion, kListDevices, kListInputs, kListChannels };
  Action action = kRun;
  std::string wavPath;  // --wav FILE: the sound to FILE instead of a sound output
  std::string device;   // --device NAME: this sound output instead of the default one
  bool wav = false;
  bool chosenDevice = false;
  int sampleRate = 48000;  // --rate HZ
  bool noise = false;      // --snr DB given
  double snrDb = 0;
  uint64_t seed = 1;                        // --seed N
  uint32_t timerClockHz = TIMER_CLOCK;      // --timer-clock HZ|pc: the program's own by default
  std::vector<sound::ChannelPath> channel;  // --channel NAME: the HF path, none by default
  std::string channelText;                  // and as it was given
  double offsetHz = 0;                      // --offset HZ: the receiver tuned off
  double driftHzPerMin = 0;                 // --drift HZ_PER_MIN: the signal drifting from there
  double rxLowHz = 0, rxHighHz = 0;         // --rx-filter LO:HI|ssb: the receiver's passband, none at 0
  double rxTiltDb = 0;                      // and :TILT_DB, its gain rising that much across it
  double qrnPerS = 0, qrnPeakDb = 0;        // --qrn RATE:DB: static crashes, none at 0
  // --carrier HZ:DB, up to MOST_CARRIERS times: steady carriers, each its frequency and its level
  // against the signal's.
  std::vector<std::pair<double, double>> carriers;
  // --qrm OFFSET_HZ:DB, up to MOST_NEIGHBOURS times: other RTTY stations, each its offset from ours
  // and its level against ours; keyed from --qrm-text FILE (read by CheckRun) or from their own.
  std::vector<std::pair<double, double>> neighbours;
  std::string neighbourTextPath;
  std::string neighbourText;
  double clockPpm = 0;      // --clock-ppm PPM: the file's sample clock off
  std::string truthPath;    // --truth FILE: where everything keyed lies
  std::string summaryPath;  // --summary FILE: what the file is, as JSON
  std::string fadesPath;    // --fades FILE: the paths' gains every millisecond, as CSV
  double leadInS = 0;       // --lead-in SECONDS: the mark before a text test
  // --lead-in FROM:TO: the lead-in drawn from the seed, to the millisecond, in that range (NAN
  // where one was given).
  double leadInFromS = NAN, leadInToS = NAN;
  bool LeadInDrawn() const { return !std::isnan(leadInFromS); }
  double keyGapS = 0;         // --key-gap SECONDS: keys from a pipe taken that far apart
  bool floatSamples = false;  // --format float: 32-bit float samples in the file
  bool rawSamples = false;    // --raw: the samples alone, no header
  // --format iq16|iqf32: the analytic signal, I and Q, taken down by --iq-centre HZ (NAN: the
  // middle of the receiver's passband, or of a single-sideband receiver's).
  bool iqSamples = false;
  double iqCentreHz = NAN;
  double levelDbfs = NAN;  // --level DBFS: the space tone's fundamental, not given
  // --input FILE|-: a signal from outside through the channel in place of the program's sound, with
  // no screen and no keys: one side of a stereo file (--input-channel L|R), or raw samples of a
  // format and a rate (--input-format s16|f32, --input-rate HZ).
  std::string inputPath;
  int inputChannel = -1;
  sound::RawFormat inputRaw = sound::RawFormat::kNone;
  int inputRate = 0;
  // What the input held, once read, for the file's INFO: its format, rate and length and its
  // samples' hash.
  std::string inputLine;
  // --input-device NAME: a sound input in real time through the channel to a sound output.
  bool liveInput = false;
  std::string inputDevice;
  // A signal from outside, from a file or in real time.
  bool Input() const { return !inputPath.empty() || liveInput; }
  // What the command line asks for that will not do what it seems to (a seed without noise):
  // each a line to say on standard error before the run, which goes on all the same.
  std::vector<std::string> warnings;
};

// The program's exit statuses for a command line refused, and for a run whose sound, truth,
// summary or fades could not be written whole, whatever ended it.
constexpr int STATUS_USAGE = 2;
constexpr int STATUS_NOT_WHOLE = 3;

// --device none: no sound at all, the test on the screen alone.
constexpr const char* NO_SOUND_DEVICE = "none";
// --wav -: the sound to standard output.
constexpr const char* STANDARD_OUTPUT = "-";

constexpr uint32_t LOWEST_TIMER_CLOCK = 100000;
constexpr uint32_t HIGHEST_TIMER_CLOCK = 10000000;
constexpr double LARGEST_OFFSET_HZ = 1000;
constexpr double LARGEST_DRIFT_HZ_PER_MIN = 100;
constexpr size_t MOST_CARRIERS = 4;
constexpr size_t MOST_NEIGHBOURS = 4;
constexpr size_t LONGEST_NEIGHBOUR_TEXT = 1024;
// A neighbour's tones: its mark at the widest shift, and its space.
constexpr uint16_t NEIGHBOUR_LOWEST_HZ = 650;
constexpr uint16_t NEIGHBOUR_HIGHEST_HZ = 1500;
// The lowest and highest tones the program sounds: the sweeps' first and last steps.
constexpr uint16_t LOWEST_TONE_HZ = 590;
constexpr uint16_t HIGHEST_TONE_HZ = 1560;
constexpr double LARGEST_CLOCK_PPM = 1000;
constexpr double LOWEST_CARRIER_DB = -40;
constexpr double HIGHEST_CARRIER_DB = 40;
constexpr double LOWEST_NEIGHBOUR_DB = -40;
constexpr double HIGHEST_NEIGHBOUR_DB = 20;
constexpr double LEAST_QRN_PER_S = 0.01;
constexpr double MOST_QRN_PER_S = 100;
constexpr double LOWEST_QRN_DB = -20;
constexpr double HIGHEST_QRN_DB = 60;
constexpr double LONGEST_LEAD_IN_S = 60;
constexpr double LONGEST_KEY_GAP_S = 3600;
constexpr double LOWEST_LEVEL_DBFS = -60;
constexpr double HIGHEST_LEVEL_DBFS = 0;
// The input clock of a real PC's timer.
constexpr uint32_t PC_TIMER_CLOCK = 1193182;

// Reads the arguments after the program's name. False, with `problem` saying what was wrong in
// one line, when the command line is not one the program takes.
bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& problem);

// The receiver's offsets that keep every tone the program sounds within the band the channel
// passes and the rate keeps, at a rate and a timer clock: the lowest and the highest, whole Hz.
std::pair<double, double> OffsetRange(int sampleRate, uint32_t timerClockHz);

// What a run's options ask of the files and the terminal around it, once they are read: no file
// it writes may be one it keeps (the test file, the configuration file), the truth and the sound
// go to files of their own, binary sound goes to no terminal. False, with `problem` in one line,
// where one does; warns of a key gap for keys typed at the terminal. Nothing but for a run.
bool CheckRun(Options& options, std::string& problem);

// The usage: a line for each form, then a line for each option.
const char* Usage();
// After a problem with the command line: where the usage is.
const char* UsageHint();
// "marbleton " and the version, as --version prints it.
std::string VersionLine();

// Whether the seed moves anything in the sound: the noise (--snr), the fading of a channel (and of
// the neighbours' paths through it) or the static crashes (--qrn). The warning of a seed given for
// nothing, the file's INFO and the summary all ask this.
bool SeedMoves(const Options& options);

// The frequency an analytic file is taken down by: --iq-centre, or the middle of the receiver's
// passband (--rx-filter's, or a single-sideband receiver's); NAN where the file is the sound.
double IqCentreHz(const Options& options);

// How the sound was made, as the options took it, in the options' own words: every option that
// changes the sound, with its value (the rate always), and none of the files written. The same
// sound gives the same line, whatever the files are called.
std::string SoundOptionsLine(const Options& options);

}  // namespace app
