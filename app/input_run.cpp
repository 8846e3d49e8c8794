#include "app/input_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "app/fades_file.h"
#include "app/summary.h"
#include "hardware/machine_time.h"
#include "platform/descriptors.h"
#include "platform/terminal_modes.h"
#include "platform/text.h"
#include "sound/file/file_run.h"
#include "sound/input/input_file.h"
#include "sound/live/audio_sink.h"
#include "sound/live/audio_source.h"
#include "sound/live/captured_input.h"
#include "sound/live/sound_system.h"

namespace app {
namespace {

// An input that cannot be read, or a file or an output that cannot be opened for it.
constexpr int STATUS_FAILED = 1;
// An output that has asked for no sample for this long has stopped (its server went away).
constexpr auto OUTPUT_STALLS = std::chrono::seconds(2);
// The input goes through a block at a time: a signal ends the run within one.
constexpr int64_t BLOCK_SAMPLES = 8192;

volatile sig_atomic_t endingSignal = 0;
void NoteSignal(int signalNumber) { endingSignal = signalNumber; }

// Every signal that would end the program noted, for the run to end at: the program's own
// signals, each but one ignored from the start (a job in the background of a script, nohup),
// which stays ignored.
void CatchEndingSignals() {
  struct sigaction ending {};
  ending.sa_handler = NoteSignal;
  sigemptyset(&ending.sa_mask);
  const sigset_t handled = platform::terminal_modes::HandledSignals();
  for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
    struct sigaction was {};
    if (!sigismember(&handled, signalNumber) || sigaction(signalNumber, nullptr, &was) != 0 ||
        was.sa_handler == SIG_IGN)
      continue;
    sigaction(signalNumber, &ending, nullptr);
  }
}

int Tell(const std::string& problem, int status) {
  std::fprintf(stderr, "marbleton: %s\n", platform::Printable(problem).c_str());
  return status;
}

// The input's samples by what they hold: their count, rate and FNV-1a hash, so that the same
// input gives the same line whatever its file is called.
std::string InputLine(const sound::InputSound& input) {
  uint32_t hash = 2166136261u;
  for (const float sample : input.samples) {
    uint32_t bits = 0;
    std::memcpy(&bits, &sample, sizeof bits);
    for (int b = 0; b < 4; ++b) hash = (hash ^ ((bits >> (8 * b)) & 0xff)) * 16777619u;
  }
  char line[160];
  std::snprintf(line, sizeof line, "(%zu samples at %d Hz, %d channel%s, fnv1a %08x)", input.samples.size(),
                input.rate, input.channels, input.channels == 1 ? "" : "s", hash);
  return line;
}

// Waits while `goOn` says so of the samples the output has played so far, or until the output
// has asked for no sample for OUTPUT_STALLS: true where it stopped asking.
bool PlayWhile(sound::SoundSystem& output, const std::function<bool(int64_t)>& goOn) {
  const auto played = [&] { return output.GetRenderer().SamplesRendered(); };
  auto moved = std::chrono::steady_clock::now();
  auto looked = moved;
  for (int64_t last = played(); goOn(last);) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto now = std::chrono::steady_clock::now();
    // A wait far longer than asked is the program's own (stopped with Ctrl-Z, or not run): the
    // output is given its time again from here.
    if (now - looked > OUTPUT_STALLS / 4) moved = now;
    looked = now;
    if (played() != last) {
      last = played();
      moved = now;
    } else if (now - moved > OUTPUT_STALLS) {
      return true;
    }
  }
  return false;
}

// The input through the channel to a sound output, played at the output's pace, to its end or to
// a signal; what the output could not play, told.
int PlayInput(const Options& options, const sound::SoundSettings& settings, std::vector<float>& samples) {
  std::string device, problem;
  if (options.chosenDevice && !sound::FindSoundOutput(options.device, device, problem))
    return Tell(problem, STATUS_USAGE);
  hw::MachineTime machine(hw::SystemClock(), hw::Pacing::kRealTime);
  hw::InstallMachine(&machine);
  sound::SoundSystem output(sound::MakeSoundCardSink(device), machine, settings);
  output.GetRenderer().Play(samples.data(), static_cast<int64_t>(samples.size()));
  if (!output.Open()) {
    const std::string chosen = sound::SoundOutputChosen();
    return Tell(options.chosenDevice
                    ? "cannot open the sound output \"" + options.device + "\": " + output.Error()
                    : "no sound output can be opened (" + chosen + ": " + output.Error() +
                          "); --wav FILE writes the input through the channel to a file",
                STATUS_FAILED);
  }
  // Played to its end, or until the output goes away or stops asking for samples (a server that
  // stopped): the end's drain then says which.
  PlayWhile(output, [&](int64_t played) {
    return played < static_cast<int64_t>(samples.size()) && !endingSignal && !output.Lost();
  });
  if (endingSignal) return 128 + endingSignal;
  bool whole = true;
  for (const std::string& message : output.Finish(5.0)) {
    Tell(message, 0);
    whole = false;
  }
  return whole ? 0 : STATUS_NOT_WHOLE;
}

// How long of the input's signal its level is learnt from, and what it is taken from: blocks
// of this length whose level is above SILENT_DBFS (a transmitter keyed, not the hiss of an idle
// line).
constexpr double LEVEL_S = 2.0;
constexpr double LEVEL_BLOCK_S = 0.1;
constexpr double SILENT_DBFS = -60;
// The ring between the input and the output holds this long: an output that stands still longer
// than that drops the input's oldest samples, and says so.
constexpr int RING_S = 2;

// The input's first LEVEL_S seconds of signal, from the ring as it fills; false where the run
// ended first (a signal, the input lost), `problem` then saying why where it was not a signal.
bool LearnLevel(sound::CaptureRing& ring, const sound::AudioSource& source, int sampleRate,
                std::vector<float>& heard, std::string& problem) {
  const auto block = static_cast<size_t>(LEVEL_BLOCK_S * sampleRate);
  const auto wanted = static_cast<size_t>(LEVEL_S * sampleRate);
  const double silent = std::pow(10.0, SILENT_DBFS / 20) / std::sqrt(2.0);
  std::vector<float> piece(block);
  size_t inPiece = 0;
  while (heard.size() < wanted) {
    if (endingSignal) return false;
    if (source.Lost()) {
      problem = "the sound input went away before it carried a signal";
      return false;
    }
    inPiece += ring.Read(piece.data() + inPiece, block - inPiece);
    if (inPiece < block) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    inPiece = 0;
    double power = 0;
    for (const float sample : piece) power += double{sample} * sample;
    // Signal from the first loud block on; the quiet ones before it are the line's.
    if (!heard.empty() || std::sqrt(power / static_cast<double>(block)) > silent)
      heard.insert(heard.end(), piece.begin(), piece.end());
  }
  return true;
}

// A sound input through the channel to a sound output as it comes, its level learnt from its
// first LEVEL_S seconds of signal, until a signal ends the program or a device goes away. What
// was lost on the way (the input's holes, the hold run dry or cut back, the output's gaps) is
// told at the end, with the latency and how far apart the two clocks were.
int RunLive(const Options& options, const PlanForSignal& plan) {
  std::string input, output, problem;
  if (!sound::FindSoundInput(options.inputDevice, input, problem)) return Tell(problem, STATUS_USAGE);
  if (options.chosenDevice && !sound::FindSoundOutput(options.device, output, problem))
    return Tell(problem, STATUS_USAGE);
  CatchEndingSignals();
  sound::CaptureRing ring(static_cast<size_t>(RING_S * options.sampleRate));
  const std::unique_ptr<sound::AudioSource> source = sound::MakeSoundCardSource(input);
  if (!source->Start(ring, options.sampleRate, problem))
    return Tell("cannot open the sound input \"" + options.inputDevice + "\": " + problem, STATUS_FAILED);
  std::fprintf(stderr, "marbleton: listening to \"%s\" for %g s of signal to set the levels by\n",
               platform::Printable(options.inputDevice).c_str(), LEVEL_S);
  std::vector<float> heard;
  if (!LearnLevel(ring, *source, options.sampleRate, heard, problem)) {
    source->Stop();
    return endingSignal ? 128 + endingSignal : Tell(problem, STATUS_NOT_WHOLE);
  }
  const sound::SignalShape shape = sound::InputShape(heard.data(), heard.size(), options.sampleRate);
  const sound::SoundSettings settings = plan(shape);

  sound::CapturedInput feed(ring, options.sampleRate, static_cast<float>(settings.inputGain));
  hw::MachineTime machine(hw::SystemClock(), hw::Pacing::kRealTime);
  hw::InstallMachine(&machine);
  sound::SoundSystem out(sound::MakeSoundCardSink(output), machine, settings);
  out.GetRenderer().Play(feed);
  out.HoldLess();
  if (!out.Open()) {
    source->Stop();
    return Tell(
        options.chosenDevice
            ? "cannot open the sound output \"" + options.device + "\": " + out.Error()
            : "no sound output can be opened (" + sound::SoundOutputChosen() + ": " + out.Error() + ")",
        STATUS_FAILED);
  }
  std::fprintf(stderr, "marbleton: \"%s\" goes through the channel to the sound output until stopped\n",
               platform::Printable(options.inputDevice).c_str());
  const bool stalled =
      PlayWhile(out, [&](int64_t) { return !endingSignal && !out.Lost() && !source->Lost(); });
  // What was lost is read before the input stops: the hold runs dry once it does.
  std::vector<std::string> told;
  if (source->Lost())
    told.push_back("the sound input went away during the run; the sound from then on was lost");
  if (const sound::Gaps holes = source->GapsCounted(); holes.count != 0)
    told.push_back("the sound input had holes " + sound::TimesAndLength(holes) +
                   "; silence went through in their place");
  if (const sound::Gaps dry = feed.Dry(); dry.count != 0)
    told.push_back("the input ran dry " + sound::TimesAndLength(dry) + "; the output heard silence there");
  if (const sound::Gaps cut = feed.CutBack(); cut.count != 0)
    told.push_back("the output fell behind the input " + sound::TimesAndLength(cut) +
                   "; that much of the input was dropped");
  if (ring.Overflows() != 0) {
    const sound::Gaps dropped{
        ring.Overflows(),
        static_cast<int64_t>(ring.Dropped() * 1'000'000'000 / static_cast<uint64_t>(options.sampleRate))};
    told.push_back("the output stood still " + sound::TimesAndLength(dropped) +
                   "; the input was dropped meanwhile");
  }
  if (stalled) told.push_back("the sound output stopped asking for samples");
  // The latency's parts, in ms, as the devices and the hold last told them.
  const double msPerSample = 1000.0 / options.sampleRate;
  const double inputMs = static_cast<double>(source->LatencyNs()) / 1e6,
               holdMs = feed.HeldSamples() * msPerSample,
               channelMs = out.GetRenderer().ChannelDelaySamples() * msPerSample,
               outputMs = static_cast<double>(out.OutputLatencyNs()) / 1e6;
  char latency[300];
  std::snprintf(
      latency, sizeof latency,
      "latency at most about %.0f ms: the input %.0f, the hold %.0f, the channel %.0f, the output %.0f; "
      "the input taken %+.1f ppm off its rate",
      inputMs + holdMs + channelMs + outputMs, inputMs, holdMs, channelMs, outputMs, feed.RatePpm());
  const std::string latencyLine = latency;
  for (const std::string& message : out.Finish(0.5)) told.push_back(message);
  source->Stop();
  for (const std::string& message : told) Tell(message, 0);
  Tell(latencyLine, 0);
  return told.empty() ? 0 : STATUS_NOT_WHOLE;
}
}  // namespace

int RunInput(Options options, const PlanForSignal& plan, std::vector<std::string> arguments, int missing) {
  if (options.liveInput) return RunLive(options, plan);
  const bool toStandardOutput = options.wavPath == STANDARD_OUTPUT;
  std::signal(SIGXFSZ, SIG_IGN);
  if (toStandardOutput && (missing & (1 << STDOUT_FILENO)))
    return Tell(std::string("cannot write standard output: ") + std::strerror(EBADF), STATUS_FAILED);
  if (options.inputPath == STANDARD_OUTPUT && (missing & (1 << STDIN_FILENO)))
    return Tell(std::string("--input -: cannot read standard input: ") + std::strerror(EBADF), STATUS_FAILED);
  if (toStandardOutput && !options.summaryPath.empty() &&
      platform::NamesOpenFile(options.summaryPath, STDOUT_FILENO)) {
    return Tell("--summary " + options.summaryPath +
                    " is standard output, where the sound goes; it must go to a file of its own",
                STATUS_FAILED);
  }
  sound::InputRequest request{options.inputPath, options.inputChannel, options.inputRaw, options.inputRate};
  sound::InputSound input;
  std::string problem;
  // A signal while the input is read ends the program as it would any other: nothing is made yet.
  if (!sound::ReadInput(request, sound::LOWEST_RATE, sound::HIGHEST_RATE, input, problem))
    return Tell(problem, STATUS_FAILED);
  // From here on a signal that would end the program ends the run with the file whole up to it.
  CatchEndingSignals();
  options.inputLine = InputLine(input);
  const size_t read = input.samples.size();
  // Taken at the file's rate, as a card off its clock takes them: the input's second lasts
  // 1 + ppm x 10^-6 of the file's.
  sound::SynthSettings clock;
  clock.clockPpm = options.clockPpm;
  const double ratio =
      static_cast<double>(options.sampleRate) / input.rate * sound::HostNsPerMachineNs(clock);
  std::vector<float> samples;
  if (!sound::Resample(std::move(input.samples), ratio, samples, problem))
    return Tell(problem, STATUS_FAILED);
  const sound::SignalShape shape = sound::InputShape(samples.data(), samples.size(), options.sampleRate);
  if (!(shape.power > 0))
    return Tell("--input " + options.inputPath + " holds nothing in the label's band (" +
                    std::to_string(static_cast<int>(sound::INPUT_BAND_LOW_HZ)) + " to " +
                    std::to_string(static_cast<int>(sound::INPUT_BAND_HIGH_HZ)) +
                    " Hz): no signal to set a level by",
                STATUS_FAILED);
  const sound::SoundSettings settings = plan(shape);

  // At the level planned for it, to a file or to an output.
  if (settings.inputGain != 1) {
    const auto gain = static_cast<float>(settings.inputGain);
    for (float& sample : samples) sample *= gain;
  }
  if (!options.wav) return PlayInput(options, settings, samples);
  SummaryPlace summary;
  if (!options.summaryPath.empty() && !summary.Take(options.summaryPath, problem))
    return Tell(problem, STATUS_FAILED);
  sound::FileRun file(settings,
                      options.floatSamples ? sound::SampleFormat::kFloat32 : sound::SampleFormat::kPcm16,
                      [] { return uint16_t{0}; });
  file.Wav().SetInfo({VersionLine(), SoundOptionsLine(options), options.rawSamples, IqCentreHz(options),
                      sound::HfChannel::LOWEST_PASSED_HZ});
  if (!options.summaryPath.empty()) file.Wav().KeepStats();
  std::unique_ptr<FadesFile> fades;
  if (!options.fadesPath.empty()) {
    fades = std::make_unique<FadesFile>(options.sampleRate,
                                        static_cast<int64_t>(file.Wav().AfterNoiseDelaySamples()));
    if (!fades->Open(options.fadesPath, problem)) {
      summary.Abandon();
      return Tell(problem, STATUS_FAILED);
    }
    file.Wav().WatchFades(fades.get());
  }
  if (!file.Open(toStandardOutput ? "standard output" : options.wavPath,
                 toStandardOutput ? fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3) : -1, "", problem)) {
    summary.Abandon();
    if (fades) fades->Abandon();
    return Tell(problem, STATUS_FAILED);
  }
  if (fades) fades->Begin(options.channel.size());
  for (size_t at = 0; at < samples.size() && !endingSignal && !file.WriteFailed(); at += BLOCK_SAMPLES) {
    const auto count = static_cast<int64_t>(std::min<size_t>(BLOCK_SAMPLES, samples.size() - at));
    file.Wav().Take(samples.data() + at, count);
  }
  for (const std::string& message : file.Finish()) Tell(message, 0);
  bool whole = !file.WriteFailed();
  if (fades) {
    for (const std::string& message : fades->Finish(static_cast<uint64_t>(file.Wav().SamplesStored()))) {
      Tell(message, 0);
      whole = false;
    }
  }
  if (!options.summaryPath.empty()) {
    const InputFacts facts{options.inputPath, input.format, input.rate, input.channels, read,
                           shape.power,       shape.peak};
    whole = summary.Store(SummaryJson(arguments, options, settings, file.Wav().Stats(), {}, &facts)) && whole;
  }
  if (endingSignal) return 128 + endingSignal;
  return whole ? 0 : STATUS_NOT_WHOLE;
}

}  // namespace app
