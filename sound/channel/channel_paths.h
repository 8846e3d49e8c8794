// An HF channel's paths as they are named: by one of the field's simulators' names (good,
// moderate, poor, flutter, the F.1487 conditions, flat), or as the user writes them.
#pragma once

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace sound {

struct ChannelPath {
  double delayMs = 0;
  double spreadHz = 0;  // the Doppler spectrum's width, twice its standard deviation
  double shiftHz = 0;   // the path's own Doppler shift, its spectrum's centre
  double gainDb = 0;    // its mean power against the strongest path's; the powers sum to one
  // A steady (specular) part this many dB above the scattered one, as over ground wave or NVIS
  // (a Rician path); NAN: none, the path all scattered (Rayleigh). A path of no spread is steady
  // alone: a fixed gain, its phase the delay's.
  double kDb = NAN;
};

constexpr double LARGEST_PATH_DELAY_MS = 10;
constexpr double LEAST_SPREAD_HZ = 0.01;
constexpr double LARGEST_SPREAD_HZ = 30;
constexpr size_t MOST_PATHS = 4;
constexpr double LARGEST_PATH_SHIFT_HZ = 100;
constexpr double WEAKEST_PATH_DB = -40;
constexpr double LEAST_K_DB = -30;
constexpr double LARGEST_K_DB = 40;

// A named channel (good, moderate, poor, flutter, flat) or paths of one's own, apart by commas,
// each DELAY_MS:SPREAD_HZ[:SHIFT_HZ[:GAIN_DB[:K_DB]]] (a spread of 0 a static path, K_DB a Rician
// one's); false when `text` is neither or a value is out of range.
bool ParseChannel(const std::string& text, std::vector<ChannelPath>& paths);

// The named channels, in the order --channel help lists them.
struct NamedChannel {
  const char* name;
  const char* what;
  std::vector<ChannelPath> paths;
};
const std::vector<NamedChannel>& NamedChannels();

}  // namespace sound
