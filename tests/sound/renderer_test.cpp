#include "sound/renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "sound/audio_sink.h"
#include "tests/support/crossing.h"
#include "tests/support/program_settings.h"
#include "tests/support/capture_sink.h"

namespace {

using hw::EventQueue;
using hw::PortEvent;
using sound::Renderer;

constexpr int RATE = 48000;
constexpr int64_t START_NS = 5'000'000'000;  // the steady clock when the output starts
constexpr int64_t MS = 1'000'000;

// Port writes at times after the output started.
struct Write {
  int64_t atNs;
  uint16_t port;
  uint8_t value;
};

std::vector<Write> ToneOn(int64_t atNs, uint16_t divisor) {
  return {{atNs, 0x43, 0xB6},
          {atNs, 0x42, static_cast<uint8_t>(divisor & 0xFF)},
          {atNs, 0x42, static_cast<uint8_t>(divisor >> 8)},
          {atNs, 0x61, 0x03}};
}
std::vector<Write> Load(int64_t atNs, uint16_t divisor) {
  return {{atNs, 0x42, static_cast<uint8_t>(divisor & 0xFF)}, {atNs, 0x42, static_cast<uint8_t>(divisor >> 8)}};
}
std::vector<Write> operator+(std::vector<Write> a, const std::vector<Write>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Renders `seconds` of output from a sound card that asks for blocks exactly on time, with the
// block sizes that `nextBlock` gives; every write is queued before its time comes.
template <class NextBlock>
std::vector<float> Render(const std::vector<Write>& writes, double seconds, NextBlock nextBlock,
                          std::vector<double>* transitions = nullptr) {
  EventQueue queue(1 << 16);
  Renderer renderer(queue, test::ProgramRendererSettings());
  renderer.RecordTransitions(transitions);
  for (const Write& write : writes) queue.Push({START_NS + write.atNs, write.port, write.value});
  const auto total = static_cast<int64_t>(seconds * RATE);
  std::vector<float> samples(static_cast<size_t>(total));
  int64_t done = 0;
  while (done < total) {
    const int count = static_cast<int>(std::min<int64_t>(nextBlock(), total - done));
    renderer.Fill(&samples[static_cast<size_t>(done)], count, START_NS + done * 1'000'000'000 / RATE);
    done += count;
  }
  return samples;
}

std::vector<float> Render(const std::vector<Write>& writes, double seconds, std::vector<double>* transitions = nullptr) {
  return Render(writes, seconds, [] { return 480; }, transitions);
}

// Saves the samples beside the test's output when an expectation fails, for listening.
void DumpOnFailure(const std::vector<float>& samples, const std::string& name) {
  if (!::testing::Test::HasFailure()) return;
  std::string error;
  const std::string path = ::testing::TempDir() + name + ".wav";
  if (sound::WriteWavFile(path, samples, RATE, error)) std::cerr << "samples written to " << path << "\n";
}

TEST(Renderer, ToneFrequencyIsTheClockOverTheDivisor) {
  for (int wanted : {887, 1000, 1238, 2047, 63380}) {
    const auto divisor = static_cast<uint16_t>(wanted);
    const std::vector<float> samples = Render(ToneOn(10 * MS, divisor), 3.0);
    const std::vector<double> crossings = test::RisingCrossings(samples, RATE / 2, samples.size());
    ASSERT_GE(crossings.size(), 2u) << divisor;
    const double measuredHz = RATE * static_cast<double>(crossings.size() - 1) / (crossings.back() - crossings.front());
    const double expectedHz = 1331000.0 / divisor;
    EXPECT_NEAR(measuredHz, expectedHz, expectedHz * 1e-4) << "divisor " << divisor;
    DumpOnFailure(samples, "tone-" + std::to_string(divisor));
  }
}

TEST(Renderer, FrequencyChangeLandsAtTheHalfCycleEndWithNoGap) {
  std::vector<double> transitions;
  const std::vector<float> samples = Render(ToneOn(10 * MS, 1000) + Load(203 * MS + 123'456, 887), 0.5, &transitions);
  // Half-cycles before the change last 500 ticks, after it 444 or 443; none is cut short or
  // stretched, and the change comes at the first edge after the load.
  const double samplesPerTick = RATE / 1331000.0;
  int changes = 0;
  for (size_t i = 2; i < transitions.size(); ++i) {
    const double ticks = (transitions[i] - transitions[i - 1]) / samplesPerTick;
    const bool old = std::abs(ticks - 500) < 0.1;
    const bool fresh = std::abs(ticks - 444) < 0.1 || std::abs(ticks - 443) < 0.1;
    EXPECT_TRUE(old || fresh) << "half-cycle " << i << " lasts " << ticks << " ticks";
    if (fresh && std::abs((transitions[i - 1] - transitions[i - 2]) / samplesPerTick - 500) < 0.1) ++changes;
  }
  EXPECT_EQ(changes, 1);
  // And the sound itself keeps crossing zero at the wave's pace through the change.
  const std::vector<double> crossings = test::RisingCrossings(samples, RATE / 10, samples.size());
  for (size_t i = 1; i < crossings.size(); ++i) EXPECT_LT(crossings[i] - crossings[i - 1], 36.2);
  DumpOnFailure(samples, "change");
}

TEST(Renderer, EachStepSoundsAtItsTransitionAfterAFixedDelay) {
  // A 21 Hz tone, loaded at odd moments: every step stands alone, so its middle can be read
  // off the sound, and it must lie STEP_DELAY samples after the model's transition.
  std::vector<double> transitions;
  const std::vector<float> samples =
      Render(ToneOn(10 * MS + 7'777, 63380) + Load(333 * MS + 12'345, 50000), 1.0, &transitions);
  ASSERT_GT(transitions.size(), 30u);
  double worstUs = 0;
  for (size_t i = 1; i < transitions.size(); ++i) {
    const double centre = transitions[i] + Renderer::STEP_DELAY;
    const auto n = static_cast<size_t>(centre);
    const float middle = (samples[n - 8] + samples[n + 8]) / 2;
    double crossing = -1;
    for (size_t k = n - 2; k <= n + 2 && crossing < 0; ++k) {
      if ((samples[k] < middle) != (samples[k + 1] < middle)) {
        crossing = test::Crossing(samples, k, middle);
      }
    }
    ASSERT_GE(crossing, 0) << "step " << i;
    worstUs = std::max(worstUs, std::abs(crossing - centre) * 1e6 / RATE);
  }
  EXPECT_LT(worstUs, 1.0);
}

TEST(Renderer, SameSamplesWhateverTheBlockSizes) {
  const std::vector<Write> writes = ToneOn(10 * MS, 1000) + Load(100 * MS, 887) + Load(137 * MS, 2047) +
                                    std::vector<Write>{{250 * MS, 0x61, 0x00}} + ToneOn(300 * MS, 63380);
  const std::vector<float> reference = Render(writes, 0.6);
  std::mt19937 random(7);
  for (int sizes : {1, 64, 1000, 4096, 20000, -1}) {
    std::uniform_int_distribution<int> pick(1, 3000);
    const std::vector<float> split = Render(writes, 0.6, [&] { return sizes > 0 ? sizes : pick(random); });
    ASSERT_EQ(split.size(), reference.size());
    size_t differing = 0;
    for (size_t n = 0; n < split.size(); ++n) differing += split[n] != reference[n];
    EXPECT_EQ(differing, 0u) << "blocks of " << sizes;
  }
}

// Magnitudes of a Blackman-Harris windowed FFT of `size` samples from `from`.
std::vector<double> Spectrum(const std::vector<float>& samples, size_t from, size_t size) {
  std::vector<std::complex<double>> x(size);
  for (size_t n = 0; n < size; ++n) {
    const double p = 2 * M_PI * static_cast<double>(n) / static_cast<double>(size - 1);
    const double w = 0.35875 - 0.48829 * std::cos(p) + 0.14128 * std::cos(2 * p) - 0.01168 * std::cos(3 * p);
    x[n] = samples[from + n] * w;
  }
  for (size_t i = 1, j = 0; i < size; ++i) {
    size_t bit = size >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (size_t length = 2; length <= size; length <<= 1) {
    const std::complex<double> step = std::polar(1.0, -2 * M_PI / static_cast<double>(length));
    for (size_t start = 0; start < size; start += length) {
      std::complex<double> w = 1;
      for (size_t k = 0; k < length / 2; ++k) {
        const std::complex<double> a = x[start + k];
        const std::complex<double> b = x[start + k + length / 2] * w;
        x[start + k] = a + b;
        x[start + k + length / 2] = a - b;
        w *= step;
      }
    }
  }
  std::vector<double> magnitude(size / 2);
  for (size_t k = 0; k < size / 2; ++k) magnitude[k] = std::abs(x[k]);
  return magnitude;
}

// The strongest component of a steady tone that is not one of the wave's own harmonics, in dB
// against the fundamental, and where it lies.
struct Foreign {
  double db = -400;
  double hz = 0;
};

Foreign StrongestForeignComponent(uint16_t divisor, bool oddHarmonicsOnly, std::vector<float>& samples) {
  samples = Render(ToneOn(10 * MS, divisor), 2.0);
  constexpr size_t SIZE = 1 << 16;
  const std::vector<double> spectrum = Spectrum(samples, samples.size() - SIZE, SIZE);
  const double binHz = static_cast<double>(RATE) / SIZE;
  const double toneHz = 1331000.0 / divisor;
  const double fundamental = spectrum[static_cast<size_t>(std::lround(toneHz / binHz))];
  Foreign worst;
  for (size_t k = static_cast<size_t>(50 / binHz); k < spectrum.size(); ++k) {
    const double hz = static_cast<double>(k) * binHz;
    const double harmonic = std::round(hz / toneHz);
    const bool own = (!oddHarmonicsOnly || static_cast<long>(harmonic) % 2 == 1) &&
                     std::abs(hz - harmonic * toneHz) < 8 * binHz;
    if (own) continue;
    const double db = 20 * std::log10(spectrum[k] / fundamental);
    if (db > worst.db) worst = {db, hz};
  }
  return worst;
}

TEST(Renderer, SteadyToneHasNoAliases) {
  std::vector<float> samples;
  // Divisor 1000 is even: equal halves, so the wave has odd harmonics only.
  Foreign worst = StrongestForeignComponent(1000, true, samples);
  EXPECT_LT(worst.db, -60) << "1331 Hz: strongest foreign component at " << worst.hz << " Hz";
  DumpOnFailure(samples, "spectrum-1000");
  // Divisor 887 (the 1500 Hz space) is odd: the high half is one tick longer than the low, and
  // the wave has small even harmonics of its own (the 12th near -55 dB). Only a component
  // that is no harmonic at all is an alias.
  worst = StrongestForeignComponent(887, false, samples);
  EXPECT_LT(worst.db, -60) << "1500 Hz: strongest foreign component at " << worst.hz << " Hz";
  DumpOnFailure(samples, "spectrum-887");
}

TEST(Renderer, OpeningAndClosingTheGateStepsNoMoreThanTheWave) {
  const std::vector<float> samples = Render(ToneOn(200 * MS, 1000) + std::vector<Write>{{700 * MS, 0x61, 0x00}}, 1.0);
  auto largestStep = [&](double fromS, double toS) {
    float largest = 0;
    for (auto n = static_cast<size_t>(fromS * RATE); n < static_cast<size_t>(toS * RATE); ++n) {
      largest = std::max(largest, std::abs(samples[n] - samples[n - 1]));
    }
    return largest;
  };
  const float steady = largestStep(0.4, 0.6);
  EXPECT_GT(steady, 0.1f);
  EXPECT_LE(largestStep(0.19, 0.21), steady);  // the gate opens at 0.2 s (plus the latency)
  EXPECT_LE(largestStep(0.69, 0.75), steady);
  // Silent before and at rest after: nothing but zero while the speaker is off.
  EXPECT_EQ(largestStep(0.01, 0.19), 0.0f);
  EXPECT_LT(std::abs(samples.back()), 1e-3f);
  DumpOnFailure(samples, "gate");
}

TEST(Renderer, LevelLeavesHeadroom) {
  const std::vector<float> samples = Render(ToneOn(10 * MS, 63380) + Load(600 * MS, 887), 1.2);
  float peak = 0;
  for (float s : samples) peak = std::max(peak, std::abs(s));
  EXPECT_LT(peak, 0.8f);
  EXPECT_GT(peak, 0.2f);
}

// A sound card run by a script: the host's time at which it asks for the samples from `done`
// on (its request `request`).
using CardScript = std::function<double(int64_t done, int64_t request)>;

struct DriftRun {
  double ppmAt60s;
  double finalPpm;
  double latencySpreadSamples;  // over the last half of the run
  double largestStepSamples;    // of the mapping where it places the sound, at a request
  double slowPartUs;            // of the mapping after 5 s, once a straight line is taken out
};

// `closely`: the output times its requests by when it plays them (a sound server's), not by when
// they come.
DriftRun RunWithCard(const CardScript& card, double seconds, bool closely) {
  EventQueue queue(16);
  sound::RendererSettings settings = test::ProgramRendererSettings();
  settings.requestsTimedClosely = closely;
  Renderer renderer(queue, settings);
  std::vector<float> block(480);
  int64_t done = 0;
  double low = 1e18, high = -1e18, ppmAt60s = NAN, largestStep = 0;
  std::vector<double> times, mappedUs;  // the mapping at the host's seconds, against a steady rate
  const auto total = static_cast<int64_t>(seconds * RATE);
  for (int64_t request = 0; done < total; ++request) {
    const auto now = START_NS + static_cast<int64_t>(card(done, request));
    const double before = renderer.SampleOfTime(now - settings.latencyNs);
    renderer.Fill(block.data(), 480, now);
    const double after = renderer.SampleOfTime(now - settings.latencyNs);
    if (done > 2 * RATE) largestStep = std::max(largestStep, std::abs(after - before));
    if (done > 5 * RATE) {
      const double s = static_cast<double>(now - START_NS) * 1e-9;
      times.push_back(s);
      mappedUs.push_back((after / RATE - s) * 1e6);
    }
    done += 480;
    const double latency = renderer.SampleOfTime(now) - static_cast<double>(done);
    if (done > total / 2) {
      low = std::min(low, latency);
      high = std::max(high, latency);
    }
    if (std::isnan(ppmAt60s) && done >= 60 * RATE) ppmAt60s = renderer.RateCorrectionPpm();
    EXPECT_LE(std::abs(renderer.RateCorrectionPpm()), settings.maxRateCorrectionPpm);
  }
  // A straight line out of the mapping: what is left is how it wanders.
  const auto n = static_cast<double>(times.size());
  double st = 0, sm = 0, stt = 0, stm = 0;
  for (size_t i = 0; i < times.size(); ++i) st += times[i], sm += mappedUs[i], stt += times[i] * times[i], stm += times[i] * mappedUs[i];
  const double slope = (n * stm - st * sm) / (n * stt - st * st), offset = (sm - slope * st) / n;
  double slowLow = 1e18, slowHigh = -1e18;
  for (size_t i = 0; i < times.size(); ++i) {
    const double left = mappedUs[i] - offset - slope * times[i];
    slowLow = std::min(slowLow, left);
    slowHigh = std::max(slowHigh, left);
  }
  return {ppmAt60s, renderer.RateCorrectionPpm(), high - low, largestStep, slowHigh - slowLow};
}

// A card whose clock runs `ppm` fast against the steady clock, asking on the dot.
DriftRun RunWithCardOffset(double ppm, double seconds, bool closely) {
  return RunWithCard([ppm](int64_t done, int64_t) { return static_cast<double>(done) * 1e9 / (RATE * (1 + ppm * 1e-6)); },
                     seconds, closely);
}

// A card 100 ppm fast or slow is followed: within a part per million of its rate after a minute,
// the latency held, and the mapping, once the loop has locked, never steps by a tenth of a sample.
// Both ways of timing the requests.
TEST(Renderer, FollowsTheSoundCardRateAndHoldsTheLatency) {
  for (bool closely : {true, false}) {
    for (double ppm : {0.0, 100.0, -100.0, 40.0}) {
      const DriftRun run = RunWithCardOffset(ppm, 240, closely);
      EXPECT_NEAR(run.ppmAt60s, ppm, 1.0) << ppm << " ppm, closely " << closely;
      EXPECT_NEAR(run.finalPpm, ppm, 0.1) << ppm << " ppm, closely " << closely;
      EXPECT_LT(run.latencySpreadSamples, 1.0) << ppm << " ppm, closely " << closely;
      EXPECT_LT(run.largestStepSamples, 0.1) << ppm << " ppm, closely " << closely;
    }
    // Beyond what may be corrected without pulling the tones, the correction stops at the limit.
    EXPECT_NEAR(RunWithCardOffset(1500, 120, closely).finalPpm, 1000.0, 1e-6) << closely;
  }
}

}  // namespace

namespace {

// The output held up for three seconds (the program stopped with Ctrl-Z, say): the sound of that
// time is gone, and afterwards the latency is what it was, so that the writes made after the stop
// are neither late nor later heard; the stretch skipped piles nothing up.
TEST(Renderer, AfterTheOutputWasHeldUpTheLatencyIsAsBefore) {
  EventQueue queue(64);
  Renderer renderer(queue, test::ProgramRendererSettings());
  std::vector<double> transitions;
  renderer.RecordTransitions(&transitions);
  for (const Write& write : ToneOn(10 * MS, 1000)) queue.Push({START_NS + write.atNs, write.port, write.value});
  std::vector<float> block(480);
  int64_t done = 0;
  int64_t heldUpNs = 0;
  double before = 0, after = 0;
  const auto total = static_cast<int64_t>(4 * RATE);
  while (done < total) {
    if (done == 2 * RATE) {
      heldUpNs = 3'000'000'000;
      for (const Write& write : Load(5'100 * MS, 887)) queue.Push({START_NS + write.atNs, write.port, write.value});
    }
    const int64_t now = START_NS + heldUpNs + done * 1'000'000'000 / RATE;
    renderer.Fill(block.data(), 480, now);
    done += 480;
    (heldUpNs ? after : before) = renderer.SampleOfTime(now) - static_cast<double>(done);
  }
  EXPECT_NEAR(after, before, 1.0);
  EXPECT_EQ(renderer.LateWrites(), 0u);
  // Four seconds of sound, at most 1501 Hz: one net step where the sound was skipped, not the
  // eight thousand of its three seconds.
  EXPECT_LT(transitions.size(), 4u * 2 * 1501 + 10);
}

// A card on the host's clock whose requests straggle as a sound server's do: within 20 us, one
// in ten 100 us late and one in 800 (every eight seconds) 5 ms late. The mapping holds still
// through them.
TEST(Renderer, HoldsStillThroughStragglingRequests) {
  const DriftRun run = RunWithCard(
      [](int64_t done, int64_t request) {
        const auto spread = static_cast<double>((static_cast<uint32_t>(request) * 2654435761u >> 16) % 40'001) - 20'000;
        const double late = request % 800 == 0 ? 5e6 : request % 10 == 0 ? 1e5 : 0;
        return static_cast<double>(done) * 1e9 / RATE + spread + late;
      },
      600, true);
  std::printf("slow part %.2f us, rate %+.3f ppm, largest step %.4f samples\n", run.slowPartUs, run.finalPpm, run.largestStepSamples);
  EXPECT_LT(run.slowPartUs, 10.0);
  EXPECT_NEAR(run.finalPpm, 0, 0.1);
  EXPECT_LT(run.largestStepSamples, 0.1);
}

// A card whose rate moves from the host's to 20 ppm fast over ten minutes (a card warming up,
// faster than most) is followed: the latency held, the rate not far behind.
TEST(Renderer, FollowsACardWhoseRateMoves) {
  constexpr double SECONDS = 600, LAST_PPM = 20;
  const DriftRun run = RunWithCard(
      [](int64_t done, int64_t) {
        // Samples at 48000 (1 + LAST_PPM x t / SECONDS) a second: the time of `done` in closed form.
        const double k = LAST_PPM * 1e-6 / SECONDS, samples = static_cast<double>(done) / RATE;
        return (std::sqrt(1 + 2 * k * samples) - 1) / k * 1e9;
      },
      SECONDS, true);
  std::printf("rate %+.3f ppm, latency spread %.2f samples\n", run.finalPpm, run.latencySpreadSamples);
  EXPECT_NEAR(run.finalPpm, LAST_PPM, 4.0);
  EXPECT_LT(run.latencySpreadSamples, 1.0);
}

}  // namespace
