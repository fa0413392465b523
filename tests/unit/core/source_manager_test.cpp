// Which source manager the source binds for its notifications: the one the process has loaded
// (the one that loaded the source), loading one only when none is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_fixture.h"

namespace {

// Checks which source manager library is bound, using a fake table of modules. The table test
// calls BindSourceManager directly and compares library, entry point and reference count, while
// the fixture test goes through open, close and unload. The loaded count is the common measure: a
// binding holds one reference until its owner releases it, and a module merely marked as loaded
// adds none.
TW_UINT16 TW_CALLINGSTYLE CurrentDsmEntry(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32, TW_UINT16, TW_UINT16, TW_MEMREF) {
  return TWRC_SUCCESS;
}
// Does the same as the function above; only its address matters, as it tells which library's entry
// was bound.
TW_UINT16 TW_CALLINGSTYLE LegacyDsmEntry(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32, TW_UINT16, TW_UINT16, TW_MEMREF) {
  return TWRC_SUCCESS;
}

constexpr const char* kNew = "TWAINDSM.DLL";
constexpr const char* kOld = "TWAIN_32.DLL";

// The two lists are independent: a library that is in loaded but not in installed is in the
// process without offering DSM_Entry.
struct BindCase {
  const char* what;
  Architecture arch;
  std::vector<std::string> installed;  // can be loaded, with DSM_Entry
  std::vector<std::string> loaded;     // in the process already
  const char* bound;                   // null: nothing bound
  bool wasLoaded;
};

// On 32 bits a usable library already in the process beats loading one, and TWAINDSM beats
// TWAIN_32 when both are there. On 64 bits TWAIN_32 is never considered, so with only that one
// loaded, TWAINDSM is loaded and wasLoaded is false.
TEST(SourceManagerBinding, PrefersTheLoadedOneAndLoadsOnlyWhenNoneIs) {
  const BindCase cases[] = {
      {"32: none loaded", Architecture::k32Bit, {kNew, kOld}, {}, kNew, false},
      {"32: none loaded, only the original installed", Architecture::k32Bit, {kOld}, {}, kOld, false},
      {"32: only TWAIN_32 loaded", Architecture::k32Bit, {kNew, kOld}, {kOld}, kOld, true},
      {"32: only TWAINDSM loaded", Architecture::k32Bit, {kNew, kOld}, {kNew}, kNew, true},
      {"32: both loaded", Architecture::k32Bit, {kNew, kOld}, {kNew, kOld}, kNew, true},
      {"32: TWAINDSM loaded without DSM_Entry", Architecture::k32Bit, {kOld}, {kNew, kOld}, kOld, true},
      {"32: nothing installed", Architecture::k32Bit, {}, {}, nullptr, false},
      {"64: none loaded", Architecture::k64Bit, {kNew, kOld}, {}, kNew, false},
      {"64: only TWAIN_32 loaded", Architecture::k64Bit, {kNew, kOld}, {kOld}, kNew, false},
      {"64: only TWAINDSM loaded", Architecture::k64Bit, {kNew, kOld}, {kNew}, kNew, true},
      {"64: only TWAIN_32 installed", Architecture::k64Bit, {kOld}, {kOld}, nullptr, false},
  };
  for (const BindCase& c : cases) {
    // An empty table for each case makes the counts below absolute: 0 before binding, 1 after.
    plat::fake::ClearModules();
    for (const std::string& name : c.installed) {
      plat::fake::RegisterModule(name, "DSM_Entry",
                                 reinterpret_cast<void*>(name == kNew ? &CurrentDsmEntry : &LegacyDsmEntry));
    }
    for (const std::string& name : c.loaded) plat::fake::MarkModuleLoaded(name);

    SourceManagerBinding b = BindSourceManager(c.arch);
    if (!c.bound) {
      EXPECT_EQ(b.module, nullptr) << c.what;
      EXPECT_EQ(b.entry, nullptr) << c.what;
      // References taken while trying libraries have to be given back when none is usable.
      EXPECT_EQ(plat::fake::LoadedCount(), 0) << c.what << ": a reference was left behind";
      continue;
    }
    ASSERT_NE(b.module, nullptr) << c.what;
    EXPECT_STREQ(b.name, c.bound) << c.what;
    EXPECT_EQ(b.wasLoaded, c.wasLoaded) << c.what;
    EXPECT_EQ(reinterpret_cast<void*>(b.entry),
              reinterpret_cast<void*>(std::string(c.bound) == kNew ? &CurrentDsmEntry : &LegacyDsmEntry))
        << c.what;
    EXPECT_EQ(plat::fake::LoadedCount(), 1) << c.what << ": exactly one reference, on the bound library";
    // The caller owns the reference in the binding, and one release must bring the count back to
    // 0.
    plat::ReleaseModule(b.module);
    EXPECT_EQ(plat::fake::LoadedCount(), 0) << c.what;
  }
  plat::fake::ClearModules();
}

TEST(SourceManagerBinding, PreferenceOrderPerArchitecture) {
  const char* const* n32 = SourceManagerLibraries(Architecture::k32Bit);
  EXPECT_STREQ(n32[0], kNew);
  EXPECT_STREQ(n32[1], kOld);
  // The list ends with a null pointer, which is where a loop over it stops; the 64-bit list ends
  // after one name.
  EXPECT_EQ(n32[2], nullptr);
  const char* const* n64 = SourceManagerLibraries(Architecture::k64Bit);
  EXPECT_STREQ(n64[0], kNew);
  EXPECT_EQ(n64[1], nullptr);
}

class SourceManagerTest : public CoreTest {};

TEST_F(SourceManagerTest, OpenBindsTheLoadedSourceManagerAndCloseReleasesTheLibraries) {
  plat::fake::MarkModuleLoaded(kSourceManagerLibrary);
  const int before = plat::fake::LoadedCount();  // the language library is loaded already
  ASSERT_EQ(Open(), TWRC_SUCCESS);
  EXPECT_EQ(plat::fake::LoadedCount(), before + 1) << "one reference held while bound";
  EXPECT_EQ(ds_->m_pfnDsmEntry, &FakeDsmEntry);
  EXPECT_NE(Log().find("Source manager: TWAINDSM.DLL (already loaded).\n"), std::string::npos);

  // Closing releases the source manager and the language library outside the loader lock...
  TW_IDENTITY id = dsId_;
  ASSERT_EQ(Control(DAT_IDENTITY, MSG_CLOSEDS, &id), TWRC_SUCCESS);
  // Open made it before + 1; the close gives back the source manager and the language library, so
  // before + 1 - 2 = before - 1.
  EXPECT_EQ(plat::fake::LoadedCount(), before - 1);
  EXPECT_EQ(ds_->m_pfnDsmEntry, nullptr);
  EXPECT_EQ(ds_->ResourceModule(), nullptr);
  // Empties the log, so the ExitInstance line found next was written by the shutdown and not by
  // the close.
  Log();
  AfxShutdownApp();
  EXPECT_NE(Log().find("DS:ExitInstance\n"), std::string::npos) << "the exit at unload still runs after a close";

  // ...and the next call through the exported entry binds both again.
  {
    CModuleStateScope scope;
    ASSERT_TRUE(scope.ok());
    ASSERT_EQ(Open(), TWRC_SUCCESS);
  }
  // From before - 1, the scope adds the language library and Open adds the source manager.
  EXPECT_EQ(plat::fake::LoadedCount(), before + 1);
  EXPECT_NE(ds_->ResourceModule(), nullptr);
  // A notification that arrives shows that the newly bound entry point is in use.
  ds_->RequestClose();
  ASSERT_EQ(SentNotifications().size(), 1u);

  // Unloading without a close (under the loader lock) frees nothing: the references stay.
  AfxShutdownApp();
  ds_.reset();
  // Neither the shutdown nor the destructor may lower the count, since freeing libraries under the
  // loader lock can deadlock.
  EXPECT_EQ(plat::fake::LoadedCount(), before + 1);
}

}  // namespace
