#include "tests/support/synthetic_keying.h"

#include "hardware/machine_time.h"
#include "hardware/port_recording.h"
#include "keying/keyer.h"
#include "keying/tone.h"

namespace test {
namespace {

// Runs `body` on a recording: its writes and its end, `startNs` later.
template <class Body>
IdealKeying Record(int64_t startNs, Body body) {
  IdealKeying keying;
  hw::PortRecording recording;
  body();
  keying.events = recording.TakeWrites();
  for (hw::PortEvent& event : keying.events) event.timeNs += startNs;
  keying.endNs = startNs + recording.NowNs();
  return keying;
}

}  // namespace

IdealKeying KeyText(const std::string& text, uint16_t markHz, uint16_t shiftHz, uint16_t bitTime,
                    int64_t startNs) {
  return Record(startNs, [&] {
    keyerState = {};
    ToneOn(1330);
    hw::Machine().Advance(500'000'000);  // half a second of the idle tone ahead of the text
    for (char c : text) SendCharacter(static_cast<uint8_t>(c), markHz, bitTime, shiftHz, 1000);
    ToneOff();
  });
}

IdealKeying Sweep(int64_t stepNs, int64_t startNs) {
  return Record(startNs, [&] {
    ToneOn(1330);
    for (int pass = 0; pass < 9; ++pass) {
      for (int f = 1270; f < 1560; f += 10) {
        SetToneFrequency(static_cast<uint16_t>(f));
        hw::Machine().Advance(stepNs);
      }
      // Each loop stops short of its far end, so 1560 and 1270 are not loaded twice at the turns:
      // 29 steps up and 29 down, 522 over nine passes.
      for (int f = 1560; f > 1270; f -= 10) {
        SetToneFrequency(static_cast<uint16_t>(f));
        hw::Machine().Advance(stepNs);
      }
    }
    ToneOff();
  });
}

}  // namespace test
