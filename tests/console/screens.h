// The expected screens of the console tests, written once.
#pragma once

#include <string>
#include <vector>

#include "tests/support/rig.h"

namespace test {

inline std::vector<std::string> Banner() {
  return {Text("       ***************************************************************\n"),
          Text("       *        This is the MARBLETON program for the KVR-730        *\n"),
          Text("       ***************************************************************\n")};
}

inline std::vector<std::string> MainMenu() {
  std::vector<std::string> screen = {
      "SetBackgroundColour(1)", "ClearScreen()", "SetTextColour(15)", Text("\n"), Text("\n"), Text("\n")};
  Append(screen, Banner());
  Append(screen, {Text("\n"), Text("                A. Input a test file (testryry.dat) for output. \n"),
                  Text("                B. Keyboard input for output. \n"),
                  Text("                C. Frequency sweep tests      \n"), Text("\n"),
                  Text("                Z. Fixed frequency tests      \n"), Text("\n"),
                  Text("                X. Configuration Speed Test   \n"), Text("\n"),
                  Text("                   Select A, B, C, X, or Z.   \n"), Text("\n"), Text("\n")});
  return screen;
}

// The accesses of ToneOn(1330) with the gate closed before, and of ToneOff with it open.
inline std::vector<std::string> IdleToneOn() {
  // The divisor goes out low byte first: 0x03E8 is 1000, from 1331000 / 1330 with the fraction
  // dropped. Port 0x61 is read before it is written, and its two low bits go from 0 to 3 to open
  // the speaker.
  return {Out(0x43, 0xB6), Out(0x42, 0xE8), Out(0x42, 0x03), In(0x61, 0x00), Out(0x61, 0x03)};
}
inline std::vector<std::string> ToneOffFromOpen() { return {In(0x61, 0x03), Out(0x61, 0x00)}; }

inline std::vector<std::string> ResetScreen() {
  return {"SetTextColour(7)", "SetBackgroundColour(0)", "ClearScreen()"};
}

// The entries of `log` from the first one equal to `first`, or nothing.
inline std::vector<std::string> From(const std::vector<std::string>& log, const std::string& first,
                                     size_t skip = 0) {
  size_t found = 0;
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i] == first && found++ == skip) return {log.begin() + static_cast<long>(i), log.end()};
  }
  return {};
}

}  // namespace test
