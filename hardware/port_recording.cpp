#include "hardware/port_recording.h"

namespace hw {

PortRecording::PortRecording()
    : machine_(StoppedClock(), Pacing::kFree),
      machineBefore_(Machine()),
      deviceBefore_(InstalledPortDevice()) {
  InstallMachine(&machine_);
  InstallPortDevice(this);
}

PortRecording::~PortRecording() {
  InstallPortDevice(&deviceBefore_);
  InstallMachine(&machineBefore_);
}

void PortRecording::Write(uint16_t port, uint8_t value) {
  portB_.Write(port, value);
  writes_.push_back({machine_.NowNs(), port, value});
}

}  // namespace hw
