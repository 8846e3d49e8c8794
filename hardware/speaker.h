// The emulated PC speaker as a port device. On the program's thread a port write is only
// stamped with machine time and queued for the audio thread: no lock, no allocation, no
// waiting. Port 61h reads are answered at once from the byte last written.
#pragma once

#include <cstdint>

#include "hardware/event_queue.h"
#include "hardware/machine_time.h"
#include "hardware/port_bus.h"

namespace hw {

class EmulatedSpeaker final : public PortDevice {
 public:
  // A sweep loads a divisor about every millisecond and the audio thread takes the queue every
  // few milliseconds; a queue of a million writes holds minutes of the busiest output.
  static constexpr size_t QUEUE_CAPACITY = 1 << 20;

  EmulatedSpeaker() : queue_(QUEUE_CAPACITY) {}

  void Write(uint16_t port, uint8_t value) override {
    portB_.Write(port, value);
    queue_.Push({Machine().NowNs(), port, value});
  }
  uint8_t Read(uint16_t port) override { return portB_.Read(port); }

  EventQueue& Queue() { return queue_; }

 private:
  EventQueue queue_;
  PortBLatch portB_;
};

}  // namespace hw
