// Reads recorded port accesses back as keyed ITA2 frames, so that keyer tests can say "FIGS,
// Q" instead of listing eighty port writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/port_recorder.h"

namespace test {

struct Element {
  uint16_t divisor;
  uint64_t holdUs;  // machine time
};

// The elements keyed after the last control word: each a divisor load and its hold.
std::vector<Element> Elements(const std::vector<hw::PortAccess>& log);

// Names the frames of a run of elements ("A", "FIGS", "CR", ...); a run that is no proper frame
// (start not on space, stop not mark, wrong lengths) is named "?". Lengths in microseconds.
std::vector<std::string> Frames(const std::vector<Element>& elements, uint16_t markDivisor,
                                uint16_t spaceDivisor, uint64_t bitUs, uint64_t stopUs);

}  // namespace test
