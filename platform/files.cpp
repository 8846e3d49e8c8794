#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/signals.h"

struct File {
  std::FILE* stream;
};

namespace {

constexpr long long SATURATED = 1'000'000'000'000'000LL;

int lastOpenErrno = 0;
int lastReplaceErrno = 0;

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
  // Non-blocking only so that a FIFO opens without a writer; reads wait as usual.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* stream = fdopen(fd, "r");
  if (!stream) {
    lastOpenErrno = errno;
    close(fd);
    return nullptr;
  }
  return new File{stream};
}

void CloseFile(File* file) {
  std::fclose(file->stream);
  delete file;
}

void ReportReplaceFailure(const char* name) {
  platform::TellAtExit(std::string("cannot save ") + name + ": " + std::strerror(lastReplaceErrno));
}

void ReportOpenFailure(const char* name) {
  platform::TellAtExit(std::string("cannot open ") + name + ": " + std::strerror(lastOpenErrno));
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
  return c == EOF ? -1 : c;
}

bool ReplaceFile(const char* name, const char* text) {
  // Every signal that can be held waits until the file is replaced, so that none leaves a new
  // file half made beside the old one. Only SIGKILL can still cut a replacement short.
  const platform::BlockedSignals held(AllSignals());
  std::string temporary = std::string(name) + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    lastReplaceErrno = errno;
    return false;
  }
  // The new file gets the old one's permissions, or those that creating it would have given.
  struct stat old {};
  mode_t permissions;
  if (stat(name, &old) == 0) {
    permissions = old.st_mode & 07777;
  } else {
    const mode_t mask = umask(022);
    umask(mask);
    permissions = 0666 & ~mask;
  }
  const size_t length = std::strlen(text);
  errno = 0;
  const bool stored = fchmod(fd, permissions) == 0 && WriteAll(fd, text, length) && fsync(fd) == 0;
  if (!stored) lastReplaceErrno = errno ? errno : EIO;
  const bool closed = close(fd) == 0;
  if (stored && !closed) lastReplaceErrno = errno;
  if (!stored || !closed || rename(temporary.c_str(), name) != 0) {
    if (stored && closed) lastReplaceErrno = errno;
    unlink(temporary.c_str());
    return false;
  }
  return true;
}
