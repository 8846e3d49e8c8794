#include "app/same_file.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

namespace app {
namespace {

// The kernel's own limit on the links it follows in one name.
constexpr int MOST_LINKS = 40;

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameIn(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where opening `path` for writing would put the file: every link followed, the directory made
// absolute and canonical. Nothing when the directory is not there.
std::optional<std::string> Destination(std::string path) {
  for (int links = 0; links < MOST_LINKS; ++links) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) break;
    char target[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    if (length <= 0) break;
    const std::string to(target, static_cast<size_t>(length));
    path = to[0] == '/' ? to : DirectoryOf(path) + "/" + to;
  }
  char* directory = realpath(DirectoryOf(path).c_str(), nullptr);
  if (!directory) return std::nullopt;
  std::string destination = std::string(directory) + "/" + NameIn(path);
  std::free(directory);
  return destination;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {
  }, second{};
  if (stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0) {
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
  }
  const std::optional<std::string> to = Destination(a);
  return to && to == Destination(b);
}

}  // namespace app
