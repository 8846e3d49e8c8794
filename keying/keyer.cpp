#include "keying/keyer.h"

#include "hardware/port_bus.h"
#include "keying/tone.h"

// Zero-initialised, which means letters case: a first character from 'A' to 'Z' goes out without a
// shift frame.
KeyerState keyerState{};

namespace {

// The NEEDS_ actions key a shift frame only when the state differs. The FORCE_ actions belong to
// rows whose own combination is the shift, so they only record the new state.
enum ShiftAction : uint8_t { NO_SHIFT, NEEDS_LETTERS, NEEDS_FIGURES, FORCE_LETTERS, FORCE_FIGURES };

struct SelectionRow {
  uint16_t code;
  ShiftAction action;
  Combination combination;
};

constexpr Combination COMBINATION_BLANK = 0b00000;
constexpr Combination COMBINATION_CR = 0b00010;
constexpr Combination COMBINATION_LF = 0b01000;
constexpr Combination COMBINATION_SPACE = 0b00100;

// The figures case of this system, keyed on the combination of the letter named beside each
// code. It is not the international figures case: BEL is on S, the apostrophe on J, ESC on H.
constexpr SelectionRow FIGURES_ROWS[] = {
    {0x2D, NEEDS_FIGURES, LetterCombination('A')}, {0x3F, NEEDS_FIGURES, LetterCombination('B')},
    {0x3A, NEEDS_FIGURES, LetterCombination('C')}, {0x24, NEEDS_FIGURES, LetterCombination('D')},
    {0x33, NEEDS_FIGURES, LetterCombination('E')}, {0x21, NEEDS_FIGURES, LetterCombination('F')},
    {0x26, NEEDS_FIGURES, LetterCombination('G')}, {0x1B, NEEDS_FIGURES, LetterCombination('H')},
    {0x38, NEEDS_FIGURES, LetterCombination('I')}, {0x27, NEEDS_FIGURES, LetterCombination('J')},
    {0x28, NEEDS_FIGURES, LetterCombination('K')}, {0x29, NEEDS_FIGURES, LetterCombination('L')},
    {0x2E, NEEDS_FIGURES, LetterCombination('M')}, {0x2C, NEEDS_FIGURES, LetterCombination('N')},
    {0x39, NEEDS_FIGURES, LetterCombination('O')}, {0x30, NEEDS_FIGURES, LetterCombination('P')},
    {0x31, NEEDS_FIGURES, LetterCombination('Q')}, {0x34, NEEDS_FIGURES, LetterCombination('R')},
    {0x07, NEEDS_FIGURES, LetterCombination('S')}, {0x35, NEEDS_FIGURES, LetterCombination('T')},
    {0x37, NEEDS_FIGURES, LetterCombination('U')}, {0x3B, NEEDS_FIGURES, LetterCombination('V')},
    {0x32, NEEDS_FIGURES, LetterCombination('W')}, {0x2F, NEEDS_FIGURES, LetterCombination('X')},
    {0x36, NEEDS_FIGURES, LetterCombination('Y')}, {0x22, NEEDS_FIGURES, LetterCombination('Z')},
};

// Blank, carriage return, line feed and space are the same in both cases, so they leave the shift
// state alone.
constexpr SelectionRow OTHER_ROWS[] = {
    {0x00, NO_SHIFT, COMBINATION_BLANK},     {0x0D, NO_SHIFT, COMBINATION_CR},
    {0x0A, NO_SHIFT, COMBINATION_LF},        {0x20, NO_SHIFT, COMBINATION_SPACE},
    {0x19, FORCE_LETTERS, COMBINATION_LTRS}, {0x18, FORCE_FIGURES, COMBINATION_FIGS},
};

// Finds the row of `code`; false when none applies.
bool SelectRow(uint16_t code, SelectionRow& row) {
  // Lower-case letters match no row, so the caller must convert them to upper case or they are not
  // keyed.
  if (code >= 'A' && code <= 'Z') {
    row = {code, NEEDS_LETTERS, LetterCombination(static_cast<char>(code))};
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

void SendFrame(Combination combination) {
  const KeyerState& k = keyerState;
  // The start element is space and the stop element mark, with the five data elements between them
  // from bit 4 down. 'A', 11000, sounds as space, mark, mark, space, space, space, mark.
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
  // Space lies shiftHz above mark, so its divisor is the smaller one: a mark of 2125 Hz with a
  // shift of 170 Hz gives divisors 626 and 579.
  keyerState.spaceDivisor = ToneDivisor(static_cast<uint16_t>(markFrequency + shiftHz));
  keyerState.bitUnits = bitTime;
  // One and a half elements, truncated: 22 units give 33, and 23 give 34.
  keyerState.stopUnits = static_cast<uint16_t>(bitTime + bitTime / 2);
  SelectionRow row{};
  const bool selected = SelectRow(character, row);

  // SendBit loads divisors without a control word of its own, so the low-then-high byte order must
  // be set here first.
  OutPort(TIMER_CONTROL_PORT, CHANNEL2_SQUARE_WAVE);
  if (!selected) return;
  switch (row.action) {
    case NEEDS_LETTERS: EnsureLetters(); break;
    case NEEDS_FIGURES: EnsureFigures(); break;
    // No Ensure call here, as the row's own frame is the shift: code 19h keys exactly one letters
    // shift, even when the state is already letters.
    case FORCE_LETTERS: keyerState.shiftState = SHIFT_LETTERS; break;
    case FORCE_FIGURES: keyerState.shiftState = SHIFT_FIGURES; break;
    case NO_SHIFT: break;
  }
  SendFrame(row.combination);
}
