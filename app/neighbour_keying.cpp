#include "app/neighbour_keying.h"

#include "hardware/machine_time.h"
#include "hardware/port_recording.h"
#include "keying/keyer.h"
#include "keying/keyings.h"
#include "platform/console.h"

namespace app {
namespace {

// The delay value of a millisecond's unit on the emulated machine.
constexpr auto MILLISECOND_DELAY = static_cast<uint16_t>(hw::ITERATIONS_PER_MS);

}  // namespace

const char* const NEIGHBOUR_TEXT =
    "RYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRY\r\nSPHINX OF BLACK QUARTZ, JUDGE MY VOW 1234567890\r\n";

int NeighbourSpeed(int16_t shiftHz, int16_t bitTime) {
  // In the order the keyings are made: every speed of the first shift, then of the next.
  int speed = 0;
  for (const ShiftChoice& shift : SHIFT_CHOICES) {
    for (const SpeedChoice& units : SPEED_CHOICES) {
      if (shift.hz == shiftHz && units.bitTime == bitTime) return speed;
      ++speed;
    }
  }
  return -1;
}

std::shared_ptr<sound::NeighbourKeyings> KeyNeighbourText(const std::string& text) {
  auto keyings = std::make_shared<sound::NeighbourKeyings>();
  const KeyerState ours = keyerState;
  for (const ShiftChoice& shift : SHIFT_CHOICES) {
    for (const SpeedChoice& speed : SPEED_CHOICES) {
      const auto mark = static_cast<uint16_t>(SPACE_FREQUENCY - shift.hz);
      const auto units = static_cast<uint16_t>(speed.bitTime);
      const auto shiftHz = static_cast<uint16_t>(shift.hz);
      std::vector<sound::KeyedCharacter> characters;
      keyerState = {};
      hw::PortRecording recording;
      for (const char c : text)
        SendCharacter(ToUpper(static_cast<uint8_t>(c)), mark, units, shiftHz, MILLISECOND_DELAY);
      for (const char c : text) {
        const size_t from = recording.Writes().size();
        const int64_t startNs = recording.NowNs();
        SendCharacter(ToUpper(static_cast<uint8_t>(c)), mark, units, shiftHz, MILLISECOND_DELAY);
        if (recording.NowNs() == startNs) continue;  // a character the keyer has no frame for
        sound::KeyedCharacter keyed;
        keyed.lengthNs = recording.NowNs() - startNs;
        for (size_t w = from; w < recording.Writes().size(); ++w) {
          hw::PortEvent write = recording.Writes()[w];
          write.timeNs -= startNs;
          keyed.writes.push_back(write);
        }
        characters.push_back(std::move(keyed));
      }
      keyings->speeds.push_back(std::move(characters));
    }
  }
  keyerState = ours;
  if (keyings->speeds.front().empty()) return nullptr;
  return keyings;
}

}  // namespace app
