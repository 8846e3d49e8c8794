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

// curve.csv: a row a point, its rate empty where it has no file scored.
std::string CurveTable(const std::vector<CurvePoint>& points, long firstSeed);

// `text` to `path` whole: written beside it, checked, then put in its place; false, with the
// reason in one line, where it could not be.
bool WriteWhole(const std::string& path, const std::string& text, std::string& problem);

}  // namespace curve
