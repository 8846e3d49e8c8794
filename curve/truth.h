// A truth file read back: one row where each count of the timer begins a wave, and each keyed
// element with its frame and character; and the text that its frames keyed.
#pragma once

#include <string>
#include <vector>

namespace curve {

struct TruthRow {
  double sample = 0;
  double toneHz = 0;   // as the file holds it
  double keyedHz = 0;  // as the keyer keyed it
  std::string kind;    // tone, silence, start, code, stop
  int element = -1;
  int byte = -1;
  std::string character;
  std::string frame;  // character or shift, on a frame's rows
};

// Splits one CSV line, a quoted field's doubled quotes made one.
std::vector<std::string> CsvFields(const std::string& line);

// How a truth file ended: its lines after the header that are no row, and whether its last line
// ends as every line the program writes does.
struct TruthShape {
  size_t notRows = 0;
  bool endsWithNewline = false;
};
// The rows of a truth file, none where it cannot be read; `header` gets its first line, `shape`
// how it ended.
std::vector<TruthRow> ReadTruth(const std::string& path, std::string* header = nullptr,
                                TruthShape* shape = nullptr);

// The characters that the frames keyed, in order, each its byte: the shifts left out (they are
// no character), and the carriage returns (decoders show a line's end each their own way).
std::string KeyedText(const std::vector<TruthRow>& rows);

// The tones of the keying: the stop element's (the mark) and the start element's (the space), as
// the file holds them; 0 where no frame was keyed.
struct KeyedTones {
  double markHz = 0;
  double spaceHz = 0;
};
KeyedTones TonesOf(const std::vector<TruthRow>& rows);

// The element's length in samples: the median distance from a code element to the next; 0 where
// no two follow each other.
double ElementSamples(const std::vector<TruthRow>& rows);

}  // namespace curve
