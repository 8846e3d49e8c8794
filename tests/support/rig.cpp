#include "tests/support/rig.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "console/main_menu.h"
#include "console/settings.h"
#include "keying/keyer.h"
#include "keying/tone.h"
#include "tests/support/port_recorder.h"

namespace test {
namespace {

bool IsPortEntry(const std::string& entry) {
  // Console entries begin with the name of the call, as in "WriteText(out 42)", so displayed text
  // cannot pass for a port entry.
  return entry.rfind("out ", 0) == 0 || entry.rfind("in ", 0) == 0 || entry.rfind("hold ", 0) == 0;
}

}  // namespace

Rig::Rig(uint8_t portBValue) : portB(portBValue) {
  platform::InstallConsole(this);
  hw::InstallPortDevice(this);
  hw::InstallMachine(&machine);
  // Keyer settings and state are globals that outlive a rig; clearing them keeps one test's keying
  // out of the next.
  keyingSettings = {};
  keyerState = {};
  previousDirectory_ = std::filesystem::current_path();
  std::filesystem::current_path(directory);
}

Rig::~Rig() {
  // Leave the scratch directory first: scratch_ deletes it once this body has finished.
  std::filesystem::current_path(previousDirectory_);
  hw::InstallMachine(nullptr);
  hw::InstallPortDevice(nullptr);
  platform::InstallConsole(nullptr);
}

void Rig::Type(const std::string& text) {
  // Bytes above 127 stay positive: 0xE9 is queued as 233, not -23.
  for (char c : text) keys.push_back(static_cast<unsigned char>(c));
}

std::vector<std::string> Rig::Ports() const {
  std::vector<std::string> ports;
  for (const std::string& entry : log) {
    if (IsPortEntry(entry)) ports.push_back(entry);
  }
  return ports;
}

std::vector<std::string> Rig::Screen() const {
  std::vector<std::string> screen;
  for (const std::string& entry : log) {
    if (!IsPortEntry(entry)) screen.push_back(entry);
  }
  return screen;
}

int Rig::RunProgram() {
  int status = 0;
  const int ended = Run([&] { status = RunMarbleton(); });
  // Run gives -1 when no ProgramExit was thrown, and then the routine's own return value counts.
  return ended == -1 ? status : ended;
}

void Rig::Note(std::string entry) {
  if (machine.NowNs() != loggedNs_) {
    // From 5,000,000 to 27,000,000 ns this logs "hold 22000 us"; a remainder below a microsecond
    // is dropped, not carried over.
    log.push_back("hold " + std::to_string((machine.NowNs() - loggedNs_) / 1000) + " us");
    loggedNs_ = machine.NowNs();
  }
  log.push_back(std::move(entry));
}

void Rig::SetBackgroundColour(int colour) { Note("SetBackgroundColour(" + std::to_string(colour) + ")"); }
void Rig::ClearScreen() { Note("ClearScreen()"); }
void Rig::SetTextColour(int colour) { Note("SetTextColour(" + std::to_string(colour) + ")"); }
void Rig::WriteText(const char* text) { Note(Text(text)); }

void Rig::PrintFormatted(const char* format, int value) {
  char text[128];
  std::snprintf(text, sizeof text, format, value);
  Note(std::string("PrintFormatted(") + text + ")");
}

void Rig::PrintFormatted(const char* format, double value) {
  // The largest double printed with %f needs 309 digits before the point, hence more room than for
  // an int.
  char text[400];
  std::snprintf(text, sizeof text, format, value);
  Note(std::string("PrintFormatted(") + text + ")");
}

int16_t Rig::ReadKey() {
  if (keys.empty()) return KEY_END_OF_INPUT;
  const int16_t key = keys.front();
  keys.pop_front();
  return key;
}

void Rig::ReadLine(char* buffer) {
  std::string line;
  if (!lines.empty()) {
    line = lines.front().substr(0, LINE_CAPACITY);
    lines.pop_front();
  }
  // copy adds no terminator, so the buffer needs room for LINE_CAPACITY characters and the zero.
  line.copy(buffer, line.size());
  buffer[line.size()] = '\0';
  Note("ReadLine(" + line + ")");
}

void Rig::EchoCharacter(uint8_t character) { Note("EchoCharacter(" + std::to_string(character) + ")"); }

int32_t Rig::Milliseconds() {
  Note("Milliseconds()");
  if (clock.empty()) return platform::MachineMilliseconds();
  const int32_t now = clock.front();
  clock.pop_front();
  return now;
}

void Rig::Exit(int status) {
  Note("ExitProgram(" + std::to_string(status) + ")");
  // Unwinds to Run, so the program never resumes after its exit call.
  throw ProgramExit{status};
}

void Rig::Write(uint16_t port, uint8_t value) {
  portB.Write(port, value);
  Note(Out(port, value));
}

uint8_t Rig::Read(uint16_t port) {
  const uint8_t value = portB.Read(port);
  Note(In(port, value));
  return value;
}

std::string Text(const std::string& text) { return "WriteText(" + text + ")"; }

std::string Out(uint16_t port, uint8_t value) {
  return hw::Describe(hw::PortAccess{hw::PortAccess::kWrite, port, value});
}

std::string In(uint16_t port, uint8_t value) {
  return hw::Describe(hw::PortAccess{hw::PortAccess::kRead, port, value});
}

std::string HoldOf(uint16_t units, uint16_t delayValue) {
  hw::PortAccess hold{hw::PortAccess::kHold};
  hold.holdUs = HoldIterations(units, delayValue);
  return hw::Describe(hold);
}

std::vector<std::string> Load(uint16_t divisor) {
  // Low byte first: 1000 is 0x03E8, giving E8 and then 03.
  return {Out(0x42, static_cast<uint8_t>(divisor & 0xFF)), Out(0x42, static_cast<uint8_t>(divisor >> 8))};
}

void Append(std::vector<std::string>& to, const std::vector<std::string>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

}  // namespace test
