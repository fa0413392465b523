// The receiver's file operations on the real file system (POSIX natively, the wide Win32 API under
// Wine): write modes, queries that do not follow links, refusals.
#include "platform/ftp_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <vector>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/paths.h"

namespace fs = std::filesystem;
namespace ff = plat::ftpfs;

namespace {

// Returns false where the system does not let the test make links; the caller then skips. Windows
// has to be told whether the target is a folder.
bool MakeLink(const fs::path& target, const fs::path& link, bool folder) {
#ifdef _WIN32
  DWORD flags = (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  // Wine answers success without making a link: only a link that exists afterwards counts.
  return ::CreateSymbolicLinkW(link.wstring().c_str(), target.wstring().c_str(), flags) != 0 &&
         ::GetFileAttributesW(link.wstring().c_str()) != INVALID_FILE_ATTRIBUTES;
#else
  // The overloads with an error code report a failure instead of throwing, so that a refusal leads
  // to a skip and not to a failed test.
  std::error_code ec;
  if (folder) {
    fs::create_directory_symlink(target, link, ec);
  } else {
    fs::create_symlink(target, link, ec);
  }
  return !ec;
#endif
}

// Gives each test an empty folder named after it. Write goes through the File class under test,
// while Read uses a standard stream, so that contents are checked independently of that class.
class FtpFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("talvo-ftpfiles-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // UTF-8 path of a name inside the test folder (the folder itself is plain ASCII).
  std::string P(const std::string& name) const {
    return ff::NarrowToUtf8(dir_.string()) + plat::kPathSeparator + name;
  }
  std::string Read(const std::string& name) const {
    // Names are UTF-8 here. A plain narrow string would be taken in the system's code page on
    // Windows and "Caf\xC3\xA9.tif" would not be found.
    std::ifstream f(dir_ / fs::u8path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  // Opens with the given mode and, if that is expected to succeed, writes and closes. With another
  // expected status the data is ignored. A failing ASSERT leaves this helper only; the calling
  // test goes on.
  void Write(const std::string& name, ff::WriteMode mode, uint64_t offset, const std::string& data,
             ff::Status expected = ff::Status::kOk) {
    ff::File f;
    ASSERT_EQ(f.OpenWrite(P(name), mode, offset), expected) << name;
    if (expected != ff::Status::kOk) return;
    ASSERT_TRUE(f.Write(data.data(), data.size()));
    ASSERT_TRUE(f.Close());
  }
  fs::path dir_;
};

// The steps build on one file, so their order matters: each expected text follows from the one
// before.
TEST_F(FtpFilesTest, WriteModes) {
  Write("a.bin", ff::WriteMode::kCreateNew, 0, "first");
  Write("a.bin", ff::WriteMode::kCreateNew, 0, "", ff::Status::kExists);
  EXPECT_EQ(Read("a.bin"), "first");
  Write("a.bin", ff::WriteMode::kAppend, 0, "+more");
  EXPECT_EQ(Read("a.bin"), "first+more");
  // Writing at an offset also cuts what follows: of "first+more" the first three bytes stay, "XY"
  // is added and the old tail is gone.
  Write("a.bin", ff::WriteMode::kAt, 3, "XY");
  EXPECT_EQ(Read("a.bin"), "firXY");
  Write("a.bin", ff::WriteMode::kTruncate, 0, "new");
  EXPECT_EQ(Read("a.bin"), "new");
  // Writing at an offset needs an existing file, and no mode tested here makes a missing parent
  // folder.
  Write("missing.bin", ff::WriteMode::kAt, 0, "", ff::Status::kNotFound);
  Write("no-folder/a.bin", ff::WriteMode::kTruncate, 0, "", ff::Status::kNotFound);
  fs::create_directories(dir_ / "folder");
  ff::File f;
  // Any status but kOk will do for a folder. The same File object is used again below, so a failed
  // open must leave it usable.
  EXPECT_NE(f.OpenWrite(P("folder"), ff::WriteMode::kTruncate, 0), ff::Status::kOk);
  EXPECT_NE(f.OpenRead(P("folder"), 0), ff::Status::kOk);

  // Offset 1 skips the 'n' of "new". The two bytes left come as a short read, and the next read
  // returns 0 for the end of the file.
  ASSERT_EQ(f.OpenRead(P("a.bin"), 1), ff::Status::kOk);
  char buffer[16];
  EXPECT_EQ(f.Read(buffer, sizeof buffer), 2);
  EXPECT_EQ(std::string(buffer, 2), "ew");
  EXPECT_EQ(f.Read(buffer, sizeof buffer), 0);
}

TEST_F(FtpFilesTest, QueryListRenameRemove) {
  Write("one.tif", ff::WriteMode::kCreateNew, 0, "12345");
  Write("Caf\xC3\xA9.tif", ff::WriteMode::kCreateNew, 0, "x");
  fs::create_directories(dir_ / "sub");
  ff::Entry e;
  ASSERT_EQ(ff::Query(P("one.tif"), e), ff::Status::kOk);
  EXPECT_EQ(e.strName, "one.tif");
  EXPECT_FALSE(e.bFolder);
  EXPECT_EQ(e.nSize, 5u);
  // The time is in seconds since 1970; the bound lies in 2017, so a field left at zero fails.
  EXPECT_GT(e.nModified, 1500000000);
  ASSERT_EQ(ff::Query(P("sub"), e), ff::Status::kOk);
  EXPECT_TRUE(e.bFolder);
  EXPECT_EQ(ff::Query(P("none"), e), ff::Status::kNotFound);

  std::vector<ff::Entry> entries;
  ASSERT_EQ(ff::ListFolder(ff::NarrowToUtf8(dir_.string()), entries), ff::Status::kOk);
  // The map sorts the names, as a folder listing has no fixed order. Comparing the whole map also
  // catches extra entries such as "." and "..".
  std::map<std::string, bool> names;
  for (const ff::Entry& entry : entries) names[entry.strName] = entry.bFolder;
  EXPECT_EQ(names, (std::map<std::string, bool>{{"Caf\xC3\xA9.tif", false}, {"one.tif", false}, {"sub", true}}));

  Write("two.tif", ff::WriteMode::kCreateNew, 0, "2");
  // Rename must refuse an existing target. A plain POSIX rename would replace it silently, so the
  // content of two.tif is checked too.
  EXPECT_EQ(ff::Rename(P("one.tif"), P("two.tif")), ff::Status::kExists);
  EXPECT_EQ(Read("two.tif"), "2");
  EXPECT_EQ(ff::Rename(P("one.tif"), P("three.tif")), ff::Status::kOk);
  EXPECT_EQ(Read("three.tif"), "12345");

  // With a file inside, the folder cannot be removed; it goes once that file is deleted.
  // RemoveFile must not take a folder.
  Write("sub/inner", ff::WriteMode::kCreateNew, 0, "i");
  EXPECT_EQ(ff::RemoveFolder(P("sub")), ff::Status::kNotEmpty);
  EXPECT_EQ(ff::RemoveFile(P("sub")), ff::Status::kIsFolder);
  EXPECT_EQ(ff::RemoveFile(P("sub/inner")), ff::Status::kOk);
  EXPECT_EQ(ff::RemoveFolder(P("sub")), ff::Status::kOk);
  EXPECT_EQ(ff::RemoveFile(P("none")), ff::Status::kNotFound);
  EXPECT_EQ(ff::MakeFolder(P("made")), ff::Status::kOk);
  EXPECT_EQ(ff::MakeFolder(P("made")), ff::Status::kExists);
  EXPECT_TRUE(ff::IsFolder(P("made")));
  EXPECT_FALSE(ff::IsFolder(P("two.tif")));
}

// Query describes the link itself, while opening or listing through a link fails. Otherwise a link
// in the folder would lead to files outside it.
TEST_F(FtpFilesTest, LinksAreReportedAndNotFollowed) {
  fs::path outside = dir_ / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "secret.txt") << "secret";
  if (!MakeLink(outside, dir_ / "folder-link", true) || !MakeLink(outside / "secret.txt", dir_ / "file-link", false)) {
    GTEST_SKIP() << "links cannot be made here";
  }

  ff::Entry e;
  ASSERT_EQ(ff::Query(P("folder-link"), e), ff::Status::kOk);
  EXPECT_TRUE(e.bLink);
  ASSERT_EQ(ff::Query(P("file-link"), e), ff::Status::kOk);
  EXPECT_TRUE(e.bLink);
  ff::File f;
  EXPECT_NE(f.OpenRead(P("file-link"), 0), ff::Status::kOk);
  EXPECT_NE(f.OpenWrite(P("file-link"), ff::WriteMode::kTruncate, 0), ff::Status::kOk);
  EXPECT_NE(f.OpenWrite(P("file-link"), ff::WriteMode::kAppend, 0), ff::Status::kOk);
  // Had one of the refused opens followed the link, truncation would have emptied the target or
  // left it changed.
  std::ifstream check(outside / "secret.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(check), {}), "secret");
  std::vector<ff::Entry> entries;
  EXPECT_NE(ff::ListFolder(P("folder-link"), entries), ff::Status::kOk);
}

}  // namespace
