#include "hardware/speaker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "hardware/event_queue.h"
#include "hardware/machine_time.h"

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
  // A push into a full queue is refused and counted; the producer tries that write again.
  uint64_t refused = 0;
  for (uint32_t i = 0; i < COUNT;) {
    if (queue.Push({i, 0x42, static_cast<uint8_t>(i)})) {
      ++i;
    } else {
      ++refused;
    }
  }
  consumer.join();
  EXPECT_EQ(queue.Pushed(), COUNT);
  EXPECT_EQ(queue.Overflows(), refused);
}

// Each write is stamped with the machine time at which it was made, and port B answers at once,
// before the sound has taken the write.
TEST(EmulatedSpeaker, StampsWritesWithMachineTimeAndAnswersPortBAtOnce) {
  hw::MachineTime machine(hw::StoppedClock(), hw::Pacing::kFree);
  hw::InstallMachine(&machine);
  hw::EmulatedSpeaker speaker;
  hw::RunIterations(3);
  speaker.Write(0x61, 0x4B);
  hw::RunIterations(1234);
  speaker.Write(0x43, 0xB6);
  EXPECT_EQ(speaker.Read(0x61), 0x4B);
  hw::InstallMachine(nullptr);
  const hw::PortEvent* first = speaker.Queue().Front();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->port, 0x61);
  EXPECT_EQ(first->value, 0x4B);
  EXPECT_EQ(first->timeNs, 3 * hw::ITERATION_NS);
  speaker.Queue().Pop();
  ASSERT_NE(speaker.Queue().Front(), nullptr);
  EXPECT_EQ(speaker.Queue().Front()->port, 0x43);
  EXPECT_EQ(speaker.Queue().Front()->timeNs, (3 + 1234) * hw::ITERATION_NS);
}

}  // namespace
