// How exact the keyed signal is, at the three places where time can be lost: the port writes
// (the busy-wait), the renderer (writes to edges), and the sound (what a decoder hears); and
// the same sound measurements for minimodem's own transmitter beside ours.
//
// keying_fidelity [--loaded] [--text TEXT] [--calibrate-units N]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/calibration.h"
#include "hardware/audio_sink.h"
#include "hardware/sound_system.h"
#include "keying/keyer.h"
#include "keying/tone.h"
#include "tests/support/crossing.h"
#include "tests/support/recording.h"

namespace {

constexpr int RATE = 48000;

struct StampedWrite {
  int64_t ns;
  uint16_t port;
  uint8_t value;
};

// Passes every write on to the emulated speaker and keeps its stamp.
class Tee final : public hw::PortDevice {
 public:
  explicit Tee(hw::EmulatedSpeaker& speaker) : speaker_(speaker) { writes.reserve(1 << 16); }
  void Write(uint16_t port, uint8_t value) override {
    speaker_.Write(port, value);
    writes.push_back({speaker_.LastWriteNs(), port, value});
  }
  uint8_t Read(uint16_t port) override { return speaker_.Read(port); }
  std::vector<StampedWrite> writes;

 private:
  hw::EmulatedSpeaker& speaker_;
};

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(std::min<double>(static_cast<double>(values.size() - 1), p * static_cast<double>(values.size())))];
}

// The delay value that makes a unit last a millisecond, by the calibration's own arithmetic
// over a shorter tone.
int16_t Calibrate(uint16_t units, int16_t delayValue, double& percent) {
  const auto start = std::chrono::steady_clock::now();
  TimedTone(21, units, static_cast<uint16_t>(delayValue));
  const double elapsedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const auto ratio = static_cast<float>(elapsedMs / units);
  percent = 100 * static_cast<double>(ratio);
  bool limited = false;
  return static_cast<int16_t>(CorrectedDelayCount(delayValue, ratio, limited));
}

struct SoundFigures {
  size_t boundaries = 0;
  double medianUs = NAN, p99Us = NAN, maxUs = NAN;
  double markHz = NAN, spaceHz = NAN;
  std::string decoded;
  std::string rate;
};

// Boundaries between mark and space found in the sound, and the tones' frequencies.
// Boundaries between mark and space found in the sound, and the tones' frequencies. The
// boundaries are measured as a decoder clocks them: from the start edge of their frame, each
// should fall on a whole number of elements of `elementSamples`.
SoundFigures MeasureSound(const std::vector<float>& samples, double markHz, double spaceHz, double elementSamples) {
  SoundFigures figures;
  const std::vector<double> crossings = test::RisingCrossings(samples);
  struct Boundary {
    double at;
    bool toSpace;
  };
  std::vector<Boundary> boundaries;
  std::vector<double> markPeriods, spacePeriods;
  int last = -1;
  for (size_t i = 1; i < crossings.size(); ++i) {
    const double period = crossings[i] - crossings[i - 1];
    const double hz = RATE / period;
    const int tone = std::abs(hz - markHz) < markHz * 0.03 ? 1 : std::abs(hz - spaceHz) < spaceHz * 0.03 ? 0 : -1;
    if (tone < 0) continue;
    (tone ? markPeriods : spacePeriods).push_back(period);
    // The idle tone of start-up is the 170 Hz mark; at another shift the first start edge is
    // where the space first sounds.
    if ((last >= 0 && tone != last) || (last < 0 && tone == 0)) boundaries.push_back({crossings[i - 1], tone == 0});
    last = tone;
  }
  figures.boundaries = boundaries.size();
  if (!markPeriods.empty()) figures.markHz = RATE / Percentile(markPeriods, 0.5);
  if (!spacePeriods.empty()) figures.spaceHz = RATE / Percentile(spacePeriods, 0.5);
  std::vector<double> deviations;
  double frameStart = -1e18;
  for (const Boundary& boundary : boundaries) {
    const double offset = boundary.at - frameStart;
    if (boundary.toSpace && offset > 6.5 * elementSamples) {
      frameStart = boundary.at;  // a start edge: the decoder's clock starts again here
      continue;
    }
    const double elements = std::round(offset / elementSamples);
    deviations.push_back(std::abs(offset - elements * elementSamples) * 1e6 / RATE);
  }
  figures.medianUs = Percentile(deviations, 0.5);
  figures.p99Us = Percentile(deviations, 0.99);
  figures.maxUs = Percentile(deviations, 1.0);
  return figures;
}

void Decode(const std::string& wav, int markHz, double baud, SoundFigures& figures) {
  const test::Decoded decoded = test::MinimodemDecode(wav, markHz, baud);
  figures.decoded = decoded.text;
  const size_t last = decoded.status.rfind("NOCARRIER");
  const size_t open = last == std::string::npos ? last : decoded.status.find('(', last);
  const size_t close = open == std::string::npos ? open : decoded.status.find(')', open);
  figures.rate = close == std::string::npos ? "-" : decoded.status.substr(open + 1, close - open - 1);
}

// Characters of `sent` that came through in order: the longest common subsequence.
int CharactersRight(const std::string& sent, const std::string& decoded) {
  std::vector<int> row(decoded.size() + 1, 0);
  for (char c : sent) {
    int diagonal = 0;
    for (size_t j = 1; j <= decoded.size(); ++j) {
      const int above = row[j];
      row[j] = c == decoded[j - 1] ? diagonal + 1 : std::max(row[j], row[j - 1]);
      diagonal = above;
    }
  }
  return row[decoded.size()];
}

struct Row {
  int shift;
  int bitTime;
};

void PrintSound(const char* who, const SoundFigures& s, double halfPeriodUs, const std::string& text) {
  std::printf("  %-10s boundaries %4zu  deviation median %7.1f p99 %7.1f max %7.1f us (half period %5.0f us)  "
              "mark %8.2f space %8.2f Hz  decoded %2d/%zu  %s\n",
              who, s.boundaries, s.medianUs, s.p99Us, s.maxUs, halfPeriodUs, s.markHz, s.spaceHz,
              CharactersRight(text, s.decoded), text.size(), s.rate.c_str());
}

void MeasureRow(const Row& row, const std::string& text, int16_t delayValue, const std::string& scratch) {
  const auto markHz = static_cast<uint16_t>(1500 - row.shift);
  const uint16_t markDivisor = ToneDivisor(markHz);
  const uint16_t spaceDivisor = ToneDivisor(1500);
  const double exactMark = 1331000.0 / markDivisor;
  const double exactSpace = 1331000.0 / spaceDivisor;
  const double baud = 1000.0 / row.bitTime;

  // Our transmitter: keyer, tone layer, emulated speaker, renderer, capture sink.
  auto capture = std::make_unique<hw::CaptureSink>();
  hw::CaptureSink& sink = *capture;
  hw::SoundSystem sound(std::move(capture), hw::Machine());
  std::string error;
  sound.Open();
  Tee tee(sound.Speaker());
  hw::InstallPortDevice(&tee);
  std::vector<double> transitions;
  transitions.reserve(1 << 18);
  keyerState = {};
  ToneOn(1330);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  const size_t firstWrite = tee.writes.size();
  sound.GetRenderer().RecordTransitions(&transitions);  // from here on, read only after the drain
  for (char c : text) SendCharacter(static_cast<uint8_t>(c), markHz, static_cast<uint16_t>(row.bitTime),
                                    static_cast<uint16_t>(row.shift), static_cast<uint16_t>(delayValue));
  ToneOff();
  sound.Drain(5);
  hw::InstallPortDevice(&sound.Speaker());
  sound.Close();
  const std::vector<StampedWrite> writes(tee.writes.begin() + static_cast<long>(firstWrite), tee.writes.end());

  // 1. Port writes: each element starts with the high byte of its divisor load.
  std::vector<int64_t> starts;
  std::vector<int> units;
  std::vector<bool> marks;
  bool low = true;
  uint16_t lowByte = 0;
  for (size_t i = 0; i < writes.size(); ++i) {
    if (writes[i].port != 0x42) continue;
    if (low) lowByte = writes[i].value;
    if (!low) {
      starts.push_back(writes[i].ns);
      marks.push_back(static_cast<uint16_t>(lowByte | writes[i].value << 8) == markDivisor);
    }
    low = !low;
  }
  // Element lengths in units follow the frames: six elements of bitTime, then the stop.
  for (size_t i = 0; i < starts.size(); ++i) units.push_back(i % 7 == 6 ? row.bitTime + row.bitTime / 2 : row.bitTime);
  const int64_t endNs = writes.back().ns;  // ToneOff ends the last stop element
  std::vector<double> errorsPercent;
  double totalUnits = 0;
  for (size_t i = 0; i < starts.size(); ++i) {
    const int64_t next = i + 1 < starts.size() ? starts[i + 1] : endNs;
    errorsPercent.push_back(100.0 * (static_cast<double>(next - starts[i]) / (units[i] * 1e6) - 1));
    totalUnits += units[i];
  }
  double meanError = 0;
  for (double e : errorsPercent) meanError += e;
  meanError /= static_cast<double>(errorsPercent.size());
  const double unitNs = static_cast<double>(endNs - starts.front()) / totalUnits;
  std::vector<double> writeDeviationsUs;
  double cumulative = 0;
  for (size_t i = 0; i < starts.size(); ++i) {
    writeDeviationsUs.push_back(std::abs(static_cast<double>(starts[i] - starts.front()) - cumulative * unitNs) / 1000);
    cumulative += units[i];
  }

  // 2. Renderer: the middle of every step in the sound, against where the channel model put its
  // transition. The step's middle is where the sound crosses halfway between its levels on
  // either side, which the slow removal of DC leaves where it was.
  const std::vector<float>& samples = sink.Samples();
  std::vector<double> edgeUs;
  for (double position : transitions) {
    const double centre = position + hw::Renderer::STEP_DELAY;
    const auto n = static_cast<size_t>(centre);
    if (n < 8 || n + 8 >= samples.size()) continue;
    const float before = samples[n - 6];
    const float after = samples[n + 6];
    if (std::abs(after - before) < 0.2f) continue;  // to or from silence, or a step too close to another
    const float middle = (before + after) / 2;
    for (size_t k = n - 2; k <= n + 2; ++k) {
      if ((samples[k] < middle) != (samples[k + 1] < middle)) {
        const double crossing = test::Crossing(samples, k, middle);
        edgeUs.push_back(std::abs(crossing - centre) * 1e6 / RATE);
        break;
      }
    }
  }

  // 3. The sound.
  const std::string ours = scratch + "/ours.wav";
  sink.WriteWav(ours, error);
  SoundFigures oursSound = MeasureSound(samples, exactMark, exactSpace, row.bitTime * unitNs * RATE / 1e9);
  Decode(ours, markHz, baud, oursSound);

  // 4. minimodem's transmitter, same text and settings.
  const std::string theirs = scratch + "/minimodem.wav";
  char rate[32];
  std::snprintf(rate, sizeof rate, "%.3f", baud);
  test::CommandOutput("printf '%s' '" + text + "' | minimodem --tx --baudot --stopbits 1.5 -M " + std::to_string(markHz) +
      " -S 1500 -R 48000 " + rate + " -f " + theirs + " 2>/dev/null");
  const std::vector<float> reference = test::ReadWav(theirs);
  SoundFigures theirsSound = MeasureSound(reference, markHz, 1500, row.bitTime * RATE / 1000.0);
  Decode(theirs, markHz, baud, theirsSound);

  std::printf("shift %3d Hz, %2d ms (%.2f baud)\n", row.shift, row.bitTime, baud);
  std::printf("  port writes: element length %+6.3f%% of nominal (unit %.4f ms); deviation from an ideal clock "
              "median %6.1f p99 %6.1f max %7.1f us\n",
              meanError, unitNs / 1e6, Percentile(writeDeviationsUs, 0.5), Percentile(writeDeviationsUs, 0.99),
              Percentile(writeDeviationsUs, 1.0));
  std::printf("  renderer: edge distance from the model's transition median %.3f max %.3f us over %zu steps\n",
              Percentile(edgeUs, 0.5), Percentile(edgeUs, 1.0), edgeUs.size());
  const double halfPeriodUs = 1e6 / (2 * exactMark);
  PrintSound("ours", oursSound, halfPeriodUs, text);
  PrintSound("minimodem", theirsSound, 1e6 / (2.0 * markHz), text);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  bool loaded = false;
  std::string text = "RYRY THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789";
  uint16_t calibrationUnits = 10000;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--loaded")) loaded = true;
    if (!std::strcmp(argv[i], "--text") && i + 1 < argc) text = argv[++i];
    if (!std::strcmp(argv[i], "--calibrate-units") && i + 1 < argc) calibrationUnits = static_cast<uint16_t>(std::atoi(argv[++i]));
  }
  char pattern[] = "/tmp/marbleton-fidelity-XXXXXX";
  const std::string scratch = mkdtemp(pattern);

  // 1. The delay unit brought to a millisecond by the calibration's arithmetic, twice, with the
  // emulated speaker sounding as it does in the program.
  double percent = 0;
  int16_t delayValue = 1000;
  hw::SoundSystem calibrationSound(std::make_unique<hw::CaptureSink>(), hw::Machine());
  calibrationSound.Open();
  for (int pass = 1; pass <= 2; ++pass) {
    const int16_t next = Calibrate(calibrationUnits, delayValue, percent);
    std::printf("calibration %d: %u units at delay value %d took %.3f%% of their nominal time; new value %d\n", pass,
                calibrationUnits, delayValue, percent, next);
    delayValue = next;
  }
  calibrationSound.Close();

  std::atomic<bool> busy{true};
  std::vector<std::thread> load;
  const Row rows[] = {{170, 22}, {170, 20}, {170, 18}, {170, 13}, {170, 9}, {425, 22}, {425, 20}, {425, 18},
                      {425, 13}, {425, 9}, {850, 22}, {850, 20}, {850, 18}, {850, 13}, {850, 9}};
  if (!loaded) {
    for (const Row& row : rows) MeasureRow(row, text, delayValue, scratch);
  }
  // 5. The 45.45 baud, 170 Hz row with every other core kept busy.
  const unsigned cores = std::thread::hardware_concurrency();
  for (unsigned i = 1; i < cores; ++i) {
    load.emplace_back([&busy] {
      volatile uint64_t x = 0;
      while (busy.load(std::memory_order_relaxed)) x = x + 1;
    });
  }
  std::printf("with %u other cores kept busy:\n", cores - 1);
  MeasureRow({170, 22}, text, delayValue, scratch);
  busy = false;
  for (std::thread& t : load) t.join();
  std::filesystem::remove_all(scratch);
}
