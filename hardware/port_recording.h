// Port writes made on a machine of their own: while a recording stands, the program's code runs
// on a free machine that starts at 0, and every port write it makes is kept with that machine's
// time; the machine and the port device that were installed before come back when it ends. What
// the code under it keys is then exact to the iteration and takes no time at all.
#pragma once

#include <cstdint>
#include <vector>

#include "hardware/event_queue.h"
#include "hardware/machine_time.h"
#include "hardware/port_bus.h"

namespace hw {

class PortRecording final : private PortDevice {
 public:
  PortRecording();
  ~PortRecording() override;
  PortRecording(const PortRecording&) = delete;
  PortRecording& operator=(const PortRecording&) = delete;

  // The writes so far, each at the recording's machine time, and that time now.
  const std::vector<PortEvent>& Writes() const { return writes_; }
  std::vector<PortEvent> TakeWrites() { return std::move(writes_); }
  int64_t NowNs() const { return machine_.NowNs(); }

 private:
  void Write(uint16_t port, uint8_t value) override;
  uint8_t Read(uint16_t port) override { return portB_.Read(port); }

  MachineTime machine_;
  PortBLatch portB_;
  std::vector<PortEvent> writes_;
  MachineTime& machineBefore_;
  PortDevice& deviceBefore_;
};

}  // namespace hw
