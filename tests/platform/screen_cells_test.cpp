#include "platform/screen_cells.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::ScreenCells;

void Write(ScreenCells& cells, const std::string& text) { cells.Write(text.data(), text.size()); }

std::string Row(const ScreenCells& cells, int row, int columns) {
  std::string text;
  for (int column = 0; column < columns; ++column) text += cells.Glyph(row, column);
  return text;
}

TEST(ScreenCells, KeepsTextAndColoursCellByCell) {
  ScreenCells cells(3, 6);
  cells.SetBackgroundColour(1);
  cells.Clear();
  cells.SetTextColour(15);
  Write(cells, "ab\ncd");
  cells.SetTextColour(14);
  Write(cells, "\xe2\x99\xaa");  // a glyph of three bytes is one cell
  EXPECT_EQ(Row(cells, 0, 6), "ab    ");
  EXPECT_EQ(Row(cells, 1, 6), "cd\xe2\x99\xaa   ");
  EXPECT_EQ(cells.TextColour(0, 0), 15);
  EXPECT_EQ(cells.TextColour(1, 2), 14);
  EXPECT_EQ(cells.BackgroundColour(2, 5), 1);  // cleared in blue
  EXPECT_EQ(cells.CursorRow(), 1);
  EXPECT_EQ(cells.CursorColumn(), 3);
}

// What the terminal does with the bytes the program writes: a tab goes to the next stop of
// eight, a backspace steps back over a glyph, a long line wraps and the bottom line scrolls up.
TEST(ScreenCells, MovesTheCursorAsTheTerminalDoes) {
  struct Case {
    const char* name;
    std::string text;
    std::string rows[2];
    int row, column;
  };
  const Case cases[] = {
      {"tab", "a\tb", {"a       b ", "          "}, 0, 9},
      {"backspace erase", "abc\b \b", {"ab        ", "          "}, 0, 2},
      {"carriage return", "abc\rX", {"Xbc       ", "          "}, 0, 1},
      {"full line waits to wrap", "0123456789", {"0123456789", "          "}, 0, 10},
      {"wrap", "0123456789ab", {"0123456789", "ab        "}, 1, 2},
      {"scroll", "one\ntwo\nthree", {"two       ", "three     "}, 1, 5},
      {"glyph cut over two writes", "\xe2\x99", {"          ", "          "}, 0, 0},
  };
  for (const Case& c : cases) {
    ScreenCells cells(2, 10);
    cells.Clear();
    Write(cells, c.text);
    EXPECT_EQ(Row(cells, 0, 10), c.rows[0]) << c.name;
    EXPECT_EQ(Row(cells, 1, 10), c.rows[1]) << c.name;
    EXPECT_EQ(cells.CursorRow(), c.row) << c.name;
    EXPECT_EQ(cells.CursorColumn(), c.column) << c.name;
  }
  ScreenCells cells(2, 10);
  Write(cells, "\xe2\x99");
  Write(cells, "\xaa");
  EXPECT_EQ(cells.Glyph(0, 0), "\xe2\x99\xaa");
}

// The repaint writes every cell in its colours, then puts back the cursor and the colours in
// force, so that what is written next lands as it would have.
TEST(ScreenCells, RepaintPaintsEveryCellThenPutsTheCursorBack) {
  ScreenCells cells(2, 4);
  Write(cells, "x");  // before any colour: the terminal's own
  cells.SetTextColour(14);
  cells.SetBackgroundColour(4);
  Write(cells, "yz");
  EXPECT_EQ(cells.Repaint(),
            "\x1b[1;1H\x1b[39;49mx\x1b[93;41myz\x1b[39;49m "
            "\x1b[2;1H    "
            "\x1b[1;4H\x1b[93;41m");
  // After the last column the cursor waits to wrap: the repaint leaves it waiting too.
  Write(cells, "w");
  const std::string painted = cells.Repaint();
  EXPECT_EQ(painted.substr(painted.rfind("\x1b[1;4H")), "\x1b[1;4H\x1b[93;41mw\x1b[93;41m");
}

}  // namespace
