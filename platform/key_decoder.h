// Turns the bytes that a terminal sends for key presses into the codes a PC keyboard gives:
// a plain key is its character code; an extended key is 0 followed by its PC scan code. Pure:
// bytes in, codes out, no reading and no clock. An escape sequence is always consumed whole,
// known or not, so that no byte of it is ever taken for a key of its own.
#pragma once

#include <cstdint>

namespace platform {

// The PC scan codes of the extended keys that terminals report.
enum ScanCode : uint8_t {
  SCAN_F1 = 59,  // F1 to F10: 59 to 68
  SCAN_HOME = 71,
  SCAN_UP = 72,
  SCAN_PAGE_UP = 73,
  SCAN_LEFT = 75,
  SCAN_RIGHT = 77,
  SCAN_END = 79,
  SCAN_DOWN = 80,
  SCAN_PAGE_DOWN = 81,
  SCAN_INSERT = 82,
  SCAN_DELETE = 83,
  SCAN_SHIFT_F1 = 84,  // to 93
  SCAN_CTRL_F1 = 94,   // to 103
  SCAN_ALT_F1 = 104,   // to 113
  SCAN_F11 = 133,
  SCAN_F12 = 134,
  SCAN_SHIFT_F11 = 135,
  SCAN_SHIFT_F12 = 136,
  SCAN_CTRL_F11 = 137,
  SCAN_CTRL_F12 = 138,
  SCAN_ALT_F11 = 139,
  SCAN_ALT_F12 = 140,
  SCAN_SHIFT_TAB = 15,
};

// The codes that one byte completed: none, one, or an extended key's 0 and scan code (a lone
// Esc cut short by a second one can make up to three).
struct KeyCodes {
  uint8_t code[4];
  int count = 0;
  void Add(uint8_t value) { code[count++] = value; }
};

// rxvt numbers its shifted function keys differently from the Linux console for the same
// sequences; the terminal's name tells which one is talking.
enum class KeyboardLayout { kStandard, kRxvt };

class KeyDecoder {
 public:
  explicit KeyDecoder(KeyboardLayout layout = KeyboardLayout::kStandard) : layout_(layout) {}

  KeyCodes Feed(uint8_t byte);
  // No further byte arrived soon after the last one: a pending lone Esc is the Esc key; a
  // sequence cut short yields nothing.
  KeyCodes Timeout();
  // True while the bytes so far may be the start of a longer sequence.
  bool Pending() const { return state_ != kGround; }

 private:
  enum State : uint8_t { kGround, kEscape, kMetaEscape, kCsi, kLinuxFunction, kSs3, kUtf8 };
  static constexpr int PARAMETER_LIMIT = 16;

  void StartSequence(State state, bool meta);
  void FinishCsi(uint8_t final, KeyCodes& out) const;
  void FinishSs3(uint8_t final, KeyCodes& out) const;
  void FinishUtf8(KeyCodes& out) const;
  // Parameters of the sequence so far: the first number and the xterm modifier (1 is none).
  void Parameters(int& number, int& modifier) const;

  KeyboardLayout layout_;
  State state_ = kGround;
  bool meta_ = false;
  bool irregular_ = false;  // an intermediate byte, too many parameters: yields nothing
  char parameter_[PARAMETER_LIMIT];
  int parameterLength_ = 0;
  uint32_t codePoint_ = 0;
  int continuationBytes_ = 0;
};

}  // namespace platform
