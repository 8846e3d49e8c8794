#include "keying/keyer.h"

#include "hardware/port_bus.h"
#include "keying/tone.h"

KeyerState keyerState{};

namespace {

enum ShiftAction : uint8_t { NO_SHIFT, NEEDS_LETTERS, NEEDS_FIGURES, FORCE_LETTERS, FORCE_FIGURES };

struct SelectionRow {
  uint16_t code;
  ShiftAction action;
  Combination combination;
};

// ITA2 letters case, 'A' to 'Z'.
constexpr Combination LETTERS[26] = {
    0b11000, 0b10011, 0b01110, 0b10010, 0b10000, 0b10110, 0b01011, 0b00101, 0b01100,
    0b11010, 0b11110, 0b01001, 0b00111, 0b00110, 0b00011, 0b01101, 0b11101, 0b01010,
    0b10100, 0b00001, 0b11100, 0b01111, 0b11001, 0b10111, 0b10101, 0b10001,
};

constexpr Combination COMBINATION_BLANK = 0b00000;
constexpr Combination COMBINATION_CR = 0b00010;
constexpr Combination COMBINATION_LF = 0b01000;
constexpr Combination COMBINATION_SPACE = 0b00100;

constexpr Combination L(char letter) { return LETTERS[letter - 'A']; }

// The figures case of this system, keyed on the combination of the letter named beside each
// code. It is not the international figures case: BEL is on S, the apostrophe on J, ESC on H.
constexpr SelectionRow FIGURES_ROWS[] = {
    {0x2D, NEEDS_FIGURES, L('A')}, {0x3F, NEEDS_FIGURES, L('B')}, {0x3A, NEEDS_FIGURES, L('C')},
    {0x24, NEEDS_FIGURES, L('D')}, {0x33, NEEDS_FIGURES, L('E')}, {0x21, NEEDS_FIGURES, L('F')},
    {0x26, NEEDS_FIGURES, L('G')}, {0x1B, NEEDS_FIGURES, L('H')}, {0x38, NEEDS_FIGURES, L('I')},
    {0x27, NEEDS_FIGURES, L('J')}, {0x28, NEEDS_FIGURES, L('K')}, {0x29, NEEDS_FIGURES, L('L')},
    {0x2E, NEEDS_FIGURES, L('M')}, {0x2C, NEEDS_FIGURES, L('N')}, {0x39, NEEDS_FIGURES, L('O')},
    {0x30, NEEDS_FIGURES, L('P')}, {0x31, NEEDS_FIGURES, L('Q')}, {0x34, NEEDS_FIGURES, L('R')},
    {0x07, NEEDS_FIGURES, L('S')}, {0x35, NEEDS_FIGURES, L('T')}, {0x37, NEEDS_FIGURES, L('U')},
    {0x3B, NEEDS_FIGURES, L('V')}, {0x32, NEEDS_FIGURES, L('W')}, {0x2F, NEEDS_FIGURES, L('X')},
    {0x36, NEEDS_FIGURES, L('Y')}, {0x22, NEEDS_FIGURES, L('Z')},
};

constexpr SelectionRow OTHER_ROWS[] = {
    {0x00, NO_SHIFT, COMBINATION_BLANK},     {0x0D, NO_SHIFT, COMBINATION_CR},
    {0x0A, NO_SHIFT, COMBINATION_LF},        {0x20, NO_SHIFT, COMBINATION_SPACE},
    {0x19, FORCE_LETTERS, COMBINATION_LTRS}, {0x18, FORCE_FIGURES, COMBINATION_FIGS},
};

// Finds the row of `code`; false when none applies.
bool SelectRow(uint16_t code, SelectionRow& row) {
  if (code >= 'A' && code <= 'Z') {
    row = {code, NEEDS_LETTERS, LETTERS[code - 'A']};
    return true;
  }
  for (const SelectionRow& candidate : OTHER_ROWS) {
    if (candidate.code == code) {
      row = candidate;
      return true;
    }
  }
  for (const SelectionRow& candidate : FIGURES_ROWS) {
    if (candidate.code == code) {
      row = candidate;
      return true;
    }
  }
  return false;
}

}  // namespace

Combination LetterCombination(char letter) { return LETTERS[letter - 'A']; }

void SendFrame(Combination combination) {
  const KeyerState& k = keyerState;
  SendBit(k.spaceDivisor, k.bitUnits, k.delayValue);
  for (int element = 4; element >= 0; --element) {
    SendBit((combination >> element) & 1 ? k.markDivisor : k.spaceDivisor, k.bitUnits, k.delayValue);
  }
  SendBit(k.markDivisor, k.stopUnits, k.delayValue);
}

void EnsureLetters() {
  if (keyerState.shiftState == SHIFT_FIGURES) {
    SendFrame(COMBINATION_LTRS);
    keyerState.shiftState = SHIFT_LETTERS;
  }
}

void EnsureFigures() {
  if (keyerState.shiftState == SHIFT_LETTERS) {
    SendFrame(COMBINATION_FIGS);
    keyerState.shiftState = SHIFT_FIGURES;
  }
}

void SendCharacter(uint16_t character, uint16_t markFrequency, uint16_t bitTime, uint16_t shiftHz,
                   uint16_t delayValue) {
  keyerState.character = character;
  keyerState.delayValue = delayValue;
  keyerState.markDivisor = ToneDivisor(markFrequency);
  keyerState.spaceDivisor = ToneDivisor(static_cast<uint16_t>(markFrequency + shiftHz));
  keyerState.bitUnits = bitTime;
  keyerState.stopUnits = static_cast<uint16_t>(bitTime + bitTime / 2);
  SelectionRow row{};
  const bool selected = SelectRow(character, row);

  OutPort(TIMER_CONTROL_PORT, CHANNEL2_SQUARE_WAVE);
  if (!selected) return;
  switch (row.action) {
    case NEEDS_LETTERS: EnsureLetters(); break;
    case NEEDS_FIGURES: EnsureFigures(); break;
    case FORCE_LETTERS: keyerState.shiftState = SHIFT_LETTERS; break;
    case FORCE_FIGURES: keyerState.shiftState = SHIFT_FIGURES; break;
    case NO_SHIFT: break;
  }
  SendFrame(row.combination);
}
