// marbleton-curve: a decoder's character error rate against the SNR, over channels and seeds,
// with an interval for each point. marbleton makes every file (a keyed text, its truth and its
// summary), the decoder reads it, and the reading is scored against the truth; files are made
// and read on every core at once.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "curve/curve_options.h"
#include "curve/ideal_decoder.h"
#include "curve/listening.h"
#include "curve/made_file.h"
#include "curve/plot.h"
#include "curve/runner.h"
#include "curve/scoring.h"
#include "curve/shards.h"
#include "curve/tables.h"
#include "curve/truth.h"
#include "curve/wav_reader.h"

namespace fs = std::filesystem;

namespace {

constexpr int STATUS_FAILED = 1;
constexpr int STATUS_USAGE = 2;
constexpr int STATUS_UNWRITTEN = 3;
constexpr int STATUS_STOPPED = 130;
// The text each file keys, line after line, and the mark the decoder locks on before it.
constexpr const char* SENTENCE = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789";
// The longest --text: a day of keying at the fastest speed.
constexpr size_t LONGEST_TEXT = 1 << 20;
// Failures in a row, with no file read yet, after which a decoder is taken to fail on every file.
constexpr int FAILURES_BEFORE_GIVING_UP = 5;
// Of a decoder's output, bytes kept for each character keyed (a reading of every character twice
// over, with its line ends), besides a margin.
constexpr size_t OUTPUT_BYTES_PER_CHARACTER = 8;
constexpr size_t OUTPUT_MARGIN_BYTES = 65536;
// Open files a job may hold at once: its two pipes and their ends while a program starts, the
// files it reads and the tables; with room to spare.
constexpr int FILES_A_JOB = 8;
constexpr int FILES_BESIDE_JOBS = 64;

// Ctrl-C, a kill, a hang-up, or a decoder that fails on every file: the run stops, keeping what
// was finished.
std::atomic<bool> halting{false};
void OnStop(int) { halting = true; }

using curve::Formatted;

// A line of ours that names what came from outside (a path, a part's plan, a decoder's words), with
// every control character shown as \xNN: nothing in it can change what the terminal does.
std::string Shown(const std::string& line) {
  std::string shown;
  for (const char character : line) {
    const auto c = static_cast<unsigned char>(character);
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
    shown += c < 0x20 || c == 0x7f ? std::string(escaped) : std::string(1, character);
  }
  return shown;
}

// Lines of the sentence enough for `seconds` of keying: a frame is seven and a half elements, the
// figures and letters shifts about the digits two more a line.
std::string PangramText(double seconds, int elementMs) {
  const double lineS = (std::strlen(SENTENCE) + 4) * 7.5 * elementMs * 1e-3;
  const auto lines = static_cast<int>(std::max(1.0, std::ceil(seconds / lineS)));
  std::string text;
  for (int i = 0; i < lines; ++i) text += std::string(SENTENCE) + "\r\n";
  return text;
}

// A line of someone else's words, fit for one line of ours: control characters shown as \xNN,
// and no longer than a line.
std::string OneLine(const std::string& text) {
  std::string line;
  for (const char character : text) {
    const auto c = static_cast<unsigned char>(character);
    if (c == '\n' && !line.empty()) break;
    if (c < 0x20 || c == 0x7f) {
      if (c != '\n') line += Formatted("\\x%02x", c);
    } else {
      line += static_cast<char>(c);
    }
    if (line.size() > 200) return line + "...";
  }
  return line;
}

// The first line of a file, as OneLine makes it; empty where there is none.
std::string FirstLineOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find_first_not_of(" \t\r") != std::string::npos) return OneLine(line);
  }
  return "";
}

struct Point {
  std::string channel;
  double snrDb = 0;
  // Each decoder's files scored, by their place (0, 1, ...: the seed less the first), as they came in.
  std::vector<std::vector<std::pair<int, curve::FileCount>>> scored;
  int launched = 0;
  int done = 0;
  // A decoder's files scored in the order of their seeds, whichever finished first: the rate and
  // its interval are the same sums, in the same order, on every run of the plan and every part.
  std::vector<curve::FileCount> Files(size_t decoder) const {
    std::vector<std::pair<int, curve::FileCount>> inOrder = scored[decoder];
    std::sort(inOrder.begin(), inOrder.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<curve::FileCount> files;
    for (const auto& [file, count] : inOrder) files.push_back(count);
    return files;
  }
};

struct Job {
  size_t point;
  int file;  // 0, 1, ...: its seed is the first seed and this
};

struct Row {
  // ok, cut (scored, the reading cut at twice the text), failed, timeout, or stopped (not kept)
  std::string status = "ok";
  double realisedDb = NAN;
  long clipped = -1;
  curve::Score score;
  std::string why;   // where it failed, why
  std::string kind;  // and what failed, in a few words
};

Row Stopped() {
  Row row;
  row.status = "stopped";
  return row;
}

std::string TimeText(double seconds) {
  const auto s = static_cast<long>(std::lround(seconds));
  if (s < 60) return std::to_string(s) + " s";
  if (s < 3600) return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
  return std::to_string(s / 3600) + " h " + std::to_string(s % 3600 / 60) + " min";
}

class Curve {
 public:
  Curve(const curve::CurveOptions& options, curve::Keying keying, std::string program, std::string folder,
        std::string here, std::string keyed, int jobs)
      : options_(options),
        keying_(keying),
        program_(std::move(program)),
        folder_(std::move(folder)),
        here_(std::move(here)),
        keyed_(std::move(keyed)),
        jobs_(jobs) {
    for (const std::string& channel : options.channels) {
      for (double snr : options.snrsDb)
        points_.push_back(
            {channel, snr,
             std::vector<std::vector<std::pair<int, curve::FileCount>>>(options.decoders.size()), 0, 0});
    }
    looks_ = curve::LooksOf(options_);
  }

  // Runs every file, as many at once as the jobs; false where it was stopped.
  bool Run() {
    points_.shrink_to_fit();
    const int first =
        options_.untilCiPercent > 0 ? std::min(curve::FIRST_SEEDS, options_.mostSeeds) : options_.seeds;
    // A seed for every point before the next seed: the first rows tell of every point. A part of
    // the plan launches its own files alone, each with its seed and place in the whole.
    for (int file = 0; file < first; ++file) {
      for (size_t p = 0; p < points_.size(); ++p) {
        if (curve::InShard(options_.shard, options_.shards, options_.untilCiPercent > 0, p, points_.size(),
                           file))
          Launch(p, file);
      }
    }
    began_ = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int i = 0; i < jobs_; ++i) workers.emplace_back([this, i] { Work(i); });
    for (std::thread& worker : workers) worker.join();
    if (tty_) std::fputs("\r\x1b[K", stderr);
    return !halting;
  }

  // The tables of the rows so far, as --merge makes them of parts: by point, seed and decoder,
  // whichever finished first.
  bool Tables(curve::Merged& tables, std::string& problem) const {
    return curve::MakeTables(options_, kept_, tables, problem);
  }

  // Each file's row goes to `path` as it comes in, so that whatever ends the run leaves them.
  bool OpenRows(const std::string& path, std::string& error) {
    rows_.open(path, std::ios::trunc);
    rows_ << (Labelled() ? "decoder," : "") << curve::POINTS_HEADER;
    rows_.flush();
    if (!rows_) {
      error = "cannot write " + path + ": " + std::strerror(errno);
      return false;
    }
    return true;
  }

  int FilesDone() const { return filesDone_; }
  int FilesFailed() const { return filesFailed_; }
  int FilesClipped() const { return filesClipped_; }
  int FilesCut() const { return filesCut_; }
  const std::vector<std::string>& Reasons() const { return reasons_; }
  // Where the run gave up on a decoder that fails on every file, what it said.
  const std::string& GaveUp() const { return gaveUp_; }
  // The files under way when the run stopped: not whole, to be removed.
  std::set<std::string> UnderWay() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return underWay_;
  }

 private:
  bool Labelled() const { return !options_.decoders.front().label.empty(); }

 public:
  // The run listens through `sound`, job j on `sinks[j]` (or all on --device).
  void ListenThrough(curve::SoundServer& sound, std::vector<std::string> sinks) {
    sound_ = &sound;
    sinks_ = std::move(sinks);
  }

 private:
  void Launch(size_t point, int file) {
    queue_.push_back({point, file});
    ++points_[point].launched;
  }

  // A job's decoders that stay running, one for each such decoder (null for the others): each
  // started with its first file, its messages in a log of the job's own.
  using Servers = std::vector<std::unique_ptr<curve::DecoderServer>>;
  Servers ServersOfJob(int job) const {
    Servers servers;
    for (const curve::CurveOptions::Decoder& decoder : options_.decoders) {
      if (!decoder.server) {
        servers.emplace_back();
        continue;
      }
      curve::FilledCommand command;
      std::string problem;  // the command was judged before the run
      curve::FillCommand(decoder.command, {}, command, problem);
      const std::string name = decoder.label.empty() ? "" : decoder.label + "-";
      servers.push_back(std::make_unique<curve::DecoderServer>(
          curve::ShellArgv(command), here_,
          folder_ + "/decoder-server-" + name + std::to_string(job + 1) + ".log"));
    }
    return servers;
  }

  void Work(int index) {
    const Servers servers = ServersOfJob(index);
    for (;;) {
      Job job{};
      std::string name;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        woken_.wait(lock, [this] { return halting || !queue_.empty() || running_ == 0; });
        if (halting || queue_.empty()) {
          woken_.notify_all();
          return;
        }
        job = queue_.front();
        queue_.pop_front();
        ++running_;
        name = NameOf(job);
        underWay_.insert(name);
      }
      const std::vector<Row> rows =
          RunFile(points_[job.point].channel, points_[job.point].snrDb, Seed(job), name, servers,
                  sinks_.empty() ? "" : sinks_[static_cast<size_t>(index)]);
      std::lock_guard<std::mutex> lock(mutex_);
      --running_;
      if (rows.front().status != "stopped") underWay_.erase(name);
      Took(job, rows);
      woken_.notify_all();
    }
  }

  long Seed(const Job& job) const { return options_.firstSeed + job.file; }

  std::string NameOf(const Job& job) const {
    return points_[job.point].channel + "_" + (points_[job.point].snrDb >= 0 ? "+" : "") +
           curve::SnrText(points_[job.point].snrDb) + "dB_" + std::to_string(Seed(job));
  }

  // A file's row in: kept, its point judged again, more seeds launched where its interval asks.
  // A file's rows in, a row a decoder: kept, its point judged again, more seeds launched where
  // its interval asks.
  void Took(const Job& job, const std::vector<Row>& rows) {
    Point& point = points_[job.point];
    ++point.done;
    if (rows.front().status == "stopped") return;
    ++filesDone_;
    for (size_t d = 0; d < rows.size(); ++d) TookRow(job, d, rows[d]);
    if (options_.untilCiPercent > 0 && point.done == point.launched && !halting) {
      // A point has files enough once every decoder's interval is enough, or it has the most.
      bool finished = point.launched >= options_.mostSeeds;
      bool enough = true;
      for (size_t d = 0; d < options_.decoders.size(); ++d) {
        const curve::PointRate rate = curve::RateOfFiles(point.Files(d), looks_);
        enough = enough && curve::IntervalIsEnough(rate, point.scored[d].size(), options_.untilCiPercent,
                                                   options_.floorPercent);
      }
      finished = finished || enough;
      if (!finished) {
        // Twice the files it has, all judged together once they are in: which seeds a point
        // takes depends on their files alone, never on which finished first.
        const int more = curve::FilesAtLook(2, point.launched, options_.mostSeeds) - point.launched;
        for (int i = 0; i < more; ++i) Launch(job.point, point.launched);
      }
    }
    if (tty_) Progress();
  }

  // One decoder's row of a file.
  void TookRow(const Job& job, size_t decoder, const Row& row) {
    Point& point = points_[job.point];
    const bool scored = row.status == "ok" || row.status == "cut";
    if (scored) {
      point.scored[decoder].push_back(
          {job.file, {static_cast<double>(row.score.characters), static_cast<double>(row.score.errors)}});
      ++filesScored_;
      failuresInARow_ = 0;
    } else {
      ++filesFailed_;
      reasons_.push_back(row.kind);
      ++failuresInARow_;
      if (filesScored_ == 0 && failuresInARow_ >= FAILURES_BEFORE_GIVING_UP && gaveUp_.empty()) {
        gaveUp_ = row.why;
        halting = true;
      }
    }
    filesClipped_ += row.clipped > 0 && decoder == 0;
    filesCut_ += row.status == "cut";
    std::ostringstream line;
    line << point.channel << ',' << curve::SnrText(point.snrDb) << ',' << Seed(job) << ','
         << (std::isnan(row.realisedDb) ? "" : Formatted("%.3f", row.realisedDb)) << ','
         << row.score.characters << ',' << row.score.errors << ',' << row.status << ','
         << (row.clipped < 0 ? "" : std::to_string(row.clipped)) << '\n';
    const std::string& label = options_.decoders[decoder].label;
    rows_ << (label.empty() ? "" : label + ",") << line.str();
    rows_.flush();
    curve::PointsRow kept;
    kept.decoder = label;
    kept.channel = point.channel;
    kept.snrDb = point.snrDb;
    kept.seed = Seed(job);
    kept.characters = static_cast<double>(row.score.characters);
    kept.errors = static_cast<double>(row.score.errors);
    kept.scored = scored;
    kept.line = line.str();
    kept_.push_back(kept);
  }

  // Files done of the plan, and the time left at the pace so far; on a terminal only.
  void Progress() {
    size_t planned = 0;
    for (const Point& point : points_) planned += static_cast<size_t>(point.launched);
    const double tookS = std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count();
    const size_t left = planned - std::min(planned, static_cast<size_t>(filesDone_));
    const std::string of = options_.untilCiPercent > 0 ? " of at least " : " of ";
    std::fprintf(stderr, "\r\x1b[Kmarbleton-curve: %d%s%zu files, %d failed; about %s left", filesDone_,
                 of.c_str(), planned, filesFailed_,
                 TimeText(tookS / std::max(1, filesDone_) * static_cast<double>(left)).c_str());
  }

  // One file made, read by each decoder and scored: a row a decoder, in their order. A file not
  // made whole is the same failed row for each.
  std::vector<Row> RunFile(const std::string& channel, double snrDb, long seed, const std::string& name,
                           const Servers& servers, const std::string& sink) {
    Row made_row;
    std::vector<std::string> make = MakeCommand(name, options_.sampleRate);
    make.insert(make.end(), {"--snr", curve::SnrText(snrDb), "--seed", std::to_string(seed)});
    if (channel != "none") make.insert(make.end(), {"--channel", channel});
    make.insert(make.end(), options_.with.begin(), options_.with.end());
    const auto began = std::chrono::steady_clock::now();
    curve::MadeFile made;
    curve::WavStream wav;
    if (!Make(make, name, made, wav, made_row)) return std::vector<Row>(options_.decoders.size(), made_row);
    made_row.realisedDb = made.summary.realisedDb;
    made_row.clipped = made.summary.clipped;
    // Decoders that listen hear the file played, all at once; the scores then have the file's time.
    std::vector<Heard> heard;
    if (options_.listen) {
      heard = Listen(name, made, wav, sink);
      if (halting) return std::vector<Row>(options_.decoders.size(), Stopped());
    }
    const auto deadline = (options_.listen ? std::chrono::steady_clock::now() : began) +
                          std::chrono::duration<double>(options_.timeoutS);
    const auto late = [&] { return halting.load() || std::chrono::steady_clock::now() > deadline; };
    std::vector<Row> rows;
    bool allRead = true;  // the file and its logs are kept where a decoder failed on it
    for (size_t d = 0; d < options_.decoders.size(); ++d) {
      Row row = made_row;
      std::string decoded;
      bool outputCut = false;
      const double leftS = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
      const bool read = options_.listen ? TakeHeard(name, d, heard[d], decoded, outputCut, row)
                                        : Read(name, d, made, wav, std::max(0.0, leftS), late, decoded,
                                               outputCut, row, servers[d].get());
      if (!read) {
        if (row.status == "stopped") return std::vector<Row>(options_.decoders.size(), row);
        rows.push_back(row);
        allRead = false;
        continue;
      }
      // Every file's truth named the curve's text, as CheckMadeFile made sure.
      row.score = curve::ScoreText(keyed_, decoded, late);
      if (row.score.stopped) {
        if (halting) return std::vector<Row>(options_.decoders.size(), Stopped());
        Failed(row, "timeout", "scoring took too long",
               "scoring " + name + ".wav took more than " + Formatted("%g", options_.timeoutS) + " s");
        rows.push_back(row);
        allRead = false;
        continue;
      }
      if (row.score.cut || outputCut) row.status = "cut";
      if (options_.keep) std::ofstream(folder_ + "/" + name + Own(d) + ".txt", std::ios::binary) << decoded;
      rows.push_back(row);
    }
    if (allRead && !options_.keep) {
      const std::string base = folder_ + "/" + name;
      for (const char* end : {".wav", ".csv", ".json", ".log"}) fs::remove(base + end);
      for (size_t d = 0; d < options_.decoders.size(); ++d) fs::remove(base + Own(d) + ".decoder.log");
    }
    return rows;
  }

  // What a decoder that listens heard of a file, or why it heard nothing.
  struct Heard {
    curve::Ran ran;
    bool endedItself = false;  // the decoder ended before the tail was over
    int gaps = 0;
    bool played = false;
    std::string error;
  };

  // The file played in real time on `sink`, every decoder listening to its monitor (or the serial
  // line) from before its first sample to the tail after its last.
  std::vector<Heard> Listen(const std::string& name, const curve::MadeFile& made, curve::WavStream& wav,
                            const std::string& sink) {
    std::vector<Heard> heard(options_.decoders.size());
    const std::string source = (options_.device.empty() ? sink : options_.device) + ".monitor";
    std::vector<std::unique_ptr<curve::Gathered>> listening;
    for (size_t d = 0; d < options_.decoders.size(); ++d) {
      listening.push_back(std::make_unique<curve::Gathered>());
      const bool started =
          options_.serialDevice.empty()
              ? listening.back()->StartProgram(curve::ShellArgv(CommandFor(name, d, made, source)), here_,
                                               folder_ + "/" + name + Own(d) + ".decoder.log",
                                               {"PULSE_SOURCE=" + source}, heard[d].error)
              : listening.back()->StartSerial(options_.serialDevice, options_.serialBaud, heard[d].error);
      if (!started) listening.back().reset();
    }
    // A moment for each decoder to find the source, then the file, then its tail.
    std::this_thread::sleep_for(std::chrono::duration<double>(options_.settleS));
    std::vector<size_t> from;
    for (const auto& each : listening) from.push_back(each ? each->Size() : 0);
    const curve::SoundServer::Played played =
        sound_->Play(options_.device.empty() ? sink : options_.device, wav, halting);
    for (double waited = 0; waited < options_.tailS && !halting; waited += 0.05)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const size_t longest = keyed_.size() * OUTPUT_BYTES_PER_CHARACTER + OUTPUT_MARGIN_BYTES;
    for (size_t d = 0; d < heard.size(); ++d) {
      heard[d].played = played.whole;
      heard[d].gaps = played.gaps;
      if (!played.error.empty()) heard[d].error = played.error;
      if (listening[d]) {
        heard[d].ran = listening[d]->End(from[d], longest);
        heard[d].endedItself = listening[d]->EndedItself();
      }
    }
    return heard;
  }

  // A decoder's reading of a file it heard, or false with the row failed or stopped.
  bool TakeHeard(const std::string& name, size_t decoder, const Heard& heard, std::string& decoded,
                 bool& outputCut, Row& row) {
    if (halting) {
      row = Stopped();
      return false;
    }
    if (!heard.error.empty()) {
      Failed(row, "failed", "the file could not be heard", name + ".wav could not be heard: " + heard.error);
      return false;
    }
    if (!heard.played) {
      Failed(row, "failed", "the file could not be played", name + ".wav was not played to its end");
      return false;
    }
    if (heard.gaps > 0) {
      Failed(row, "gap", "the sound output had a gap",
             "the sound output ran dry " + std::to_string(heard.gaps) + " time" +
                 (heard.gaps == 1 ? "" : "s") + " while " + name +
                 ".wav played: the row is marked gap, not scored as " + Who(decoder) + "'s");
      return false;
    }
    // A decoder that listens hears until it is ended: one that ended by itself, however it ended,
    // did not hear the file to its tail, and its reading is not one of the file.
    if (heard.endedItself && heard.ran.outcome == curve::Ran::kExited && heard.ran.status == 0) {
      Failed(row, "failed", "the decoder failed",
             Who(decoder) + " ended by itself while " + name + ".wav played (exit status 0)");
      return false;
    }
    return Take(heard.ran, name, decoder, "", decoded, outputCut, row, [&](const std::string& how) {
      return Who(decoder) + " ended while " + name + ".wav played (" + how + ")";
    });
  }

  // A decoder as the lines say it: by its label, where it has one.
  std::string Who(size_t decoder) const {
    const curve::CurveOptions::Decoder& named = options_.decoders[decoder];
    return std::string(named.server ? "the decoder server" : "the decoder") +
           (named.label.empty() ? "" : " " + named.label);
  }

  // What a decoder's files are called after the file's name: ".LABEL", or nothing for one
  // decoder without a label.
  std::string Own(size_t decoder) const {
    const std::string& label = options_.decoders[decoder].label;
    return label.empty() ? "" : "." + label;
  }

  // marbleton's command for the file `name` at `rate`, keyed after the lead-in, without noise or
  // channel.
  std::vector<std::string> MakeCommand(const std::string& name, int rate) const {
    return {program_,       "--wav",  name + ".wav",        "--truth",   name + ".csv",  "--summary",
            name + ".json", "--rate", std::to_string(rate), "--lead-in", options_.leadIn};
  }

  // marbleton makes the file; false, with the row failed, where it did not make it whole.
  bool Make(const std::vector<std::string>& make, const std::string& name, curve::MadeFile& made,
            curve::WavStream& wav, Row& row) {
    const std::string base = folder_ + "/" + name;
    const std::string keys = std::string("A") + keying_.shiftKey + keying_.speedKey;
    const curve::Ran ran = curve::RunProgram(make, folder_, keys, base + ".log", options_.timeoutS, halting);
    if (ran.outcome == curve::Ran::kStopped) {
      row = Stopped();
      return false;
    }
    // A test's good end is status 1; anything else, or a file not whole, is no file to score.
    std::string why;
    if (ran.outcome != curve::Ran::kExited || ran.status != 1) {
      const std::string said = FirstLineOf(base + ".log");
      why = ran.outcome == curve::Ran::kTimedOut
                ? "it took more than " + Formatted("%g", options_.timeoutS) + " s"
            : ran.outcome == curve::Ran::kExited    ? "exit status " + std::to_string(ran.status)
            : ran.outcome == curve::Ran::kSignalled ? std::string("signal ") + strsignal(ran.status)
                                                    : ran.error;
      if (!said.empty()) why += ": " + said;
    } else if (curve::CheckMadeFile(base, keyed_, wav, made, why)) {
      return true;
    }
    Failed(row, "failed", "marbleton could not make the file whole",
           "marbleton could not make " + name + ".wav whole (" + why + ")");
    return false;
  }

  // The decoder's command for the file `name`; heard from `source` where the run listens.
  curve::FilledCommand CommandFor(const std::string& name, size_t decoder, const curve::MadeFile& made,
                                  const std::string& source = "") const {
    curve::FilledCommand command;
    std::string problem;  // the placeholders were judged before the run
    std::vector<curve::Placeholder> values = Values(name + ".wav", made.truth);
    if (options_.listen) values.push_back({"source", source});
    curve::FillCommand(options_.decoders[decoder].command, values, command, problem);
    return command;
  }

  // The file read by the ideal detector or the decoder, in at most `timeoutS`: its reading and
  // whether the decoder's output was cut, or false with the row failed or stopped.
  bool Read(const std::string& name, size_t decoder, const curve::MadeFile& made, curve::WavStream& wav,
            double timeoutS, const std::function<bool()>& late, std::string& decoded, bool& outputCut,
            Row& row, curve::DecoderServer* server) {
    const std::string base = folder_ + "/" + name;
    if (options_.decoders[decoder].command == "ideal" && !server) {
      std::string error;
      if (curve::IdealTextOfFile(wav, made.truth, decoded, error, late)) return true;
      if (halting) {
        row = Stopped();
      } else if (late()) {
        Failed(row, "timeout", "the ideal detector took too long",
               "the ideal detector took more than " + Formatted("%g", options_.timeoutS) + " s on " + name +
                   ".wav");
      } else {
        Failed(row, "failed", "the sound could not be read", "cannot read " + base + ".wav: " + error);
      }
      return false;
    }
    const size_t longest = keyed_.size() * OUTPUT_BYTES_PER_CHARACTER + OUTPUT_MARGIN_BYTES;
    if (server) return ReadByServer(name, decoder, made, timeoutS, decoded, outputCut, row, *server, longest);
    const std::string log = base + Own(decoder) + ".decoder.log";
    const curve::Ran read = curve::RunProgram(curve::ShellArgv(CommandFor(name, decoder, made)), here_, "",
                                              log, timeoutS, halting, longest);
    return Take(read, name, decoder, " and was ended", decoded, outputCut, row, [&](const std::string& how) {
      const std::string said = FirstLineOf(log);
      return Who(decoder) + " failed on " + name + ".wav (" + how + ")" + (said.empty() ? "" : ": " + said);
    });
  }

  // How a decoder's run ended, as a line says it: its exit status, its signal, or why it could not
  // be started.
  static std::string HowItEnded(const curve::Ran& ran) {
    return ran.outcome == curve::Ran::kNotStarted  ? ran.error
           : ran.outcome == curve::Ran::kSignalled ? std::string("signal ") + strsignal(ran.status)
           : ran.status < 0                        ? std::string("its output ended")
                                                   : "exit status " + std::to_string(ran.status);
  }

  // A decoder's run taken: its reading, or false with the row stopped, timed out (said with
  // `afterTimeout`) or failed (said as `failedLine` makes it of how it ended).
  template <typename FailedLine>
  bool Take(const curve::Ran& read, const std::string& name, size_t decoder, const std::string& afterTimeout,
            std::string& decoded, bool& outputCut, Row& row, FailedLine failedLine) {
    if (read.outcome == curve::Ran::kStopped) {
      row = Stopped();
      return false;
    }
    if (read.outcome == curve::Ran::kTimedOut) {
      Failed(row, "timeout", "the decoder took too long",
             Who(decoder) + " took more than " + Formatted("%g", options_.timeoutS) + " s on " + name +
                 ".wav" + afterTimeout);
      return false;
    }
    if (read.outcome != curve::Ran::kExited || read.status != 0) {
      Failed(row, "failed", "the decoder failed", failedLine(HowItEnded(read)));
      return false;
    }
    decoded = read.output;
    outputCut = read.cut;
    return true;
  }

  // The file handed to the job's decoder that stays running: a line of its path, tones, speed and
  // rate apart by tabs; its reading up to the line that ends it.
  bool ReadByServer(const std::string& name, size_t decoder, const curve::MadeFile& made, double timeoutS,
                    std::string& decoded, bool& outputCut, Row& row, curve::DecoderServer& server,
                    size_t longest) {
    std::string request;
    for (const curve::Placeholder& value : Values(name + ".wav", made.truth))
      request += (request.empty() ? "" : "\t") + value.value;
    const curve::Ran read = server.Ask(request, timeoutS, halting, longest);
    return Take(read, name, decoder, " and was ended (it starts again for the next file)", decoded, outputCut,
                row, [&](const std::string& how) {
                  return Who(decoder) + " ended on " + name + ".wav before its reading's end (" + how +
                         "); it starts again for the next file";
                });
  }

  std::vector<curve::Placeholder> Values(const std::string& wav,
                                         const std::vector<curve::TruthRow>& truth) const {
    const curve::KeyedTones tones = curve::TonesOf(truth);
    return {{"wav", folder_ + "/" + wav},
            {"mark", Formatted("%.2f", tones.markHz)},
            {"space", Formatted("%.2f", tones.spaceHz)},
            {"baud", Formatted("%.2f", 1000.0 / keying_.elementMs)},
            {"rate", std::to_string(options_.sampleRate)}};
  }

  Row& Failed(Row& row, const std::string& status, const std::string& kind, const std::string& why) {
    row.status = status;
    row.kind = kind;
    row.why = why;
    row.score = {};
    if (!halting) Say(why);
    return row;
  }

 public:
  // One line of what went wrong, on a line of its own under the progress.
  void Say(const std::string& line) {
    const std::lock_guard<std::mutex> lock(sayMutex_);
    std::fprintf(stderr, "%smarbleton-curve: %s\n", tty_ ? "\r\x1b[K" : "", Shown(line).c_str());
  }

  // A clean file (no noise, no channel) named `name` at `rate`; false, with the row failed or
  // stopped, where marbleton did not make it whole.
  bool MakeClean(const std::string& name, int rate, curve::MadeFile& made, curve::WavStream& wav, Row& row) {
    return Make(MakeCommand(name, rate), name, made, wav, row);
  }

  // The dry run's one file: clean, read by each decoder, scored and told.
  int DryRun() {
    const std::string name = "clean";
    const std::string base = folder_ + "/" + name;
    curve::MadeFile made;
    curve::WavStream wav;
    Row row;
    if (!MakeClean(name, options_.sampleRate, made, wav, row))
      return row.status == "stopped" ? STATUS_STOPPED : STATUS_FAILED;
    const Servers servers = ServersOfJob(0);
    for (size_t d = 0; d < options_.decoders.size(); ++d) {
      const curve::CurveOptions::Decoder& decoder = options_.decoders[d];
      const std::string who = decoder.label.empty() ? "" : " " + decoder.label;
      if (decoder.server) {
        std::printf("the decoder server%s, in %s:\n  %s\n", who.c_str(), here_.c_str(),
                    decoder.command.c_str());
      } else if (decoder.command == "ideal") {
        std::printf("the ideal detector%s on %s.wav\n", who.c_str(), base.c_str());
      } else {
        const curve::FilledCommand command = CommandFor(name, d, made);
        std::string shown = "sh -c " + curve::ShellQuoted(command.script) + " marbleton-curve";
        for (const std::string& value : command.values) shown += " " + curve::ShellQuoted(value);
        std::printf("the decoder%s's command, in %s:\n  %s\n", who.c_str(), here_.c_str(), shown.c_str());
      }
      std::fflush(stdout);
      std::string decoded;
      bool outputCut = false;
      if (!Read(
              name, d, made, wav, options_.timeoutS, [] { return halting.load(); }, decoded, outputCut, row,
              servers[d].get())) {
        return row.status == "stopped" ? STATUS_STOPPED : STATUS_FAILED;
      }
      const curve::Score score = curve::ScoreText(curve::KeyedText(made.truth), decoded);
      std::printf("it read:\n%s%s", decoded.c_str(), decoded.empty() || decoded.back() != '\n' ? "\n" : "");
      std::printf(
          "score: %zu errors in %zu characters (%.2f%%), with no noise; the file, its truth and the reading "
          "are in %s\n",
          score.errors, score.characters,
          100.0 * static_cast<double>(score.errors) /
              std::max<double>(1, static_cast<double>(score.characters)),
          folder_.c_str());
      std::ofstream(base + Own(d) + ".txt", std::ios::binary) << decoded;
    }
    return 0;
  }

 private:
  const curve::CurveOptions& options_;
  curve::Keying keying_;
  std::string program_;
  std::string folder_;
  std::string here_;
  std::string keyed_;
  std::vector<Point> points_;
  int looks_ = 1;
  std::deque<Job> queue_;
  std::mutex mutex_;
  std::condition_variable woken_;
  int running_ = 0;
  int filesDone_ = 0;
  int filesScored_ = 0;
  int filesFailed_ = 0;
  int filesClipped_ = 0;
  int filesCut_ = 0;
  int failuresInARow_ = 0;
  std::vector<std::string> reasons_;
  std::string gaveUp_;
  std::set<std::string> underWay_;
  std::ofstream rows_;
  std::vector<curve::PointsRow> kept_;
  // Where the run listens: the sound server, and each job's sink.
  curve::SoundServer* sound_ = nullptr;
  std::vector<std::string> sinks_;
  std::mutex sayMutex_;
  std::chrono::steady_clock::time_point began_;
  const bool tty_ = isatty(STDERR_FILENO) != 0;
  const int jobs_;
};

// The marbleton beside this program, else the one on PATH.
std::string ProgramBeside() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (!error) {
    const fs::path beside = self.parent_path() / "marbleton";
    if (access(beside.c_str(), X_OK) == 0) return beside.string();
  }
  return "marbleton";
}

int Refuse(const std::string& problem) {
  std::fprintf(stderr, "marbleton-curve: %s\nTry 'marbleton-curve --help' for more information.\n",
               Shown(problem).c_str());
  return STATUS_USAGE;
}

// What was said on standard output reached it, or the status says it did not (a reader that went
// away, a full disk): a good run's status is never left on a line that was lost.
int Ending(int status) {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
  std::fprintf(stderr, "marbleton-curve: cannot write standard output: %s\n", std::strerror(errno));
  return STATUS_UNWRITTEN;
}

// The signals that stop a run, taken; one ignored when the program started (nohup, a shell's
// background job) stays ignored.
void TakeStops() {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction was {};
    sigaction(signal, nullptr, &was);
    if (was.sa_handler == SIG_IGN) continue;
    struct sigaction stop {};
    stop.sa_handler = OnStop;
    sigaction(signal, &stop, nullptr);
  }
}

// As many jobs as the open files allow, the soft limit raised to the hard one first; said where
// it is fewer than asked.
int JobsTheFilesAllow(int asked) {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return asked;
  if (files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    getrlimit(RLIMIT_NOFILE, &files);
  }
  const auto most = static_cast<long>(std::min<rlim_t>(files.rlim_cur, 1 << 20));
  const long allowed = std::max(1L, (most - FILES_BESIDE_JOBS) / FILES_A_JOB);
  if (asked <= allowed) return asked;
  std::fprintf(
      stderr,
      "marbleton-curve: %d jobs need more open files than the limit of %ld allows; running %ld jobs\n", asked,
      most, allowed);
  return static_cast<int>(allowed);
}

// The words of --with, paths among them made to mean what they mean here: a --qrm-text FILE (or a
// shortening of it) is the file where the curve was started, not where marbleton makes its files.
std::vector<std::string> WithHere(const std::vector<std::string>& with) {
  std::vector<std::string> words = with;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    const size_t equals = word.find('=');
    const std::string option = word.substr(0, equals);
    if (option.size() < 6 || std::string("--qrm-text").rfind(option, 0) != 0) continue;
    if (equals != std::string::npos) {
      const std::string path = word.substr(equals + 1);
      if (!path.empty()) words[i] = option + "=" + fs::absolute(path).string();
    } else if (i + 1 < words.size()) {
      words[i + 1] = fs::absolute(words[i + 1]).string();
    }
  }
  return words;
}

// marbleton judges the options of --with once, before anything is made, with every option the
// curve gives each file beside them: one of those given again (whole or shortened) is refused as
// twice given. It runs as it runs for a file, in a folder of its own, its input at an end at once:
// a second of sound, and every file it was given read.
bool JudgeWith(const curve::CurveOptions& options, const std::string& program, std::string& problem) {
  static const char* const OWN[] = {"--wav", "--truth", "--summary", "--rate",
                                    "--snr", "--seed",  "--lead-in", "--channel"};
  std::string whole = "--with";
  for (const std::string& word : options.with) whole += " " + word;
  // The user's words last, so that an option of theirs left without its value is said as such,
  // in their words alone, not as one that took the curve's next option for its value.
  std::vector<std::string> judge{program,      "--wav",     "judge.wav",
                                 "--truth",    "judge.csv", "--summary",
                                 "judge.json", "--rate",    std::to_string(options.sampleRate),
                                 "--snr",      "0",         "--seed",
                                 "1",          "--lead-in", "1",
                                 "--channel",  "flat"};
  judge.insert(judge.end(), options.with.begin(), options.with.end());
  std::error_code noTemporary;
  std::string folder = (fs::temp_directory_path(noTemporary) / "marbleton-curve-with-XXXXXX").string();
  if (!mkdtemp(folder.data())) {
    problem = "--with: cannot make a folder to try the options in: " + std::string(std::strerror(errno));
    return false;
  }
  const std::atomic<bool> never{false};
  const curve::Ran judged = curve::RunProgram(judge, folder, "", folder + "/said.log", 60, never);
  const std::string line = FirstLineOf(folder + "/said.log");
  // The file they make must be one the curve reads (--raw, --format iq16 make others).
  curve::WavStream made;
  std::string unread;
  const bool readable = made.Open(folder + "/judge.wav", unread);
  fs::remove_all(folder, noTemporary);
  // A test's end, as a file's: the options are taken.
  if (judged.outcome == curve::Ran::kExited && judged.status == 1) {
    if (readable) return true;
    problem = whole + ": marbleton's files would be ones the curve does not read (" + unread + ")";
    return false;
  }
  // What marbleton says of a shortened option of the curve's own, given again, is said as the
  // curve's.
  for (const char* own : OWN) {
    if (line == std::string("marbleton: ") + own + " is given more than once") {
      problem = whole + ": " + own + " is the curve's own to give each file";
      return false;
    }
  }
  if (judged.outcome == curve::Ran::kExited && judged.status == 0) {
    problem = whole + ": --help, --version and --list-devices are marbleton's own, not for its files";
  } else {
    problem = "--with: " + (line.empty() ? std::string("marbleton does not take these options") : line);
  }
  return false;
}

// The whole of a small file of text; false, with the reason, where it is not one.
bool ReadText(const std::string& path, std::string& text, std::string& problem) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat about {};
  if (fd < 0 || fstat(fd, &about) != 0) {
    problem = "--text " + path + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  if (!S_ISREG(about.st_mode) || about.st_size <= 0 || static_cast<size_t>(about.st_size) > LONGEST_TEXT) {
    close(fd);
    problem = "--text " + path + ": the text is a file of 1 byte to 1 MiB";
    return false;
  }
  text.resize(static_cast<size_t>(about.st_size));
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = read(fd, text.data() + got, text.size() - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  text.resize(got);
  if (text.empty()) problem = "--text " + path + ": the text is a file of 1 byte to 1 MiB";
  return !text.empty();
}

// The folder --out names, made where missing and locked for the run, in `folder` (its absolute
// path). 0, or the status of a run that cannot begin.
int LockOutFolder(const curve::CurveOptions& options, std::string& folder) {
  std::error_code error;
  fs::create_directories(options.out, error);
  if (error || !fs::is_directory(options.out)) {
    std::fprintf(stderr, "marbleton-curve: cannot make %s: %s\n", Shown(options.out).c_str(),
                 (error ? error.message() : std::string("it is not a folder")).c_str());
    return STATUS_USAGE;
  }
  folder = fs::absolute(options.out).lexically_normal().string();
  // One run a folder at a time: a second would mix its tables with the first's. The lock is the
  // process's until it ends.
  const int lock = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) {
    std::fprintf(stderr, "marbleton-curve: %s is being used by another run of marbleton-curve\n",
                 Shown(folder).c_str());
    return STATUS_USAGE;
  }
  return 0;
}

// The output's folder locked for the run (LockOutFolder), its files/ folder emptied and given the
// text every file keys and the delay value. 0, or the status of a run that cannot begin.
int TakeOutFolder(const curve::CurveOptions& options, const std::string& text, std::string& folder) {
  if (const int status = LockOutFolder(options, folder)) return status;
  std::error_code error;
  // The files of an earlier run in the same folder are its, not this one's.
  const std::string files = folder + "/files";
  fs::remove_all(files, error);
  fs::create_directories(files, error);
  std::ofstream keyedText(files + "/testryry.dat", std::ios::binary);
  keyedText << text;
  std::ofstream calibration(files + "/marbleton.cfg");
  calibration << "1000";
  keyedText.close();
  calibration.close();
  if (error || !keyedText || !calibration) {
    std::fprintf(stderr, "marbleton-curve: cannot write in %s\n", Shown(files).c_str());
    fs::remove_all(files, error);
    return STATUS_UNWRITTEN;
  }
  return 0;
}

// What every file keys, as the truth names it, into `keyed`: from one clean file first, which the
// dry run reads, and every file's truth must name the same. -1, or the status the run ends with
// (the dry run's among them).
int FirstClean(const curve::CurveOptions& options, const curve::Keying& keying, const std::string& program,
               const std::string& files, const std::string& here, std::string& keyed) {
  Curve first(options, keying, program, files, here, "", 1);
  if (options.dryRun) {
    const int status = first.DryRun();
    fs::remove(files + "/testryry.dat"), fs::remove(files + "/marbleton.cfg");
    return Ending(status);
  }
  curve::MadeFile made;
  curve::WavStream wav;
  Row row;
  if (!first.MakeClean("first", 8000, made, wav, row)) {
    // What it said is in its log, which stays; nothing else of the run does.
    for (const char* end : {".wav", ".csv", ".json"}) fs::remove(files + "/first" + end);
    fs::remove(files + "/testryry.dat"), fs::remove(files + "/marbleton.cfg");
    return row.status == "stopped" ? STATUS_STOPPED : STATUS_FAILED;
  }
  keyed = curve::KeyedText(made.truth);
  for (const char* end : {".wav", ".csv", ".json", ".log"}) fs::remove(files + "/first" + end);
  if (keyed.empty()) {
    std::error_code error;
    fs::remove_all(files, error);
    return Refuse("--text " + options.textPath +
                  ": nothing in it has a teleprinter code, so no file would key anything");
  }
  return -1;
}

// The files under way when the run stopped are not whole; without --keep, no file stays, but for
// the logs of the files that failed, which the lines said point to.
void ClearFiles(Curve& curve, const std::string& files, bool keep) {
  std::error_code error;
  for (const std::string& name : curve.UnderWay()) {
    for (const char* end : {".wav", ".csv", ".json", ".log", ".decoder.log", ".txt"})
      fs::remove(files + "/" + name + end);
  }
  fs::remove(files + "/testryry.dat"), fs::remove(files + "/marbleton.cfg");
  // A decoder server's log that holds nothing says nothing.
  for (const fs::directory_entry& entry : fs::directory_iterator(files, error)) {
    if (entry.path().filename().string().rfind("decoder-server-", 0) == 0 &&
        fs::file_size(entry.path(), error) == 0)
      fs::remove(entry.path(), error);
  }
  if (!keep) {
    for (const fs::directory_entry& entry : fs::directory_iterator(files, error)) {
      const std::string name = entry.path().filename().string();
      if (name.size() < 4 || name.compare(name.size() - 4, 4, ".log") != 0) fs::remove(entry.path(), error);
    }
  }
  fs::remove(files, error);  // where nothing is left in it
}

// What the files were, beyond their scores: clipped, cut readings, and the failures by kind.
void TellFiles(const Curve& curve) {
  if (curve.FilesClipped() > 0) {
    std::fprintf(stderr,
                 "marbleton-curve: %d of %d files clipped (points.csv's clipped column counts each one's "
                 "samples); a level "
                 "below full scale (--with '--level -20') or float samples (--with '--format float') keep "
                 "the sound whole\n",
                 curve.FilesClipped(), curve.FilesDone());
  }
  if (curve.FilesCut() > 0) {
    std::fprintf(stderr,
                 "marbleton-curve: %d readings were more than twice as long as the text: cut there and "
                 "scored as every character wrong (status cut)\n",
                 curve.FilesCut());
  }
  if (curve.FilesFailed() > 0) {
    // Why, by kind.
    std::vector<std::pair<std::string, int>> kinds;
    for (const std::string& kind : curve.Reasons()) {
      auto at = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.first == kind; });
      if (at == kinds.end())
        kinds.push_back({kind, 1});
      else
        ++at->second;
    }
    std::string told;
    for (const auto& [kind, count] : kinds)
      told += (told.empty() ? "" : "; ") + std::to_string(count) + ": " + kind;
    std::fprintf(stderr, "marbleton-curve: %d files failed and were not scored (%s)\n", curve.FilesFailed(),
                 told.c_str());
  }
}

std::string WriteMerged(const curve::Merged& tables, const curve::CurveOptions& options,
                        const curve::Keying& keying, const std::string& folder,
                        std::vector<std::string>& unwritten);

// The tables and the plot, as far as the run went: every file finished is in them. What could not
// be written is in `unwritten`, a line each; the plot's file, or empty, is returned.
std::string WriteTables(Curve& curve, const curve::CurveOptions& options, const curve::Keying& keying,
                        const std::string& folder, std::vector<std::string>& unwritten) {
  std::string problem;
  curve::Merged tables;
  curve.Tables(tables, problem);  // its own rows are the plan's files, each once
  return WriteMerged(tables, options, keying, folder, unwritten);
}

// The tables, and the plot of their points.
std::string WriteMerged(const curve::Merged& tables, const curve::CurveOptions& options,
                        const curve::Keying& keying, const std::string& folder,
                        std::vector<std::string>& unwritten) {
  std::string problem;
  if (!curve::WriteWhole(folder + "/points.csv", tables.pointsTable, problem)) unwritten.push_back(problem);
  if (!curve::WriteWhole(folder + "/curve.csv", tables.curveTable, problem)) unwritten.push_back(problem);
  if (!tables.pairedTable.empty()) {
    if (!curve::WriteWhole(folder + "/paired.csv", tables.pairedTable, problem)) unwritten.push_back(problem);
    if (!curve::WriteWhole(folder + "/paired-snr.csv", tables.pairedSnrTable, problem))
      unwritten.push_back(problem);
  }
  std::string note;
  const std::string picture = curve::Plot(folder, tables.points, curve::DecodersNamed(options),
                                          keying.elementMs * 1e-3, note, options.snrIn);
  if (!note.empty()) {
    if (picture.empty() && note.rfind("gnuplot is not installed", 0) != 0) {
      unwritten.push_back(note);
    } else {
      std::fprintf(stderr, "marbleton-curve: %s\n", Shown(note).c_str());
    }
  }
  for (const std::string& line : unwritten)
    std::fprintf(stderr, "marbleton-curve: %s\n", Shown(line).c_str());
  return picture;
}

// --merge: the parts' tables as one run of their plan writes them, and its plot, into --out.
int Merge(const curve::CurveOptions& options) {
  curve::Merged merged;
  curve::CurveOptions plan;
  std::string problem;
  if (!curve::MergeParts(options.parts, merged, plan, problem)) return Refuse(problem);
  // A merge writes the tables a run writes: into a folder that no run is using.
  std::string folder;
  if (const int status = LockOutFolder(options, folder)) return status;
  std::vector<std::string> unwritten;
  curve::Keying keying{};
  curve::KeyingOf(curve::CurveOptions{}.shiftHz, plan.speed, keying);
  const std::string picture = WriteMerged(merged, plan, keying, folder, unwritten);
  if (!unwritten.empty()) return STATUS_UNWRITTEN;
  size_t files = 0;
  for (const curve::CurvePoint& point : merged.points) files += static_cast<size_t>(point.files);
  std::printf("%zu parts merged, %zu files scored: %s/curve.csv%s\n", options.parts.size(), files,
              Shown(folder).c_str(), picture.empty() ? "" : Shown(", " + picture).c_str());
  // The parts' failed files are the whole plan's, as one run says them: its status too.
  if (merged.failed > 0) {
    std::fprintf(stderr,
                 "marbleton-curve: %d rows of the parts are of files that failed and were not scored\n",
                 merged.failed);
  }
  return Ending(merged.failed > 0 ? STATUS_FAILED : 0);
}

}  // namespace

// How the run ended, said, and its status: given up, stopped, its tables not written, or whole
// (the part's plan then says it finished).
int Ended(Curve& curve, const curve::CurveOptions& options, const std::string& keyed, const std::string& plan,
          const std::string& folder, const std::vector<std::string>& unwritten, const std::string& picture,
          int jobs, double tookS, bool whole) {
  std::string problem;
  if (!curve.GaveUp().empty()) {
    std::fprintf(stderr,
                 "marbleton-curve: stopped: the first %d files all failed, none was read; the last: %s\n",
                 FAILURES_BEFORE_GIVING_UP, curve.GaveUp().c_str());
    return unwritten.empty() ? STATUS_FAILED : STATUS_UNWRITTEN;
  }
  if (!whole) {
    std::fprintf(stderr,
                 "marbleton-curve: stopped; the %d files finished are in %s/points.csv and %s/curve.csv\n",
                 curve.FilesDone(), Shown(folder).c_str(), Shown(folder).c_str());
    return STATUS_STOPPED;
  }
  if (!unwritten.empty()) return STATUS_UNWRITTEN;
  if (options.shards > 0 &&
      !curve::WriteWhole(
          plan, curve::PlanText(options, keyed, options.shard, options.shards) + curve::PLAN_FINISHED,
          problem)) {
    std::fprintf(stderr, "marbleton-curve: %s\n", Shown(problem).c_str());
    return STATUS_UNWRITTEN;
  }
  std::printf("%d files (%d failed) in %.1f s, %.2f files a second with %d %s: %s/curve.csv%s\n",
              curve.FilesDone(), curve.FilesFailed(), tookS, curve.FilesDone() / std::max(tookS, 1e-9), jobs,
              jobs == 1 ? "job" : "jobs", Shown(folder).c_str(),
              picture.empty() ? "" : Shown(", " + picture).c_str());
  return Ending(curve.FilesFailed() > 0 ? STATUS_FAILED : 0);
}

// The sound server the files play through, and a null sink for each job (or --device, there);
// false, with `problem` in one line, where there is none.
bool Listening(const curve::CurveOptions& options, int jobs, curve::SoundServer& sound,
               std::vector<std::string>& sinks, std::string& problem) {
  if (!sound.Connect(problem)) {
    problem = "--listen: " + problem;
    return false;
  }
  if (!options.device.empty()) {
    if (!sound.HasSink(options.device)) {
      problem = "--device " + options.device + ": the sound server has no output of that name";
      return false;
    }
    sinks.assign(1, options.device);
    return true;
  }
  for (int j = 0; j < jobs; ++j) {
    sinks.push_back("marbleton-curve-" + std::to_string(getpid()) + "-" + std::to_string(j + 1));
    if (!sound.MakeSink(sinks.back(), options.sampleRate, problem)) {
      problem = "--listen: " + problem;
      return false;
    }
  }
  return true;
}

// Whether every decoder's command is one that can be run: its placeholders its own; false, with
// `problem` in one line, where one is not.
bool DecodersRun(const curve::CurveOptions& options, std::string& problem) {
  curve::FilledCommand check;
  if (!options.serialDevice.empty()) return true;  // the terminal unit is the decoder
  // A decoder server is handed each file's path on a line, its fields apart by tabs.
  const bool server = std::any_of(options.decoders.begin(), options.decoders.end(),
                                  [](const curve::CurveOptions::Decoder& decoder) { return decoder.server; });
  if (server && fs::absolute(options.out).string().find_first_of("\t\n") != std::string::npos) {
    problem = "--out " + options.out +
              ": a decoder server is handed each file's path on a line apart by tabs, and this folder's path "
              "holds a tab or a line end";
    return false;
  }
  for (const curve::CurveOptions::Decoder& decoder : options.decoders) {
    if (decoder.server && !curve::FillCommand(decoder.command, {}, check, problem)) {
      problem = "--decoder-server " + decoder.command +
                ": its command takes no placeholders; each file's path, tones, speed and rate come on its "
                "standard input, a line a file";
      return false;
    }
    if (!decoder.server && decoder.command != "ideal" &&
        !curve::FillCommand(decoder.command,
                            options.listen ? std::vector<curve::Placeholder>{{"wav", ""},
                                                                             {"mark", ""},
                                                                             {"space", ""},
                                                                             {"baud", ""},
                                                                             {"rate", ""},
                                                                             {"source", ""}}
                                           : std::vector<curve::Placeholder>{{"wav", ""},
                                                                             {"mark", ""},
                                                                             {"space", ""},
                                                                             {"baud", ""},
                                                                             {"rate", ""}},
                            check, problem)) {
      return false;
    }
  }
  return true;
}

int main(int argc, char** argv) {
  if (argc > 0 && std::strcmp(argv[0], curve::REAPER_NAME) == 0) curve::RunReaper(argc, argv);
  curve::CurveOptions options;
  std::string problem;
  if (!curve::ParseCurveOptions(argc - 1, argv + 1, options, problem)) return Refuse(problem);
  if (options.action == curve::CurveOptions::kHelp) {
    std::fputs(curve::CurveUsage(), stdout);
    return 0;
  }
  if (options.action == curve::CurveOptions::kVersion) {
    std::printf("marbleton-curve %s\n", MARBLETON_VERSION);
    return 0;
  }
  if (options.merge) return Merge(options);
  curve::Keying keying{};
  curve::KeyingOf(options.shiftHz, options.speed, keying);
  if (!DecodersRun(options, problem)) return Refuse(problem);
  // Paths mean what they mean here: the decoder runs here, the program and --with's files are found
  // from here, though marbleton makes its files in the output's folder.
  std::error_code noHere;
  const std::string here = fs::current_path(noHere).string();
  std::string program = options.program.empty() ? ProgramBeside() : options.program;
  if (program.find('/') != std::string::npos) program = fs::absolute(program).lexically_normal().string();
  options.with = WithHere(options.with);
  std::string text = PangramText(options.seconds, keying.elementMs);
  if (!options.textPath.empty() && !ReadText(options.textPath, text, problem)) return Refuse(problem);
  if (!options.with.empty() && !JudgeWith(options, program, problem)) return Refuse(problem);
  std::string folder;
  if (const int status = TakeOutFolder(options, text, folder)) return status;
  const std::string files = folder + "/files";
  // A decoder that ends before it has read its input leaves a pipe that takes nothing: its write
  // fails, and ends nothing here.
  signal(SIGPIPE, SIG_IGN);
  TakeStops();

  // A real output, or a serial line, is one; a null sink is each job's own.
  const bool one = options.listen && (!options.device.empty() || !options.serialDevice.empty());
  const int jobs =
      one ? 1
          : JobsTheFilesAllow(options.jobs > 0
                                  ? options.jobs
                                  : static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
  curve::SoundServer sound;
  std::vector<std::string> sinks;
  if (options.listen && !Listening(options, jobs, sound, sinks, problem)) {
    std::error_code error;
    fs::remove_all(files, error);
    return Refuse(problem);
  }
  std::string keyed;
  if (const int status = FirstClean(options, keying, program, files, here, keyed); status >= 0) return status;
  // A part of the plan says which, and what the plan is, for --merge; it says it finished at the end.
  const std::string plan = folder + "/plan.txt";
  if (options.shards > 0 &&
      !curve::WriteWhole(plan, curve::PlanText(options, keyed, options.shard, options.shards), problem)) {
    std::fprintf(stderr, "marbleton-curve: %s\n", Shown(problem).c_str());
    std::error_code error;
    fs::remove_all(files, error);
    return STATUS_UNWRITTEN;
  }
  Curve curve(options, keying, program, files, here, keyed, jobs);
  if (options.listen) curve.ListenThrough(sound, sinks);
  if (!curve.OpenRows(folder + "/points.csv", problem)) {
    std::fprintf(stderr, "marbleton-curve: %s\n", Shown(problem).c_str());
    std::error_code error;
    fs::remove_all(files, error);
    return STATUS_UNWRITTEN;
  }
  const auto began = std::chrono::steady_clock::now();
  const bool whole = curve.Run();
  const double tookS = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  ClearFiles(curve, files, options.keep);
  std::vector<std::string> unwritten;
  const std::string picture = WriteTables(curve, options, keying, folder, unwritten);
  TellFiles(curve);
  return Ended(curve, options, keyed, plan, folder, unwritten, picture, jobs, tookS, whole);
}
