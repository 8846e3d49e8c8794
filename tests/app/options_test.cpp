#include "app/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/summary.h"

namespace {

// One accepted command line and the fields it must leave in Options. The fields are filled by
// position in the table below, so a new one goes at the end or every row has to change with it.
struct Case {
  // Pointers to string literals, which last for the whole program, so the parser may keep or copy
  // them without the row having to outlive anything.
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
      {{"--wav", "-"}, app::Options::kRun, "-", ""},                // standard output
      {{"--wav", "a.wav", "--"}, app::Options::kRun, "a.wav", ""},  // "--" ends the options
      {{"--wav", "--", "--"}, app::Options::kRun, "--", ""},        // a file named "--"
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
  const std::string CHANNELS =
      ": the channel is a name that --channel help lists (good, moderate, poor, flutter, flat, "
      "mid-moderate...) or paths "
      "DELAY_MS:SPREAD_HZ[:SHIFT_HZ[:GAIN_DB[:K_DB]]] apart by commas, up to 4, each delay 0 to 10 ms, "
      "spread 0 (static) or 0.01 to 30 Hz, shift -100 to 100 Hz, gain -40 to 0 dB and, with a spread, a "
      "steady part K_DB -30 to 40 dB above the scattered (Rician)";
  const struct {
    std::vector<const char*> arguments;
    std::string problem;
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
      {{"--s", "1"}, "option --s is ambiguous: --summary or --snr or --seed"},
      {{"--s=1"}, "option --s is ambiguous: --summary or --snr or --seed"},
      {{"--rate", "0"}, "--rate 0: the sample rate is a whole number of Hz from 8000 to 192000"},
      {{"--rate", "7999"}, "--rate 7999: the sample rate is a whole number of Hz from 8000 to 192000"},
      {{"--rate", "192001"}, "--rate 192001: the sample rate is a whole number of Hz from 8000 to 192000"},
      {{"--rate", "abc"}, "--rate abc: the sample rate is a whole number of Hz from 8000 to 192000"},
      {{"--rate", "48000.0"}, "--rate 48000.0: the sample rate is a whole number of Hz from 8000 to 192000"},
      {{"--rate", "+48000"}, "--rate +48000: the sample rate is a whole number of Hz from 8000 to 192000"},
      {{"--rate", "99999999999999999999999"},
       "--rate 99999999999999999999999: the sample rate is a whole number of Hz from 8000 to 192000"},
      {{"--rate"}, "--rate needs a value"},
      {{"--rate", "8000", "--rate", "8000"}, "--rate is given more than once"},
      {{"--snr", "abc"}, "--snr abc: the signal-to-noise ratio is a number of dB from -20 to 60"},
      {{"--snr", "61"}, "--snr 61: the signal-to-noise ratio is a number of dB from -20 to 60"},
      {{"--snr", "-20.5"}, "--snr -20.5: the signal-to-noise ratio is a number of dB from -20 to 60"},
      {{"--snr", "nan"}, "--snr nan: the signal-to-noise ratio is a number of dB from -20 to 60"},
      {{"--snr", "1e1"}, "--snr 1e1: the signal-to-noise ratio is a number of dB from -20 to 60"},
      {{"--snr", "10dB"}, "--snr 10dB: the signal-to-noise ratio is a number of dB from -20 to 60"},
      {{"--seed", "-1"}, "--seed -1: the seed is a whole number from 0 to 18446744073709551615"},
      {{"--seed", "18446744073709551616"},
       "--seed 18446744073709551616: the seed is a whole number from 0 to 18446744073709551615"},
      {{"--seed", "1.5"}, "--seed 1.5: the seed is a whole number from 0 to 18446744073709551615"},
      {{"--timer-clock", "0"},
       "--timer-clock 0: the timer's clock is pc or a whole number of Hz from 100000 to 10000000"},
      {{"--timer-clock", "abc"},
       "--timer-clock abc: the timer's clock is pc or a whole number of Hz from 100000 to 10000000"},
      {{"--timer-clock", "99999"},
       "--timer-clock 99999: the timer's clock is pc or a whole number of Hz from 100000 to 10000000"},
      {{"--timer-clock", "10000001"},
       "--timer-clock 10000001: the timer's clock is pc or a whole number of Hz from 100000 to 10000000"},
      {{"--timer-clock", "PC"},
       "--timer-clock PC: the timer's clock is pc or a whole number of Hz from 100000 to 10000000"},
      {{"--channel", "bad"}, "--channel bad" + CHANNELS},
      {{"--channel", "Poor"}, "--channel Poor" + CHANNELS},
      {{"--channel", "1:0.005"}, "--channel 1:0.005" + CHANNELS},
      {{"--channel", "0:0:0:0:3"}, "--channel 0:0:0:0:3" + CHANNELS},
      {{"--channel", "0:1:0:0:41"}, "--channel 0:1:0:0:41" + CHANNELS},
      {{"--channel", "11:1"}, "--channel 11:1" + CHANNELS},
      {{"--channel", "-1:1"}, "--channel -1:1" + CHANNELS},
      {{"--channel", "1:31"}, "--channel 1:31" + CHANNELS},
      {{"--channel", "0:1,"}, "--channel 0:1," + CHANNELS},
      {{"--channel", "0:1,,1:1"}, "--channel 0:1,,1:1" + CHANNELS},
      {{"--channel", "0:1,1:1,2:1,3:1,4:1"}, "--channel 0:1,1:1,2:1,3:1,4:1" + CHANNELS},
      {{"--channel", "0:1:2:3"}, "--channel 0:1:2:3" + CHANNELS},
      {{"--channel", "0:1:101"}, "--channel 0:1:101" + CHANNELS},
      {{"--channel", "0:1:-101"}, "--channel 0:1:-101" + CHANNELS},
      {{"--channel", "0:1:0:-41"}, "--channel 0:1:0:-41" + CHANNELS},
      {{"--channel", "0:1:0:0:0:0"}, "--channel 0:1:0:0:0:0" + CHANNELS},
      {{"--channel", "0:1:--2"}, "--channel 0:1:--2" + CHANNELS},
      {{"--channel", "0:nan"}, "--channel 0:nan" + CHANNELS},
      {{"--offset", "1000.5"}, "--offset 1000.5: the receiver's offset is a number of Hz from -1000 to 1000"},
      {{"--offset", "1e2"}, "--offset 1e2: the receiver's offset is a number of Hz from -1000 to 1000"},
      // Every tone the program sounds (590 to 1560 Hz) stays above the analytic signal's 300 Hz
      // and below 5/12 of the rate: no tone is folded through 0 Hz or lost.
      {{"--offset", "-1000"},
       "--offset -1000: at this rate and timer clock the receiver's offset is a number of Hz from -290 to "
       "1000, which keeps every tone (590 to 1560 Hz) within 300 to 20000 Hz"},
      {{"--offset", "-290.5"},
       "--offset -290.5: at this rate and timer clock the receiver's offset is a number of Hz from -290 to "
       "1000, which keeps every tone (590 to 1560 Hz) within 300 to 20000 Hz"},
      {{"--timer-clock", "pc", "--offset", "-250"},
       "--offset -250: at this rate and timer clock the receiver's offset is a number of Hz from -229 to "
       "1000, which keeps every tone (529 to 1399 Hz) within 300 to 20000 Hz"},
      {{"--rate", "4000", "--offset", "10"},
       "--rate 4000: the sample rate is a whole number of Hz from 8000 to 192000"},
      {{"--wav", "a.wav", "--clock-ppm", "-1001"},
       "--clock-ppm -1001: the sample clock's error is a number of ppm from -1000 to 1000"},
      {{"--truth", "t.csv"}, "--truth needs --wav: it says where each element lies in the sound file"},
      {{"--device", "x", "--truth", "t.csv"},
       "--truth needs --wav: it says where each element lies in the sound file"},
      {{"--wav", "a.wav", "--truth="}, "--truth needs a value"},
      {{"--lead-in", "61"},
       "--lead-in 61: the lead-in is a number of seconds from 0 to 60, or FROM:TO within it"},
      {{"--lead-in", "-1"},
       "--lead-in -1: the lead-in is a number of seconds from 0 to 60, or FROM:TO within it"},
      {{"--key-gap", "3601"}, "--key-gap 3601: the gap between keys is a number of seconds from 0 to 3600"},
      {{"--key-gap", "-0.5"}, "--key-gap -0.5: the gap between keys is a number of seconds from 0 to 3600"},
      {{"--wav", "a.wav", "--format", "24"},
       "--format 24: the file's samples are float (32-bit) or 16 (bits, the default), or the analytic signal "
       "as iq16 or iqf32"},
      {{"--wav", "a.wav", "--format", "Float"},
       "--format Float: the file's samples are float (32-bit) or 16 (bits, the default), or the analytic "
       "signal as iq16 or iqf32"},
      {{"--format", "float"}, "--format needs --wav: it says how the sound file stores its samples"},
      {{"--level", "1"}, "--level 1: the space tone's level is a number of dBFS from -60 to 0"},
      {{"--level", "-60.5"}, "--level -60.5: the space tone's level is a number of dBFS from -60 to 0"},
      {{"--c", "1"}, "option --c is ambiguous: --clock-ppm or --channel or --carrier"},
  };
  for (const auto& c : cases) {
    app::Options options;
    std::string problem;
    EXPECT_FALSE(
        app::ParseOptions(static_cast<int>(c.arguments.size()), c.arguments.data(), options, problem))
        << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(problem, c.problem) << ::testing::PrintToString(c.arguments);
  }
}

// The values as they are read, at the ends of their ranges and between; the defaults without them.
TEST(ParseOptions, TakesTheSoundsValues) {
  // Rows name the options they try and expect the defaults in all other columns, so an option that
  // disturbs a neighbour's field is caught as well. The first row, with no arguments, pins the
  // defaults themselves: 48000 Hz, no noise and seed 1.
  const struct {
    std::vector<const char*> arguments;
    int sampleRate;
    // Kept apart from the ratio because 0 dB lies within the range of --snr: an snrDb of 0 alone
    // could not tell "no noise" from noise as strong as the signal.
    bool noise;
    double snrDb;
    // The full 64 bits are needed: 18446744073709551615 must come back exactly, and a parser that
    // went through a double would round it up to 2^64.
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
    // ASSERT ends the test at the first refused row, as the fields of an Options whose parsing
    // failed say nothing worth comparing.
    ASSERT_TRUE(app::ParseOptions(static_cast<int>(c.arguments.size()), c.arguments.data(), options, problem))
        << ::testing::PrintToString(c.arguments) << ": " << problem;
    EXPECT_EQ(options.sampleRate, c.sampleRate) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(options.noise, c.noise) << ::testing::PrintToString(c.arguments);
    // Compared exactly, which holds because -20, 2.5 and 60 all have exact binary forms. The ratio
    // is checked in rows without noise too, where it must stay 0.
    EXPECT_EQ(options.snrDb, c.snrDb) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(options.seed, c.seed) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(options.timerClockHz, c.timerClockHz) << ::testing::PrintToString(c.arguments);
  }
}

// The channel's paths as each name gives them, a custom channel as written, and the receiver's,
// the clock's and the lead-in's values at the ends of their ranges.
TEST(ParseOptions, TakesTheChannelsValues) {
  using Paths = std::vector<std::pair<double, double>>;
  const struct {
    std::vector<const char*> arguments;
    Paths paths;
    double offsetHz = 0, clockPpm = 0, leadInS = 0;
    const char* truth = "";
  } cases[] = {
      {{}, {}},
      {{"--channel", "good"}, {{0, 0.1}, {0.5, 0.1}}},
      {{"--channel", "moderate"}, {{0, 0.5}, {1, 0.5}}},
      {{"--channel", "poor"}, {{0, 1}, {2, 1}}},
      {{"--channel", "flutter"}, {{0, 10}, {0.5, 10}}},
      {{"--channel", "flat"}, {{0, 0.1}}},
      {{"--channel=0:0.01"}, {{0, 0.01}}},
      {{"--channel", "10:30,0.25:2,3:+4,0:1"}, {{10, 30}, {0.25, 2}, {3, 4}, {0, 1}}},
      {{"--offset", "-290", "--channel", "flat"}, {{0, 0.1}}, -290},
      {{"--offset", "1000", "--rate", "8000"}, {}, 1000},
      {{"--offset", "+12.5"}, {}, 12.5},
      {{"--wav", "a.wav", "--clock-ppm", "1000", "--truth", "t.csv"}, {}, 0, 1000, 0, "t.csv"},
      {{"--wav", "a.wav", "--clock-ppm", "-0.5"}, {}, 0, -0.5},
      {{"--clock-ppm", "250"}, {}, 0, 250},  // on a sound output too
      {{"--lead-in", "60"}, {}, 0, 0, 60},
      {{"--lead-in", "0.25"}, {}, 0, 0, 0.25},
  };
  for (const auto& c : cases) {
    app::Options options;
    std::string problem;
    ASSERT_TRUE(app::ParseOptions(static_cast<int>(c.arguments.size()), c.arguments.data(), options, problem))
        << ::testing::PrintToString(c.arguments) << ": " << problem;
    Paths paths;
    for (const sound::ChannelPath& path : options.channel) paths.emplace_back(path.delayMs, path.spreadHz);
    EXPECT_EQ(paths, c.paths) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(options.offsetHz, c.offsetHz) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(options.clockPpm, c.clockPpm) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(options.leadInS, c.leadInS) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(options.truthPath, std::string(c.truth)) << ::testing::PrintToString(c.arguments);
  }
}

// What is taken but will not do what it seems to is said, and the run goes on.
TEST(ParseOptions, WarnsOfWhatDoesNothing) {
  const struct {
    std::vector<const char*> arguments;
    std::vector<std::string> warnings;
  } cases[] = {
      {{"--seed", "3"},
       {"--seed seeds the noise of --snr, the fading of --channel, the crashes of --qrn and a lead-in drawn "
        "from a range, and there is none of them"}},
      {{"--seed", "3", "--snr", "10"}, {}},
      {{"--seed", "3", "--channel", "poor"}, {}},
      // The crashes come from the seed too: seeds 5 and 6 give 25 and 19 of them.
      {{"--seed", "5", "--qrn", "5:35"}, {}},
      {{"--seed", "3", "--lead-in", "1:3"}, {}},
      {{"--seed", "3", "--offset", "10"},
       {"--seed seeds the noise of --snr, the fading of --channel, the crashes of --qrn and a lead-in drawn "
        "from a range, and there is none of them"}},
      {{"--timer-clock", "10000000", "--rate", "8000"},
       {"at --timer-clock 10000000 the space tone sounds at 11274 Hz, above the 3333 Hz that a rate of 8000 "
        "Hz keeps: "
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

namespace {

// The summary is JSON in UTF-8 whatever the bytes of a file's name or a text: a byte that is not
// well-formed UTF-8 is written as the character of its value, so that strict readers take it.
TEST(JsonString, BytesThatAreNotUtf8AreTheCharactersOfTheirValues) {
  const struct {
    std::string text, json;
  } cases[] = {
      {"plain.wav", "\"plain.wav\""},
      {"caf\xc3\xa9 \xf0\x9f\x93\xbb", "\"caf\xc3\xa9 \xf0\x9f\x93\xbb\""},
      {"q\"b\\s\x01", "\"q\\\"b\\\\s\\u0001\""},
      {"\xc1\xac", "\"\\u00c1\\u00ac\""},                        // overlong
      {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},             // a surrogate
      {"\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},  // beyond U+10FFFF
      {"\xe2\x82", "\"\\u00e2\\u0082\""},                        // cut short
  };
  for (const auto& c : cases) EXPECT_EQ(app::JsonString(c.text), c.json) << c.json;
}

}  // namespace
