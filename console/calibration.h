// The delay value: read from marbleton.cfg at start-up, measured and stored anew by the speed
// calibration (choice "X").
#pragma once

#include <cstdint>

constexpr const char* CONFIG_FILE = "marbleton.cfg";

void LoadDelayValue();
[[noreturn]] void RunSpeedCalibration();
void SaveDelayValue();

// The delay value that makes one delay unit last a millisecond, from the old value and the
// single-precision ratio of the measured time to 30000 ms; `limited` tells whether the exact
// result lay outside what the delay can count (1 to 65535) and was brought to its nearest end.
uint16_t CorrectedDelayCount(int16_t oldDelayValue, float ratio, bool& limited);
