// Choices "A" and "B": text keyed on the speaker as ITA2 start-stop characters, from the test
// file or from one typed line, at the shift and speed that the operator picks.
#pragma once

#include <cstdint>

constexpr const char* TEST_FILE = "testryry.dat";

[[noreturn]] void RunTextTransmission(int16_t choice);
void ChooseShift();
void ChooseSpeed();
[[noreturn]] void SendTypedLine();
[[noreturn]] void SendTestFile();
