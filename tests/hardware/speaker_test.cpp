#include "hardware/speaker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "hardware/audio_sink.h"
#include "hardware/event_queue.h"
#include "hardware/sound_system.h"

namespace {

TEST(EventQueue, KeepsOrderAndCountsWhatDoesNotFit) {
  hw::EventQueue queue(4);
  for (uint8_t i = 0; i < 6; ++i) queue.Push({i, 0x42, i});
  EXPECT_EQ(queue.Overflows(), 2u);
  for (uint8_t i = 0; i < 4; ++i) {
    ASSERT_NE(queue.Front(), nullptr);
    EXPECT_EQ(queue.Front()->value, i);
    queue.Pop();
  }
  EXPECT_EQ(queue.Front(), nullptr);
  EXPECT_TRUE(queue.Push({9, 0x42, 9}));
}

TEST(EventQueue, CarriesEveryWriteAcrossThreadsInOrder) {
  hw::EventQueue queue(1024);
  constexpr uint32_t COUNT = 200000;
  std::thread consumer([&] {
    uint32_t expected = 0;
    while (expected < COUNT) {
      if (const hw::PortEvent* event = queue.Front()) {
        ASSERT_EQ(static_cast<uint32_t>(event->timeNs), expected);
        queue.Pop();
        ++expected;
      }
    }
  });
  for (uint32_t i = 0; i < COUNT;) {
    if (queue.Push({i, 0x42, static_cast<uint8_t>(i)})) ++i;
  }
  consumer.join();
  EXPECT_EQ(queue.Overflows() + COUNT, queue.Pushed() + queue.Overflows());
}

TEST(EmulatedSpeaker, StampsWritesInOrderAndAnswersPortBAtOnce) {
  hw::EmulatedSpeaker speaker;
  speaker.Write(0x61, 0x4B);
  speaker.Write(0x43, 0xB6);
  EXPECT_EQ(speaker.Read(0x61), 0x4B);
  const hw::PortEvent* first = speaker.Queue().Front();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->port, 0x61);
  const int64_t firstNs = first->timeNs;
  speaker.Queue().Pop();
  EXPECT_EQ(speaker.Queue().Front()->port, 0x43);
  EXPECT_GE(speaker.Queue().Front()->timeNs, firstNs);
}

// The whole chain on a capture sink at the host clock's pace, on a machine paced to it: what is
// written is heard, and draining plays it out to the end.
TEST(SoundSystem, PlaysOutEverythingUpToTheLastWrite) {
  hw::MachineTime machine(hw::SystemClock(), hw::Pacing::kRealTime);
  hw::InstallMachine(&machine);
  auto capture = std::make_unique<hw::CaptureSink>();
  hw::CaptureSink& sink = *capture;
  hw::SoundSystem sound(std::move(capture), machine);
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
  ASSERT_GT(static_cast<int64_t>(samples.size()), lastSample + hw::Renderer::KERNEL_TAPS);
  // 200 ms of machine time of the 1500.56 Hz tone, 300 periods, up to the last write's sample
  // (past the ripple of the first step), and silence after it.
  int64_t first = 0;
  while (first < lastSample && samples[static_cast<size_t>(first)] == 0) ++first;
  int crossings = 0;
  for (int64_t n = first + hw::Renderer::KERNEL_TAPS; n < lastSample; ++n) {
    crossings += samples[static_cast<size_t>(n - 1)] < 0 && samples[static_cast<size_t>(n)] >= 0;
  }
  EXPECT_NEAR(crossings, 299, 1);
  float after = 0;
  for (size_t n = static_cast<size_t>(lastSample) + hw::Renderer::KERNEL_TAPS; n < samples.size(); ++n) {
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
  hw::SoundSystem sound(std::make_unique<hw::CaptureSink>(), machine);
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
