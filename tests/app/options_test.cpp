#include "app/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
  std::vector<const char*> arguments;
  app::Options::Action action;
  std::string wavPath;
  std::string device;
};

TEST(ParseOptions, TakesEachFormInAnyOrder) {
  const Case cases[] = {
      {{}, app::Options::kRun, "", ""},
      {{"--wav", "line.wav"}, app::Options::kRun, "line.wav", ""},
      {{"--wav=line.wav"}, app::Options::kRun, "line.wav", ""},
      {{"--device", "USB Audio"}, app::Options::kRun, "", "USB Audio"},
      {{"--device=USB Audio"}, app::Options::kRun, "", "USB Audio"},
      {{"--list-devices"}, app::Options::kListDevices, "", ""},
      {{"--help"}, app::Options::kHelp, "", ""},
      {{"-h"}, app::Options::kHelp, "", ""},
      {{"--version"}, app::Options::kVersion, "", ""},
      {{"--wav", "a.wav", "--help"}, app::Options::kHelp, "a.wav", ""},
      {{"--version", "--help"}, app::Options::kHelp, "", ""},
      {{"--device", "x", "--list-devices"}, app::Options::kListDevices, "", "x"},
      {{"--wav", "-"}, app::Options::kRun, "-", ""},  // standard output
      {{"--wav", "a.wav", "--"}, app::Options::kRun, "a.wav", ""},  // "--" ends the options
      {{"--wav", "--", "--"}, app::Options::kRun, "--", ""},  // a file named "--"
  };
  for (const Case& c : cases) {
    app::Options options;
    std::string problem;
    EXPECT_TRUE(app::ParseOptions(static_cast<int>(c.arguments.size()), c.arguments.data(), options, problem))
        << ::testing::PrintToString(c.arguments) << ": " << problem;
    EXPECT_EQ(options.action, c.action) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(options.wavPath, c.wavPath) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(options.device, c.device) << ::testing::PrintToString(c.arguments);
  }
}

TEST(ParseOptions, RefusesWhatItDoesNotTakeSayingWhy) {
  const struct {
    std::vector<const char*> arguments;
    const char* problem;
  } cases[] = {
      {{"--wave", "x.wav"}, "unknown option --wave"},
      {{"-x"}, "unknown option -x"},
      {{"line.wav"}, "unexpected argument line.wav"},
      {{"--wav"}, "--wav needs a value"},
      {{"--wav="}, "--wav needs a value"},
      {{"--device"}, "--device needs a value"},
      {{"--wav", "a.wav", "--wav", "b.wav"}, "--wav is given more than once"},
      {{"--device", "a", "--device", "b"}, "--device is given more than once"},
      {{"--wav", "a.wav", "--device", "b"},
       "--wav and --device do not go together: the sound goes to a file or to a sound output"},
      {{"--help", "extra"}, "unexpected argument extra"},
      {{"--", "--help"}, "unexpected argument --help"},  // after "--" nothing is an option
      {{"--version=2"}, "--version takes no value"},
      {{"--s", "1"}, "option --s is ambiguous: --snr or --seed"},
      {{"--s=1"}, "option --s is ambiguous: --snr or --seed"},
      {{"--rate", "0"}, "--rate 0: the sample rate is a whole number of Hz from 8000 to 192000"},
      {{"--rate", "7999"}, "--rate 7999: the sample rate is a whole number of Hz from 8000 to 192000"},
      {{"--rate", "192001"}, "--rate 192001: the sample rate is a whole number of Hz from 8000 to 192000"},
      {{"--rate", "abc"}, "--rate abc: the sample rate is a whole number of Hz from 8000 to 192000"},
      {{"--rate", "48000.0"}, "--rate 48000.0: the sample rate is a whole number of Hz from 8000 to 192000"},
      {{"--rate", "+48000"}, "--rate +48000: the sample rate is a whole number of Hz from 8000 to 192000"},
      {{"--rate", "99999999999999999999999"}, "--rate 99999999999999999999999: the sample rate is a whole number of Hz from 8000 to 192000"},
      {{"--rate"}, "--rate needs a value"},
      {{"--rate", "8000", "--rate", "8000"}, "--rate is given more than once"},
      {{"--snr", "abc"}, "--snr abc: the signal-to-noise ratio is a number of dB from -20 to 60"},
      {{"--snr", "61"}, "--snr 61: the signal-to-noise ratio is a number of dB from -20 to 60"},
      {{"--snr", "-20.5"}, "--snr -20.5: the signal-to-noise ratio is a number of dB from -20 to 60"},
      {{"--snr", "nan"}, "--snr nan: the signal-to-noise ratio is a number of dB from -20 to 60"},
      {{"--snr", "1e1"}, "--snr 1e1: the signal-to-noise ratio is a number of dB from -20 to 60"},
      {{"--snr", "10dB"}, "--snr 10dB: the signal-to-noise ratio is a number of dB from -20 to 60"},
      {{"--seed", "-1"}, "--seed -1: the seed is a whole number from 0 to 18446744073709551615"},
      {{"--seed", "18446744073709551616"}, "--seed 18446744073709551616: the seed is a whole number from 0 to 18446744073709551615"},
      {{"--seed", "1.5"}, "--seed 1.5: the seed is a whole number from 0 to 18446744073709551615"},
      {{"--timer-clock", "0"}, "--timer-clock 0: the timer's clock is pc or a whole number of Hz from 100000 to 10000000"},
      {{"--timer-clock", "abc"}, "--timer-clock abc: the timer's clock is pc or a whole number of Hz from 100000 to 10000000"},
      {{"--timer-clock", "99999"}, "--timer-clock 99999: the timer's clock is pc or a whole number of Hz from 100000 to 10000000"},
      {{"--timer-clock", "10000001"}, "--timer-clock 10000001: the timer's clock is pc or a whole number of Hz from 100000 to 10000000"},
      {{"--timer-clock", "PC"}, "--timer-clock PC: the timer's clock is pc or a whole number of Hz from 100000 to 10000000"},
  };
  for (const auto& c : cases) {
    app::Options options;
    std::string problem;
    EXPECT_FALSE(app::ParseOptions(static_cast<int>(c.arguments.size()), c.arguments.data(), options, problem))
        << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(problem, c.problem) << ::testing::PrintToString(c.arguments);
  }
}

// The values as they are read, at the ends of their ranges and between; the defaults without them.
TEST(ParseOptions, TakesTheSoundsValues) {
  const struct {
    std::vector<const char*> arguments;
    int sampleRate;
    bool noise;
    double snrDb;
    uint64_t seed;
    uint32_t timerClockHz;
  } cases[] = {
      {{}, 48000, false, 0, 1, TIMER_CLOCK},
      {{"--rate", "8000"}, 8000, false, 0, 1, TIMER_CLOCK},
      {{"--rate=192000"}, 192000, false, 0, 1, TIMER_CLOCK},
      {{"--snr", "-20"}, 48000, true, -20, 1, TIMER_CLOCK},
      {{"--snr=60", "--seed", "0"}, 48000, true, 60, 0, TIMER_CLOCK},
      {{"--snr", "2.5", "--seed", "18446744073709551615"}, 48000, true, 2.5, UINT64_MAX, TIMER_CLOCK},
      {{"--timer-clock", "pc"}, 48000, false, 0, 1, 1193182},
      {{"--timer-clock", "100000"}, 48000, false, 0, 1, 100000},
      {{"--timer-clock=10000000", "--rate", "11025"}, 11025, false, 0, 1, 10000000},
  };
  for (const auto& c : cases) {
    app::Options options;
    std::string problem;
    ASSERT_TRUE(app::ParseOptions(static_cast<int>(c.arguments.size()), c.arguments.data(), options, problem))
        << ::testing::PrintToString(c.arguments) << ": " << problem;
    EXPECT_EQ(options.sampleRate, c.sampleRate) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(options.noise, c.noise) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(options.snrDb, c.snrDb) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(options.seed, c.seed) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(options.timerClockHz, c.timerClockHz) << ::testing::PrintToString(c.arguments);
  }
}

// What is taken but will not do what it seems to is said, and the run goes on.
TEST(ParseOptions, WarnsOfWhatDoesNothing) {
  const struct {
    std::vector<const char*> arguments;
    std::vector<std::string> warnings;
  } cases[] = {
      {{"--seed", "3"}, {"--seed seeds the noise of --snr, and there is none"}},
      {{"--seed", "3", "--snr", "10"}, {}},
      {{"--timer-clock", "10000000", "--rate", "8000"},
       {"at --timer-clock 10000000 the space tone sounds at 11274 Hz, above the 3333 Hz that a rate of 8000 Hz keeps: "
        "the signal is all but lost"}},
      // The space tone at 3333 Hz is just kept at 8000 Hz.
      {{"--timer-clock", "2956000", "--rate", "8000"}, {}},
      {{"--timer-clock", "10000000", "--rate", "48000"}, {}},
  };
  for (const auto& c : cases) {
    app::Options options;
    std::string problem;
    ASSERT_TRUE(app::ParseOptions(static_cast<int>(c.arguments.size()), c.arguments.data(), options, problem))
        << ::testing::PrintToString(c.arguments) << ": " << problem;
    EXPECT_EQ(options.warnings, c.warnings) << ::testing::PrintToString(c.arguments);
  }
}

}  // namespace
