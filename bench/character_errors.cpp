// The character errors of what a decoder read against what was sent: the least number of
// characters put in, left out or changed to turn one into the other, counted from the line
// `fromLine` of what was sent (the lines before are the decoder's to lock on) and, in what was
// read, from the start of whichever of its first lines fits best. Blanks at either end of a line
// and empty lines are not counted.
//
// character_errors SENT READ [fromLine]     prints: errors characters
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    lines.push_back(line.substr(first, line.find_last_not_of(' ') - first + 1));
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& lines, size_t from) {
  std::string text;
  for (size_t i = from; i < lines.size(); ++i) text += (text.empty() ? "" : "\n") + lines[i];
  return text;
}

size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: character_errors SENT READ [fromLine]\n");
    return 2;
  }
  const size_t from = argc > 3 ? static_cast<size_t>(std::atoi(argv[3])) : 0;
  const std::vector<std::string> sent = Lines(argv[1]);
  const std::string expected = Joined(sent, from);
  // What was read, from the last line before the counted ones on: a decoder that lost or added a
  // line end still has its errors counted, not the lock-on's.
  const std::vector<std::string> readLines = Lines(argv[2]);
  // What the decoder made of the lock-on lines may be any number of lines (noise read as a line
  // of its own, a line end lost): the counted lines are taken to start after whichever of the
  // first few lines read leaves the fewest errors.
  size_t errors = expected.size();
  for (size_t start = 0; start <= std::min(readLines.size(), from + 2); ++start) {
    if (from == 0 && start > 0) break;
    errors = std::min(errors, EditDistance(expected, Joined(readLines, start)));
  }
  // Errors beyond every character sent count as all of them.
  std::printf("%zu %zu\n", errors, expected.size());
  return 0;
}
