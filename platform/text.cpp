#include "platform/text.h"

#include <cstdio>

namespace platform {

size_t Utf8SequenceAt(std::string_view text, size_t at, uint32_t& codePoint) {
  const auto first = static_cast<unsigned char>(text[at]);
  size_t length = 0;
  uint32_t value = 0;
  uint32_t least = 0;  // the smallest value a sequence of this length may carry
  if (first < 0x80) {
    codePoint = first;
    return 1;
  }
  if ((first & 0xE0) == 0xC0) {
    length = 2, value = first & 0x1Fu, least = 0x80;
  } else if ((first & 0xF0) == 0xE0) {
    length = 3, value = first & 0x0Fu, least = 0x800;
  } else if ((first & 0xF8) == 0xF0) {
    length = 4, value = first & 0x07u, least = 0x10000;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    value = value << 6 | (next & 0x3Fu);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  codePoint = value;
  return length;
}

std::string Printable(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    uint32_t codePoint = 0;
    const size_t length = Utf8SequenceAt(text, at, codePoint);
    const bool control = codePoint < 0x20 || codePoint == 0x7F || (codePoint >= 0x80 && codePoint < 0xA0);
    if (length == 0 || control) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(text[at]));
      shown += escape;
      at += 1;
      if (length > 1) {  // a C1 control's second byte goes with it
        std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(text[at]));
        shown += escape;
        at += 1;
      }
      continue;
    }
    shown.append(text.substr(at, length));
    at += length;
  }
  return shown;
}

}  // namespace platform
