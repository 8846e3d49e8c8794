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
      {{"--wav", "-"}, app::Options::kRun, "-", ""},  // a file named "-", as the user wrote it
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
  };
  for (const auto& c : cases) {
    app::Options options;
    std::string problem;
    EXPECT_FALSE(app::ParseOptions(static_cast<int>(c.arguments.size()), c.arguments.data(), options, problem))
        << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(problem, c.problem) << ::testing::PrintToString(c.arguments);
  }
}

}  // namespace
