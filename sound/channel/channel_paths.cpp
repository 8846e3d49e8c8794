#include "sound/channel/channel_paths.h"

#include <algorithm>

#include "cli/option_table.h"

namespace sound {
namespace {

// The channels of the field's simulators: two paths of equal mean power, the second the named
// delay after the first, both with the named spread; and one path for the textbook case.
const std::vector<NamedChannel> PRESETS = {
    {"good", "CCIR 520's good conditions", {{0, 0.1}, {0.5, 0.1}}},
    {"moderate", "CCIR 520's moderate conditions", {{0, 0.5}, {1, 0.5}}},
    {"poor", "CCIR 520's poor conditions", {{0, 1}, {2, 1}}},
    {"flutter", "CCIR 520's flutter fading", {{0, 10}, {0.5, 10}}},
    {"flat", "one path, flat Rayleigh fading", {{0, 0.1}}},
    // ITU-R F.1487's conditions, by latitude and the ionosphere's state.
    {"low-quiet", "F.1487 low latitude, quiet", {{0, 0.5}, {0.5, 0.5}}},
    {"low-moderate", "F.1487 low latitude, moderate", {{0, 1.5}, {2, 1.5}}},
    {"low-disturbed", "F.1487 low latitude, disturbed", {{0, 10}, {6, 10}}},
    {"mid-quiet", "F.1487 mid latitude, quiet", {{0, 0.1}, {0.5, 0.1}}},
    {"mid-moderate", "F.1487 mid latitude, moderate", {{0, 0.5}, {1, 0.5}}},
    {"mid-disturbed", "F.1487 mid latitude, disturbed", {{0, 1}, {2, 1}}},
    {"mid-nvis", "F.1487 mid latitude, disturbed, near vertical incidence", {{0, 1}, {7, 1}}},
    {"high-quiet", "F.1487 high latitude, quiet", {{0, 0.5}, {1, 0.5}}},
    {"high-moderate", "F.1487 high latitude, moderate", {{0, 10}, {3, 10}}},
    {"high-disturbed", "F.1487 high latitude, disturbed", {{0, 30}, {7, 30}}},
};

}  // namespace

bool ParseChannel(const std::string& text, std::vector<ChannelPath>& paths) {
  paths.clear();
  for (const NamedChannel& preset : PRESETS) {
    if (text == preset.name) {
      paths = preset.paths;
      return true;
    }
  }
  size_t from = 0;
  while (from <= text.size()) {
    const size_t comma = std::min(text.find(',', from), text.size());
    const std::string part = text.substr(from, comma - from);
    std::vector<std::string> fields;
    for (size_t at = 0; at <= part.size();) {
      const size_t colon = std::min(part.find(':', at), part.size());
      fields.push_back(part.substr(at, colon - at));
      at = colon + 1;
    }
    ChannelPath path;
    // A path of no spread is static: it has no scattered part to set a steady one against.
    if (fields.size() < 2 || fields.size() > 5 || paths.size() == MOST_PATHS ||
        !cli::ParseNumber(fields[0], 0, LARGEST_PATH_DELAY_MS, path.delayMs) ||
        !cli::ParseNumber(fields[1], 0, LARGEST_SPREAD_HZ, path.spreadHz) ||
        (path.spreadHz != 0 && path.spreadHz < LEAST_SPREAD_HZ) ||
        (fields.size() > 2 &&
         !cli::ParseNumber(fields[2], -LARGEST_PATH_SHIFT_HZ, LARGEST_PATH_SHIFT_HZ, path.shiftHz)) ||
        (fields.size() > 3 && !cli::ParseNumber(fields[3], WEAKEST_PATH_DB, 0, path.gainDb)) ||
        (fields.size() > 4 &&
         (path.spreadHz == 0 || !cli::ParseNumber(fields[4], LEAST_K_DB, LARGEST_K_DB, path.kDb)))) {
      paths.clear();
      return false;
    }
    paths.push_back(path);
    from = comma + 1;
  }
  return !paths.empty();
}

const std::vector<NamedChannel>& NamedChannels() { return PRESETS; }

}  // namespace sound
