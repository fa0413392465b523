// A desktop folder of the test's own, so that every test writes and reads back its own diagnostic log.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "platform/paths.h"
#include "support/log.h"

class CLogSandbox {
 public:
  // Makes <temp>/talvo-<prefix>-<test name> the desktop folder, emptied first. With createLog the
  // empty kdslog.txt is there too, which is what turns logging on.
  void Enter(const std::string& prefix, bool createLog = true) {
    namespace fs = std::filesystem;
    CloseLog();
    m_folder = fs::temp_directory_path() /
               ("talvo-" + prefix + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_folder);
    fs::create_directories(m_folder);
    if (createLog) std::ofstream(LogPath()).close();
    plat::SetDesktopFolderOverride(m_folder.string());
    m_nRead = 0;
  }

  void Leave() {
    CloseLog();
    plat::SetDesktopFolderOverride("");
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }

  std::filesystem::path LogPath() const { return m_folder / "kdslog.txt"; }

  // The whole log so far; the log is closed first so that all of it is on disk.
  std::string Text() const {
    CloseLog();
    std::ifstream f(LogPath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  // What was logged since the previous call.
  std::string Fresh() {
    std::string all = Text();
    std::string fresh = all.substr(m_nRead < all.size() ? m_nRead : all.size());
    m_nRead = all.size();
    return fresh;
  }

 private:
  std::filesystem::path m_folder;
  size_t m_nRead = 0;
};
