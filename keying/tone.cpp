#include "keying/tone.h"

#include "hardware/machine_time.h"
#include "hardware/port_bus.h"

namespace {

void LoadDivisor(uint16_t divisor) {
  OutPort(TIMER_CHANNEL2_PORT, static_cast<uint8_t>(divisor & 0xFF));
  OutPort(TIMER_CHANNEL2_PORT, static_cast<uint8_t>(divisor >> 8));
}

}  // namespace

uint16_t ToneDivisor(uint16_t frequencyHz) {
  if (frequencyHz == 0) return 0;
  const uint32_t quotient = TIMER_CLOCK / frequencyHz;
  // 20 Hz gives 66550, which does not fit, so the result is 0; 21 Hz gives 63380.
  return quotient > 0xFFFF ? 0 : static_cast<uint16_t>(quotient);
}

void Hold(uint16_t units, uint16_t delayValue) { hw::RunIterations(HoldIterations(units, delayValue)); }

void BusyWaitIterations(uint32_t iterations) { hw::RunIterations(iterations); }

void ToneOn(uint16_t frequencyHz) {
  OutPort(TIMER_CONTROL_PORT, CHANNEL2_SQUARE_WAVE);
  LoadDivisor(ToneDivisor(frequencyHz));
  OutPort(SYSTEM_CONTROL_PORT_B, static_cast<uint8_t>(InPort(SYSTEM_CONTROL_PORT_B) | SPEAKER_BITS));
}

void ToneOff() { OutPort(SYSTEM_CONTROL_PORT_B, static_cast<uint8_t>(InPort(SYSTEM_CONTROL_PORT_B) & 0xFC)); }

void SetToneFrequency(uint16_t frequencyHz) { LoadDivisor(ToneDivisor(frequencyHz)); }

void TimedTone(uint16_t frequencyHz, uint16_t units, uint16_t delayValue) {
  OutPort(TIMER_CONTROL_PORT, CHANNEL2_SQUARE_WAVE);
  LoadDivisor(ToneDivisor(frequencyHz));
  // This byte is written back after the hold, so a speaker that was already on stays on.
  const uint8_t retainedPortB = InPort(SYSTEM_CONTROL_PORT_B);
  OutPort(SYSTEM_CONTROL_PORT_B, static_cast<uint8_t>(retainedPortB | SPEAKER_BITS));
  Hold(units, delayValue);
  OutPort(SYSTEM_CONTROL_PORT_B, retainedPortB);
}

void SendBit(uint16_t divisor, uint16_t units, uint16_t delayValue) {
  LoadDivisor(divisor);
  Hold(units, delayValue);
}
