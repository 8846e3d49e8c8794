#include "sound/file/truth_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "sound/file/run_file.h"

namespace sound {
namespace {

constexpr uint16_t CONTROL_PORT = 0x43;
constexpr int NS_PER_S = 1'000'000'000;
// A frame: the start element, five code elements, the stop element.
constexpr size_t FRAME = 7;
// The file's pages, as the system copies writes into them.
constexpr uint64_t TRUTH_PAGE = 4096;

// The character a byte keys, as the truth names it: printable characters as they are, the
// others by their names.
std::string CharacterName(int byte) {
  switch (byte) {
    case 0x00: return "NUL";
    case 0x07: return "BEL";
    case 0x0A: return "LF";
    case 0x0D: return "CR";
    case 0x18: return "FIGS";
    case 0x19: return "LTRS";
    case 0x1B: return "ESC";
    case 0x20: return "SPACE";
    case '"': return "\"\"\"\"";
    case ',': return "\",\"";
    default: break;
  }
  if (byte > 0x20 && byte < 0x7F) return std::string(1, static_cast<char>(byte));
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", byte);
  return hex;
}

}  // namespace

TruthFile::TruthFile(const WavOutput& wav, uint32_t timerClockHz, std::function<uint16_t()> keyedByte)
    : wav_(wav), clockHz_(timerClockHz), keyedByte_(std::move(keyedByte)) {
  const ImpairmentSettings& impairments = wav.ImpairmentsOf();
  if (impairments.Crashes()) {
    crashes_ = std::make_unique<QrnSchedule>(impairments.seed, impairments.qrnPerS, wav.SampleRate());
    nextCrash_ = static_cast<double>(crashes_->Next());
    crashDelay_ = wav.AfterNoiseDelaySamples();
    char level[32];
    std::snprintf(level, sizeof level, "%+.1f dB", impairments.qrnPeakDb);
    crashLevel_ = level;
  }
}

TruthFile::~TruthFile() {
  if (fd_ >= 0) close(fd_);
}

bool TruthFile::Open(const std::string& path, std::string& error) {
  const int fd = OpenForWriting(path, made_);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  // Two runs writing one file would garble it: the second is refused before it writes, as a
  // second run into a sound file is (the sound file takes the same lock).
  if (!LockForTheRun(fd, error)) {
    close(fd);
    return false;
  }
  fd_ = fd;
  path_ = path;
  return true;
}

void TruthFile::Begin() {
  if (fd_ < 0) return;
  // A regular file is emptied; a device or a pipe takes the rows as they come.
  struct stat status {};
  regular_ = fstat(fd_, &status) == 0 && S_ISREG(status.st_mode);
  if (regular_ && (ftruncate(fd_, 0) != 0 || lseek(fd_, 0, SEEK_SET) != 0)) Fail();
  text_ = std::string(HEADER) + "\n";
  pending_.push_back({-1, text_.size()});
  WriteRowsBefore(0);
}

void TruthFile::Fail() {
  if (failedErrno_ == 0) failedErrno_ = errno ? errno : EIO;
}

void TruthFile::Abandon() {
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
  if (made_) unlink(path_.c_str());
}

void TruthFile::WriteRowsBefore(double sample) {
  size_t last = pendingFirst_;
  while (last < pending_.size() && pending_[last].sample < sample) ++last;
  if (last == pendingFirst_) return;
  const size_t from = pendingFirst_ == 0 ? 0 : pending_[pendingFirst_ - 1].end;
  const size_t to = pending_[last - 1].end;
  // Only whole rows. A regular file takes them a page at a time, each write ending at a row's end
  // and within one page of the file where it can (the system copies a write into a file page by
  // page, and a kill lands only between pages); a write that fails part way is taken back to the
  // last whole row.
  size_t done = from;
  for (size_t row = pendingFirst_; row < last && failedErrno_ == 0;) {
    size_t end = pending_[row].end;
    if (regular_) {
      const uint64_t pageEnd = (stored_ / TRUTH_PAGE + 1) * TRUTH_PAGE;
      while (row + 1 < last && stored_ + (pending_[row + 1].end - done) <= pageEnd) end = pending_[++row].end;
    } else {
      row = last - 1;
      end = to;
    }
    ++row;
    const size_t part = end - done;
    size_t put = 0;
    while (put < part) {
      const ssize_t written = write(fd_, text_.data() + done + put, part - put);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) break;
      put += static_cast<size_t>(written);
    }
    if (put < part) {
      Fail();
      if (regular_ && put > 0 && ftruncate(fd_, static_cast<off_t>(stored_)) == 0)
        lseek(fd_, static_cast<off_t>(stored_), SEEK_SET);
      break;
    }
    stored_ += part;
    done = end;
  }
  pendingFirst_ = last;
  // What is written is let go once it is most of the text, so that the text stays small.
  if (pendingFirst_ == pending_.size() || to > text_.size() / 2) {
    text_.erase(0, to);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pendingFirst_));
    for (Pending& row : pending_) row.end -= to;
    pendingFirst_ = 0;
  }
}

void TruthFile::TakeWaveBegun(std::vector<Row>& into) {
  if (model_.CountsTaken() == taken_) return;
  taken_ = model_.CountsTaken();
  const int64_t tick = model_.CountTakenAt();
  const double ns = static_cast<double>(tick / clockHz_) * NS_PER_S +
                    static_cast<double>(tick % clockHz_) * NS_PER_S / clockHz_;
  into.push_back({wav_.SampleOfTime(ns), static_cast<double>(clockHz_) / model_.Count(), tick});
}

void TruthFile::PutCrashesBefore(double sample) {
  while (nextCrash_ + crashDelay_ < sample) {
    char line[96];
    const int length = std::snprintf(line, sizeof line, "%.4f,0.0000,qrn,,,%s,,0.0000\n",
                                     nextCrash_ + crashDelay_, crashLevel_.c_str());
    text_.append(line, static_cast<size_t>(std::min<int>(length, static_cast<int>(sizeof line) - 1)));
    pending_.push_back({nextCrash_ + crashDelay_, text_.size()});
    nextCrash_ = static_cast<double>(crashes_->Next());
  }
}

void TruthFile::PutRow(const Row& row, const char* kind, int element, int byte, const std::string& character,
                       const char* frame) {
  // The keyed text's span: a stop element ends where the next row begins.
  if (inStop_) keyedTo_ = row.sample;
  inStop_ = std::strcmp(kind, "stop") == 0;
  if (keyedFrom_ < 0 && std::strcmp(kind, "start") == 0) keyedFrom_ = row.sample;
  if (fd_ < 0) return;
  PutCrashesBefore(row.sample);
  char elementText[16] = "", byteText[16] = "";
  if (element >= 0) std::snprintf(elementText, sizeof elementText, "%d", element);
  if (byte >= 0) std::snprintf(byteText, sizeof byteText, "%d", byte);
  char line[160];
  const int length = std::snprintf(line, sizeof line, "%.4f,%.4f,%s,%s,%s,%s,%s,%.4f\n", row.sample,
                                   row.toneHz > 0 ? wav_.FileToneHz(row.toneHz, row.sample) : 0.0, kind,
                                   elementText, byteText, character.c_str(), frame, row.toneHz);
  text_.append(line, static_cast<size_t>(std::min<int>(length, static_cast<int>(sizeof line) - 1)));
  pending_.push_back({row.sample, text_.size()});
}

void TruthFile::SettleHeldWaves() {
  // One frame or two (the shift keyed ahead of the character, then the character): elements, the
  // code read off the stop element's tone, the mark. Anything else was a tone switched on.
  holding_ = false;
  const size_t frames = held_.size() == FRAME ? 1 : held_.size() == 2 * FRAME ? 2 : 0;
  for (size_t i = 0; i < held_.size(); ++i) {
    if (frames == 0) {
      PutRow(held_[i], "tone", -1, -1, "", "");
      continue;
    }
    const size_t first = i / FRAME * FRAME;
    const int element = static_cast<int>(i - first);
    const double markHz = held_[first + FRAME - 1].toneHz;
    const bool shift = frames == 2 && first == 0;
    std::string character = CharacterName(byte_);
    if (shift) {
      int code = 0;
      for (size_t e = 1; e <= 5; ++e) code = code << 1 | (held_[first + e].toneHz == markHz);
      character = code == 0b11111 ? "LTRS" : "FIGS";
    }
    PutRow(held_[i],
           element == 0   ? "start"
           : element == 6 ? "stop"
                          : "code",
           element, byte_, character, shift ? "shift" : "character");
  }
  held_.clear();
}

void TruthFile::Written(int64_t machineNs, uint16_t port, uint8_t value) {
  const int64_t tick = hw::TickOfTime(machineNs, clockHz_);
  std::vector<Row>& rows = rows_;
  rows.clear();
  // Catch up, then write: a count taken before the write is the wave the write comes into.
  model_.Run(tick, scratch_);
  TakeWaveBegun(holding_ ? held_ : rows);
  for (const Row& row : rows) PutRow(row, "tone", -1, -1, "", "");
  rows.clear();
  if ((port == CONTROL_PORT && holding_) || port == hw::PORT_B) SettleHeldWaves();
  model_.Write(tick, port, value, scratch_);
  scratch_.clear();
  if (port == CONTROL_PORT && (value >> 6) == 2) {
    holding_ = true;
    byte_ = keyedByte_ ? keyedByte_() : 0;
  }
  TakeWaveBegun(holding_ ? held_ : rows);
  // The speaker passes the channel's wave while port B's gate and speaker bits are both set.
  const bool sounding = (model_.PortB() & 0x03) == 0x03;
  const Row here{wav_.SampleOfTime(static_cast<double>(machineNs)),
                 sounding ? static_cast<double>(clockHz_) / model_.Count() : 0, tick};
  if (sounding_ && !sounding) PutRow(here, "silence", -1, -1, "", "");
  if (!sounding_ && sounding && rows.empty() && port == hw::PORT_B) rows.push_back(here);
  sounding_ = sounding;
  for (const Row& row : rows) PutRow(row, "tone", -1, -1, "", "");
  // The rows whose sound the file holds; the rest wait for it, so that the truth never leads the
  // sound, however the run ends.
  WriteRowsBefore(static_cast<double>(wav_.SamplesStored()));
}

std::vector<std::string> TruthFile::Finish() {
  std::vector<std::string> told;
  // A count loaded as the run ended may have begun its wave since the last write, within the
  // sound the file holds (all that was made, unless a write failed).
  const double samples = static_cast<double>(wav_.SamplesStored());
  const auto endNs = static_cast<int64_t>(std::ceil(wav_.TimeOfSample(samples)));
  if (endNs > 0) model_.Run(hw::TickOfTime(endNs, clockHz_), scratch_);
  scratch_.clear();
  rows_.clear();
  TakeWaveBegun(holding_ ? held_ : rows_);
  for (const Row& row : rows_) PutRow(row, "tone", -1, -1, "", "");
  SettleHeldWaves();
  if (inStop_) keyedTo_ = samples;
  if (fd_ < 0) return told;
  PutCrashesBefore(samples);
  WriteRowsBefore(samples);
  if (close(fd_) != 0) Fail();
  fd_ = -1;
  if (failedErrno_ != 0) told.push_back("writing " + path_ + " failed (" + std::strerror(failedErrno_) + ")");
  return told;
}

}  // namespace sound
