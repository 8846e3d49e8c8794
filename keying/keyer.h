// The ITA2 keyer: one character code in, its start-stop frame out as audio frequency-shift
// keying, with a letters or figures shift keyed ahead of it where the receiver needs one.
#pragma once

#include <cstdint>

// A five-unit combination, element 1 (sent first) in bit 4 down to element 5 in bit 0;
// a 1 element is mark.
using Combination = uint8_t;

constexpr Combination COMBINATION_LTRS = 0b11111;
constexpr Combination COMBINATION_FIGS = 0b11011;

enum ShiftState : int16_t { SHIFT_LETTERS = 0, SHIFT_FIGURES = 1 };

struct KeyerState {
  uint16_t markDivisor;
  uint16_t spaceDivisor;
  uint16_t bitUnits;
  uint16_t stopUnits;
  uint16_t character;
  uint16_t delayValue;
  int16_t shiftState;
};

// The one keyer of the run; its shift state carries from character to character.
extern KeyerState keyerState;

// Keys `character` and returns when its last stop element has been held. A character that
// selects no row of the table keys nothing, though the control word is still written.
void SendCharacter(uint16_t character, uint16_t markFrequency, uint16_t bitTime, uint16_t shiftHz,
                   uint16_t delayValue);
void SendFrame(Combination combination);
void EnsureLetters();
void EnsureFigures();

// The letters-case combination of 'A' to 'Z'.
Combination LetterCombination(char letter);
