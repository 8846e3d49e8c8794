// Text from outside the program (a sound server's names, a file's name, a user's words) as the
// program passes it on: UTF-8 read strictly, and what may not reach a terminal shown escaped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The length of the well-formed UTF-8 sequence that starts at `at` (1 to 4), with its code point
// in `codePoint`; 0 where none does: a byte that begins none, a sequence cut short, an overlong
// form, a surrogate or a value beyond U+10FFFF.
size_t Utf8SequenceAt(std::string_view text, size_t at, uint32_t& codePoint);

// `text` as it may be shown on a terminal: the control characters (C0, DEL and C1) and every byte
// that is not well-formed UTF-8 written as \xHH, the rest as it is. Nothing
// from outside can then move the cursor, retitle or clear a terminal.
std::string Printable(std::string_view text);

}  // namespace platform
