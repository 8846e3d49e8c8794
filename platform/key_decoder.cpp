#include "platform/key_decoder.h"

#include "platform/cp437.h"

namespace platform {
namespace {

constexpr uint8_t ESC = 0x1B;

// xterm's modifier parameter: 1 plain, 2 Shift, 3 Alt, 5 Ctrl; the other combinations have no
// PC code among the keys reported here.
enum Modifier { PLAIN = 1, SHIFT = 2, ALT = 3, CTRL = 5 };

void AddExtended(KeyCodes& out, uint8_t scanCode) {
  out.Add(0);
  out.Add(scanCode);
}

// Function key F1 + index (index 0 to 11) under a modifier. F11 and F12 have scan codes of
// their own, after the rest, in pairs per modifier.
void AddFunctionKey(KeyCodes& out, int index, int modifier) {
  struct Bases {
    int modifier;
    uint8_t firstTen;
    uint8_t lastTwo;
  };
  static constexpr Bases BASES[] = {{PLAIN, SCAN_F1, SCAN_F11},
                                    {SHIFT, SCAN_SHIFT_F1, SCAN_SHIFT_F11},
                                    {CTRL, SCAN_CTRL_F1, SCAN_CTRL_F11},
                                    {ALT, SCAN_ALT_F1, SCAN_ALT_F11}};
  for (const Bases& bases : BASES) {
    if (bases.modifier != modifier) continue;
    AddExtended(out, static_cast<uint8_t>(index < 10 ? bases.firstTen + index : bases.lastTwo + index - 10));
  }
}

// The keys of the "ESC [ number ~" form.
void AddTildeKey(KeyCodes& out, int number, int modifier, KeyboardLayout layout) {
  static constexpr uint8_t EDITING[] = {
      0, SCAN_HOME, SCAN_INSERT, SCAN_DELETE, SCAN_END, SCAN_PAGE_UP, SCAN_PAGE_DOWN, SCAN_HOME, SCAN_END};
  if (number >= 1 && number <= 8) {
    if (modifier == PLAIN) AddExtended(out, EDITING[number]);
    return;
  }
  // F1-F5 are 11-15, F6-F10 17-21, F11 and F12 23 and 24: the numbering skips 16 and 22.
  if (number >= 11 && number <= 15) return AddFunctionKey(out, number - 11, modifier);
  if (number >= 17 && number <= 21) return AddFunctionKey(out, number - 12, modifier);
  if (number == 23 || number == 24) return AddFunctionKey(out, number - 13, modifier);
  // The shifted function keys of the Linux console (Shift+F1 to F8) and of rxvt (Shift+F3 to
  // F10) share the numbers 25 to 34, which skip 27 and 30.
  static constexpr int SHIFTED[] = {25, 26, 28, 29, 31, 32, 33, 34};
  for (int i = 0; i < 8; ++i) {
    if (number == SHIFTED[i] && modifier == PLAIN) {
      const int first = layout == KeyboardLayout::kRxvt ? 2 : 0;
      AddFunctionKey(out, first + i, SHIFT);
    }
  }
}

uint8_t CursorScanCode(uint8_t final) {
  switch (final) {
    case 'A': return SCAN_UP;
    case 'B': return SCAN_DOWN;
    case 'C': return SCAN_RIGHT;
    case 'D': return SCAN_LEFT;
    case 'H': return SCAN_HOME;
    case 'F': return SCAN_END;
    default: return 0;
  }
}

}  // namespace

void KeyDecoder::StartSequence(State state, bool meta) {
  state_ = state;
  meta_ = meta;
  irregular_ = false;
  parameterLength_ = 0;
}

void KeyDecoder::Parameters(int& number, int& modifier) const {
  int fields[2] = {0, 0};
  bool given[2] = {false, false};
  int field = 0;
  for (int i = 0; i < parameterLength_; ++i) {
    const char c = parameter_[i];
    if (c == ';') {
      if (++field > 1) break;
    } else if (c >= '0' && c <= '9') {
      // No key has a number near this; a longer one stays above it instead of overflowing.
      if (fields[field] < 100000) fields[field] = fields[field] * 10 + (c - '0');
      given[field] = true;
    } else {
      number = -1;  // private parameters ("?", "<", ...) are no key
      modifier = -1;
      return;
    }
  }
  number = given[0] ? fields[0] : 1;
  modifier = given[1] ? fields[1] : 1;
}

void KeyDecoder::FinishCsi(uint8_t final, KeyCodes& out) const {
  if (meta_ || irregular_) return;
  int number = 0;
  int modifier = 0;
  Parameters(number, modifier);
  if (number < 0) return;
  switch (final) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'H':
    case 'F':
      if (number == 1 && modifier == PLAIN) AddExtended(out, CursorScanCode(final));
      return;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      if (number == 1) AddFunctionKey(out, final - 'P', modifier);
      return;
    case 'Z':
      if (number == 1 && modifier == PLAIN) AddExtended(out, SCAN_SHIFT_TAB);
      return;
    case '~': return AddTildeKey(out, number, modifier, layout_);
    case '$': return AddTildeKey(out, number, modifier == PLAIN ? SHIFT : 0, layout_);  // rxvt
    case '^': return AddTildeKey(out, number, modifier == PLAIN ? CTRL : 0, layout_);   // rxvt
    default: return;
  }
}

void KeyDecoder::FinishSs3(uint8_t final, KeyCodes& out) const {
  if (meta_ || irregular_) return;
  int number = 0;
  int modifier = 0;
  Parameters(number, modifier);
  if (number < 0) return;
  // Old xterms put the modifier straight after the O: ESC O 2 P is Shift+F1.
  if (parameterLength_ > 0) modifier = number;
  if (final >= 'P' && final <= 'S') return AddFunctionKey(out, final - 'P', modifier);
  const uint8_t scanCode = CursorScanCode(final);
  if (scanCode != 0 && modifier == PLAIN) AddExtended(out, scanCode);
}

void KeyDecoder::FinishUtf8(KeyCodes& out) const {
  // Only the upper half: a glyph of the lower half (an arrow is ESC there) is no key.
  const int code = Cp437FromUnicode(codePoint_);
  if (code >= 0x80) out.Add(static_cast<uint8_t>(code));
}

KeyCodes KeyDecoder::Feed(uint8_t byte) {
  KeyCodes out;
  switch (state_) {
    case kGround: break;
    case kEscape:
    case kMetaEscape:
      if (byte == '[') {
        StartSequence(kCsi, state_ == kMetaEscape);
      } else if (byte == 'O') {
        StartSequence(kSs3, state_ == kMetaEscape);
      } else if (byte == ESC) {
        // Esc, then a sequence with Alt held (rxvt sends ESC ESC [ A for Alt+Up), or Esc twice.
        if (state_ == kMetaEscape) out.Add(ESC);
        state_ = kMetaEscape;
      } else {
        // Alt with a key: the whole pair is consumed.
        if (state_ == kMetaEscape) out.Add(ESC);
        state_ = kGround;
      }
      return out;
    case kCsi:
      if (byte == '[' && parameterLength_ == 0 && !irregular_) {
        state_ = kLinuxFunction;
        return out;
      }
      if (byte >= 0x30 && byte <= 0x3F) {
        if (parameterLength_ < PARAMETER_LIMIT) {
          parameter_[parameterLength_++] = static_cast<char>(byte);
        } else {
          irregular_ = true;
        }
        return out;
      }
      if (byte == '$' || (byte >= 0x40 && byte <= 0x7E)) {
        FinishCsi(byte, out);
        state_ = kGround;
        return out;
      }
      if (byte >= 0x20 && byte <= 0x2F) {
        irregular_ = true;
        return out;
      }
      state_ = kGround;  // a control byte cuts the sequence short; it counts on its own
      break;
    case kLinuxFunction:
      if (byte >= 0x20 && byte <= 0x7E) {
        if (!meta_ && byte >= 'A' && byte <= 'E') AddFunctionKey(out, byte - 'A', PLAIN);
        state_ = kGround;
        return out;
      }
      state_ = kGround;
      break;
    case kSs3:
      if (byte >= '0' && byte <= '9') {
        if (parameterLength_ < PARAMETER_LIMIT) {
          parameter_[parameterLength_++] = static_cast<char>(byte);
        } else {
          irregular_ = true;
        }
        return out;
      }
      if (byte >= 0x20 && byte <= 0x7E) {
        FinishSs3(byte, out);
        state_ = kGround;
        return out;
      }
      state_ = kGround;
      break;
    case kUtf8:
      if ((byte & 0xC0) == 0x80) {
        codePoint_ = (codePoint_ << 6) | (byte & 0x3Fu);
        if (--continuationBytes_ == 0) {
          FinishUtf8(out);
          state_ = kGround;
        }
        return out;
      }
      state_ = kGround;  // a broken character yields nothing; this byte counts on its own
      break;
  }

  // Ground: a byte that starts nothing longer.
  if (byte == ESC) {
    state_ = kEscape;
  } else if (byte == 0x7F) {
    out.Add(8);  // the terminal's Backspace
  } else if (byte == '\n') {
    out.Add(13);  // Enter
  } else if (byte < 0x80) {
    out.Add(byte);
  } else if (byte >= 0xC2 && byte <= 0xF4) {
    state_ = kUtf8;
    continuationBytes_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
    codePoint_ = byte & (byte >= 0xF0 ? 0x07u : byte >= 0xE0 ? 0x0Fu : 0x1Fu);
  }
  return out;
}

KeyCodes KeyDecoder::Timeout() {
  KeyCodes out;
  if (state_ == kEscape) out.Add(ESC);
  if (state_ == kMetaEscape) {
    out.Add(ESC);
    out.Add(ESC);
  }
  state_ = kGround;
  return out;
}

}  // namespace platform
