// The named mutex on Windows: ownership per thread, a busy wait that times out, a failed wait,
// and a mutex whose owning thread ended without releasing it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/named_mutex.h"

namespace {

// The process id keeps parallel runs apart and `what` keeps the tests apart. Within one process
// the same argument gives the same name, which is how two threads reach one mutex.
std::string UniqueName(const char* what) {
  return std::string("Talvo test ") + what + " " + std::to_string(::GetCurrentProcessId());
}

TEST(NamedMutexWineTest, OwnershipBelongsToTheWaitingThread) {
  plat::MutexHandle mine = plat::CreateNamedMutex(UniqueName("owner"));
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(plat::WaitForNamedMutex(mine, 0), plat::MutexWait::kAcquired);
  EXPECT_EQ(plat::WaitForNamedMutex(mine, 0), plat::MutexWait::kAcquired) << "ownership nests";
  // These start with the opposite of the expected results, so a value the thread did not set makes
  // the checks fail.
  plat::MutexWait other = plat::MutexWait::kAcquired;
  bool releasedByOther = true;
  DWORD waited = 0;
  // The contender must be another thread, since a second wait on this one would just nest. The
  // join ends it before the captured locals are read.
  std::thread([&] {
    plat::MutexHandle theirs = plat::CreateNamedMutex(UniqueName("owner"));
    DWORD start = ::GetTickCount();
    other = plat::WaitForNamedMutex(theirs, 300);
    waited = ::GetTickCount() - start;
    releasedByOther = plat::ReleaseNamedMutex(theirs);
    plat::CloseNamedMutex(theirs);
  }).join();
  EXPECT_EQ(other, plat::MutexWait::kTimeout);
  // Less than the 300 ms asked for, because GetTickCount advances in coarse steps.
  EXPECT_GE(waited, 250u);
  EXPECT_FALSE(releasedByOther) << "only the owner releases";
  // Two successful waits need two releases; the third finds the mutex no longer owned and fails.
  EXPECT_TRUE(plat::ReleaseNamedMutex(mine));
  EXPECT_TRUE(plat::ReleaseNamedMutex(mine));
  EXPECT_FALSE(plat::ReleaseNamedMutex(mine));
  plat::CloseNamedMutex(mine);
}

TEST(NamedMutexWineTest, AnOwnerThatEndedWithoutReleasingLeavesItAbandoned) {
  std::thread([] {
    plat::MutexHandle m = plat::CreateNamedMutex(UniqueName("abandoned"));
    EXPECT_EQ(plat::WaitForNamedMutex(m, 0), plat::MutexWait::kAcquired);
    // The handle stays open so that the mutex outlives the thread.
  }).join();
  // The first handle is still open, so this opens the existing mutex. A newly created one would
  // report kAcquired.
  plat::MutexHandle m = plat::CreateNamedMutex(UniqueName("abandoned"));
  EXPECT_EQ(plat::WaitForNamedMutex(m, 1000), plat::MutexWait::kAbandoned);
  // The abandoned wait already gave this thread ownership, and the abandoned state is reported
  // once, so a nested wait is an ordinary kAcquired.
  EXPECT_EQ(plat::WaitForNamedMutex(m, 0), plat::MutexWait::kAcquired);
  plat::CloseNamedMutex(m);
}

TEST(NamedMutexWineTest, WaitingWithoutAMutexFails) {
  // A null handle is reported as a failure of its own, distinct from a timeout.
  EXPECT_EQ(plat::WaitForNamedMutex(nullptr, 0), plat::MutexWait::kFailed);
  EXPECT_FALSE(plat::ReleaseNamedMutex(nullptr));
}

}  // namespace
