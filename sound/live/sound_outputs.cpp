// Which sound output the program takes: PipeWire's own stream where a PipeWire server with a sink
// answers, the pulse protocol's client where a PulseAudio server (or PipeWire's pulse server)
// does, SDL where none does, or where SDL_AUDIODRIVER asks for SDL by name. A server that
// PULSE_SERVER names is the one asked for: where it cannot be reached, nothing else is taken in
// its place.
#include <cstdlib>

#include "sound/live/audio_sink.h"
#include "sound/live/pipewire/pipewire_sink.h"
#include "sound/live/pulse/pulse_sink.h"

namespace sound {
namespace {

enum class Choice { kPipeWire, kServer, kSdl, kUnreachable };

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The choice, and in `why` what led to it.
Choice Choose(std::string& why) {
  const std::string sdlDriver = Environment("SDL_AUDIODRIVER");
  if (!sdlDriver.empty()) {
    why = "SDL_AUDIODRIVER=" + sdlDriver + " chose SDL's sound system";
    return Choice::kSdl;
  }
  const std::string server = Environment("PULSE_SERVER");
  std::string error;
  if (server.empty() && PipeWireAnswers(error)) {
    why = "the PipeWire server";
    return Choice::kPipeWire;
  }
  if (SoundServerAnswers(error)) {
    why = "the sound server";
    return Choice::kServer;
  }
  if (!server.empty()) {
    why = "the sound server PULSE_SERVER=" + server + " cannot be reached (" + error + ")";
    return Choice::kUnreachable;
  }
  why = "no sound server answers, so SDL was tried";
  return Choice::kSdl;
}

// What the last choice tried.
std::string lastChoice;

// The output of a server that cannot be reached: it never starts.
class Unreachable final : public AudioSink {
 public:
  explicit Unreachable(std::string why) : why_(std::move(why)) {}
  bool Start(SampleSource&, int, std::string& error) override {
    error = why_;
    return false;
  }
  void Stop() override {}
  int BufferedSamples() const override { return 0; }

 private:
  std::string why_;
};

}  // namespace

std::unique_ptr<AudioSink> MakeSoundCardSink(const std::string& device) {
  std::string& why = lastChoice;
  switch (Choose(why)) {
    case Choice::kPipeWire: return MakePipeWireSink(device);
    case Choice::kServer: return MakeSoundServerSink(device);
    case Choice::kUnreachable: return std::make_unique<Unreachable>(why);
    case Choice::kSdl: break;
  }
  // SDL's output that plays nothing: one of ours, at a card's pace, with its clock the host's.
  if (Environment("SDL_AUDIODRIVER") == "dummy") return MakeNullSink();
  return MakeSdlSink(device);
}

bool ListSoundOutputs(std::vector<SoundOutputName>& outputs, std::string& error) {
  std::string why;
  switch (Choose(why)) {
    case Choice::kPipeWire: return ListPipeWireOutputs(outputs, error);
    case Choice::kServer: return ListSoundServerOutputs(outputs, error);
    case Choice::kUnreachable:
      outputs.clear();
      error = why;
      return false;
    case Choice::kSdl: break;
  }
  return ListSdlOutputs(outputs, error);
}

std::string SoundOutputChosen() { return lastChoice; }

bool FindSoundOutput(const std::string& device, std::string& name, std::string& problem) {
  std::vector<SoundOutputName> outputs;
  std::string error;
  ListSoundOutputs(outputs, error);
  std::vector<std::string> described;
  for (const SoundOutputName& output : outputs) {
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
  const auto add = [&choices](const std::string& choice) {
    choices += (choices.empty() ? "" : ", ") + ("\"" + choice + "\"");
  };
  if (described.size() > 1) {
    for (const std::string& candidate : described) add(candidate);
    problem = "\"" + device + "\" describes " + std::to_string(described.size()) +
              " sound outputs; name one of them: " + choices;
    return false;
  }
  for (const SoundOutputName& output : outputs) add(output.name);
  problem = "there is no sound output \"" + device + "\"; " +
            (outputs.empty() ? "none can be opened: " + error : "the outputs are " + choices);
  return false;
}

}  // namespace sound
