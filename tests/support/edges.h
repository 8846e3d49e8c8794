// The sound against the channel model, edge by edge: every transition of the square wave that the
// model makes from ideal write times must be a zero crossing of the sound, a fixed delay later.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "hardware/event_queue.h"
#include "hardware/pit_channel2.h"
#include "tests/support/crossing.h"

namespace test {

// Every zero crossing of the samples, either way, placed on the cubic through four samples.
inline std::vector<double> ZeroCrossings(const std::vector<float>& samples) {
  std::vector<double> crossings;
  for (size_t k = 1; k + 2 < samples.size(); ++k) {
    if ((samples[k] < 0) != (samples[k + 1] < 0)) crossings.push_back(Crossing(samples, k, 0));
  }
  return crossings;
}

// The transitions between the two levels of the wave (not to or from silence) that the channel
// model makes for `writes`, from `fromNs` on, in nanoseconds.
inline std::vector<double> WaveEdgesNs(const std::vector<hw::PortEvent>& writes, int64_t fromNs,
                                       uint32_t timerClockHz = 1331000) {
  hw::PitChannel2 model;
  std::vector<hw::SpeakerTransition> transitions;
  for (const hw::PortEvent& write : writes) {
    const int64_t tick = write.timeNs / 1'000'000'000 * timerClockHz +
                         write.timeNs % 1'000'000'000 * timerClockHz / 1'000'000'000;
    model.Write(tick, write.port, write.value, transitions);
  }
  std::vector<double> edges;
  int8_t level = 0;
  for (const hw::SpeakerTransition& transition : transitions) {
    const bool wave = level != 0 && transition.level != 0;
    level = transition.level;
    const double ns = static_cast<double>(transition.tick) * 1e9 / timerClockHz;
    if (wave && ns >= static_cast<double>(fromNs)) edges.push_back(ns);
  }
  return edges;
}

struct EdgeMatch {
  std::vector<double> edgesNs;    // the model's edges that were found
  std::vector<double> crossings;  // and the crossing found for each, in samples
  size_t missing = 0;             // edges with no crossing within the window
};

// For each edge, the crossing nearest to where `sampleOf(ns)` puts it, within `window` samples.
template <class SampleOf>
EdgeMatch MatchEdges(const std::vector<double>& edgesNs, const std::vector<double>& crossings,
                     SampleOf sampleOf, double window) {
  EdgeMatch match;
  for (double ns : edgesNs) {
    const double guess = sampleOf(ns);
    auto near = std::lower_bound(crossings.begin(), crossings.end(), guess - window);
    while (near != crossings.end() && near + 1 != crossings.end() &&
           std::abs(near[1] - guess) < std::abs(*near - guess)) {
      ++near;
    }
    if (near == crossings.end() || std::abs(*near - guess) > window) {
      ++match.missing;
      continue;
    }
    match.edgesNs.push_back(ns);
    match.crossings.push_back(*near);
  }
  return match;
}

}  // namespace test
