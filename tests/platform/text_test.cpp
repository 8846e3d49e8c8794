#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Text from outside reaches a terminal only as text: a control character or a byte that is not
// well-formed UTF-8 is shown as \xHH, whatever it would have done.
TEST(Printable, ControlsAndMalformedBytesAreShownEscaped) {
  const struct {
    std::string text, shown;
  } cases[] = {
      {"Built-in Audio Analog Stereo", "Built-in Audio Analog Stereo"},
      {"Haut-parleur \xc3\xa9\xe2\x82\xac \xf0\x9f\x93\xbb",
       "Haut-parleur \xc3\xa9\xe2\x82\xac \xf0\x9f\x93\xbb"},
      // A title and a clear of the screen, as a sink's description may carry them.
      {"\x1b]0;owned\a\x1b[2J", "\\x1B]0;owned\\x07\\x1B[2J"},
      {"tab\tnew\nline\r\x7f", "tab\\x09new\\x0Aline\\x0D\\x7F"},
      // C1 controls (CSI as U+009B) are controls too.
      {"\xc2\x9b"
       "2J",
       "\\xC2\\x9B2J"},
      // Overlong forms, surrogates, values beyond U+10FFFF, sequences cut short, stray bytes.
      {"\xc1\xac", "\\xC1\\xAC"},
      {"\xe0\x80\xaf", "\\xE0\\x80\\xAF"},
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},
      {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"\xe2\x82", "\\xE2\\x82"},
      {"a\x80z\xff", "a\\x80z\\xFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::Printable(c.text), c.shown) << c.shown;
}

}  // namespace
