#include "sound/live/sound_system.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "hardware/machine_time.h"
#include "sound/live/audio_sink.h"
#include "tests/support/program_settings.h"
#include "tests/support/capture_sink.h"

namespace {

// The whole chain on a capture sink at the host clock's pace, on a machine paced to it: what is
// written is heard, and draining plays it out to the end.
TEST(SoundSystem, PlaysOutEverythingUpToTheLastWrite) {
  hw::MachineTime machine(hw::SystemClock(), hw::Pacing::kRealTime);
  hw::InstallMachine(&machine);
  auto capture = std::make_unique<sound::CaptureSink>();
  sound::CaptureSink& sink = *capture;
  sound::SoundSystem sound(std::move(capture), machine, test::ProgramSoundSettings());
  ASSERT_TRUE(sound.Open());
  hw::EmulatedSpeaker& speaker = sound.Speaker();
  speaker.Write(0x43, 0xB6);
  speaker.Write(0x42, 0x77);
  speaker.Write(0x42, 0x03);
  speaker.Write(0x61, 0x03);
  machine.Advance(200'000'000);
  speaker.Write(0x61, 0x00);
  const int64_t lastSample = [&] {
    EXPECT_TRUE(sound.Drain(5.0));
    return sound.GetRenderer().LastEventSample();
  }();
  const std::vector<std::string> told = sound.Finish(5.0);
  hw::InstallMachine(nullptr);
  EXPECT_TRUE(told.empty()) << told.front();
  const std::vector<float>& samples = sink.Samples();
  ASSERT_GT(static_cast<int64_t>(samples.size()), lastSample + sound::Renderer::KERNEL_TAPS);
  // 200 ms of machine time of the 1500.56 Hz tone, 300 periods, up to the last write's sample
  // (past the ripple of the first step), and silence after it.
  int64_t first = 0;
  while (first < lastSample && samples[static_cast<size_t>(first)] == 0) ++first;
  int crossings = 0;
  for (int64_t n = first + sound::Renderer::KERNEL_TAPS; n < lastSample; ++n) {
    crossings += samples[static_cast<size_t>(n - 1)] < 0 && samples[static_cast<size_t>(n)] >= 0;
  }
  EXPECT_NEAR(crossings, 299, 1);
  float after = 0;
  for (size_t n = static_cast<size_t>(lastSample) + sound::Renderer::KERNEL_TAPS; n < samples.size(); ++n) {
    after = std::max(after, std::abs(samples[n]));
  }
  EXPECT_LT(after, 0.05f);
  EXPECT_EQ(sound.GetRenderer().LateWrites(), 0u);
}

// A write that reaches the renderer after the samples of its machine time have been rendered
// cannot be placed: it is counted, and the end of the run says so once.
TEST(SoundSystem, LateWritesAreCountedAndToldOnceAtTheEnd) {
  // Machine time stands at 0 while the host's clock runs on: every write is made too late.
  hw::MachineTime machine(hw::SystemClock(), hw::Pacing::kFree);
  hw::InstallMachine(&machine);
  sound::SoundSystem sound(std::make_unique<sound::CaptureSink>(), machine, test::ProgramSoundSettings());
  ASSERT_TRUE(sound.Open());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  sound.Speaker().Write(0x43, 0xB6);
  sound.Speaker().Write(0x61, 0x00);
  const std::vector<std::string> told = sound.Finish(5.0);
  hw::InstallMachine(nullptr);
  EXPECT_EQ(sound.GetRenderer().LateWrites(), 2u);
  EXPECT_EQ(told, std::vector<std::string>{"2 port writes reached the sound output too late to be placed; their "
                                           "timing was lost, so the sound was not exact"});
}

}  // namespace
