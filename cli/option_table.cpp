#include "cli/option_table.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cli {

bool ParseNumber(const std::string& text, double lowest, double highest, double& value) {
  if (text.empty() || text.find_first_not_of("+-.0123456789") != std::string::npos) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  return errno == 0 && end == text.c_str() + text.size() && std::isfinite(value) && value >= lowest &&
         value <= highest;
}

bool ParseWhole(const std::string& text, unsigned long long lowest, unsigned long long highest,
                unsigned long long& value) {
  if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  errno = 0;
  value = std::strtoull(text.c_str(), nullptr, 10);
  return errno == 0 && value >= lowest && value <= highest;
}

bool ParseNumberPair(const std::string& text, double firstLowest, double firstHighest, double secondLowest,
                     double secondHighest, double& first, double& second) {
  const size_t colon = text.find(':');
  return colon != std::string::npos && ParseNumber(text.substr(0, colon), firstLowest, firstHighest, first) &&
         ParseNumber(text.substr(colon + 1), secondLowest, secondHighest, second);
}

std::string Text(double value) {
  char text[32];
  // A whole number as its digits, which %g would write in an exponent from 7 figures on.
  if (value == std::floor(value) && std::fabs(value) < 1e15)
    std::snprintf(text, sizeof text, "%.0f", value);
  else
    std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string Range(double lowest, double highest) { return Text(lowest) + " to " + Text(highest); }

std::string WithRange(const std::string& text, const std::string& range) {
  static const std::string MARK = "{range}";
  std::string out = text;
  for (size_t at = 0; (at = out.find(MARK, at)) != std::string::npos; at += range.size())
    out.replace(at, MARK.size(), range);
  return out;
}

Option Number(std::string name, std::string value, double& target, double lowest, double highest,
              std::string problem, std::string help) {
  return Custom(
      std::move(name), std::move(value), std::move(problem), std::move(help),
      [&target, lowest, highest](const std::string& text, std::string&) {
        return ParseNumber(text, lowest, highest, target);
      },
      lowest, highest);
}

Option Word(std::string name, std::string value, std::string& target, std::string help) {
  return Custom(std::move(name), std::move(value), "", std::move(help),
                [&target](const std::string& text, std::string&) {
                  target = text;
                  return true;
                });
}

Option Flag(std::string name, bool& target, std::string help) {
  return Custom(std::move(name), "", "", std::move(help), [&target](const std::string&, std::string&) {
    target = true;
    return true;
  });
}

Option Custom(std::string name, std::string value, std::string problem, std::string help,
              std::function<bool(const std::string& value, std::string& problem)> take, double lowest,
              double highest) {
  Option option;
  option.name = std::move(name);
  option.value = std::move(value);
  option.problem = std::move(problem);
  option.help = std::move(help);
  option.lowest = lowest;
  option.highest = highest;
  if (lowest != highest) {
    option.problem = WithRange(option.problem, Range(lowest, highest));
    option.help = WithRange(option.help, Range(lowest, highest));
  }
  option.take = std::move(take);
  return option;
}

bool Parse(const std::vector<Option>& table, int argc, const char* const* argv, std::set<std::string>& given,
           std::string& problem, std::vector<std::string>* operands) {
  given.clear();
  problem.clear();
  // getopt_long's table: each row's index as the value it returns, past any letter's.
  constexpr int FIRST = 1000;
  std::vector<option> longOptions;
  std::string shortOptions = ":";
  for (size_t i = 0; i < table.size(); ++i) {
    longOptions.push_back({table[i].name.c_str(), table[i].value.empty() ? no_argument : required_argument,
                           nullptr, FIRST + static_cast<int>(i)});
    if (table[i].shortName) shortOptions += table[i].shortName;
  }
  longOptions.push_back({nullptr, 0, nullptr, 0});
  // getopt_long reads a program's arguments: a name first, then these. It reorders the
  // pointers, never the strings.
  std::vector<char*> arguments{const_cast<char*>("program")};
  for (int i = 0; i < argc; ++i) arguments.push_back(const_cast<char*>(argv[i]));
  arguments.push_back(nullptr);
  const int count = static_cast<int>(arguments.size()) - 1;
  optind = 0;  // from the start, every time
  opterr = 0;  // the problems are said here, in one line
  const auto rowOf = [&](int id) -> const Option* {
    if (id >= FIRST && id < FIRST + static_cast<int>(table.size()))
      return &table[static_cast<size_t>(id - FIRST)];
    for (const Option& row : table) {
      if (row.shortName && row.shortName == id) return &row;
    }
    return nullptr;
  };
  for (int id; problem.empty() && (id = getopt_long(count, arguments.data(), shortOptions.c_str(),
                                                    longOptions.data(), nullptr)) != -1;) {
    if (id == '?' && rowOf(optopt)) {
      problem = "--" + rowOf(optopt)->name + " takes no value";
      break;
    }
    if (id == '?') {
      // The option as it was written, without a value joined to it.
      const std::string written =
          optopt ? std::string("-") + static_cast<char>(optopt) : arguments[static_cast<size_t>(optind - 1)];
      const std::string option = written.substr(0, written.find('='));
      // A shortening that more than one option begins with: which was meant?
      std::string candidates;
      int matching = 0;
      for (const Option& known : table) {
        if (option.size() <= 2 || option.rfind("--", 0) != 0 || known.name.rfind(option.substr(2), 0) != 0)
          continue;
        candidates += (matching++ == 0 ? "--" : " or --") + known.name;
      }
      problem =
          matching > 1 ? "option " + option + " is ambiguous: " + candidates : "unknown option " + option;
      break;
    }
    if (id == ':') {
      problem = "--" + rowOf(optopt)->name + " needs a value";
      break;
    }
    const Option& row = *rowOf(id);
    const std::string value = optarg ? optarg : "";
    if (optarg && value.empty()) {
      problem = "--" + row.name + " needs a value";
      break;
    }
    // The same option with a value twice is a mistake: which of the two was meant?
    if (optarg && !row.repeats && given.count(row.name)) {
      problem = "--" + row.name + " is given more than once";
      break;
    }
    given.insert(row.name);
    std::string refused = row.problem;
    if (!row.take(value, refused)) problem = "--" + row.name + " " + value + ": " + refused;
  }
  // What is left after the options (and after "--", which ends them) is the operands, where the
  // program takes any.
  if (problem.empty() && operands) {
    for (int i = optind; i < count; ++i) operands->push_back(arguments[static_cast<size_t>(i)]);
  } else if (problem.empty() && optind < count) {
    problem = std::string("unexpected argument ") + arguments[static_cast<size_t>(optind)];
  }
  return problem.empty();
}

std::string HelpLines(const std::vector<Option>& table) {
  // The options in a column of their own, the help beside it.
  constexpr size_t COLUMN = 21;
  std::string lines;
  for (const Option& row : table) {
    std::string option = row.shortName ? std::string("-") + row.shortName + ", --" : "--";
    option += row.name + (row.value.empty() ? "" : " " + row.value);
    std::string line = "  " + option + std::string(option.size() < COLUMN ? COLUMN - option.size() : 1, ' ');
    for (const char c : row.help) line += c == '\n' ? "\n" + std::string(COLUMN + 2, ' ') : std::string(1, c);
    lines += line + "\n";
  }
  return lines;
}

}  // namespace cli
