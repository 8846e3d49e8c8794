// The emulated PC's I/O port bus. The program reaches the timer and the speaker only through
// OutPort and InPort; whichever device is installed answers them.
#pragma once

#include <cstdint>

namespace hw {

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual void Write(uint16_t port, uint8_t value) = 0;
  virtual uint8_t Read(uint16_t port) = 0;
};

// Installs the device that answers every later port access; nullptr restores the built-in
// quiet device. The caller keeps ownership and keeps the device alive while it is installed.
void InstallPortDevice(PortDevice* device);
PortDevice& InstalledPortDevice();

// A device that accepts every write silently. Port 61h reads back the byte last written,
// which starts as 0: gate closed, speaker disabled.
class QuietDevice final : public PortDevice {
 public:
  void Write(uint16_t port, uint8_t value) override;
  uint8_t Read(uint16_t port) override;

 private:
  uint8_t portB_ = 0;
};

}  // namespace hw

void OutPort(uint16_t port, uint8_t value);
uint8_t InPort(uint16_t port);
