#include "console/calibration.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "console/settings.h"
#include "tests/console/screens.h"
#include "tests/support/rig.h"

namespace {

using test::Rig;
using test::Text;
using Log = std::vector<std::string>;

TEST(LoadDelayValue, ReadsTheLastIntegerThatConverts) {
  struct Case {
    const char* name;
    const char* content;  // nullptr: no file
    int16_t delayValue;
    bool message;
  };
  // Accepted numbers run from -32768 to 65535, and those above 32767 wrap: 40000 - 65536 = -25536.
  // Reading stops at the first item that is no number or is out of range, so "900 70000 5" keeps
  // 900 and never reaches the 5. If nothing converts, the preset 1000 stays.
  const Case cases[] = {
      {"missing", nullptr, 1000, true},
      {"empty", "", 1000, false},
      {"one value", "1234", 1234, false},
      {"two lines", "500\n750", 750, false},
      {"text", "abc", 1000, false},
      {"text after a value", "800x", 800, false},
      {"value after text", "800 x 900", 800, false},
      {"negative", "-25536", -25536, false},
      {"above 32767 as its pattern", "40000", -25536, false},
      {"largest count", "65535", -1, false},
      {"out of range", "70000", 1000, false},
      {"out of range after a value", "900 70000 5", 900, false},
      {"below range", "-32769", 1000, false},
      {"blanks and plus", "  \t +1500\n", 1500, false},
      {"huge", "123456789012345678901234567890", 1000, false},
  };
  for (const Case& c : cases) {
    Rig rig;
    // A null content leaves the file out, while "" creates an empty one. Both keep the preset
    // value, but only the absent file logs the message.
    if (c.content) rig.WriteFile("marbleton.cfg", c.content);
    // Preset before each load, so that an expected 1000 means the loader left the value alone and
    // not that an earlier case's value survived.
    keyingSettings.delayValue = 1000;
    LoadDelayValue();
    EXPECT_EQ(keyingSettings.delayValue, c.delayValue) << c.name;
    EXPECT_EQ(rig.log, c.message ? Log{Text("Can't open input file")} : Log{}) << c.name;
  }
}

TEST(LoadDelayValue, DirectoryInPlaceOfTheFileCannotBeOpened) {
  Rig rig;
  // A directory of that name makes the path exist without being readable as a file, so this takes
  // the same route as a file that is absent.
  std::filesystem::create_directory(rig.directory / "marbleton.cfg");
  keyingSettings.delayValue = 1000;
  LoadDelayValue();
  EXPECT_EQ(keyingSettings.delayValue, 1000);
  EXPECT_EQ(rig.log, Log{Text("Can't open input file")});
}

// The calibration as the main menu starts it, with the clock reading `startMs`, then `endMs`.
Log Calibrate(Rig& rig, int32_t startMs, int32_t endMs) {
  // X is the main menu's choice for the calibration; the two clock entries answer its two
  // Milliseconds() calls, so only their difference matters.
  rig.keys = {'X'};
  rig.clock = {startMs, endMs};
  EXPECT_EQ(rig.RunProgram(), 1);
  // The main menu also sets background colour 1, so the first match is skipped and the returned
  // log begins at the calibration's own screen.
  return test::From(rig.log, "SetBackgroundColour(1)", 1);
}

TEST(SpeedCalibration, ScreenToneAndResultsInOrder) {
  Rig rig;
  rig.WriteFile("marbleton.cfg", "1000");
  const Log log = Calibrate(rig, 120, 20120);
  const Log expected = {
      "SetBackgroundColour(1)",
      "ClearScreen()",
      "SetTextColour(15)",
      Text("\n"),
      Text("\n"),
      Text("\n"),
      Text("\n"),
      Text("                      This tone will last for 30 seconds.    \n"),
      Text("                        ---> On a 12 MHZ AT clone. <---      \n"),
      Text("\n"),
      Text("                      This could take a lot longer on a      \n"),
      Text("                      slower pc, so please be patient......  \n"),
      Text("\n"),
      Text("\n"),
      Text("\n"),
      // Nothing but the calibration tone between the two clock readings.
      "Milliseconds()",
      test::Out(0x43, 0xB6),
      test::Out(0x42, 0x94),
      test::Out(0x42, 0xF7),
      test::In(0x61, 0x03),
      test::Out(0x61, 0x03),
      test::HoldOf(30000, 1000),
      test::Out(0x61, 0x03),
      "Milliseconds()",
      test::In(0x61, 0x03),
      test::Out(0x61, 0x00),
      "PrintFormatted(\t20000.000000)",
      Text("\nTiming is "),
      "PrintFormatted(66.666669 Percent Accurate )",
      Text("\n\nAccuracy should be within 1 percent for proper\nRTTY operation.\n\n"),
      "PrintFormatted(Proper delay value for this computer is --> 1499)",
      Text("\n"),
      Text("Restart now to use the new delay value ......... \n"),
      "ExitProgram(1)",
  };
  EXPECT_EQ(log, expected);
  EXPECT_EQ(rig.ReadFile("marbleton.cfg"), "1499");
}

// On the emulated PC a delay value of 1000 makes the millisecond unit exactly: the calibration
// reads its own clock, machine time, and finds the 30000 ms of the worked example.
TEST(SpeedCalibration, OnMachineTimeAThousandIterationsAreAMillisecond) {
  struct Case {
    const char* stored;
    const char* elapsed;
    const char* percentage;
    const char* corrected;
  };
  const Case cases[] = {
      {"1000", "30000.000000", "100.000000", "1000"},
      {"1234", "37020.000000", "123.399997", "1000"},  // the ratio in single precision
      {"500", "15000.000000", "50.000000", "1000"},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.WriteFile("marbleton.cfg", c.stored);
    rig.keys = {'X'};
    EXPECT_EQ(rig.RunProgram(), 1);
    const Log expected = {
        "Milliseconds()",
        test::Out(0x43, 0xB6),
        test::Out(0x42, 0x94),
        test::Out(0x42, 0xF7),
        test::In(0x61, 0x03),
        test::Out(0x61, 0x03),
        "hold " + std::to_string(30000 * std::stoll(c.stored)) + " us",
        test::Out(0x61, 0x03),
        "Milliseconds()",
        test::In(0x61, 0x03),
        test::Out(0x61, 0x00),
        std::string("PrintFormatted(\t") + c.elapsed + ")",
        Text("\nTiming is "),
        std::string("PrintFormatted(") + c.percentage + " Percent Accurate )",
        Text("\n\nAccuracy should be within 1 percent for proper\nRTTY operation.\n\n"),
        std::string("PrintFormatted(Proper delay value for this computer is --> ") + c.corrected + ")",
        Text("\n"),
        Text("Restart now to use the new delay value ......... \n"),
        "ExitProgram(1)",
    };
    EXPECT_EQ(test::From(rig.log, "Milliseconds()"), expected) << c.stored;
    EXPECT_EQ(rig.ReadFile("marbleton.cfg"), c.corrected) << c.stored;
  }
}

TEST(SpeedCalibration, WorkedExamples) {
  struct Case {
    int32_t elapsedMs;
    const char* elapsed;
    const char* percentage;
    int16_t delayValue;
  };
  const Case cases[] = {
      {30000, "30000.000000", "100.000000", 1000}, {31500, "31500.000000", "104.999995", 952},
      {60000, "60000.000000", "200.000000", 500},  {15000, "15000.000000", "50.000000", 2000},
      {20000, "20000.000000", "66.666669", 1499},  {40000, "40000.000000", "133.333337", 749},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.WriteFile("marbleton.cfg", "1000");
    const Log log = Calibrate(rig, 5000, 5000 + c.elapsedMs);
    const std::string value = std::to_string(c.delayValue);
    EXPECT_EQ(test::From(log, "PrintFormatted(\t" + std::string(c.elapsed) + ")").size(), 8u) << c.elapsedMs;
    EXPECT_EQ(test::From(log, "PrintFormatted(" + std::string(c.percentage) + " Percent Accurate )").size(),
              6u)
        << c.elapsedMs;
    EXPECT_EQ(
        test::From(log, "PrintFormatted(Proper delay value for this computer is --> " + value + ")").size(),
        4u)
        << c.elapsedMs;
    EXPECT_EQ(keyingSettings.delayValue, c.delayValue);
    EXPECT_EQ(rig.ReadFile("marbleton.cfg"), value) << c.elapsedMs;
  }
}

TEST(SpeedCalibration, WhatItStoresIsReadBackUnchanged) {
  // The three values cover a plain count, one above 32767 and a very small one. For -25536 the
  // count 40000 / 1.05 gives 38095, which is written as -27441 and must load as the same number.
  for (const char* stored : {"1000", "-25536", "7"}) {
    Rig rig;
    rig.WriteFile("marbleton.cfg", stored);
    Calibrate(rig, 0, 31500);
    const int16_t calibrated = keyingSettings.delayValue;
    const std::string text = rig.ReadFile("marbleton.cfg");
    EXPECT_EQ(text, std::to_string(calibrated));
    // Overwritten so that the value compared below has to come from the file and cannot be left
    // over from the calibration.
    keyingSettings.delayValue = 1000;
    LoadDelayValue();
    EXPECT_EQ(keyingSettings.delayValue, calibrated) << stored;
  }
}

TEST(SpeedCalibration, StoredValueAbove32767IsScaledAsTheCountItIs) {
  Rig rig;
  rig.WriteFile("marbleton.cfg", "-25536");  // 40000 iterations
  // 40000 ms makes the ratio 4/3, and 40000 iterations divided by it come to about 30000. Scaling
  // the signed -25536 instead would give about -19152.
  Calibrate(rig, 0, 40000);
  EXPECT_EQ(rig.ReadFile("marbleton.cfg"), "29999");  // the single-precision ratio makes it one less
}

TEST(SpeedCalibration, ZeroMillisecondsLeavesTheValueAsItWas) {
  Rig rig;
  rig.WriteFile("marbleton.cfg", "3");
  const Log log = Calibrate(rig, 700, 700);
  const Log expected = {
      "PrintFormatted(\t0.000000)",
      Text("\nTiming is "),
      "PrintFormatted(0.000000 Percent Accurate )",
      Text("\n\nAccuracy should be within 1 percent for proper\nRTTY operation.\n\n"),
      Text("The timing could not be measured, so the delay value is left as it was.\n"),
      "ExitProgram(1)",
  };
  // Comparing everything from the elapsed time to the exit also proves that no proper value and no
  // restart advice is printed when the ratio is zero and cannot be divided by.
  EXPECT_EQ(test::From(log, "PrintFormatted(\t0.000000)"), expected);
  EXPECT_EQ(rig.ReadFile("marbleton.cfg"), "3");
}

TEST(SpeedCalibration, ValueBeyondWhatTheDelayCountsIsLimited) {
  struct Case {
    const char* stored;
    int32_t elapsedMs;
    const char* shown;
    const char* limit;
  };
  const Case cases[] = {
      {"1000", 10, "-1", "65535"},   // a thousand times too fast: 3,000,000 iterations
      {"1000", 40000000, "1", "1"},  // 0.75 iterations would count as 65536
      {"-1", 29000, "-1", "65535"},  // 65535 x 1.034
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.WriteFile("marbleton.cfg", c.stored);
    const Log log = Calibrate(rig, 0, c.elapsedMs);
    const Log expected = {
        "PrintFormatted(Proper delay value for this computer is --> " + std::string(c.shown) + ")",
        Text("\n"),
        "PrintFormatted(The delay can count no further than this: the value is limited to " +
            std::string(c.limit) + ".\n)",
        Text("Restart now to use the new delay value ......... \n"),
        "ExitProgram(1)",
    };
    EXPECT_EQ(test::From(log, expected[0]), expected) << c.elapsedMs;
    EXPECT_EQ(rig.ReadFile("marbleton.cfg"), c.shown) << c.elapsedMs;
  }
}

TEST(SpeedCalibration, UnwritableFileIsNotReportedAsStored) {
  Rig rig;
  // The directory blocks both reading and writing, so the run calibrates the preset 1000 and then
  // fails to save.
  std::filesystem::create_directory(rig.directory / "marbleton.cfg");
  const Log log = Calibrate(rig, 0, 30000);
  const Log expected = {
      Text("Restart now to use the new delay value ......... \n"),
      Text("The new delay value could not be saved.\n"),
      "ExitProgram(1)",
  };
  EXPECT_EQ(test::From(log, expected[0]), expected);
  EXPECT_TRUE(std::filesystem::is_directory(rig.directory / "marbleton.cfg"));
  // The blocking directory must still be the only entry, so a failed save may leave no additional
  // file beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(rig.directory), {}), 1);
}

}  // namespace
