#include "sound/live/sound_system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "hardware/machine_time.h"
#include "sound/live/audio_sink.h"
#include "tests/support/capture_sink.h"
#include "tests/support/program_settings.h"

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
  EXPECT_EQ(told,
            std::vector<std::string>{"2 port writes reached the sound output too late to be placed; their "
                                     "timing was lost, so the sound was not exact"});
}

// A capture sink that notes a pause or a resume that reaches it while it stops, or after.
class WatchedSink final : public sound::AudioSink {
 public:
  bool Start(sound::SampleSource& source, int sampleRate, std::string& error) override {
    return inner_.Start(source, sampleRate, error);
  }
  void Stop() override {
    stopping_ = true;
    inner_.Stop();
    std::this_thread::sleep_for(std::chrono::microseconds(200));  // a teardown that takes a while
    stopped_ = true;
  }
  int BufferedSamples() const override { return inner_.BufferedSamples(); }
  void Pause() override { Note(); }
  void Resume(int64_t) override { Note(); }
  std::atomic<int> misuses{0};

 private:
  void Note() {
    if (stopping_ || stopped_) ++misuses;
  }
  sound::CaptureSink inner_;
  std::atomic<bool> stopping_{false}, stopped_{false};
};

// Ctrl-Z and fg while the end drains the output and closes it, many times: no pause or resume
// reaches an output that is closing or closed, the state is the lock's alone (the thread
// sanitizer runs this test), and a pause in the drain is waited out, not taken for an output that
// stopped.
TEST(SoundSystem, CtrlZInTheDrainNeverReachesAClosingOutput) {
  for (int run = 0; run < 20; ++run) {
    hw::MachineTime machine(hw::SystemClock(), hw::Pacing::kRealTime);
    hw::InstallMachine(&machine);
    auto watched = std::make_unique<WatchedSink>();
    WatchedSink& sink = *watched;
    sound::SoundSystem sound(std::move(watched), machine, test::ProgramSoundSettings());
    ASSERT_TRUE(sound.Open());
    sound.Speaker().Write(0x43, 0xB6);
    sound.Speaker().Write(0x42, 0x77);
    sound.Speaker().Write(0x42, 0x03);
    sound.Speaker().Write(0x61, 0x03);
    machine.Advance(50'000'000);
    sound.Speaker().Write(0x61, 0x00);
    std::atomic<bool> finished{false};
    std::thread jobControl([&] {
      for (int stop = 0; !finished; ++stop) {
        sound.Pause(machine.PacingNowNs());
        std::this_thread::sleep_for(std::chrono::microseconds(100 + 37 * (stop % 7)));
        sound.Resume(machine.PacingNowNs());
        std::this_thread::sleep_for(std::chrono::microseconds(50 + 13 * (stop % 5)));
      }
    });
    const std::vector<std::string> told = sound.Finish(5.0);
    finished = true;
    jobControl.join();
    hw::InstallMachine(nullptr);
    EXPECT_EQ(sink.misuses.load(), 0) << "run " << run;
    EXPECT_TRUE(told.empty()) << "run " << run << ": " << told.front();
  }
}

}  // namespace
