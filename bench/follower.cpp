// How the renderer follows a sound card's clock, from its side: the request times of a real
// output recorded, then replayed through the follower, whose mapping of machine time to samples
// is compared with the card's clock (a null sink at 50000 Hz runs on the host's clock, so the
// right mapping is a straight line; at 48000 Hz its clock wanders, see soak.sh).
//
//   follower record SECONDS FILE [server|sdl [RATE]]
//       requests of the sound server's output (or SDL's) at RATE Hz (48000) to FILE
//   follower replay FILE [PPM [server|sdl [RATE]]]
//       the mapping over FILE's requests, the card PPM fast; each request was recorded at its
//       time on the output's own clock (SDL's already through its loop), so either output is
//       replayed alike
//   follower replay-answers FILE [PPM [RATE]]
//       the same over the requests that the server's client times from the server's answers in
//       FILE (as server_answers writes them), the card PPM fast
//
// Replay prints the rate the follower settled on, the slow wander of the mapping after the first
// 5 s (peak to peak, after a straight line is taken out; smoothed over +-0.25 s), the local
// residual about a straight line over +-0.25 s (p99), and the largest step of the mapping at a
// request.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hardware/event_queue.h"
#include "sound/live/audio_sink.h"
#include "sound/live/gap_ledger.h"
#include "sound/live/pulse/pulse_sink.h"
#include "sound/live/pulse/server_clock.h"
#include "sound/live/renderer.h"
#include "sound/live/sdl/sdl_sink.h"
#include "tests/support/program_settings.h"
#include "tests/support/render_log.h"

namespace {

int sampleRate = 48000;

int Record(double seconds, const std::string& path, bool sdl) {
  hw::EventQueue queue(16);
  sound::SoundSettings settings = test::ProgramSoundSettings();
  settings.synth.sampleRate = sampleRate;
  sound::Renderer renderer(queue, settings);
  test::RequestLog log(static_cast<size_t>(seconds * 400));
  renderer.Watch(&log);
  std::unique_ptr<sound::AudioSink> sink = sdl ? sound::MakeSdlSink() : sound::MakeSoundServerSink();
  std::string error;
  if (!sink->Start(renderer, sampleRate, error)) {
    std::fprintf(stderr, "follower: %s\n", error.c_str());
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  sink->Stop();
  std::ofstream out(path);
  for (const auto& request : log.Requests())
    out << request.hostNs << ' ' << request.position << ' ' << request.count << '\n';
  std::printf("%zu requests in %.0f s, each at its time on the output's clock\n", log.Requests().size(),
              seconds);
  return 0;
}

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1,
                         static_cast<size_t>(fraction * static_cast<double>(values.size())))];
}

// The card PPM fast: each host time that much sooner, counted from `firstNs`.
int64_t Sooner(int64_t ns, int64_t firstNs, double ppm) {
  return firstNs + static_cast<int64_t>(static_cast<double>(ns - firstNs) / (1 + ppm * 1e-6));
}

// A request as the output's clock times it.
struct Timed {
  sound::PlayTime play;
  int64_t position;
  int count;
};

// The requests as the server's client times them from the requests and answers that
// server_answers wrote, the card PPM fast.
std::vector<Timed> RequestsFromAnswers(const std::string& path, double ppm) {
  std::vector<Timed> requests;
  sound::ServerClock clock(sampleRate);
  std::ifstream in(path);
  int64_t firstNs = -1;
  for (std::string kind; in >> kind;) {
    if (kind == "W") {
      int64_t nowNs = 0, written = 0;
      int count = 0;
      if (!(in >> nowNs >> written >> count)) break;
      if (firstNs < 0) firstNs = nowNs;
      const auto requestNs = static_cast<double>(clock.RequestTime(Sooner(nowNs, firstNs, ppm), written));
      requests.push_back({{requestNs, clock.NsPerSample(), written > 0}, written, count});
    } else {
      int64_t askedNs = 0, answeredNs = 0, stampNs = 0, sinkUs = 0, transportUs = 0, readIndex = 0,
              writeIndex = 0;
      int synchronized = 0, playing = 0;
      if (!(in >> askedNs >> answeredNs >> stampNs >> sinkUs >> transportUs >> readIndex >> writeIndex >>
            synchronized >> playing))
        break;
      if (firstNs < 0 || !playing || !synchronized) continue;
      clock.ServerAnswer(readIndex, static_cast<uint64_t>(sinkUs),
                         static_cast<double>(Sooner(stampNs, firstNs, ppm)),
                         static_cast<double>(Sooner(askedNs, firstNs, ppm)),
                         static_cast<double>(Sooner(answeredNs, firstNs, ppm)));
    }
  }
  return requests;
}

int Replay(const std::string& path, double ppm, bool answers) {
  std::vector<Timed> requests;
  if (answers) {
    requests = RequestsFromAnswers(path, ppm);
  } else {
    // Recorded as the output's clock timed them, the card PPM fast.
    std::ifstream in(path);
    int64_t hostNs = 0, position = 0, firstNs = -1;
    for (int count = 0; in >> hostNs >> position >> count;) {
      if (firstNs < 0) firstNs = hostNs;
      requests.push_back({sound::PlayTime{static_cast<double>(Sooner(hostNs, firstNs, ppm)), 0, position > 0},
                          position, count});
    }
  }
  if (requests.size() < 100) {
    std::fprintf(stderr, "follower: too few requests in %s\n", path.c_str());
    return 1;
  }
  const auto first = static_cast<int64_t>(requests.front().play.hostNs);
  hw::EventQueue queue(16);
  sound::SoundSettings sound = test::ProgramSoundSettings();
  sound.synth.sampleRate = sampleRate;
  sound::LiveSettings settings;
  settings.latencyNs = 60'000'000;
  sound::Renderer renderer(queue, sound, settings);
  // The jumps of the output's clock, as the output counts them.
  sound::JumpCounter jumps(1e9 / sampleRate);
  std::vector<float> block;
  std::vector<double> t, mapped;  // seconds from the first request, the mapping there in us
  double largestStep = 0, lowLatency = 1e18, highLatency = -1e18;
  for (const auto& r : requests) {
    block.resize(static_cast<size_t>(r.count));
    // The mapping where it places the sound now: the latency before the request.
    const auto hostNs = static_cast<int64_t>(r.play.hostNs);
    const int64_t placing = hostNs - settings.latencyNs;
    const double before = renderer.MappedSampleOfTime(placing);
    renderer.Fill(block.data(), r.count, jumps.Counted(r.play, r.count));
    const double after = renderer.MappedSampleOfTime(placing);
    const double s = static_cast<double>(hostNs - first) * 1e-9;
    if (s > 2) largestStep = std::max(largestStep, std::abs(after - before));
    if (s > 5) {
      // How far ahead of what the output asks for the mapping places the host's now.
      const double latencyMs = (after - static_cast<double>(r.position)) * 1e3 / sampleRate;
      lowLatency = std::min(lowLatency, latencyMs);
      highLatency = std::max(highLatency, latencyMs);
    }
    t.push_back(s);
    mapped.push_back(after);
  }
  // The card's clock: samples at sampleRate (1 + ppm) on the host's clock.
  std::vector<double> ts, residualUs;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] < 5) continue;
    ts.push_back(t[i]);
    residualUs.push_back(mapped[i] / (sampleRate * (1 + ppm * 1e-6)) * 1e6 - t[i] * 1e6);
  }
  // A straight line out: what is left is how the mapping wanders against the card.
  const auto n = static_cast<double>(ts.size());
  double st = 0, sr = 0, stt = 0, str = 0;
  for (size_t i = 0; i < ts.size(); ++i)
    st += ts[i], sr += residualUs[i], stt += ts[i] * ts[i], str += ts[i] * residualUs[i];
  const double slope = (n * str - st * sr) / (n * stt - st * st), offset = (sr - slope * st) / n;
  for (size_t i = 0; i < ts.size(); ++i) residualUs[i] -= offset + slope * ts[i];
  std::vector<double> slow(ts.size()), local;
  size_t from = 0, to = 0;
  for (size_t i = 0; i < ts.size(); ++i) {
    while (ts[from] < ts[i] - 0.25) ++from;
    while (to < ts.size() && ts[to] <= ts[i] + 0.25) ++to;
    double a = 0, b = 0, ab = 0, aa = 0;
    for (size_t j = from; j < to; ++j) {
      const double x = ts[j] - ts[i];
      a += x, b += residualUs[j], ab += x * residualUs[j], aa += x * x;
    }
    const auto m = static_cast<double>(to - from);
    const double localSlope = m * aa - a * a > 0 ? (m * ab - a * b) / (m * aa - a * a) : 0;
    slow[i] = (b - localSlope * a) / m;
    local.push_back(std::abs(residualUs[i] - slow[i]));
  }
  const auto [low, high] = std::minmax_element(slow.begin(), slow.end());
  std::printf(
      "%zu requests over %.0f s, card %+.0f ppm: rate %+.2f ppm (%+.2f ppm off the card); after 5 s the slow "
      "wander "
      "%.1f us peak to peak, the local residual p99 %.2f us; largest step %.4f samples; the host's now %.1f "
      "to %.1f ms "
      "ahead of the request; %llu jumps of the clock\n",
      requests.size(), t.back(), ppm, renderer.RateCorrectionPpm(), renderer.RateCorrectionPpm() - ppm,
      *high - *low, Percentile(local, 0.99), largestStep, lowLatency, highLatency,
      static_cast<unsigned long long>(jumps.Read().count));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  constexpr int outputAt = 4;  // after SECONDS FILE, or FILE PPM
  const bool sdl = argc > outputAt && std::string(argv[outputAt]) == "sdl";
  if (argc > outputAt + 1) sampleRate = std::atoi(argv[outputAt + 1]);
  if (mode == "record" && argc >= 4 && sampleRate > 0) return Record(std::atof(argv[2]), argv[3], sdl);
  if (mode == "replay" && argc >= 3 && sampleRate > 0)
    return Replay(argv[2], argc > 3 ? std::atof(argv[3]) : 0, false);
  if (mode == "replay-answers" && argc >= 3) {
    if (argc > 4) sampleRate = std::atoi(argv[4]);
    if (sampleRate > 0) return Replay(argv[2], argc > 3 ? std::atof(argv[3]) : 0, true);
  }
  std::fprintf(stderr,
               "usage: follower record SECONDS FILE [server|sdl [RATE]] | follower replay FILE [PPM "
               "[server|sdl [RATE]]] | "
               "follower replay-answers FILE [PPM [RATE]]\n");
  return 2;
}
