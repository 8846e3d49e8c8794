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
#include <memory>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/same_file.h"
#include "console/calibration.h"
#include "console/main_menu.h"
#include "console/text_transmission.h"
#include "hardware/machine_time.h"
#include "platform/console.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "keying/keyer.h"
#include "keying/tone.h"
#include "sound/audio_sink.h"
#include "sound/noise.h"
#include "sound/sound_system.h"
#include "sound/truth_file.h"
#include "sound/wav_output.h"

namespace {

constexpr int STATUS_USAGE = 2;
// Keys from a pipe or a file: the idle tone before the first, for a decoder to find the carrier.
constexpr int64_t FIRST_IDLE_NS = 1'000'000'000;

sound::SoundSystem* soundSystem = nullptr;
sound::WavOutput* wavOutput = nullptr;
sound::TruthFile* truthFile = nullptr;

// Every way out but a signal: let what was keyed be heard, or written, to its end, then say what
// was not, once the terminal is given back.
void FinishSound(int) {
  if (!wavOutput && !soundSystem) return;  // run without sound
  std::vector<std::string> told = wavOutput ? wavOutput->Finish() : soundSystem->Finish(5.0);
  if (truthFile) {
    for (const std::string& message : truthFile->Finish()) told.push_back(message);
  }
  for (const std::string& message : told) platform::TellAtExit(message);
}

// A signal that ends the program while it waits for a key: the wait was idle time like any other,
// so a file keeps its sound up to the signal, and its header says so. A sound output stops at once.
void FinishSoundOnSignal(int) {
  if (!wavOutput) return;
  hw::Machine().Idle();
  wavOutput->Finish();
  if (truthFile) truthFile->Finish();
}

// A file's sound follows machine time; a signal that came meanwhile ends the run there, in the
// open, so that the sound and the truth are written to the same end.
class FileFollower final : public hw::MachineTimeFollower {
 public:
  explicit FileFollower(sound::WavOutput& wav) : wav_(wav) {}
  void SetTerminal(platform::Terminal* terminal) { terminal_ = terminal; }
  void MachineTimeMoved(int64_t machineNs) override {
    wav_.MachineTimeMoved(machineNs);
    if (terminal_) terminal_->EndIfSignalled();
  }

 private:
  sound::WavOutput& wav_;
  platform::Terminal* terminal_ = nullptr;
};

// Ctrl-Z and fg: the sound output pauses with the program, and plays on after it.
void PauseSound(int64_t hostNs) {
  if (soundSystem) soundSystem->Pause(hostNs);
}
void ResumeSound(int64_t hostNs) {
  if (soundSystem) soundSystem->Resume(hostNs);
}

bool SameOpenFile(int a, int b) {
  struct stat first {}, second {};
  return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Where the screen goes when the sound goes to standard output: to the controlling terminal, or
// where there is none nowhere, so that nothing but the sound is ever written into the stream.
// Standard output itself is /dev/null from here on.
int ScreenBesideTheStream() {
  int screen = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (screen < 0) screen = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const int nowhere = open("/dev/null", O_WRONLY);
  if (nowhere >= 0) {
    dup2(nowhere, STDOUT_FILENO);
    close(nowhere);
  }
  return screen;
}

// Descriptors 0, 1 and 2 that the program was started without are opened on /dev/null, so that
// no file the program opens takes the place of its screen or its keyboard.
void OpenMissingStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

// A file the program writes must not be one of the files it keeps: it would replace the text it
// keys, or the stored delay value.
bool ClashesWithProgramFiles(const std::string& option, const std::string& path, const std::string& what,
                             std::string& problem) {
  const struct {
    const char* name;
    const char* what;
  } kept[] = {{TEST_FILE, "the test file"}, {CONFIG_FILE, "the configuration file"}};
  for (const auto& file : kept) {
    if (app::SameFile(path, file.name)) {
      problem = option + " " + path + " is " + file.what + " " + file.name + "; the " + what + " must go to another file";
      return true;
    }
  }
  return false;
}

// The sound as the options ask for it. The emulated timer counts at the clock chosen, by default
// the program's own; the noise's level is set against the space tone as that clock sounds it, and
// the levels leave room for what the channel does to the sound.
sound::RendererSettings SoundSettings(const app::Options& options) {
  sound::RendererSettings settings;
  settings.sampleRate = options.sampleRate;
  settings.timerClockHz = options.timerClockHz;
  settings.channelPaths = options.channel;
  settings.offsetHz = options.offsetHz;
  settings.clockPpm = options.clockPpm;
  settings.noiseSeed = options.seed;
  const double channelGain = !options.channel.empty() ? sound::HfChannel::PEAK_GAIN : options.offsetHz != 0 ? 1 : 0;
  if (options.noise || channelGain > 0) {
    const double spaceHz = static_cast<double>(options.timerClockHz) / ToneDivisor(1500);
    const sound::NoiseLevels levels = sound::LevelsForSnr(options.noise ? options.snrDb : INFINITY, options.sampleRate,
                                                          spaceHz, settings.amplitude, channelGain);
    settings.amplitude = static_cast<float>(levels.amplitude);
    settings.noiseSigma = levels.sigma;
  }
  return settings;
}

int Refuse(const std::string& problem) {
  std::fprintf(stderr, "marbleton: %s\n%s", problem.c_str(), app::UsageHint());
  return STATUS_USAGE;
}

int ListDevices() {
  std::vector<sound::SoundOutputName> outputs;
  std::string error;
  if (!sound::ListSoundOutputs(outputs, error)) std::fprintf(stderr, "marbleton: no sound output can be opened: %s\n", error.c_str());
  for (const sound::SoundOutputName& output : outputs) {
    if (output.description == output.name) {
      std::printf("%s\n", output.name.c_str());
    } else {
      std::printf("%s\t%s\n", output.name.c_str(), output.description.c_str());
    }
  }
  return 0;
}

// The output that `device` names, by its name or by a description that only one output has; false,
// saying why and naming the choices, when there is none or more than one.
bool FindDevice(const std::string& device, std::string& name) {
  std::vector<sound::SoundOutputName> outputs;
  std::string error;
  sound::ListSoundOutputs(outputs, error);
  std::vector<std::string> described;
  for (const sound::SoundOutputName& output : outputs) {
    if (output.name == device) {
      name = output.name;
      return true;
    }
    if (output.description == device) described.push_back(output.name);
  }
  if (described.size() == 1) {
    name = described.front();
    return true;
  }
  std::string choices;
  const auto add = [&choices](const std::string& choice) { choices += (choices.empty() ? "" : ", ") + ("\"" + choice + "\""); };
  if (described.size() > 1) {
    for (const std::string& candidate : described) add(candidate);
    std::fprintf(stderr, "marbleton: \"%s\" describes %zu sound outputs; name one of them: %s\n", device.c_str(),
                 described.size(), choices.c_str());
    return false;
  }
  for (const sound::SoundOutputName& output : outputs) add(output.name);
  std::fprintf(stderr, "marbleton: there is no sound output \"%s\"; %s\n", device.c_str(),
               outputs.empty() ? ("none can be opened: " + error).c_str() : ("the outputs are " + choices).c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  OpenMissingStandardDescriptors();
  // Ctrl-Z and fg are taken by the terminal's job control thread alone: every thread started
  // from here on holds them off.
  const sigset_t jobControl = platform::terminal_modes::JobControlSignals();
  pthread_sigmask(SIG_BLOCK, &jobControl, nullptr);
  // A screen that is gone is told by the write that fails, and the run ends as at the end of input.
  std::signal(SIGPIPE, SIG_IGN);

  app::Options options;
  std::string problem;
  if (!app::ParseOptions(argc - 1, argv + 1, options, problem)) return Refuse(problem);
  const bool wavToStandardOutput = options.wav && options.wavPath == app::STANDARD_OUTPUT;
  // Binary sound is no text for a terminal, as compressed data is not (gzip refuses it too).
  if (options.action == app::Options::kRun && wavToStandardOutput && isatty(STDOUT_FILENO)) {
    return Refuse("--wav -: standard output is a terminal; send the sound to a file or a pipe");
  }
  if (options.action == app::Options::kRun && options.wav && !wavToStandardOutput &&
      ClashesWithProgramFiles("--wav", options.wavPath, "sound", problem)) {
    return Refuse(problem);
  }
  if (options.action == app::Options::kRun && !options.truthPath.empty()) {
    if (ClashesWithProgramFiles("--truth", options.truthPath, "truth", problem)) return Refuse(problem);
    if (options.truthPath == app::STANDARD_OUTPUT) return Refuse("--truth -: the truth goes to a file, not to standard output");
    if (!wavToStandardOutput && app::SameFile(options.truthPath, options.wavPath)) {
      return Refuse("--truth " + options.truthPath + " is the sound file; the truth must go to a file of its own");
    }
  }
  switch (options.action) {
    case app::Options::kHelp: std::fputs(app::Usage(), stdout); return 0;
    case app::Options::kVersion: std::printf("%s\n", app::VersionLine().c_str()); return 0;
    case app::Options::kListDevices: return ListDevices();
    case app::Options::kRun: break;
  }
  if (options.action == app::Options::kRun && options.keyGapS > 0 && isatty(STDIN_FILENO)) {
    options.warnings.push_back("--key-gap spaces the keys of a pipe or a file; these come from the terminal, as they are typed");
  }
  for (const std::string& warning : options.warnings) std::fprintf(stderr, "marbleton: warning: %s\n", warning.c_str());

  const sound::RendererSettings settings = SoundSettings(options);
  // A file is written as fast as it renders; a sound output is kept to the host's clock, or to a
  // clock that much slower where the samples are to be taken off their rate.
  hw::ScaledClock offRate(hw::SystemClock(), sound::HostNsPerMachineNs(settings));
  hw::MachineTime machine(options.wav || options.clockPpm == 0 ? hw::SystemClock() : offRate,
                          options.wav ? hw::Pacing::kFree : hw::Pacing::kRealTime);
  hw::InstallMachine(&machine);
  // Keys that nobody types as the file is written: the same keys give the same file.
  if (options.wav && !isatty(STDIN_FILENO)) machine.TakeInputWithoutIdling(FIRST_IDLE_NS);
  // A person at the terminal takes their own time between keys.
  if (!isatty(STDIN_FILENO)) machine.SetInputGap(std::llround(options.keyGapS * 1e9));
  int screenFd = STDOUT_FILENO;
  sound::WavOutput wav(settings);
  FileFollower fileFollower(wav);
  sound::TruthFile truth(wav, settings.timerClockHz, [] { return keyerState.character; });
  leadInMs = static_cast<uint32_t>(std::lround(options.leadInS * 1000));
  std::unique_ptr<sound::SoundSystem> output;
  if (options.wav) {
    // A file size limit is a failed write, said at the open or at the end, not the end of the
    // program.
    std::signal(SIGXFSZ, SIG_IGN);
    std::string error;
    const std::string name = wavToStandardOutput ? "standard output" : options.wavPath;
    // The truth's file is opened first and only emptied once the sound's is open, so that a run
    // that cannot write one of them changes neither.
    if (!options.truthPath.empty() && !truth.Open(options.truthPath, error)) {
      std::fprintf(stderr, "marbleton: cannot write %s: %s\n", options.truthPath.c_str(), error.c_str());
      return STATUS_USAGE;
    }
    if (!(wavToStandardOutput ? wav.Open(fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3), name, error)
                              : wav.Open(options.wavPath, error))) {
      std::fprintf(stderr, "marbleton: cannot write %s: %s\n", name.c_str(), error.c_str());
      truth.Abandon();
      return STATUS_USAGE;
    }
    if (!options.truthPath.empty()) {
      truth.Begin();
      wav.SetWriteListener(&truth);
      truthFile = &truth;
    }
    if (SameOpenFile(wav.Descriptor(), STDOUT_FILENO)) screenFd = ScreenBesideTheStream();
    wavOutput = &wav;
    machine.SetFollower(&fileFollower);
    platform::terminal_modes::EndSignalsInTheOpen(true);
    hw::InstallPortDevice(&wav);
    platform::terminal_modes::SetLastWords(sound::WavFile::UpdateHeaderOfOpenFile);
  } else if (options.device != app::NO_SOUND_DEVICE) {
    std::string device;
    if (options.chosenDevice && !FindDevice(options.device, device)) return STATUS_USAGE;
    // The pacer's sleeps end within a few microseconds of their deadline, not the default 50.
    prctl(PR_SET_TIMERSLACK, 1UL);
    output = std::make_unique<sound::SoundSystem>(sound::MakeSoundCardSink(device), machine, settings);
    soundSystem = output.get();
    bool opened = false;
    {
      // The sound output's threads must not take the terminal's signals: a signal is then
      // always handled here, and held off here while the configuration file is replaced.
      const platform::BlockedSignals signalsHere(platform::terminal_modes::HandledSignals());
      opened = output->Open();
    }
    // Keys from a pipe come at once: the idle tone sounds a while all the same.
    if (!isatty(STDIN_FILENO)) machine.IdleAtLeastAtFirst(FIRST_IDLE_NS);
    if (!opened && options.chosenDevice) {
      std::fprintf(stderr, "marbleton: cannot open the sound output \"%s\": %s\n", options.device.c_str(),
                   output->Error().c_str());
      return STATUS_USAGE;
    }
    // A test signal that cannot sound is said before the test, not after it.
    if (!opened) {
      const std::string chosen = sound::SoundOutputChosen();
      const std::string why = output->Error() == chosen ? chosen : chosen + ": " + output->Error();
      std::fprintf(stderr,
                   "marbleton: no sound output can be opened (%s); --wav FILE writes the sound to a file, "
                   "--device none runs without sound\n",
                   why.c_str());
      return STATUS_USAGE;
    }
  }

  platform::Terminal terminal(STDIN_FILENO, screenFd);
  platform::InstallConsole(&terminal);
  if (options.wav) fileFollower.SetTerminal(&terminal);
  terminal.SetExitHook(FinishSound);
  terminal.SetSignalHook(FinishSoundOnSignal);
  terminal.SetJobHooks(PauseSound, ResumeSound);
  terminal.TakeJobControl();
  ExitProgram(RunMarbleton());
}
