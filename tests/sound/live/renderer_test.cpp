#include "sound/live/renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sound/live/audio_sink.h"
#include "sound/live/gap_ledger.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/capture_sink.h"
#include "tests/support/crossing.h"
#include "tests/support/program_settings.h"
#include "tests/support/render_log.h"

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
  return {{atNs, 0x42, static_cast<uint8_t>(divisor & 0xFF)},
          {atNs, 0x42, static_cast<uint8_t>(divisor >> 8)}};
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
  Renderer renderer(queue, test::ProgramSoundSettings());
  test::TransitionLog log(transitions);
  renderer.Watch(&log);
  for (const Write& write : writes) queue.Push({START_NS + write.atNs, write.port, write.value});
  const auto total = static_cast<int64_t>(seconds * RATE);
  std::vector<float> samples(static_cast<size_t>(total));
  int64_t done = 0;
  while (done < total) {
    const int count = static_cast<int>(std::min<int64_t>(nextBlock(), total - done));
    renderer.Fill(&samples[static_cast<size_t>(done)], count,
                  {static_cast<double>(START_NS + done * 1'000'000'000 / RATE), 0, true});
    done += count;
  }
  return samples;
}

std::vector<float> Render(const std::vector<Write>& writes, double seconds,
                          std::vector<double>* transitions = nullptr) {
  return Render(
      writes, seconds, [] { return 480; }, transitions);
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
    const double measuredHz =
        RATE * static_cast<double>(crossings.size() - 1) / (crossings.back() - crossings.front());
    const double expectedHz = 1331000.0 / divisor;
    EXPECT_NEAR(measuredHz, expectedHz, expectedHz * 1e-4) << "divisor " << divisor;
    DumpOnFailure(samples, "tone-" + std::to_string(divisor));
  }
}

TEST(Renderer, FrequencyChangeLandsAtTheHalfCycleEndWithNoGap) {
  std::vector<double> transitions;
  const std::vector<float> samples =
      Render(ToneOn(10 * MS, 1000) + Load(203 * MS + 123'456, 887), 0.5, &transitions);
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
  const std::vector<float> samples =
      Render(ToneOn(200 * MS, 1000) + std::vector<Write>{{700 * MS, 0x61, 0x00}}, 1.0);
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

// An output's clock run by a script: when the samples from `done` on play (its request
// `request`), and its time per sample.
using ClockScript = std::function<sound::PlayTime(int64_t done, int64_t request)>;

struct FollowRun {
  double finalPpm;
  double latencySpreadSamples;  // of the mapping against the clock, over the last half
  double largestStepSamples;    // of the mapping where it places the sound, at a request
  uint64_t gaps;
  int64_t gapNs;
  uint64_t lateWrites;
};

// The renderer on an output whose clock the script gives, 480 samples a request, with a write
// now and then that must come in time. The output counts the jumps of its time as every output
// does, and tells the renderer of each; where `counted` is false the script tells of its jumps
// itself (an output that counted them elsewhere).
FollowRun RunWithClock(const ClockScript& clock, double seconds, bool counted = true) {
  EventQueue queue(1024);
  const sound::LiveSettings settings;
  Renderer renderer(queue, test::ProgramSoundSettings(), settings);
  sound::JumpCounter output(1e9 / RATE);
  std::vector<float> block(480);
  int64_t done = 0;
  double low = 1e18, high = -1e18, largestStep = 0;
  const auto total = static_cast<int64_t>(seconds * RATE);
  for (int64_t request = 0; done < total; ++request) {
    const sound::PlayTime play = counted ? output.Counted(clock(done, request), 480) : clock(done, request);
    const auto now = static_cast<int64_t>(play.hostNs);
    // A write at the host's time of the request, as the program makes it: in time.
    if (request % 50 == 0) queue.Push({now, 0x42, static_cast<uint8_t>(request)});
    const double before = renderer.MappedSampleOfTime(now - settings.latencyNs);
    renderer.Fill(block.data(), 480, play);
    const double after = renderer.MappedSampleOfTime(now - settings.latencyNs);
    if (done > RATE) largestStep = std::max(largestStep, std::abs(after - before));
    // Where the mapping puts the clock's time of this request against where the clock does.
    const double off = after - static_cast<double>(done);
    done += 480;
    if (done > total / 2) {
      low = std::min(low, off);
      high = std::max(high, off);
    }
  }
  return {renderer.RateCorrectionPpm(), high - low,       largestStep,
          output.Read().count,          output.Read().ns, renderer.LateWrites()};
}

// A card `ppm` fast against the host, its clock known exactly: from `jumpAt` on (if any) every
// sample plays `jumpNs` later, as after a gap the output took in.
sound::PlayTime CardClock(double ppm, int64_t done, double jumpAt = 1e18, double jumpNs = 0) {
  const double nsPerSample = 1e9 / (RATE * (1 + ppm * 1e-6));
  const double jump = static_cast<double>(done) >= jumpAt * RATE ? jumpNs : 0;
  return {static_cast<double>(START_NS) + static_cast<double>(done) * nsPerSample + jump, nsPerSample, true};
}

// The renderer follows whatever card the clock tells of: at its rate, the latency held to a
// sample, the mapping never stepping by more than a twentieth of a sample; beyond what may be
// corrected without pulling the tones, the correction stops at the limit.
TEST(Renderer, FollowsTheOutputsClockAndHoldsTheLatency) {
  for (double ppm : {0.0, 3.0, -3.0, 20.0, -20.0, 100.0, -100.0}) {
    const FollowRun run = RunWithClock([ppm](int64_t done, int64_t) { return CardClock(ppm, done); }, 120);
    EXPECT_NEAR(run.finalPpm, ppm, 1e-6) << ppm << " ppm";
    EXPECT_LT(run.latencySpreadSamples, 0.01) << ppm << " ppm";
    EXPECT_LE(run.largestStepSamples, 0.0501) << ppm << " ppm";
    EXPECT_EQ(run.gaps, 0u) << ppm << " ppm";
    EXPECT_EQ(run.lateWrites, 0u) << ppm << " ppm";
  }
  EXPECT_NEAR(RunWithClock([](int64_t done, int64_t) { return CardClock(1500, done); }, 10).finalPpm, 1000.0,
              1e-6);
}

// A clock that moves on by a buffer (the output ran dry, or took in a gap): the output counts one
// gap of that length, the sound goes on from where the output now is with the latency it had, and
// no write comes late. A clock that wanders by microseconds is followed without a gap.
TEST(Renderer, AJumpOfTheClockIsAGapAndTheLatencyHolds) {
  const struct {
    const char* name;
    double jumpNs;
    bool toldByTheOutput;
    uint64_t gaps;
  } rows[] = {{"a gap of a graph cycle", 21'333'333, false, 1},
              {"a gap of a second", 1e9, false, 1},
              {"a wander of 20 us", 20'000, false, 0},
              // The output counted the gap on a thread of its own and hands the jump over: the
              // sound goes on from where it now is all the same, and nothing here counts it.
              {"a gap the output told of", 21'333'333, true, 0}};
  for (const auto& row : rows) {
    const FollowRun run = RunWithClock(
        [&row](int64_t done, int64_t) {
          sound::PlayTime play = CardClock(20, done, 30, row.jumpNs);
          if (row.toldByTheOutput && done == 30 * RATE) play.jumpNs = row.jumpNs;
          return play;
        },
        60, !row.toldByTheOutput);
    EXPECT_EQ(run.gaps, row.gaps) << row.name;
    if (row.gaps) {
      EXPECT_NEAR(static_cast<double>(run.gapNs), row.jumpNs, 1e5) << row.name;
    }
    EXPECT_LT(run.latencySpreadSamples, row.gaps || row.toldByTheOutput ? 0.01 : 1.0) << row.name;
    EXPECT_EQ(run.lateWrites, 0u) << row.name;
  }
}

// While the clock is finding itself the sound holds the place the start gave it. Once the clock
// has settled far off (a server's filling request), the sound is placed by it as soon as the
// speaker is left alone; a few milliseconds off, it moves there. Neither is a gap.
TEST(Renderer, ASettlingClockPlacesTheSoundWithoutAGap) {
  for (const double offNs : {40e6, 5e6}) {
    const FollowRun run = RunWithClock(
        [offNs](int64_t done, int64_t request) {
          sound::PlayTime play = CardClock(0, done);
          if (request < 20) {
            play.hostNs -= offNs;  // the first requests come ahead
            play.settled = false;
          }
          return play;
        },
        30);
    EXPECT_EQ(run.gaps, 0u) << offNs;
    EXPECT_LE(run.largestStepSamples, offNs > 10e6 ? 1e9 : 0.0501) << offNs;
  }
}

// The half-cycles of the mark and the space keyed in turn that do not last their count, 501 or 500
// ticks on the mark, 444 or 443 on the space, give or take the twentieth of a sample a request
// that the mapping may move by; the first three are told, with `where`.
int HalfCyclesNotWhole(const std::vector<double>& transitions, const std::string& where) {
  const double samplesPerTick = RATE / 1331000.0;
  const double slack = 0.0501 / samplesPerTick;
  int odd = 0;
  for (size_t i = 2; i < transitions.size(); ++i) {
    const double ticks = (transitions[i] - transitions[i - 1]) / samplesPerTick;
    bool whole = false;
    for (const double count : {501, 500, 444, 443}) whole = whole || std::abs(ticks - count) < slack;
    if (!whole && odd++ < 3) ADD_FAILURE() << where << ": half-cycle " << i << " lasts " << ticks << " ticks";
  }
  return odd;
}

// A renderer on a queue of its own and the jump counter of the output that feeds it, as every
// output counts the jumps of its time; the transitions it places, recorded.
struct Followed {
  EventQueue queue{1 << 16};
  const sound::LiveSettings settings;
  Renderer renderer{queue, test::ProgramSoundSettings(), settings};
  sound::JumpCounter output{1e9 / RATE};
  std::vector<double> transitions;
  test::TransitionLog log{&transitions};
  Followed() { renderer.Watch(&log); }
};

// A loop whose first requests bunched or straggled can settle some 20 ms from where the start
// placed the sound, in the middle of a character. No element is cut or held for it: every
// half-cycle the channel makes sounds whole, one after another, and once the line idles the
// sound is placed where the clock says, its wave unbroken.
TEST(Renderer, AClockSettlingFarOffInACharacterCutsNoElement) {
  for (const double offNs : {17e6, -17e6, 45e6}) {
    Followed run;
    auto& [queue, settings, renderer, output, transitions, log] = run;
    // The mark from the start; then from 1.9 s a character's worth of elements about the moment
    // the clock settles, 2 s in; then the mark again.
    std::vector<Write> writes = ToneOn(10 * MS, 1001);
    for (int element = 0; element < 30; ++element) {
      writes = writes + Load(1900 * MS + element * 22 * MS, element % 2 == 0 ? 887 : 1001);
    }
    for (const Write& write : writes) queue.Push({START_NS + write.atNs, write.port, write.value});
    std::vector<float> block(480);
    int64_t done = 0;
    double lastHostNs = 0;
    for (; done < 4 * RATE; done += 480) {
      sound::PlayTime play{static_cast<double>(START_NS + done * 1'000'000'000 / RATE), 0, true};
      if (done < 2 * RATE) {
        play.hostNs -= offNs;  // where the loop first put the requests
        play.settled = false;
      }
      lastHostNs = play.hostNs;
      renderer.Fill(block.data(), 480, output.Counted(play, 480));
    }
    EXPECT_EQ(HalfCyclesNotWhole(transitions, std::to_string(offNs / 1e6) + " ms off"), 0);
    // Placed where the clock says by the end, and no gap was counted.
    EXPECT_NEAR(renderer.MappedSampleOfTime(static_cast<int64_t>(lastHostNs) - settings.latencyNs),
                static_cast<double>(done - 480), 0.5)
        << offNs / 1e6 << " ms off";
    EXPECT_EQ(output.Read().count, 0u) << offNs / 1e6 << " ms off";
    EXPECT_EQ(renderer.LateWrites(), 0u) << offNs / 1e6 << " ms off";
  }
}

// A pause (Ctrl-Z and fg) before the clock settles, and no write after it: the sound is placed
// all the same once the speaker is left alone, rather than waiting for a write to pass the pause.
TEST(Renderer, AClockSettlingFarOffAfterAPausePlacesTheSound) {
  Followed run;
  auto& [queue, settings, renderer, output, transitions, log] = run;
  for (const Write& write : ToneOn(10 * MS, 1001))
    queue.Push({START_NS + write.atNs, write.port, write.value});
  std::vector<float> block(480);
  constexpr int64_t PAUSE_NS = 500 * MS;
  double pausedNs = 0, lastHostNs = 0;
  int64_t done = 0;
  for (; done < 4 * RATE; done += 480) {
    if (done == RATE / 2) {
      renderer.BeginPause(START_NS + done * 1'000'000'000 / RATE);
      renderer.EndPause(PAUSE_NS);
      output.Paused();
      pausedNs = PAUSE_NS;  // the output's clock stood still that long
    }
    sound::PlayTime play{static_cast<double>(START_NS + done * 1'000'000'000 / RATE) + pausedNs, 0, true};
    if (done < RATE) {
      play.hostNs -= 45e6;
      play.settled = false;
    }
    lastHostNs = play.hostNs - pausedNs;
    renderer.Fill(block.data(), 480, output.Counted(play, 480));
  }
  EXPECT_NEAR(renderer.MappedSampleOfTime(static_cast<int64_t>(lastHostNs) - settings.latencyNs),
              static_cast<double>(done - 480), 0.5);
  EXPECT_EQ(output.Read().count, 0u);
}

}  // namespace

namespace {

// Ctrl-Z and fg in the middle of a character, on an output that plays all after the pause a
// guard's length later (a sound server's sink that drops what it renders ahead, with what the
// stream held written again behind that much silence): no element is cut or held, no gap is
// counted, and once the line idles the sound is placed where the clock says.
TEST(Renderer, AnOutputPlayingLaterAfterAPauseCutsNoElement) {
  for (const double guardNs : {30e6, 5e6, 1.5e6, 0.0}) {
    Followed run;
    auto& [queue, settings, renderer, output, transitions, log] = run;
    constexpr int64_t PAUSE_AT_NS = 1000 * MS, PAUSE_NS = 500 * MS;
    std::vector<Write> writes = ToneOn(10 * MS, 1001);
    // Elements from 0.9 s on, the pause at 1 s: those keyed after it come that much later.
    for (int element = 0; element < 30; ++element) {
      const int64_t atNs = 900 * MS + element * 22 * MS;
      writes = writes + Load(atNs < PAUSE_AT_NS ? atNs : atNs + PAUSE_NS, element % 2 == 0 ? 887 : 1001);
    }
    for (const Write& write : writes) queue.Push({START_NS + write.atNs, write.port, write.value});
    std::vector<float> block(480);
    int64_t done = 0;
    double shiftNs = 0, lastHostNs = 0;
    bool paused = false;
    for (; done < 5 * RATE; done += 480) {
      sound::PlayTime play{static_cast<double>(START_NS + done * 1'000'000'000 / RATE) + shiftNs, 0, true};
      // The program stops at the pause's machine time, which the host's time of a request is; the
      // output stands still meanwhile, then plays what it held.
      if (!paused && play.hostNs >= static_cast<double>(START_NS + PAUSE_AT_NS)) {
        paused = true;
        renderer.BeginPause(START_NS + PAUSE_AT_NS);
        renderer.EndPause(PAUSE_NS);
        output.Paused();
        shiftNs = static_cast<double>(PAUSE_NS) + guardNs;  // its clock stood still, then the guard played
        play.hostNs += shiftNs;
      }
      lastHostNs = play.hostNs - static_cast<double>(PAUSE_NS);
      renderer.Fill(block.data(), 480, output.Counted(play, 480));
    }
    EXPECT_EQ(HalfCyclesNotWhole(transitions, std::to_string(guardNs / 1e6) + " ms guard"), 0);
    EXPECT_NEAR(renderer.MappedSampleOfTime(static_cast<int64_t>(lastHostNs) - settings.latencyNs),
                static_cast<double>(done - 480), 0.5)
        << guardNs / 1e6 << " ms guard";
    EXPECT_EQ(output.Read().count, 0u) << guardNs / 1e6 << " ms guard";
    EXPECT_EQ(renderer.LateWrites(), 0u) << guardNs / 1e6 << " ms guard";
  }
}

}  // namespace

namespace {

// A neighbour's keying for the tests: one character, a tone switched between two divisors.
std::shared_ptr<sound::NeighbourKeyings> OneCharacterKeying() {
  auto keyings = std::make_shared<sound::NeighbourKeyings>();
  sound::KeyedCharacter character;
  character.lengthNs = 150 * MS;
  character.writes = {{0, 0x43, 0xB6}, {0, 0x42, 0x77},       {0, 0x03, 0},
                      {0, 0x61, 0x03}, {80 * MS, 0x42, 0xE8}, {80 * MS, 0x42, 0x03}};
  character.writes[2] = {0, 0x42, 0x03};
  keyings->speeds.push_back({character});
  return keyings;
}

// Once an output has started, its render thread allocates nothing, with every impairment on:
// the channel's paths, the offset and the drift, the neighbours, the noise, the crashes, the
// carriers and the passband; through a pause the program makes, and requests of every size up to
// the largest an output asks for.
TEST(Renderer, AllocatesNothingOnceStartedWithEveryImpairment) {
  sound::SoundSettings sound = test::ProgramSoundSettings();
  sound::ImpairmentSettings& impairments = sound.impairments;
  impairments.channelPaths = {{0, 1}, {2, 1}};
  impairments.offsetHz = 30;
  impairments.driftHzPerMin = 10;
  impairments.noiseSigma = 0.01;
  impairments.qrnPerS = 20;
  impairments.qrnOnsetSigma = 0.05;
  impairments.carriers = {{1800, 0.01}};
  impairments.rxLowHz = 300;
  impairments.rxHighHz = 2700;
  impairments.neighbours = {{250, 0}, {-250, -10}};
  impairments.neighbourKeyings = OneCharacterKeying();
  impairments.neighbourSynth = sound.synth;
  EventQueue queue(1 << 16);
  Renderer renderer(queue, sound);
  std::vector<float> block(16384);
  int64_t done = 0;
  const auto fill = [&](int count) {
    const auto now = START_NS + done * 1'000'000'000 / RATE;
    if (done % 4800 == 0) {
      for (const Write& write : ToneOn(0, static_cast<uint16_t>(887 + done % 400)))
        queue.Push({now + write.atNs, write.port, write.value});
    }
    renderer.Fill(block.data(), count, {static_cast<double>(now), 1e9 / RATE, true});
    done += count;
  };
  // The output starts: its first requests, the largest among them.
  for (const int count : {480, 1024, 16384, 2048}) fill(count);
  const test::CountedAllocations counted;
  std::mt19937 sizes(7);
  for (int request = 0; request < 2000; ++request) {
    if (request == 500) renderer.BeginPause((START_NS + done * 1'000'000'000 / RATE) - START_NS);
    if (request == 520) renderer.EndPause(100 * MS);
    fill(static_cast<int>(sizes() % 2048) + 1);
  }
  EXPECT_EQ(counted.Count(), 0u) << "allocations over " << done / RATE << " s of sound";
}

}  // namespace
