#include "sound/live/server_outputs.h"

namespace sound {

bool ChosenOutputIsThere(const std::string& device, const ServerSinks& sinks, std::string& error) {
  if (device.empty()) return true;
  for (const auto& [name, description] : sinks) {
    if (name == device) return true;
  }
  error = "there is no sound output \"" + device + "\"";
  return false;
}

bool ListServerOutputs(const ServerSinks& sinks, const char* empty, std::vector<SoundOutputName>& outputs,
                       std::string& error) {
  outputs.clear();
  for (const auto& [name, description] : sinks) outputs.push_back({name, description});
  if (outputs.empty()) error = empty;
  return !outputs.empty();
}

}  // namespace sound
