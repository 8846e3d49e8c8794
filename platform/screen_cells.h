// What the program has shown on the terminal, cell by cell: each cell's glyph and colours, the
// cursor and the colours in force. A full-screen program keeps this so that it can paint the
// screen again when it takes the terminal back (after Ctrl-Z and fg), since the shell has
// written over it meanwhile. A pure model: bytes in as the terminal receives them, a repaint out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The ANSI SGR parameter of a PC palette colour: the two orders differ (PC 1 is blue, ANSI 1
// red), and PC 8-15 are the bright colours.
int AnsiForeground(int pcColour);
int AnsiBackground(int pcColour);

// A colour as the program set it: a PC palette index, or the terminal's own before any is set.
constexpr int TERMINAL_DEFAULT_COLOUR = -1;

class ScreenCells {
 public:
  ScreenCells(int rows, int columns);

  void SetTextColour(int pcColour) { foreground_ = pcColour; }
  void SetBackgroundColour(int pcColour) { background_ = pcColour; }
  // Every cell blank in the current background, the cursor at the top left.
  void Clear();
  // Text as the terminal gets it: UTF-8 glyphs, newline (the terminal adds the carriage
  // return), carriage return, backspace and tab; a line too long wraps, and a line past the
  // bottom scrolls the screen up.
  void Write(const char* bytes, size_t length);

  // The bytes that paint every cell again, then put the cursor and the colours back as they
  // were.
  std::string Repaint() const;

  // For tests: the glyph of a cell (its UTF-8 bytes, a blank for an empty cell) and its colours.
  std::string Glyph(int row, int column) const;
  int TextColour(int row, int column) const;
  int BackgroundColour(int row, int column) const;
  int CursorRow() const { return row_; }
  int CursorColumn() const { return column_; }

 private:
  struct Cell {
    char glyph[5] = {' ', 0, 0, 0, 0};  // UTF-8, zero-terminated
    int foreground = TERMINAL_DEFAULT_COLOUR;
    int background = TERMINAL_DEFAULT_COLOUR;
  };
  Cell& At(int row, int column) { return cells_[static_cast<size_t>(row * columns_ + column)]; }
  const Cell& At(int row, int column) const { return cells_[static_cast<size_t>(row * columns_ + column)]; }
  Cell Blank() const;
  void NewLine();
  void Put(const char* glyph, size_t length);

  int rows_;
  int columns_;
  std::vector<Cell> cells_;
  int row_ = 0;
  int column_ = 0;  // columns_ after the last column is written: the next glyph wraps first
  int foreground_ = TERMINAL_DEFAULT_COLOUR;
  int background_ = TERMINAL_DEFAULT_COLOUR;
  char partial_[4] = {};  // a glyph whose UTF-8 bytes came in more than one write
  size_t partialLength_ = 0;
};

}  // namespace platform
