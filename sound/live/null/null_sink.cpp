#include "sound/live/null/null_sink.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "hardware/machine_time.h"

namespace sound {
namespace {

// A request every 21.3 ms at 48 kHz, as SDL's output asks.
constexpr int BLOCK_SAMPLES = 1024;

class NullSink final : public AudioSink {
 public:
  ~NullSink() override { Stop(); }

  bool Start(SampleSource& source, int sampleRate, std::string&) override {
    source_ = &source;
    nsPerSample_ = 1e9 / sampleRate;
    running_ = true;
    thread_ = std::thread([this] { Run(); });
    return true;
  }

  void Stop() override {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      running_ = false;
    }
    woken_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  int BufferedSamples() const override { return BLOCK_SAMPLES; }
  bool Playing() const override { return true; }

  void Pause() override {
    const std::lock_guard<std::mutex> lock(mutex_);
    paused_ = true;
  }
  void Resume(int64_t pausedNs) override {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      paused_ = false;
      startNs_ += static_cast<double>(pausedNs);
    }
    woken_.notify_all();
  }

 private:
  // Its clock is the host's: the samples from `pulled` on play at start + pulled / rate, however
  // late the thread comes to ask for them.
  void Run() {
    std::vector<float> block(BLOCK_SAMPLES);
    std::unique_lock<std::mutex> lock(mutex_);
    startNs_ = static_cast<double>(hw::SystemClock().NowNs());
    int64_t pulled = 0;
    while (running_) {
      if (paused_) {
        woken_.wait(lock);
        continue;
      }
      const double dueNs = startNs_ + static_cast<double>(pulled) * nsPerSample_;
      lock.unlock();
      source_->Fill(block.data(), BLOCK_SAMPLES, {dueNs, nsPerSample_, true});
      pulled += BLOCK_SAMPLES;
      lock.lock();
      const auto next = std::chrono::nanoseconds(
          static_cast<int64_t>(startNs_ + static_cast<double>(pulled) * nsPerSample_) -
          hw::SystemClock().NowNs());
      woken_.wait_for(lock, next, [this] { return !running_; });
    }
  }

  SampleSource* source_ = nullptr;
  double nsPerSample_ = 1e9 / 48000;
  double startNs_ = 0;
  std::mutex mutex_;
  std::condition_variable woken_;
  bool running_ = false;
  bool paused_ = false;
  std::thread thread_;
};

// The output of a server that cannot be reached: it never starts.
class Unreachable final : public AudioSink {
 public:
  explicit Unreachable(std::string why) : why_(std::move(why)) {}
  bool Start(SampleSource&, int, std::string& error) override {
    error = why_;
    return false;
  }
  void Stop() override {}
  int BufferedSamples() const override { return 0; }

 private:
  std::string why_;
};

}  // namespace

std::unique_ptr<AudioSink> MakeNullSink() { return std::make_unique<NullSink>(); }
std::unique_ptr<AudioSink> MakeUnreachableSink(std::string why) {
  return std::make_unique<Unreachable>(std::move(why));
}

}  // namespace sound
