#include "tests/support/frames.h"

#include "keying/keyer.h"

namespace test {
namespace {

std::string NameOf(Combination combination) {
  switch (combination) {
    case COMBINATION_LTRS: return "LTRS";
    case COMBINATION_FIGS: return "FIGS";
    case 0b00000: return "BLANK";
    case 0b00010: return "CR";
    case 0b01000: return "LF";
    case 0b00100: return "SPACE";
    default: break;
  }
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (LetterCombination(letter) == combination) return std::string(1, letter);
  }
  return "?";
}

}  // namespace

std::vector<Element> Elements(const std::vector<hw::PortAccess>& log) {
  std::vector<Element> elements;
  uint16_t low = 0;
  bool haveLow = false;
  uint16_t divisor = 0;
  for (const hw::PortAccess& access : log) {
    if (access.kind == hw::PortAccess::kWrite && access.port == 0x42) {
      if (haveLow) divisor = static_cast<uint16_t>(low | (access.value << 8));
      else low = access.value;
      haveLow = !haveLow;
    } else if (access.kind == hw::PortAccess::kHold) {
      elements.push_back({divisor, access.holdUs});
    }
  }
  return elements;
}

std::vector<std::string> Frames(const std::vector<Element>& elements, uint16_t markDivisor,
                                uint16_t spaceDivisor, uint64_t bitUs, uint64_t stopUs) {
  std::vector<std::string> frames;
  for (size_t first = 0; first < elements.size(); first += 7) {
    if (first + 7 > elements.size()) {
      frames.push_back("?");
      break;
    }
    const Element* e = &elements[first];
    bool proper = e[0].divisor == spaceDivisor && e[6].divisor == markDivisor && e[6].holdUs == stopUs;
    Combination combination = 0;
    for (int i = 0; i < 6; ++i) {
      proper = proper && e[i].holdUs == bitUs;
      if (i > 0) {
        proper = proper && (e[i].divisor == markDivisor || e[i].divisor == spaceDivisor);
        combination = static_cast<Combination>((combination << 1) | (e[i].divisor == markDivisor ? 1 : 0));
      }
    }
    frames.push_back(proper ? NameOf(combination) : "?");
  }
  return frames;
}

}  // namespace test
