// The sound card, through SDL2: the only file that knows the sound library.
#include "sound/live/sdl/sdl_sink.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "hardware/machine_time.h"
#include "sound/live/audio_sink.h"
#include "sound/live/gap_ledger.h"
#include "sound/live/realtime_thread.h"
#include "sound/live/sdl/delay_locked_loop.h"

namespace sound {
namespace {

// The sound libraries below SDL (ALSA above all) print their complaints on standard error,
// which is the program's screen; while the device opens they go nowhere instead. SDL's own
// error text still says why an open failed.
class QuietStandardError {
 public:
  QuietStandardError() : saved_(dup(STDERR_FILENO)) {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~QuietStandardError() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

// 1024 samples at 48 kHz: a request every 21.3 ms. A block renders the machine time from the
// renderer's latency (60 ms) ago up to 21.3 ms later, so the program's thread may fall up to
// 38 ms behind machine time before a write comes too late. PulseAudio holds about one more
// buffer (16 ms) and its sink a few ms, so a write is heard about 80 ms after its machine time.
// Against 512 samples, the sound output takes a third less of the processor. At other rates the
// power of two nearest the same time.
constexpr int DEVICE_BUFFER_SAMPLES = 1024;

Uint16 DeviceBufferSamples(int sampleRate) {
  int samples = 1;
  while (samples * 2 * 48000 <= DEVICE_BUFFER_SAMPLES * sampleRate * 3 / 2) samples *= 2;
  return static_cast<Uint16>(samples);
}

// The hints every use of SDL's audio here gives first.
void PrepareSdlAudio() {
  // The program handles its own signals; SDL must not take them over.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, OUTPUT_APPLICATION);
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, OUTPUT_STREAM);
}

class SdlSink final : public AudioSink {
 public:
  explicit SdlSink(std::string device) : deviceName_(std::move(device)) {}
  ~SdlSink() override { Stop(); }

  bool Start(SampleSource& source, int sampleRate, std::string& error) override {
    const QuietStandardError quiet;
    PrepareSdlAudio();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      error = SDL_GetError();
      return false;
    }
    initialised_ = true;
    source_ = &source;
    SDL_AudioSpec want{};
    want.freq = sampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = DeviceBufferSamples(sampleRate);
    want.callback = &SdlSink::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    device_ = SDL_OpenAudioDevice(deviceName_.empty() ? nullptr : deviceName_.c_str(), 0, &want, &have, 0);
    if (device_ == 0) {
      error = SDL_GetError();
      Stop();
      return false;
    }
    buffered_ = have.samples;
    sampleRate_ = have.freq;
    // SDL says nothing of where it plays: its callbacks' times, filtered, are its clock. One later
    // than its buffer lasts has left a gap.
    clock_ = DelayLockedLoop(1e9 / sampleRate_, 1e9 * buffered_ / sampleRate_);
    jumps_.Start(1e9 / sampleRate_);
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }

  void Stop() override {
    const QuietStandardError quiet;
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    device_ = 0;
    if (initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    initialised_ = false;
  }

  int BufferedSamples() const override { return 2 * buffered_; }
  // SDL tells nothing of the device beyond its buffer: a buffer's worth more.
  int64_t DeviceLatencyNs() const override { return int64_t{buffered_} * 1'000'000'000 / sampleRate_; }

  // SDL marks a device that went away as stopped, and from then on calls the callback at the
  // device's pace with nowhere for the samples to go.
  bool Lost() const override {
    return device_ != 0 && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED;
  }
  void Pause() override {
    if (device_ != 0) SDL_PauseAudioDevice(device_, 1);
  }
  void Resume(int64_t pausedNs) override {
    if (device_ == 0) return;
    SDL_LockAudioDevice(device_);
    clock_.Shift(static_cast<double>(pausedNs));
    jumps_.Paused();
    SDL_UnlockAudioDevice(device_);
    SDL_PauseAudioDevice(device_, 0);
  }
  // SDL asks for samples as the device plays them.
  bool Playing() const override { return playing_.load(std::memory_order_acquire); }
  Gaps GapsCounted() const override { return jumps_.Read(); }

 private:
  static void SDLCALL Callback(void* userdata, Uint8* stream, int bytes) {
    auto* sink = static_cast<SdlSink*>(userdata);
    if (!sink->realTimeAsked_) {
      sink->realTimeAsked_ = true;
      AskForRealTime();
    }
    const int count = bytes / static_cast<int>(sizeof(float));
    // A callback later than the buffer lasts starts the loop again where it came: the time jumps,
    // and the gap is counted.
    sink->source_->Fill(
        reinterpret_cast<float*>(stream), count,
        sink->jumps_.Counted(
            sink->clock_.Request(sink->asked_, static_cast<double>(hw::SystemClock().NowNs())), count));
    sink->asked_ += count;
    sink->playing_.store(true, std::memory_order_release);
  }

  std::string deviceName_;  // empty: the default output
  SampleSource* source_ = nullptr;
  SDL_AudioDeviceID device_ = 0;
  bool initialised_ = false;
  bool realTimeAsked_ = false;
  std::atomic<bool> playing_{false};
  DelayLockedLoop clock_{1e9 / 48000, 1e9 * DEVICE_BUFFER_SAMPLES / 48000};
  JumpCounter jumps_{1e9 / 48000};
  int64_t asked_ = 0;  // samples asked for so far
  int buffered_ = DEVICE_BUFFER_SAMPLES;
  int sampleRate_ = 48000;
};

}  // namespace

std::unique_ptr<AudioSink> MakeSdlSink(const std::string& device) {
  return std::make_unique<SdlSink>(device);
}

bool ListSdlOutputs(std::vector<SoundOutputName>& outputs, std::string& error) {
  const QuietStandardError quiet;
  PrepareSdlAudio();
  outputs.clear();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error = SDL_GetError();
    return false;
  }
  const int count = SDL_GetNumAudioDevices(0);
  if (count < 0) error = SDL_GetError();
  for (int i = 0; i < count; ++i) {
    if (const char* name = SDL_GetAudioDeviceName(i, 0)) outputs.push_back({name, name});
  }
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  if (count == 0) error = "the sound system names no outputs";
  return count > 0;
}

}  // namespace sound
