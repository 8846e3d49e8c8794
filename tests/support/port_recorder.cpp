#include "tests/support/port_recorder.h"

#include <cinttypes>
#include <cstdio>

#include "hardware/machine_time.h"

namespace hw {

std::string Describe(const PortAccess& access) {
  char text[48];
  switch (access.kind) {
    case PortAccess::kWrite:
      std::snprintf(text, sizeof text, "out %02X %02X", access.port, access.value);
      break;
    case PortAccess::kRead:
      std::snprintf(text, sizeof text, "in %02X %02X", access.port, access.value);
      break;
    case PortAccess::kHold: std::snprintf(text, sizeof text, "hold %" PRIu64 " us", access.holdUs); break;
  }
  return text;
}

std::string Describe(const std::vector<PortAccess>& accesses) {
  std::string text;
  for (const PortAccess& access : accesses) text += Describe(access) + "\n";
  return text;
}

PortRecorder::PortRecorder(uint8_t portB) : portB_(portB), lastNs_(Machine().NowNs()) {}

void PortRecorder::NoteHold() {
  const int64_t now = Machine().NowNs();
  // Accesses at the same instant get no hold between them.
  if (now == lastNs_) return;
  PortAccess hold{PortAccess::kHold};
  // Whole microseconds only: 1500 ns is logged as 1, and the remainder is not carried into the
  // next hold.
  hold.holdUs = static_cast<uint64_t>(now - lastNs_) / 1000;
  log_.push_back(hold);
  lastNs_ = now;
}

void PortRecorder::Write(uint16_t port, uint8_t value) {
  NoteHold();
  portB_.Write(port, value);
  log_.push_back({PortAccess::kWrite, port, value});
}

uint8_t PortRecorder::Read(uint16_t port) {
  NoteHold();
  const uint8_t value = portB_.Read(port);
  log_.push_back({PortAccess::kRead, port, value});
  return value;
}

const std::vector<PortAccess>& PortRecorder::Log() {
  // Asking for the log closes the current hold, so a look halfway through a wait splits it into
  // two entries.
  NoteHold();
  return log_;
}

void PortRecorder::Clear() {
  log_.clear();
  // Without this, time from before the clearing would appear as the first hold.
  lastNs_ = Machine().NowNs();
}

}  // namespace hw
