// Which sound output the program takes: PipeWire's own stream where a PipeWire server with a sink
// answers, the pulse protocol's client where a PulseAudio server (or PipeWire's pulse server)
// does, SDL where none does, or where SDL_AUDIODRIVER asks for SDL by name. A server that
// PULSE_SERVER names is the one asked for: where it cannot be reached, nothing else is taken in
// its place.
#include <cstdlib>

#include "sound/live/audio_sink.h"
#include "sound/live/null/null_sink.h"
#include "sound/live/pipewire/pipewire_sink.h"
#include "sound/live/pulse/pulse_sink.h"
#include "sound/live/sdl/sdl_sink.h"

namespace sound {
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// SDL's output that plays nothing: one of ours, at a card's pace, with its clock the host's.
std::unique_ptr<AudioSink> MakeSdlOrNullSink(const std::string& device) {
  return Environment("SDL_AUDIODRIVER") == "dummy" ? MakeNullSink() : MakeSdlSink(device);
}

// Every way to a sound output, in the order they are tried: whether it is the one to take (and
// in `why`, what led to it, or why not), how its output is made, and how its outputs are listed.
struct Backend {
  bool (*chosen)(std::string& why);
  std::unique_ptr<AudioSink> (*make)(const std::string& device);
  bool (*list)(std::vector<SoundOutputName>& outputs, std::string& error);
};

const Backend BACKENDS[] = {
    {[](std::string& why) {
       const std::string driver = Environment("SDL_AUDIODRIVER");
       why = "SDL_AUDIODRIVER=" + driver + " chose SDL's sound system";
       return !driver.empty();
     },
     MakeSdlOrNullSink, ListSdlOutputs},
    {[](std::string& why) {
       std::string error;
       why = "the PipeWire server";
       return Environment("PULSE_SERVER").empty() && PipeWireAnswers(error);
     },
     [](const std::string& device) { return MakePipeWireSink(device); }, ListPipeWireOutputs},
    {[](std::string& why) {
       if (!SoundServerAnswers(why)) return false;  // why it does not, for the last row
       why = "the sound server";
       return true;
     },
     [](const std::string& device) { return MakeSoundServerSink(device); }, ListSoundServerOutputs},
    {[](std::string& why) {
       if (!Environment("PULSE_SERVER").empty()) return false;
       why = "no sound server answers, so SDL was tried";
       return true;
     },
     MakeSdlOrNullSink, ListSdlOutputs},
};

// The backend to take, and in `why` what led to it; null where the server that PULSE_SERVER names
// cannot be reached, which nothing else stands in for.
const Backend* Choose(std::string& why) {
  for (const Backend& backend : BACKENDS) {
    if (backend.chosen(why)) return &backend;
  }
  // Only where PULSE_SERVER names a server, and `why` says why it does not answer.
  why = "the sound server PULSE_SERVER=" + Environment("PULSE_SERVER") + " cannot be reached (" + why + ")";
  return nullptr;
}

// What the last choice tried.
std::string lastChoice;

}  // namespace

std::unique_ptr<AudioSink> MakeSoundCardSink(const std::string& device) {
  const Backend* backend = Choose(lastChoice);
  return backend ? backend->make(device) : MakeUnreachableSink(lastChoice);
}

bool ListSoundOutputs(std::vector<SoundOutputName>& outputs, std::string& error) {
  std::string why;
  if (const Backend* backend = Choose(why)) return backend->list(outputs, error);
  outputs.clear();
  error = why;
  return false;
}

std::string SoundOutputChosen() { return lastChoice; }

bool FindSoundOutput(const std::string& device, std::string& name, std::string& problem) {
  std::vector<SoundOutputName> outputs;
  std::string error;
  ListSoundOutputs(outputs, error);
  return FindByName(outputs, error, "output", device, name, problem);
}

bool FindByName(const std::vector<SoundOutputName>& listed, const std::string& error, const std::string& kind,
                const std::string& device, std::string& name, std::string& problem) {
  std::vector<std::string> described;
  for (const SoundOutputName& one : listed) {
    if (one.name == device) {
      name = one.name;
      return true;
    }
    if (one.description == device) described.push_back(one.name);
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
    problem = "\"" + device + "\" describes " + std::to_string(described.size()) + " sound " + kind +
              "s; name one of them: " + choices;
    return false;
  }
  for (const SoundOutputName& one : listed) add(one.name);
  problem = "there is no sound " + kind + " \"" + device + "\"; " +
            (listed.empty() ? "none can be opened: " + error : "the " + kind + "s are " + choices);
  return false;
}

}  // namespace sound
