#include "keying/keyer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keying/tone.h"
#include "tests/support/frames.h"
#include "tests/support/ita2.h"
#include "tests/support/port_recorder.h"

namespace {

class KeyerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keyerState = {};
    hw::InstallPortDevice(&ports);
  }
  void TearDown() override { hw::InstallPortDevice(nullptr); }

  // Keys the codes at 1330/1500 Hz, 22 units, and names the frames they keyed.
  std::vector<std::string> Key(const std::vector<uint16_t>& codes) {
    ports.Clear();
    for (uint16_t code : codes) SendCharacter(code, 1330, 22, 170, 1000);
    return test::Frames(test::Elements(ports.Log()), 1000, 887, 22000, 33000);
  }

  hw::PortRecorder ports{0x03};
};

using Names = std::vector<std::string>;

// Every combination the keyer sends is the standard's, as the tests' own table writes it: the
// letters, the functions, and the figures case, where this program's agrees with the
// international one and where it keys its own on a named letter's combination.
TEST_F(KeyerTest, EveryCombinationIsTheStandards) {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    EXPECT_EQ(Key({static_cast<uint16_t>(letter)}), Names{std::string(1, letter)}) << letter;
  }
  const struct {
    uint16_t code;
    const char* name;
  } functions[] = {{0x0D, "CR"}, {0x0A, "LF"}, {0x20, "SPACE"}, {0x00, "BLANK"}};
  for (const auto& function : functions) {
    EXPECT_EQ(Key({function.code}), Names{function.name}) << function.name;
  }
  // The international figures the program keys as the standard has them.
  for (const char* figure :
       {"-", "?", ":", "3", "8", "(", ")", ".", ",", "9", "0", "1", "4", "5", "7", "2", "/", "6"}) {
    keyerState = {};
    EXPECT_EQ(Key({static_cast<uint16_t>(figure[0])}), (Names{"FIGS", test::Ita2ByFigures(figure)->letters}))
        << figure;
  }
  // The program's own figures case: on these letters' combinations.
  const struct {
    uint16_t code;
    const char* letter;
  } own[] = {{'$', "D"},  {'!', "F"},  {'&', "G"}, {0x1B, "H"},
             {'\'', "J"}, {0x07, "S"}, {';', "V"}, {'"', "Z"}};
  for (const auto& figure : own) {
    keyerState = {};
    EXPECT_EQ(Key({figure.code}), (Names{"FIGS", figure.letter})) << figure.code;
  }
  // Every combination of the table is a different one.
  for (const test::Ita2Row& row : test::Ita2Table()) {
    EXPECT_EQ(test::Ita2Name(test::Ita2Combination(row)), row.letters) << row.elements;
  }
}

TEST_F(KeyerTest, LetterFrameIsStartFiveElementsAndStopOnMark) {
  SendCharacter('A', 1330, 22, 170, 1000);
  // A is mark, mark, space, space, space.
  EXPECT_EQ(hw::Describe(ports.Log()),
            "out 43 B6\n"
            "out 42 77\nout 42 03\nhold 22000 us\n"    // start, space 887
            "out 42 E8\nout 42 03\nhold 22000 us\n"    // 1 mark 1000
            "out 42 E8\nout 42 03\nhold 22000 us\n"    // 2 mark
            "out 42 77\nout 42 03\nhold 22000 us\n"    // 3 space
            "out 42 77\nout 42 03\nhold 22000 us\n"    // 4 space
            "out 42 77\nout 42 03\nhold 22000 us\n"    // 5 space
            "out 42 E8\nout 42 03\nhold 33000 us\n");  // stop, mark, one and a half elements
  EXPECT_EQ(keyerState.shiftState, SHIFT_LETTERS);
}

TEST_F(KeyerTest, ElementOrderOfEAndT) {
  SendCharacter('E', 1330, 22, 170, 1000);
  const std::vector<test::Element> e = test::Elements(ports.Log());
  ASSERT_EQ(e.size(), 7u);
  EXPECT_EQ(e[1].divisor, 1000);  // E: mark, space, space, space, space
  EXPECT_EQ(e[2].divisor, 887);
  EXPECT_EQ(e[5].divisor, 887);
  EXPECT_EQ(Key({'T'}), Names{"T"});
  const std::vector<test::Element> t = test::Elements(ports.Log());
  EXPECT_EQ(t[1].divisor, 887);  // T: space, space, space, space, mark
  EXPECT_EQ(t[5].divisor, 1000);
}

TEST_F(KeyerTest, EverySelectionRowKeysItsCombination) {
  struct Row {
    uint16_t code;
    const char* combination;
    bool figures;  // keyed in figures case: a FIGS frame goes ahead from letters
  };
  std::vector<Row> rows;
  for (char letter = 'A'; letter <= 'Z'; ++letter)
    rows.push_back({static_cast<uint16_t>(letter), nullptr, false});
  const Row figures[] = {
      {0x2D, "A", true}, {0x3F, "B", true}, {0x3A, "C", true}, {0x24, "D", true}, {0x33, "E", true},
      {0x21, "F", true}, {0x26, "G", true}, {0x1B, "H", true}, {0x38, "I", true}, {0x27, "J", true},
      {0x28, "K", true}, {0x29, "L", true}, {0x2E, "M", true}, {0x2C, "N", true}, {0x39, "O", true},
      {0x30, "P", true}, {0x31, "Q", true}, {0x34, "R", true}, {0x07, "S", true}, {0x35, "T", true},
      {0x37, "U", true}, {0x3B, "V", true}, {0x32, "W", true}, {0x2F, "X", true}, {0x36, "Y", true},
      {0x22, "Z", true},
  };
  rows.insert(rows.end(), std::begin(figures), std::end(figures));
  const Row neutral[] = {
      {0x00, "BLANK", false}, {0x0D, "CR", false}, {0x0A, "LF", false}, {0x20, "SPACE", false}};
  rows.insert(rows.end(), std::begin(neutral), std::end(neutral));

  for (const Row& row : rows) {
    const std::string combination =
        row.combination ? row.combination : std::string(1, static_cast<char>(row.code));
    for (int16_t state : {SHIFT_LETTERS, SHIFT_FIGURES}) {
      keyerState.shiftState = state;
      Names expected;
      const bool isLetter = row.combination == nullptr;
      if (isLetter && state == SHIFT_FIGURES) expected.push_back("LTRS");
      if (row.figures && state == SHIFT_LETTERS) expected.push_back("FIGS");
      expected.push_back(combination);
      EXPECT_EQ(Key({row.code}), expected) << "code " << std::hex << row.code << " from state " << state;
      const int16_t after = isLetter ? int16_t{SHIFT_LETTERS} : row.figures ? int16_t{SHIFT_FIGURES} : state;
      EXPECT_EQ(keyerState.shiftState, after) << "code " << std::hex << row.code;
    }
  }
  // 19h and 18h key their shift always and set the state.
  for (int16_t state : {SHIFT_LETTERS, SHIFT_FIGURES}) {
    keyerState.shiftState = state;
    EXPECT_EQ(Key({0x19}), Names{"LTRS"});
    EXPECT_EQ(keyerState.shiftState, SHIFT_LETTERS);
    keyerState.shiftState = state;
    EXPECT_EQ(Key({0x18}), Names{"FIGS"});
    EXPECT_EQ(keyerState.shiftState, SHIFT_FIGURES);
  }
}

TEST_F(KeyerTest, ShiftsAreKeyedOnlyWhereTheCaseChanges) {
  struct Case {
    std::vector<uint16_t> codes;
    Names frames;
    int16_t stateAfter;
  };
  const Case cases[] = {
      {{0x41}, {"A"}, SHIFT_LETTERS},
      {{0x31, 0x32, 0x41}, {"FIGS", "Q", "W", "LTRS", "A"}, SHIFT_LETTERS},
      {{0x31, 0x20, 0x32}, {"FIGS", "Q", "SPACE", "W"}, SHIFT_FIGURES},
      {{0x18, 0x18}, {"FIGS", "FIGS"}, SHIFT_FIGURES},
      {{0x19, 0x19}, {"LTRS", "LTRS"}, SHIFT_LETTERS},
      {{0x1B, 0x07}, {"FIGS", "H", "S"}, SHIFT_FIGURES},
  };
  for (const Case& c : cases) {
    keyerState = {};
    EXPECT_EQ(Key(c.codes), c.frames) << ::testing::PrintToString(c.codes);
    EXPECT_EQ(keyerState.shiftState, c.stateAfter) << ::testing::PrintToString(c.codes);
  }
}

TEST_F(KeyerTest, CodeWithNoRowWritesOnlyTheControlWord) {
  for (int code : {0x61, 0x23, 0x2B, 0x3D, 0x40, 0x09, 0x1A, 0x7F, 0x80, 0xFF, 0x141, 0xFF41}) {
    for (int16_t state : {SHIFT_LETTERS, SHIFT_FIGURES}) {
      keyerState.shiftState = state;
      ports.Clear();
      SendCharacter(static_cast<uint16_t>(code), 1330, 22, 170, 1000);
      EXPECT_EQ(hw::Describe(ports.Log()), "out 43 B6\n") << "code " << std::hex << code;
      EXPECT_EQ(keyerState.shiftState, state);
    }
  }
}

TEST_F(KeyerTest, StopElementIsBitTimePlusHalfTruncated) {
  struct Case {
    uint16_t bitTime;
    uint16_t stopUnits;
  };
  for (const Case c : {Case{22, 33}, Case{20, 30}, Case{18, 27}, Case{13, 19}, Case{9, 13}}) {
    ports.Clear();
    SendCharacter('R', 650, c.bitTime, 850, 5);
    const std::vector<test::Element> elements = test::Elements(ports.Log());
    ASSERT_EQ(elements.size(), 7u);
    // Five iterations a unit, each a microsecond.
    EXPECT_EQ(elements[0].holdUs, c.bitTime * 5u);
    EXPECT_EQ(elements[6].holdUs, c.stopUnits * 5u) << "bit time " << c.bitTime;
    // 850 Hz shift: mark 650 Hz (divisor 2047), space 1500 Hz (887).
    EXPECT_EQ(test::Frames(elements, 2047, 887, c.bitTime * 5u, c.stopUnits * 5u), Names{"R"});
  }
}

}  // namespace
