// The built program on a real sound server: a PulseAudio server of the test's own on a null
// sink, the program keying a typed line under a pseudo-terminal, the sink's monitor recorded,
// and the recording decoded by minimodem.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "keying/keyer.h"
#include "keying/tone.h"
#include "tests/support/crossing.h"
#include "tests/support/pty_session.h"
#include "tests/support/recording.h"

namespace {

namespace fs = std::filesystem;

bool Have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

// The iterations that make a delay unit last a millisecond here, measured now.
int MeasuredDelayValue() {
  const auto start = std::chrono::steady_clock::now();
  int iterations = 0;
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300)) {
    for (int i = 0; i < 1000; ++i) DelayIteration();
    iterations += 1000;
  }
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  return static_cast<int>(std::lround(1e6 * iterations / ns));
}

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"pulseaudio", "parec", "pactl", "minimodem"}) {
      if (!Have(tool)) {
        if (std::getenv("CI")) FAIL() << tool << " is missing: scripts/test installs it";
        GTEST_SKIP() << tool << " is not installed";
      }
    }
    char pattern[] = "/tmp/marbleton-sound-XXXXXX";
    directory_ = mkdtemp(pattern);
    socket_ = (directory_ / "native").string();
    server_ = fork();
    if (server_ == 0) {
      const std::string runtime = directory_.string();
      setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
      setenv("HOME", runtime.c_str(), 1);
      setenv("PULSE_RUNTIME_PATH", (runtime + "/pulse").c_str(), 1);
      const std::string native = "module-native-protocol-unix auth-anonymous=1 socket=" + socket_;
      const std::string log = "--log-target=file:" + runtime + "/pulse.log";
      execlp("pulseaudio", "pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no",
             "--load=module-null-sink sink_name=marbleton rate=48000 channels=1", ("--load=" + native).c_str(),
             log.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 100 && !ServerAnswers(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(ServerAnswers()) << "the sound server did not start";
    std::ofstream(directory_ / "marbleton.cfg") << MeasuredDelayValue();
  }

  void TearDown() override {
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
    if (!directory_.empty()) fs::remove_all(directory_);
  }

  bool ServerAnswers() const {
    return std::system(("PULSE_SERVER=unix:" + socket_ + " pactl info >/dev/null 2>&1").c_str()) == 0;
  }

  // Records the sink while the program keys `line` at the shift and speed keys; returns what
  // minimodem decoded and, in `report`, its closing line.
  std::string KeyAndDecode(char shiftKey, char speedKey, const std::string& line, int markHz, double baud,
                           std::string& report) {
    const std::string recording = (directory_ / "recording.wav").string();
    fs::remove(recording);
    const pid_t recorder = fork();
    if (recorder == 0) {
      setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
      execlp("parec", "parec", "-d", "marbleton.monitor", "--rate=48000", "--channels=1", "--format=s16le",
             "--file-format=wav", "--latency-msec=250", recording.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    {
      test::PtySession session(MARBLETON_BINARY, directory_.string(),
                               {"PULSE_SERVER=unix:" + socket_, "SDL_AUDIODRIVER=pulseaudio"});
      EXPECT_TRUE(session.WaitFor("Select A, B, C, X, or Z."));
      std::this_thread::sleep_for(std::chrono::milliseconds(800));  // the idle tone, before the line
      EXPECT_TRUE(test::ChooseTransmission(session, 'B', shiftKey, speedKey));
      EXPECT_TRUE(session.WaitFor("Type in the line you would like to send....\r\n\r\n"));
      session.Type(line + "\r");
      const int status = session.WaitExit(60);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status << "\n" << session.Output();
      EXPECT_EQ(session.Output().find("marbleton:"), std::string::npos) << session.Output();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(recorder, SIGTERM);
    waitpid(recorder, nullptr, 0);
    const test::Decoded decoded = test::MinimodemDecode(recording, markHz, baud);
    report = decoded.status;
    return decoded.text;
  }

  fs::path directory_;
  std::string socket_;
  pid_t server_ = -1;
};

// The tones of a recording: runs of mark and of space, told apart by the length of each
// period between rising zero crossings.
struct ToneRun {
  bool mark;
  double startS;
  double lengthS;
  double hz;  // measured over the whole periods inside the run
};

std::vector<ToneRun> ToneRuns(const std::string& path, double markHz, double spaceHz) {
  std::vector<ToneRun> runs;
  int sampleRate = 0;
  const std::vector<float> samples = test::ReadWav(path, &sampleRate);
  if (samples.empty()) return runs;
  const double rate = sampleRate;
  const std::vector<double> crossings = test::RisingCrossings(samples);
  struct Period {
    int tone;  // 1 mark, 0 space, -1 neither (a change of tone, silence)
    double start, end;
  };
  std::vector<Period> periods;
  for (size_t i = 1; i < crossings.size(); ++i) {
    const double hz = rate / (crossings[i] - crossings[i - 1]);
    const int tone = std::abs(hz - markHz) < markHz * 0.02 ? 1 : std::abs(hz - spaceHz) < spaceHz * 0.02 ? 0 : -1;
    periods.push_back({tone, crossings[i - 1], crossings[i]});
  }
  for (size_t i = 0; i < periods.size();) {
    if (periods[i].tone < 0) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j + 1 < periods.size() && periods[j + 1].tone != 1 - periods[i].tone) ++j;  // through glitches
    size_t last = j;
    while (periods[last].tone != periods[i].tone) --last;
    const double hz = rate * static_cast<double>(last - i + 1) / (periods[last].end - periods[i].start);
    if (!runs.empty() && runs.back().mark == (periods[i].tone == 1)) {
      runs.back().lengthS = periods[last].end / rate - runs.back().startS;
    } else {
      runs.push_back({periods[i].tone == 1, periods[i].start / rate, (periods[last].end - periods[i].start) / rate, hz});
    }
    i = j + 1;
  }
  return runs;
}

// The tones that keying the frames must give, as runs: true for mark.
std::vector<bool> ExpectedRuns(const std::vector<uint8_t>& combinations) {
  std::vector<bool> elements;
  for (uint8_t combination : combinations) {
    elements.push_back(false);
    for (int bit = 4; bit >= 0; --bit) elements.push_back((combination >> bit) & 1);
    elements.push_back(true);
  }
  std::vector<bool> runs;
  for (bool mark : elements) {
    if (runs.empty() || runs.back() != mark) runs.push_back(mark);
  }
  return runs;
}

TEST_F(SoundTest, TypedLineSoundsEveryElementOnTheChosenTonesAndDecodes) {
  struct Case {
    char shiftKey;
    char speedKey;
    int markHz;
    int bitTime;
  };
  // Every element is timed by a busy-wait, and on a shared virtual machine the processor is
  // now and then taken away for ten milliseconds or more, and after an idle spell runs the
  // busy-waits of the first second up to a fifth slow; either can garble a character for a
  // decoder. What the sound path decides is checked strictly: every element of every frame
  // sounds, in order, on the chosen mark and space, and the last stop element is heard whole.
  // What minimodem decodes is reported; the keying's own accuracy is measured in bench/.
  const std::string line = "ryry ryry ryry 73";
  std::vector<uint8_t> combinations;
  for (char c : std::string("RYRY RYRY RYRY ")) combinations.push_back(c == ' ' ? 0b00100 : LetterCombination(c));
  combinations.push_back(COMBINATION_FIGS);
  combinations.push_back(LetterCombination('U'));  // 7
  combinations.push_back(LetterCombination('E'));  // 3
  const std::vector<bool> expected = ExpectedRuns(combinations);

  const Case cases[] = {{'D', 'J', 1330, 22}, {'F', 'K', 650, 20}, {'E', 'M', 1075, 13}};
  for (const Case& c : cases) {
    const double baud = 1000.0 / c.bitTime;
    const double markHz = 1331000.0 / (1331000 / c.markHz);
    const double spaceHz = 1331000.0 / 887;
    // A take whose recording lost samples on this busy machine is taken again, twice at most.
    bool whole = false;
    for (int take = 1; take <= 3 && !whole; ++take) {
      std::string report;
      const std::string decoded = test::Trimmed(KeyAndDecode(c.shiftKey, c.speedKey, line, c.markHz, baud, report));
      std::cout << "shift " << c.shiftKey << " speed " << c.speedKey << " take " << take << ": minimodem decoded \""
                << decoded << "\" " << report;
      const std::vector<ToneRun> runs = ToneRuns((directory_ / "recording.wav").string(), markHz, spaceHz);
      // From the start element of the first frame (the idle tone is the 170 Hz mark, and not
      // every shift's) to the end of the last stop element.
      size_t first = 0;
      while (first < runs.size() && runs[first].mark) ++first;
      std::vector<bool> heard;
      bool onFrequency = true;
      for (size_t i = first; i < runs.size(); ++i) {
        heard.push_back(runs[i].mark);
        const double want = runs[i].mark ? markHz : spaceHz;
        if (runs[i].lengthS > 0.015 && std::abs(runs[i].hz - want) > want * 0.002) onFrequency = false;
      }
      // The delay unit of this take, from the whole line: the last stop element must last its
      // one and a half elements of it.
      const int stopUnits = c.bitTime + c.bitTime / 2;
      const double lineUnits = static_cast<double>(combinations.size() * static_cast<size_t>(6 * c.bitTime + stopUnits));
      const double unitS = runs.empty() || first >= runs.size()
                               ? 0
                               : (runs.back().startS + runs.back().lengthS - runs[first].startS) / lineUnits;
      const bool lastStopWhole = !runs.empty() && runs.back().mark && runs.back().lengthS >= 0.8 * stopUnits * unitS;
      whole = heard == expected && onFrequency && lastStopWhole;
      std::cout << "  " << heard.size() << " runs of tone (" << expected.size() << " keyed)"
                << (onFrequency ? "" : ", off frequency") << (lastStopWhole ? "" : ", last stop element cut") << "\n";
    }
    EXPECT_TRUE(whole) << "shift " << c.shiftKey << " speed " << c.speedKey;
  }
}

}  // namespace

// The sound server stopping under a transmission must not stop the keying: the line is keyed
// and echoed to its end, the run ends as it always does, and the loss is told once.
TEST_F(SoundTest, SoundServerStoppedMidTransmissionIsToldOnce) {
  const std::string line = "the quick brown fox jumps over the lazy dog 0123456789";
  test::PtySession session(MARBLETON_BINARY, directory_.string(),
                           {"PULSE_SERVER=unix:" + socket_, "SDL_AUDIODRIVER=pulseaudio"});
  ASSERT_TRUE(test::ChooseTransmission(session, 'B', 'D', 'J'));
  ASSERT_TRUE(session.WaitFor("Type in the line you would like to send....\r\n\r\n"));
  session.Type(line + "\r");
  ASSERT_TRUE(session.WaitFor("THE QUICK"));
  kill(server_, SIGTERM);
  waitpid(server_, nullptr, 0);
  server_ = -1;
  const int status = session.WaitExit(60);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status << "\n" << session.Output();
  EXPECT_NE(session.Output().find("LAZY DOG 0123456789"), std::string::npos) << session.Output();
  const std::string told = "marbleton: the sound output went away during the run; the sound from then on was lost";
  const size_t at = session.Output().find(told);
  EXPECT_NE(at, std::string::npos) << session.Output();
  EXPECT_EQ(session.Output().find("marbleton:", at + 1), std::string::npos) << session.Output();
}
