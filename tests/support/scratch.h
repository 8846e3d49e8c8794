// A directory of a test's own under /tmp, with the few things tests do with the files in it,
// removed with everything in it when the test ends (its permissions given back first, for a test
// that took them away).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace test {

class ScratchDirectory {
 public:
  // /tmp/marbleton-PURPOSE-XXXXXX
  explicit ScratchDirectory(const std::string& purpose) {
    std::string pattern = "/tmp/marbleton-" + purpose + "-XXXXXX";
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& Directory() const { return path_; }
  std::string Path(const std::string& name) const { return (path_ / name).string(); }
  void Write(const std::string& name, const std::string& content) const {
    std::ofstream(path_ / name, std::ios::binary) << content;
  }
  // What the file holds; empty when there is none.
  std::string Read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path path_;
};

// A test with a scratch directory of its own: `directory_`, and Path, Write and Read in it.
class ScratchTest : public ::testing::Test {
 protected:
  explicit ScratchTest(const std::string& purpose = "test")
      : scratch_(purpose), directory_(scratch_.Directory()) {}
  std::string Path(const std::string& name) const { return scratch_.Path(name); }
  void Write(const std::string& name, const std::string& content) const { scratch_.Write(name, content); }
  std::string Read(const std::string& name) const { return scratch_.Read(name); }

  ScratchDirectory scratch_;
  const std::filesystem::path directory_;
};

}  // namespace test
