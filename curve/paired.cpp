#include "curve/paired.h"

#include <algorithm>
#include <cmath>

#include "curve/tables.h"
#include "sound/channel/random_streams.h"

namespace curve {
namespace {

// The files a point's decoders a and b both read: each file's characters, a's errors and b's.
struct Shared {
  std::vector<double> characters, errorsA, errorsB;
};
Shared SharedFiles(const PointScores& point, size_t a, size_t b) {
  Shared shared;
  for (const auto& [file, count] : point.byDecoder[a]) {
    const auto other = point.byDecoder[b].find(file);
    if (other == point.byDecoder[b].end()) continue;
    shared.characters.push_back(count.characters);
    shared.errorsA.push_back(count.errors);
    shared.errorsB.push_back(other->second.errors);
  }
  return shared;
}

std::string Number(double value, const char* format = "%.6g") {
  return std::isnan(value) ? std::string() : Formatted(format, value);
}

// The channels in the order the points have them.
std::vector<std::string> ChannelsOf(const std::vector<PointScores>& points) {
  std::vector<std::string> channels;
  for (const PointScores& point : points) {
    if (std::find(channels.begin(), channels.end(), point.channel) == channels.end())
      channels.push_back(point.channel);
  }
  return channels;
}

}  // namespace

double SnrAtRate(const std::vector<double>& snrs, const std::vector<double>& rates, double at) {
  for (size_t i = 0; i + 1 < snrs.size(); ++i) {
    if (std::isnan(rates[i]) || std::isnan(rates[i + 1]) || rates[i] < at || rates[i + 1] >= at) continue;
    // Between the two in the rate's logarithm, or in the rate where the lower is none at all.
    const double part = rates[i + 1] > 0 ? std::log(rates[i] / at) / std::log(rates[i] / rates[i + 1])
                                         : (rates[i] - at) / rates[i];
    return snrs[i] + part * (snrs[i + 1] - snrs[i]);
  }
  return NAN;
}

std::string PairedTable(const std::vector<std::string>& labels, const std::vector<PointScores>& points) {
  std::string table = "a,b,channel,snr_db,files,cer_a,cer_b,difference,ci_low,ci_high\n";
  for (size_t a = 0; a < labels.size(); ++a) {
    for (size_t b = a + 1; b < labels.size(); ++b) {
      for (const PointScores& point : points) {
        const Shared shared = SharedFiles(point, a, b);
        const size_t m = shared.characters.size();
        double characters = 0, errorsA = 0, errorsB = 0;
        for (size_t i = 0; i < m; ++i)
          characters += shared.characters[i], errorsA += shared.errorsA[i], errorsB += shared.errorsB[i];
        double rateA = NAN, rateB = NAN, difference = NAN, low = NAN, high = NAN;
        if (characters > 0) {
          rateA = errorsA / characters;
          rateB = errorsB / characters;
          difference = rateA - rateB;
        }
        if (m >= 2 && characters > 0) {
          // The ratio estimator's variance over the files, each file's difference about the point's.
          double spread = 0;
          for (size_t i = 0; i < m; ++i)
            spread += std::pow(shared.errorsA[i] - shared.errorsB[i] - difference * shared.characters[i], 2);
          const double variance =
              static_cast<double>(m) / static_cast<double>(m - 1) * spread / (characters * characters);
          const double half = StudentQuantile975(static_cast<int>(m) - 1) * std::sqrt(variance);
          low = difference - half;
          high = difference + half;
        }
        table += labels[a] + ',' + labels[b] + ',' + point.channel + ',' + SnrText(point.snrDb) + ',' +
                 std::to_string(m) + ',' + Number(rateA) + ',' + Number(rateB) + ',' + Number(difference) +
                 ',' + Number(low) + ',' + Number(high) + '\n';
      }
    }
  }
  return table;
}

std::string PairedSnrTable(const std::vector<std::string>& labels, const std::vector<PointScores>& points,
                           double at) {
  std::string table = "a,b,channel,at_cer,snr_a_db,snr_b_db,difference_db,ci_low_db,ci_high_db\n";
  for (size_t a = 0; a < labels.size(); ++a) {
    for (size_t b = a + 1; b < labels.size(); ++b) {
      for (const std::string& channel : ChannelsOf(points)) {
        std::vector<const PointScores*> curve;
        for (const PointScores& point : points) {
          if (point.channel == channel) curve.push_back(&point);
        }
        std::sort(curve.begin(), curve.end(),
                  [](const PointScores* x, const PointScores* y) { return x->snrDb < y->snrDb; });
        std::vector<double> snrs;
        std::vector<Shared> shared;
        for (const PointScores* point : curve) {
          snrs.push_back(point->snrDb);
          shared.push_back(SharedFiles(*point, a, b));
        }
        // The rates of both over the files given by `pick` (each point's m draws of its m files).
        std::vector<double> ratesA(curve.size()), ratesB(curve.size());
        const auto crossing = [&](auto pick) {
          for (size_t p = 0; p < curve.size(); ++p) {
            const size_t m = shared[p].characters.size();
            double characters = 0, errorsA = 0, errorsB = 0;
            for (size_t i = 0; i < m; ++i) {
              const size_t f = pick(m, i);
              characters += shared[p].characters[f], errorsA += shared[p].errorsA[f],
                  errorsB += shared[p].errorsB[f];
            }
            ratesA[p] = characters > 0 ? errorsA / characters : NAN;
            ratesB[p] = characters > 0 ? errorsB / characters : NAN;
          }
          return std::pair<double, double>{SnrAtRate(snrs, ratesA, at), SnrAtRate(snrs, ratesB, at)};
        };
        const auto [snrA, snrB] = crossing([](size_t, size_t i) { return i; });
        double low = NAN, high = NAN;
        if (!std::isnan(snrA) && !std::isnan(snrB)) {
          uint64_t state = BOOTSTRAP_SEED;
          std::vector<double> differences;
          int lost = 0;
          for (int draw = 0; draw < BOOTSTRAP_DRAWS; ++draw) {
            const auto [x, y] = crossing([&state](size_t m, size_t) { return sound::SplitMix64(state) % m; });
            if (std::isnan(x) || std::isnan(y)) {
              ++lost;
            } else {
              differences.push_back(x - y);
            }
          }
          if (lost <= BOOTSTRAP_DRAWS / 40) {
            std::sort(differences.begin(), differences.end());
            const auto quantile = [&differences](double q) {
              return differences[std::min(differences.size() - 1,
                                          static_cast<size_t>(q * static_cast<double>(differences.size())))];
            };
            low = quantile(0.025);
            high = quantile(0.975);
          }
        }
        table += labels[a] + ',' + labels[b] + ',' + channel + ',' + Formatted("%g", at) + ',' +
                 Number(snrA, "%.3f") + ',' + Number(snrB, "%.3f") + ',' + Number(snrA - snrB, "%.3f") + ',' +
                 Number(low, "%.3f") + ',' + Number(high, "%.3f") + '\n';
      }
    }
  }
  return table;
}

}  // namespace curve
