// A program's command line as one table: each option's name, the word for its value, what it
// takes and the range it takes it in, the line said of a value it refuses, and its help. The
// table reads the arguments, says every problem in one line and writes the help's option lines,
// so that a range is written once, where the option is. Both programs read numbers by one rule.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace cli {

// A decimal number, with a sign and a fraction if need be, from `lowest` to `highest`: digits,
// one point and a sign in front, nothing before or after (no blank, exponent, hex or inf).
bool ParseNumber(const std::string& text, double lowest, double highest, double& value);
// A whole decimal number from `lowest` to `highest`: digits alone.
bool ParseWhole(const std::string& text, unsigned long long lowest, unsigned long long highest,
                unsigned long long& value);
// Two numbers apart by a colon, FIRST:SECOND, each in its own range.
bool ParseNumberPair(const std::string& text, double firstLowest, double firstHighest, double secondLowest,
                     double secondHighest, double& first, double& second);

// A number as the messages and the help write it: a whole number as its digits, any other as %g.
std::string Text(double value);
// "LOWEST to HIGHEST", as the messages and the help write a range.
std::string Range(double lowest, double highest);

// `text` with each {range} replaced by `range`.
std::string WithRange(const std::string& text, const std::string& range);

struct Option {
  std::string name;   // without its dashes: "rate"
  char shortName{};   // a letter of its own ('h'), or none
  std::string value;  // the value's word in the help ("HZ"); empty for an option without one
  // What a refused value is told after "--NAME VALUE: ", and the help after the option's column
  // (lines apart by '\n'); in both, {range} is the option's range.
  std::string problem;
  std::string help;
  double lowest = 0, highest = 0;
  bool repeats = false;  // may be given more than once, each value taken in turn
  // Takes a value (empty for an option without one). False where it is refused; `problem`, the
  // row's own line with its range, may be made more precise by the taker.
  std::function<bool(const std::string& value, std::string& problem)> take;
};

// An option whose value is a whole number in [lowest, highest], stored in `target`.
template <typename T>
Option Whole(std::string name, std::string value, T& target, unsigned long long lowest,
             unsigned long long highest, std::string problem, std::string help) {
  Option option;
  option.name = std::move(name);
  option.value = std::move(value);
  option.problem = std::move(problem);
  option.help = std::move(help);
  option.lowest = static_cast<double>(lowest);
  option.highest = static_cast<double>(highest);
  option.take = [&target, lowest, highest](const std::string& text, std::string&) {
    unsigned long long number = 0;
    if (!ParseWhole(text, lowest, highest, number)) return false;
    target = static_cast<T>(number);
    return true;
  };
  // A whole range is written as its digits, which %g would round from 7 figures on.
  option.problem = WithRange(option.problem, std::to_string(lowest) + " to " + std::to_string(highest));
  option.help = WithRange(option.help, std::to_string(lowest) + " to " + std::to_string(highest));
  return option;
}

// `option`, taken each time it is given.
inline Option Repeated(Option option) {
  option.repeats = true;
  return option;
}

// An option whose value is a number in [lowest, highest], stored in `target`.
Option Number(std::string name, std::string value, double& target, double lowest, double highest,
              std::string problem, std::string help);
// An option whose value is a word kept as it is (a path, a command), stored in `target`.
Option Word(std::string name, std::string value, std::string& target, std::string help);
// An option without a value that sets `target`.
Option Flag(std::string name, bool& target, std::string help);
// An option whose value `take` reads and checks itself; `problem` and `help` may hold {range}
// for [lowest, highest].
Option Custom(std::string name, std::string value, std::string problem, std::string help,
              std::function<bool(const std::string& value, std::string& problem)> take, double lowest = 0,
              double highest = 0);

// Reads the arguments after the program's name against `table`. Says in `problem`, in one line,
// the first thing wrong: an unknown option, a shortening more than one option begins with, an
// option without the value it needs or with one it takes none of, an empty value, an option
// given twice that takes one value, a value refused, an argument that is no option (where
// `operands` is null; otherwise each such argument goes there, in order). `given` holds the name
// of each option given. False where there is a problem.
bool Parse(const std::vector<Option>& table, int argc, const char* const* argv, std::set<std::string>& given,
           std::string& problem, std::vector<std::string>* operands = nullptr);

// The help's option lines, one option a row: "  -h, --help           show this help".
std::string HelpLines(const std::vector<Option>& table);

}  // namespace cli
