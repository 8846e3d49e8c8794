// Which sound output the program takes: the sound server's own client where a server answers,
// SDL where none does, or where SDL_AUDIODRIVER asks for SDL by name.
#include <cstdlib>

#include "sound/audio_sink.h"
#include "sound/pulse_sink.h"

namespace sound {
namespace {

bool UseSoundServer() {
  const char* sdlDriver = std::getenv("SDL_AUDIODRIVER");
  return (!sdlDriver || !*sdlDriver) && SoundServerAnswers();
}

}  // namespace

std::unique_ptr<AudioSink> MakeSoundCardSink(const std::string& device) {
  return UseSoundServer() ? MakeSoundServerSink(device) : MakeSdlSink(device);
}

bool ListSoundOutputs(std::vector<std::string>& names, std::string& error) {
  return UseSoundServer() ? ListSoundServerOutputs(names, error) : ListSdlOutputs(names, error);
}

}  // namespace sound
