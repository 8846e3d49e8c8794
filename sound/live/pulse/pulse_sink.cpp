// A sound server's output (PulseAudio, or PipeWire's pulse server) through its own client
// library: the only file that knows it. The stream's buffering is ours to choose, so that a
// render thread held up under load does not run the server dry, and the server tells us when it
// does.
#include "sound/live/pulse/pulse_sink.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "hardware/machine_time.h"
#include "sound/live/pulse/pulse_connection.h"
#include "sound/live/pulse/server_clock.h"
#include "sound/live/pulse/underflow_rules.h"
#include "sound/live/realtime_thread.h"
#include "sound/live/server_outputs.h"

namespace sound {
namespace {

// The server holds this much of the stream: a render thread, or the server's own thread that
// takes the stream in, may be held up this long before the sound has a gap. The sink's own
// latency is within it. Measured: ten minutes of the test file with every core busy left no gap
// on PulseAudio 16 (bench/data/soak-pulseaudio-busy.txt), and a key sounds 145 ms after it is
// pressed (bench/key_to_sound, in bench/README.md's figures).
constexpr int TARGET_MS = 140;
// What it holds for a path that passes a sound on as it comes: with a sound input's 10 ms
// fragments, its hold and the channel's delay, a sample is heard within 200 ms at 48000 Hz.
constexpr int LESS_TARGET_MS = 100;
// The least the server asks for at a time. It chooses what it asks for from both: with these, about
// 40 ms at a time (with a minimum of 10 ms it asked for 50 ms at a time).
constexpr int REQUEST_MS = 30;
// How often the server is asked where it is playing, a principle: between its answers the
// position is carried on at the nominal rate, which a card 100 ppm off takes 5 us from.
constexpr int64_t TIMING_EVERY_NS = 50'000'000;
// What the stream keeps of the samples it last wrote, to write again behind a guard when the
// stream is corked: the server holds no more than its target of them, and a guard no longer.
constexpr int KEPT_MS = 4 * TARGET_MS;
// A step of the server's clock shows once its answers have held the new floor for a while: the
// step's own second of answers, two askings' worth of answers to come in, and a second's room.
constexpr int64_t STEP_AFTER_UNDERFLOW_NS =
    static_cast<int64_t>(ServerClock::STEP_S * 1e9) + 2 * TIMING_EVERY_NS + 1'000'000'000;

class PulseSink final : public ServerSink {
 public:
  explicit PulseSink(std::string device) : ServerSink(std::move(device)) {}
  ~PulseSink() override { Stop(); }

  bool Start(SampleSource& source, int sampleRate, std::string& error) override {
    Starting(source, sampleRate);
    buffered_ = sampleRate * targetMs_ / 1000;
    kept_.assign(static_cast<size_t>(sampleRate) * KEPT_MS / 1000, 0.0f);
    clock_ = ServerClock(sampleRate);
    if (!connection_.Open(error)) return false;
    if (!ChosenOutputIsThere(connection_.Sinks(), error)) return false;
    Connection::Lock lock(connection_.Loop());
    const pa_sample_spec spec = {PA_SAMPLE_FLOAT32NE, static_cast<uint32_t>(sampleRate), 1};
    stream_ = pa_stream_new(connection_.Context(), OUTPUT_STREAM, &spec, nullptr);
    if (!stream_) {
      error = pa_strerror(pa_context_errno(connection_.Context()));
      return false;
    }
    const auto bytesOf = [&](int ms) {
      return static_cast<uint32_t>(sampleRate * ms / 1000) * uint32_t{sizeof(float)};
    };
    // No prebuffering: the server plays on through a gap instead of waiting to fill again, so its
    // clock, and the mapping of the sound to it, runs on unbroken; what comes too late is dropped.
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.tlength = bytesOf(targetMs_);
    attributes.prebuf = 0;
    attributes.minreq = bytesOf(REQUEST_MS);
    attributes.fragsize = static_cast<uint32_t>(-1);
    pa_stream_set_state_callback(stream_, &PulseSink::OnState, this);
    pa_stream_set_write_callback(stream_, &PulseSink::OnWrite, this);
    pa_stream_set_underflow_callback(stream_, &PulseSink::OnUnderflow, this);
    // The stream starts corked and plays once the first request is written: without prebuffering
    // the sink would otherwise start on an empty stream, drop the first few milliseconds that
    // were on their way to it and tell an underflow.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
    if (pa_stream_connect_playback(stream_, deviceName_.empty() ? nullptr : deviceName_.c_str(), &attributes,
                                   flags, nullptr, nullptr) < 0) {
      error = pa_strerror(pa_context_errno(connection_.Context()));
      return false;
    }
    for (;;) {
      const pa_stream_state_t state = pa_stream_get_state(stream_);
      if (state == PA_STREAM_READY) break;
      if (!PA_STREAM_IS_GOOD(state)) {
        error = pa_strerror(pa_context_errno(connection_.Context()));
        return false;
      }
      pa_threaded_mainloop_wait(connection_.Loop());
    }
    return true;
  }

  void Stop() override {
    if (connection_.Loop() && stream_) {
      {
        Connection::Lock lock(connection_.Loop());
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
      }
      stream_ = nullptr;
    }
    connection_.Close();
  }

  // The stream is corked: the server stops playing it and keeps what it holds. Its answers while
  // corked are not taken (they say it is not playing); after it, every sample plays that much
  // later than the answers before said. A sink that rewinds (PulseAudio's do by default) takes
  // back what it had rendered ahead of the stream at the cork, and at the uncork drops from the
  // head of the stream as much as it renders ahead again, its latency: what the stream holds is
  // written again behind a guard of silence that long, so that the guard is what is dropped. On a
  // sink that does not rewind the guard plays, a part of the pause; either way the sound after it
  // comes that much later, and the renderer places it by the clock again once the speaker is
  // left alone.
  void Pause() override {
    Cork(true, 0);
    GuardWhatIsHeld();
  }
  void Resume(int64_t pausedNs) override { Cork(false, pausedNs); }

  void HoldLess() override { targetMs_ = LESS_TARGET_MS; }
  int BufferedSamples() const override { return buffered_; }
  // The server asks for about 40 ms at a time, ahead of playing it by about 75 ms; 70 ms leaves
  // the program's thread 30 ms to lag behind machine time, and a key sounds about 145 ms after it
  // is pressed.
  int64_t LatencyNs() const override { return 70'000'000; }
  // The sink's own latency, as the server last told it, and a request's worth: what the server
  // holds of the stream moves in steps of its requests.
  int64_t DeviceLatencyNs() const override {
    return sinkNs_.load(std::memory_order_relaxed) + int64_t{REQUEST_MS} * 1'000'000;
  }
  bool Lost() const override { return lost_.load(std::memory_order_relaxed); }
  bool Playing() const override { return sinkPlays_.load(std::memory_order_acquire); }

 private:
  static void OnState(pa_stream* stream, void* data) {
    auto* sink = static_cast<PulseSink*>(data);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) sink->lost_.store(true, std::memory_order_relaxed);
    pa_threaded_mainloop_signal(sink->connection_.Loop(), 0);
  }

  static void OnWrite(pa_stream* stream, size_t bytes, void* data) {
    auto* sink = static_cast<PulseSink*>(data);
    if (!sink->realTimeAsked_) {
      sink->realTimeAsked_ = true;
      AskForRealTime();
    }
    while (bytes >= sizeof(float)) {
      void* buffer = nullptr;
      size_t size = bytes;
      if (pa_stream_begin_write(stream, &buffer, &size) < 0 || !buffer) return;
      const auto count = static_cast<int>(size / sizeof(float));
      const int64_t nowNs = hw::SystemClock().NowNs();
      sink->source_->Fill(static_cast<float*>(buffer), count, sink->Clock(nowNs, count));
      sink->KeepWritten(static_cast<const float*>(buffer), count, sink->written_);
      pa_stream_write(stream, buffer, static_cast<size_t>(count) * sizeof(float), nullptr, 0,
                      PA_SEEK_RELATIVE);
      bytes -= static_cast<size_t>(count) * sizeof(float);
      sink->written_ += count;
    }
    if (!sink->uncorked_) {
      // The uncorking follows the samples on the same connection, so the server has them first.
      pa_operation* operation = pa_stream_cork(stream, 0, nullptr, nullptr);
      if (operation) pa_operation_unref(operation);
    }
    sink->uncorked_ = true;
    sink->AskWhereItPlays(stream);
  }

  // When the samples from written_ on play, by the server's clock. The first request fills the
  // server's buffer ahead of time: its samples are placed before the clock's, which starts with
  // the next one, the first that the server asks for as it plays. The gaps that the server's word
  // and its clock show are counted here.
  PlayTime Clock(int64_t nowNs, int count) {
    const int64_t requestNs = clock_.RequestTime(nowNs, written_);
    if (written_ == 0) return {static_cast<double>(nowNs) - count * nsPerSample_, nsPerSample_, false};
    // A request that comes after its first sample's time to play: the server drops what of its
    // samples is past already and plays the rest in place, the sink's latency after now.
    const double ranOutNs = clock_.WhenPlays(written_);
    const double resumesNs = static_cast<double>(nowNs) + clock_.SinkNs();
    const int64_t lateNs =
        !std::isnan(ranOutNs) && resumesNs > ranOutNs ? static_cast<int64_t>(resumesNs - ranOutNs) : -1;
    PlayTime play{static_cast<double>(requestNs), clock_.NsPerSample(), true};
    play.jumpNs = times_.Jump(play, count);
    underflows_.Request(nowNs, lateNs, play.jumpNs, gaps_);
    return play;
  }

  void Cork(bool cork, int64_t pausedNs) {
    if (!connection_.Loop() || !stream_) return;
    Connection::Lock lock(connection_.Loop());
    if (!cork) {
      clock_.Shift(static_cast<double>(pausedNs));
      times_.Paused();
    }
    pa_operation* operation = pa_stream_cork(
        stream_, cork ? 1 : 0,
        [](pa_stream*, int, void* loop) {
          pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
        },
        connection_.Loop());
    if (!operation) return;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING &&
           !lost_.load(std::memory_order_relaxed)) {
      pa_threaded_mainloop_wait(connection_.Loop());
    }
    pa_operation_unref(operation);
  }

  // Keeps `count` samples written at the stream's position `at`.
  void KeepWritten(const float* samples, int count, int64_t at) {
    const auto size = static_cast<int64_t>(kept_.size());
    for (int i = 0; i < count; ++i) kept_[static_cast<size_t>((at + i) % size)] = samples[i];
  }

  // While corked: what the stream holds, from where the server reads on, written again behind a
  // guard of silence as long as the sink's latency.
  void GuardWhatIsHeld() {
    if (!connection_.Loop() || !stream_) return;
    Connection::Lock lock(connection_.Loop());
    pa_operation* operation = pa_stream_update_timing_info(
        stream_,
        [](pa_stream*, int, void* loop) {
          pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
        },
        connection_.Loop());
    if (!operation) return;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING &&
           !lost_.load(std::memory_order_relaxed)) {
      pa_threaded_mainloop_wait(connection_.Loop());
    }
    pa_operation_unref(operation);
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    if (!timing || timing->read_index_corrupt || timing->write_index_corrupt) return;
    const int64_t readFrom = timing->read_index / static_cast<int64_t>(sizeof(float));
    const auto guard =
        static_cast<int64_t>(std::ceil(static_cast<double>(timing->sink_usec) * sampleRate_ / 1e6));
    const int64_t held = written_ - readFrom;
    if (guard <= 0 || held < 0 || readFrom < 0 || guard + held > static_cast<int64_t>(kept_.size())) return;
    std::vector<float> rewritten(static_cast<size_t>(guard + held), 0.0f);
    const auto size = static_cast<int64_t>(kept_.size());
    for (int64_t i = 0; i < held; ++i)
      rewritten[static_cast<size_t>(guard + i)] = kept_[static_cast<size_t>((readFrom + i) % size)];
    if (pa_stream_write(stream_, rewritten.data(), rewritten.size() * sizeof(float), nullptr,
                        readFrom * static_cast<int64_t>(sizeof(float)), PA_SEEK_ABSOLUTE) < 0) {
      return;
    }
    KeepWritten(rewritten.data(), static_cast<int>(rewritten.size()), readFrom);
    written_ += guard;
  }

  void AskWhereItPlays(pa_stream* stream) {
    const int64_t nowNs = hw::SystemClock().NowNs();
    if (asking_ || nowNs - askedNs_ < TIMING_EVERY_NS) return;
    pa_operation* operation = pa_stream_update_timing_info(stream, &PulseSink::OnTiming, this);
    if (!operation) return;
    pa_operation_unref(operation);
    asking_ = true;
    askedNs_ = nowNs;
  }

  static void OnTiming(pa_stream* stream, int success, void* data) {
    auto* sink = static_cast<PulseSink*>(data);
    sink->asking_ = false;
    const pa_timing_info* timing = success ? pa_stream_get_timing_info(stream) : nullptr;
    if (!timing || timing->read_index_corrupt || !timing->playing) return;
    // The sink has taken in some of the stream: it plays (on a server of any host).
    if (timing->read_index > 0) sink->sinkPlays_.store(true, std::memory_order_release);
    // A server on another host stamps its answers by a clock that is not ours.
    if (!timing->synchronized_clocks) return;
    // The server stamps its answer by the wall clock, the moment after it looked.
    const int64_t stampNs =
        MonotonicNsOfWallUs(int64_t{timing->timestamp.tv_sec} * 1'000'000 + timing->timestamp.tv_usec);
    const int64_t answeredNs = hw::SystemClock().NowNs();
    sink->clock_.ServerAnswer(timing->read_index, timing->sink_usec, static_cast<double>(stampNs),
                              static_cast<double>(sink->askedNs_), static_cast<double>(answeredNs));
    sink->sinkNs_.store(static_cast<int64_t>(sink->clock_.SinkNs()), std::memory_order_relaxed);
  }

  static void OnUnderflow(pa_stream*, void* data) {
    auto* sink = static_cast<PulseSink*>(data);
    // The stream plays from its start: before the first samples are in, it has nothing to run
    // dry of.
    if (!sink->uncorked_) return;
    sink->underflows_.Underflow(hw::SystemClock().NowNs());
  }

  Connection connection_;
  pa_stream* stream_ = nullptr;
  // What the server holds in all, the sink's own latency within it (the server divides the
  // target between them).
  int targetMs_ = TARGET_MS;
  int buffered_ = 48 * TARGET_MS;
  bool realTimeAsked_ = false;
  // The stream has been handed its first samples and uncorked.
  bool uncorked_ = false;
  // The server has told that the sink plays the stream.
  std::atomic<bool> sinkPlays_{false};
  // The sink's latency at the last answer.
  std::atomic<int64_t> sinkNs_{0};
  // The gaps, from the server's word and its clock, on the loop's thread.
  UnderflowRules underflows_{STEP_AFTER_UNDERFLOW_NS};
  // Where the server plays, on the loop's thread, and every sample written so far.
  ServerClock clock_{48000};
  int64_t written_ = 0;
  std::vector<float> kept_;  // the last samples written, each at its position modulo the size
  bool asking_ = false;
  int64_t askedNs_ = 0;
};

}  // namespace

bool SoundServerAnswers(std::string& error) {
  Connection connection;
  return connection.Open(error);
}

std::unique_ptr<AudioSink> MakeSoundServerSink(const std::string& device) {
  return std::make_unique<PulseSink>(device);
}

bool ListSoundServerOutputs(std::vector<SoundOutputName>& outputs, std::string& error) {
  outputs.clear();
  Connection connection;
  if (!connection.Open(error)) return false;
  return ListServerOutputs(connection.Sinks(), "the sound server names no outputs", outputs, error);
}

}  // namespace sound
