// Port writes as the program makes them, stamped with an ideal clock: the real keyer and tone
// layer write to a device that records, and each hold advances the clock by exactly its
// length instead of waiting. The benchmarks render these without waiting for real time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hardware/event_queue.h"

namespace bench {

struct IdealKeying {
  std::vector<hw::PortEvent> events;
  int64_t endNs = 0;
};

// `text` keyed at the given tones and speed, one delay unit `unitNs` long, starting with the
// idle tone at `startNs`; the speaker is switched off at the end.
IdealKeying KeyText(const std::string& text, uint16_t markHz, uint16_t shiftHz, uint16_t bitTime, double unitNs,
                    int64_t startNs);

// The 170 Hz shift sweep: a divisor load every `stepNs`, nine passes.
IdealKeying Sweep(int64_t stepNs, int64_t startNs);

}  // namespace bench
