// The program's entry: the command line is read, then the terminal stands in for the PC's
// console, the emulated speaker for its timer and speaker (sounding on a sound output, or written
// to a WAV file), and machine time for its processor; then the main routine runs.
#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/fades_file.h"
#include "app/input_run.h"
#include "app/neighbour_keying.h"
#include "app/options.h"
#include "app/summary.h"
#include "console/calibration.h"
#include "console/main_menu.h"
#include "console/settings.h"
#include "console/text_transmission.h"
#include "hardware/machine_time.h"
#include "keying/keyer.h"
#include "keying/tone.h"
#include "platform/console.h"
#include "platform/descriptors.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "platform/text.h"
#include "sound/channel/level_plan.h"
#include "sound/file/file_run.h"
#include "sound/input/input_file.h"
#include "sound/live/audio_sink.h"
#include "sound/live/audio_source.h"
#include "sound/live/sound_system.h"

namespace {

using app::STATUS_NOT_WHOLE;
using app::STATUS_USAGE;
// Keys from a pipe or a file: the idle tone before the first, for a decoder to find the carrier.
constexpr int64_t FIRST_IDLE_NS = 1'000'000'000;

// What the run's sound does as the terminal ends the run or stops it: a file's, or a sound
// output's.
class FileSound final : public platform::Terminal::Hooks {
 public:
  // `summarise`, where given, writes the summary once the file is finished, and says whether it
  // was stored.
  FileSound(sound::FileRun& file, std::function<bool()> summarise, app::FadesFile* fades)
      : file_(file), summarise_(std::move(summarise)), fades_(fades) {}
  // What was keyed written to its end; what was not, told at the end. False where the run's files
  // are not whole.
  bool Finishing(int) override {
    for (const std::string& message : file_.Finish()) platform::TellAtExit(message);
    bool whole = !file_.WriteFailed();
    if (fades_) {
      for (const std::string& message : fades_->Finish(static_cast<uint64_t>(file_.Wav().SamplesStored()))) {
        platform::TellAtExit(message);
        whole = false;
      }
    }
    return (!summarise_ || summarise_()) && whole;
  }
  // A signal that ends the program, taken in the open (while it waited for a key, or while the
  // file was written): the file keeps its sound up to the signal, and its header says so. A wait
  // that the signal ended was idle time like any other.
  bool EndingBySignal(int signalNumber) override {
    hw::Machine().Idle();
    return Finishing(128 + signalNumber);
  }

 private:
  sound::FileRun& file_;
  std::function<bool()> summarise_;
  app::FadesFile* fades_;
};

// A sound output plays out what was keyed at the end, and stops at once on a signal; it pauses
// with the program, and plays on after it.
class OutputSound final : public platform::Terminal::Hooks {
 public:
  explicit OutputSound(sound::SoundSystem& output) : output_(output) {}
  bool Finishing(int) override {
    for (const std::string& message : output_.Finish(5.0)) platform::TellAtExit(message);
    return true;
  }
  bool EndingBySignal(int) override { return true; }
  void Stopping(int64_t pacingNs) override { output_.Pause(pacingNs); }
  void Continuing(int64_t pacingNs) override { output_.Resume(pacingNs); }

 private:
  sound::SoundSystem& output_;
};

// What follows machine time on the program's thread. The neighbours key at the shift and speed
// that ours stands at. A file's sound follows machine time; a signal that came meanwhile ends the
// run there, in the open, so that the sound and the truth are written to the same end, and so
// does the first failed write of the file or the truth (a full disk, a reader that went away):
// nothing is made that cannot be kept.
class RunFollower final : public hw::MachineTimeFollower {
 public:
  RunFollower(sound::FileRun* file, sound::NeighbourKeyings* neighbours)
      : file_(file), neighbours_(neighbours) {}
  void SetTerminal(platform::Terminal* terminal) { terminal_ = terminal; }
  void MachineTimeMoved(int64_t machineNs) override {
    if (neighbours_) {
      const int speed = app::NeighbourSpeed(keyingSettings.shiftHz, keyingSettings.bitTime);
      if (speed >= 0) neighbours_->speed.store(speed, std::memory_order_relaxed);
    }
    if (file_) file_->Wav().MachineTimeMoved(machineNs);
    if (terminal_) {
      terminal_->EndIfSignalled();
      if (file_ && file_->WriteFailed()) terminal_->EndNow(1);
    }
  }

 private:
  sound::FileRun* file_;
  sound::NeighbourKeyings* neighbours_;
  platform::Terminal* terminal_ = nullptr;
};

// The sound as the options ask for it. The emulated timer counts at the clock chosen, by default
// the program's own; every level is set against the space tone as that clock sounds it.
sound::SoundSettings SoundSettings(const app::Options& options,
                                   std::shared_ptr<sound::NeighbourKeyings> neighbours,
                                   std::optional<sound::SignalShape> input = std::nullopt) {
  sound::SoundSettings settings;
  settings.synth.sampleRate = options.sampleRate;
  settings.synth.timerClockHz = options.timerClockHz;
  settings.synth.clockPpm = options.clockPpm;
  settings.impairments.channelPaths = options.channel;
  settings.impairments.offsetHz = options.offsetHz;
  settings.impairments.driftHzPerMin = options.driftHzPerMin;
  settings.impairments.rxLowHz = options.rxLowHz;
  settings.impairments.rxHighHz = options.rxHighHz;
  settings.impairments.rxTiltDb = options.rxTiltDb;
  settings.impairments.seed = options.seed;
  settings.impairments.qrnPerS = options.qrnPerS;
  sound::LevelChoices levels;
  levels.spaceHz = SoundedHz(options.timerClockHz, SPACE_FREQUENCY);
  levels.noise = options.noise;
  levels.snrDb = options.snrDb;
  levels.levelDbfs = options.levelDbfs;
  for (const auto& neighbour : options.neighbours) levels.neighbourDbs.push_back(neighbour.second);
  levels.carriers = options.carriers;
  levels.qrnPeakDb = options.qrnPeakDb;
  levels.input = input;
  sound::PlanRunLevels(levels, settings);
  if (neighbours) {
    for (const auto& [hz, db] : options.neighbours) settings.impairments.neighbours.push_back({hz, db});
    settings.impairments.neighbourKeyings = std::move(neighbours);
    settings.impairments.neighbourSynth = settings.synth;
  }
  return settings;
}

int Refuse(const std::string& problem) {
  std::fprintf(stderr, "marbleton: %s\n%s", platform::Printable(problem).c_str(), app::UsageHint());
  return STATUS_USAGE;
}

// The named channels, a line each: its name, its paths (delay and spread) and what it is.
int ListChannels() {
  for (const sound::NamedChannel& channel : sound::NamedChannels()) {
    std::string paths;
    for (const sound::ChannelPath& path : channel.paths) {
      char text[64];
      std::snprintf(text, sizeof text, "%s%g ms %g Hz", paths.empty() ? "" : ", ", path.delayMs,
                    path.spreadHz);
      paths += text;
    }
    std::printf("%-15s %-28s %s\n", channel.name, paths.c_str(), channel.what);
  }
  // A channel is its paths: names with the same paths make the same files from the same seed.
  const std::vector<sound::NamedChannel>& named = sound::NamedChannels();
  const auto alike = [](const sound::NamedChannel& a, const sound::NamedChannel& b) {
    bool same = a.paths.size() == b.paths.size();
    for (size_t p = 0; same && p < a.paths.size(); ++p) {
      same = a.paths[p].delayMs == b.paths[p].delayMs && a.paths[p].spreadHz == b.paths[p].spreadHz;
    }
    return same;
  };
  std::string same;
  for (size_t i = 0; i < named.size(); ++i) {
    bool first = true;
    for (size_t j = 0; j < i && first; ++j) first = !alike(named[i], named[j]);
    if (!first) continue;
    std::string group = named[i].name;
    for (size_t j = i + 1; j < named.size(); ++j) {
      if (alike(named[i], named[j])) group += std::string(", ") + named[j].name;
    }
    if (group != named[i].name) same += (same.empty() ? "" : "; ") + group;
  }
  if (!same.empty()) {
    std::printf("The same paths make the same files from the same seed, whatever their name: %s.\n",
                same.c_str());
  }
  return 0;
}

// Sound outputs or inputs, one a line: the name, and where it says more, a tab and what it says.
void PrintNames(const std::vector<sound::SoundOutputName>& names) {
  // A sound server's names are its own text: shown escaped, they cannot drive the terminal.
  for (const sound::SoundOutputName& one : names) {
    const std::string name = platform::Printable(one.name);
    if (one.description == one.name) {
      std::printf("%s\n", name.c_str());
    } else {
      std::printf("%s\t%s\n", name.c_str(), platform::Printable(one.description).c_str());
    }
  }
}

int ListDevices() {
  std::vector<sound::SoundOutputName> outputs;
  std::string error;
  if (!sound::ListSoundOutputs(outputs, error)) {
    std::fprintf(stderr, "marbleton: no sound output can be opened: %s\n",
                 platform::Printable(error).c_str());
  }
  PrintNames(outputs);
  return 0;
}

int ListInputs() {
  std::vector<sound::SoundOutputName> inputs;
  std::string error;
  if (!sound::ListSoundInputs(inputs, error)) {
    std::fprintf(stderr, "marbleton: no sound input can be opened: %s\n", platform::Printable(error).c_str());
  }
  PrintNames(inputs);
  return 0;
}

// The parts of a run that the terminal's hooks and the machine's follower reach, alive until the
// program ends.
struct RunParts {
  std::unique_ptr<sound::FileRun> fileRun;
  std::unique_ptr<app::FadesFile> fades;
  std::unique_ptr<RunFollower> follower;
  std::unique_ptr<sound::SoundSystem> output;
  std::unique_ptr<platform::Terminal::Hooks> sound;
  app::SummaryPlace summary;
  int screenFd = STDOUT_FILENO;
};

// One line on standard error, and the status of a run that cannot be made.
int Tell(const std::string& problem) {
  std::fprintf(stderr, "marbleton: %s\n", platform::Printable(problem).c_str());
  return STATUS_USAGE;
}

// What the command line asks for when it asks for no run: the answer's status; -1 for a run.
int AnswerWithoutRunning(const app::Options& options) {
  switch (options.action) {
    case app::Options::kHelp: std::fputs(app::Usage(), stdout); return 0;
    case app::Options::kVersion: std::printf("%s\n", app::VersionLine().c_str()); return 0;
    case app::Options::kListDevices: return ListDevices();
    case app::Options::kListInputs: return ListInputs();
    case app::Options::kListChannels: return ListChannels();
    case app::Options::kRun: break;
  }
  return -1;
}

// The sound to a file: its place and every file of the run taken, the file installed on the port
// bus, the machine followed. 0, or the status of a run refused.
int OpenFileRun(const app::Options& options, const sound::SoundSettings& settings, hw::MachineTime& machine,
                sound::NeighbourKeyings* neighbours, int missing, std::vector<std::string> arguments,
                RunParts& run) {
  const bool toStandardOutput = options.wavPath == app::STANDARD_OUTPUT;
  // A file size limit is a failed write, said at the open or at the end, not the end of the program.
  std::signal(SIGXFSZ, SIG_IGN);
  if (toStandardOutput && (missing & (1 << STDOUT_FILENO)))
    return Tell(std::string("cannot write standard output: ") + std::strerror(EBADF));
  // A file of the run that is standard output, where the sound goes, would be mixed into it.
  for (const auto& [option, path] :
       {std::pair{"--truth", options.truthPath}, std::pair{"--summary", options.summaryPath}}) {
    if (toStandardOutput && !path.empty() && platform::NamesOpenFile(path, STDOUT_FILENO)) {
      return Tell(std::string(option) + " " + path +
                  " is standard output, where the sound goes; it must go to a file of its own");
    }
  }
  std::string problem;
  if (!options.summaryPath.empty() && !run.summary.Take(options.summaryPath, problem)) return Tell(problem);
  run.fileRun = std::make_unique<sound::FileRun>(
      settings, options.floatSamples ? sound::SampleFormat::kFloat32 : sound::SampleFormat::kPcm16,
      [] { return keyerState.character; });
  sound::FileRun& file = *run.fileRun;
  // The file says how it was made; the summary beside it, what it really holds.
  file.Wav().SetInfo({app::VersionLine(), app::SoundOptionsLine(options), options.rawSamples,
                      app::IqCentreHz(options), sound::HfChannel::LOWEST_PASSED_HZ});
  if (!options.summaryPath.empty()) file.Wav().KeepStats();
  if (!options.fadesPath.empty()) {
    run.fades = std::make_unique<app::FadesFile>(options.sampleRate,
                                                 static_cast<int64_t>(file.Wav().AfterNoiseDelaySamples()));
    if (!run.fades->Open(options.fadesPath, problem)) {
      run.summary.Abandon();
      return Tell(problem);
    }
    file.Wav().WatchFades(run.fades.get());
  }
  if (!file.Open(toStandardOutput ? "standard output" : options.wavPath,
                 toStandardOutput ? fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3) : -1, options.truthPath,
                 problem)) {
    run.summary.Abandon();
    if (run.fades) run.fades->Abandon();
    return Tell(problem);
  }
  if (run.fades) run.fades->Begin(options.channel.size());
  if (platform::SameOpenFile(file.Wav().Descriptor(), STDOUT_FILENO))
    run.screenFd = platform::ScreenBesideTheStream();
  std::function<bool()> summarise;
  if (!options.summaryPath.empty()) {
    summarise = [&options, &settings, &summary = run.summary, &file, arguments = std::move(arguments)] {
      app::KeyedStats keyed;
      keyed.known = file.KeyedSpan(keyed.from, keyed.to);
      if (keyed.known) keyed.stats = file.Wav().StatsBetween(keyed.from, keyed.to);
      return summary.Store(app::SummaryJson(arguments, options, settings, file.Wav().Stats(), keyed));
    };
  }
  run.sound = std::make_unique<FileSound>(file, std::move(summarise), run.fades.get());
  run.follower = std::make_unique<RunFollower>(&file, neighbours);
  machine.SetFollower(run.follower.get());
  platform::terminal_modes::EndSignalsInTheOpen(true);
  platform::terminal_modes::SetUnfinishedStatus(STATUS_NOT_WHOLE);
  hw::InstallPortDevice(&file.Wav());
  platform::terminal_modes::SetLastWords(sound::WavFile::UpdateHeaderOfOpenFile);
  return 0;
}

// The sound to a sound output, opened before the test so that a test signal that cannot sound is
// said before it. 0, or the status of a run refused.
int OpenSoundOutput(const app::Options& options, const sound::SoundSettings& settings,
                    hw::MachineTime& machine, sound::NeighbourKeyings* neighbours, RunParts& run) {
  std::string device, problem;
  if (options.chosenDevice && !sound::FindSoundOutput(options.device, device, problem)) return Tell(problem);
  // The pacer's sleeps end within a few microseconds of their deadline, not the default 50.
  prctl(PR_SET_TIMERSLACK, 1UL);
  run.output = std::make_unique<sound::SoundSystem>(sound::MakeSoundCardSink(device), machine, settings);
  if (neighbours) {
    run.follower = std::make_unique<RunFollower>(nullptr, neighbours);
    machine.SetFollower(run.follower.get());
  }
  run.sound = std::make_unique<OutputSound>(*run.output);
  bool opened = false;
  {
    // The sound output's threads must not take the terminal's signals: a signal is then always
    // handled here, and held off here while the configuration file is replaced.
    const platform::BlockedSignals signalsHere(platform::terminal_modes::HandledSignals());
    opened = run.output->Open();
  }
  // Keys from a pipe come at once: the idle tone sounds a while all the same.
  if (!isatty(STDIN_FILENO)) machine.IdleAtLeastAtFirst(FIRST_IDLE_NS);
  const std::string error = run.output->Error();
  if (!opened && options.chosenDevice)
    return Tell("cannot open the sound output \"" + options.device + "\": " + error);
  if (!opened) {
    const std::string chosen = sound::SoundOutputChosen();
    return Tell("no sound output can be opened (" + (error == chosen ? chosen : chosen + ": " + error) +
                "); --wav FILE writes the sound to a file, --device none runs without sound");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int missing = platform::OpenMissingStandardDescriptors();
  // Ctrl-Z and fg are taken by the terminal's job control thread alone: every thread started
  // from here on holds them off.
  const sigset_t jobControl = platform::terminal_modes::JobControlSignals();
  pthread_sigmask(SIG_BLOCK, &jobControl, nullptr);
  // A screen that is gone is told by the write that fails, and the run ends as at the end of input.
  std::signal(SIGPIPE, SIG_IGN);

  app::Options options;
  std::string problem;
  if (!app::ParseOptions(argc - 1, argv + 1, options, problem) || !app::CheckRun(options, problem))
    return Refuse(problem);
  if (const int answered = AnswerWithoutRunning(options); answered >= 0) return answered;
  for (const std::string& warning : options.warnings)
    std::fprintf(stderr, "marbleton: warning: %s\n", platform::Printable(warning).c_str());
  // What a save of the delay value left when it was killed part way.
  RemoveStaleReplacements(CONFIG_FILE);

  // The neighbours' keying, made by the keyer before anything is keyed for the run.
  std::shared_ptr<sound::NeighbourKeyings> neighbours;
  if (!options.neighbours.empty()) {
    neighbours = app::KeyNeighbourText(options.neighbourTextPath.empty() ? app::NEIGHBOUR_TEXT
                                                                         : options.neighbourText);
    if (!neighbours)
      return Tell("--qrm-text " + options.neighbourTextPath +
                  ": the text keys nothing: none of its characters is one the keyer sends");
  }
  if (options.Input()) {
    return app::RunInput(
        options, [&](const sound::SignalShape& shape) { return SoundSettings(options, neighbours, shape); },
        {argv + 1, argv + argc}, missing);
  }
  const sound::SoundSettings settings = SoundSettings(options, neighbours);
  // A file is written as fast as it renders; a sound output is kept to the host's clock, or to a
  // clock that much slower where the samples are to be taken off their rate.
  hw::ScaledClock offRate(hw::SystemClock(), sound::HostNsPerMachineNs(settings.synth));
  hw::MachineTime machine(options.wav || options.clockPpm == 0 ? hw::SystemClock() : offRate,
                          options.wav ? hw::Pacing::kFree : hw::Pacing::kRealTime);
  hw::InstallMachine(&machine);
  // Keys that nobody types as the file is written: the same keys give the same file.
  if (options.wav && !isatty(STDIN_FILENO)) machine.TakeInputWithoutIdling(FIRST_IDLE_NS);
  // A person at the terminal takes their own time between keys.
  if (!isatty(STDIN_FILENO)) machine.SetInputGap(std::llround(options.keyGapS * 1e9));
  keyingSettings.leadInMs = static_cast<uint32_t>(std::lround(options.leadInS * 1000));

  RunParts run;
  const int refused = options.wav ? OpenFileRun(options, settings, machine, neighbours.get(), missing,
                                                {argv + 1, argv + argc}, run)
                      : options.device != app::NO_SOUND_DEVICE
                          ? OpenSoundOutput(options, settings, machine, neighbours.get(), run)
                          : 0;
  if (refused) return refused;
  platform::Terminal terminal(STDIN_FILENO, run.screenFd);
  platform::InstallConsole(&terminal);
  if (run.follower && run.fileRun) run.follower->SetTerminal(&terminal);
  terminal.SetHooks(run.sound.get());
  terminal.TakeJobControl();
  ExitProgram(RunMarbleton());
}
