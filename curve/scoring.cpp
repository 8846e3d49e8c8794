#include "curve/scoring.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace curve {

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

std::string Comparable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\r') continue;
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  const size_t first = out.find_first_not_of(" \t\n");
  if (first == std::string::npos) return "";
  return out.substr(first, out.find_last_not_of(" \t\n") - first + 1);
}

Score ScoreText(const std::string& keyed, const std::string& decoded) {
  const std::string want = Comparable(keyed);
  return {want.size(), EditDistance(want, Comparable(decoded))};
}

Interval Wilson(double errors, double characters) {
  if (characters <= 0) return {0, 1};
  constexpr double Z = 1.959963984540054;
  const double p = std::clamp(errors / characters, 0.0, 1.0);
  const double z2n = Z * Z / characters;
  const double centre = (p + z2n / 2) / (1 + z2n);
  const double half = Z * std::sqrt(p * (1 - p) / characters + z2n / (4 * characters)) / (1 + z2n);
  return {std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

PointRate RateOfFiles(const std::vector<FileCount>& files) {
  PointRate point;
  double characters = 0, errors = 0;
  for (const FileCount& file : files) characters += file.characters, errors += file.errors;
  if (characters <= 0) {
    point.interval = {0, 1};
    return point;
  }
  point.rate = errors / characters;
  double effective = characters;
  const auto m = static_cast<double>(files.size());
  const double binomial = point.rate * (1 - point.rate) / characters;
  if (files.size() >= 2 && binomial > 0) {
    // The ratio estimator's variance over independent files.
    double spread = 0;
    for (const FileCount& file : files) spread += std::pow(file.errors - point.rate * file.characters, 2);
    const double clustered = m / (m - 1) * spread / (characters * characters);
    effective = characters / std::max(1.0, clustered / binomial);
  }
  point.effectiveCharacters = effective;
  point.interval = Wilson(point.rate * effective, effective);
  return point;
}

}  // namespace curve
