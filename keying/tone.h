// The speaker tone generator: the only code that writes the timer and speaker ports. Channel 2
// of the 8254 makes the square wave; port 61h gates it onto the speaker. Every tone and keyed
// element is timed by a busy-wait counted in delay units, run by the emulated PC's processor.
#pragma once

#include <cstdint>

// Every timer divisor is this clock divided by the frequency in Hz.
constexpr uint32_t TIMER_CLOCK = 1331000;

constexpr uint8_t TIMER_CONTROL_PORT = 0x43;
constexpr uint8_t TIMER_CHANNEL2_PORT = 0x42;
constexpr uint8_t SYSTEM_CONTROL_PORT_B = 0x61;
// Channel 2, low byte then high byte, mode 3 (square wave), binary count.
constexpr uint8_t CHANNEL2_SQUARE_WAVE = 0xB6;
// Port B bit 0 gates channel 2, bit 1 passes its output to the speaker.
constexpr uint8_t SPEAKER_BITS = 0x03;

// TIMER_CLOCK / frequencyHz, truncated. Below 21 Hz the quotient does not fit in 16 bits: the
// divisor is then 0, which the 8254 counts as 65536, the lowest tone the channel can make
// (about 20.3 Hz), instead of a wrapped quotient that would sound at an arbitrary pitch.
uint16_t ToneDivisor(uint16_t frequencyHz);

void ToneOn(uint16_t frequencyHz);
void ToneOff();
void SetToneFrequency(uint16_t frequencyHz);
void TimedTone(uint16_t frequencyHz, uint16_t units, uint16_t delayValue);
void SendBit(uint16_t divisor, uint16_t units, uint16_t delayValue);

// The iterations of a hold of `units` delay units of `delayValue` iterations each. Both
// counters are 16-bit and decremented before they are tested, so a count of 0 runs 65536 times;
// the iteration counter is reloaded at the start of every unit, so the counts multiply.
inline uint64_t HoldIterations(uint16_t units, uint16_t delayValue) {
  const uint64_t unitCount = units == 0 ? 65536 : units;
  const uint64_t iterationCount = delayValue == 0 ? 65536 : delayValue;
  return unitCount * iterationCount;
}

// Holds for `units` delay units of `delayValue` iterations each: the emulated processor runs
// the iterations, each a microsecond of machine time, and nothing else happens meanwhile.
void Hold(uint16_t units, uint16_t delayValue);

// Iterations of a busy-wait loop of the caller's own (the sweep's dwell), run by the emulated
// processor like the hold's: a microsecond of machine time each.
void BusyWaitIterations(uint32_t iterations);
