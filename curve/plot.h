// The curve drawn with gnuplot, where it is installed: one line a channel with its interval, and
// the ideal detector's character error rate in theory, in white noise and through a Rayleigh fade.
#pragma once

#include <string>
#include <vector>

namespace curve {

struct CurvePoint {
  std::string channel;
  double snrDb = 0;
  int files = 0;
  double characters = 0;
  double rate = 0;
  double low = 0;
  double high = 0;
  std::string decoder;  // its label, where the run names its decoders
};

// Writes DIR/curve.gp and, with gnuplot, DIR/curve.png (or curve.svg where gnuplot draws no PNG);
// the picture's path, or empty with `note` saying why there is none. `elementS`: the keying's
// element, for theory's Eb/N0 (the SNR in 2500 Hz times 2500 Hz times the element).
// The axis is the ratio in `snrIn` (one of SNR_UNITS), the points' ratios being the label's.
std::string Plot(const std::string& folder, const std::vector<CurvePoint>& points, const std::string& decoder,
                 double elementS, std::string& note, const std::string& snrIn = "2500");

}  // namespace curve
