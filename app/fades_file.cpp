#include "app/fades_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sound/file/run_file.h"

namespace app {

FadesFile::~FadesFile() {
  if (file_) std::fclose(file_);
}

bool FadesFile::Open(const std::string& path, std::string& problem) {
  // Taken as the run's other files are: made where missing, locked against a second run.
  path_ = path;
  const int fd = sound::OpenForWriting(path, made_, O_NOCTTY);
  std::string error;
  if (fd < 0 || !sound::LockForTheRun(fd, error) || !(file_ = fdopen(fd, "w"))) {
    problem = "cannot write " + path + ": " + (error.empty() ? std::strerror(errno) : error);
    if (fd >= 0) close(fd);
    if (made_) unlink(path.c_str());
    return false;
  }
  return true;
}

void FadesFile::Begin(size_t paths) {
  if (!file_) return;
  if (ftruncate(fileno(file_), 0) != 0) std::clearerr(file_);
  // The header from the start, so that a run too short for a row still says what the rows are.
  std::fputs("sample,seconds", file_);
  for (size_t p = 1; p <= paths; ++p) std::fprintf(file_, ",path%zu_re,path%zu_im", p, p);
  std::fputc('\n', file_);
}

void FadesFile::Abandon() {
  if (!file_) return;
  std::fclose(file_);
  file_ = nullptr;
  if (made_) unlink(path_.c_str());
}

void FadesFile::Gains(int64_t firstOut, size_t path, size_t paths, const float* real, const float* imaginary,
                      int count) {
  if (!file_) return;
  if (real_.size() != paths) {
    real_.assign(paths, std::vector<float>(static_cast<size_t>(count)));
    imaginary_ = real_;
  }
  std::copy(real, real + count, real_[path].begin());
  std::copy(imaginary, imaginary + count, imaginary_[path].begin());
  if (path + 1 != paths) return;
  // Every path's gains for the block: a row for each millisecond whose sample lies in it.
  const int64_t first = firstOut + delay_, end = first + count;
  while (Sample(millisecond_) < first) ++millisecond_;
  for (int64_t sample; (sample = Sample(millisecond_)) < end; ++millisecond_) {
    recent_.emplace_back(sample, std::ftell(file_));
    std::fprintf(file_, "%lld,%.6f", static_cast<long long>(sample),
                 static_cast<double>(sample) / sampleRate_);
    const auto i = static_cast<size_t>(sample - first);
    for (size_t p = 0; p < paths; ++p) std::fprintf(file_, ",%.7g,%.7g", real_[p][i], imaginary_[p][i]);
    std::fputc('\n', file_);
  }
  // The rows that may lie beyond the file's end: those of the last two blocks.
  while (!recent_.empty() && recent_.front().first < first - count) recent_.pop_front();
}

std::vector<std::string> FadesFile::Finish(uint64_t samples) {
  std::vector<std::string> told;
  if (!file_) return told;
  // The last blocks the channel made go beyond what the file holds.
  long end = -1;
  for (const auto& [sample, at] : recent_) {
    if (static_cast<uint64_t>(sample) >= samples) {
      end = at;
      break;
    }
  }
  bool failed = std::fflush(file_) != 0 || std::ferror(file_);
  if (!failed && end >= 0) failed = ftruncate(fileno(file_), end) != 0;
  const int error = errno;
  failed = std::fclose(file_) != 0 || failed;
  file_ = nullptr;
  if (failed) told.push_back("writing " + path_ + " failed (" + std::strerror(error ? error : EIO) + ")");
  return told;
}

}  // namespace app
