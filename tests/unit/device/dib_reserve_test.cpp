// A bitmap block made ready ahead of a job's next page: only while a job runs, zero-filled like a
// fresh block, handed out once to a request it suits, and nothing left behind when the job ends.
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
    EXPECT_FALSE(dibreserve::Held());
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
  dibreserve::Prepare(1000);
  EXPECT_FALSE(dibreserve::Held());
  EXPECT_EQ(dibreserve::Take(1000), nullptr);
}

TEST_F(DibReserveTest, ReadyBlockGoesOnceToARequestItSuits) {
  dibreserve::Start();
  const size_t page = 3 * 1024 * 1024 + 56;
  dibreserve::Prepare(page);
  EXPECT_TRUE(dibreserve::Held());
  struct Ask {
    size_t bytes;
    bool suits;
  } asks[] = {{page + 1, false}, {page - 65, false}, {1000, false}};
  for (const Ask& a : asks) EXPECT_EQ(dibreserve::Take(a.bytes) != nullptr, a.suits) << a.bytes;

  plat::MemHandle h = dibreserve::Take(page - 40);  // the size rounded up by the system: suits
  ASSERT_NE(h, nullptr);
  EXPECT_GE(plat::MemSize(h), page);
  EXPECT_TRUE(AllZero(h, page));
  EXPECT_FALSE(dibreserve::Held());
  EXPECT_EQ(dibreserve::Take(page), nullptr) << "handed out once";
  plat::MemFree(h);
}

TEST_F(DibReserveTest, NextPageDecodesIntoTheReadyBlockAndStopFreesAnUnusedOne) {
  dibreserve::Start();
  CDib first;
  ASSERT_TRUE(first.Create(1200, 900, 24, 11811, 11811));
  dibreserve::Prepare(plat::MemSize(first.GetHandle()));
  dibreserve::Prepare(plat::MemSize(first.GetHandle()));  // under way or ready: nothing more
  CDib second;
  ASSERT_TRUE(second.Create(1200, 900, 24, 11811, 11811));
  EXPECT_FALSE(dibreserve::Held()) << "the second page took the ready block";
  EXPECT_EQ(second.GetWidth(), 1200);
  EXPECT_EQ(second.GetHeight(), 900);

  dibreserve::Prepare(plat::MemSize(second.GetHandle()));
  dibreserve::Prepare(4096);  // another size while one is under way or ready: one block at most
  first.Free();
  second.Free();
  dibreserve::Stop();  // the job ends with a block ready or under way
  EXPECT_FALSE(dibreserve::Held());
  dibreserve::Prepare(4096);
  EXPECT_FALSE(dibreserve::Held()) << "stopped until the next job starts";
}

}  // namespace
