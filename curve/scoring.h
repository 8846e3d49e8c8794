// A decoder's reading scored against what was keyed, and the interval of a curve point's
// character error rate.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace curve {

// The least number of characters put in, left out or changed to turn `a` into `b`.
size_t EditDistance(const std::string& a, const std::string& b);

// A text as it is compared: carriage returns left out (a decoder shows a line's end its own way),
// letters in capitals (as ITA2 has them), the blanks and line ends at either end trimmed.
std::string Comparable(const std::string& text);

struct Score {
  size_t characters = 0;  // keyed
  size_t errors = 0;      // dropped, added or wrong
};
// What a decoder read (`decoded`) against what was keyed (`keyed`): every character dropped,
// added or wrong is one error, as the alignment of a diff makes it.
Score ScoreText(const std::string& keyed, const std::string& decoded);

struct Interval {
  double low = 0;
  double high = 0;
};
// Wilson's 95% interval of a rate of `errors` in `characters`, taken as that many independent
// trials; `z` the normal's quantile (1.96), or Student's where the spread is estimated.
Interval Wilson(double errors, double characters, double z = 1.959963984540054);

// Student's t at 97.5% with `freedom` degrees of freedom (1 and up): the 95% interval's quantile
// for a spread estimated from freedom + 1 values.
double StudentQuantile975(int freedom);

// One file's count, of a point's several.
struct FileCount {
  double characters = 0;
  double errors = 0;
};
// The rate of a point's files together, and its 95% interval: Wilson's on the effective number of
// characters. The characters of one file are not independent (a fade takes a run of them at once),
// the files are (each its own seed): the spread of the files' rates about the point's, a cluster
// estimate over the files, widens the interval by the design effect (the ratio of that variance
// to the binomial's), and as that spread is estimated from few files, the quantile is Student's
// with a degree of freedom fewer than the files. It never narrows it: with one file, or files
// that spread no more than characters failing alone would, it is Wilson's.
struct PointRate {
  double rate = 0;
  Interval interval;
  double effectiveCharacters = 0;
};
PointRate RateOfFiles(const std::vector<FileCount>& files);

}  // namespace curve
