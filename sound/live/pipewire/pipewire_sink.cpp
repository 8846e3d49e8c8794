// PipeWire's own stream: the only file that knows its client library. The stream is a node of the
// graph; each buffer queued to it is timed by the graph's driver (where it was at the start of
// its cycle, and how long the graph and the device take), so a cycle that passed the stream by
// shows as a jump in where the samples play, or as silence handed to the graph: each is counted
// here as a gap.
#include "sound/live/pipewire/pipewire_sink.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/param/buffers.h>
#include <spa/pod/builder.h>
#pragma GCC diagnostic pop
// The client library's calls are macros over GNU C's statement expressions and compound literals.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wgnu-statement-expression"
#pragma clang diagnostic ignored "-Wc99-extensions"
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hardware/machine_time.h"
#include "sound/live/pipewire/graph_clock.h"
#include "sound/live/realtime_thread.h"
#include "sound/live/server_outputs.h"

namespace sound {
namespace {

// The graph's cycle the stream asks for: 1024 samples at 48 kHz (21.3 ms), as desktops run it.
constexpr int CYCLE_SAMPLES_AT_48K = 1024;
// How much of the stream is queued ahead of the graph: the writer may be held up this long
// before the sound has a gap.
constexpr int QUEUED_MS = 80;
// What is queued for a path that passes a sound on as it comes: with a sound input's 10 ms
// fragments, its hold and the channel's delay, a sample is heard within 200 ms at 48000 Hz.
constexpr int LESS_QUEUED_MS = 50;
// The writer renders this much at a time, and naps this long when the queue is full. Measured:
// 10 ms and 5 ms took 2.15% of a core idle, these 1.83%, with no gap (bench/soak.sh ... 2 idle
// pipewire; bench/README.md).
constexpr int CHUNK_MS = 20;
constexpr int WRITER_NAP_MS = 10;
// Room for the program's thread to lag behind machine time.
constexpr int64_t LATENCY_NS = 50'000'000;
// How long a call to the server is waited for.
constexpr double ANSWER_WAIT_S = 3;

void InitOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    pw_init(nullptr, nullptr);
    // The library's complaints would land on the program's screen; PIPEWIRE_DEBUG still asks
    // for them.
    if (!std::getenv("PIPEWIRE_DEBUG")) pw_log_set_level(SPA_LOG_LEVEL_NONE);
  });
}

// A connection to the server on a thread of the client library's own. Every call into the
// library is made with the loop's lock held.
class Connection {
 public:
  Connection() {
    InitOnce();
    loop_ = pw_thread_loop_new("marbleton-sound", nullptr);
  }
  ~Connection() { Close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Connects to the server that PIPEWIRE_REMOTE or the session names; false, with the reason,
  // when none answers.
  bool Open(std::string& error) {
    if (!loop_) {
      error = "PipeWire's client library could not start";
      return false;
    }
    // The client's configuration for real time: the graph's thread in this process runs at the
    // server's priority where the system allows it, as every cycle waits for it.
    context_ = pw_context_new(pw_thread_loop_get_loop(loop_),
                              pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
    if (!context_) {
      error = "PipeWire's client library could not start";
      return false;
    }
    if (pw_thread_loop_start(loop_) < 0) {
      error = "PipeWire's client library could not start";
      return false;
    }
    started_ = true;
    Lock lock(loop_);
    core_ = pw_context_connect(context_, nullptr, 0);
    if (!core_) {
      error = std::string("no PipeWire server answers (") + std::strerror(errno) + ")";
      return false;
    }
    static const pw_core_events events = [] {
      pw_core_events e{};
      e.version = PW_VERSION_CORE_EVENTS;
      e.done = &Connection::OnDone;
      e.error = &Connection::OnError;
      return e;
    }();
    pw_core_add_listener(core_, &coreListener_, &events, this);
    return true;
  }

  // The sinks as node name and description, waited for with the lock held by the caller.
  std::vector<std::pair<std::string, std::string>> Sinks() {
    std::vector<std::pair<std::string, std::string>> sinks;
    pw_registry* registry = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
    if (!registry) return sinks;
    static const pw_registry_events events = [] {
      pw_registry_events e{};
      e.version = PW_VERSION_REGISTRY_EVENTS;
      e.global = [](void* data, uint32_t, uint32_t, const char* type, uint32_t, const spa_dict* props) {
        if (!props || std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0) return;
        const char* mediaClass = spa_dict_lookup(props, PW_KEY_MEDIA_CLASS);
        const char* name = spa_dict_lookup(props, PW_KEY_NODE_NAME);
        if (!mediaClass || !name || std::strcmp(mediaClass, "Audio/Sink") != 0) return;
        const char* description = spa_dict_lookup(props, PW_KEY_NODE_DESCRIPTION);
        static_cast<std::vector<std::pair<std::string, std::string>>*>(data)->emplace_back(
            name, description ? description : name);
      };
      return e;
    }();
    spa_hook listener{};
    pw_registry_add_listener(registry, &listener, &events, &sinks);
    RoundTrip();
    spa_hook_remove(&listener);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
    return sinks;
  }

  // Waits, with the lock held, until the server has answered everything asked before.
  bool RoundTrip() {
    pending_ = pw_core_sync(core_, PW_ID_CORE, pending_);
    done_ = false;
    while (!done_ && !failed_) {
      if (pw_thread_loop_timed_wait(loop_, static_cast<int>(ANSWER_WAIT_S)) != 0) return false;
    }
    return done_;
  }

  void Close() {
    if (!loop_) return;
    if (started_) pw_thread_loop_stop(loop_);
    if (core_) {
      spa_hook_remove(&coreListener_);
      pw_core_disconnect(core_);
      core_ = nullptr;
    }
    if (context_) {
      pw_context_destroy(context_);
      context_ = nullptr;
    }
    pw_thread_loop_destroy(loop_);
    loop_ = nullptr;
  }

  pw_thread_loop* Loop() const { return loop_; }
  pw_core* Core() const { return core_; }
  // The connection broke: the server stopped, or refused us.
  bool Failed() const { return failed_.load(std::memory_order_relaxed); }

  class Lock {
   public:
    explicit Lock(pw_thread_loop* loop) : loop_(loop) { pw_thread_loop_lock(loop_); }
    ~Lock() { pw_thread_loop_unlock(loop_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pw_thread_loop* loop_;
  };

 private:
  static void OnDone(void* data, uint32_t id, int seq) {
    auto* connection = static_cast<Connection*>(data);
    if (id != PW_ID_CORE || seq != connection->pending_) return;
    connection->done_ = true;
    pw_thread_loop_signal(connection->loop_, false);
  }
  static void OnError(void* data, uint32_t id, int, int res, const char*) {
    auto* connection = static_cast<Connection*>(data);
    // The core's own error: the connection is gone (the server stopped).
    if (id == PW_ID_CORE && res == -EPIPE) connection->failed_.store(true, std::memory_order_relaxed);
    pw_thread_loop_signal(connection->loop_, false);
  }

  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  spa_hook coreListener_{};
  bool started_ = false;
  int pending_ = 0;
  bool done_ = false;
  std::atomic<bool> failed_{false};
};

class PipeWireSink final : public ServerSink {
 public:
  explicit PipeWireSink(std::string device) : ServerSink(std::move(device)) {}
  ~PipeWireSink() override { Stop(); }

  bool Start(SampleSource& source, int sampleRate, std::string& error) override {
    Starting(source, sampleRate);
    clock_ = std::make_unique<GraphClock>(sampleRate, gaps_);
    queuedTarget_ = static_cast<int64_t>(sampleRate) * queuedMs_ / 1000;
    chunk_ = std::max(16, sampleRate * CHUNK_MS / 1000);
    size_t capacity = 1;
    while (capacity < static_cast<size_t>(queuedTarget_ + chunk_) * 2) capacity *= 2;
    ring_.assign(capacity, 0.0f);
    if (!connection_.Open(error)) return false;
    {
      Connection::Lock lock(connection_.Loop());
      if (!ChosenOutputIsThere(connection_.Sinks(), error)) return false;
    }
    // The queue is full of silence before the graph first takes from it; the sound is rendered
    // from the graph's first answer on, every sample of it timed by the graph.
    writeIndex_.store(queuedTarget_, std::memory_order_relaxed);
    writer_ = std::thread([this] { Write(); });
    Connection::Lock lock(connection_.Loop());
    pw_properties* props =
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE,
                          "Production", PW_KEY_APP_NAME, OUTPUT_APPLICATION, PW_KEY_NODE_NAME, "marbleton",
                          PW_KEY_MEDIA_NAME, OUTPUT_STREAM, nullptr);
    const int cycle = std::max(64, CYCLE_SAMPLES_AT_48K * sampleRate / 48000);
    pw_properties_setf(props, PW_KEY_NODE_LATENCY, "%d/%d", cycle, sampleRate);
    if (!deviceName_.empty()) pw_properties_set(props, PW_KEY_TARGET_OBJECT, deviceName_.c_str());
    stream_ = pw_stream_new(connection_.Core(), OUTPUT_STREAM, props);
    if (!stream_) {
      error = std::string("PipeWire refused the stream (") + std::strerror(errno) + ")";
      return false;
    }
    static const pw_stream_events events = [] {
      pw_stream_events e{};
      e.version = PW_VERSION_STREAM_EVENTS;
      e.state_changed = &PipeWireSink::OnState;
      e.process = &PipeWireSink::OnProcess;
      return e;
    }();
    pw_stream_add_listener(stream_, &streamListener_, &events, this);
    uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.rate = static_cast<uint32_t>(sampleRate);
    info.channels = 1;
    info.position[0] = SPA_AUDIO_CHANNEL_MONO;
    const spa_pod* params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    // The graph's own thread takes each cycle's samples from the queue: it does no more than copy
    // them, so that it is never the one that is late.
    const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                    PW_STREAM_FLAG_RT_PROCESS);
    if (pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) < 0) {
      error = "PipeWire refused the stream";
      return false;
    }
    for (;;) {
      const char* why = nullptr;
      const pw_stream_state state = pw_stream_get_state(stream_, &why);
      if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING) break;
      if (state == PW_STREAM_STATE_ERROR || connection_.Failed()) {
        error = std::string("PipeWire refused the stream") + (why ? std::string(" (") + why + ")" : "");
        return false;
      }
      if (pw_thread_loop_timed_wait(connection_.Loop(), static_cast<int>(ANSWER_WAIT_S)) != 0) {
        error = "PipeWire did not take the stream in";
        return false;
      }
    }
    return true;
  }

  void Stop() override {
    stopping_.store(true, std::memory_order_relaxed);
    if (writer_.joinable()) writer_.join();
    if (connection_.Loop() && stream_) {
      {
        Connection::Lock lock(connection_.Loop());
        spa_hook_remove(&streamListener_);
        pw_stream_disconnect(stream_);
        pw_stream_destroy(stream_);
      }
      stream_ = nullptr;
    }
    connection_.Close();
  }

  // The stream stops taking part in the graph's cycles and keeps what it has queued.
  void Pause() override { SetActive(false, 0); }
  void Resume(int64_t pausedNs) override { SetActive(true, pausedNs); }

  void HoldLess() override { queuedMs_ = LESS_QUEUED_MS; }
  int BufferedSamples() const override {
    return static_cast<int>(queuedTarget_) + sampleRate_ * 2 * CYCLE_SAMPLES_AT_48K / 48000;
  }
  // What is queued is ahead of the machine's time already; this much more leaves the program's
  // thread room to lag behind machine time.
  int64_t LatencyNs() const override { return LATENCY_NS; }
  // How long the graph and the device take from the stream to the ear, as the last cycle told,
  // and that cycle.
  int64_t DeviceLatencyNs() const override {
    return deviceNs_.load(std::memory_order_relaxed) + int64_t{CYCLE_SAMPLES_AT_48K} * 1'000'000'000 / 48000;
  }
  bool Lost() const override { return lost_.load(std::memory_order_relaxed) || connection_.Failed(); }
  bool Playing() const override { return playing_.load(std::memory_order_acquire); }
  Gaps GapsCounted() const override { return gaps_.Read() + writerGaps_.Read(); }

 private:
  // Where the graph plays: sample `sample` of the stream at the host's `playNs`.
  struct Answer {
    int64_t sample = 0;
    double playNs = 0;
    double nsPerSample = 0;
    bool settled = false;
  };

  static void OnState(void* data, pw_stream_state, pw_stream_state state, const char*) {
    auto* sink = static_cast<PipeWireSink*>(data);
    if (state == PW_STREAM_STATE_ERROR || (state == PW_STREAM_STATE_UNCONNECTED && sink->connected_)) {
      sink->lost_.store(true, std::memory_order_relaxed);
    }
    if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING) sink->connected_ = true;
    pw_thread_loop_signal(sink->connection_.Loop(), false);
  }

  // On the graph's thread, once a cycle: this cycle's samples from the queue, and where they play.
  // What the writer has not yet queued is silence: the writer's next samples come after it, where
  // the graph then is, and the jump in their time is the gap.
  static void OnProcess(void* data) {
    auto* sink = static_cast<PipeWireSink*>(data);
    pw_buffer* buffer = pw_stream_dequeue_buffer(sink->stream_);
    if (!buffer) return;
    spa_data& out = buffer->buffer->datas[0];
    if (!out.data) {
      pw_stream_queue_buffer(sink->stream_, buffer);
      return;
    }
    auto count = static_cast<int64_t>(out.maxsize / sizeof(float));
    if (buffer->requested > 0) count = std::min(count, static_cast<int64_t>(buffer->requested));
    auto* samples = static_cast<float*>(out.data);
    const auto hand = [&] {
      out.chunk->offset = 0;
      out.chunk->stride = sizeof(float);
      out.chunk->size = static_cast<uint32_t>(count * static_cast<int64_t>(sizeof(float)));
      buffer->size = static_cast<uint64_t>(count);
      pw_stream_queue_buffer(sink->stream_, buffer);
    };
    if (sink->paused_.load(std::memory_order_acquire)) {
      // Paused, but the graph has not yet let the stream go (or the program was stopped before
      // it had, and runs again before it resumes): silence, and nothing moves on.
      std::fill(samples, samples + count, 0.0f);
      hand();
      return;
    }
    pw_time time{};
    pw_stream_get_time_n(sink->stream_, &time, sizeof time);
    GraphTime graph;
    graph.nowNs = time.now;
    graph.ticksPerS = time.rate.num > 0 ? static_cast<int64_t>(time.rate.denom) / time.rate.num : 0;
    graph.ticks = time.ticks;
    graph.delayTicks = time.delay;
    if (graph.ticksPerS > 0)
      sink->deviceNs_.store(time.delay * 1'000'000'000 / graph.ticksPerS, std::memory_order_relaxed);
    const PlayTime play = sink->clock_->Request(graph, sink->readIndex_.load(std::memory_order_relaxed),
                                                static_cast<int>(count), hw::SystemClock().NowNs());
    const int64_t read = sink->readIndex_.load(std::memory_order_relaxed) + sink->clock_->Skip();
    if (play.settled) {
      sink->Publish({read, play.hostNs, play.nsPerSample, true});
      sink->answerAfterPause_.store(true, std::memory_order_release);
    }
    const int64_t written = sink->writeIndex_.load(std::memory_order_acquire);
    const int64_t have = std::clamp<int64_t>(written - read, 0, count);
    const size_t mask = sink->ring_.size() - 1;
    for (int64_t i = 0; i < have; ++i) samples[i] = sink->ring_[static_cast<size_t>(read + i) & mask];
    std::fill(samples + have, samples + count, 0.0f);
    // Silence handed in place of samples that the writer had not queued yet (it was held up): a
    // gap for each run of such cycles, as long as the silence.
    if (have < count && written > 0 && sink->playing_.load(std::memory_order_relaxed)) {
      const auto silenceNs = std::llround(static_cast<double>(count - have) * sink->nsPerSample_);
      if (sink->queueDry_) {
        sink->gaps_.Lengthen(silenceNs);
      } else {
        sink->gaps_.Count(silenceNs);
      }
      sink->queueDry_ = true;
    } else if (have == count) {
      sink->queueDry_ = false;
    }
    sink->readIndex_.store(read + count, std::memory_order_release);
    hand();
    sink->clock_->SamplesHandedAt(hw::SystemClock().NowNs());
    if (play.settled) sink->playing_.store(true, std::memory_order_release);
  }

  void Publish(const Answer& answer) {
    // A sequence lock: odd while the answer is written. A reader that has seen any part of a
    // new answer sees the sequence moved on after it, and reads again.
    answerSequence_.fetch_add(1, std::memory_order_acq_rel);
    answerSample_.store(answer.sample, std::memory_order_release);
    answerPlayNs_.store(answer.playNs, std::memory_order_release);
    answerNsPerSample_.store(answer.nsPerSample, std::memory_order_release);
    answerSequence_.fetch_add(1, std::memory_order_release);
  }

  bool LastAnswer(Answer& answer) const {
    for (;;) {
      const uint64_t before = answerSequence_.load(std::memory_order_acquire);
      if (before == 0) return false;
      if (before & 1) continue;
      answer.sample = answerSample_.load(std::memory_order_acquire);
      answer.playNs = answerPlayNs_.load(std::memory_order_acquire);
      answer.nsPerSample = answerNsPerSample_.load(std::memory_order_acquire);
      answer.settled = true;
      if (answerSequence_.load(std::memory_order_acquire) == before) return true;
    }
  }

  // One chunk rendered into the queue, timed by the graph's last answer; false before the graph
  // has answered.
  bool WriteChunk() {
    // Nothing is rendered while paused, nor after it by an answer from before it: the renderer
    // takes the pause out of every time from then on.
    if (paused_.load(std::memory_order_acquire) || !answerAfterPause_.load(std::memory_order_acquire))
      return false;
    int64_t write = writeIndex_.load(std::memory_order_relaxed);
    const int64_t read = readIndex_.load(std::memory_order_acquire);
    Answer answer;
    if (!LastAnswer(answer)) return false;
    // The graph went past what was queued: that part was silence, or was dropped to put the sound
    // back in place after cycles that the graph went on without the stream. The graph's thread
    // has counted both as gaps, each as long as the silence heard, and the jump of the time here
    // is theirs; any other jump of the time (a cycle the driver itself lost) is counted here.
    const bool jumpCounted = write < read;
    if (write < read) write = read;
    const double nsPerSample = answer.nsPerSample > 0 ? answer.nsPerSample : nsPerSample_;
    // Less the lead of a full queue: the chunk is timed as it would be if it were asked for as it
    // is played, which the renderer's latency is reckoned from.
    PlayTime play = {answer.playNs + static_cast<double>(write - answer.sample) * nsPerSample -
                         static_cast<double>(queuedTarget_) * nsPerSample_,
                     answer.nsPerSample, true};
    if (afterPause_.exchange(false, std::memory_order_acquire)) times_.Paused();
    play.jumpNs = times_.Jump(play, chunk_);
    if (play.jumpNs > 0 && !jumpCounted) writerGaps_.Count(static_cast<int64_t>(play.jumpNs));
    chunkSamples_.resize(static_cast<size_t>(chunk_));
    source_->Fill(chunkSamples_.data(), chunk_, play);
    const size_t mask = ring_.size() - 1;
    for (int i = 0; i < chunk_; ++i)
      ring_[static_cast<size_t>(write + i) & mask] = chunkSamples_[static_cast<size_t>(i)];
    writeIndex_.store(write + chunk_, std::memory_order_release);
    return true;
  }

  // The writer's thread: keeps the queue at its target.
  void Write() {
    AskForRealTime();
    while (!stopping_.load(std::memory_order_relaxed)) {
      const int64_t queued =
          writeIndex_.load(std::memory_order_relaxed) - readIndex_.load(std::memory_order_acquire);
      if (queued + chunk_ <= queuedTarget_ && WriteChunk()) continue;
      std::this_thread::sleep_for(std::chrono::milliseconds(WRITER_NAP_MS));
    }
  }

  void SetActive(bool active, int64_t pausedNs) {
    if (!connection_.Loop() || !stream_) return;
    if (!active) paused_.store(true, std::memory_order_release);
    Connection::Lock lock(connection_.Loop());
    if (active) {
      clock_->Paused(pausedNs);
      afterPause_.store(true, std::memory_order_release);
      answerAfterPause_.store(false, std::memory_order_release);
      paused_.store(false, std::memory_order_release);
    }
    pw_stream_set_active(stream_, active);
  }

  Connection connection_;
  pw_stream* stream_ = nullptr;
  spa_hook streamListener_{};
  int queuedMs_ = QUEUED_MS;
  int64_t queuedTarget_ = 0;  // set with the rate at the start
  // The last cycle was handed silence for want of queued samples (on the graph's thread): a run
  // of such cycles is one gap.
  bool queueDry_ = false;
  // Gaps are found on two threads, each counting into a ledger of its own: the graph's (gaps_:
  // the clock's and the dry queue's) and the writer's (the jumps of the graph's time that the graph
  // did not count). The output's gaps are their sum.
  GapLedger writerGaps_;
  // The word that a pause has ended since the writer's last chunk: its times go on from there.
  std::atomic<bool> afterPause_{false};
  int chunk_ = 0;
  bool connected_ = false;
  std::atomic<bool> playing_{false};
  std::atomic<int64_t> deviceNs_{0};  // the graph's delay at the last cycle
  std::atomic<bool> stopping_{false};
  std::atomic<bool> paused_{false};
  std::atomic<bool> answerAfterPause_{true};
  // The queue between the writer and the graph: samples [readIndex_, writeIndex_) of the stream.
  std::vector<float> ring_;
  std::atomic<int64_t> writeIndex_{0};
  std::atomic<int64_t> readIndex_{0};
  std::vector<float> chunkSamples_;
  std::thread writer_;
  // Where the graph plays, on the graph's thread, and its last answer for the writer.
  std::unique_ptr<GraphClock> clock_;
  std::atomic<uint64_t> answerSequence_{0};
  std::atomic<int64_t> answerSample_{0};
  std::atomic<double> answerPlayNs_{0};
  std::atomic<double> answerNsPerSample_{0};
};

}  // namespace

bool PipeWireAnswers(std::string& error) {
  Connection connection;
  if (!connection.Open(error)) return false;
  Connection::Lock lock(connection.Loop());
  if (connection.Sinks().empty()) {
    error = "the PipeWire server has no sound output";
    return false;
  }
  return true;
}

std::unique_ptr<AudioSink> MakePipeWireSink(const std::string& device) {
  return std::make_unique<PipeWireSink>(device);
}

bool ListPipeWireOutputs(std::vector<SoundOutputName>& outputs, std::string& error) {
  outputs.clear();
  Connection connection;
  if (!connection.Open(error)) return false;
  Connection::Lock lock(connection.Loop());
  return ListServerOutputs(connection.Sinks(), "the PipeWire server names no outputs", outputs, error);
}

}  // namespace sound
