// Bitmap blocks made ready ahead of a job's next page: only while a job runs, only of the sizes
// the last page needed, zero-filled like a fresh block, and nothing left behind when it ends.
#include "device/image/dib_reserve.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "device/image/dib.h"
#include "platform/global_memory.h"
#include "unit/device/image_test_util.h"

namespace {

class DibReserveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dibreserve::Stop();
    live_ = imagetest::LiveBlocks();
  }
  void TearDown() override {
    dibreserve::Stop();
    EXPECT_EQ(dibreserve::HeldCount(), 0);
    EXPECT_LIVE_BLOCKS(live_, "a reserved block outlived Stop");
  }
  long live_ = 0;
};

bool AllZero(plat::MemHandle h, size_t bytes) {
  const auto* p = static_cast<const uint8_t*>(plat::MemLock(h));
  bool zero = p != nullptr;
  for (size_t i = 0; zero && i < bytes; ++i) zero = p[i] == 0;
  plat::MemUnlock(h);
  return zero;
}

TEST_F(DibReserveTest, NothingIsPreparedOutsideAJob) {
  EXPECT_EQ(dibreserve::Take(1000), nullptr);
  dibreserve::PrepareAgain();
  EXPECT_EQ(dibreserve::HeldCount(), 0);
  EXPECT_EQ(dibreserve::Take(1000), nullptr);
}

TEST_F(DibReserveTest, TheSizesAskedForLastAreMadeReadyZeroFilled) {
  dibreserve::Start();
  const size_t page = 3 * 1024 * 1024 + 54, turned = 3 * 1024 * 1024 + 110, other = 777;
  EXPECT_EQ(dibreserve::Take(other), nullptr);
  EXPECT_EQ(dibreserve::Take(page), nullptr) << "nothing was prepared yet";
  EXPECT_EQ(dibreserve::Take(turned), nullptr);
  dibreserve::PrepareAgain();
  EXPECT_EQ(dibreserve::HeldCount(), 2) << "the two newest sizes, not the oldest";

  plat::MemHandle a = dibreserve::Take(page);  // waits for the worker
  ASSERT_NE(a, nullptr);
  EXPECT_GE(plat::MemSize(a), page);
  EXPECT_TRUE(AllZero(a, page));
  EXPECT_EQ(dibreserve::Take(other), nullptr) << "a size that was not prepared";
  plat::MemHandle b = dibreserve::Take(turned);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(AllZero(b, turned));
  EXPECT_EQ(dibreserve::Take(page), nullptr) << "each block is handed out once";
  plat::MemFree(a);
  plat::MemFree(b);
}

TEST_F(DibReserveTest, BitmapsUseReadyBlocksAndStopFreesTheRest) {
  dibreserve::Start();
  CDib first;
  ASSERT_TRUE(first.Create(1200, 900, 24, 11811, 11811));
  dibreserve::PrepareAgain();
  dibreserve::PrepareAgain();  // already under way or ready: nothing more
  EXPECT_EQ(dibreserve::HeldCount(), 1);
  CDib second;
  ASSERT_TRUE(second.Create(1200, 900, 24, 11811, 11811));
  EXPECT_EQ(dibreserve::HeldCount(), 0) << "the second page took the ready block";
  EXPECT_EQ(second.GetWidth(), 1200);
  EXPECT_EQ(second.GetHeight(), 900);
  dibreserve::PrepareAgain();
  first.Free();
  second.Free();
  dibreserve::Stop();  // the job ends with a block still ready or under way
  EXPECT_EQ(dibreserve::HeldCount(), 0);
  dibreserve::PrepareAgain();
  EXPECT_EQ(dibreserve::HeldCount(), 0) << "stopped until the next job starts";
}

}  // namespace
