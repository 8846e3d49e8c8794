#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "tests/support/scratch.h"

namespace {

class FilesTest : public test::ScratchTest {
 protected:
  FilesTest() : ScratchTest("files") {}
};

TEST_F(FilesTest, ReadsIntegersAsPercentDTakesThem) {
  struct Case {
    const char* content;
    std::vector<long long> values;
    ReadResult last;
  };
  // Reading goes on until the first result that is not READ_CONVERTED, which must match the last
  // column. "800x" gives 800 and then stops at the x; "- 5" gives nothing, because a sign must
  // touch its digits.
  const Case cases[] = {
      {"", {}, READ_END},
      {"  \n\t ", {}, READ_END},
      {"1234", {1234}, READ_END},
      {"500\n750\n", {500, 750}, READ_END},
      {"  +42 -7", {42, -7}, READ_END},
      {"800x", {800}, READ_NOT_CONVERTED},
      {"abc", {}, READ_NOT_CONVERTED},
      {"- 5", {}, READ_NOT_CONVERTED},
      {"-", {}, READ_NOT_CONVERTED},
      {"007", {7}, READ_END},
      {"99999999999999999999999999", {9'999'999'999'999'999LL}, READ_END},  // saturated
  };
  for (const Case& c : cases) {
    Write("numbers", c.content);
    File* file = OpenFile(Path("numbers").c_str(), "r");
    ASSERT_NE(file, nullptr);
    std::vector<long long> values;
    long long value = 0;
    ReadResult result;
    while ((result = ReadInteger(file, value)) == READ_CONVERTED) values.push_back(value);
    CloseFile(file);
    EXPECT_EQ(values, c.values) << '"' << c.content << '"';
    EXPECT_EQ(result, c.last) << '"' << c.content << '"';
  }
}

TEST_F(FilesTest, ReadsEveryByteValueToTheTrueEnd) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  // Two rounds put 0xFF and 0x1A in mid-file, where neither may pass for the end: 0xFF must come
  // back as 255, not -1.
  Write("bytes", all + all);
  File* file = OpenFile(Path("bytes").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  int count = 0;
  for (int byte = ReadByte(file); byte >= 0; byte = ReadByte(file)) EXPECT_EQ(byte, count++ % 256);
  CloseFile(file);
  EXPECT_EQ(count, 512);
}

TEST_F(FilesTest, DirectoriesAndMissingFilesDoNotOpen) {
  std::filesystem::create_directory(Path("folder"));
  EXPECT_EQ(OpenFile(Path("folder").c_str(), "r"), nullptr);
  EXPECT_EQ(OpenFile(Path("missing").c_str(), "rb"), nullptr);
}

// A FIFO is read once a process writes to it, its first byte kept; one that no process has open
// for writing is refused, not read as empty.
TEST_F(FilesTest, FifoIsReadOnlyWithAWriter) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  EXPECT_EQ(OpenFile(Path("fifo").c_str(), "rb"), nullptr);
  const int writer = open(Path("fifo").c_str(), O_RDWR);  // a writer that is there, as a reader too
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "RY", 2), 2);
  File* file = OpenFile(Path("fifo").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ReadByte(file), 'R');
  EXPECT_EQ(ReadByte(file), 'Y');
  close(writer);
  CloseFile(file);
}

TEST_F(FilesTest, ReplaceFileLeavesExactlyTheNewTextAndNothingBeside) {
  Write("value", "1000");
  // The replacement must keep these permission bits, even if it is written as a new file.
  chmod(Path("value").c_str(), 0640);
  EXPECT_TRUE(ReplaceFile(Path("value").c_str(), "-25536"));
  EXPECT_EQ(Read("value"), "-25536");
  struct stat status {};
  ASSERT_EQ(stat(Path("value").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
  // One entry means no temporary file stays behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory_), {}), 1);
}

TEST_F(FilesTest, ReplaceFileReportsWhatCannotBeStored) {
  std::filesystem::create_directory(Path("value"));
  EXPECT_FALSE(ReplaceFile(Path("value").c_str(), "1"));
  EXPECT_TRUE(std::filesystem::is_directory(Path("value")));
  // Here the parent directory is missing, so there is nowhere to store the text.
  EXPECT_FALSE(ReplaceFile((directory_ / "missing" / "value").c_str(), "1"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory_), {}), 1);
}

}  // namespace

namespace {

// A read that fails ends the reading as the end of the file does, and is said once at the
// program's end with how far it got (memory the process has not mapped reads as an I/O error).
TEST(Files, AReadErrorIsSaidOnce) {
  platform::TakeExitMessages();
  File* file = OpenFile("/proc/self/mem", "rb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ReadByte(file), -1);
  EXPECT_EQ(ReadByte(file), -1);
  CloseFile(file);
  EXPECT_EQ(
      platform::TakeExitMessages(),
      std::vector<std::string>{
          "reading /proc/self/mem failed (Input/output error) after 0 bytes; what followed was not sent"});
}

}  // namespace
