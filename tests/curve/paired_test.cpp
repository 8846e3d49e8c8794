#include "curve/paired.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::vector<std::string>> Rows(const std::string& table) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    if (!line.empty() && line.back() == ',') fields.emplace_back();
    rows.push_back(fields);
  }
  return rows;
}

// Where rates come down to a rate: between the two points either side of it, in the logarithm of
// the rate; none where they never come down to it, or start below it.
TEST(Paired, TheSnrAtARate) {
  EXPECT_NEAR(curve::SnrAtRate({0, 3, 6}, {0.3, 0.1, 0.01}, 0.1), 3, 1e-12);
  EXPECT_NEAR(curve::SnrAtRate({0, 3, 6}, {0.3, 0.1, 0.01}, std::sqrt(0.1 * 0.01)), 4.5, 1e-9);
  EXPECT_NEAR(curve::SnrAtRate({0, 10}, {0.2, 0}, 0.1), 5, 1e-12);
  EXPECT_TRUE(std::isnan(curve::SnrAtRate({0, 3}, {0.3, 0.2}, 0.1)));
  EXPECT_TRUE(std::isnan(curve::SnrAtRate({0, 3}, {0.05, 0.01}, 0.1)));
}

// Two decoders, five files a point: the paired difference is the rates' over the files both read,
// its interval from the files' own differences; the SNR difference at 10% is that of the curves,
// its interval about it.
TEST(Paired, DifferencesAndTheirIntervals) {
  std::vector<curve::PointScores> points;
  const double snrs[] = {0, 3, 6, 9};
  const double rateA[] = {0.4, 0.15, 0.04, 0.01};
  const double rateB[] = {0.6, 0.3, 0.12, 0.03};
  for (int p = 0; p < 4; ++p) {
    curve::PointScores point{"flat", snrs[p], std::vector<std::map<int, curve::FileCount>>(2)};
    for (int f = 0; f < 5; ++f) {
      const double wobble = 1 + 0.2 * (f - 2);  // each file off the point's rate, both decoders alike
      point.byDecoder[0][f] = {1000, std::round(1000 * rateA[p] * wobble)};
      point.byDecoder[1][f] = {1000, std::round(1000 * rateB[p] * wobble)};
    }
    // A file only the first read is no file of the pair.
    point.byDecoder[0][9] = {1000, 1000};
    points.push_back(point);
  }
  const auto paired = Rows(curve::PairedTable({"a", "b"}, points));
  ASSERT_EQ(paired.size(), 5u);
  EXPECT_EQ(paired[1][4], "5");
  EXPECT_NEAR(std::atof(paired[1][5].c_str()), 0.4, 1e-9);
  EXPECT_NEAR(std::atof(paired[1][7].c_str()), -0.2, 1e-9);
  // The files' differences -0.12, -0.16, -0.2, -0.24, -0.28: their spread about -0.2, Student's
  // quantile for 4 degrees of freedom.
  const double half = curve::StudentQuantile975(4) * std::sqrt(5.0 / 4 * (2 * 0.0064 + 2 * 0.0016) / 25);
  EXPECT_NEAR(std::atof(paired[1][8].c_str()), -0.2 - half, 1e-5);
  EXPECT_NEAR(std::atof(paired[1][9].c_str()), -0.2 + half, 1e-5);
  const auto snr = Rows(curve::PairedSnrTable({"a", "b"}, points, 0.1));
  ASSERT_EQ(snr.size(), 2u);
  const double a = curve::SnrAtRate({0, 3, 6, 9}, {0.4, 0.15, 0.04, 0.01}, 0.1);
  const double b = curve::SnrAtRate({0, 3, 6, 9}, {0.6, 0.3, 0.12, 0.03}, 0.1);
  EXPECT_NEAR(std::atof(snr[1][4].c_str()), a, 1e-3);
  EXPECT_NEAR(std::atof(snr[1][5].c_str()), b, 1e-3);
  EXPECT_NEAR(std::atof(snr[1][6].c_str()), a - b, 1e-3);
  const double low = std::atof(snr[1][7].c_str()), high = std::atof(snr[1][8].c_str());
  EXPECT_LT(low, a - b);
  EXPECT_GT(high, a - b);
  EXPECT_LT(high, 0) << "a comes down to 10% dB sooner, and the files say so";
  // The same rows, the same table: the draws are the generator's own.
  EXPECT_EQ(curve::PairedSnrTable({"a", "b"}, points, 0.1), curve::PairedSnrTable({"a", "b"}, points, 0.1));
}

}  // namespace
