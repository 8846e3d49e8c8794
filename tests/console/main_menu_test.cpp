#include "console/main_menu.h"

#include <gtest/gtest.h>

#include "console/settings.h"
#include "tests/console/screens.h"
#include "tests/support/rig.h"

namespace {

using test::Rig;
using Log = std::vector<std::string>;

TEST(MainMenu, StartUpSoundsTheIdleToneThenDrawsTheMenu) {
  Rig rig;
  EXPECT_EQ(rig.RunProgram(), 1);
  Log expected = {test::Text("Can't open input file")};
  test::Append(expected, test::IdleToneOn());
  test::Append(expected, test::MainMenu());
  // Standard input has ended at the menu: the speaker goes off and the run ends.
  test::Append(expected, test::ToneOffFromOpen());
  expected.push_back("ExitProgram(1)");
  EXPECT_EQ(rig.log, expected);
  EXPECT_EQ(keyingSettings.delayValue, 1000);
  EXPECT_EQ(keyingSettings.markFrequency, 1330);
  EXPECT_EQ(keyingSettings.shiftHz, 170);
  EXPECT_EQ(keyingSettings.bitTime, 22);
  EXPECT_EQ(keyingSettings.inputSource, INPUT_KEYBOARD_LINE);
}

TEST(MainMenu, StoredDelayValueChangesNeitherScreenNorIdleTone) {
  Rig rig;
  rig.WriteFile("marbleton.cfg", "1234");
  rig.RunProgram();
  EXPECT_EQ(keyingSettings.delayValue, 1234);
  Log expected = test::IdleToneOn();
  test::Append(expected, test::MainMenu());
  ASSERT_GE(rig.log.size(), expected.size());
  EXPECT_EQ(Log(rig.log.begin(), rig.log.begin() + static_cast<long>(expected.size())), expected);
}

TEST(MainMenu, KeysOutsideTheFiveAreIgnored) {
  Rig rig;
  rig.Type("abcxzYQ1 \r\x1b");
  rig.keys.push_back(0);
  rig.keys.push_back(72);  // Up: scan code 72 is "H", no choice
  EXPECT_EQ(rig.RunProgram(), 1);
  Log expected = test::MainMenu();
  test::Append(expected, test::ToneOffFromOpen());
  expected.push_back("ExitProgram(1)");
  EXPECT_EQ(test::From(rig.log, "SetBackgroundColour(1)"), expected);
}

TEST(MainMenu, EachChoiceHandsOverToItsTest) {
  struct Case {
    std::vector<int16_t> keys;
    std::string firstCallOfTest;
  };
  const Case cases[] = {
      {{'X'}, "SetBackgroundColour(1)"},  // the calibration screen, blue again
      {{'Z'}, "SetTextColour(15)"},       // then red: the fixed tones
      {{'A'}, "SetTextColour(14)"},       // the shift screen
      {{'B'}, "SetTextColour(14)"},
      {{'C'}, "SetTextColour(15)"},  // then magenta: the sweep menu
      // An extended key's scan code selects like any other code: F7, F8, F9, Shift+F5, Shift+F7.
      {{0, 65}, "SetTextColour(14)"},
      {{0, 66}, "SetTextColour(14)"},
      {{0, 67}, "SetTextColour(15)"},
      {{0, 88}, "SetBackgroundColour(1)"},
      {{0, 90}, "SetTextColour(15)"},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.WriteFile("marbleton.cfg", "1");
    rig.keys.assign(c.keys.begin(), c.keys.end());
    rig.clock = {0, 10};
    EXPECT_EQ(rig.RunProgram(), 1);
    const Log screen = rig.Screen();
    const Log menu = test::MainMenu();
    ASSERT_GT(screen.size(), menu.size()) << c.keys.back();
    EXPECT_EQ(screen[menu.size()], c.firstCallOfTest) << "key " << c.keys.back();
    const int16_t expectedSource =
        c.keys.back() == 'A' || c.keys.back() == 65 ? INPUT_TEST_FILE : INPUT_KEYBOARD_LINE;
    EXPECT_EQ(keyingSettings.inputSource, expectedSource) << "key " << c.keys.back();
  }
}

}  // namespace
