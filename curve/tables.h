// The curve's two tables: a row a file, and a row a point; each written whole or not at all.
#pragma once

#include <string>
#include <vector>

#include "curve/plot.h"

namespace curve {

// A number as the tables and the files' names write it, through printf's `format`.
std::string Formatted(const char* format, double value);

constexpr const char* POINTS_HEADER =
    "channel,snr_db,seed,realised_snr_db,characters,errors,status,clipped\n";

// A ratio as the tables, the plans and the files' names write it: to a millionth of a dB, as
// the ratios are taken (one given whole, or to 0.01 dB, as printf's %g gives it).
std::string SnrText(double db);

// curve.csv: a row a point, its rate empty where it has no file scored; each point's ratio in 2500
// Hz (the label's) and beside it in 3000 Hz, as C/N0 (dB-Hz) and as Eb/N0 at a speed whose element
// is `elementMs`.
std::string CurveTable(const std::vector<CurvePoint>& points, long firstSeed, int elementMs);

// `text` to `path` whole: written beside it, checked, then put in its place; false, with the
// reason in one line, where it could not be.
bool WriteWhole(const std::string& path, const std::string& text, std::string& problem);

}  // namespace curve
