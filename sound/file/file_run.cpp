#include "sound/file/file_run.h"

namespace sound {

FileRun::FileRun(const SoundSettings& settings, SampleFormat format, std::function<uint16_t()> keyedByte)
    : wav_(settings, format), keyedByte_(std::move(keyedByte)), timerClockHz_(settings.synth.timerClockHz) {}

bool FileRun::Open(const std::string& path, int fd, const std::string& truthPath, std::string& problem) {
  std::string error;
  // The truth's model follows the keying where counts are kept, file or none, so that the keyed
  // text's span is known.
  if (!truthPath.empty() || wav_.KeepsStats())
    truth_ = std::make_unique<TruthFile>(wav_, timerClockHz_, keyedByte_);
  if (!truthPath.empty()) {
    if (!truth_->Open(truthPath, error)) {
      problem = "cannot write " + truthPath + ": " + error;
      truth_.reset();
      return false;
    }
  }
  if (!(fd >= 0 ? wav_.Open(fd, path, error) : wav_.Open(path, error))) {
    problem = "cannot write " + path + ": " + error;
    if (truth_) truth_->Abandon();
    truth_.reset();
    return false;
  }
  if (truth_) {
    truth_->Begin();
    wav_.SetWriteListener(truth_.get());
  }
  return true;
}

std::vector<std::string> FileRun::Finish() {
  std::vector<std::string> told = wav_.Finish();
  if (truth_) {
    for (const std::string& message : truth_->Finish()) told.push_back(message);
  }
  return told;
}

}  // namespace sound
