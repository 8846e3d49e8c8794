// How often a curve point's 95% interval holds the point's true rate, as marbleton-curve makes the
// interval, at each point of a pool of files: replicates with disjoint seeds (replicate r takes
// the pool's seeds r*B+1 to r*B+B), each point's true rate the pool's own over all its files. For
// each point it tries a fixed number of files (a few and many), and files decided by the interval
// as --until-ci decides them (three, then twice as many at a time, the interval at each look at
// 95% / looks), and prints a markdown table: the coverage, its own 95% interval (Wilson's on the
// replicates), the mean files a replicate took and its mean rate against the true one; and beside
// it the coverage of the interval as the curve made it before it took Student's quantile for
// files that agree and a look at each step (Wilson's where the files spread less than chance,
// one look), on the same replicates.
//
//   interval_coverage POINTS.csv REPLICATES FIXED_FEW FIXED_MANY UNTIL_CI_PERCENT FLOOR_PERCENT MOST
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "curve/scoring.h"
#include "curve/truth.h"

namespace {

// The interval as the curve made it before: files that spread no more than chance would were
// Wilson's at the normal's quantile, and a point that stopped early was looked at once.
curve::PointRate Before(const std::vector<curve::FileCount>& files) {
  curve::PointRate point;
  double characters = 0, errors = 0;
  for (const curve::FileCount& file : files) characters += file.characters, errors += file.errors;
  point.rate = errors / characters;
  double effective = characters, z = curve::Z_975;
  const auto m = static_cast<double>(files.size());
  const double binomial = point.rate * (1 - point.rate) / characters;
  if (files.size() >= 2 && binomial > 0) {
    double spread = 0;
    for (const curve::FileCount& file : files)
      spread += std::pow(file.errors - point.rate * file.characters, 2);
    const double clustered = m / (m - 1) * spread / (characters * characters);
    if (clustered > binomial) {
      effective = characters * binomial / clustered;
      z = curve::StudentQuantile975(static_cast<int>(files.size()) - 1);
    }
  }
  point.interval = curve::Wilson(point.rate * effective, effective, z);
  return point;
}

struct Tally {
  int held = 0;
  int heldBefore = 0;
  int replicates = 0;
  double files = 0;
  double rates = 0;
};

// A replicate's files from the front of its block: a fixed number, or as --until-ci takes them.
curve::PointRate Replicate(const std::vector<curve::FileCount>& block, int fixed, double untilCi,
                           double floor, int most, bool before, size_t& taken) {
  if (fixed > 0) {
    taken = static_cast<size_t>(fixed);
    const std::vector<curve::FileCount> files(block.begin(), block.begin() + fixed);
    return before ? Before(files) : curve::RateOfFiles(files);
  }
  const int looks = before ? 1 : curve::SequentialLooks(3, most);
  for (int look = 1;; ++look) {
    taken = static_cast<size_t>(curve::FilesAtLook(look, 3, most));
    const std::vector<curve::FileCount> files(block.begin(), block.begin() + static_cast<long>(taken));
    const curve::PointRate rate = before ? Before(files) : curve::RateOfFiles(files, looks);
    if (curve::IntervalIsEnough(rate, files.size(), untilCi, floor) || static_cast<int>(taken) >= most)
      return rate;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 8) {
    std::fprintf(stderr,
                 "usage: interval_coverage POINTS.csv REPLICATES FIXED_FEW FIXED_MANY UNTIL_CI_PERCENT "
                 "FLOOR_PERCENT MOST\n");
    return 2;
  }
  const int replicates = std::atoi(argv[2]), few = std::atoi(argv[3]), many = std::atoi(argv[4]),
            most = std::atoi(argv[7]);
  const double untilCi = std::atof(argv[5]), floor = std::atof(argv[6]);
  std::ifstream in(argv[1]);
  std::string line;
  std::getline(in, line);
  // Each point's files in the order of their seeds (the curve writes them so).
  std::vector<std::pair<std::string, std::vector<curve::FileCount>>> points;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = curve::CsvFields(line);
    if (f.size() < 7 || f[6] != "ok") continue;
    const std::string point = f[0] + " " + f[1] + " dB";
    if (points.empty() || points.back().first != point) points.push_back({point, {}});
    points.back().second.push_back({std::atof(f[4].c_str()), std::atof(f[5].c_str())});
  }
  const int block = std::max({few, many, most});
  std::printf(
      "| point | true rate | files a replicate | coverage (%d replicates) | its 95%% interval | mean files | "
      "mean rate / true | "
      "coverage before |\n",
      replicates);
  std::printf("|---|---|---|---|---|---|---|---|\n");
  for (const auto& [name, files] : points) {
    if (files.size() < static_cast<size_t>(replicates * block)) {
      std::fprintf(stderr, "interval_coverage: %s has %zu files, fewer than %d replicates of %d\n",
                   name.c_str(), files.size(), replicates, block);
      return 1;
    }
    double characters = 0, errors = 0;
    for (const curve::FileCount& file : files) characters += file.characters, errors += file.errors;
    const double truth = errors / characters;
    for (const int fixed : {few, many, 0}) {
      Tally tally;
      for (int r = 0; r < replicates; ++r) {
        const std::vector<curve::FileCount> chunk(files.begin() + static_cast<long>(r) * block,
                                                  files.begin() + static_cast<long>(r + 1) * block);
        size_t taken = 0;
        const curve::PointRate rate = Replicate(chunk, fixed, untilCi, floor, most, false, taken);
        tally.held += rate.interval.low <= truth && truth <= rate.interval.high;
        size_t takenBefore = 0;
        const curve::PointRate before = Replicate(chunk, fixed, untilCi, floor, most, true, takenBefore);
        tally.heldBefore += before.interval.low <= truth && truth <= before.interval.high;
        ++tally.replicates;
        tally.files += static_cast<double>(taken);
        tally.rates += rate.rate;
      }
      const curve::Interval sure = curve::Wilson(tally.held, tally.replicates);
      const std::string how = fixed > 0 ? std::to_string(fixed)
                                        : "--until-ci " + std::string(argv[5]) + " (most " + argv[7] + ")";
      char bias[32] = "-";
      if (truth > 0) std::snprintf(bias, sizeof bias, "%.3f", tally.rates / tally.replicates / truth);
      std::printf("| %s | %.4g%% | %s | %.1f%% | %.1f-%.1f%% | %.1f | %s | %.1f%% |\n", name.c_str(),
                  100 * truth, how.c_str(), 100.0 * tally.held / tally.replicates, 100 * sure.low,
                  100 * sure.high, tally.files / tally.replicates, bias,
                  100.0 * tally.heldBefore / tally.replicates);
    }
  }
  return 0;
}
