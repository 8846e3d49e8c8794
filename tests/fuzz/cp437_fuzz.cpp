// Any bytes echoed: every one gives a glyph in valid UTF-8 with no control character.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/cp437.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    char glyph[3];
    const int length = platform::Cp437Utf8(data[i], glyph);
    const auto first = static_cast<unsigned char>(glyph[0]);
    if (length == 1 && (first < 0x20 || first == 0x7F)) std::abort();
    if (length == 2 && (first & 0xE0) != 0xC0) std::abort();
    if (length == 3 && (first & 0xF0) != 0xE0) std::abort();
    for (int k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(glyph[k]) & 0xC0) != 0x80) std::abort();
    }
    if (length < 1 || length > 3) std::abort();
  }
  return 0;
}
