/*
 * Forwards the program's console, clock and exit calls to the one installed backend, and aborts if
 * there is none. Exit messages are collected here apart from the backend, until they are taken.
 */
#include "platform/console.h"

#include <cstdlib>
#include <utility>

#include "hardware/machine_time.h"

namespace {

platform::ConsoleBackend* backend = nullptr;
std::vector<std::string> exitMessages;

platform::ConsoleBackend& Backend() {
  if (!backend) std::abort();  // the program installs its console before anything is shown
  return *backend;
}

}  // namespace

namespace platform {
void InstallConsole(ConsoleBackend* installed) { backend = installed; }

void TellAtExit(const std::string& message) { exitMessages.push_back(message); }

// Move construction leaves the vector empty, so a second call returns nothing unless TellAtExit
// has added more.
std::vector<std::string> TakeExitMessages() { return std::move(exitMessages); }

// Dividing before multiplying drops the part below 10 ms: 1,239,999,999 ns gives 1230.
int32_t MachineMilliseconds() { return static_cast<int32_t>(hw::Machine().NowNs() / 10'000'000 * 10); }
}  // namespace platform

void SetBackgroundColour(int16_t colour) { Backend().SetBackgroundColour(colour); }
void ClearScreen() { Backend().ClearScreen(); }
void SetTextColour(int16_t colour) { Backend().SetTextColour(colour); }
void WriteText(const char* text) { Backend().WriteText(text); }
void PrintFormatted(const char* format, int value) { Backend().PrintFormatted(format, value); }
void PrintFormatted(const char* format, double value) { Backend().PrintFormatted(format, value); }
// The machine idles while it waits for input: afterwards its time is the host's again.
int16_t ReadKey() {
  const int16_t key = Backend().ReadKey();
  // Idle must follow the read, since the wait for the key is over only then.
  hw::Machine().Idle();
  return key;
}
void ReadLine(char* buffer) {
  Backend().ReadLine(buffer);
  hw::Machine().Idle();
}
// The cast keeps only the low byte of the code.
void EchoCharacter(uint16_t character) { Backend().EchoCharacter(static_cast<uint8_t>(character)); }
int32_t Milliseconds() { return Backend().Milliseconds(); }
void ExitProgram(int status) {
  Backend().Exit(status);
  std::abort();  // a backend's Exit does not return
}

uint16_t ToUpper(uint16_t character) {
  // Only 'a' to 'z' change, whatever the locale; codes above 7Fh pass through unchanged.
  return character >= 'a' && character <= 'z' ? static_cast<uint16_t>(character - 'a' + 'A') : character;
}
