/*
 * Keeps port traffic as an ordered log and turns that log into text, each access ending in a
 * newline. A write to port 61h also changes the byte that later reads of that port return.
 */
#include "hardware/port_recorder.h"

#include <cstdio>

namespace hw {

std::string Describe(const PortAccess& access) {
  // The longest text, "hold 65535x65535", takes 17 bytes with its zero.
  char text[32];
  switch (access.kind) {
    case PortAccess::kWrite:
      std::snprintf(text, sizeof text, "out %02X %02X", access.port, access.value);
      break;
    case PortAccess::kRead:
      std::snprintf(text, sizeof text, "in %02X %02X", access.port, access.value);
      break;
    case PortAccess::kHold:
      std::snprintf(text, sizeof text, "hold %ux%u", access.port, access.value);
      break;
  }
  return text;
}

std::string Describe(const std::vector<PortAccess>& accesses) {
  std::string text;
  for (const PortAccess& access : accesses) text += Describe(access) + "\n";
  return text;
}

void PortRecorder::Write(uint16_t port, uint8_t value) {
  if (port == 0x61) portB_ = value;
  log_.push_back({PortAccess::kWrite, port, value});
}

uint8_t PortRecorder::Read(uint16_t port) {
  // The answer itself is logged, so a read of another port shows as FF.
  const uint8_t value = port == 0x61 ? portB_ : 0xFF;
  log_.push_back({PortAccess::kRead, port, value});
  return value;
}

void PortRecorder::Hold(uint16_t units, uint16_t delayValue) {
  log_.push_back({PortAccess::kHold, units, delayValue});
}

}  // namespace hw
