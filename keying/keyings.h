// The text test's keyings, as its menus offer them: three shifts below one space tone, and five
// speeds, each an element of so many delay units (milliseconds at the program's delay value).
// The console's menus, the neighbours' keyings and marbleton-curve's choice of keys all read
// them from here.
#pragma once

#include <cstdint>

#include "keying/tone.h"

// The space tone of every shift; the mark is the shift below it.
constexpr int16_t SPACE_FREQUENCY = 1500;

struct ShiftChoice {
  char key;  // its key in the shift menu
  int16_t hz;
};
inline constexpr ShiftChoice SHIFT_CHOICES[] = {{'D', 170}, {'E', 425}, {'F', 850}};

struct SpeedChoice {
  char key;          // its key in the speed menu
  int16_t bitTime;   // the element in delay units
  const char* baud;  // as the menu names it
};
inline constexpr SpeedChoice SPEED_CHOICES[] = {
    {'J', 22, "45.45"}, {'K', 20, "50"}, {'L', 18, "56.2"}, {'M', 13, "74.2"}, {'N', 9, "110"}};

// The shift or the speed a menu key chooses; null for any other key.
inline const ShiftChoice* ShiftOfKey(int key) {
  for (const ShiftChoice& choice : SHIFT_CHOICES) {
    if (choice.key == key) return &choice;
  }
  return nullptr;
}
inline const SpeedChoice* SpeedOfKey(int key) {
  for (const SpeedChoice& choice : SPEED_CHOICES) {
    if (choice.key == key) return &choice;
  }
  return nullptr;
}

// The frequency a tone of `hz` really sounds at when the timer's input clock is `timerClockHz`:
// the clock over the tone's divisor.
inline double SoundedHz(uint32_t timerClockHz, uint16_t hz) {
  return static_cast<double>(timerClockHz) / ToneDivisor(hz);
}
