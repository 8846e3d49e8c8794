#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/signals.h"

struct File {
  std::FILE* stream;
  std::string name;
  uint64_t bytesRead = 0;
  bool failureTold = false;
};

namespace {

constexpr long long SATURATED = 1'000'000'000'000'000LL;

int lastOpenErrno = 0;
const char* lastOpenWhy = nullptr;  // where the reason is no errno's
int lastReplaceErrno = 0;

// The process's file mode creation mask, as the system tells it, without setting it: umask() sets
// the mask of every thread, and another thread may be making a file meanwhile. Only where the
// system does not tell it (a kernel before 4.7) is it set and set back.
mode_t ProcessUmask() {
  if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status))
      found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(status);
    if (found) return static_cast<mode_t>(mask);
  }
  const mode_t mask = umask(022);
  umask(mask);
  return mask;
}

bool IsWhiteSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool WriteAll(int fd, const char* text, size_t length) {
  while (length > 0) {
    const ssize_t written = write(fd, text, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

sigset_t AllSignals() {
  sigset_t all;
  sigfillset(&all);
  return all;
}

}  // namespace

File* OpenFile(const char* name, const char* mode) {
  (void)mode;  // text and bytes read alike here: no line ends are translated
  const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  lastOpenWhy = nullptr;
  if (fd < 0) {
    lastOpenErrno = errno;
    return nullptr;
  }
  struct stat status {};
  if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    lastOpenErrno = S_ISDIR(status.st_mode) ? EISDIR : errno;
    close(fd);
    return nullptr;
  }
  // Non-blocking only so that a FIFO opens without a writer, which is then told; reads wait as usual.
  char first = 0;
  const platform::FifoProbe probe =
      S_ISFIFO(status.st_mode) ? platform::ProbeFifo(fd, first) : platform::FifoProbe::kNothingYet;
  if (probe == platform::FifoProbe::kNoWriter) {
    lastOpenWhy = platform::FIFO_WITHOUT_WRITER;
    close(fd);
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* stream = fdopen(fd, "r");
  if (!stream) {
    lastOpenErrno = errno;
    lastOpenWhy = nullptr;
    close(fd);
    return nullptr;
  }
  if (probe == platform::FifoProbe::kByte) std::ungetc(static_cast<unsigned char>(first), stream);
  return new File{stream, name};
}

void CloseFile(File* file) {
  std::fclose(file->stream);
  delete file;
}

void ReportReplaceFailure(const char* name) {
  platform::TellAtExit(std::string("cannot save ") + name + ": " + std::strerror(lastReplaceErrno));
}

void ReportOpenFailure(const char* name) {
  platform::TellAtExit(std::string("cannot open ") + name + ": " +
                       (lastOpenWhy ? lastOpenWhy : std::strerror(lastOpenErrno)));
}

ReadResult ReadInteger(File* file, long long& value) {
  int c = std::getc(file->stream);
  while (c != EOF && IsWhiteSpace(c)) c = std::getc(file->stream);
  if (c == EOF) return READ_END;
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = std::getc(file->stream);
  }
  if (c == EOF || c < '0' || c > '9') return READ_NOT_CONVERTED;
  long long magnitude = 0;
  while (c != EOF && c >= '0' && c <= '9') {
    if (magnitude < SATURATED) magnitude = magnitude * 10 + (c - '0');
    c = std::getc(file->stream);
  }
  if (c != EOF) std::ungetc(c, file->stream);
  value = negative ? -magnitude : magnitude;
  return READ_CONVERTED;
}

int ReadByte(File* file) {
  const int c = std::getc(file->stream);
  if (c != EOF) {
    ++file->bytesRead;
    return c;
  }
  // A read that fails ends the reading as the file's end does, and is said once at the program's
  // end, with how far the file was read.
  if (std::ferror(file->stream) && !file->failureTold) {
    file->failureTold = true;
    platform::TellAtExit("reading " + file->name + " failed (" + std::strerror(errno) + ") after " +
                         std::to_string(file->bytesRead) + " bytes; what followed was not sent");
  }
  return -1;
}

namespace platform {

void SplitPath(const std::string& path, std::string& folder, std::string& base) {
  const size_t slash = path.rfind('/');
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  base = slash == std::string::npos ? path : path.substr(slash + 1);
}

FifoProbe ProbeFifo(int fd, char& first) {
  for (;;) {
    const ssize_t got = read(fd, &first, 1);
    if (got == 1) return FifoProbe::kByte;
    if (got == 0) return FifoProbe::kNoWriter;
    if (errno != EINTR) return FifoProbe::kNothingYet;
  }
}

std::string WrittenThrough(const std::string& name) {
  std::string path = name;
  // As many links as the system itself follows.
  for (int links = 0; links < 40; ++links) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    std::string target(static_cast<size_t>(status.st_size > 0 ? status.st_size : 4096) + 1, '\0');
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<size_t>(length) >= target.size()) return path;
    target.resize(static_cast<size_t>(length));
    const size_t slash = path.rfind('/');
    path = target[0] == '/' || slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
  }
  return path;
}

}  // namespace platform

namespace {

// A replacement's new file beside `target`: its name and six characters of mkstemp's.
bool IsReplacementOf(const std::string& entry, const std::string& base) {
  if (entry.size() != base.size() + 7 || entry.compare(0, base.size(), base) != 0 ||
      entry[base.size()] != '.')
    return false;
  for (size_t i = base.size() + 1; i < entry.size(); ++i) {
    if (!std::isalnum(static_cast<unsigned char>(entry[i]))) return false;
  }
  return true;
}

}  // namespace

void RemoveStaleReplacements(const char* name) {
  std::string folder, base;
  platform::SplitPath(platform::WrittenThrough(name), folder, base);
  DIR* listing = opendir(folder.c_str());
  if (!listing) return;
  const int folderFd = dirfd(listing);
  while (const dirent* entry = readdir(listing)) {
    if (!IsReplacementOf(entry->d_name, base)) continue;
    // Only a regular file of this user's that no process holds locked: one that a replacement
    // is making now is locked by it.
    const int fd = openat(folderFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    struct stat status {
    }, named{};
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == geteuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(folderFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == status.st_ino &&
        named.st_dev == status.st_dev) {
      unlinkat(folderFd, entry->d_name, 0);
    }
    close(fd);
  }
  closedir(listing);
}

bool ReplaceFile(const char* name, const char* text) {
  // Every signal that can be held waits until the file is replaced, so that none leaves a new
  // file half made beside the old one. Only SIGKILL can still cut a replacement short; the next
  // replacement, or the next run, removes what it left.
  const platform::BlockedSignals held(AllSignals());
  const std::string target = platform::WrittenThrough(name);
  RemoveStaleReplacements(target.c_str());
  std::string temporary = target + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    lastReplaceErrno = errno;
    return false;
  }
  // Locked while it is made, so that no other run takes it for one left behind.
  flock(fd, LOCK_EX);
  // The new file gets the old one's permissions, or those that creating it would have given.
  struct stat old {};
  mode_t permissions;
  if (stat(target.c_str(), &old) == 0) {
    permissions = old.st_mode & 07777;
  } else {
    permissions = 0666 & ~ProcessUmask();
  }
  const size_t length = std::strlen(text);
  errno = 0;
  const bool stored = fchmod(fd, permissions) == 0 && WriteAll(fd, text, length) && fsync(fd) == 0;
  if (!stored) lastReplaceErrno = errno ? errno : EIO;
  // Renamed while it is still locked; stored by the fsync before it.
  const bool renamed = stored && rename(temporary.c_str(), target.c_str()) == 0;
  if (stored && !renamed) lastReplaceErrno = errno;
  if (!renamed) unlink(temporary.c_str());
  close(fd);
  return renamed;
}
