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

constexpr uint16_t PORT_B = 0x61;

// Port 61h as every device of the emulated PC answers it: a read gives back the byte last
// written, which starts as `byte` (0: gate closed, speaker disabled); any other port reads FFh,
// as a bus with nothing on it.
class PortBLatch {
 public:
  explicit PortBLatch(uint8_t byte = 0) : byte_(byte) {}
  void Write(uint16_t port, uint8_t value) {
    if (port == PORT_B) byte_ = value;
  }
  uint8_t Read(uint16_t port) const { return port == PORT_B ? byte_ : 0xFF; }

 private:
  uint8_t byte_;
};

// A device that accepts every write silently; port 61h reads back.
class QuietDevice final : public PortDevice {
 public:
  void Write(uint16_t port, uint8_t value) override { portB_.Write(port, value); }
  uint8_t Read(uint16_t port) override { return portB_.Read(port); }

 private:
  PortBLatch portB_;
};

}  // namespace hw

void OutPort(uint16_t port, uint8_t value);
uint8_t InPort(uint16_t port);
