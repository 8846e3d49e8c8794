#include "hardware/speaker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "hardware/event_queue.h"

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

}  // namespace
