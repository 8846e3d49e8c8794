// A decoder's reading scored against what was keyed, and the interval of a curve point's
// character error rate.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace curve {

// The least number of characters put in, left out or changed to turn `a` into `b`; false where
// `stop` said so on the way (it is asked once a row of the table, a row being a character of `a`).
bool EditDistance(const std::string& a, const std::string& b, size_t& distance,
                  const std::function<bool()>& stop = {});
size_t EditDistance(const std::string& a, const std::string& b);

// A text as it is compared: carriage returns left out (a decoder shows a line's end its own way),
// letters in capitals (as ITA2 has them), the blanks and line ends at either end trimmed.
std::string Comparable(const std::string& text);

// A reading more than this many times as long as the text is cut there: its score is the same,
// every character wrong, as the edit distance is then at least the text's length.
constexpr size_t LONGEST_READING_PER_CHARACTER = 2;

struct Score {
  size_t characters = 0;  // keyed
  size_t errors = 0;      // dropped, added or wrong, at most the characters keyed
  size_t read = 0;        // the reading's characters as compared, before any cut
  bool cut = false;       // the reading was longer than LONGEST_READING_PER_CHARACTER times the text
  bool stopped = false;   // `stop` said so before the score was made
};
// What a decoder read (`decoded`) against what was keyed (`keyed`): every character dropped,
// added or wrong is one error, as the alignment of a diff makes it, and a reading that is more
// wrong than the text is long scores every character wrong: the rate is errors over the
// characters keyed, from 0 to 1, the same quantity as its interval.
Score ScoreText(const std::string& keyed, const std::string& decoded, const std::function<bool()>& stop = {});

struct Interval {
  double low = 0;
  double high = 0;
};
constexpr double Z_975 = 1.959963984540054;
// Wilson's interval of a rate of `errors` in `characters`, taken as that many independent trials;
// `z` the quantile of its level (1.96 for 95%). No error at all has its low end at 0 exactly, and
// every one wrong its high end at 1.
Interval Wilson(double errors, double characters, double z = Z_975);

// Student's t at 97.5% with `freedom` degrees of freedom (1 and up): the 95% interval's quantile
// for a spread estimated from freedom + 1 values.
double StudentQuantile975(int freedom);
// Student's t at `probability` (0.5 to 1) with `freedom` degrees of freedom, and the normal's.
double StudentQuantile(double probability, int freedom);
double NormalQuantile(double probability);

// One file's count, of a point's several.
struct FileCount {
  double characters = 0;
  double errors = 0;
};
// The rate of a point's files together, and its interval: Wilson's on the effective number of
// characters. The characters of one file are not independent (a fade takes a run of them at once),
// the files are (each its own seed): the spread of the files' rates about the point's, a cluster
// estimate over the files, widens the interval by the design effect (the ratio of that variance
// to the binomial's). As that spread is estimated from few files, and a few files may spread less
// than chance would while a fade is about, the quantile is Student's with a degree of freedom
// fewer than the files wherever there are two or more, and the spread is never taken below the
// binomial's: one file is Wilson's.
//
// `looks` is how many times the point's interval was judged on the way to its files (one for a
// fixed number of files): a point that stops once its interval is narrow enough has been looked at
// up to that many times, and each look could have stopped it. Each look is then at 95% / looks
// (Bonferroni's), so that the interval at whichever look stopped it holds 95% of the time at least.
struct PointRate {
  double rate = 0;
  Interval interval;
  double effectiveCharacters = 0;
};
PointRate RateOfFiles(const std::vector<FileCount>& files, int looks = 1);

// The schedule of a point whose interval decides its files: FIRST files, then twice as many at a
// time, up to `most`. How many looks the point may take, and the files it has at each.
int SequentialLooks(int first, int most);
int FilesAtLook(int look, int first, int most);  // look 1, 2, ...

// Where a point that decides its files by its interval stops: its interval within `halfPercent`
// of its rate either way, or its upper end below `floorPercent`.
bool IntervalIsEnough(const PointRate& point, size_t files, double halfPercent, double floorPercent);

}  // namespace curve
