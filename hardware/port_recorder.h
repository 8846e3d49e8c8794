// A port device for tests: logs every access in order and answers port 61h reads from a byte
// that the test sets, then from what was last written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hardware/port_bus.h"

namespace hw {

struct PortAccess {
  enum Kind : uint8_t { kWrite, kRead, kHold };
  Kind kind;
  uint16_t port;   // for a hold: the units
  uint16_t value;  // for a hold: the delay value
  bool operator==(const PortAccess&) const = default;
};

// "out 42 E8", "in 61 00", "hold 22x1000": one line per access, easy to compare and to read
// in a failure message.
std::string Describe(const PortAccess& access);
std::string Describe(const std::vector<PortAccess>& accesses);

class PortRecorder final : public PortDevice {
 public:
  explicit PortRecorder(uint8_t portB = 0) : portB_(portB) {}
  void Write(uint16_t port, uint8_t value) override;
  uint8_t Read(uint16_t port) override;
  // A keying hold is logged in the same sequence, so a test sees each element's length where
  // it falls between the divisor loads.
  void Hold(uint16_t units, uint16_t delayValue);

  const std::vector<PortAccess>& Log() const { return log_; }
  void Clear() { log_.clear(); }

 private:
  uint8_t portB_;
  std::vector<PortAccess> log_;
};

}  // namespace hw
