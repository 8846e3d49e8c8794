// Choice "Z": the running tone switched among twelve fixed test frequencies, one key each.
#pragma once

#include <cstdint>

struct FixedTone {
  int16_t key;
  int16_t frequencyHz;
};

// A centre and its neighbours 50 Hz below and above: the space, then the marks of the shifts.
constexpr FixedTone FixedToneTable[12] = {
    {'1', 1450}, {'2', 1500}, {'3', 1550}, {'4', 1280}, {'5', 1330}, {'6', 1380},
    {'7', 1025}, {'8', 1075}, {'9', 1125}, {'A', 600},  {'B', 650},  {'C', 700},
};

[[noreturn]] void RunFixedToneTest();
