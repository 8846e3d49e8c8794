// A lock-free queue of stamped port writes from the program's thread (the only producer) to the
// audio thread (the only consumer). Fixed capacity, no allocation after construction; a push
// onto a full queue is refused and counted, never waited for.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace hw {

struct PortEvent {
  int64_t timeNs;  // machine time
  uint16_t port;
  uint8_t value;
};

class EventQueue {
 public:
  // `capacity` is rounded up to a power of two.
  explicit EventQueue(size_t capacity);

  // Producer side.
  bool Push(const PortEvent& event) {
    const uint64_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - headCache_ >= capacity_) {
      headCache_ = head_.load(std::memory_order_acquire);
      if (tail - headCache_ >= capacity_) {
        overflows_.fetch_add(1, std::memory_order_relaxed);
        return false;
      }
    }
    slots_[tail & mask_] = event;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }

  // Consumer side: the oldest event without taking it, then taking it.
  const PortEvent* Front() {
    const uint64_t head = head_.load(std::memory_order_relaxed);
    if (head == tailCache_) {
      tailCache_ = tail_.load(std::memory_order_acquire);
      if (head == tailCache_) return nullptr;
    }
    return &slots_[head & mask_];
  }
  void Pop() { head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

  uint64_t Pushed() const { return tail_.load(std::memory_order_acquire); }
  uint64_t Overflows() const { return overflows_.load(std::memory_order_relaxed); }

 private:
  size_t capacity_;
  size_t mask_;
  std::unique_ptr<PortEvent[]> slots_;
  alignas(64) std::atomic<uint64_t> head_{0};
  uint64_t tailCache_ = 0;  // the consumer's last look at tail_
  alignas(64) std::atomic<uint64_t> tail_{0};
  uint64_t headCache_ = 0;  // the producer's last look at head_
  std::atomic<uint64_t> overflows_{0};
};

}  // namespace hw
