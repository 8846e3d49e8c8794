#include "curve/truth.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace curve {

std::vector<std::string> CsvFields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      fields.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

std::vector<TruthRow> ReadTruth(const std::string& path, std::string* header, TruthShape* shape) {
  std::ifstream in(path);
  std::string line;
  std::vector<TruthRow> rows;
  TruthShape ended;
  if (!std::getline(in, line)) return rows;
  if (header) *header = line;
  ended.endsWithNewline = !in.eof();
  while (std::getline(in, line)) {
    // A line that getline ends at the file's end, not at a newline, leaves it at its end.
    ended.endsWithNewline = !in.eof();
    const std::vector<std::string> f = CsvFields(line);
    if (f.size() != 8) {
      ++ended.notRows;
      continue;
    }
    TruthRow row;
    row.sample = std::atof(f[0].c_str());
    row.toneHz = std::atof(f[1].c_str());
    row.kind = f[2];
    row.element = f[3].empty() ? -1 : std::atoi(f[3].c_str());
    row.byte = f[4].empty() ? -1 : std::atoi(f[4].c_str());
    row.character = f[5];
    row.frame = f[6];
    row.keyedHz = std::atof(f[7].c_str());
    rows.push_back(row);
  }
  if (shape) *shape = ended;
  return rows;
}

std::string KeyedText(const std::vector<TruthRow>& rows) {
  std::string text;
  for (const TruthRow& row : rows) {
    if (row.kind == "start" && row.frame == "character" && row.byte >= 0 && row.byte != '\r')
      text += static_cast<char>(row.byte);
  }
  return text;
}

KeyedTones TonesOf(const std::vector<TruthRow>& rows) {
  KeyedTones tones;
  for (const TruthRow& row : rows) {
    if (row.kind == "stop") tones.markHz = row.toneHz;
    if (row.kind == "start") tones.spaceHz = row.toneHz;
  }
  return tones;
}

double ElementSamples(const std::vector<TruthRow>& rows) {
  std::vector<double> spans;
  for (size_t i = 0; i + 1 < rows.size(); ++i) {
    if (rows[i].kind == "code" && rows[i + 1].kind == "code")
      spans.push_back(rows[i + 1].sample - rows[i].sample);
  }
  if (spans.empty()) return 0;
  std::nth_element(spans.begin(), spans.begin() + static_cast<long>(spans.size() / 2), spans.end());
  return spans[spans.size() / 2];
}

}  // namespace curve
