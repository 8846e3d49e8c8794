/*
 * Routes the program's port reads and writes to the one installed device, which is a built-in
 * quiet one until another takes its place.
 */
#include "hardware/port_bus.h"

namespace hw {
namespace {

QuietDevice quietDevice;
PortDevice* installed = &quietDevice;

}  // namespace

void InstallPortDevice(PortDevice* device) { installed = device ? device : &quietDevice; }

PortDevice& InstalledPortDevice() { return *installed; }

}  // namespace hw

void OutPort(uint16_t port, uint8_t value) { hw::InstalledPortDevice().Write(port, value); }

uint8_t InPort(uint16_t port) { return hw::InstalledPortDevice().Read(port); }
