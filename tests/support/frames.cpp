#include "tests/support/frames.h"

#include "tests/support/ita2.h"

namespace test {

std::vector<Element> Elements(const std::vector<hw::PortAccess>& log) {
  std::vector<Element> elements;
  uint16_t low = 0;
  bool haveLow = false;
  uint16_t divisor = 0;
  for (const hw::PortAccess& access : log) {
    if (access.kind == hw::PortAccess::kWrite && access.port == 0x42) {
      if (haveLow)
        divisor = static_cast<uint16_t>(low | (access.value << 8));
      else
        low = access.value;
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
    unsigned combination = 0;
    for (int i = 0; i < 6; ++i) {
      proper = proper && e[i].holdUs == bitUs;
      if (i > 0) {
        proper = proper && (e[i].divisor == markDivisor || e[i].divisor == spaceDivisor);
        // The first code element ends up in bit 4: mark, mark, space, space, space gives 11000b,
        // which is "A".
        combination = combination << 1 | (e[i].divisor == markDivisor ? 1u : 0u);
      }
    }
    frames.push_back(proper ? Ita2Name(combination) : "?");
  }
  return frames;
}

}  // namespace test
