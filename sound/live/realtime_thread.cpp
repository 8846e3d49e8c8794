#include "sound/live/realtime_thread.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>

namespace sound {
namespace {

// Low among real-time threads: above every ordinary thread, below the sound server's own.
constexpr int RENDER_PRIORITY = 5;
std::atomic<int> firstRefusal{0};

}  // namespace

void AskForRealTime() {
  sched_param parameter{};
  parameter.sched_priority = RENDER_PRIORITY;
  // A child process would not keep it (there is none, but a real-time thread should not be
  // inherited by accident).
  const int refused = pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &parameter);
  int none = 0;
  if (refused != 0) firstRefusal.compare_exchange_strong(none, refused);
}

int RealTimeRefused() { return firstRefusal.load(); }

}  // namespace sound
