// How a recording of the test file keyed at 170 Hz, 22 ms keeps time, from the sound's side:
// every zero crossing against the edge of the channel model driven by the ideal write times,
// machine time mapped onto the recording's own sample clock by a straight line fitted to all of
// them. What is left is how the follower's mapping wandered against the card that played it.
//
//   recording_timing RECORDING.wav TESTFILE [curve]
//
// Prints the edges found and missed, the card's rate against the keying's clock, the slow wander of the
// mapping after the first 5 s of keying (the residual smoothed over +-0.25 s, peak to peak) and
// the local residual about it (p99). With "curve", also the mean residual of each second of
// keying, the first five included, against the same line.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/crossing.h"
#include "tests/support/edges.h"
#include "tests/support/synthetic_keying.h"

namespace {

std::vector<float> ReadWav(const std::string& path, int& rate) {
  SF_INFO info{};
  std::vector<float> samples;
  if (SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info)) {
    samples.resize(static_cast<size_t>(info.frames));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    rate = info.samplerate;
  }
  return samples;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: recording_timing RECORDING.wav TESTFILE [curve]\n");
    return 2;
  }
  int rate = 0;
  const std::vector<float> samples = ReadWav(argv[1], rate);
  std::ifstream in(argv[2], std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (samples.empty() || text.empty()) {
    std::fprintf(stderr, "recording_timing: nothing to read\n");
    return 1;
  }
  const test::IdealKeying ideal = test::KeyText(text, 1330, 170, 22, 0);
  // From the end of the first half-cycle of the first start element: its control word restarts
  // the wave from whatever phase the idle tone was in.
  const std::vector<double> edges = test::WaveEdgesNs(ideal.events, 500'000'000 + 1'000'000);
  const std::vector<double> crossings = test::ZeroCrossings(samples);
  // The first half-cycle of the first space in the recording: the first of eight in a row.
  auto isSpace = [&](size_t k) {
    return std::abs(rate / (2 * (crossings[k] - crossings[k - 1])) - 1500.56) < 45;
  };
  size_t firstSpace = 1;
  for (size_t run = 0; firstSpace < crossings.size() && run < 8; ++firstSpace)
    run = isSpace(firstSpace) ? run + 1 : 0;
  firstSpace -= 8;
  // Where the first edges fall, then every edge followed with the mapping as it goes: the line
  // through the last second of matched edges.
  double offset = 0;
  double perNs = rate / 1e9;
  size_t best = 0;
  const std::vector<double> head(edges.begin(),
                                 edges.begin() + static_cast<long>(std::min<size_t>(edges.size(), 150)));
  for (size_t j = firstSpace > 4 ? firstSpace - 4 : 0; j < std::min(crossings.size(), firstSpace + 16); ++j) {
    const double candidate = crossings[j] - edges.front() * perNs;
    const size_t found = test::MatchEdges(
                             head, crossings, [&](double ns) { return candidate + ns * perNs; }, 1.0)
                             .edgesNs.size();
    if (found > best) best = found, offset = candidate;
  }
  std::vector<double> edgeNs, crossing;
  size_t missing = 0;
  size_t fitFrom = 0;
  for (double ns : edges) {
    const double guess = offset + ns * perNs;
    auto near = std::lower_bound(crossings.begin(), crossings.end(), guess - 2);
    while (near != crossings.end() && near + 1 != crossings.end() &&
           std::abs(near[1] - guess) < std::abs(*near - guess))
      ++near;
    if (near == crossings.end() || std::abs(*near - guess) > 2) {
      ++missing;
      continue;
    }
    edgeNs.push_back(ns);
    crossing.push_back(*near);
    // Refit every two hundred edges over the last second of them.
    if (edgeNs.size() % 200 == 0) {
      while (edgeNs[fitFrom] < ns - 1e9) ++fitFrom;
      double sx = 0, sy = 0, sxx = 0, sxy = 0;
      const auto n = static_cast<double>(edgeNs.size() - fitFrom);
      for (size_t i = fitFrom; i < edgeNs.size(); ++i) {
        const double x = edgeNs[i] - ns;
        sx += x, sy += crossing[i], sxx += x * x, sxy += x * crossing[i];
      }
      perNs = (n * sxy - sx * sy) / (n * sxx - sx * sx);
      offset = (sy - perNs * sx) / n - ns * perNs;
    }
  }
  // The straight line through all edges after the first 5 s; the residual in microseconds.
  std::vector<double> t, residual;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  const double startNs = edgeNs.empty() ? 0 : edgeNs.front();
  for (size_t i = 0; i < edgeNs.size(); ++i) {
    const double x = (edgeNs[i] - startNs) * 1e-9;
    if (x < 5) continue;
    t.push_back(x);
    residual.push_back(crossing[i]);
    sx += x, sy += crossing[i], sxx += x * x, sxy += x * crossing[i];
  }
  if (t.size() < 1000) {
    std::fprintf(stderr, "recording_timing: too few edges found (%zu)\n", edgeNs.size());
    return 1;
  }
  const auto n = static_cast<double>(t.size());
  const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx), intercept = (sy - slope * sx) / n;
  for (size_t i = 0; i < t.size(); ++i) residual[i] = (residual[i] - intercept - slope * t[i]) / slope * 1e6;
  std::vector<double> slow(t.size()), local(t.size());
  size_t from = 0, to = 0;
  double a = 0, b = 0, ab = 0, aa = 0;  // sums over the window, x about its own centre
  for (size_t i = 0; i < t.size(); ++i) {
    while (t[from] < t[i] - 0.25) ++from;
    while (to < t.size() && t[to] <= t[i] + 0.25) ++to;
    a = b = ab = aa = 0;
    // A window of some 1400 edges: summed afresh each 50 edges, held between.
    if (i % 50 == 0 || i == 0) {
      for (size_t j = from; j < to; ++j) {
        const double x = t[j] - t[i];
        a += x, b += residual[j], ab += x * residual[j], aa += x * x;
      }
      const auto m = static_cast<double>(to - from);
      const double localSlope = m * aa - a * a > 0 ? (m * ab - a * b) / (m * aa - a * a) : 0;
      const double centre = (b - localSlope * a) / m;
      for (size_t k = i; k < std::min(t.size(), i + 50); ++k) slow[k] = centre + localSlope * (t[k] - t[i]);
    }
    local[i] = std::abs(residual[i] - slow[i]);
  }
  const auto [low, high] = std::minmax_element(slow.begin(), slow.end());
  std::sort(local.begin(), local.end());
  std::printf(
      "%zu edges found, %zu missed, over %.0f s of keying; the card runs %+.1f ppm against the keying's "
      "clock; after "
      "5 s the slow wander %.1f us peak to peak, the local residual p99 %.2f us, largest %.2f us\n",
      edgeNs.size(), missing, t.back() + 5, (slope / rate - 1) * 1e6, *high - *low,
      local[static_cast<size_t>(0.99 * static_cast<double>(local.size()))], local.back());
  if (argc > 3 && std::string(argv[3]) == "curve") {
    std::vector<double> sum, count;
    for (size_t i = 0; i < edgeNs.size(); ++i) {
      const double x = (edgeNs[i] - startNs) * 1e-9;
      const auto second = static_cast<size_t>(x);
      if (second >= sum.size()) sum.resize(second + 1), count.resize(second + 1);
      sum[second] += (crossing[i] - intercept - slope * x) / slope * 1e6;
      count[second] += 1;
    }
    for (size_t second = 0; second < sum.size(); ++second) {
      if (count[second] > 0) std::printf("%zu %.2f\n", second, sum[second] / count[second]);
    }
  }
  return 0;
}
