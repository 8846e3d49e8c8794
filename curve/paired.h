// Two or more decoders on the same files: at each point the difference of two decoders' rates
// over the files both read, with its interval from those files' differences; and for each pair of
// curves the difference of the SNRs at which each comes down to a named rate, with its interval
// from the same files drawn again (a bootstrap over the files, the same draws for both decoders).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "curve/scoring.h"

namespace curve {

// One point's files as each decoder scored them: by the file's place (the seed less the first).
struct PointScores {
  std::string channel;
  double snrDb = 0;
  std::vector<std::map<int, FileCount>> byDecoder;  // one map a decoder, in the decoders' order
};

// Draws of the bootstrap, and the generator's seed: the same tables from the same rows always.
constexpr int BOOTSTRAP_DRAWS = 1000;
constexpr uint64_t BOOTSTRAP_SEED = 0x6d61726c;

// paired.csv: a row a point and pair of decoders (a before b in the order given): the files both
// read, each one's rate over them, the difference a - b and its 95% interval.
std::string PairedTable(const std::vector<std::string>& labels, const std::vector<PointScores>& points);

// paired-snr.csv: a row a channel and pair of decoders: the SNR at which each one's rate comes
// down to `at` (between the points either side of it, in the logarithm of the rate), the
// difference a - b in dB and its 95% interval; empty where a curve does not come down to it
// within the SNRs measured (in more than 2.5% of the draws, for the interval).
std::string PairedSnrTable(const std::vector<std::string>& labels, const std::vector<PointScores>& points,
                           double at);

// The SNR at which rates measured at ascending `snrs` first come down to `at`: NAN where they do not.
double SnrAtRate(const std::vector<double>& snrs, const std::vector<double>& rates, double at);

}  // namespace curve
