#include "platform/screen_cells.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

constexpr int PC_TO_ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int TAB_STOP = 8;

// How many bytes the UTF-8 sequence that `lead` begins has; 0 for a byte that begins none.
size_t SequenceLength(unsigned char lead) {
  // The 0xF0 test comes before the 0xE0 one, which then has only 0xF8 and above left to reject.
  // Continuation bytes, 0x80 to 0xBF, fall through to 0.
  if (lead < 0x80) return 1;
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 0;
  if (lead >= 0xC0) return 2;
  return 0;
}

void AppendColours(std::string& out, int foreground, int background) {
  out += "\x1b[";
  out += std::to_string(foreground == TERMINAL_DEFAULT_COLOUR ? 39 : AnsiForeground(foreground));
  out += ';';
  out += std::to_string(background == TERMINAL_DEFAULT_COLOUR ? 49 : AnsiBackground(background));
  out += 'm';
}

// Cells count from 0 but the terminal counts from 1: row 0, column 0 gives "1;1".
void AppendMove(std::string& out, int row, int column) {
  out += "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(column + 1) + 'H';
}

}  // namespace

int AnsiForeground(int pcColour) {
  const int colour = pcColour & 15;
  return colour < 8 ? 30 + PC_TO_ANSI[colour] : 90 + PC_TO_ANSI[colour - 8];
}

int AnsiBackground(int pcColour) { return 40 + PC_TO_ANSI[pcColour & 7]; }

ScreenCells::ScreenCells(int rows, int columns)
    : rows_(std::max(rows, 1)),
      columns_(std::max(columns, 1)),
      cells_(static_cast<size_t>(rows_ * columns_)) {}

ScreenCells::Cell ScreenCells::Blank() const {
  Cell blank;
  blank.foreground = foreground_;
  blank.background = background_;
  return blank;
}

void ScreenCells::Clear() {
  std::fill(cells_.begin(), cells_.end(), Blank());
  row_ = 0;
  column_ = 0;
}

void ScreenCells::NewLine() {
  if (row_ + 1 < rows_) {
    ++row_;
    return;
  }
  // Past the bottom: every line moves up, and the new one is blank in the current background.
  std::copy(cells_.begin() + columns_, cells_.end(), cells_.begin());
  std::fill(cells_.end() - columns_, cells_.end(), Blank());
}

// The length must be at most 4, which leaves room in the cell for the closing zero.
void ScreenCells::Put(const char* glyph, size_t length) {
  if (column_ >= columns_) {
    column_ = 0;
    NewLine();
  }
  Cell& cell = At(row_, column_);
  std::memcpy(cell.glyph, glyph, length);
  cell.glyph[length] = '\0';
  cell.foreground = foreground_;
  cell.background = background_;
  ++column_;
}

void ScreenCells::Write(const char* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (partialLength_ > 0) {
      if ((byte & 0xC0) == 0x80) {
        partial_[partialLength_++] = static_cast<char>(byte);
        if (partialLength_ == SequenceLength(static_cast<unsigned char>(partial_[0]))) {
          Put(partial_, partialLength_);
          partialLength_ = 0;
        }
        continue;
      }
      // The interrupting byte is then handled afresh: E2 82 followed by 'A' shows only the 'A'.
      partialLength_ = 0;  // a sequence cut short shows nothing
    }
    if (byte == '\n') {
      column_ = 0;
      NewLine();
    } else if (byte == '\r') {
      column_ = 0;
    } else if (byte == '\b') {
      // A cursor waiting to wrap counts as on the last column: with 80 columns, 80 goes back to
      // 78.
      column_ = std::max(0, std::min(column_, columns_ - 1) - 1);
    } else if (byte == '\t') {
      column_ = std::min(columns_ - 1, (column_ / TAB_STOP + 1) * TAB_STOP);
    } else if (byte >= 0x20 && byte < 0x7F) {
      Put(&bytes[i], 1);
    } else if (SequenceLength(byte) > 1) {
      partial_[0] = static_cast<char>(byte);
      partialLength_ = 1;
    }
  }
}

std::string ScreenCells::Repaint() const {
  std::string out;
  int foreground = 0, background = 0;
  // The terminal's colours are unknown at the start, so the first cell must send its own; later
  // cells send them only on a change.
  bool coloured = false;
  auto paint = [&](int row, int column) {
    const Cell& cell = At(row, column);
    if (!coloured || cell.foreground != foreground || cell.background != background) {
      AppendColours(out, cell.foreground, cell.background);
      foreground = cell.foreground;
      background = cell.background;
      coloured = true;
    }
    out += cell.glyph;
  };
  for (int row = 0; row < rows_; ++row) {
    AppendMove(out, row, 0);
    for (int column = 0; column < columns_; ++column) paint(row, column);
  }
  if (column_ < columns_) {
    AppendMove(out, row_, column_);
  } else {
    // After the last column the terminal waits to wrap: writing that cell again leaves it so.
    AppendMove(out, row_, columns_ - 1);
    paint(row_, columns_ - 1);
  }
  AppendColours(out, foreground_, background_);
  return out;
}

std::string ScreenCells::Glyph(int row, int column) const { return At(row, column).glyph; }
int ScreenCells::TextColour(int row, int column) const { return At(row, column).foreground; }
int ScreenCells::BackgroundColour(int row, int column) const { return At(row, column).background; }

}  // namespace platform
