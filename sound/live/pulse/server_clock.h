// When a sound server plays what it was given, as its answers tell, and the times of its requests
// on that clock: the part of the sound server's output that needs no server, so that it can be
// tried on answers of any lateness.
#pragma once

#include <cmath>
#include <cstdint>
#include <deque>

namespace sound {

// The host's time (CLOCK_MONOTONIC, in ns) of a wall-clock time in microseconds, as the server
// stamps its answers.
int64_t MonotonicNsOfWallUs(int64_t wallUs);

// What watches the clock's judgement (the tests' cards): each step of the floor it found in the
// answers (a gap the server took in), as it carried the answers before it by `ns`; a step judged
// again is told again with what it moved by. Nothing watches the program's.
class StepWatcher {
 public:
  virtual ~StepWatcher() = default;
  virtual void Stepped(bool /*found*/, double /*ns*/) {}
};

class ServerClock {
 public:
  // The server's answers come late by however long it took to stamp them, never early, and how
  // late wanders with how busy the server is (by tens of microseconds for minutes at a time). The
  // soonest of them lie on a floor within a microsecond or two of the truth, and a busy server
  // reaches it less often, not never: the longer the answers looked over, the nearer the floor.
  // So the card's clock is taken from the soonest answers of the last HISTORY_S: its rate from the
  // soonest at the two ends (each END_PART of what has been heard), and where it plays from the
  // soonest of them all (ANSWERS_HEARD at least), each carried along that rate. A rate taken over
  // forty seconds lags a card that warms by 20 ppm in ten minutes (faster than most) by under a
  // part per million, and its ends' floors still hold the rate of a steady card to a few
  // hundredths of one, busy server or not (the table of cards in the tests). Measured on the
  // committed answer logs (bench/data/answers-48k-idle.txt.gz and answers-48k-busy.txt.gz, ten
  // minutes each of a null sink at 48 kHz, idle and with every core busy; bench/replay_answers.sh
  // replays them, and ctest replays them warped 3, 20 and 100 ppm either way): the mapping's slow
  // wander after 5 s is 120 and 389 us with forty seconds of answers, 108 and 376 us with 120 s,
  // 86 and 349 us with 600 s; the wander is the sink's own clock, whatever the history.
  static constexpr int ANSWERS_HEARD = 12;
  static constexpr double HISTORY_S = 40;
  static constexpr double END_PART = 0.25;
  // The server reaches its floor only now and then: for the first SETTLE_S of its answers, how far
  // ahead of playing the placing request came is judged again at every request, by the soonest
  // answers so far, so that the floor found after the first answers does not move every request
  // after it (a card on the host's clock is timed at the nominal rate from the placing request
  // throughout). After that it holds, and where the floor goes the requests go.
  static constexpr double SETTLE_S = 60;
  // How long the requests are timed at the nominal rate while the server has not told where it
  // plays often enough (it answers about every 80 ms).
  static constexpr int64_t UNTOLD_FOR_NS = 2'000'000'000;
  // A server that stops taking the stream in for a while plays all that follows that much later
  // (PipeWire's pulse server does, where the stream runs dry: it plays silence and takes the
  // stream up again where it was), and its answers lie on a new floor from there on. Where the
  // soonest of at least STEP_ANSWERS answers over the last STEP_S lies later than the floor of
  // the answers before by more than STEP_NS, the sound moved by that much: the answers before
  // are carried onto the new floor, the requests from here on are timed by it, and the step is a
  // gap. The soonest answers of a second lie within a few hundred microseconds of the floor of
  // the forty before, on a busy server and on PipeWire's: measured on the committed logs of
  // PipeWire's pulse server busy and stopped for 300 ms (bench/data/answers-48k-pipewire-pulse-
  // busy.txt.gz and -stopped.txt.gz, made by bench/pulse_server_gaps.sh, their gaps in
  // bench/data/pulse-server-gaps.txt), where a gap of 1024 samples is a step of 21.3 ms.
  static constexpr double STEP_S = 1;
  static constexpr int STEP_ANSWERS = 8;
  static constexpr double STEP_NS = 2e6;

  explicit ServerClock(int sampleRate, StepWatcher* watcher = nullptr)
      : nsPerSample_(1e9 / sampleRate), watcher_(watcher) {}

  // The server's answer: sample `played` played at the host's time `playedAtNs`.
  void Answer(double played, double playedAtNs);
  // The same as the server words it: `readIndex` bytes of the stream (one channel of floats) had
  // gone into the sink, which held `sinkUs` of them, at its stamp `stampNs` (the host's time,
  // brought over from the wall clock it stamps by). The server looked after it was asked, at the
  // host's `askedNs`, and before its answer came, at `answeredNs`: a stamp outside that is one
  // that a step of the wall clock (a time server's correction, a resume) came between, and is
  // not taken. False then.
  bool ServerAnswer(int64_t readIndex, uint64_t sinkUs, double stampNs, double askedNs, double answeredNs);

  // The time the renderer is told of a request that came at the host's `nowNs` for the samples
  // from `written` on. When the server asks is its own affair (its requests bunch and straggle by
  // milliseconds); when it plays the samples it tells within microseconds. Once it has told, a
  // request is timed as the host's time at which its first sample plays, less how far ahead of
  // playing the first request after the filling came (the one the sound is placed by): the same
  // clock as the requests', without their jitter. Until it has told ANSWERS_HEARD times, a
  // request after that one is timed as that one's time and the samples since at the nominal rate,
  // so that how far ahead it came is judged as every later request is; for UNTOLD_FOR_NS at most
  // (a server on another host never tells, and its requests are taken as they come).
  int64_t RequestTime(int64_t nowNs, int64_t written);
  // The card's time per sample on the host's clock.
  double NsPerSample() const { return nsPerSample_ + slopeNs_; }
  // The host's time at which the sample `sample` plays by the answers so far; NAN before the
  // server has told.
  double WhenPlays(int64_t sample) const { return heard_.empty() ? NAN : PlaysAt(sample); }
  // How long the sink held what it had taken in of the stream, at the last answer: what it takes
  // in now plays that much later.
  double SinkNs() const { return sinkNs_; }

  // The stream was paused (corked) for `ns`: every sample from here on plays that much later than
  // the answers so far said.
  void Shift(double ns);

 private:
  // One answer: the sample that played, and the host's time at which sample 0 played by it at
  // the nominal rate.
  struct Heard {
    double played;
    double firstPlaysAtNs;
  };
  // The card's time per sample less the nominal, from the soonest answers at the two ends.
  void FindRate();
  // A step of the floor over the last STEP_S, carried into the answers before it.
  void FindStep();
  // The answers before the sample `beforePlayed` carried later by `ns`: a step's length.
  void Carry(double beforePlayed, double ns);
  // When the sample `sample` plays, by the soonest of the recent answers.
  double PlaysAt(int64_t sample) const;

  double nsPerSample_;
  std::deque<Heard> heard_;  // the server's answers over the last HISTORY_S
  int64_t answers_ = 0;
  double firstPlayed_ = 0;     // the sample the first answer told of
  int64_t lastRequestNs_ = 0;  // the time given to the last request, and its first sample
  int64_t lastWritten_ = 0;
  double slopeNs_ = 0;
  int requests_ = 0;           // counted up to the placing one
  int64_t placingNs_ = 0;      // the first request after the filling, when it came
  int64_t placingSample_ = 0;  // and the first sample it asked for
  bool aheadKnown_ = false;
  double aheadNs_ = 0;
  StepWatcher* watcher_ = nullptr;
  double sinkNs_ = 0;
  double stepPlayed_ = -INFINITY;     // the answers before this sample were carried by the last step
  double carryNs_ = 0;                // by this much
  double steppedSincePlacingNs_ = 0;  // what the steps moved the placing request's sample by
};

}  // namespace sound
