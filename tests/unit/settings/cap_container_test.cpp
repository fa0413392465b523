// CCapContainer: layouts and sizes, counting and lookup, insertion, copy on write, hand-over to the
// application, and containers from an application that do not fit their handle.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "settings/cap_container.h"
#include "settings/container_items.h"

namespace {

// The handle of a capability as a value: the packed field cannot be bound to a reference.
void* HandleIn(const TW_CAPABILITY& cap) { return cap.hContainer; }

// Blocks alive at the start of a test, to see that every handle was freed (portable build).
class ContainerTest : public ::testing::Test {
 protected:
#ifndef _WIN32
  void SetUp() override { live_ = plat::fake::LiveBlocks(); }
  // This runs after the test body has returned, when its local containers are already destroyed. A
  // test that still owns a raw handle must free it itself, or the count differs here.
  void TearDown() override { EXPECT_EQ(plat::fake::LiveBlocks(), live_) << "a global memory block leaked"; }
  long live_ = 0;
#endif
};

// A handle holding exactly these bytes, as an application would pass it.
plat::MemHandle HandleOf(const std::vector<uint8_t>& bytes) {
  // The caller owns the result: it either frees the handle or passes it to a container that takes
  // it over.
  plat::MemHandle h = plat::MemAlloc(bytes.size());
  if (!bytes.empty()) std::memcpy(plat::MemLock(h), bytes.data(), bytes.size());
  plat::MemUnlock(h);
  return h;
}

void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); }
// The item count of a container lies at byte 2, which is not aligned for 32 bits, hence the
// memcpy. The caller must have made the vector large enough for the write.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }

// The bytes are copied while the block is locked, so the result stays valid after the unlock and
// after the container changes.
std::vector<uint8_t> Bytes(const CCapContainer& c) {
  auto* p = static_cast<uint8_t*>(plat::MemLock(c.Handle()));
  std::vector<uint8_t> out(p, p + c.ByteSize());
  plat::MemUnlock(c.Handle());
  return out;
}

TEST_F(ContainerTest, EnumerationLayoutSizeAndClampedReads) {
  // The first -1 ends the list, so four items are stored. With no marks given, current and default
  // both start at index 0.
  CCapContainer e = CCapContainer::MakeEnumeration(TWTY_FIX32, 200, 300, 400, 600, -1, -1);
  ASSERT_FALSE(e.IsNull());
  EXPECT_TRUE(e.IsEnumeration());
  EXPECT_EQ(e.GetCount(), 4);
  EXPECT_EQ(e.GetCurrentIndex(), 0);
  EXPECT_EQ(e.GetDefaultIndex(), 0);
  // The items begin at byte 14, but the allocation counts 16 bytes before them: 16 + 4 * 4 = 32.
  EXPECT_EQ(plat::MemSize(e.Handle()), 16u + 4 * 4);
  EXPECT_EQ(e.GetValue(3), 600);
  // An index past the end reads the last item and a negative one the first, so a wrong index gives
  // a plausible value and no error.
  EXPECT_EQ(e.GetValue(9), 600);
  EXPECT_EQ(e.GetValue(-2), 200);
  std::vector<uint8_t> b = Bytes(e);
  uint16_t type;
  uint32_t count;
  std::memcpy(&type, &b[0], 2);
  std::memcpy(&count, &b[2], 4);
  EXPECT_EQ(type, TWTY_FIX32);
  EXPECT_EQ(count, 4u);
  TW_FIX32 third;
  // Item 2 starts at 14 + 2 * 4 = 22.
  std::memcpy(&third, &b[14 + 2 * 4], 4);
  EXPECT_EQ(third.Whole, 400);
  // -1 ends the list wherever it stands.
  EXPECT_EQ(CCapContainer::MakeEnumeration(TWTY_UINT16, 5, -1, 7).GetCount(), 1);
}

TEST_F(ContainerTest, AllocationSizesOfEveryKind) {
  // A one-value has a 2-byte type and at least 4 bytes for the item, so a uint16 takes as much as
  // a TW_FIX32.
  EXPECT_EQ(plat::MemSize(CCapContainer::MakeOneValue(TWTY_UINT16, 1).Handle()), 6u);
  EXPECT_EQ(plat::MemSize(CCapContainer::MakeOneValue(TWTY_FIX32, 1).Handle()), 6u);
  // A frame is four TW_FIX32: 2 + 16 = 18. The string below takes 2 + 256 = 258.
  EXPECT_EQ(plat::MemSize(CCapContainer::MakeOneValueFrame(TW_FRAME{}).Handle()), 18u);
  EXPECT_EQ(plat::MemSize(CCapContainer::MakeOneValueString(TWTY_STR255, "x").Handle()), 258u);
  // The number is a count of items, not a first value: five uint16 need 10 bytes. A negative
  // count, as in the last check, gives the null container.
  EXPECT_EQ(plat::MemSize(CCapContainer::MakeArray(TWTY_UINT16, 5).Handle()), 8u + 10);
  // The size does not depend on the number of steps: a 2-byte type and five 4-byte fields make 22.
  EXPECT_EQ(plat::MemSize(CCapContainer::MakeRange(TWTY_FIX32, 0, 1, 0.5).Handle()), 22u);
  EXPECT_TRUE(CCapContainer::MakeArray(TWTY_UINT16, -1).IsNull());
}

TEST_F(ContainerTest, RangeCountsItsStepsAndSnapsValuesNearHundredths) {
  CCapContainer r = CCapContainer::MakeRange(TWTY_FIX32, -1000, 1000, 250);
  // 2000 / 250 = 8 steps, and both ends count, so 9 values.
  EXPECT_EQ(r.GetCount(), 9);
  EXPECT_EQ(r.GetCurrentValue(), -1000);
  EXPECT_EQ(r.GetDefaultValue(), -1000);
  CCapContainer scaling = CCapContainer::MakeRange(TWTY_FIX32, 0.25, 4, 0.0048828125);
  // 3.75 / 0.0048828125 = 768 steps, so 769 values and a last index of 768.
  EXPECT_EQ(scaling.GetCount(), 769);
  EXPECT_EQ(scaling.GetValue(768), 4);
  // (1.0 - 0.25) / 0.0048828125 = 153.6, which rounds to step 154. Find accepts the nearest step
  // here, although its value is not exactly 1.0.
  EXPECT_EQ(scaling.Find(1.0), 154);
  EXPECT_EQ(scaling.GetValue(154), 1.001953125) << "100.195 is more than 0.1 from 100: not snapped";
  // 0.25 + 4 * 5/1024 = 0.26953125: 26.953 is within 0.1 of 27, so it reads 0.27.
  EXPECT_DOUBLE_EQ(scaling.GetValue(4), 0.27);
  // A range whose steps do not reach the maximum exactly still ends at it.
  CCapContainer uneven = CCapContainer::MakeRange(TWTY_INT32, 0, 10, 3);
  // The values are 0, 3, 6, 9 and then 10, the maximum added as a shorter last step.
  EXPECT_EQ(uneven.GetCount(), 5);
  EXPECT_EQ(uneven.GetValue(4), 10);
  // Degenerate ranges hold their minimum only.
  EXPECT_EQ(CCapContainer::MakeRange(TWTY_INT32, 0, 10, 0).GetCount(), 1);
  // A maximum below the minimum is treated like a step of 0.
  EXPECT_EQ(CCapContainer::MakeRange(TWTY_INT32, 10, 0, 1).GetCount(), 1);
}

TEST_F(ContainerTest, FindAndFindNearest) {
  CCapContainer range = CCapContainer::MakeRange(TWTY_FIX32, -1000, 1000, 250);
  CCapContainer list = CCapContainer::MakeEnumeration(TWTY_FIX32, 200, 300, 400, 600);
  CCapContainer one = CCapContainer::MakeOneValue(TWTY_UINT16, 7);
  // Each case gives the index expected from Find, -1 for no match, and from FindNearest, which
  // always answers here. In the range half a step is 125, so Find accepts -1125 to 1125, both ends
  // included. In the list a match needs the same TW_FIX32: 0.000001 * 65536 is about 0.07 and
  // rounds to 0, but 0.00001 * 65536 is about 0.66 and rounds to 1.
  const struct {
    const CCapContainer* c;
    double value;
    int find, nearest;
  } cases[] = {
      {&range, 120, 4, 4},   // (120 + 1000) / 250 = 4.48: the nearest step, although GetValue(4) is 0
      {&range, 1124, 8, 8},  // inside half a step above the maximum
      {&range, 1126, -1, 8}, {&range, -5000, -1, 0}, {&range, -1125, 0, 0},
      {&list, 300.000001, 1, 1},  // equal at TW_FIX32 precision
      {&list, 300.00001, -1, 1},  // Frac 1: a different TW_FIX32
      {&list, 350, -1, 1},        // 300 and 400 are equally far: the earlier wins
      {&list, 9999, -1, 3},       {&one, 7, 0, 0},   {&one, 8, -1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.c->Find(c.value), c.find) << c.value;
    EXPECT_EQ(c.c->FindNearest(c.value), c.nearest) << c.value;
  }
  // Index 4 stands for -1000 + 4 * 250 = 0.
  EXPECT_EQ(range.GetNearestValue(120), 0);
  EXPECT_EQ(list.GetNearestValue(560), 600);
}

TEST_F(ContainerTest, RangeLookupOutsideTheBandMatchesComparingEveryStep) {
  // Outside the band of half a step a range compares only the steps next to the value; the result
  // must be that of comparing every step at TW_FIX32 precision.
  const CCapContainer ranges[] = {
      CCapContainer::MakeRange(TWTY_FIX32, 0.25, 4, 0.0048828125),
      CCapContainer::MakeRange(TWTY_FIX32, 0, 0.0995, 0.0015),
      CCapContainer::MakeRange(TWTY_FIX32, -0.01, 0.01, 1.0 / 65536),
      CCapContainer::MakeRange(TWTY_INT16, -10, 10, 3),
  };
  for (const CCapContainer& r : ranges) {
    const int count = r.GetCount();
    // The sweep starts 0.01 below the minimum and ends 0.01 above the maximum. Its step of 0.00003
    // is about two units of TW_FIX32, whose unit is 1/65536.
    for (double v = r.GetMin() - 0.01; v <= r.GetMax() + 0.01; v += 0.00003) {
      // Inside the band Find rounds to a step, so comparing for equality would give another answer
      // there. For the first range half a step is about 0.0024, which leaves roughly 0.24 to
      // 0.2476 and 4.0024 to 4.01.
      if (r.GetMin() - r.GetStep() / 2 <= v && v <= r.GetMax() + r.GetStep() / 2) continue;
      int expected = -1;
      // The first match wins. GetValue reads values close to a hundredth as that hundredth, so
      // with very small steps several neighbouring indices read alike, and Find must return the
      // lowest.
      for (int i = 0; i < count && expected < 0; ++i) {
        if (EqualAtFix32Precision(v, r.GetValue(i))) expected = i;
      }
      ASSERT_EQ(r.Find(v), expected) << v << " in a range of " << count;
    }
  }
}

TEST_F(ContainerTest, InsertMovesTheMarksThatFollowAndGrowsTheHandle) {
  CCapContainer e = CCapContainer::MakeEnumeration(TWTY_UINT16, 10, 20, 30);
  // The current mark is on 30 and the default on 10. The marks must stay with their items, not
  // with their positions, through the insertions below.
  ASSERT_TRUE(e.SetCurrentIndex(2));
  // 15 goes in front of index 1. The current mark moves from 2 to 3, while the default at 0 lies
  // before the new item and stays.
  ASSERT_TRUE(e.Insert(1, 15));
  EXPECT_EQ(e.GetCount(), 4);
  EXPECT_EQ(e.GetValue(0), 10);
  EXPECT_EQ(e.GetValue(1), 15);
  EXPECT_EQ(e.GetValue(2), 20);
  EXPECT_EQ(e.GetValue(3), 30);
  EXPECT_EQ(e.GetCurrentIndex(), 3);
  EXPECT_EQ(e.GetDefaultIndex(), 0);
  EXPECT_EQ(e.GetCurrentValue(), 30);
  // An index outside the list appends; the marks stay.
  ASSERT_TRUE(e.Insert(99, 40));
  EXPECT_EQ(e.GetValue(4), 40);
  EXPECT_EQ(e.GetCurrentIndex(), 3);
  // Inserting at a mark moves it too.
  ASSERT_TRUE(e.Insert(0, 5));
  // The new item takes index 0, so both marks move up by one and still point to 30 and 10.
  EXPECT_EQ(e.GetCurrentIndex(), 4);
  EXPECT_EQ(e.GetDefaultIndex(), 1);
  // Many insertions: the handle grows and every value is kept.
  CCapContainer a = CCapContainer::MakeArray(TWTY_UINT32, 0);
  // Index -1 lies outside the list and therefore appends. Values from 100000 up do not fit 16
  // bits, so an item cut to a smaller width would show.
  for (int i = 0; i < 500; ++i) ASSERT_TRUE(a.Insert(-1, 100000.0 + i));
  ASSERT_EQ(a.GetCount(), 500);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(a.GetValue(i), 100000.0 + i);
  EXPECT_GE(a.ByteSize(), 8u + 500 * 4);
  // Add keeps values unique.
  EXPECT_TRUE(a.Add(100007));
  // 100007 is already at index 7, so Add reports success without a second entry.
  EXPECT_EQ(a.GetCount(), 500);
  // A range has no stored items to move and a one-value has room for just one, so both refuse.
  EXPECT_FALSE(CCapContainer::MakeRange(TWTY_INT32, 0, 9, 1).Insert(0, 3));
  EXPECT_FALSE(CCapContainer::MakeOneValue(TWTY_INT32, 1).Insert(0, 3));
}

TEST_F(ContainerTest, CopiesShareOneHandleUntilOneOfThemChanges) {
  CCapContainer original = CCapContainer::MakeEnumeration(TWTY_FIX32, 200, 300, 400, 600);
  CCapContainer copy = original;
  EXPECT_TRUE(copy.SharesBlockWith(original));
  EXPECT_EQ(copy.Handle(), original.Handle());
  // SetCurrent finds 400 at index 2 and writes the mark. The copy must get its own block before
  // that write, or the original would change too.
  ASSERT_TRUE(copy.SetCurrent(400));
  EXPECT_FALSE(copy.SharesBlockWith(original));
  EXPECT_EQ(copy.GetCurrentValue(), 400);
  EXPECT_EQ(original.GetCurrentValue(), 200);
  // Every writer separates the copy, including those on other kinds.
  const struct {
    const char* what;
    // Lambdas without captures convert to this plain function pointer. The result is the writer's
    // own success; Scale returns nothing, so its entry returns true.
    bool (*change)(CCapContainer&);
  } writers[] = {
      {"SetValue", [](CCapContainer& c) { return c.SetValue(0, 5); }},
      {"Insert", [](CCapContainer& c) { return c.Insert(0, 5); }},
      {"SetDefaultIndex", [](CCapContainer& c) { return c.SetDefaultIndex(2); }},
      {"Scale", [](CCapContainer& c) { c.Scale(2); return true; }},
  };
  for (const auto& w : writers) {
    // A new share for each writer, since the previous one has already separated. Checking the
    // original's first value, count and default shows a write that reached the shared block.
    CCapContainer second = original;
    ASSERT_TRUE(w.change(second)) << w.what;
    EXPECT_FALSE(second.SharesBlockWith(original)) << w.what;
    EXPECT_EQ(original.GetValue(0), 200) << w.what;
    EXPECT_EQ(original.GetCount(), 4) << w.what;
    EXPECT_EQ(original.GetDefaultIndex(), 0) << w.what;
  }
  // Setting the default that is already set changes nothing and keeps the sharing.
  CCapContainer third = original;
  // Success here means that the mark has the wanted value, not that anything was written.
  EXPECT_TRUE(third.SetDefaultIndex(0));
  EXPECT_TRUE(third.SharesBlockWith(original));
  // Assignment releases the old block and shares the new one.
  third = CCapContainer::MakeOneValue(TWTY_INT16, 3);
  // The reference makes the next line a self-assignment. Releasing the old block before taking the
  // new share would free the value 3 that is read afterwards.
  CCapContainer& same = third;
  third = same;
  EXPECT_EQ(third.GetValue(0), 3);
}

TEST_F(ContainerTest, ScaleConvertsEveryItemOrRangeField) {
  CCapContainer e = CCapContainer::MakeEnumeration(TWTY_FIX32, 200, 300);
  e.Scale(1 / 2.54);
  // 200 / 2.54 is 78.7402. A TW_FIX32 can only store multiples of 1/65536, hence the tolerance.
  EXPECT_NEAR(e.GetValue(0), 78.7402, 1e-4);
  EXPECT_NEAR(e.GetValue(1), 118.1102, 1e-4);
  CCapContainer r = CCapContainer::MakeRange(TWTY_INT16, 10, 100, 10);
  // Minimum, maximum, step and current must scale together: 5 to 50 by 5 still has the ten values
  // of 10 to 100 by 10.
  r.Scale(0.5);
  EXPECT_EQ(r.GetMin(), 5);
  EXPECT_EQ(r.GetMax(), 50);
  EXPECT_EQ(r.GetStep(), 5);
  EXPECT_EQ(r.GetCurrentValue(), 5);
  CCapContainer i = CCapContainer::MakeOneValue(TWTY_INT16, 7);
  i.Scale(0.5);
  // 7 * 0.5 = 3.5, stored as 3.
  EXPECT_EQ(i.GetValue(0), 3) << "integer items truncate";
}

TEST_F(ContainerTest, MarksOfEnumerationsAndRanges) {
  CCapContainer r = CCapContainer::MakeRange(TWTY_FIX32, 0.25, 4, 0.0048828125);
  // The mark goes to step 154, the one Find gives for 1.0, and its grid value is what reads back.
  ASSERT_TRUE(r.SetCurrent(1.0));
  EXPECT_EQ(r.GetCurrentValue(), 1.001953125) << "the current is the grid value found";
  ASSERT_TRUE(r.SetDefault(4));
  EXPECT_EQ(r.GetDefaultValue(), 4);
  // 5 lies more than half a step above the maximum of 4, so there is no index to set.
  EXPECT_FALSE(r.SetCurrent(5));
  // With 769 values the last index is 768.
  EXPECT_FALSE(r.SetCurrentIndex(769));
  CCapContainer e = CCapContainer::MakeEnumeration(TWTY_UINT16, 1, 2, 3);
  EXPECT_FALSE(e.SetCurrent(4));
  // A refused value leaves the mark where it was.
  EXPECT_EQ(e.GetCurrentIndex(), 0);
  EXPECT_FALSE(e.SetCurrentIndex(3));
  EXPECT_FALSE(e.SetCurrentIndex(-1));
  // Arrays and one-values carry no current mark, so even index 0 is refused.
  EXPECT_FALSE(CCapContainer::MakeArray(TWTY_UINT16, 2).SetCurrentIndex(0));
  EXPECT_FALSE(CCapContainer::MakeOneValue(TWTY_UINT16, 2).SetCurrentIndex(0));
  // The values of a range follow from its fields, so a single one cannot be set.
  EXPECT_FALSE(CCapContainer::MakeRange(TWTY_UINT16, 0, 2, 1).SetValue(0, 1));
  // The default as a one-value of the same item type.
  ASSERT_TRUE(e.SetDefaultIndex(2));
  CCapContainer d = e.DefaultAsOneValue();
  EXPECT_TRUE(d.IsOneValue());
  EXPECT_EQ(d.GetItemType(), TWTY_UINT16);
  EXPECT_EQ(d.GetValue(0), 3);
  EXPECT_EQ(r.DefaultAsOneValue().GetValue(0), 4);
  // An array has no default; the result is then a one-value of 0, not the null container.
  EXPECT_EQ(CCapContainer::MakeArray(TWTY_INT32, 1).DefaultAsOneValue().GetValue(0), 0);
}

TEST_F(ContainerTest, StringsAndFrames) {
  std::string forty(40, 'x');
  // The letters run in order, so a shifted or misplaced copy would differ. At 40 characters the
  // text is longer than the 34 bytes of the item.
  for (int i = 0; i < 40; ++i) forty[i] = static_cast<char>('a' + i % 26);
  CCapContainer s = CCapContainer::MakeOneValueString(TWTY_STR32, forty.c_str());
  std::vector<uint8_t> b = Bytes(s);
  EXPECT_EQ(std::memcmp(&b[2], forty.data(), 34), 0) << "the first 34 bytes, without terminator";
  std::string text;
  // The item is full and has no terminator, so the read must stop at the item's width and not
  // search for a zero byte.
  ASSERT_TRUE(s.GetString(0, text));
  EXPECT_EQ(text, forty.substr(0, 34));
  ASSERT_TRUE(CCapContainer::MakeOneValueString(TWTY_STR128, "Jane").GetString(0, text));
  EXPECT_EQ(text, "Jane");
  // A number is no string. The text still holds "Jane" before this call, which lets the next check
  // see the emptying.
  EXPECT_FALSE(CCapContainer::MakeOneValue(TWTY_UINT16, 1).GetString(0, text));
  EXPECT_EQ(text, "") << "the string is emptied first";

  // 0x8000 is half of 65536, so the sides are 1.5, 2, 8.5 and 11. Fractions show that both halves
  // of each TW_FIX32 are copied.
  TW_FRAME in{{1, 0x8000}, {2, 0}, {8, 0x8000}, {11, 0}}, out{};
  CCapContainer f = CCapContainer::MakeOneValueFrame(in);
  ASSERT_TRUE(f.GetFrame(0, out));
  EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0);
  EXPECT_FALSE(f.GetFrame(1, out));
  EXPECT_FALSE(f.SetValue(0, 3)) << "frames take no numbers";
  // A one-value too small for a frame is never read as one.
  EXPECT_FALSE(CCapContainer::MakeOneValue(TWTY_UINT16, 1).GetFrame(0, out));
}

TEST_F(ContainerTest, NullContainerAnswersNothing) {
  CCapContainer n;
  EXPECT_TRUE(n.IsNull());
  // The null container reports the one-value kind, so callers have to ask IsNull before they rely
  // on the kind.
  EXPECT_TRUE(n.IsOneValue());
  EXPECT_EQ(n.GetItemType(), -1);
  EXPECT_EQ(n.GetCount(), -1);
  // -1 is also a possible item value, so this answer alone does not prove that the container is
  // null.
  EXPECT_EQ(n.GetValue(0), -1);
  EXPECT_EQ(n.GetCurrentValue(), -1);
  EXPECT_EQ(n.GetDefaultValue(), -1);
  EXPECT_EQ(n.GetMin(), -1);
  // GetValue answers -1 here, yet looking for -1 must not match that answer: the result is the
  // "not found" index.
  EXPECT_EQ(n.Find(-1), -1);
  EXPECT_EQ(n.FindNearest(0), -1);
  EXPECT_FALSE(n.SetValue(0, 1));
  EXPECT_FALSE(n.Insert(0, 1));
  EXPECT_FALSE(n.SetCurrent(-1));
  n.Scale(2);
  CCapContainer copy = n;
  EXPECT_TRUE(copy.IsNull());
  TW_CAPABILITY cap{ICAP_PIXELTYPE, 0, nullptr};
  // Handing over a null container succeeds and leaves a null handle, so success does not promise
  // that there is data.
  ASSERT_TRUE(n.CopyToCapability(cap));
  EXPECT_EQ(cap.ConType, TWON_ONEVALUE);
  EXPECT_EQ(HandleIn(cap), nullptr);
}

TEST_F(ContainerTest, CopyToCapabilityHandsOverAFreshCopyAndFreesTheOldHandle) {
  CCapContainer e = CCapContainer::MakeEnumeration(TWTY_UINT16, 1, 2);
  // The capability arrives with a block of its own. CopyToCapability must free it before storing
  // the new one, or the fixture counts a leak.
  TW_CAPABILITY cap{ICAP_PIXELTYPE, TWON_ONEVALUE, plat::MemAlloc(6)};
  ASSERT_TRUE(e.CopyToCapability(cap));
  EXPECT_EQ(cap.ConType, TWON_ENUMERATION);
  ASSERT_NE(HandleIn(cap), nullptr);
  // The application will free the handle it receives, so it must not be the container's own block.
  EXPECT_NE(HandleIn(cap), e.Handle());
  CCapContainer back = CCapContainer::FromCapability(cap);
  EXPECT_EQ(back.GetCount(), 2);
  EXPECT_EQ(back.GetValue(1), 2);
  EXPECT_NE(back.Handle(), HandleIn(cap)) << "the application keeps its own handle";
  plat::MemFree(cap.hContainer);  // the application frees what it received
}

struct Received {
  const char* what;
  TW_UINT16 conType;
  std::vector<uint8_t> bytes;
  // Whether FromCapability should give a container, or else the null one.
  bool usable;
};

std::vector<Received> ReceivedContainers() {
  std::vector<Received> out;
  auto make = [&](const char* what, TW_UINT16 conType, size_t size, uint16_t itemType, uint32_t numItems,
                  bool usable) {
    // What is not set below stays zero, so marks and items are 0 and only the size, type and count
    // decide.
    std::vector<uint8_t> b(size, 0);
    // The one-byte case has no room for a type.
    if (size >= 2) Put16(b, 0, itemType);
    // Only enumerations and arrays have an item count at byte 2; in the other kinds those bytes
    // are data.
    if (size >= 6 && (conType == TWON_ENUMERATION || conType == TWON_ARRAY)) Put32(b, 2, numItems);
    out.push_back({what, conType, b, usable});
  };
  // 14 + 4 * 2 = 22 bytes fit exactly; one item more, in the next case, needs 24.
  make("enumeration of 4 uint16 in 22 bytes", TWON_ENUMERATION, 22, TWTY_UINT16, 4, true);
  make("enumeration claiming 5 uint16 in 22 bytes", TWON_ENUMERATION, 22, TWTY_UINT16, 5, false);
  make("enumeration header cut short", TWON_ENUMERATION, 12, TWTY_UINT16, 0, false);
  // An array's items start at byte 6: 6 + 2 * 4 = 14.
  make("array of 2 fix32 in 14 bytes", TWON_ARRAY, 14, TWTY_FIX32, 2, true);
  // 0x40000001 * 4 is 0x100000004, which 32 bits cut to 4. With the 6 bytes before the items that
  // would be exactly the 10 given, so the size must be calculated in a wider type.
  make("array whose item bytes overflow 32 bits", TWON_ARRAY, 10, TWTY_FIX32, 0x40000001, false);
  // This count turns negative in a signed 32-bit integer and would then pass a plain "not larger
  // than" check.
  make("array of 2^31 uint8", TWON_ARRAY, 64, TWTY_UINT8, 0x80000000u, false);
  // With a width of 0 every count would seem to fit, so the width itself has to be checked.
  make("enumeration of zero-width items", TWON_ENUMERATION, 64, TWTY_STR1024, 3, false);
  make("enumeration of an unknown item type", TWON_ENUMERATION, 64, 0x55, 3, false);
  make("empty enumeration", TWON_ENUMERATION, 14, TWTY_UINT16, 0, true);
  // A received uint16 needs only 2 + 2 bytes, although MakeOneValue allocates 6.
  make("one-value uint16 in 4 bytes", TWON_ONEVALUE, 4, TWTY_UINT16, 0, true);
  make("one-value str255 in 6 bytes", TWON_ONEVALUE, 6, TWTY_STR255, 0, false);
  // One byte short of 2 + 16, as the range below is one short of 22.
  make("one-value frame in 17 bytes", TWON_ONEVALUE, 17, TWTY_FRAME, 0, false);
  make("range in 21 bytes", TWON_RANGE, 21, TWTY_FIX32, 0, false);
  make("range in 22 bytes", TWON_RANGE, 22, TWTY_FIX32, 0, true);
  make("one byte", TWON_ONEVALUE, 1, 0, 0, false);
  // An unknown kind is accepted if the item type can be read; the readers must cope with it.
  make("unknown kind", 9, 2, TWTY_UINT16, 0, true);
  return out;
}

TEST_F(ContainerTest, ContainerFromAnApplicationIsReadOnlyWithinItsHandle) {
  for (const Received& r : ReceivedContainers()) {
    // The test plays the application: it owns the handle throughout and frees it at the end of the
    // round.
    plat::MemHandle h = HandleOf(r.bytes);
    TW_CAPABILITY cap{ICAP_XRESOLUTION, r.conType, h};
    CCapContainer c = CCapContainer::FromCapability(cap);
    EXPECT_EQ(!c.IsNull(), r.usable) << r.what;
    // Every reader stays inside the copy (AddressSanitizer watches the asan build).
    for (int i = -1; i < 3; ++i) c.GetValue(i);
    c.GetCurrentValue();
    c.GetDefaultValue();
    c.Find(1);
    c.FindNearest(1);
    TW_FRAME f;
    c.GetFrame(0, f);
    std::string s;
    c.GetString(0, s);
    EXPECT_EQ(HandleIn(cap), h) << "the application's handle is never replaced";
    std::vector<uint8_t> after(r.bytes.size());
    // The whole block is read back, so a write to any byte of it would show.
    if (!after.empty()) std::memcpy(after.data(), plat::MemLock(h), after.size());
    plat::MemUnlock(h);
    EXPECT_EQ(after, r.bytes) << r.what << ": the application's container was changed";
    plat::MemFree(h);
  }
  TW_CAPABILITY none{ICAP_XRESOLUTION, TWON_ONEVALUE, nullptr};
  EXPECT_TRUE(CCapContainer::FromCapability(none).IsNull());
}

TEST_F(ContainerTest, AttachingABadHandleFreesItAndGivesTheNullContainer) {
  CCapContainer n(TWON_ONEVALUE, nullptr);
  EXPECT_TRUE(n.IsNull());
  std::vector<uint8_t> b(22, 0);
  Put16(b, 0, TWTY_UINT16);
  Put32(b, 2, 9);  // nine items claimed, four fit
  // This constructor takes the handle over, while FromCapability copies it. It must therefore free
  // a handle it rejects, here because 14 + 9 * 2 = 32 is more than 22, and the test must not free
  // it again.
  CCapContainer bad(TWON_ENUMERATION, HandleOf(b));
  EXPECT_TRUE(bad.IsNull());  // and the fixture sees the handle freed
}

}  // namespace
