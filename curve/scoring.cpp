#include "curve/scoring.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>

namespace curve {

bool EditDistance(const std::string& a, const std::string& b, size_t& distance,
                  const std::function<bool()>& stop) {
  // One row of the table at a time, in 32 bits: a reading is never longer than a few times a text.
  std::vector<uint32_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<uint32_t>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    if (stop && stop()) return false;
    uint32_t diagonal = row[0];
    row[0] = static_cast<uint32_t>(i);
    const char c = a[i - 1];
    for (size_t j = 1; j <= b.size(); ++j) {
      const uint32_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (c == b[j - 1] ? 0u : 1u)});
      diagonal = above;
    }
  }
  distance = row[b.size()];
  return true;
}

size_t EditDistance(const std::string& a, const std::string& b) {
  size_t distance = 0;
  EditDistance(a, b, distance);
  return distance;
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

Score ScoreText(const std::string& keyed, const std::string& decoded, const std::function<bool()>& stop) {
  const std::string want = Comparable(keyed);
  std::string got = Comparable(decoded);
  Score score;
  score.characters = want.size();
  score.read = got.size();
  const size_t longest = LONGEST_READING_PER_CHARACTER * want.size();
  if (got.size() > longest) {
    got.resize(longest);
    score.cut = true;
  }
  size_t distance = 0;
  if (!EditDistance(want, got, distance, stop)) {
    score.stopped = true;
    return score;
  }
  score.errors = std::min(distance, want.size());
  return score;
}

double StudentQuantile975(int freedom) {
  static constexpr double TABLE[] = {12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262, 2.228,
                                     2.201,  2.179, 2.160, 2.145, 2.131, 2.120, 2.110, 2.101, 2.093, 2.086,
                                     2.080,  2.074, 2.069, 2.064, 2.060, 2.056, 2.052, 2.048, 2.045, 2.042};
  if (freedom < 1) return INFINITY;
  if (freedom <= 30) return TABLE[freedom - 1];
  // Beyond the table, the Cornish-Fisher expansion about the normal's quantile.
  const double z = Z_975, n = freedom;
  return z + (z * z * z + z) / (4 * n) + (5 * std::pow(z, 5) + 16 * z * z * z + 3 * z) / (96 * n * n);
}

namespace {

// The regularised incomplete beta function I_x(a, b), by its continued fraction (Lentz's method).
double IncompleteBeta(double a, double b, double x) {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  if (x > (a + 1) / (a + b + 2)) return 1 - IncompleteBeta(b, a, 1 - x);
  const double front =
      std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) + b * std::log1p(-x)) /
      a;
  constexpr double TINY = 1e-300;
  double c = 1, d = 1 - (a + b) * x / (a + 1);
  d = 1 / (std::fabs(d) < TINY ? TINY : d);
  double f = d;
  for (int m = 1; m < 300; ++m) {
    for (int half = 0; half < 2; ++half) {
      const double numerator = half == 0 ? m * (b - m) * x / ((a + 2 * m - 1) * (a + 2 * m))
                                         : -(a + m) * (a + b + m) * x / ((a + 2 * m) * (a + 2 * m + 1));
      d = 1 + numerator * d;
      d = 1 / (std::fabs(d) < TINY ? TINY : d);
      c = 1 + numerator / c;
      if (std::fabs(c) < TINY) c = TINY;
      f *= c * d;
      if (half == 1 && std::fabs(c * d - 1) < 1e-15) return front * f;
    }
  }
  return front * f;
}

// Student's distribution function at t > 0.
double StudentBelow(double t, int freedom) {
  const double n = freedom;
  return 1 - 0.5 * IncompleteBeta(n / 2, 0.5, n / (n + t * t));
}

}  // namespace

double NormalQuantile(double probability) {
  // Bisection on the normal's distribution function, to the last bit that matters here.
  double low = 0, high = 40;
  for (int i = 0; i < 200; ++i) {
    const double middle = (low + high) / 2;
    (0.5 * std::erfc(-middle / std::sqrt(2.0)) < probability ? low : high) = middle;
  }
  return (low + high) / 2;
}

double StudentQuantile(double probability, int freedom) {
  if (freedom < 1) return INFINITY;
  double low = 0, high = 1;
  while (StudentBelow(high, freedom) < probability && high < 1e12) high *= 2;
  for (int i = 0; i < 200; ++i) {
    const double middle = (low + high) / 2;
    (StudentBelow(middle, freedom) < probability ? low : high) = middle;
  }
  return (low + high) / 2;
}

Interval Wilson(double errors, double characters, double z) {
  if (characters <= 0) return {0, 1};
  const double p = std::clamp(errors / characters, 0.0, 1.0);
  const double z2n = z * z / characters;
  const double centre = (p + z2n / 2) / (1 + z2n);
  const double half = z * std::sqrt(p * (1 - p) / characters + z2n / (4 * characters)) / (1 + z2n);
  // At either end of the scale the interval reaches it exactly (the arithmetic leaves a trace).
  return {p <= 0 ? 0.0 : std::max(0.0, centre - half), p >= 1 ? 1.0 : std::min(1.0, centre + half)};
}

PointRate RateOfFiles(const std::vector<FileCount>& files, int looks) {
  PointRate point;
  double characters = 0, errors = 0;
  for (const FileCount& file : files) characters += file.characters, errors += file.errors;
  if (characters <= 0) {
    point.interval = {0, 1};
    return point;
  }
  point.rate = errors / characters;
  looks = std::max(1, looks);
  // The two-sided level of each look: 95% for one, 1 - 5% / looks for more.
  const double upper = 1 - 0.025 / looks;
  double effective = characters;
  double z = looks == 1 ? Z_975 : NormalQuantile(upper);
  const auto m = static_cast<double>(files.size());
  const double binomial = point.rate * (1 - point.rate) / characters;
  if (files.size() >= 2) {
    // The ratio estimator's variance over independent files, never below the binomial's.
    double spread = 0;
    for (const FileCount& file : files) spread += std::pow(file.errors - point.rate * file.characters, 2);
    const double clustered = m / (m - 1) * spread / (characters * characters);
    if (clustered > binomial) effective = characters * binomial / clustered;
    const int freedom = static_cast<int>(files.size()) - 1;
    z = looks == 1 ? StudentQuantile975(freedom) : StudentQuantile(upper, freedom);
  }
  point.effectiveCharacters = effective;
  point.interval = Wilson(point.rate * effective, effective, z);
  return point;
}

int FilesAtLook(int look, int first, int most) {
  long files = std::min(first, most);
  for (int k = 1; k < look && files < most; ++k) files = std::min<long>(2 * files, most);
  return static_cast<int>(files);
}

int SequentialLooks(int first, int most) {
  int looks = 1;
  while (FilesAtLook(looks, first, most) < most) ++looks;
  return looks;
}

bool IntervalIsEnough(const PointRate& point, size_t files, double halfPercent, double floorPercent) {
  const double half = (point.interval.high - point.interval.low) / 2;
  const bool narrow = files >= 2 && point.rate > 0 && half <= halfPercent / 100 * point.rate;
  const bool belowFloor = files > 0 && point.interval.high < floorPercent / 100;
  return narrow || belowFloor;
}

}  // namespace curve
