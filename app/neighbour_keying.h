// The neighbours' keying, made by the program's own keyer before the run: their text keyed at every
// shift and speed the text test offers, a character at a time, so that a neighbour can key each
// character at the shift and speed that ours stands at.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sound/channel/neighbours.h"

namespace app {

// What the neighbours key when no text of their own is given: the test's RY pairs, then a pangram
// other than the test file's, with figures.
extern const char* const NEIGHBOUR_TEXT;

// The keyings' index of a shift and a speed (a bit time in delay units); -1 where the text test
// offers no such pair.
int NeighbourSpeed(int16_t shiftHz, int16_t bitTime);

// `text`, upper-cased as the text test does it, keyed by the keyer at each shift and speed (mark
// 1500 Hz less the shift, a delay unit of a millisecond) on a machine of its own: the keyer's own
// state is as it was afterwards. A pass of the text is keyed first, so that the characters kept
// begin in the shift state the text leaves, and repeat alike. None where the text keys nothing.
std::shared_ptr<sound::NeighbourKeyings> KeyNeighbourText(const std::string& text);

}  // namespace app
