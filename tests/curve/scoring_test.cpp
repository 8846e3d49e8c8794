#include "curve/scoring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "curve/ideal_decoder.h"

namespace {

const std::string KEYED =
    "RYRY THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789\n"
    "RYRY THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789\n";

std::string Without(std::string text, char dropped) {
  text.erase(std::remove(text.begin(), text.end(), dropped), text.end());
  return text;
}

// A reading scored as a diff would align it: the exact text none, every E dropped the E's share,
// nothing all of it; a line's end as a decoder shows it (CR LF, lower case, blanks at the ends) is
// the same text; a character put in, left out or changed is one error each.
TEST(Scoring, EveryCharacterDroppedAddedOrWrongIsOneError) {
  const size_t characters = curve::Comparable(KEYED).size();
  const size_t es = static_cast<size_t>(std::count(KEYED.begin(), KEYED.end(), 'E'));
  const struct {
    const char* what;
    std::string decoded;
    size_t errors;
  } rows[] = {
      {"the exact text", KEYED, 0},
      {"every E dropped", Without(KEYED, 'E'), es},
      {"nothing", "", characters},
      {"CR LF, lower case, blanks about it",
       "  \r\n" + std::string("ryry the quick brown fox jumps over the lazy dog 0123456789\r\n") +
           "RYRY THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789\r\n\r\n",
       0},
      {"one wrong",
       "RYRY THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789\nRYRY THE QUICK BROWN FOX JUMPS OVER THE "
       "LAZY DOG 0123456788\n",
       1},
      {"one added",
       "RYRY THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789\nRYRY THE QUICK BROWN FOXX JUMPS OVER "
       "THE LAZY DOG 0123456789\n",
       1},
      {"a line lost", "RYRY THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789\n", characters / 2 + 1},
  };
  for (const auto& row : rows) {
    const curve::Score score = curve::ScoreText(KEYED, row.decoded);
    EXPECT_EQ(score.characters, characters) << row.what;
    EXPECT_EQ(score.errors, row.errors) << row.what;
  }
  EXPECT_GT(es, 5u);
}

// Wilson's interval where the rate has no width to show: no error in 500 characters bounds the rate
// below 0.77%, every one wrong above 99.2%; and it holds the rate.
TEST(Scoring, WilsonsIntervalAtNoErrorAndAtAll) {
  const curve::Interval none = curve::Wilson(0, 500), all = curve::Wilson(500, 500),
                        some = curve::Wilson(50, 500);
  EXPECT_NEAR(none.low, 0, 1e-12);
  EXPECT_NEAR(none.high, 3.8415 / (500 + 3.8415), 1e-4);
  EXPECT_NEAR(all.low, 500 / (500 + 3.8415), 1e-4);
  EXPECT_EQ(all.high, 1);
  EXPECT_LT(some.low, 0.1);
  EXPECT_GT(some.high, 0.1);
  EXPECT_NEAR(some.low, 0.0766, 1e-3);
  EXPECT_NEAR(some.high, 0.1294, 1e-3);
  const curve::Interval nothing = curve::Wilson(0, 0);
  EXPECT_EQ(nothing.low, 0);
  EXPECT_EQ(nothing.high, 1);
}

// Files whose rates spread more than characters failing alone would (a fade takes a run of them)
// widen the point's interval; files that agree (as a few may by chance while a fade is about) take
// the binomial's spread with Student's quantile, never less; one file is Wilson's.
TEST(Scoring, FilesThatDisagreeWidenThePointsInterval) {
  const curve::PointRate agree = curve::RateOfFiles({{500, 25}, {500, 25}, {500, 25}, {500, 25}});
  const curve::Interval wilson = curve::Wilson(100, 2000);
  EXPECT_NEAR(agree.rate, 0.05, 1e-12);
  EXPECT_NEAR(agree.interval.low, curve::Wilson(100, 2000, 3.182).low, 1e-12);
  EXPECT_NEAR(agree.interval.high, curve::Wilson(100, 2000, 3.182).high, 1e-12);
  EXPECT_LT(agree.interval.low, wilson.low);
  const curve::PointRate faded = curve::RateOfFiles({{500, 2}, {500, 90}, {500, 5}, {500, 3}});
  EXPECT_NEAR(faded.rate, 0.05, 1e-12);
  EXPECT_LT(faded.effectiveCharacters, 500);
  EXPECT_LT(faded.interval.low, wilson.low);
  EXPECT_GT(faded.interval.high, wilson.high * 1.5);
  // Three files tell little of their spread: Student's quantile, not the normal's.
  const curve::PointRate three = curve::RateOfFiles({{500, 2}, {500, 60}, {500, 13}});
  const double effective = three.effectiveCharacters;
  EXPECT_NEAR(three.interval.high, curve::Wilson(three.rate * effective, effective, 4.303).high, 1e-12);
  EXPECT_GT(three.interval.high, curve::Wilson(three.rate * effective, effective).high);
  EXPECT_NEAR(curve::StudentQuantile975(30), 2.042, 1e-3);
  EXPECT_NEAR(curve::StudentQuantile975(31), 2.040, 1e-3);
  EXPECT_NEAR(curve::StudentQuantile975(120), 1.980, 1e-3);
  const curve::PointRate one = curve::RateOfFiles({{500, 25}});
  EXPECT_NEAR(one.interval.high, curve::Wilson(25, 500).high, 1e-12);
  const curve::PointRate none = curve::RateOfFiles({});
  EXPECT_EQ(none.interval.high, 1);
}

// A point that stops once its interval is narrow enough was looked at up to as many times as its
// schedule has steps; each look is at 95% / looks, so its interval is wider than one look's. The
// schedule: three files, then twice as many at a time, to the most.
TEST(Scoring, ALookAtEachStepWidensTheInterval) {
  EXPECT_EQ(curve::SequentialLooks(3, 40), 5);  // 3, 6, 12, 24, 40
  EXPECT_EQ(curve::FilesAtLook(4, 3, 40), 24);
  EXPECT_EQ(curve::FilesAtLook(5, 3, 40), 40);
  EXPECT_EQ(curve::SequentialLooks(3, 3), 1);
  EXPECT_EQ(curve::SequentialLooks(3, 400), 9);
  const std::vector<curve::FileCount> files{{500, 20}, {500, 35}, {500, 24}, {500, 31}, {500, 40}, {500, 12}};
  const curve::PointRate once = curve::RateOfFiles(files), five = curve::RateOfFiles(files, 5);
  EXPECT_EQ(once.rate, five.rate);
  EXPECT_LT(five.interval.low, once.interval.low);
  EXPECT_GT(five.interval.high, once.interval.high);
  EXPECT_NEAR(five.interval.high,
              curve::Wilson(five.rate * five.effectiveCharacters, five.effectiveCharacters,
                            curve::StudentQuantile(1 - 0.025 / 5, 5))
                  .high,
              1e-12);
  // Student's and the normal's quantiles as tables give them.
  EXPECT_NEAR(curve::StudentQuantile(0.975, 2), 4.303, 1e-3);
  EXPECT_NEAR(curve::StudentQuantile(0.995, 5), 4.032, 1e-3);
  EXPECT_NEAR(curve::StudentQuantile(0.975, 30), 2.042, 1e-3);
  EXPECT_NEAR(curve::NormalQuantile(0.995), 2.5758, 1e-4);
  EXPECT_NEAR(curve::NormalQuantile(0.975), curve::Z_975, 1e-9);
  // The interval reaches either end of the scale exactly.
  EXPECT_EQ(curve::RateOfFiles({{300, 0}, {300, 0}}, 3).interval.low, 0.0);
  EXPECT_EQ(curve::RateOfFiles({{300, 300}, {300, 300}}).interval.high, 1.0);
}

// A reading longer than the text scores no more errors than the text has characters, and one more
// than twice as long is cut there, with the same score; scoring stops when it is told to.
TEST(Scoring, ARatesErrorsNeverExceedItsCharacters) {
  const std::string keyed = "RYRY THE QUICK BROWN FOX";
  const curve::Score babble = curve::ScoreText(keyed, std::string(20000, 'X'));
  EXPECT_EQ(babble.characters, keyed.size());
  EXPECT_EQ(babble.errors, keyed.size());
  EXPECT_TRUE(babble.cut);
  EXPECT_EQ(babble.read, 20000u);
  const curve::Score longer = curve::ScoreText(keyed, keyed + " XXXXX");
  EXPECT_EQ(longer.errors, 6u);
  EXPECT_FALSE(longer.cut);
  const curve::Score twice = curve::ScoreText(keyed, std::string(2 * keyed.size(), 'Q'));
  EXPECT_EQ(twice.errors, keyed.size());
  EXPECT_FALSE(twice.cut);
  int asked = 0;
  const curve::Score stopped = curve::ScoreText(keyed, keyed, [&] { return ++asked > 3; });
  EXPECT_TRUE(stopped.stopped);
  EXPECT_EQ(asked, 4);
}

// The ideal detector's character error rate in theory: any of six elements wrong. Through a
// Rayleigh fade that holds for a character, the closed form against the fade's integral.
TEST(Scoring, TheIdealDetectorsCharacterErrorsInTheory) {
  for (double ebN0Db : {0.0, 5.0, 10.0, 15.0, 20.0}) {
    const double g = std::pow(10, ebN0Db / 10);
    EXPECT_NEAR(curve::IdealCharacterErrorsAwgn(g), 1 - std::pow(1 - 0.5 * std::exp(-g / 2), 6), 1e-15);
    double integral = 0;
    const double dx = 1e-4;
    for (double x = dx / 2; x < 60; x += dx)
      integral += (1 - std::pow(1 - 0.5 * std::exp(-x * g / 2), 6)) * std::exp(-x) * dx;
    EXPECT_NEAR(curve::IdealCharacterErrorsRayleigh(g), integral, 1e-6 + 1e-6 * integral) << ebN0Db;
    // Where errors are rare, a fade makes them far more common; near a rate of one half it cannot.
    if (ebN0Db >= 10) {
      EXPECT_GT(curve::IdealCharacterErrorsRayleigh(g), 10 * curve::IdealCharacterErrorsAwgn(g));
    }
  }
}

}  // namespace
