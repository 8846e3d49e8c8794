#include "bench/synthetic_keying.h"

#include "hardware/port_bus.h"
#include "keying/keyer.h"
#include "keying/tone.h"

namespace bench {
namespace {

struct IdealDevice final : hw::PortDevice {
  IdealKeying* keying = nullptr;
  uint8_t portB = 0;
  void Write(uint16_t port, uint8_t value) override {
    if (port == 0x61) portB = value;
    // Writes with no hold between them get the same time; their order in the vector is what tells
    // them apart.
    keying->events.push_back({keying->endNs, port, value});
  }
  uint8_t Read(uint16_t port) override { return port == 0x61 ? portB : 0xFF; }
};

IdealDevice device;
double holdUnitNs = 1e6;
double holdRemainderNs = 0;

void IdealHold(uint16_t units, uint16_t) {
  // A count of 0 runs 65536 units. The fraction is carried, so rounding never accumulates: at
  // 1000000.5 ns a unit, two one-unit holds advance 1000000, then 1000001.
  holdRemainderNs += (units == 0 ? 65536 : units) * holdUnitNs;
  const auto whole = static_cast<int64_t>(holdRemainderNs);
  device.keying->endNs += whole;
  holdRemainderNs -= static_cast<double>(whole);
}

// Runs `keying` with the recording device and the ideal hold installed.
template <class Body>
IdealKeying Record(int64_t startNs, double unitNs, Body body) {
  IdealKeying keying;
  keying.endNs = startNs;
  // The device writes into this local, so it must be uninstalled before the return.
  device.keying = &keying;
  holdUnitNs = unitNs;
  holdRemainderNs = 0;
  hw::InstallPortDevice(&device);
  InstallHold(IdealHold);
  body(keying);
  InstallHold(nullptr);
  hw::InstallPortDevice(nullptr);
  return keying;
}

}  // namespace

IdealKeying KeyText(const std::string& text, uint16_t markHz, uint16_t shiftHz, uint16_t bitTime, double unitNs,
                    int64_t startNs) {
  return Record(startNs, unitNs, [&](IdealKeying& keying) {
    // Starts every text from the same keyer state, whatever was keyed before.
    keyerState = {};
    ToneOn(1330);
    keying.endNs += 500'000'000;  // half a second of the idle tone ahead of the text
    for (char c : text) SendCharacter(static_cast<uint8_t>(c), markHz, bitTime, shiftHz, 1000);
    ToneOff();
  });
}

IdealKeying Sweep(int64_t stepNs, int64_t startNs) {
  return Record(startNs, 1e6, [&](IdealKeying& keying) {
    ToneOn(1330);
    for (int pass = 0; pass < 9; ++pass) {
      // Up loads 1270 to 1550, down 1560 to 1280, so neither end is doubled: 58 steps a pass, 522
      // in all.
      for (int f = 1270; f < 1560; f += 10) {
        SetToneFrequency(static_cast<uint16_t>(f));
        keying.endNs += stepNs;
      }
      for (int f = 1560; f > 1270; f -= 10) {
        SetToneFrequency(static_cast<uint16_t>(f));
        keying.endNs += stepNs;
      }
    }
    ToneOff();
  });
}

}  // namespace bench
