#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::KeyboardLayout;
using platform::KeyDecoder;
using Codes = std::vector<int>;

// Feeds the bytes, then lets the gap after them pass, as a terminal's reader does.
Codes Decode(const std::string& bytes, KeyboardLayout layout = KeyboardLayout::kStandard) {
  KeyDecoder decoder(layout);
  Codes codes;
  auto take = [&](const platform::KeyCodes& out) {
    for (int i = 0; i < out.count; ++i) codes.push_back(out.code[i]);
  };
  for (char byte : bytes) take(decoder.Feed(static_cast<uint8_t>(byte)));
  // Esc may be a key or the start of a sequence, so feeding it gives nothing yet. Only the timeout
  // settles it: a lone 0x1B becomes 27 here, and a sequence cut short is dropped.
  take(decoder.Timeout());
  return codes;
}

// An empty codes list means the bytes must be swallowed; the name only labels a failure.
struct Case {
  const char* name;
  std::string bytes;
  Codes codes;
};

TEST(KeyDecoder, TerminalSequencesGivePcCodes) {
  const Case cases[] = {
      {"plain letter", "A", {65}},
      {"lower case", "a", {97}},
      {"Enter as CR", "\r", {13}},
      {"Enter as LF", "\n", {13}},
      {"Backspace DEL", "\x7f", {8}},
      {"Backspace BS", "\b", {8}},
      {"lone Esc", "\x1b", {27}},
      {"Esc twice", "\x1b\x1b", {27, 27}},
      {"xterm Up", "\x1b[A", {0, 72}},
      {"xterm Down", "\x1b[B", {0, 80}},
      {"xterm Right", "\x1b[C", {0, 77}},
      {"xterm Left", "\x1b[D", {0, 75}},
      {"xterm Home", "\x1b[H", {0, 71}},
      {"xterm End", "\x1b[F", {0, 79}},
      {"application Up", "\x1bOA", {0, 72}},
      {"application Home", "\x1bOH", {0, 71}},
      {"vt Home", "\x1b[1~", {0, 71}},
      {"Insert", "\x1b[2~", {0, 82}},
      {"Delete", "\x1b[3~", {0, 83}},
      {"vt End", "\x1b[4~", {0, 79}},
      {"PgUp", "\x1b[5~", {0, 73}},
      {"PgDn", "\x1b[6~", {0, 81}},
      {"rxvt Home", "\x1b[7~", {0, 71}},
      {"rxvt End", "\x1b[8~", {0, 79}},
      {"xterm F1", "\x1bOP", {0, 59}},
      {"xterm F4", "\x1bOS", {0, 62}},
      {"rxvt F1", "\x1b[11~", {0, 59}},
      {"F5", "\x1b[15~", {0, 63}},
      {"F7", "\x1b[18~", {0, 65}},
      {"F8", "\x1b[19~", {0, 66}},
      {"F9", "\x1b[20~", {0, 67}},
      {"F10", "\x1b[21~", {0, 68}},
      {"F11", "\x1b[23~", {0, 133}},
      {"F12", "\x1b[24~", {0, 134}},
      {"Linux console F1", "\x1b[[A", {0, 59}},
      {"Linux console F5", "\x1b[[E", {0, 63}},
      {"xterm Shift+F1", "\x1b[1;2P", {0, 84}},
      {"xterm Shift+F5", "\x1b[15;2~", {0, 88}},
      {"xterm Shift+F7", "\x1b[18;2~", {0, 90}},
      {"xterm Ctrl+F1", "\x1b[1;5P", {0, 94}},
      {"xterm Ctrl+F10", "\x1b[21;5~", {0, 103}},
      {"xterm Alt+F4", "\x1b[1;3S", {0, 107}},
      {"xterm Alt+F10", "\x1b[21;3~", {0, 113}},
      {"xterm Shift+F12", "\x1b[24;2~", {0, 136}},
      {"old xterm Shift+F1", "\x1bO2P", {0, 84}},
      {"Linux console Shift+F5", "\x1b[31~", {0, 88}},
      {"Linux console Shift+F7", "\x1b[33~", {0, 90}},
      {"rxvt Ctrl+F5", "\x1b[15^", {0, 98}},
      {"rxvt Shift+F11", "\x1b[23$", {0, 135}},
      {"Shift+Tab", "\x1b[Z", {0, 15}},
      {"code page 437 letter in UTF-8", "\xc3\xa9", {0x82}},
      {"code page 437 block in UTF-8", "\xe2\x96\x91", {0xB0}},
      // Consumed whole and nothing given: no byte of these may count as a key.
      {"Ctrl+Up", "\x1b[1;5A", {}},
      {"Shift+Up", "\x1b[1;2A", {}},
      {"rxvt Shift+Up", "\x1b[a", {}},
      {"rxvt Ctrl+Up", "\x1bOa", {}},
      {"rxvt Alt+Up", "\x1b\x1b[A", {}},
      {"Alt+x", "\x1bx", {}},
      {"Alt+A",
       "\x1b"
       "A",
       {}},
      {"unknown number", "\x1b[99~", {}},
      {"private parameters", "\x1b[?1;2c", {}},
      {"intermediate byte", "\x1b[1 q", {}},
      {"bracketed paste start", "\x1b[200~", {}},
      {"focus in", "\x1b[I", {}},
      {"keypad Enter", "\x1bOM", {}},
      {"overlong parameters", "\x1b[" + std::string(40, '1') + "A", {}},
      {"cut short", "\x1b[1;", {}},
      {"number beyond any key", "\x1b[9999999999999999~", {}},
      {"modifier beyond any key", "\x1b[1;9999999999999P", {}},
      {"no glyph in UTF-8", "\xe2\x82\xac", {}},
      {"lower-half glyph in UTF-8", "\xe2\x86\x90", {}},
      {"stray continuation byte", "\x80", {}},
      // A control byte cuts a sequence short and then counts as itself.
      {"control byte inside", "\x1b[1\x03", {3}},
      {"broken UTF-8",
       "\xc3"
       "A",
       {65}},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes), c.codes) << c.name;
}

TEST(KeyDecoder, RxvtNumbersItsShiftedFunctionKeysFromF3) {
  EXPECT_EQ(Decode("\x1b[28~", KeyboardLayout::kRxvt), (Codes{0, 88}));  // Shift+F5
  EXPECT_EQ(Decode("\x1b[31~", KeyboardLayout::kRxvt), (Codes{0, 90}));  // Shift+F7
  EXPECT_EQ(Decode("\x1b[28~"), (Codes{0, 86}));                         // Linux: Shift+F3
}

TEST(KeyDecoder, TheKeyAfterASequenceIsReadAfresh) {
  const char* sequences[] = {"\x1b[1;5A", "\x1b[99~", "\x1bOP", "\x1b[[B", "\x1bx", "\xc3\xa9", "\x1b[?25h"};
  // The B added to each sequence must come out exactly once, as the last code. ESC [[B already
  // ends in a B of its own, so a decoder that stopped at the second bracket would report two.
  for (const char* sequence : sequences) {
    const Codes codes = Decode(std::string(sequence) + "B");
    // Calling back() on an empty vector is undefined, so the test has to stop here if nothing came
    // out.
    ASSERT_FALSE(codes.empty()) << sequence;
    EXPECT_EQ(codes.back(), 'B') << sequence;
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 'B'), 1) << sequence;
  }
}

// Pending tells the reader whether a timeout still has something to settle. It turns true at the
// Esc, stays true after the bracket, and drops as soon as the final A delivers both codes, so a
// complete sequence needs no timeout.
TEST(KeyDecoder, PendingWhileASequenceMayGoOn) {
  KeyDecoder decoder;
  EXPECT_FALSE(decoder.Pending());
  EXPECT_EQ(decoder.Feed(0x1b).count, 0);
  EXPECT_TRUE(decoder.Pending());
  EXPECT_EQ(decoder.Feed('[').count, 0);
  EXPECT_TRUE(decoder.Pending());
  const platform::KeyCodes up = decoder.Feed('A');
  EXPECT_EQ(up.count, 2);
  EXPECT_FALSE(decoder.Pending());
}

}  // namespace
