// Choice "C": the tone swept in 10 Hz steps across the mark/space pair of a shift and back,
// nine passes, chosen from the sweep menu until "Q".
#pragma once

#include <cstdint>

// Counts the iterations of the dwell after each step; it holds 1000 after each dwell.
extern volatile int16_t sweepDwellCounter;

void RunShiftSweepTest();
void SweepShift(int16_t shift);
void SweepDwell();
