// The built program on a real sound server: a PulseAudio server of the test's own on a null
// sink, the program keying a typed line under a pseudo-terminal, the sink's monitor recorded,
// and the recording decoded by minimodem.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/capture_sink.h"
#include "tests/support/crossing.h"
#include "tests/support/ita2.h"
#include "tests/support/pty_session.h"
#include "tests/support/recording.h"
#include "tests/support/scratch.h"

namespace {

namespace fs = std::filesystem;

bool Have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The server the program plays on: PulseAudio, or PipeWire with wireplumber and its pulse server.
enum class Server { kPulseAudio, kPipeWire };

// How the program reaches it: the output it takes of itself (the server's own stream), SDL's on
// the same server, or, on PipeWire, its pulse server.
enum class Through { kOwnStream, kSdl, kPulseProtocol };

class SoundTest : public test::ScratchTest {
 protected:
  // `rewinds`: PulseAudio's null sinks rewind what they have mixed ahead when a stream stops or
  // starts, as PulseAudio's sinks do by default; the other tests' sinks play what they mixed.
  explicit SoundTest(Server server = Server::kPulseAudio, bool rewinds = false)
      : ScratchTest("sound"), serverKind_(server), rewinds_(rewinds) {}
  void SetUp() override {
    const std::vector<const char*> tools =
        serverKind_ == Server::kPulseAudio
            ? std::vector<const char*>{"pulseaudio", "parec", "pactl", "minimodem"}
            : std::vector<const char*>{"pipewire",  "wireplumber", "pipewire-pulse", "dbus-run-session",
                                       "pw-record", "pactl",       "minimodem"};
    for (const char* tool : tools) {
      if (!Have(tool)) {
        if (std::getenv("CI")) FAIL() << tool << " is missing: scripts/test installs it";
        GTEST_SKIP() << tool << " is not installed";
      }
    }
    if (serverKind_ == Server::kPipeWire) {
      // Its own runtime directory, session bus and null sinks, up once its pulse server answers.
      const std::string server = (directory_ / "pw").string();
      const std::string group = test::Trimmed(
          test::CommandOutput(std::string(MARBLETON_SOURCE_DIR) + "/scripts/private-pipewire " + server));
      ASSERT_FALSE(group.empty()) << "the PipeWire server did not start";
      group_ = std::stoi(group);
      runtime_ = server + "/run";
      socket_ = runtime_ + "/pulse/native";
      std::ofstream(directory_ / "marbleton.cfg") << 1000;
      return;
    }
    socket_ = (directory_ / "native").string();
    server_ = fork();
    if (server_ == 0) {
      const std::string runtime = directory_.string();
      setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
      setenv("HOME", runtime.c_str(), 1);
      setenv("PULSE_RUNTIME_PATH", (runtime + "/pulse").c_str(), 1);
      const std::string native = "module-native-protocol-unix auth-anonymous=1 socket=" + socket_;
      const std::string log = "--log-target=file:" + runtime + "/pulse.log";
      const std::string rewinds = rewinds_ ? "" : "norewinds=1 ";
      const std::string marbleton = "--load=module-null-sink sink_name=marbleton rate=48000 channels=1 " +
                                    rewinds + "sink_properties=device.description=Marbleton-sink";
      // A second output that says it is the same, as two sound cards of one make do.
      const std::string other = "--load=module-null-sink sink_name=other rate=48000 channels=1 " + rewinds +
                                "sink_properties=device.description=Marbleton-sink";
      execlp("pulseaudio", "pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no",
             marbleton.c_str(), other.c_str(), ("--load=" + native).c_str(), log.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 100 && !ServerAnswers(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(ServerAnswers()) << "the sound server did not start";
    ASSERT_EQ(std::system(("PULSE_SERVER=unix:" + socket_ + " pactl set-default-sink marbleton").c_str()), 0);
    // The emulated PC runs a thousand iterations in a millisecond: the delay unit is exact.
    std::ofstream(directory_ / "marbleton.cfg") << 1000;
  }

  void TearDown() override { StopServer(); }

  // Stops the server, at once.
  void StopServer() {
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
      server_ = -1;
    }
    if (group_ > 0) {
      kill(-group_, SIGKILL);
      group_ = -1;
    }
  }

  // Records the monitor of `sink` into `path` until StopRecording.
  pid_t StartRecording(const std::string& sink, const std::string& path) const {
    fs::remove(path);
    const size_t recording = RecordingStreams();
    const pid_t recorder = fork();
    if (recorder == 0) {
      if (serverKind_ == Server::kPipeWire) {
        // PipeWire's own recorder, sample for sample: its pulse server's matches its rate to how
        // full its queue is.
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        execlp("pw-record", "pw-record", "--target", sink.c_str(), "-P", "{ stream.capture.sink=true }",
               "--rate", "48000", "--channels", "1", "--format", "s16", path.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
      }
      setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
      execlp("parec", "parec", "-d", (sink + ".monitor").c_str(), "--rate=48000", "--channels=1",
             "--format=s16le", "--file-format=wav", "--latency-msec=250", path.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    // Recording once the server has the recorder's stream.
    for (int tries = 0; tries < 250 && RecordingStreams() <= recording; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return recorder;
  }

  // Waits until the recording at `path` holds sound (a sample off silence): the output plays.
  static bool WaitForSound(const std::string& path, double seconds = 10) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    size_t looked = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream in(path, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const size_t data = bytes.find("data");
      for (size_t at = std::max(looked, data == std::string::npos ? bytes.size() : data + 8);
           at + 1 < bytes.size(); at += 2) {
        const auto value =
            static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
        if (std::abs(value) > 100) return true;
        looked = at + 2;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  static void StopRecording(pid_t recorder) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(recorder, SIGINT);
    waitpid(recorder, nullptr, 0);
  }

  // How many streams record from the server now.
  size_t RecordingStreams() const {
    const std::string streams =
        test::CommandOutput("PULSE_SERVER=unix:" + socket_ + " pactl list short source-outputs 2>/dev/null");
    return static_cast<size_t>(std::count(streams.begin(), streams.end(), '\n'));
  }

  // The idle tone a decoder needs before the first character to find the carrier.
  static constexpr int CARRIER_MS = 1000;

  bool ServerAnswers() const {
    return std::system(("PULSE_SERVER=unix:" + socket_ + " pactl info >/dev/null 2>&1").c_str()) == 0;
  }

  // The program's environment on the server, through the output chosen. On PipeWire the
  // program takes PipeWire's own stream where no pulse server is named.
  std::vector<std::string> OnTheServer(Through through = Through::kOwnStream) const {
    std::vector<std::string> environment = {through == Through::kSdl ? "SDL_AUDIODRIVER=pulseaudio"
                                                                     : "SDL_AUDIODRIVER="};
    if (serverKind_ == Server::kPipeWire) {
      environment.push_back("XDG_RUNTIME_DIR=" + runtime_);
      if (through == Through::kOwnStream) {
        environment.push_back("PULSE_SERVER=");
        return environment;
      }
    }
    environment.push_back("PULSE_SERVER=unix:" + socket_);
    return environment;
  }
  // The same, as a shell command's prefix.
  std::string OnTheServerInShell(Through through = Through::kOwnStream) const {
    std::string prefix;
    for (const std::string& entry : OnTheServer(through)) prefix += entry + " ";
    return prefix;
  }

  // Records the sink while the program keys `line` at the shift and speed keys; returns what
  // minimodem decoded and, in `report`, its closing line; in `gapsTold`, how many times the
  // program said the output ran dry.
  std::string KeyAndDecode(char shiftKey, char speedKey, const std::string& line, int markHz, double baud,
                           std::string& report, Through through, int& gapsTold) {
    const bool throughSdl = through == Through::kSdl;
    // PipeWire's graph gives the stream one cycle to answer each: a gap there is no surprise on a
    // machine that holds a thread up longer, and it must be told.
    // PipeWire's pulse server tells the program nothing of its own gaps, and what the program
    // makes of its answers may tell one where the recording has none: there the sound must be
    // whole all the same.
    const bool mayRunDry = throughSdl || serverKind_ == Server::kPipeWire;
    gapsTold = 0;
    const std::string recording = (directory_ / "recording.wav").string();
    const pid_t recorder = StartRecording("marbleton", recording);
    {
      test::PtySession session(MARBLETON_BINARY, directory_.string(), OnTheServer(through));
      EXPECT_TRUE(session.WaitFor("Select A, B, C, X, or Z."));
      // The idle tone, before the line, from when it is heard: for the decoder to find the carrier.
      EXPECT_TRUE(WaitForSound(recording));
      std::this_thread::sleep_for(std::chrono::milliseconds(CARRIER_MS));
      EXPECT_TRUE(test::ChooseTransmission(session, 'B', shiftKey, speedKey));
      EXPECT_TRUE(session.WaitFor("Type in the line you would like to send....\r\n\r\n"));
      session.Type(line + "\r");
      const int status = session.WaitExit(60);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status << "\n"
                                                                 << session.Output();
      // Through SDL a gap is no surprise (its buffer is a twentieth of a second); anything else
      // the program has to say is.
      const size_t told = session.Output().find("marbleton:");
      const std::string dry = "marbleton: the sound output ran dry ";
      if (mayRunDry && told != std::string::npos) {
        EXPECT_EQ(session.Output().find(dry), told) << session.Output();
        EXPECT_EQ(session.Output().find("marbleton:", told + 1), std::string::npos) << session.Output();
        gapsTold = std::atoi(session.Output().c_str() + told + dry.size());
      } else {
        EXPECT_EQ(told, std::string::npos) << session.Output();
      }
    }
    StopRecording(recorder);
    const test::Decoded decoded = test::MinimodemDecode(recording, markHz, baud);
    report = decoded.status;
    return decoded.text;
  }

  struct Case {
    char shiftKey;
    char speedKey;
    int markHz;
    int bitTime;
    Through through;
  };
  void KeyEveryCase(const std::vector<Case>& cases);
  void StopTheServerMidLine();
  void ChooseEachDevice();
  void PauseMidLine(Through through = Through::kOwnStream);
  void HeldUpMidLine(Through through);

  Server serverKind_;
  bool rewinds_;
  std::string socket_;
  std::string runtime_;  // PipeWire's runtime directory
  pid_t server_ = -1;
  pid_t group_ = -1;  // PipeWire's processes
};

class PipeWireSoundTest : public SoundTest {
 protected:
  PipeWireSoundTest() : SoundTest(Server::kPipeWire) {}
};

class RewindingSinkSoundTest : public SoundTest {
 protected:
  RewindingSinkSoundTest() : SoundTest(Server::kPulseAudio, true) {}
};

// The tones of a recording: runs of mark and of space, told apart by the length of each
// period between rising zero crossings.
struct ToneRun {
  bool mark;
  double startS;
  double lengthS;
};

// `gaps`: where the output ran dry, if it may (SDL's): the periods about them are cut, not a tone,
// and some may measure as the other tone by chance.
std::vector<ToneRun> ToneRuns(const std::string& path, double markHz, double spaceHz,
                              const std::vector<test::Gap>& gaps = {}) {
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
    int tone = std::abs(hz - markHz) < markHz * 0.02 ? 1 : std::abs(hz - spaceHz) < spaceHz * 0.02 ? 0 : -1;
    const double margin = 2 * rate / markHz;
    for (const test::Gap& gap : gaps) {
      const auto from = static_cast<double>(gap.at), to = static_cast<double>(gap.at + gap.samples);
      if (crossings[i] > from - margin && crossings[i - 1] < to + margin) tone = -1;
    }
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
    if (!runs.empty() && runs.back().mark == (periods[i].tone == 1)) {
      runs.back().lengthS = periods[last].end / rate - runs.back().startS;
    } else {
      runs.push_back(
          {periods[i].tone == 1, periods[i].start / rate, (periods[last].end - periods[i].start) / rate});
    }
    i = j + 1;
  }
  return runs;
}

// The tones that keying the frames must give, as runs: true for mark; in `halves`, how long each
// lasts in half elements (the stop element is one and a half).
std::vector<bool> ExpectedRuns(const std::vector<uint8_t>& combinations, std::vector<int>& halves) {
  std::vector<std::pair<bool, int>> elements;
  for (uint8_t combination : combinations) {
    elements.push_back({false, 2});
    for (int bit = 4; bit >= 0; --bit) elements.push_back({((combination >> bit) & 1) != 0, 2});
    elements.push_back({true, 3});
  }
  std::vector<bool> runs;
  halves.clear();
  for (const auto& [mark, length] : elements) {
    if (runs.empty() || runs.back() != mark) {
      runs.push_back(mark);
      halves.push_back(0);
    }
    halves.back() += length;
  }
  return runs;
}

void SoundTest::KeyEveryCase(const std::vector<Case>& cases) {
  // Every element lasts exactly its count of machine time, and the sound follows machine time
  // a fixed latency later, so one take must decode exactly. The line idles on the 170 Hz mark
  // until the first character; at another shift a decoder finds no mark of its own before the
  // first start element and may misframe the lead-in while it locks, so there only the text
  // after the lead-in must come through whole.
  const std::string leadIn = "ryry ryry ryry ";
  const std::string message = "the quick brown fox 73";
  const std::string line = leadIn + message;
  std::vector<uint8_t> combinations;
  const auto combinationOf = [](const std::string& letters) {
    return static_cast<uint8_t>(test::Ita2Combination(*test::Ita2ByLetters(letters)));
  };
  for (char c : std::string("RYRY RYRY RYRY THE QUICK BROWN FOX ")) {
    combinations.push_back(combinationOf(c == ' ' ? "SPACE" : std::string(1, c)));
  }
  combinations.push_back(combinationOf("FIGS"));
  combinations.push_back(static_cast<uint8_t>(test::Ita2Combination(*test::Ita2ByFigures("7"))));
  combinations.push_back(static_cast<uint8_t>(test::Ita2Combination(*test::Ita2ByFigures("3"))));
  std::vector<int> halves;
  const std::vector<bool> expected = ExpectedRuns(combinations, halves);

  for (const Case& c : cases) {
    const bool throughSdl = c.through == Through::kSdl;
    const double baud = 1000.0 / c.bitTime;
    const double markHz = 1331000.0 / (1331000 / c.markHz);
    const double spaceHz = 1331000.0 / 887;
    std::string report;
    int gapsTold = 0;
    const std::string decoded = test::Trimmed(
        KeyAndDecode(c.shiftKey, c.speedKey, line, c.markHz, baud, report, c.through, gapsTold));
    const std::vector<test::Gap> gaps =
        test::SilenceGaps(test::ReadWav((directory_ / "recording.wav").string()));
    if (c.through == Through::kOwnStream && gapsTold > 0) {
      // On PipeWire, a gap that the run could not avoid: each told, and nothing more to check.
      EXPECT_EQ(gaps.size(), static_cast<size_t>(gapsTold))
          << "shift " << c.shiftKey << " speed " << c.speedKey;
      std::cout << "shift " << c.shiftKey << " speed " << c.speedKey << ": " << gapsTold << " gaps told, "
                << gaps.size() << " in the recording\n";
      continue;
    }
    if (!throughSdl) {
      EXPECT_TRUE(gaps.empty()) << "shift " << c.shiftKey << " speed " << c.speedKey;
    }
    std::cout << (throughSdl                             ? "SDL, "
                  : c.through == Through::kPulseProtocol ? "pulse server, "
                                                         : "")
              << "shift " << c.shiftKey << " speed " << c.speedKey << ": minimodem decoded \"" << decoded
              << "\" " << report << "  " << gaps.size() << " gaps of digital silence in the recording";
    for (const test::Gap& gap : gaps)
      std::cout << " (" << gap.samples << " samples at sample " << gap.at << ")";
    std::cout << "\n";
    if (c.markHz == 1330) {
      EXPECT_EQ(decoded, "RYRY RYRY RYRY THE QUICK BROWN FOX 73")
          << "shift " << c.shiftKey << " speed " << c.speedKey;
    } else {
      ASSERT_GE(decoded.size(), message.size()) << decoded;
      EXPECT_EQ(decoded.substr(decoded.size() - message.size()), "THE QUICK BROWN FOX 73")
          << "shift " << c.shiftKey << " speed " << c.speedKey;
    }

    // What the sound path decides: every element of every frame sounds, in order, on the chosen
    // mark and space (each period within 2% of its tone), from the start element of the first
    // frame to the end of the last stop element.
    const std::vector<ToneRun> runs =
        ToneRuns((directory_ / "recording.wav").string(), markHz, spaceHz, gaps);
    size_t first = 0;
    while (first < runs.size() && runs[first].mark) ++first;
    std::vector<bool> heard;
    for (size_t i = first; i < runs.size(); ++i) heard.push_back(runs[i].mark);
    EXPECT_EQ(heard, expected) << "shift " << c.shiftKey << " speed " << c.speedKey << ": " << heard.size()
                               << " runs heard of " << expected.size();
    // And each lasts its elements, from its start to the next run's, to within the two periods
    // that finding the first whole period of each tone may take: an element cut short or held
    // would move the decoder's sampling points although the tones still come in order. A gap,
    // told, moves the sound after it.
    if (heard == expected && gaps.empty() && gapsTold == 0) {
      for (size_t i = 0; i + 1 < expected.size(); ++i) {
        const double lengthS = runs[first + i + 1].startS - runs[first + i].startS;
        const double wantS = halves[i] * c.bitTime / 2000.0;
        EXPECT_NEAR(lengthS, wantS, 2 / markHz) << (throughSdl ? "SDL, " : "") << "shift " << c.shiftKey
                                                << " speed " << c.speedKey << ": run " << i << " of the line";
      }
    }
    // The last stop element is heard whole: one and a half elements, less the part periods at
    // either end that a run of whole periods leaves out.
    const double stopS = (c.bitTime + c.bitTime / 2) / 1000.0;
    ASSERT_FALSE(runs.empty());
    EXPECT_TRUE(runs.back().mark);
    EXPECT_GE(runs.back().lengthS, stopS - 2 / markHz);
  }
}

TEST_F(SoundTest, TypedLineSoundsEveryElementOnTheChosenTonesAndDecodes) {
  KeyEveryCase({{'D', 'J', 1330, 22, Through::kOwnStream},
                {'F', 'K', 650, 20, Through::kOwnStream},
                {'E', 'M', 1075, 13, Through::kOwnStream},
                {'D', 'J', 1330, 22, Through::kSdl}});
}

// On PipeWire: through its own stream, which the program takes of itself there, and through its
// pulse server.
TEST_F(PipeWireSoundTest, TypedLineSoundsEveryElementOnTheChosenTonesAndDecodes) {
  KeyEveryCase({{'D', 'J', 1330, 22, Through::kOwnStream},
                {'E', 'M', 1075, 13, Through::kOwnStream},
                {'D', 'J', 1330, 22, Through::kPulseProtocol}});
}

}  // namespace

// The sound server stopping under a transmission must not stop the keying: the line is keyed
// and echoed to its end, the run ends as it always does, and the loss is told once.
void SoundTest::StopTheServerMidLine() {
  const std::string line = "the quick brown fox jumps over the lazy dog 0123456789";
  test::PtySession session(MARBLETON_BINARY, directory_.string(), OnTheServer());
  ASSERT_TRUE(test::ChooseTransmission(session, 'B', 'D', 'J'));
  ASSERT_TRUE(session.WaitFor("Type in the line you would like to send....\r\n\r\n"));
  session.Type(line + "\r");
  ASSERT_TRUE(session.WaitFor("THE QUICK"));
  StopServer();
  const int status = session.WaitExit(60);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status << "\n"
                                                             << session.Output();
  EXPECT_NE(session.Output().find("LAZY DOG 0123456789"), std::string::npos) << session.Output();
  const std::string told =
      "marbleton: the sound output went away during the run; the sound from then on was lost";
  const size_t at = session.Output().find(told);
  EXPECT_NE(at, std::string::npos) << session.Output();
  EXPECT_EQ(session.Output().find("marbleton:", at + 1), std::string::npos) << session.Output();
}

TEST_F(SoundTest, SoundServerStoppedMidTransmissionIsToldOnce) { StopTheServerMidLine(); }
TEST_F(PipeWireSoundTest, SoundServerStoppedMidTransmissionIsToldOnce) { StopTheServerMidLine(); }

// --device plays on the sound output of that name, and nowhere else; --list-devices names each
// output, and a name that is none of them is refused, naming them.
// Two outputs of one description are told apart by their names: each listed once with its
// description beside it, a description that more than one has refused with the names to choose
// from, and each name sounding on its own output alone.
void SoundTest::ChooseEachDevice() {
  const std::string server = OnTheServerInShell();
  const std::string listed = test::CommandOutput(server + MARBLETON_BINARY + " --list-devices");
  EXPECT_NE(listed.find("marbleton\tMarbleton-sink\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("other\tMarbleton-sink\n"), std::string::npos) << listed;
  const struct {
    const char* device;
    const char* told;
  } refusals[] = {
      {"Nowhere", "marbleton: there is no sound output \"Nowhere\"; the outputs are "},
      {"Marbleton-sink", "marbleton: \"Marbleton-sink\" describes 2 sound outputs; name one of them: "},
  };
  for (const auto& refusal : refusals) {
    const std::string refused = test::CommandOutput(server + MARBLETON_BINARY + " --device " +
                                                    refusal.device + " </dev/null 2>&1; echo status $?");
    EXPECT_EQ(refused.rfind(refusal.told, 0), 0u) << refused;
    EXPECT_NE(refused.find("\"marbleton\""), std::string::npos) << refused;
    EXPECT_NE(refused.find("\"other\""), std::string::npos) << refused;
    EXPECT_NE(refused.find("status 2"), std::string::npos) << refused;
  }

  for (const std::string device : {"other", "marbleton"}) {
    const std::string chosen = (directory_ / "chosen.wav").string(),
                      other = (directory_ / "unchosen.wav").string();
    const pid_t chosenRecorder = StartRecording(device, chosen);
    const pid_t otherRecorder = StartRecording(device == "other" ? "marbleton" : "other", other);
    {
      test::SessionOptions options;
      options.arguments = {"--device", device};
      test::PtySession session(MARBLETON_BINARY, directory_.string(), OnTheServer(), options);
      ASSERT_TRUE(session.WaitFor("Select A, B, C, X, or Z.")) << device;
      session.Type("Z");
      ASSERT_TRUE(session.WaitFor("Enter Q to quit ...")) << device;
      EXPECT_TRUE(WaitForSound(chosen)) << device;
      std::this_thread::sleep_for(std::chrono::milliseconds(CARRIER_MS));
      session.Type("Q");
      const int status = session.WaitExit(20);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1)
          << device << ": wait status " << status << "\n"
          << session.Output();
    }
    StopRecording(chosenRecorder);
    StopRecording(otherRecorder);
    auto loudest = [](const std::vector<float>& samples) {
      float peak = 0;
      for (float s : samples) peak = std::max(peak, std::abs(s));
      return peak;
    };
    const std::vector<float> heard = test::ReadWav(chosen);
    EXPECT_GT(loudest(heard), 0.2f) << device;
    EXPECT_EQ(loudest(test::ReadWav(other)), 0.0f) << device;
    // The idle tone, the 170 Hz mark, for a second or more.
    const size_t periods = test::RisingCrossings(heard).size();
    EXPECT_GT(periods, 1000u) << device;
    EXPECT_LT(periods, 8000u) << device;
  }
}

TEST_F(SoundTest, ChosenDeviceSoundsThereAndNowhereElse) { ChooseEachDevice(); }
TEST_F(PipeWireSoundTest, ChosenDeviceSoundsThereAndNowhereElse) { ChooseEachDevice(); }

// The program stopped from outside for 300 ms in the middle of a line: the output runs dry, the
// keying goes on to its end, and the end of the run says so: once, or where a server's graph
// went on without the program in other cycles as well, as many times as the recording has gaps,
// and about as long as they are in all.
void SoundTest::HeldUpMidLine(Through through) {
  const std::string line = "ryry the quick brown fox jumps over the lazy dog";
  const std::string recording = (directory_ / "held.wav").string();
  const pid_t recorder = StartRecording("marbleton", recording);
  test::PtySession session(MARBLETON_BINARY, directory_.string(), OnTheServer(through));
  // The menu shows once the output plays.
  ASSERT_TRUE(session.WaitFor("Select A, B, C, X, or Z."));
  ASSERT_TRUE(test::ChooseTransmission(session, 'B', 'D', 'J'));
  ASSERT_TRUE(session.WaitFor("Type in the line you would like to send....\r\n\r\n"));
  session.Type(line + "\r");
  ASSERT_TRUE(session.WaitFor("THE QUICK"));
  kill(session.Pid(), SIGSTOP);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(session.Pid(), SIGCONT);
  const int status = session.WaitExit(60);
  StopRecording(recorder);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status << "\n"
                                                             << session.Output();
  EXPECT_NE(session.Output().find("THE LAZY DOG"), std::string::npos) << session.Output();
  const std::string told = "marbleton: the sound output ran dry ";
  const size_t at = session.Output().find(told);
  ASSERT_NE(at, std::string::npos) << session.Output();
  const int times = std::atoi(session.Output().c_str() + at + told.size());
  const size_t lasted = session.Output().find(" (", at + told.size());
  ASSERT_NE(lasted, std::string::npos) << session.Output();
  const int toldMs = std::atoi(session.Output().c_str() + lasted + 2);
  EXPECT_NE(session.Output().find(" ms in all); the sound has gaps there", at), std::string::npos)
      << session.Output();
  EXPECT_EQ(session.Output().find("ran dry", at + told.size()), std::string::npos) << session.Output();
  int rate = 0;
  const std::vector<test::Gap> gaps = test::SilenceGaps(test::ReadWav(recording, &rate));
  ASSERT_GT(rate, 0);
  double gapMs = 0;
  for (const test::Gap& gap : gaps) gapMs += 1000.0 * static_cast<double>(gap.samples) / rate;
  if (serverKind_ == Server::kPulseAudio) {
    EXPECT_EQ(times, 1) << session.Output();
  } else {
    EXPECT_EQ(static_cast<size_t>(times), gaps.size()) << session.Output();
  }
  EXPECT_NEAR(toldMs, gapMs, 30) << session.Output();
  std::cout << session.Output().substr(at) << "the recording: " << gaps.size() << " gaps, " << gapMs
            << " ms in all\n";
}

TEST_F(SoundTest, StoppedInTheMiddleOfALineTheEndSaysTheOutputRanDry) { HeldUpMidLine(Through::kOwnStream); }
TEST_F(PipeWireSoundTest, StoppedInTheMiddleOfALineTheEndSaysTheOutputRanDry) {
  HeldUpMidLine(Through::kOwnStream);
}
TEST_F(PipeWireSoundTest, StoppedInTheMiddleOfALineOnThePulseServerTheEndSaysTheOutputRanDry) {
  HeldUpMidLine(Through::kPulseProtocol);
}

namespace {

// How long the recording holds the 170 Hz mark before the first space: the idle tone a decoder
// finds the carrier by.
double MarkBeforeFirstSpaceS(const std::vector<ToneRun>& runs) {
  for (size_t i = 0; i < runs.size(); ++i) {
    if (!runs[i].mark) return i == 0 ? 0 : runs[i - 1].lengthS;
  }
  return 0;
}

}  // namespace

// Keys from a pipe come at once, but the idle tone sounds a second before the first test all the
// same, from the first sample heard, so that a decoder finds the carrier: on a fresh server too.
TEST_F(SoundTest, PipedKeysSoundTheCarrierFirstAndDecode) {
  const std::string recording = (directory_ / "piped.wav").string();
  const std::string command = "cd " + directory_.string() +
                              " && printf 'BDJRYRY CQ TEST\\r' | PULSE_SERVER=unix:" + socket_ +
                              " SDL_AUDIODRIVER= " + MARBLETON_BINARY + " >/dev/null 2>told.txt";
  int exact = 0;
  for (int run = 0; run < 10; ++run) {
    const pid_t recorder = StartRecording("marbleton", recording);
    const int status = std::system(command.c_str());
    StopRecording(recorder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "run " << run << ": status " << status;
    std::ifstream told(directory_ / "told.txt");
    const std::string said((std::istreambuf_iterator<char>(told)), std::istreambuf_iterator<char>());
    EXPECT_EQ(said, "") << "run " << run;
    const test::Decoded decoded = test::MinimodemDecode(recording, 1330, 1000.0 / 22);
    const double carrierS = MarkBeforeFirstSpaceS(ToneRuns(recording, 1331000.0 / 1000, 1331000.0 / 887));
    EXPECT_EQ(decoded.text, "RYRY CQ TEST") << "run " << run;
    EXPECT_GE(carrierS, 0.9) << "run " << run;
    if (decoded.text == "RYRY CQ TEST" && carrierS >= 0.9) ++exact;
    std::cout << "run " << run << ": \"" << decoded.text << "\" after " << carrierS
              << " s of the idle tone\n";
  }
  std::cout << exact << " of 10 runs decoded exactly after the carrier\n";
}

// A neighbour on a sound output: our line decodes on our tones (a second of lead-in, for the
// mark of 425 Hz is not the idle tone), and the neighbour's RY pairs on its own, 600 Hz up, at the
// shift chosen for ours once it is chosen.
TEST_F(SoundTest, ANeighbourSoundsBesideOursOnASoundOutput) {
  const std::string recording = (directory_ / "neighbour.wav").string();
  const std::string command =
      "cd " + directory_.string() + " && printf 'BEJRYRY CQ CQ CQ TEST\\r' | PULSE_SERVER=unix:" + socket_ +
      " SDL_AUDIODRIVER= " + MARBLETON_BINARY + " --lead-in 1 --qrm 600:0 >/dev/null 2>told.txt";
  const pid_t recorder = StartRecording("marbleton", recording);
  const int status = std::system(command.c_str());
  StopRecording(recorder);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
  // Before our first character minimodem hears only the neighbour beside our band, and may read a
  // character of its own into that: our line is what ends its reading.
  const std::string ours = test::MinimodemDecode(recording, 1075, 1000.0 / 22).text;
  EXPECT_EQ(ours.substr(ours.size() - std::min(ours.size(), std::string("RYRY CQ CQ CQ TEST").size())),
            "RYRY CQ CQ CQ TEST")
      << ours;
  const std::string theirs = test::CommandOutput(
      "minimodem --rx --baudot --stopbits 1.5 -M 1675 -S 2100 45.455 -q -f " + recording + " 2>/dev/null");
  EXPECT_NE(theirs.find("RYRYRYRY"), std::string::npos) << theirs;
}

// A signal from outside through the channel to a sound output, at the output's own pace: on a
// static path what the sink plays is the file the same run writes offline, every sample of it
// (a correlation of 0.9999 at least), in its own time (within a tenth of a second of its length).
void PlayAnInput(const std::string& socket, const std::string& runtime, const fs::path& directory,
                 const std::function<pid_t(const std::string&, const std::string&)>& record,
                 const std::function<void(pid_t)>& stop) {
  const std::string tone = (directory / "tone.wav").string();
  {
    std::vector<float> samples(3 * 48000);
    for (size_t n = 0; n < samples.size(); ++n)
      samples[n] = static_cast<float>(0.3 * std::sin(2 * M_PI * 1234.5 * static_cast<double>(n) / 48000));
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(tone.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
  }
  const std::string options = " --input " + tone + " --channel 0:0 --rate 48000";
  ASSERT_EQ(std::system((std::string(MARBLETON_BINARY) + options + " --format float --wav " +
                         (directory / "offline.wav").string())
                            .c_str()),
            0);
  const std::string recording = (directory / "live.wav").string();
  const pid_t recorder = record("marbleton", recording);
  const auto start = std::chrono::steady_clock::now();
  const std::string environment = "PULSE_SERVER=unix:" + socket +
                                  (runtime.empty() ? "" : " XDG_RUNTIME_DIR=" + runtime) +
                                  " SDL_AUDIODRIVER= ";
  const int status = std::system(
      (environment + MARBLETON_BINARY + options + " 2>" + (directory / "told.txt").string()).c_str());
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  stop(recorder);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::ifstream told(directory / "told.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(told), std::istreambuf_iterator<char>()), "");
  EXPECT_NEAR(took, 3.0, 0.6) << "played at the output's pace";
  const std::vector<float> offline = test::ReadWav((directory / "offline.wav").string());
  const std::vector<float> live = test::ReadWav(recording);
  ASSERT_GT(live.size(), offline.size());
  // The recording begins before the sound: the offset that lines the two up best.
  double best = 0;
  const auto correlation = [&](size_t offset, size_t step) {
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = 4800; i + offset < live.size() && i < offline.size(); i += step)
      xy += double{offline[i]} * live[i + offset], xx += double{offline[i]} * offline[i],
          yy += double{live[i + offset]} * live[i + offset];
    return xy / std::sqrt(xx * yy + 1e-30);
  };
  size_t at = 0;
  for (size_t offset = 0; offset + offline.size() <= live.size(); ++offset) {
    const double c = correlation(offset, 7);
    if (c > best) best = c, at = offset;
  }
  EXPECT_GE(correlation(at, 1), 0.9999);
}

TEST_F(SoundTest, AnInputPlaysOnASoundOutputAsItIsWritten) {
  PlayAnInput(
      socket_, "", directory_,
      [this](const std::string& sink, const std::string& path) { return StartRecording(sink, path); },
      [](pid_t recorder) { StopRecording(recorder); });
}
TEST_F(PipeWireSoundTest, AnInputPlaysOnASoundOutputAsItIsWritten) {
  PlayAnInput(
      socket_, runtime_, directory_,
      [this](const std::string& sink, const std::string& path) { return StartRecording(sink, path); },
      [](pid_t recorder) { StopRecording(recorder); });
}

// `command` run by sh in the background with the variables `environment` sets, its standard error
// into `told`; and what it has said.
pid_t StartSaying(const std::string& environment, const std::string& command, const std::string& told) {
  const pid_t program = fork();
  if (program == 0) {
    execl("/bin/sh", "sh", "-c", (environment + " exec " + command + " 2>" + told).c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  return program;
}
std::string Said(const std::string& told) {
  std::ifstream in(told);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A sound input through a static path in real time: a line keyed by minimodem played into the
// sink "other", the program taking its monitor to the sink "marbleton". Its first two seconds set
// the levels; from there on the recording is the offline path's file of the same input, three
// seconds of it at a correlation of at least `least` (sample for sample where the input and the
// output keep one clock), the line decodes, and nothing is told but the start and the latency,
// which is within 200 ms.
void PassALiveInput(const std::string& socket, const std::string& runtime, const fs::path& directory,
                    const std::function<pid_t(const std::string&, const std::string&)>& record,
                    const std::function<void(pid_t)>& stop, double least) {
  const std::string line = (directory / "line.wav").string();
  ASSERT_EQ(std::system(("echo 'RYRYRYRY THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 RYRY' | "
                         "minimodem --tx rtty -R 48000 -f " +
                         line)
                            .c_str()),
            0);
  const std::string options = " --channel 0:0 --rate 48000";
  ASSERT_EQ(std::system((std::string(MARBLETON_BINARY) + " --input " + line + options +
                         " --format float --wav " + (directory / "offline.wav").string())
                            .c_str()),
            0);
  const std::string recording = (directory / "live.wav").string();
  const std::string told = (directory / "told.txt").string();
  const pid_t recorder = record("marbleton", recording);
  const std::string server =
      "PULSE_SERVER=unix:" + socket + (runtime.empty() ? "" : " XDG_RUNTIME_DIR=" + runtime);
  // On PipeWire the output is PipeWire's own stream (no pulse server named), the input its pulse
  // server's (found in the runtime folder).
  const std::string own = runtime.empty() ? server : "XDG_RUNTIME_DIR=" + runtime;
  const pid_t program = StartSaying(
      own + " SDL_AUDIODRIVER=",
      MARBLETON_BINARY + std::string(" --input-device other.monitor --device marbleton") + options, told);
  const auto said = [&] { return Said(told); };
  for (int tries = 0; tries < 250 && said().find("listening") == std::string::npos; ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(std::system((server + " paplay -d other " + line).c_str()), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  kill(program, SIGINT);
  int status = 0;
  waitpid(program, &status, 0);
  stop(recorder);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << ": " << said();
  const std::string words = said();
  EXPECT_EQ(std::count(words.begin(), words.end(), '\n'), 3) << words;
  const std::string about = "marbleton: latency at most about ";
  const size_t latency = words.find(about);
  ASSERT_NE(latency, std::string::npos) << words;
  EXPECT_LE(std::atoi(words.c_str() + latency + about.size()), 200) << words;
  std::cout << words;
  EXPECT_NE(test::CommandOutput("minimodem --rx rtty -f " + recording + " 2>/dev/null")
                .find("THE LAZY DOG 0123456789"),
            std::string::npos);
  // Three seconds from four seconds into the input, wherever they lie in the recording.
  const std::vector<float> offline = test::ReadWav((directory / "offline.wav").string());
  const std::vector<float> live = test::ReadWav(recording);
  const size_t from = 4 * 48000, length = 3 * 48000;
  ASSERT_GT(offline.size(), from + length);
  const auto correlation = [&](size_t offset, size_t step) {
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = from; i < from + length && i + offset < live.size(); i += step)
      xy += double{offline[i]} * live[i + offset], xx += double{offline[i]} * offline[i],
          yy += double{live[i + offset]} * live[i + offset];
    return xy / std::sqrt(xx * yy + 1e-30);
  };
  double best = 0;
  size_t at = 0;
  for (size_t offset = 0; offset + from + length <= live.size(); ++offset) {
    const double c = correlation(offset, 13);
    if (c > best) best = c, at = offset;
  }
  const double found = correlation(at, 1);
  std::printf("the recording is the offline file at a correlation of %.9f\n", found);
  EXPECT_GE(found, least);
}

TEST_F(SoundTest, ASoundInputGoesThroughTheChannelInRealTime) {
  PassALiveInput(
      socket_, "", directory_,
      [this](const std::string& sink, const std::string& path) { return StartRecording(sink, path); },
      [](pid_t recorder) { StopRecording(recorder); }, 0.9999);
}
TEST_F(PipeWireSoundTest, ASoundInputGoesThroughTheChannelInRealTime) {
  PassALiveInput(
      socket_, runtime_, directory_,
      [this](const std::string& sink, const std::string& path) { return StartRecording(sink, path); },
      [](pid_t recorder) { StopRecording(recorder); }, 0.9999);
}

// A sound input that is not there is refused, naming the inputs; a server that stops under a
// live input ends the run at once, saying what was lost.
TEST_F(SoundTest, ASoundInputNotThereIsRefusedAndOneThatGoesAwayEndsTheRun) {
  const std::string server = "PULSE_SERVER=unix:" + socket_ + " SDL_AUDIODRIVER= ";
  const test::CommandResult missing =
      test::CommandResultOf(server + MARBLETON_BINARY + " --input-device nosuch 2>&1");
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.output.find("there is no sound input \"nosuch\"; the inputs are \"marbleton.monitor\", "
                                "\"other.monitor\""),
            std::string::npos)
      << missing.output;

  const std::string told = (directory_ / "told.txt").string();
  const pid_t program = StartSaying(
      server, MARBLETON_BINARY + std::string(" --input-device other.monitor --channel 0:0"), told);
  const auto said = [&] { return Said(told); };
  const pid_t player = fork();
  if (player == 0) {
    setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
    execlp("pacat", "pacat", "-d", "other", "/dev/urandom", static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int tries = 0; tries < 500 && said().find("goes through") == std::string::npos; ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_NE(said().find("goes through"), std::string::npos) << said();
  StopServer();
  const auto stopped = std::chrono::steady_clock::now();
  int status = 0;
  while (waitpid(program, &status, WNOHANG) == 0 &&
         std::chrono::steady_clock::now() - stopped < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
  kill(program, SIGKILL);
  kill(player, SIGKILL);
  waitpid(player, nullptr, 0);
  EXPECT_LT(took, 5.0) << said();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status << ": " << said();
  EXPECT_NE(said().find("marbleton: the sound input went away during the run"), std::string::npos) << said();
}

// A live input's run stopped (Ctrl-Z, here SIGSTOP) and continued goes on where it was, rather
// than taking its own stop for an output that stopped; what the stop cost is told at the end.
TEST_F(SoundTest, ALiveInputStoppedAndContinuedGoesOnAndTellsTheStop) {
  const std::string server = "PULSE_SERVER=unix:" + socket_ + " SDL_AUDIODRIVER=";
  const std::string told = (directory_ / "told.txt").string();
  const pid_t player = fork();
  if (player == 0) {
    setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
    execlp("pacat", "pacat", "-d", "other", "/dev/urandom", static_cast<char*>(nullptr));
    _exit(127);
  }
  const pid_t program = StartSaying(
      server, MARBLETON_BINARY + std::string(" --input-device other.monitor --channel 0:0"), told);
  for (int tries = 0; tries < 500 && Said(told).find("goes through") == std::string::npos; ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_NE(Said(told).find("goes through"), std::string::npos) << Said(told);
  kill(program, SIGSTOP);
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  kill(program, SIGCONT);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  int status = 0;
  EXPECT_EQ(waitpid(program, &status, WNOHANG), 0) << "the run ended by itself: " << Said(told);
  kill(program, SIGTERM);
  waitpid(program, &status, 0);
  kill(player, SIGKILL);
  waitpid(player, nullptr, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status << ": " << Said(told);
  EXPECT_EQ(Said(told).find("stopped asking"), std::string::npos) << Said(told);
  EXPECT_NE(Said(told).find("marbleton: the sound output ran dry 1 time"), std::string::npos) << Said(told);
}

// A sound card whose clock is 1000 ppm fast or slow, on a sound output: the machine runs that
// much slower or faster than the host, so that the recording at the nominal rate holds every tone
// that much lower or higher, and the line decodes; nothing is told. The mark of an eight-second
// lead-in, by its zero crossings over the last 6.8 s of it, within 60 ppm of 1331 Hz over
// (1 + PPM x 10^-6): the recording is in the null sink's samples, and how the output's clock is
// followed bends a tone by up to some 40 ppm over seconds here, with the option or without it.
TEST_F(SoundTest, SampleClockOffItsRateOnASoundOutputMovesEveryTone) {
  const std::string recording = (directory_ / "ppm.wav").string();
  for (double ppm : {0.0, 1000.0, -1000.0}) {
    char option[48];
    std::snprintf(option, sizeof option, "--clock-ppm %g --lead-in 8", ppm);
    const std::string command =
        "cd " + directory_.string() + " && printf 'BDJRYRY CQ TEST\\r' | PULSE_SERVER=unix:" + socket_ +
        " SDL_AUDIODRIVER= " + MARBLETON_BINARY + " " + option + " >/dev/null 2>told.txt";
    const pid_t recorder = StartRecording("marbleton", recording);
    const int status = std::system(command.c_str());
    StopRecording(recorder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << ppm << ": status " << status;
    std::ifstream told(directory_ / "told.txt");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(told)), std::istreambuf_iterator<char>()), "")
        << ppm;
    EXPECT_EQ(test::MinimodemDecode(recording, 1330, 1000.0 / 22).text, "RYRY CQ TEST") << ppm;
    // The lead-in: from 2 to 8.8 s after the sound begins (a second of the idle tone, then it).
    int rate = 0;
    const std::vector<float> samples = test::ReadWav(recording, &rate);
    size_t first = 0;
    while (first < samples.size() && std::abs(samples[first]) < 0.003f) ++first;
    std::vector<double> inLeadIn;
    for (size_t k = first + static_cast<size_t>(2 * rate);
         k + 1 < std::min(samples.size(), first + static_cast<size_t>(8.8 * rate)); ++k) {
      if ((samples[k] < 0) != (samples[k + 1] < 0))
        inLeadIn.push_back(static_cast<double>(k) + samples[k] / (samples[k] - samples[k + 1]));
    }
    ASSERT_GT(inLeadIn.size(), 1000u) << ppm;
    const double hz =
        (static_cast<double>(inLeadIn.size()) - 1) / 2 / ((inLeadIn.back() - inLeadIn.front()) / rate);
    EXPECT_NEAR(hz * (1 + ppm * 1e-6) / 1331, 1, 60e-6) << ppm << ": " << hz << " Hz";
    std::printf("%g ppm: the lead-in's mark at %.4f Hz\n", ppm, hz);
  }
}

// Ctrl-Z in the middle of a line, and fg two seconds later: the output pauses with what it holds,
// so the recording is the keyed line with one pause of about that long in it and nothing else
// missing; no gap or late write is told.
void SoundTest::PauseMidLine(Through through) {
  const std::string recording = (directory_ / "paused.wav").string();
  const pid_t recorder = StartRecording("marbleton", recording);
  test::ShellSession person("dash", directory_.string());
  ASSERT_TRUE(person.Run(OnTheServerInShell(through) + MARBLETON_BINARY));
  test::PtySession& session = person.Session();
  ASSERT_TRUE(session.WaitFor("Select A, B, C, X, or Z."));
  ASSERT_TRUE(WaitForSound(recording));
  std::this_thread::sleep_for(std::chrono::milliseconds(CARRIER_MS));
  ASSERT_TRUE(test::ChooseTransmission(session, 'B', 'D', 'J'));
  ASSERT_TRUE(session.WaitFor("Type in the line you would like to send....\r\n\r\n"));
  session.Type("ryry ryry the quick brown fox\r");
  ASSERT_TRUE(session.WaitFor("RYRY RY"));
  session.Type("\x1a");
  ASSERT_TRUE(person.WaitForPrompt(10)) << person.CommandOutput();
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  ASSERT_TRUE(person.Run("fg"));
  ASSERT_TRUE(person.WaitForPrompt(30)) << person.CommandOutput();
  StopRecording(recorder);
  int sampleRate = 0;
  std::vector<float> samples = test::ReadWav(recording, &sampleRate);
  const std::vector<test::Gap> gaps = test::SilenceGaps(samples);
  const std::string dry = "marbleton: the sound output ran dry ";
  const size_t told = person.CommandOutput().find(dry);
  if (serverKind_ == Server::kPipeWire && told != std::string::npos) {
    // On PipeWire, a gap that the run could not avoid besides the pause: each told.
    EXPECT_EQ(gaps.size(),
              1 + static_cast<size_t>(std::atoi(person.CommandOutput().c_str() + told + dry.size())))
        << person.CommandOutput();
    std::cout << person.CommandOutput().substr(told) << "\n";
    return;
  }
  EXPECT_EQ(person.CommandOutput().find("marbleton:"), std::string::npos) << person.CommandOutput();

  ASSERT_EQ(gaps.size(), 1u) << "gaps of digital silence";
  const double pauseS = static_cast<double>(gaps[0].samples) / sampleRate;
  EXPECT_GT(pauseS, 1.8);
  EXPECT_LT(pauseS, 3.0);
  // What a decoder makes of the recording as it is: a start-stop decoder loses the character
  // that the pause fell in unless it fell in a stop element.
  std::cout << "pause of " << pauseS << " s; minimodem reads the recording as \""
            << test::MinimodemDecode(recording, 1330, 1000.0 / 22).text << "\"\n";
  // Without the pause, the sound is the line, whole.
  samples.erase(samples.begin() + static_cast<std::ptrdiff_t>(gaps[0].at),
                samples.begin() + static_cast<std::ptrdiff_t>(gaps[0].at + gaps[0].samples));
  const std::string joined = (directory_ / "joined.wav").string();
  std::string error;
  ASSERT_TRUE(sound::WriteWavFile(joined, samples, sampleRate, error)) << error;
  EXPECT_EQ(test::MinimodemDecode(joined, 1330, 1000.0 / 22).text, "RYRY RYRY THE QUICK BROWN FOX");
  // And nothing of it is lost at the pause: every run of tone lasts its elements, the one the
  // pause fell in too, to within the two periods that finding a run's first whole period takes.
  std::vector<uint8_t> combinations;
  for (char c : std::string("RYRY RYRY THE QUICK BROWN FOX")) {
    combinations.push_back(static_cast<uint8_t>(
        test::Ita2Combination(*test::Ita2ByLetters(c == ' ' ? "SPACE" : std::string(1, c)))));
  }
  std::vector<int> halves;
  const std::vector<bool> expected = ExpectedRuns(combinations, halves);
  const double markHz = 1331000.0 / 1000;
  const std::vector<ToneRun> runs = ToneRuns(joined, markHz, 1331000.0 / 887);
  size_t first = 0;
  while (first < runs.size() && runs[first].mark) ++first;
  std::vector<bool> heard;
  for (size_t i = first; i < runs.size(); ++i) heard.push_back(runs[i].mark);
  ASSERT_EQ(heard, expected) << heard.size() << " runs heard of " << expected.size();
  const double pausedAtS = static_cast<double>(gaps[0].at) / sampleRate;
  for (size_t i = 0; i + 1 < expected.size(); ++i) {
    const double lengthS = runs[first + i + 1].startS - runs[first + i].startS;
    const bool paused = runs[first + i].startS <= pausedAtS && pausedAtS < runs[first + i + 1].startS;
    EXPECT_NEAR(lengthS, halves[i] * 0.011, 2 / markHz)
        << "run " << i << " of the line" << (paused ? ", the pause in it" : "");
  }
}

TEST_F(SoundTest, CtrlZInTheMiddleOfALinePausesTheSound) { PauseMidLine(); }
TEST_F(PipeWireSoundTest, CtrlZInTheMiddleOfALinePausesTheSound) { PauseMidLine(); }
// Through PipeWire's pulse server the stream is corked as on PulseAudio, and kept behind the guard
// of its sink's latency the same way.
TEST_F(PipeWireSoundTest, CtrlZInTheMiddleOfALineOnThePulseServerPausesTheSound) {
  PauseMidLine(Through::kPulseProtocol);
}
TEST_F(RewindingSinkSoundTest, CtrlZInTheMiddleOfALinePausesTheSound) { PauseMidLine(); }
TEST_F(RewindingSinkSoundTest, SoundServerStoppedMidTransmissionIsToldOnce) { StopTheServerMidLine(); }
TEST_F(RewindingSinkSoundTest, TypedLineSoundsEveryElementOnTheChosenTonesAndDecodes) {
  KeyEveryCase({{'D', 'J', 1330, 22, Through::kOwnStream}, {'F', 'K', 650, 20, Through::kOwnStream}});
}
