#include "tests/support/ita2.h"

namespace test {

const std::vector<Ita2Row>& Ita2Table() {
  static const std::vector<Ita2Row> table = {
      {"11000", "A", "-"},       {"10011", "B", "?"},         {"01110", "C", ":"},
      {"10010", "D", "WRU"},     {"10000", "E", "3"},         {"10110", "F", ""},
      {"01011", "G", ""},        {"00101", "H", ""},          {"01100", "I", "8"},
      {"11010", "J", "BEL"},     {"11110", "K", "("},         {"01001", "L", ")"},
      {"00111", "M", "."},       {"00110", "N", ","},         {"00011", "O", "9"},
      {"01101", "P", "0"},       {"11101", "Q", "1"},         {"01010", "R", "4"},
      {"10100", "S", "'"},       {"00001", "T", "5"},         {"11100", "U", "7"},
      {"01111", "V", "="},       {"11001", "W", "2"},         {"10111", "X", "/"},
      {"10101", "Y", "6"},       {"10001", "Z", "+"},         {"00010", "CR", "CR"},
      {"01000", "LF", "LF"},     {"00100", "SPACE", "SPACE"}, {"11111", "LTRS", "LTRS"},
      {"11011", "FIGS", "FIGS"}, {"00000", "BLANK", "BLANK"},
  };
  return table;
}

unsigned Ita2Combination(const Ita2Row& row) {
  unsigned combination = 0;
  // Each step shifts the earlier elements up: "10010" becomes 18.
  for (const char* e = row.elements; *e; ++e) combination = combination << 1 | (*e == '1' ? 1u : 0u);
  return combination;
}

const Ita2Row* Ita2ByLetters(const std::string& letters) {
  for (const Ita2Row& row : Ita2Table()) {
    if (letters == row.letters) return &row;
  }
  return nullptr;
}

const Ita2Row* Ita2ByFigures(const std::string& figures) {
  for (const Ita2Row& row : Ita2Table()) {
    // An empty search string matches no row, even one whose own figures case is empty.
    if (!figures.empty() && figures == row.figures) return &row;
  }
  return nullptr;
}

std::string Ita2Name(unsigned combination) {
  for (const Ita2Row& row : Ita2Table()) {
    if (Ita2Combination(row) == combination) return row.letters;
  }
  // Reached for numbers above 31, since five elements cannot make them.
  return "?";
}

}  // namespace test
