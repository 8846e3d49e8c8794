// The PC character set (code page 437): every byte 00h-FFh has a glyph. Echoed bytes are shown
// as these glyphs in UTF-8, so that no byte of a test file can drive the terminal.
#pragma once

#include <cstdint>

namespace platform {

uint16_t Cp437ToUnicode(uint8_t code);
// The byte whose glyph is `codePoint`, or -1.
int Cp437FromUnicode(uint32_t codePoint);
// Writes the UTF-8 form of the glyph of `code` to `out` and returns its length (1 to 3).
int Cp437Utf8(uint8_t code, char out[3]);
// The glyph of `code` as one ASCII character, for a terminal whose character set is not UTF-8:
// a letter for an accented or Greek letter, a line or a corner of ASCII for a box's, # for a
// block or a shade, an arrow's direction, * for another symbol.
char Cp437Ascii(uint8_t code);

}  // namespace platform
