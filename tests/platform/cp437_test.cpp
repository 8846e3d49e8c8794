#include "platform/cp437.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp437, EveryByteIsAPrintableGlyphInValidUtf8) {
  for (int code = 0; code < 256; ++code) {
    char bytes[3];
    const int length = platform::Cp437Utf8(static_cast<uint8_t>(code), bytes);
    ASSERT_GE(length, 1);
    ASSERT_LE(length, 3);
    const auto first = static_cast<unsigned char>(bytes[0]);
    if (length == 1) {
      EXPECT_TRUE(first >= 0x20 && first < 0x7F) << "byte " << code;
    } else {
      // The lead byte has to announce the length: 110xxxxx for two bytes, 1110xxxx for three, so
      // 0xE2 masked with 0xF0 gives 0xE0.
      EXPECT_EQ(first & (length == 2 ? 0xE0 : 0xF0), length == 2 ? 0xC0 : 0xE0) << "byte " << code;
      for (int i = 1; i < length; ++i) EXPECT_EQ(static_cast<unsigned char>(bytes[i]) & 0xC0, 0x80);
      // No C1 control character either.
      EXPECT_GE(platform::Cp437ToUnicode(static_cast<uint8_t>(code)), 0xA0) << "byte " << code;
    }
  }
}

TEST(Cp437, GlyphsAreDistinctAndFoundAgain) {
  // Byte 0 is left out, so nothing here fixes what its glyph maps back to.
  for (int code = 1; code < 256; ++code) {
    EXPECT_EQ(platform::Cp437FromUnicode(platform::Cp437ToUnicode(static_cast<uint8_t>(code))), code);
  }
  EXPECT_EQ(platform::Cp437ToUnicode(0x0D), 0x266A);
  EXPECT_EQ(platform::Cp437ToUnicode(0x1A), 0x2192);
  EXPECT_EQ(platform::Cp437ToUnicode(0xB0), 0x2591);
  EXPECT_EQ(platform::Cp437FromUnicode(0x20AC), -1);
}

}  // namespace

// For a terminal whose character set is not UTF-8: every byte one printable ASCII character,
// ASCII itself as it is, and the glyphs' stand-ins as they read.
TEST(Cp437, EveryByteHasAPrintableAsciiStandIn) {
  for (int code = 0; code < 256; ++code) {
    const char c = platform::Cp437Ascii(static_cast<uint8_t>(code));
    EXPECT_TRUE(c >= 0x20 && c < 0x7F) << code;
    if (code >= 0x20 && code < 0x7F) {
      EXPECT_EQ(c, static_cast<char>(code)) << code;
    }
  }
  const struct {
    uint8_t code;
    char shown;
  } cases[] = {{0x00, ' '}, {0x0D, '*'}, {0x1B, '<'}, {0x1A, '>'}, {0x80, 'C'}, {0x82, 'e'}, {0x99, 'O'},
               {0xA4, 'n'}, {0xB3, '|'}, {0xC4, '-'}, {0xC9, '+'}, {0xCD, '='}, {0xDB, '#'}, {0xE1, 'B'},
               {0xE3, 'p'}, {0xF1, '+'}, {0xFD, '2'}, {0xFF, ' '}, {0x7F, '^'}};
  for (const auto& c : cases) EXPECT_EQ(platform::Cp437Ascii(c.code), c.shown) << static_cast<int>(c.code);
}
