// The samples of a sound input on their way from the input's thread to the output's: one thread
// writes, one reads, neither waits for the other. What does not fit is dropped at the writing end
// and counted there.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sound {

class CaptureRing {
 public:
  explicit CaptureRing(size_t capacity) : samples_(capacity) {}

  // From the writing thread: the `count` samples, or silence where `samples` is null (a hole the
  // input told), which came at the host's `nowNs`; what finds no room is dropped. How many were
  // dropped.
  size_t Write(const float* samples, size_t count, int64_t nowNs) {
    const uint64_t written = written_.load(std::memory_order_relaxed);
    const uint64_t read = read_.load(std::memory_order_acquire);
    const size_t room = samples_.size() - static_cast<size_t>(written - read);
    const size_t taken = count < room ? count : room;
    for (size_t i = 0; i < taken; ++i)
      samples_[static_cast<size_t>((written + i) % samples_.size())] = samples ? samples[i] : 0.0f;
    lastWriteNs_.store(nowNs, std::memory_order_relaxed);
    written_.store(written + taken, std::memory_order_release);
    if (taken < count) {
      dropped_.fetch_add(count - taken, std::memory_order_relaxed);
      overflows_.fetch_add(1, std::memory_order_relaxed);
    }
    return count - taken;
  }

  // From the reading thread: how many samples wait, and up to `count` of them into `out` (or
  // dropped where `out` is null). How many were taken.
  size_t Held() const {
    return static_cast<size_t>(written_.load(std::memory_order_acquire) -
                               read_.load(std::memory_order_relaxed));
  }
  size_t Read(float* out, size_t count) {
    const uint64_t read = read_.load(std::memory_order_relaxed);
    const size_t held = static_cast<size_t>(written_.load(std::memory_order_acquire) - read);
    const size_t taken = count < held ? count : held;
    if (out) {
      for (size_t i = 0; i < taken; ++i) out[i] = samples_[static_cast<size_t>((read + i) % samples_.size())];
    }
    read_.store(read + taken, std::memory_order_release);
    return taken;
  }

  // From any thread: every sample written so far, and what was dropped for want of room (the
  // samples, and the times it happened).
  uint64_t Written() const { return written_.load(std::memory_order_acquire); }
  // When the last samples came, by the host's clock.
  int64_t LastWriteNs() const { return lastWriteNs_.load(std::memory_order_relaxed); }
  uint64_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }
  uint64_t Overflows() const { return overflows_.load(std::memory_order_relaxed); }

 private:
  std::vector<float> samples_;
  std::atomic<uint64_t> written_{0};
  std::atomic<uint64_t> read_{0};
  std::atomic<uint64_t> dropped_{0};
  std::atomic<uint64_t> overflows_{0};
  std::atomic<int64_t> lastWriteNs_{0};
};

}  // namespace sound
