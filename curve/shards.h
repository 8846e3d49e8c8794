// A curve spread over machines: the K-th of N parts of the plan (every file with its seed and its
// place as one run has them), each part's folder with the plan it ran, and the parts merged into
// the tables one run gives.
#pragma once

#include <string>
#include <vector>

#include "curve/curve_options.h"
#include "curve/plot.h"

namespace curve {

// How many times a point's interval is looked at (1 for a fixed number of files), for the level
// of each look.
int LooksOf(const CurveOptions& options);

// Whether the file `file` (0, 1, ...) of the point `point` of `points` is the part's to make: a
// point whose interval decides how many files it takes is one part's whole, the points dealt
// out in turn; any other file is dealt out by its place in the order one run launches them
// (every point's first file, then every point's second, ...). Every file is one part's where
// `parts` is 0 (no shard).
bool InShard(int part, int parts, bool sequential, size_t point, size_t points, int file);

// The plan as a part's folder keeps it, in plan.txt: every option that decides which files are
// made, how, and how they are scored, and the hash of the text keyed; the part's number. Parts
// whose plans differ in anything but the part are not one curve.
std::string PlanText(const CurveOptions& options, const std::string& keyed, int part, int parts);
// The line that plan.txt ends with once the part's run has come to its end: a part without it
// was stopped, or is still running.
constexpr const char* PLAN_FINISHED = "finished\n";

// One row of points.csv, as read back.
struct PointsRow {
  std::string decoder;  // its label, where the run names its decoders
  std::string channel;
  double snrDb = 0;
  long seed = 0;
  double characters = 0;
  double errors = 0;
  bool scored = false;  // ok or cut
  std::string line;     // the row as written, its line end included
};
// The rows of a points.csv; false, with `problem`, where a row is not one the curve writes.
bool ReadPointsRows(const std::string& text, std::vector<PointsRow>& rows, std::string& problem);

// The tables of a run, or of its parts merged: points.csv (the rows by point, seed and decoder),
// curve.csv (a row a decoder and point), and where there are two decoders or more, paired.csv
// and paired-snr.csv; and the points for the plot.
struct Merged {
  int failed = 0;  // rows of files not scored (failed, timed out, a gap): a run's failed files
  std::string pointsTable;
  std::string curveTable;
  std::string pairedTable;     // empty for one decoder
  std::string pairedSnrTable;  // empty for one decoder
  std::vector<CurvePoint> points;
};
// The tables from the rows of the plan `options` names (its decoders' labels, channels, ratios,
// first seed and looks): the same rows give the same bytes whatever order they came in. False,
// with `problem`, where a row is no file of the plan, or one that another row already is.
bool MakeTables(const CurveOptions& options, const std::vector<PointsRow>& rows, Merged& tables,
                std::string& problem);
// The parts in `folders` (each holding the plan.txt and points.csv of a finished part), merged;
// false, with `problem` in one line, where they are not every part of one plan, once each.
// `options`: the plan's own, as the first part's plan.txt names them.
bool MergeParts(const std::vector<std::string>& folders, Merged& merged, CurveOptions& options,
                std::string& problem);

}  // namespace curve
