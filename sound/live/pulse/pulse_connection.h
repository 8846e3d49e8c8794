// A connection to a sound server (PulseAudio, or PipeWire's pulse server) on a thread of the
// client library's own, as the server's output and its input both speak to it. Every call into
// the library is made with the loop's lock held.
#pragma once

#include <pulse/pulseaudio.h>

#include <string>
#include <utility>
#include <vector>

namespace sound {

class Connection {
 public:
  Connection() : loop_(pa_threaded_mainloop_new()) {}
  ~Connection() { Close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Connects to the server that PULSE_SERVER or the session names; false, with the reason,
  // when none answers. Never starts a server.
  bool Open(std::string& error);
  // The sinks, or the sources, as name and description; the description is the name a person
  // sees.
  std::vector<std::pair<std::string, std::string>> Sinks();
  std::vector<std::pair<std::string, std::string>> Sources();
  void Close();

  pa_threaded_mainloop* Loop() const { return loop_; }
  pa_context* Context() const { return context_; }

  class Lock {
   public:
    explicit Lock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~Lock() { pa_threaded_mainloop_unlock(loop_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

  static void Wake(pa_context*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
  }
  // Waits, the lock held, until `operation` is done (or `lost` is set), and lets it go.
  void Await(pa_operation* operation, const bool* lost = nullptr);

 private:
  pa_threaded_mainloop* loop_;
  pa_context* context_ = nullptr;
  bool loopStarted_ = false;
};

}  // namespace sound
