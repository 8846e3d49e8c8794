// Port writes as the program makes them, stamped with machine time: the real keyer and tone
// layer write to a device that records, on a machine of its own that runs free, so every hold
// lasts exactly its count of iterations and takes no time: the ideal writes that the sound is
// measured against, and that the benchmarks render without waiting for real time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hardware/event_queue.h"

namespace test {

struct IdealKeying {
  std::vector<hw::PortEvent> events;
  int64_t endNs = 0;
};

// `text` keyed at the given tones and speed at a delay value of 1000 (a millisecond unit),
// starting with the idle tone at `startNs`; the speaker is switched off at the end.
IdealKeying KeyText(const std::string& text, uint16_t markHz, uint16_t shiftHz, uint16_t bitTime,
                    int64_t startNs);

// The 170 Hz shift sweep: a divisor load every `stepNs`, nine passes.
IdealKeying Sweep(int64_t stepNs, int64_t startNs);

}  // namespace test
