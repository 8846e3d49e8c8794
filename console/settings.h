// The program-wide keying settings and what every screen shares: the Banner, the colours,
// and how a screen ends when no key can come any more.
#pragma once

#include <cstdint>

#include "keying/keyings.h"

struct KeyingSettings {
  int16_t markFrequency;  // Hz
  int16_t shiftHz;        // Hz
  int16_t bitTime;        // delay units
  int16_t delayValue;     // busy-wait iterations per delay unit
  int16_t inputSource;    // INPUT_KEYBOARD_LINE or INPUT_TEST_FILE
  // How long the mark of the chosen shift is keyed before a text test's first character, so that
  // a decoder whose mark is not the idle tone locks before it; 0, the program's own signal, keys
  // none. Set from the command line before the program runs.
  uint32_t leadInMs;
};

constexpr int16_t INPUT_KEYBOARD_LINE = 0;
constexpr int16_t INPUT_TEST_FILE = 1;

constexpr int16_t BLACK = 0;
constexpr int16_t BLUE = 1;
constexpr int16_t RED = 4;
constexpr int16_t MAGENTA = 5;
constexpr int16_t LIGHT_GREY = 7;
constexpr int16_t YELLOW = 14;
constexpr int16_t WHITE = 15;

extern KeyingSettings keyingSettings;

void WriteBanner();
// Empty lines, each written by its own WriteText call.
void WriteEmptyLines(int count);
// Writes each line of a screen with its own WriteText call.
void WriteLines(const char* const* lines, int count);

template <int N>
void WriteLines(const char* const (&lines)[N]) {
  WriteLines(lines, N);
}

// Light grey on black, cleared: the screen that three of the tests leave behind.
void ResetScreen();

// Standard input has ended where a screen that has no end of its own waits for a key: the
// speaker goes off and the run ends with status 1.
[[noreturn]] void EndAtEndOfInput();
