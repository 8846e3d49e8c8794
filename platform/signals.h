// Signals held off in the calling thread for as long as a guard lives; the thread's mask as it
// was comes back when the guard goes. Threads started meanwhile inherit the block.
#pragma once

#include <pthread.h>
#include <signal.h>

namespace platform {

class BlockedSignals {
 public:
  explicit BlockedSignals(const sigset_t& signals) { pthread_sigmask(SIG_BLOCK, &signals, &previous_); }
  ~BlockedSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  BlockedSignals(const BlockedSignals&) = delete;
  BlockedSignals& operator=(const BlockedSignals&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace platform
