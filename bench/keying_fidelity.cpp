// How exact the keyed signal is, at every shift and speed: the port writes on machine time,
// how far the program's thread lags behind it, the sound against the channel model driven by
// the ideal write times (zero crossing by zero crossing), the mark/space boundaries against the
// ideal element clock, and what minimodem decodes; minimodem's own transmitter beside ours.
//
// keying_fidelity [--loaded] [--text TEXT] [--row SHIFT MS]
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hardware/machine_time.h"
#include "keying/keyer.h"
#include "sound/live/audio_sink.h"
#include "sound/live/sound_system.h"
#include "tests/support/capture_sink.h"
#include "tests/support/edges.h"
#include "tests/support/program_settings.h"
#include "tests/support/recording.h"

namespace {

constexpr int RATE = 48000;
constexpr double NS_PER_SAMPLE = 1e9 / RATE;
// Where the idle tone is not the mark of the shift, a decoder finds no mark of its own before
// the first start element; this lead-in gives it characters to lock on.
constexpr const char* LEAD_IN = "RYRY RYRY ";

struct StampedWrite {
  int64_t machineNs;
  int64_t lagNs;  // how far the host's clock was past machine time when the write was made
  uint16_t port;
  uint8_t value;
};

// Passes every write on to the emulated speaker and keeps its stamp.
class Tee final : public hw::PortDevice {
 public:
  Tee(hw::EmulatedSpeaker& speaker, const hw::MachineTime& machine) : speaker_(speaker), machine_(machine) {
    writes.reserve(1 << 16);
  }
  void Write(uint16_t port, uint8_t value) override {
    speaker_.Write(port, value);
    const int64_t now = machine_.NowNs();
    writes.push_back({now, hw::SystemClock().NowNs() - (machine_.PacingOriginNs() + now), port, value});
  }
  uint8_t Read(uint16_t port) override { return speaker_.Read(port); }
  std::vector<StampedWrite> writes;

 private:
  hw::EmulatedSpeaker& speaker_;
  const hw::MachineTime& machine_;
};

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(
      std::min<double>(static_cast<double>(values.size() - 1), p * static_cast<double>(values.size())))];
}

struct Line {
  double a, b;  // y = a + b x
};

Line Fit(const std::vector<double>& x, const std::vector<double>& y) {
  const double n = static_cast<double>(x.size());
  double mx = 0, my = 0;
  for (size_t i = 0; i < x.size(); ++i) mx += x[i], my += y[i];
  mx /= n, my /= n;
  double sxy = 0, sxx = 0;
  for (size_t i = 0; i < x.size(); ++i) sxy += (x[i] - mx) * (y[i] - my), sxx += (x[i] - mx) * (x[i] - mx);
  const double b = sxx > 0 ? sxy / sxx : 0;
  return {my - b * mx, b};
}

// Each point's distance from the straight line fitted to the points within `window` of it on
// either side: the fixed latency and the slow change of rate by which a sound card's clock is
// followed are taken out, everything quicker stays. `x` ascending.
std::vector<double> LocalResiduals(const std::vector<double>& x, const std::vector<double>& y,
                                   double window) {
  std::vector<double> residuals(x.size());
  const double x0 = x.empty() ? 0 : x.front(), y0 = y.empty() ? 0 : y.front();
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  size_t lo = 0, hi = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    while (hi < x.size() && x[hi] <= x[i] + window) {
      const double u = x[hi] - x0, v = y[hi] - y0;
      sx += u, sy += v, sxx += u * u, sxy += u * v;
      ++hi;
    }
    while (x[lo] < x[i] - window) {
      const double u = x[lo] - x0, v = y[lo] - y0;
      sx -= u, sy -= v, sxx -= u * u, sxy -= u * v;
      ++lo;
    }
    const double n = static_cast<double>(hi - lo);
    const double varX = sxx - sx * sx / n;
    const double b = varX > 0 ? (sxy - sx * sy / n) / varX : 0;
    const double a = (sy - b * sx) / n;
    residuals[i] = (y[i] - y0) - (a + b * (x[i] - x0));
  }
  return residuals;
}

// Mark/space boundaries in a recording: the crossing that begins the first half-cycle of the
// other tone. Half-cycles that are neither tone (a change, a restart) are passed over; the idle
// tone, where it is not the mark, counts as a tone of its own, so that the first start element is
// found too.
struct Boundary {
  double sample;
  bool toSpace;
};

std::vector<Boundary> Boundaries(const std::vector<double>& crossings, double markHz, double spaceHz,
                                 double idleHz, double* markMeasured = nullptr,
                                 double* spaceMeasured = nullptr) {
  std::vector<Boundary> boundaries;
  std::vector<double> markHalves, spaceHalves;
  auto near = [](double hz, double toneHz) { return std::abs(hz - toneHz) < toneHz * 0.03; };
  int last = -1;
  for (size_t i = 1; i < crossings.size(); ++i) {
    const double half = crossings[i] - crossings[i - 1];
    const double hz = RATE / (2 * half);
    const int tone = near(hz, markHz) ? 1 : near(hz, spaceHz) ? 0 : near(hz, idleHz) ? 2 : -1;
    if (tone < 0) continue;
    if (tone < 2) (tone ? markHalves : spaceHalves).push_back(half);
    if (last >= 0 && tone != last && tone < 2) boundaries.push_back({crossings[i - 1], tone == 0});
    last = tone;
  }
  // Whole periods: the two halves of mode 3 differ by a tick when the count is odd.
  if (markMeasured && !markHalves.empty()) *markMeasured = RATE / (2 * Percentile(markHalves, 0.5));
  if (spaceMeasured && !spaceHalves.empty()) *spaceMeasured = RATE / (2 * Percentile(spaceHalves, 0.5));
  return boundaries;
}

// The largest distance of a boundary from where a decoder's clock, started again at each
// frame's start edge, expects it, in microseconds.
double DecoderClockMaxUs(const std::vector<Boundary>& boundaries, double elementSamples) {
  std::vector<double> deviations;
  double frameStart = -1e18;
  for (const Boundary& boundary : boundaries) {
    const double offset = boundary.sample - frameStart;
    if (boundary.toSpace && offset > 6.5 * elementSamples) {
      frameStart = boundary.sample;
      continue;
    }
    deviations.push_back(std::abs(offset - std::round(offset / elementSamples) * elementSamples) *
                         NS_PER_SAMPLE / 1000);
  }
  return Percentile(deviations, 1.0);
}

struct Decoded {
  std::string text;
  std::string rate;
};

Decoded Decode(const std::string& wav, int markHz, double baud) {
  const test::Decoded decoded = test::MinimodemDecode(wav, markHz, baud);
  const size_t last = decoded.status.rfind("NOCARRIER");
  const size_t open = last == std::string::npos ? last : decoded.status.find('(', last);
  const size_t close = open == std::string::npos ? open : decoded.status.find(')', open);
  return {decoded.text, close == std::string::npos ? "-" : decoded.status.substr(open + 1, close - open - 1)};
}

struct Row {
  int shift;
  int bitTime;
};

void MeasureRow(const Row& row, const std::string& text, const std::string& scratch) {
  const auto markHz = static_cast<uint16_t>(1500 - row.shift);
  const uint16_t markDivisor = ToneDivisor(markHz);
  const double exactMark = 1331000.0 / markDivisor;
  const double exactSpace = 1331000.0 / ToneDivisor(1500);
  const double baud = 1000.0 / row.bitTime;
  const std::string sent = std::string(LEAD_IN) + text;

  // Our transmitter, as the program runs it: the keyer and tone layer on a machine paced to the
  // host's clock, the emulated speaker, the renderer, and a capture sink pulling at the host's
  // pace as a sound card would.
  hw::MachineTime machine(hw::SystemClock(), hw::Pacing::kRealTime);
  hw::InstallMachine(&machine);
  auto capture = std::make_unique<sound::CaptureSink>();
  sound::CaptureSink& sink = *capture;
  sound::SoundSystem sound(std::move(capture), machine, test::ProgramSoundSettings());
  sound.Open();
  Tee tee(sound.Speaker(), machine);
  hw::InstallPortDevice(&tee);
  keyerState = {};
  ToneOn(1330);
  machine.Advance(1'200'000'000);  // the idle tone, as at the menus
  const size_t firstWrite = tee.writes.size();
  for (char c : sent) {
    SendCharacter(static_cast<uint8_t>(c), markHz, static_cast<uint16_t>(row.bitTime),
                  static_cast<uint16_t>(row.shift), 1000);
  }
  ToneOff();
  const std::vector<std::string> told = sound.Finish(5);
  const uint64_t late = sound.GetRenderer().LateWrites();
  hw::InstallPortDevice(nullptr);
  const std::vector<StampedWrite>& writes = tee.writes;

  // 1. Port writes against the ideal element clock: from the first keyed write on, each write
  // should sit exactly on the units keyed before it, at a millisecond a unit.
  const int64_t t0 = writes[firstWrite].machineNs;
  const int stopUnits = row.bitTime + row.bitTime / 2;
  std::vector<int64_t> idealNs(writes.size());
  int64_t units = 0;
  int element = 0;
  bool lowNext = true;
  int64_t worstStampNs = 0;
  std::vector<double> lagUs;
  for (size_t i = 0; i < writes.size(); ++i) {
    if (i < firstWrite) {
      idealNs[i] = writes[i].machineNs;
      continue;
    }
    idealNs[i] = t0 + units * 1'000'000;
    worstStampNs = std::max(worstStampNs, std::abs(writes[i].machineNs - idealNs[i]));
    lagUs.push_back(static_cast<double>(writes[i].lagNs) / 1000);
    if (writes[i].port == 0x42) {
      if (!lowNext)
        units += element++ % 7 == 6 ? stopUnits : row.bitTime;  // each frame's seventh is the stop
      lowNext = !lowNext;
    }
  }

  // 2. The channel model driven by the ideal write times, and its transitions between the two
  // levels of the wave: each must be a zero crossing of the sound, a fixed delay later.
  std::vector<hw::PortEvent> ideal;
  for (size_t i = 0; i < writes.size(); ++i) ideal.push_back({idealNs[i], writes[i].port, writes[i].value});
  const std::vector<float>& samples = sink.Samples();
  const std::vector<double> crossings = test::ZeroCrossings(samples);
  const sound::Renderer& renderer = sound.GetRenderer();
  const test::EdgeMatch match = test::MatchEdges(
      test::WaveEdgesNs(ideal, t0), crossings,
      [&](double ns) { return renderer.SampleOfTime(static_cast<int64_t>(ns)); }, 8);
  const std::vector<double>& modelNs = match.edgesNs;
  const std::vector<double>& soundSamples = match.crossings;
  const size_t unmatched = match.missing;
  const Line fit = Fit(modelNs, soundSamples);
  std::vector<double> edgeUs;
  for (double residual : LocalResiduals(modelNs, soundSamples, 0.25e9)) {
    edgeUs.push_back(std::abs(residual) * NS_PER_SAMPLE / 1000);
  }
  const double unitError = 100 * (fit.b * NS_PER_SAMPLE - 1);

  // 3. Mark/space boundaries against the ideal element clock, mapped by the fit: each lies on an
  // edge up to half a period of the old tone after its element starts, as on the 8254.
  double markMeasured = NAN, spaceMeasured = NAN;
  const std::vector<Boundary> found =
      Boundaries(crossings, exactMark, exactSpace, 1331000.0 / 1000, &markMeasured, &spaceMeasured);
  struct Change {
    double ns;
    bool toSpace;
  };
  std::vector<Change> changes;  // element starts where the tone changes
  {
    bool lowByte = true, mark = true;
    uint16_t low = 0;
    for (size_t i = firstWrite; i < writes.size(); ++i) {
      if (writes[i].port != 0x42) continue;
      if (lowByte) low = writes[i].value;
      if (!lowByte) {
        const bool isMark = static_cast<uint16_t>(low | writes[i].value << 8) == markDivisor;
        if (isMark != mark) changes.push_back({static_cast<double>(idealNs[i]), !isMark});
        mark = isMark;
      }
      lowByte = !lowByte;
    }
  }
  // A divisor load takes effect at the end of the half-cycle under way, up to half a period of the
  // old tone later. A character's control word restarts the wave at once; a half-cycle of the mark
  // that it cuts short can be as long as one of the space, and then reads as space a half-cycle
  // of the space early.
  std::vector<double> boundaryUs;
  for (const Change& change : changes) {
    const double expected = fit.a + fit.b * change.ns;
    const double newHz = change.toSpace ? exactSpace : exactMark,
                 oldHz = change.toSpace ? exactMark : exactSpace;
    const double from = expected - 0.5 * RATE / newHz - 2, to = expected + 0.6 * RATE / oldHz;
    auto at = std::lower_bound(found.begin(), found.end(), from,
                               [](const Boundary& b, double x) { return b.sample < x; });
    while (at != found.end() && at->sample <= to && at->toSpace != change.toSpace) ++at;
    if (at != found.end() && at->sample <= to)
      boundaryUs.push_back((at->sample - expected) * NS_PER_SAMPLE / 1000);
  }
  const double halfCycleUs = 1e6 / (2 * exactMark);

  const std::string ours = scratch + "/ours.wav";
  std::string error;
  sink.WriteWav(ours, error);
  const double elementSamples = row.bitTime * RATE / 1000.0;
  const double oursDecoderUs = DecoderClockMaxUs(found, elementSamples);
  const Decoded oursDecoded = Decode(ours, markHz, baud);

  // 4. minimodem's transmitter, same text and settings, through the same finder.
  const std::string theirs = scratch + "/minimodem.wav";
  char rate[32];
  std::snprintf(rate, sizeof rate, "%.3f", baud);
  test::CommandOutput("printf '%s' '" + sent + "' | minimodem --tx --baudot --stopbits 1.5 -M " +
                      std::to_string(markHz) + " -S 1500 -R 48000 " + rate + " -f " + theirs +
                      " 2>/dev/null");
  const std::vector<float> reference = test::ReadWav(theirs);
  const std::vector<Boundary> theirBoundaries =
      Boundaries(test::ZeroCrossings(reference), markHz, 1500, markHz);
  const double theirsDecoderUs = DecoderClockMaxUs(theirBoundaries, elementSamples);
  const Decoded theirsDecoded = Decode(theirs, markHz, baud);

  const bool exact = oursDecoded.text == sent;
  std::string leadInRead = oursDecoded.text.size() >= text.size()
                               ? oursDecoded.text.substr(0, oursDecoded.text.size() - text.size())
                               : oursDecoded.text;
  for (char& c : leadInRead) {
    if (static_cast<unsigned char>(c) < 0x20) c = '~';  // a line end or a bell
  }
  const bool textExact =
      oursDecoded.text.size() >= text.size() &&
      oursDecoded.text.compare(oursDecoded.text.size() - text.size(), text.size(), text) == 0;
  std::printf("shift %3d Hz, %2d ms (%.2f baud)\n", row.shift, row.bitTime, baud);
  std::printf(
      "  writes: %zu keyed; stamps off the ideal element clock by at most %lld ns; thread lag behind machine "
      "time p50 %.1f p99 %.1f max %.1f us; late at the renderer %llu%s\n",
      writes.size() - firstWrite, static_cast<long long>(worstStampNs), Percentile(lagUs, 0.5),
      Percentile(lagUs, 0.99), Percentile(lagUs, 1.0), static_cast<unsigned long long>(late),
      told.empty() ? "" : (" (" + told.front() + ")").c_str());
  std::printf(
      "  sound: element length %+.5f%% from the fitted unit; zero crossings against the model: %zu matched, "
      "%zu not found, p50 %.3f p99 %.3f max %.3f us\n",
      unitError, edgeUs.size(), unmatched, Percentile(edgeUs, 0.5), Percentile(edgeUs, 0.99),
      Percentile(edgeUs, 1.0));
  std::printf(
      "  boundaries: %zu of %zu found, from the ideal element start by %.1f to %.1f us (half-cycle of the "
      "mark %.0f us); decoder's clock max ours %.1f, minimodem's %.1f us\n",
      boundaryUs.size(), changes.size(), Percentile(boundaryUs, 0.0), Percentile(boundaryUs, 1.0),
      halfCycleUs, oursDecoderUs, theirsDecoderUs);
  std::printf(
      "  tones: mark %.2f space %.2f Hz; decoded %s (lead-in \"%s\" read as \"%s\"), minimodem rate %s; "
      "minimodem's own: %s\n",
      markMeasured, spaceMeasured,
      exact       ? "exact"
      : textExact ? "text exact"
                  : "WRONG",
      LEAD_IN, leadInRead.c_str(), oursDecoded.rate.c_str(), theirsDecoded.text == sent ? "exact" : "WRONG");
  std::fflush(stdout);
  hw::InstallMachine(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  bool loaded = false;
  Row only{0, 0};
  std::string text = "RYRY THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789";
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--loaded")) loaded = true;
    if (!std::strcmp(argv[i], "--text") && i + 1 < argc) text = argv[++i];
    if (!std::strcmp(argv[i], "--row") && i + 2 < argc) {
      only.shift = std::atoi(argv[++i]);
      only.bitTime = std::atoi(argv[++i]);
    }
  }
  prctl(PR_SET_TIMERSLACK, 1UL);  // as the program sets it
  char pattern[] = "/tmp/marbleton-fidelity-XXXXXX";
  const std::string scratch = mkdtemp(pattern);

  const Row rows[] = {{170, 22}, {170, 20}, {170, 18}, {170, 13}, {170, 9},  {425, 22}, {425, 20}, {425, 18},
                      {425, 13}, {425, 9},  {850, 22}, {850, 20}, {850, 18}, {850, 13}, {850, 9}};
  if (only.shift != 0) {
    MeasureRow(only, text, scratch);
    std::filesystem::remove_all(scratch);
    return 0;
  }
  if (!loaded) {
    for (const Row& row : rows) MeasureRow(row, text, scratch);
  }
  // The 45.45 baud, 170 Hz row with every other core kept busy.
  std::atomic<bool> busy{true};
  std::vector<std::thread> load;
  const unsigned cores = std::thread::hardware_concurrency();
  for (unsigned i = 1; i < cores; ++i) {
    load.emplace_back([&busy] {
      volatile uint64_t x = 0;
      while (busy.load(std::memory_order_relaxed)) x = x + 1;
    });
  }
  std::printf("with %u other cores kept busy:\n", cores - 1);
  MeasureRow({170, 22}, text, scratch);
  busy = false;
  for (std::thread& t : load) t.join();
  std::filesystem::remove_all(scratch);
}
