// marbleton-curve: a decoder's character error rate against the SNR, over channels and seeds,
// with an interval for each point. marbleton makes every file (a keyed text, its truth and its
// summary), the decoder reads it, and the reading is scored against the truth; files are made
// and read on every core at once.
#include <signal.h>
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
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "curve/curve_options.h"
#include "curve/ideal_decoder.h"
#include "curve/plot.h"
#include "curve/runner.h"
#include "curve/scoring.h"
#include "curve/truth.h"
#include "curve/wav_reader.h"

namespace fs = std::filesystem;

namespace {

constexpr int STATUS_USAGE = 2;
constexpr int STATUS_STOPPED = 130;
// Seeds a point starts with where its interval decides how many it takes.
constexpr int FIRST_SEEDS = 3;
// The text each file keys, line after line, and the mark the decoder locks on before it.
constexpr const char* SENTENCE = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789";
constexpr double LEAD_IN_S = 1;

std::atomic<bool> stopping{false};
void OnStop(int) { stopping = true; }

std::string Formatted(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Lines of the sentence enough for `seconds` of keying: a frame is seven and a half elements, the
// figures and letters shifts about the digits two more a line.
std::string KeyedText(double seconds, int elementMs) {
  const double lineS = (std::strlen(SENTENCE) + 4) * 7.5 * elementMs * 1e-3;
  const auto lines = static_cast<int>(std::max(1.0, std::ceil(seconds / lineS)));
  std::string text;
  for (int i = 0; i < lines; ++i) text += std::string(SENTENCE) + "\r\n";
  return text;
}

// The number after `key` in the summary, past "realised"; NAN where it is null or missing.
double RealisedSnr(const std::string& path) {
  std::ifstream in(path);
  const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t realised = json.find("\"realised\"");
  const size_t at = realised == std::string::npos ? realised : json.find("\"snr_db\": ", realised);
  if (at == std::string::npos || json.compare(at + 10, 4, "null") == 0) return NAN;
  return std::atof(json.c_str() + at + 10);
}

struct Point {
  std::string channel;
  double snrDb = 0;
  std::vector<curve::FileCount> files;
  int launched = 0;
  int done = 0;
  bool finished = false;
};

struct Job {
  size_t point;
  int seed;
};

struct Row {
  std::string status = "ok";  // ok, failed, timeout, or stopped (not kept)
  double realisedDb = NAN;
  curve::Score score;
};

Row Stopped() {
  Row row;
  row.status = "stopped";
  return row;
}

class Curve {
 public:
  Curve(const curve::CurveOptions& options, curve::Keying keying, std::string program, std::string folder, int jobs)
      : options_(options), keying_(keying), program_(std::move(program)), folder_(std::move(folder)), jobs_(jobs) {
    for (const std::string& channel : options.channels) {
      for (double snr : options.snrsDb) points_.push_back({channel, snr, {}, 0, 0, false});
    }
  }

  // Runs every file, as many at once as the jobs; false where it was stopped.
  bool Run() {
    points_.shrink_to_fit();
    const int first = options_.untilCiPercent > 0 ? std::min(FIRST_SEEDS, options_.mostSeeds) : options_.seeds;
    // A seed for every point before the next seed: the first rows tell of every point.
    for (int seed = 1; seed <= first; ++seed) {
      for (size_t p = 0; p < points_.size(); ++p) Launch(p, seed);
    }
    std::vector<std::thread> workers;
    for (int i = 0; i < jobs_; ++i) workers.emplace_back([this] { Work(); });
    for (std::thread& worker : workers) worker.join();
    if (tty_) std::fputs("\n", stderr);
    return !stopping;
  }

  std::vector<curve::CurvePoint> Points() const {
    std::vector<curve::CurvePoint> curve;
    for (const Point& point : points_) {
      const curve::PointRate rate = curve::RateOfFiles(point.files);
      double characters = 0;
      for (const curve::FileCount& file : point.files) characters += file.characters;
      curve.push_back({point.channel, point.snrDb, static_cast<int>(point.files.size()), characters, rate.rate,
                       rate.interval.low, rate.interval.high});
    }
    return curve;
  }

  // The rows again, in the order of the points and their seeds, whichever finished first.
  void SortRows(const std::string& path) {
    std::sort(kept_.begin(), kept_.end(), [](const Kept& a, const Kept& b) { return a.point != b.point ? a.point < b.point : a.seed < b.seed; });
    rows_.close();
    std::ofstream sorted(path + ".sorting");
    sorted << "channel,snr_db,seed,realised_snr_db,characters,errors,status\n";
    for (const Kept& row : kept_) sorted << row.line;
    sorted.close();
    if (sorted) std::rename((path + ".sorting").c_str(), path.c_str());
  }

  int FilesDone() const { return filesDone_; }
  int FilesFailed() const { return filesFailed_; }
  // Each file's row goes to `path` as it comes in, so that whatever ends the run leaves them.
  bool OpenRows(const std::string& path, std::string& error) {
    rows_.open(path);
    if (!rows_) {
      error = "cannot write " + path + ": " + std::strerror(errno);
      return false;
    }
    rows_ << "channel,snr_db,seed,realised_snr_db,characters,errors,status\n";
    rows_.flush();
    return true;
  }

 private:
  void Launch(size_t point, int seed) {
    queue_.push_back({point, seed});
    ++points_[point].launched;
  }

  void Work() {
    for (;;) {
      Job job{};
      {
        std::unique_lock<std::mutex> lock(mutex_);
        woken_.wait(lock, [this] { return stopping || !queue_.empty() || running_ == 0; });
        if (stopping || queue_.empty()) {
          woken_.notify_all();
          return;
        }
        job = queue_.front();
        queue_.pop_front();
        ++running_;
      }
      const Row row = RunFile(points_[job.point].channel, points_[job.point].snrDb, job.seed);
      std::lock_guard<std::mutex> lock(mutex_);
      --running_;
      Took(job, row);
      woken_.notify_all();
    }
  }

  // A file's row in: kept, its point judged again, more seeds launched where its interval asks.
  void Took(const Job& job, const Row& row) {
    Point& point = points_[job.point];
    ++point.done;
    if (row.status == "stopped") return;
    ++filesDone_;
    if (row.status == "ok") {
      point.files.push_back({static_cast<double>(row.score.characters), static_cast<double>(row.score.errors)});
    } else {
      ++filesFailed_;
    }
    std::ostringstream line;
    line << point.channel << ',' << Formatted("%g", point.snrDb) << ',' << job.seed << ','
         << (std::isnan(row.realisedDb) ? "" : Formatted("%.3f", row.realisedDb)) << ',' << row.score.characters << ','
         << row.score.errors << ',' << row.status << '\n';
    rows_ << line.str();
    rows_.flush();
    kept_.push_back({job.point, job.seed, line.str()});
    if (options_.untilCiPercent > 0 && point.done == point.launched && !stopping) {
      const curve::PointRate rate = curve::RateOfFiles(point.files);
      const double half = (rate.interval.high - rate.interval.low) / 2;
      const bool narrow = point.files.size() >= 2 && rate.rate > 0 && half <= options_.untilCiPercent / 100 * rate.rate;
      const bool belowFloor = !point.files.empty() && rate.interval.high < options_.floorPercent / 100;
      point.finished = narrow || belowFloor || point.launched >= options_.mostSeeds;
      if (!point.finished) {
        // Twice the files it has, all judged together once they are in: which seeds a point
        // takes depends on their files alone, never on which finished first.
        const int more = std::min(point.launched, options_.mostSeeds - point.launched);
        for (int i = 0; i < more; ++i) Launch(job.point, point.launched + 1);
      }
    }
    if (tty_) {
      size_t finished = 0;
      for (const Point& other : points_) finished += other.finished || (options_.untilCiPercent == 0 && other.done == other.launched);
      std::fprintf(stderr, "\rmarbleton-curve: %d files, %d failed; %zu of %zu points done", filesDone_, filesFailed_, finished,
                   points_.size());
    }
  }

  // One file made, read by the decoder and scored.
  Row RunFile(const std::string& channel, double snrDb, int seed) {
    Row row;
    const std::string name = channel + "_" + Formatted("%+g", snrDb) + "dB_" + std::to_string(seed);
    const std::string base = folder_ + "/" + name;
    std::vector<std::string> make = {program_, "--wav", name + ".wav", "--truth", name + ".csv", "--summary", name + ".json",
                                     "--rate", std::to_string(options_.sampleRate), "--snr", Formatted("%g", snrDb), "--seed",
                                     std::to_string(seed), "--lead-in", Formatted("%g", LEAD_IN_S)};
    if (channel != "none") make.insert(make.end(), {"--channel", channel});
    make.insert(make.end(), options_.with.begin(), options_.with.end());
    const std::string keys = std::string("A") + keying_.shiftKey + keying_.speedKey;
    const curve::Ran made = curve::RunProgram(make, folder_, keys, base + ".log", options_.timeoutS, stopping);
    if (made.outcome == curve::Ran::kStopped) return Stopped();
    if (made.outcome != curve::Ran::kExited || made.status > 1 || !fs::exists(base + ".wav")) {
      Say("marbleton could not make " + name + ".wav" + (made.error.empty() ? "" : " (" + made.error + ")") +
          "; what it said is in " + base + ".log");
      row.status = "failed";
      return row;
    }
    const std::vector<curve::TruthRow> truth = curve::ReadTruth(base + ".csv");
    const std::string keyed = curve::KeyedText(truth);
    row.realisedDb = RealisedSnr(base + ".json");
    std::string decoded;
    if (options_.decoder == "ideal") {
      std::vector<float> samples;
      int rate = 0;
      std::string error;
      if (!curve::ReadWavSamples(base + ".wav", samples, rate, error)) {
        Say("cannot read " + base + ".wav: " + error);
        row.status = "failed";
        return row;
      }
      decoded = curve::IdealText(samples, rate, truth);
    } else {
      const curve::KeyedTones tones = curve::TonesOf(truth);
      std::string command, problem;
      curve::FillCommand(options_.decoder,
                         {{"wav", fs::absolute(base + ".wav").string()},
                          {"mark", Formatted("%.2f", tones.markHz)},
                          {"space", Formatted("%.2f", tones.spaceHz)},
                          {"baud", Formatted("%.2f", 1000.0 / keying_.elementMs)},
                          {"rate", std::to_string(options_.sampleRate)}},
                         command, problem);
      const curve::Ran read = curve::RunProgram({"/bin/sh", "-c", command}, folder_, "", base + ".decoder.log",
                                                options_.timeoutS, stopping);
      if (read.outcome == curve::Ran::kStopped) return Stopped();
      if (read.outcome == curve::Ran::kTimedOut) {
        Say("the decoder took more than " + Formatted("%g", options_.timeoutS) + " s on " + name + ".wav and was ended");
        row.status = "timeout";
        return row;
      }
      if (read.outcome != curve::Ran::kExited || read.status != 0) {
        Say("the decoder failed on " + name + ".wav (" +
            (read.outcome == curve::Ran::kExited ? "exit status " + std::to_string(read.status)
             : read.outcome == curve::Ran::kSignalled ? std::string("signal ") + strsignal(read.status)
                                                       : read.error) +
            "); what it said is in " + base + ".decoder.log");
        row.status = "failed";
        return row;
      }
      decoded = read.output;
    }
    row.score = curve::ScoreText(keyed, decoded);
    if (options_.keep) {
      std::ofstream(base + ".txt", std::ios::binary) << decoded;
    } else {
      for (const char* end : {".wav", ".csv", ".json", ".log", ".decoder.log"}) fs::remove(base + end);
    }
    return row;
  }

  // One line of what went wrong, on a line of its own under the progress.
  void Say(const std::string& line) {
    const std::lock_guard<std::mutex> lock(sayMutex_);
    std::fprintf(stderr, "%smarbleton-curve: %s\n", tty_ ? "\r\x1b[K" : "", line.c_str());
  }

  const curve::CurveOptions& options_;
  curve::Keying keying_;
  std::string program_;
  std::string folder_;
  std::vector<Point> points_;
  std::deque<Job> queue_;
  std::mutex mutex_;
  std::condition_variable woken_;
  int running_ = 0;
  int filesDone_ = 0;
  int filesFailed_ = 0;
  std::ofstream rows_;
  struct Kept {
    size_t point;
    int seed;
    std::string line;
  };
  std::vector<Kept> kept_;
  std::mutex sayMutex_;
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
  std::fprintf(stderr, "marbleton-curve: %s\nTry 'marbleton-curve --help' for more information.\n", problem.c_str());
  return STATUS_USAGE;
}

}  // namespace

int main(int argc, char** argv) {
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
  curve::Keying keying{};
  curve::KeyingOf(options.shiftHz, options.speed, keying);
  std::string check;
  if (options.decoder != "ideal" && !curve::FillCommand(options.decoder, {{"wav", ""}, {"mark", ""}, {"space", ""}, {"baud", ""}, {"rate", ""}}, check, problem)) {
    return Refuse(problem);
  }
  const std::string program = options.program.empty() ? ProgramBeside() : options.program;
  // Options given for every file are marbleton's to judge, once, before anything is made: with
  // --version it reads them all and makes nothing.
  if (!options.with.empty()) {
    std::vector<std::string> judge{program};
    judge.insert(judge.end(), options.with.begin(), options.with.end());
    judge.insert(judge.end(), {"--wav", "judge.wav", "--rate", std::to_string(options.sampleRate), "--version"});
    std::error_code noTemp;
    fs::path temporary = fs::temp_directory_path(noTemp);
    if (noTemp) temporary = "/tmp";
    std::string saidPath = (temporary / "marbleton-curve-with-XXXXXX").string();
    char* said = saidPath.data();
    const int saidFd = mkstemp(said);
    if (saidFd >= 0) close(saidFd);
    const std::atomic<bool> never{false};
    const curve::Ran judged = curve::RunProgram(judge, ".", "", saidFd >= 0 ? said : "", 30, never);
    std::string line;
    if (saidFd >= 0) {
      std::ifstream answer(said);
      std::getline(answer, line);
      unlink(said);
    }
    if (judged.outcome != curve::Ran::kExited || judged.status != 0) {
      return Refuse("--with: " + (line.empty() ? std::string("marbleton does not take these options") : line));
    }
  }
  std::error_code error;
  fs::create_directories(options.out, error);
  if (error || !fs::is_directory(options.out)) {
    std::fprintf(stderr, "marbleton-curve: cannot make %s: %s\n", options.out.c_str(),
                 (error ? error.message() : std::string("it is not a folder")).c_str());
    return STATUS_USAGE;
  }
  const std::string folder = fs::absolute(options.out).lexically_normal().string();
  const std::string files = folder + "/files";
  fs::create_directories(files, error);
  {
    std::ofstream text(files + "/testryry.dat", std::ios::binary);
    text << KeyedText(options.seconds, keying.elementMs);
    std::ofstream(files + "/marbleton.cfg") << "1000";
    if (!text) {
      std::fprintf(stderr, "marbleton-curve: cannot write in %s\n", files.c_str());
      return STATUS_USAGE;
    }
  }
  // A decoder that ends before it has read its input leaves a pipe that takes nothing: its write
  // fails, and ends nothing here.
  signal(SIGPIPE, SIG_IGN);
  struct sigaction stop {};
  stop.sa_handler = OnStop;
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGHUP, &stop, nullptr);
  // Ctrl-\ too: the decoders under way are in process groups of their own, and would go on
  // without us.
  sigaction(SIGQUIT, &stop, nullptr);

  const int jobs = options.jobs > 0 ? options.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  Curve curve(options, keying, program, files, jobs);
  if (!curve.OpenRows(folder + "/points.csv", problem)) {
    std::fprintf(stderr, "marbleton-curve: %s\n", problem.c_str());
    return STATUS_USAGE;
  }
  const auto began = std::chrono::steady_clock::now();
  const bool whole = curve.Run();
  const double tookS = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  // The points as far as they went: every file finished is in them.
  curve.SortRows(folder + "/points.csv");
  const std::vector<curve::CurvePoint> points = curve.Points();
  std::ofstream table(folder + "/curve.csv");
  table << "channel,snr_db,files,characters,cer,ci_low,ci_high\n";
  for (const curve::CurvePoint& point : points) {
    table << point.channel << ',' << Formatted("%g", point.snrDb) << ',' << point.files << ',' << point.characters << ','
          << Formatted("%.6g", point.rate) << ',' << Formatted("%.6g", point.low) << ',' << Formatted("%.6g", point.high) << '\n';
  }
  table.close();
  std::string note;
  const std::string picture = curve::Plot(folder, points, options.decoder, keying.elementMs * 1e-3, note);
  if (!note.empty()) std::fprintf(stderr, "marbleton-curve: %s\n", note.c_str());
  if (!whole) {
    std::fprintf(stderr, "marbleton-curve: stopped; the %d files finished are in %s/points.csv and %s/curve.csv\n",
                 curve.FilesDone(), folder.c_str(), folder.c_str());
    return STATUS_STOPPED;
  }
  std::printf("%d files (%d failed) in %.1f s, %.2f files a second with %d %s: %s/curve.csv%s\n", curve.FilesDone(),
              curve.FilesFailed(), tookS, curve.FilesDone() / std::max(tookS, 1e-9), jobs, jobs == 1 ? "job" : "jobs", folder.c_str(),
              picture.empty() ? "" : (", " + picture).c_str());
  return curve.FilesFailed() > 0 ? 1 : 0;
}
