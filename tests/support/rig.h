// A test bench for the program's own code: a scripted keyboard and line input, a machine of its
// own whose time runs free (the host's clock stands still unless the test moves it), a recorded
// screen, recorded port accesses and holds, all in one ordered log, and a scratch directory as
// the current directory.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "hardware/machine_time.h"
#include "hardware/port_bus.h"
#include "platform/console.h"
#include "tests/support/host_clock.h"
#include "tests/support/scratch.h"

namespace test {

// Thrown by ExitProgram under the rig.
struct ProgramExit {
  int status;
};

class Rig final : public platform::ConsoleBackend, public hw::PortDevice {
 public:
  // Installs itself as console and port device, and its machine, and enters a new scratch
  // directory.
  explicit Rig(uint8_t portB = 0);
  ~Rig() override;

  // Input. When the keys run out ReadKey reports the end of input; when the lines run out
  // ReadLine gives an empty text.
  std::deque<int16_t> keys;
  std::deque<std::string> lines;
  // Readings of the time of day, taken in turn; when they run out, machine time is read.
  std::deque<int32_t> clock;
  void Type(const std::string& text);  // each byte as a key

  // Everything in order: "SetTextColour(15)", "WriteText(...)", "out 42 E8", and the machine
  // time that passed between two entries as "hold 22000 us".
  std::vector<std::string> log;
  // Only the port accesses and holds, or only the console calls.
  std::vector<std::string> Ports() const;
  std::vector<std::string> Screen() const;
  // Runs the main routine; the status it ends with, through ExitProgram or by returning.
  int RunProgram();
  // Runs any operation that may end the program; -1 when it returned.
  template <class Operation>
  int Run(Operation operation) {
    try {
      operation();
    } catch (const ProgramExit& exit) {
      return exit.status;
    }
    return -1;
  }

  void WriteFile(const std::string& name, const std::string& content) const { scratch_.Write(name, content); }
  std::string ReadFile(const std::string& name) const { return scratch_.Read(name); }

 private:
  ScratchDirectory scratch_{"test"};

 public:
  const std::filesystem::path directory = scratch_.Directory();

  // ConsoleBackend
  void SetBackgroundColour(int colour) override;
  void ClearScreen() override;
  void SetTextColour(int colour) override;
  void WriteText(const char* text) override;
  void PrintFormatted(const char* format, int value) override;
  void PrintFormatted(const char* format, double value) override;
  int16_t ReadKey() override;
  void ReadLine(char* buffer) override;
  void EchoCharacter(uint8_t character) override;
  int32_t Milliseconds() override;
  [[noreturn]] void Exit(int status) override;
  // PortDevice
  void Write(uint16_t port, uint8_t value) override;
  uint8_t Read(uint16_t port) override;

  hw::PortBLatch portB;
  // Where the host's clock stands: a test moves it to let time pass while a key is awaited.
  ScriptedHostClock host{0};
  hw::MachineTime machine{host, hw::Pacing::kFree};

 private:
  void Note(std::string entry);
  int64_t loggedNs_ = 0;
  std::filesystem::path previousDirectory_;
};

// Helpers to spell expected logs.
std::string Text(const std::string& text);  // "WriteText(" + text + ")"
std::string Out(uint16_t port, uint8_t value);
std::string In(uint16_t port, uint8_t value);
// A hold of so many units of so many iterations, as the machine time it takes.
std::string HoldOf(uint16_t units, uint16_t delayValue);
// The port accesses of a divisor load.
std::vector<std::string> Load(uint16_t divisor);
void Append(std::vector<std::string>& to, const std::vector<std::string>& more);

}  // namespace test
