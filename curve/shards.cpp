#include "curve/shards.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "cli/option_table.h"
#include "curve/paired.h"
#include "curve/scoring.h"
#include "curve/tables.h"

namespace curve {
namespace {

// A value on a line of its own: its line ends and backslashes written as \n and \\.
std::string Escaped(const std::string& value) {
  std::string out;
  for (const char c : value) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}
std::string Unescaped(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      out += value[i + 1] == 'n' ? '\n' : value[i + 1];
      ++i;
    } else {
      out += value[i];
    }
  }
  return out;
}

std::string Joined(const std::vector<std::string>& values, const char* between) {
  std::string text;
  for (const std::string& value : values) text += (text.empty() ? "" : between) + value;
  return text;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

// The plan's lines but the part's own, and whether it says it finished.
struct ReadPlan {
  std::map<std::string, std::string> values;
  std::vector<CurveOptions::Decoder> decoders;
  std::string common;  // every line but the part's and the end's
  int part = 0, parts = 0;
  bool finished = false;
};

bool ReadPlanFile(const std::string& folder, ReadPlan& plan, std::string& problem) {
  std::ifstream in(folder + "/plan.txt", std::ios::binary);
  if (!in) {
    problem = folder + " holds no plan.txt: it is no part of a curve run with --shard";
    return false;
  }
  std::string line;
  if (!std::getline(in, line) || line != "marbleton-curve plan 1") {
    problem = folder + "/plan.txt is not a plan that this marbleton-curve wrote";
    return false;
  }
  while (std::getline(in, line)) {
    if (line + "\n" == PLAN_FINISHED) {
      plan.finished = true;
      continue;
    }
    const size_t blank = line.find(' ');
    const std::string key = line.substr(0, blank);
    const std::string value = blank == std::string::npos ? "" : Unescaped(line.substr(blank + 1));
    if (key == "shard") {
      if (!ParseShard(value, plan.part, plan.parts)) {
        problem = folder + "/plan.txt names no part (shard " + value + ")";
        return false;
      }
      continue;
    }
    if (key == "decoder") {
      const std::vector<std::string> fields = Split(value, '\t');
      if (fields.size() < 2) {
        problem = folder + "/plan.txt names a decoder it does not describe";
        return false;
      }
      const size_t command = fields[0].size() + fields[1].size() + 2;
      plan.decoders.push_back(
          {command <= value.size() ? value.substr(command) : "", fields[1] == "server", fields[0]});
    }
    plan.values[key] = value;
    plan.common += line + "\n";
  }
  if (plan.parts == 0) {
    problem = folder + "/plan.txt names no part: it is no part of a curve run with --shard";
    return false;
  }
  // What a merge reads of the plan, every key of it there.
  for (const char* key : {"channels", "snr", "speed", "until-ci", "most-seeds", "first-seed", "at"}) {
    if (!plan.values.count(key)) {
      problem = folder + "/plan.txt says nothing of " + key + ": it is not a whole plan";
      return false;
    }
  }
  if (plan.decoders.empty()) {
    problem = folder + "/plan.txt names no decoder: it is not a whole plan";
    return false;
  }
  return true;
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int LooksOf(const CurveOptions& options) {
  return options.untilCiPercent > 0 ? SequentialLooks(FIRST_SEEDS, options.mostSeeds) : 1;
}

bool InShard(int part, int parts, bool sequential, size_t point, size_t points, int file) {
  if (parts == 0) return true;
  const size_t place = sequential ? point : static_cast<size_t>(file) * points + point;
  return place % static_cast<size_t>(parts) == static_cast<size_t>(part - 1);
}

std::string PlanText(const CurveOptions& options, const std::string& keyed, int part, int parts) {
  // The keyed text by what it holds: its length and its FNV-1a hash.
  uint32_t hash = 2166136261u;
  for (const char c : keyed) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  std::vector<std::string> snrs;
  for (const double snr : options.snrsDb) snrs.push_back(SnrText(snr));
  std::string plan = "marbleton-curve plan 1\n";
  const auto put = [&plan](const char* key, const std::string& value) {
    plan += std::string(key) + " " + Escaped(value) + "\n";
  };
  for (const CurveOptions::Decoder& decoder : options.decoders)
    put("decoder", decoder.label + "\t" + (decoder.server ? "server" : "each") + "\t" + decoder.command);
  put("at", Formatted("%g", options.atPercent));
  put("channels", Joined(options.channels, ","));
  put("snr", Joined(snrs, ","));
  put("looks", std::to_string(LooksOf(options)));
  put("seeds", options.untilCiPercent > 0 ? "" : std::to_string(options.seeds));
  put("until-ci", options.untilCiPercent > 0 ? Formatted("%g", options.untilCiPercent) : "");
  put("most-seeds", std::to_string(options.mostSeeds));
  put("floor", Formatted("%g", options.floorPercent));
  put("first-seed", std::to_string(options.firstSeed));
  put("shift", std::to_string(options.shiftHz));
  put("speed", options.speed);
  put("snr-in", options.snrIn);
  put("rate", std::to_string(options.sampleRate));
  put("lead-in", options.leadIn);
  put("with", Joined(options.with, " "));
  put("text", std::to_string(keyed.size()) + " bytes, fnv1a " + Formatted("%08x", hash));
  // How the files are heard: parts that listen and parts that read are not one curve (each machine
  // its own output or serial line, which the plan does not name).
  put("listen", options.listen ? "tail " + Formatted("%g", options.tailS) + " s, settle " +
                                     Formatted("%g", options.settleS) + " s" +
                                     (options.serialDevice.empty() ? "" : ", a serial line")
                               : "");
  put("shard", std::to_string(part) + "/" + std::to_string(parts));
  return plan;
}

bool ReadPointsRows(const std::string& text, std::vector<PointsRow>& rows, std::string& problem) {
  std::istringstream in(text);
  std::string line;
  const bool read = static_cast<bool>(std::getline(in, line));
  const bool labelled = read && line + "\n" == std::string("decoder,") + POINTS_HEADER;
  if (!read || (!labelled && line + "\n" != POINTS_HEADER)) {
    problem = "it does not begin with the curve's header";
    return false;
  }
  for (int number = 2; std::getline(in, line); ++number) {
    std::vector<std::string> fields = Split(line, ',');
    PointsRow row;
    if (labelled && !fields.empty()) {
      row.decoder = fields.front();
      fields.erase(fields.begin());
    }
    unsigned long long seed = 0, characters = 0, errors = 0;
    if (fields.size() < 7 || !cli::ParseNumber(fields[1], -1000, 1000, row.snrDb) ||
        !cli::ParseWhole(fields[2], 1, UINT64_MAX, seed) ||
        !cli::ParseWhole(fields[4], 0, UINT64_MAX, characters) ||
        !cli::ParseWhole(fields[5], 0, UINT64_MAX, errors)) {
      problem = "line " + std::to_string(number) + " is no row of the curve's";
      return false;
    }
    row.channel = fields[0];
    row.seed = static_cast<long>(seed);
    row.characters = static_cast<double>(characters);
    row.errors = static_cast<double>(errors);
    row.scored = fields[6] == "ok" || fields[6] == "cut";
    row.line = (labelled ? line.substr(row.decoder.size() + 1) : line) + "\n";
    rows.push_back(row);
  }
  return true;
}

bool MakeTables(const CurveOptions& options, const std::vector<PointsRow>& rows, Merged& tables,
                std::string& problem) {
  std::vector<std::string> labels;
  for (const CurveOptions::Decoder& decoder : options.decoders) labels.push_back(decoder.label);
  const bool labelled = !labels.empty() && !labels.front().empty();
  // The points in one run's order, each with its rows by seed, then by decoder.
  struct Point {
    std::string channel;
    double snrDb = 0;
    std::map<std::pair<long, size_t>, const PointsRow*> rows;
  };
  std::vector<Point> points;
  std::map<std::string, size_t> pointOf;
  for (const std::string& channel : options.channels) {
    for (const double snr : options.snrsDb) {
      pointOf[channel + "," + SnrText(snr)] = points.size();
      points.push_back({channel, snr, {}});
    }
  }
  for (const PointsRow& row : rows) {
    const auto decoder = std::find(labels.begin(), labels.end(), row.decoder);
    const auto at = pointOf.find(row.channel + "," + SnrText(row.snrDb));
    if (decoder == labels.end() || at == pointOf.end() ||
        !points[at->second].rows.emplace(std::pair{row.seed, decoder - labels.begin()}, &row).second) {
      problem = "a row is no file of the plan, or one another row already is (" +
                (row.decoder.empty() ? "" : row.decoder + ", ") + row.channel + " at " + SnrText(row.snrDb) +
                " dB, seed " + std::to_string(row.seed) + ")";
      return false;
    }
  }
  const int looks = LooksOf(options);
  tables.pointsTable = (labelled ? "decoder," : "") + std::string(POINTS_HEADER);
  tables.failed = 0;
  std::vector<PointScores> scores;
  for (const Point& point : points) {
    PointScores score{point.channel, point.snrDb, std::vector<std::map<int, FileCount>>(labels.size())};
    for (const auto& [key, row] : point.rows) {
      tables.pointsTable += (labelled ? row->decoder + "," : "") + row->line;
      tables.failed += !row->scored;
      if (row->scored)
        score.byDecoder[key.second][static_cast<int>(row->seed - options.firstSeed)] = {row->characters,
                                                                                        row->errors};
    }
    scores.push_back(std::move(score));
  }
  // A row a decoder and point: each point's files in the order of their seeds.
  tables.points.clear();
  for (size_t d = 0; d < labels.size(); ++d) {
    for (const PointScores& score : scores) {
      std::vector<FileCount> files;
      double characters = 0;
      for (const auto& [file, count] : score.byDecoder[d]) {
        files.push_back(count);
        characters += count.characters;
      }
      const PointRate rate = RateOfFiles(files, looks);
      tables.points.push_back({score.channel, score.snrDb, static_cast<int>(files.size()), characters,
                               rate.rate, rate.interval.low, rate.interval.high, labels[d]});
    }
  }
  Keying keying{};
  KeyingOf(CurveOptions{}.shiftHz, options.speed, keying);
  tables.curveTable = CurveTable(tables.points, options.firstSeed, keying.elementMs);
  tables.pairedTable.clear();
  tables.pairedSnrTable.clear();
  if (labels.size() > 1) {
    tables.pairedTable = PairedTable(labels, scores);
    tables.pairedSnrTable = PairedSnrTable(labels, scores, options.atPercent / 100);
  }
  return true;
}

bool MergeParts(const std::vector<std::string>& folders, Merged& merged, CurveOptions& options,
                std::string& problem) {
  std::vector<ReadPlan> plans(folders.size());
  for (size_t i = 0; i < folders.size(); ++i) {
    if (!ReadPlanFile(folders[i], plans[i], problem)) return false;
    if (!plans[i].finished) {
      problem = "the part in " + folders[i] + " (" + std::to_string(plans[i].part) + "/" +
                std::to_string(plans[i].parts) + ") did not come to its end: run it again";
      return false;
    }
    if (plans[i].common != plans[0].common || plans[i].parts != plans[0].parts) {
      problem = folders[i] + " is a part of another plan than " + folders[0] + "'s (its plan.txt differs)";
      return false;
    }
  }
  // Every part once.
  std::vector<std::string> byPart(static_cast<size_t>(plans[0].parts));
  for (size_t i = 0; i < folders.size(); ++i) {
    std::string& holder = byPart[static_cast<size_t>(plans[i].part - 1)];
    if (!holder.empty()) {
      problem = "part " + std::to_string(plans[i].part) + "/" + std::to_string(plans[i].parts) +
                " is in both " + holder + " and " + folders[i];
      return false;
    }
    holder = folders[i];
  }
  for (size_t k = 0; k < byPart.size(); ++k) {
    if (byPart[k].empty()) {
      problem = "part " + std::to_string(k + 1) + "/" + std::to_string(byPart.size()) + " is missing";
      return false;
    }
  }
  // The plan, as far as the tables need it.
  const auto& values = plans[0].values;
  options = CurveOptions{};
  options.decoders = plans[0].decoders;
  options.channels = Split(values.at("channels"), ',');
  options.speed = values.at("speed");
  // A part from before the unit was chosen took its ratios in 2500 Hz.
  options.snrIn = values.count("snr-in") ? values.at("snr-in") : "2500";
  options.untilCiPercent = values.at("until-ci").empty() ? 0 : std::atof(values.at("until-ci").c_str());
  options.mostSeeds = std::atoi(values.at("most-seeds").c_str());
  options.firstSeed = std::atol(values.at("first-seed").c_str());
  options.atPercent = std::atof(values.at("at").c_str());
  options.snrsDb.clear();
  for (const std::string& snr : Split(values.at("snr"), ','))
    options.snrsDb.push_back(std::atof(snr.c_str()));
  std::vector<PointsRow> rows;
  for (const std::string& folder : folders) {
    if (!ReadPointsRows(FileText(folder + "/points.csv"), rows, problem)) {
      problem = folder + "/points.csv: " + problem;
      return false;
    }
  }
  if (!MakeTables(options, rows, merged, problem)) {
    problem = "the parts' points.csv: " + problem;
    return false;
  }
  return true;
}

}  // namespace curve
