#include "console/text_transmission.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "console/settings.h"
#include "keying/keyer.h"
#include "tests/console/screens.h"
#include "tests/support/frames.h"
#include "tests/support/rig.h"

namespace {

using test::Rig;
using test::Text;
using Log = std::vector<std::string>;

Log ShiftScreen() {
  Log screen = {"SetTextColour(14)", "SetBackgroundColour(4)", "ClearScreen()", Text("\n"), Text("\n"),
                Text("\n")};
  test::Append(screen, test::Banner());
  test::Append(
      screen,
      {Text("\n"), Text("                         Input the shift desired \n"), Text("\n"),
       Text("                              D. 170 Hz \n"), Text("                              E. 425 Hz \n"),
       Text("                              F. 850 Hz \n"), Text("\n"), Text("\n"), Text("\n")});
  return screen;
}

Log SpeedScreen() {
  Log screen = {"ClearScreen()", Text("\n"), Text("\n"), Text("\n")};
  test::Append(screen, test::Banner());
  test::Append(screen,
               {Text("\n"), Text("                         Input the speed desired \n"), Text("\n"),
                Text("                         J. 60 WPM   45.45 baud  22 ms \n"),
                Text("                         K. 66 WPM   50.00 baud  20 ms \n"),
                Text("                         L. 75 WPM   56.20 baud  18 ms \n"),
                Text("                         M. 100 WPM  74.20 baud  13 ms \n"),
                Text("                         N. 110 BAUD ..........   9 ms \n"), Text("\n"), Text("\n")});
  return screen;
}

// Everything from the shift screen on, for a run that starts at the main menu with `keys`.
Log Transmit(Rig& rig, const std::string& keys) {
  // Written before the run, and tied to the factor 3 in KeyedFrames: changing one without the
  // other makes the expected element lengths wrong.
  rig.WriteFile("marbleton.cfg", "3");
  rig.Type(keys);
  EXPECT_EQ(rig.RunProgram(), 1);
  return test::From(rig.log, "SetTextColour(14)");
}

// The frames keyed between the main menu and the end, at the given divisors and bit time, at
// the delay value of 3 that Transmit stores: three microseconds of machine time a unit.
std::vector<std::string> KeyedFrames(const Rig& rig, uint16_t mark, uint16_t bitTime) {
  std::vector<hw::PortAccess> accesses;
  for (const std::string& entry : rig.Ports()) {
    unsigned port = 0, value = 0;
    unsigned long long us = 0;
    // Port and value are read as hexadecimal, and both must be present. An entry of neither form
    // is skipped.
    if (std::sscanf(entry.c_str(), "out %x %x", &port, &value) == 2) {
      accesses.push_back({hw::PortAccess::kWrite, static_cast<uint16_t>(port), static_cast<uint16_t>(value)});
    } else if (std::sscanf(entry.c_str(), "hold %llu us", &us) == 1) {
      hw::PortAccess hold{hw::PortAccess::kHold};
      hold.holdUs = us;
      accesses.push_back(hold);
    }
  }
  // 887 is the space divisor, the same at every shift. The last length is one and a half bit times
  // in whole units: a bit time of 9 gives 9 + 4 = 13 units, so 39 microseconds, not 40.5.
  return test::Frames(test::Elements(accesses), mark, 887, bitTime * 3u, (bitTime + bitTime / 2) * 3u);
}

std::vector<std::string> Echoes(const Rig& rig) {
  std::vector<std::string> echoes;
  for (const std::string& entry : rig.log) {
    // The prefix is 14 characters long, and the length leaves out the closing bracket too:
    // "EchoCharacter(82)" has 17 characters and yields "82".
    if (entry.rfind("EchoCharacter(", 0) == 0) echoes.push_back(entry.substr(14, entry.size() - 15));
  }
  return echoes;
}

TEST(TextTransmission, ScreensAcceptOnlyTheirUpperCaseKeys) {
  Rig rig;
  rig.lines = {""};
  const Log log = Transmit(rig,
                           "B"
                           "dxJD"
                           "jdDEFj"
                           "J");
  Log expected = ShiftScreen();
  test::Append(expected, SpeedScreen());
  test::Append(expected,
               {Text("\n"), Text("Type in the line you would like to send....\n"), Text("\n"), "ReadLine()",
                Text("\n"), test::In(0x61, 0x03), test::Out(0x61, 0x00), "ExitProgram(1)"});
  EXPECT_EQ(log, expected);
  EXPECT_EQ(keyingSettings.shiftHz, 170);
  EXPECT_EQ(keyingSettings.bitTime, 22);
  EXPECT_EQ(keyingSettings.markFrequency, 1330);
}

TEST(TextTransmission, EachShiftAndSpeedSetsItsValues) {
  struct Case {
    char key;
    int16_t shiftHz;
    int16_t markFrequency;
  };
  struct Speed {
    char key;
    int16_t bitTime;
  };
  for (const Case shift : {Case{'D', 170, 1330}, Case{'E', 425, 1075}, Case{'F', 850, 650}}) {
    for (const Speed speed :
         {Speed{'J', 22}, Speed{'K', 20}, Speed{'L', 18}, Speed{'M', 13}, Speed{'N', 9}}) {
      Rig rig;
      rig.lines = {"e"};
      Transmit(rig, std::string("B") + shift.key + speed.key);
      EXPECT_EQ(keyingSettings.shiftHz, shift.shiftHz) << shift.key;
      EXPECT_EQ(keyingSettings.markFrequency, shift.markFrequency) << shift.key;
      EXPECT_EQ(keyingSettings.bitTime, speed.bitTime) << speed.key;
      const uint16_t mark = static_cast<uint16_t>(1331000 / shift.markFrequency);
      EXPECT_EQ(KeyedFrames(rig, mark, static_cast<uint16_t>(speed.bitTime)), std::vector<std::string>{"E"})
          << shift.key << speed.key;
    }
  }
}

TEST(TextTransmission, TypedLineIsKeyedInUpperCaseEachEchoedAfterItsFrame) {
  Rig rig;
  rig.lines = {"ry 1"};
  const Log log = Transmit(rig, "BDN");
  // Four characters make five frames, since the digit needs a figures shift first. Q is the
  // letters-case name of the combination that 1 shares.
  EXPECT_EQ(KeyedFrames(rig, 1000, 9), (std::vector<std::string>{"R", "Y", "SPACE", "FIGS", "Q"}));
  // The shift frame has no echo of its own, so there are four codes here.
  EXPECT_EQ(Echoes(rig), (std::vector<std::string>{"82", "89", "32", "49"}));
  // The echo of a character follows the stop element of its frame; the line gets no line end.
  const Log tail = test::From(log, "EchoCharacter(49)");
  EXPECT_EQ(tail, (Log{"EchoCharacter(49)", test::In(0x61, 0x03), test::Out(0x61, 0x00), "ExitProgram(1)"}));
  const Log beforeFirstEcho = test::From(log, "ReadLine(ry 1)");
  EXPECT_EQ(beforeFirstEcho[1], Text("\n"));
  // Entry 0 is the ReadLine itself, so the first port access after the line break must be the
  // timer's control word.
  EXPECT_EQ(beforeFirstEcho[2], test::Out(0x43, 0xB6));
}

TEST(TextTransmission, LineOf79CharactersIsKeyedWhole) {
  Rig rig;
  rig.lines = {std::string(79, 'e')};
  Transmit(rig, "BDN");
  EXPECT_EQ(Echoes(rig).size(), 79u);
  EXPECT_EQ(KeyedFrames(rig, 1000, 9), std::vector<std::string>(79, "E"));
}

TEST(TextTransmission, TestFileBytesAreAllHandedOnAndEchoed) {
  Rig rig;
  rig.WriteFile("testryry.dat", std::string("a\r\n\x1a\xff"
                                            "1\0",
                                            7));
  const Log log = Transmit(rig, "AEK");
  EXPECT_EQ(keyingSettings.inputSource, INPUT_TEST_FILE);
  EXPECT_EQ(Echoes(rig), (std::vector<std::string>{"65", "13", "10", "26", "255", "49", "0"}));
  // 1Ah and FFh select no row: only their control words.
  EXPECT_EQ(KeyedFrames(rig, 1238, 20), (std::vector<std::string>{"A", "CR", "LF", "FIGS", "Q", "BLANK"}));
  Log tail = test::ResetScreen();
  test::Append(tail, {test::In(0x61, 0x03), test::Out(0x61, 0x00), "ExitProgram(1)"});
  EXPECT_EQ(test::From(log, "EchoCharacter(0)").size(), tail.size() + 1);
  EXPECT_EQ(Log(log.end() - static_cast<long>(tail.size()), log.end()), tail);
}

TEST(TextTransmission, EmptyMissingOrUnreadableTestFile) {
  struct Case {
    const char* name;
    bool file;
    bool directory;
    Log afterSpeedScreen;
  };
  const Case cases[] = {
      {"empty", true, false, {Text("\n")}},
      {"missing", false, false, {Text("\n"), Text("Can't open input file")}},
      {"directory", false, true, {Text("\n"), Text("Can't open input file")}},
  };
  for (const Case& c : cases) {
    Rig rig;
    if (c.file) rig.WriteFile("testryry.dat", "");
    if (c.directory) std::filesystem::create_directory(rig.directory / "testryry.dat");
    const Log log = Transmit(rig, "AFM");
    Log expected = c.afterSpeedScreen;
    test::Append(expected, test::ResetScreen());
    test::Append(expected, {test::In(0x61, 0x03), test::Out(0x61, 0x00), "ExitProgram(1)"});
    EXPECT_EQ(Log(log.begin() + static_cast<long>(ShiftScreen().size() + SpeedScreen().size()), log.end()),
              expected)
        << c.name;
  }
}

TEST(TextTransmission, EndOfInputOnEitherScreenEndsWithTheSpeakerOff) {
  for (const char* keys : {"B", "Bd", "BD", "BDj"}) {
    Rig rig;
    const Log log = Transmit(rig, keys);
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(Log(log.end() - 3, log.end()),
              (Log{test::In(0x61, 0x03), test::Out(0x61, 0x00), "ExitProgram(1)"}))
        << keys;
  }
}

}  // namespace
