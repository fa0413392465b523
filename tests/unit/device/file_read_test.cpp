/*
 * Exercises plat::ReadWholeFile and plat::OpenExclusiveWrite on real files in a temporary folder,
 * which the fixture makes afresh before a test and deletes after it. Write puts known bytes there
 * and returns the path; the tests then compare what comes back, or expect false or null. On
 * Windows two more tests hold a file open through one handle and check that a second open is
 * refused.
 */
#include "platform/file_read.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

class FileReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The running test's name is part of the folder, so different tests running in parallel
    // processes do not delete each other's files.
    folder_ = fs::temp_directory_path() /
              ("talvo-fileread-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = (folder_ / name).string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed out.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  fs::path folder_;
};

TEST_F(FileReadTest, ReadsEveryByteUpToTheLimit) {
  // The length is given because the literal has a zero byte at index 1, where the one-argument
  // constructor would stop.
  std::string content("a\0b\r\nc\xff", 7);
  std::string path = Write("f.bin", content);
  // Two old bytes in the vector show that a read replaces the contents instead of appending.
  std::vector<uint8_t> out = {9, 9};
  ASSERT_TRUE(plat::ReadWholeFile(path, out, 7));
  EXPECT_EQ(std::string(out.begin(), out.end()), content);
  EXPECT_FALSE(plat::ReadWholeFile(path, out, 6)) << "one byte over the limit";
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(plat::ReadWholeFile(Write("empty", ""), out, 10));
  EXPECT_TRUE(out.empty());
}

TEST_F(FileReadTest, FailsForMissingFilesAndFolders) {
  std::vector<uint8_t> out;
  EXPECT_FALSE(plat::ReadWholeFile((folder_ / "missing").string(), out, 100));
  EXPECT_FALSE(plat::ReadWholeFile(folder_.string(), out, 100));
}

TEST_F(FileReadTest, ExclusiveWriteCreatesOrEmpties) {
  std::string path = Write("w.bin", "old content");
  std::FILE* f = plat::OpenExclusiveWrite(path);
  ASSERT_NE(f, nullptr);
  std::fputs("new", f);
  std::fclose(f);
  std::vector<uint8_t> out;
  ASSERT_TRUE(plat::ReadWholeFile(path, out, 100));
  EXPECT_EQ(std::string(out.begin(), out.end()), "new");
  EXPECT_EQ(plat::OpenExclusiveWrite((folder_ / "no" / "x").string()), nullptr);
}

#ifdef _WIN32
// A page that the scanner (or the FTP receiver) is still writing is not read.
TEST_F(FileReadTest, FailsWhileAWriterHoldsTheFileOpen) {
  std::string path = Write("busy.tif", "partial");
  // This handle shares both reading and writing, so the refusal expected below must come from the
  // way ReadWholeFile opens the file.
  HANDLE writer = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  std::vector<uint8_t> out;
  EXPECT_FALSE(plat::ReadWholeFile(path, out, 100));
  ::CloseHandle(writer);
  EXPECT_TRUE(plat::ReadWholeFile(path, out, 100));
  EXPECT_EQ(std::string(out.begin(), out.end()), "partial");
}

TEST_F(FileReadTest, ExclusiveWriteSharesWithNoOne) {
  std::string path = (folder_ / "x.bmp").string();
  std::FILE* f = plat::OpenExclusiveWrite(path);
  ASSERT_NE(f, nullptr);
  // Full sharing is offered here, so a sharing violation can only come from the handle behind f.
  HANDLE reader = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(reader, INVALID_HANDLE_VALUE);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  if (reader != INVALID_HANDLE_VALUE) ::CloseHandle(reader);
  std::fclose(f);
}
#endif

}  // namespace
