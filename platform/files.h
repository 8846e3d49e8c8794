// Files in the current directory: the configuration file read as decimal integers and written
// whole, the test file read byte by byte.
#pragma once

#include <cstdint>
#include <string>

struct File;

// mode "r" (text) or "rb" (bytes). nullptr when the file cannot be opened for reading; a
// directory cannot, nor a FIFO that no process is writing to (it would read as empty): a FIFO is
// read only once a writer has it open.
File* OpenFile(const char* name, const char* mode);
void CloseFile(File* file);
// Says once, when the program ends, that `name` could not be opened for reading, and why (the
// reason the last OpenFile failed).
void ReportOpenFailure(const char* name);

enum ReadResult { READ_CONVERTED, READ_NOT_CONVERTED, READ_END };

// Reads one decimal integer as "%d" takes it: white space skipped, then an optional sign and
// digits. READ_END when only white space is left. A value too large for any count comes back
// as a value beyond +/-10^15 instead of overflowing.
ReadResult ReadInteger(File* file, long long& value);

// The next byte 0-255, or -1 at the end of the file or on a read error; a read error is said
// once at the program's end.
int ReadByte(File* file);

// Replaces the file `name` with `text` so that an interruption at any moment leaves either
// the old file or the new one: the text goes to a new file beside it (`name`.XXXXXX, locked while
// it is made), which is then renamed over the old one. Where `name` is a symbolic link, the file
// it leads to is replaced and the link kept. Signals are held off meanwhile (the process's other
// threads must block them). False when the text could not be stored.
bool ReplaceFile(const char* name, const char* text);
// The new files that replacements of `name` left behind when they were killed (SIGKILL, a
// machine that went down): those that no process is making are removed.
void RemoveStaleReplacements(const char* name);
// Says once, when the program ends, that `name` could not be replaced, and why (the reason the
// last ReplaceFile failed).
void ReportReplaceFailure(const char* name);

namespace platform {
// The folder a path names its file in ("." where it names none) and the file's name in it.
void SplitPath(const std::string& path, std::string& folder, std::string& base);
// The file that `name` leads to, every symbolic link followed (one that leads nowhere too): where
// writing through `name` would write. `name` itself where it is no link.
std::string WrittenThrough(const std::string& name);
}  // namespace platform

namespace platform {
// What a FIFO opened for reading without waiting (O_NONBLOCK) holds: kNoWriter where no process has
// it open for writing, else kByte with the first byte read into `first`, or kNothingYet. One rule
// for every file the program reads: a FIFO without a writer is refused, never read as empty.
enum class FifoProbe { kNoWriter, kByte, kNothingYet };
FifoProbe ProbeFifo(int fd, char& first);
constexpr const char* FIFO_WITHOUT_WRITER = "no process is writing to it (a FIFO)";
}  // namespace platform
