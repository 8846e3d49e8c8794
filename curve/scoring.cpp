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

double StudentQuantile975(int freedom) {
  static constexpr double TABLE[] = {12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262, 2.228,
                                     2.201,  2.179, 2.160, 2.145, 2.131, 2.120, 2.110, 2.101, 2.093, 2.086,
                                     2.080,  2.074, 2.069, 2.064, 2.060, 2.056, 2.052, 2.048, 2.045, 2.042};
  if (freedom < 1) return INFINITY;
  if (freedom <= 30) return TABLE[freedom - 1];
  // Beyond the table, the Cornish-Fisher expansion about the normal's quantile.
  const double z = 1.959963984540054, n = freedom;
  return z + (z * z * z + z) / (4 * n) + (5 * std::pow(z, 5) + 16 * z * z * z + 3 * z) / (96 * n * n);
}

Interval Wilson(double errors, double characters, double Z) {
  if (characters <= 0) return {0, 1};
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
  double z = 1.959963984540054;
  const auto m = static_cast<double>(files.size());
  const double binomial = point.rate * (1 - point.rate) / characters;
  if (files.size() >= 2 && binomial > 0) {
    // The ratio estimator's variance over independent files.
    double spread = 0;
    for (const FileCount& file : files) spread += std::pow(file.errors - point.rate * file.characters, 2);
    const double clustered = m / (m - 1) * spread / (characters * characters);
    if (clustered > binomial) {
      effective = characters * binomial / clustered;
      z = StudentQuantile975(static_cast<int>(files.size()) - 1);
    }
  }
  point.effectiveCharacters = effective;
  point.interval = Wilson(point.rate * effective, effective, z);
  return point;
}

}  // namespace curve
