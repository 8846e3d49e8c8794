// The renderer's processor time per second of sound it produces, for a steady tone, for keyed
// text and for a sweep. Rendering runs as fast as it can here; the "core_percent" counter is
// the share of one core that rendering in real time would take.
#include <benchmark/benchmark.h>

#include <vector>

#include "sound/live/renderer.h"
#include "tests/support/program_settings.h"
#include "tests/support/synthetic_keying.h"

namespace {

constexpr int RATE = 48000;
constexpr int BLOCK = 512;
constexpr int64_t START_NS = 1'000'000'000;
constexpr double AUDIO_S = 20;

void RenderEvents(benchmark::State& state, const std::vector<hw::PortEvent>& events) {
  std::vector<float> block(BLOCK);
  const auto blocks = static_cast<int64_t>(AUDIO_S * RATE / BLOCK);
  for (auto _ : state) {
    hw::EventQueue queue(1 << 20);
    sound::Renderer renderer(queue, test::ProgramSoundSettings());
    size_t next = 0;
    for (int64_t b = 0; b < blocks; ++b) {
      const int64_t now = START_NS + b * BLOCK * 1'000'000'000LL / RATE;
      // The writes of the next block arrive before it is asked for, as from the program.
      while (next < events.size() && events[next].timeNs < now + 20'000'000) queue.Push(events[next++]);
      renderer.Fill(block.data(), BLOCK, {static_cast<double>(now), 0, true});
    }
    benchmark::DoNotOptimize(block.data());
  }
  // Processor seconds per hundredth of a second of sound: the percentage of one core.
  state.counters["core_percent"] = benchmark::Counter(
      AUDIO_S / 100, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void SteadyTone(benchmark::State& state) {
  const test::IdealKeying tone = test::KeyText("", 1330, 170, 22, START_NS);
  std::vector<hw::PortEvent> events(tone.events.begin(), tone.events.end() - 2);  // left sounding
  RenderEvents(state, events);
}

void KeyedText(benchmark::State& state) {
  std::string text;
  while (text.size() < 150) text += "RYRY THE QUICK BROWN FOX 1234567890 ";
  RenderEvents(state, test::KeyText(text, 1330, 170, 22, START_NS).events);
}

void ShiftSweep(benchmark::State& state) { RenderEvents(state, test::Sweep(1'000'000, START_NS).events); }

BENCHMARK(SteadyTone)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(KeyedText)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(ShiftSweep)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
