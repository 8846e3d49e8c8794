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

// ITA2 letters case, 'A' to 'Z'.
inline constexpr Combination ITA2_LETTERS[26] = {
    0b11000, 0b10011, 0b01110, 0b10010, 0b10000, 0b10110, 0b01011, 0b00101, 0b01100,
    0b11010, 0b11110, 0b01001, 0b00111, 0b00110, 0b00011, 0b01101, 0b11101, 0b01010,
    0b10100, 0b00001, 0b11100, 0b01111, 0b11001, 0b10111, 0b10101, 0b10001,
};

// The letters-case combination of 'A' to 'Z'.
constexpr Combination LetterCombination(char letter) { return ITA2_LETTERS[letter - 'A']; }
