// A port device for tests and benchmarks: logs every access in order, and the machine time that passed
// between accesses as a hold, and answers port 61h reads from a byte that the test sets, then
// from what was last written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hardware/port_bus.h"

namespace hw {

struct PortAccess {
  enum Kind : uint8_t { kWrite, kRead, kHold };
  Kind kind;
  uint16_t port = 0;
  uint16_t value = 0;
  uint64_t holdUs = 0;  // for a hold: the machine time that passed, in microseconds
  bool operator==(const PortAccess&) const = default;
};

// "out 42 E8", "in 61 00", "hold 22000 us": one line per access, easy to compare and to read
// in a failure message.
std::string Describe(const PortAccess& access);
std::string Describe(const std::vector<PortAccess>& accesses);

class PortRecorder final : public PortDevice {
 public:
  explicit PortRecorder(uint8_t portB = 0);
  void Write(uint16_t port, uint8_t value) override;
  uint8_t Read(uint16_t port) override;

  // Every access so far, with the machine time that has passed since the last one as a hold.
  const std::vector<PortAccess>& Log();
  void Clear();

 private:
  void NoteHold();

  PortBLatch portB_;
  int64_t lastNs_;
  std::vector<PortAccess> log_;
};

}  // namespace hw
