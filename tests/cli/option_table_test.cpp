#include "cli/option_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One rule for every number of both programs: what a person means by a number, nothing around it.
TEST(OptionTable, ReadsNumbersByOneRule) {
  const struct {
    const char* text;
    bool number;  // as a number from -100 to 100
    bool whole;   // as a whole number from 0 to 100
  } cases[] = {
      {"3", true, true},      {"+3", true, false},   {"-3", true, false},   {"3.5", true, false},
      {"3.0", true, false},   {".5", true, false},   {"100", true, true},   {"101", false, false},
      {" 3", false, false},   {"3 ", false, false},  {"", false, false},    {"1e1", false, false},
      {"0x10", false, false}, {"inf", false, false}, {"nan", false, false}, {"3,5", false, false},
      {"--3", false, false},  {"3.", true, false},   {"-", false, false},   {".", false, false},
  };
  for (const auto& c : cases) {
    double number = 0;
    unsigned long long whole = 0;
    EXPECT_EQ(cli::ParseNumber(c.text, -100, 100, number), c.number) << '"' << c.text << '"';
    EXPECT_EQ(cli::ParseWhole(c.text, 0, 100, whole), c.whole) << '"' << c.text << '"';
  }
  unsigned long long whole = 0;
  EXPECT_TRUE(cli::ParseWhole("18446744073709551615", 0, UINT64_MAX, whole));
  EXPECT_EQ(whole, UINT64_MAX);
  EXPECT_FALSE(cli::ParseWhole("18446744073709551616", 0, UINT64_MAX, whole));
  double first = 0, second = 0;
  EXPECT_TRUE(cli::ParseNumberPair("250:-6", -300, 300, -40, 20, first, second));
  EXPECT_EQ(first, 250);
  EXPECT_EQ(second, -6);
  for (const char* bad : {"250", "250:", ":-6", "250:-60", "250:-6:1", "400:0"})
    EXPECT_FALSE(cli::ParseNumberPair(bad, -300, 300, -40, 20, first, second)) << bad;
}

struct Parsed {
  bool ok;
  std::string problem;
};

TEST(OptionTable, SaysEachProblemInOneLineAndTheRangeFromTheTable) {
  int rate = 0;
  double level = 0;
  std::string path;
  bool flag = false, help = false;
  std::vector<std::pair<double, double>> pairs;
  const auto table = [&] {
    std::vector<cli::Option> rows{
        cli::Whole("rate", "HZ", rate, 8000, 192000, "the rate is a whole number of Hz from {range}",
                   "the rate, {range}"),
        cli::Number("level", "DB", level, -60, 0, "the level is {range} dB", "the level, {range}"),
        cli::Word("path", "FILE", path, "where it goes"),
        cli::Word("pathway", "FILE", path, "another"),
        cli::Flag("flag", flag, "a flag"),
        cli::Custom("pair", "A:B", "a pair", "pairs",
                    [&](const std::string& value, std::string&) {
                      double a = 0, b = 0;
                      if (!cli::ParseNumberPair(value, 0, 1, 0, 1, a, b)) return false;
                      pairs.push_back({a, b});
                      return true;
                    }),
        cli::Flag("help", help, "show this help"),
    };
    rows[5].repeats = true;
    rows[6].shortName = 'h';
    return rows;
  };
  const struct {
    std::vector<const char*> arguments;
    std::string problem;
  } cases[] = {
      {{"--rate", "7999"}, "--rate 7999: the rate is a whole number of Hz from 8000 to 192000"},
      {{"--level=1"}, "--level 1: the level is -60 to 0 dB"},
      {{"--level="}, "--level needs a value"},
      {{"--level"}, "--level needs a value"},
      {{"--flag=1"}, "--flag takes no value"},
      {{"--pa", "x"}, "option --pa is ambiguous: --path or --pathway or --pair"},
      {{"--pat=x"}, "option --pat is ambiguous: --path or --pathway"},
      {{"--nothing"}, "unknown option --nothing"},
      {{"-q"}, "unknown option -q"},
      {{"--rate", "8000", "--rate", "8000"}, "--rate is given more than once"},
      {{"--pair", "0:1", "--pair", "2:0"}, "--pair 2:0: a pair"},
      {{"--flag", "left"}, "unexpected argument left"},
      {{}, ""},
      {{"--flag", "--flag", "-h", "--pair", "1:1", "--pair", "0:0", "--", "--rate"},
       "unexpected argument --rate"},
      {{"--path", "--", "--"}, ""},
  };
  for (const auto& c : cases) {
    std::set<std::string> given;
    std::string problem;
    EXPECT_EQ(cli::Parse(table(), static_cast<int>(c.arguments.size()), c.arguments.data(), given, problem),
              c.problem.empty())
        << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(problem, c.problem) << ::testing::PrintToString(c.arguments);
  }
  std::set<std::string> given;
  std::string problem;
  pairs.clear();
  const char* arguments[] = {"--pair", "0:1", "-h", "--pair=1:0.5", "--pathway", "p", "--flag", "--flag"};
  ASSERT_TRUE(cli::Parse(table(), 8, arguments, given, problem)) << problem;
  EXPECT_EQ(given, (std::set<std::string>{"pair", "help", "pathway", "flag"}));
  EXPECT_EQ(pairs, (std::vector<std::pair<double, double>>{{0, 1}, {1, 0.5}}));
  EXPECT_TRUE(help);
  EXPECT_EQ(path, "p");
  // The help: the options in a column, each line of an option's help beneath the first.
  EXPECT_EQ(cli::HelpLines(table()),
            "  --rate HZ            the rate, 8000 to 192000\n"
            "  --level DB           the level, -60 to 0\n"
            "  --path FILE          where it goes\n"
            "  --pathway FILE       another\n"
            "  --flag               a flag\n"
            "  --pair A:B           pairs\n"
            "  -h, --help           show this help\n");
}

TEST(OptionTable, WritesNumbersAsTheyAreMeant) {
  EXPECT_EQ(cli::Text(10000000), "10000000");
  EXPECT_EQ(cli::Text(-40), "-40");
  EXPECT_EQ(cli::Text(0.01), "0.01");
  EXPECT_EQ(cli::Text(3333.33333), "3333.33");
  EXPECT_EQ(cli::Range(-1000, 1000), "-1000 to 1000");
  EXPECT_EQ(cli::WithRange("{range}, or {range}", "1 to 2"), "1 to 2, or 1 to 2");
}

}  // namespace
