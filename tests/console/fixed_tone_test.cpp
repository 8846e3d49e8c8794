#include "console/fixed_tone.h"

#include <gtest/gtest.h>

#include "tests/console/screens.h"
#include "tests/support/rig.h"

namespace {

using test::Rig;
using test::Text;
using Log = std::vector<std::string>;

Log FixedToneScreen() {
  Log screen = {"SetTextColour(15)", "SetBackgroundColour(4)", "ClearScreen()"};
  test::Append(screen, test::Banner());
  test::Append(screen, {
                           Text("\n"),
                           Text("                   1. 1450 Hz fixed frequency tone \n"),
                           Text("                   2. 1500 Hz fixed frequency tone  --> SPACE\n"),
                           Text("                   3. 1550 Hz fixed frequency tone \n"),
                           Text("\n"),
                           Text("                   4. 1280 Hz fixed frequency tone \n"),
                           Text("                   5. 1330 Hz fixed frequency tone  --> 170 MARK\n"),
                           Text("                   6. 1380 Hz fixed frequency tone \n"),
                           Text("\n"),
                           Text("                   7. 1025 Hz fixed frequency tone \n"),
                           Text("                   8. 1075 Hz fixed frequency tone  --> 425 MARK\n"),
                           Text("                   9. 1125 Hz fixed frequency tone \n"),
                           Text("\n"),
                           Text("                   A.  600 Hz fixed frequency tone \n"),
                           Text("                   B.  650 Hz fixed frequency tone  --> 850 MARK\n"),
                           Text("                   C.  700 Hz fixed frequency tone \n"),
                           Text("\n"),
                           Text("                        Enter Q to quit ...\n"),
                       });
  return screen;
}

// The order matters to the comparison: the screen is reset first, the speaker is switched off
// next, and the exit comes last.
Log Ending() {
  Log ending = test::ResetScreen();
  test::Append(ending, test::ToneOffFromOpen());
  ending.push_back("ExitProgram(1)");
  return ending;
}

Log RunWithKeys(const std::vector<int16_t>& keys) {
  Rig rig;
  rig.keys = {'Z'};
  rig.keys.insert(rig.keys.end(), keys.begin(), keys.end());
  EXPECT_EQ(rig.RunProgram(), 1);
  // The main menu sets text colour 15 once itself, so that match is skipped and the log starts
  // with the fixed-tone screen.
  return test::From(rig.log, "SetTextColour(15)", 1);
}

TEST(FixedToneTest, QuitAtOnceSetsNoFrequency) {
  Log expected = FixedToneScreen();
  // Ending follows the screen directly, so a divisor loaded before any key was chosen would fail
  // here.
  test::Append(expected, Ending());
  EXPECT_EQ(RunWithKeys({'Q'}), expected);
}

TEST(FixedToneTest, EveryKeyOfTheTableLoadsItsDivisorAndNothingElse) {
  struct Case {
    int16_t key;
    uint16_t divisor;
  };
  const Case cases[] = {{'1', 917},  {'2', 887},  {'3', 858},  {'4', 1039}, {'5', 1000}, {'6', 964},
                        {'7', 1298}, {'8', 1238}, {'9', 1183}, {'A', 2218}, {'B', 2047}, {'C', 1901}};
  for (const Case& c : cases) {
    Log expected = FixedToneScreen();
    test::Append(expected, test::Load(c.divisor));
    test::Append(expected, test::Load(c.divisor));  // the same key twice loads twice
    test::Append(expected, Ending());
    EXPECT_EQ(RunWithKeys({c.key, c.key, 'Q'}), expected) << static_cast<char>(c.key);
  }
}

TEST(FixedToneTest, OtherKeysDoNothingAndExtendedKeysMatchByScanCode) {
  Log expected = FixedToneScreen();
  test::Append(expected, test::Load(2218));  // F7: 0, 65 is "A", 600 Hz
  test::Append(expected, test::Load(1901));  // F9: 0, 67 is "C", 700 Hz
  test::Append(expected, Ending());          // PgDn: 0, 81 is "Q"
  // The first eight codes must leave no entry: lower-case letters are not folded to capitals, and
  // the character '0' is code 48, not the 0 that introduces an extended key.
  EXPECT_EQ(RunWithKeys({'q', 'a', 'b', 'c', '0', 'D', 27, 13, 0, 65, 0, 67, 0, 81}), expected);
}

TEST(FixedToneTest, EndOfInputEndsAsQuitDoes) {
  Log expected = FixedToneScreen();
  test::Append(expected, test::Load(1000));
  test::Append(expected, Ending());
  // There is no Q here; the keys run out after the 5, and the log must still close with the same
  // Ending.
  EXPECT_EQ(RunWithKeys({'5'}), expected);
}

}  // namespace
