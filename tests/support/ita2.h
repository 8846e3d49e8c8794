// The ITA2 code as the standard gives it (ITU-T S.1, International Telegraph Alphabet No. 2),
// written out here for the tests alone, so that a wrong code in the keyer fails a test instead of
// naming its own frames. Each row: the five elements in the order they are sent, 1 for mark
// (the standard's "Z", stop polarity), and what the combination means in the letters case and the
// figures case.
#pragma once

#include <string>
#include <vector>

namespace test {

struct Ita2Row {
  const char* elements;  // "11000": element 1 first
  const char* letters;   // "A", or the function's name: "CR", "LF", "SPACE", "LTRS", "FIGS", "BLANK"
  const char* figures;   // the international figures case: "-", "BEL", or "" where the standard
                         // leaves it to national use
};

// All 32 combinations.
const std::vector<Ita2Row>& Ita2Table();
// The row whose letters case is `letters` ("A", "CR"), or nullptr.
const Ita2Row* Ita2ByLetters(const std::string& letters);
// The row whose international figures case is `figures`, or nullptr.
const Ita2Row* Ita2ByFigures(const std::string& figures);
// The combination of a row (element 1 in bit 4, 1 for mark).
unsigned Ita2Combination(const Ita2Row& row);
// The letters-case name of a combination (element 1 in bit 4, 1 for mark).
std::string Ita2Name(unsigned combination);

}  // namespace test
