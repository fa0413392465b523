// The triplet trace: names of TWAIN numbers, the data of each triplet, and which calls are written.
#include "core/trace.h"
#include "twain/twain_names.h"
#include "settings/container_items.h"
#include "core_fixture.h"

namespace {

// The form of the fallback differs by kind of number: data group 4 becomes DG_0004 and return code
// 8 becomes TWRC_0008, but message 4 is written as bare digits. Condition code 24 gives CC_0018,
// as 24 is 0x18.
TEST(TwainNames, NumbersWithoutNamesAreWrittenInHex) {
  EXPECT_EQ(DataGroupName(DG_CONTROL), "CONTROL");
  EXPECT_EQ(DataGroupName(4), "DG_0004");
  EXPECT_EQ(DataTypeName(DAT_IMAGEMEMXFER), "IMAGEMEMXFER");
  // A number can have a constant in the TWAIN headers and still have no name in the trace, so
  // DAT_CUSTOMDSDATA appears as its hex value.
  EXPECT_EQ(DataTypeName(DAT_CUSTOMDSDATA), "DAT_000c");
  EXPECT_EQ(DataTypeName(DAT_EVENT), "DAT_0002");
  EXPECT_EQ(MessageName(0x0801), "CHANGEDIRECTORY");
  EXPECT_EQ(MessageName(0x0004), "0004");
  EXPECT_EQ(ReturnCodeName(TWRC_XFERDONE), "XFERDONE");
  EXPECT_EQ(ReturnCodeName(8), "TWRC_0008");
  EXPECT_EQ(ConditionCodeShortName(7), "7");
  EXPECT_EQ(ConditionCodeShortName(TWCC_CHECKDEVICEONLINE), "CHECKDEVICEONLINE");
  EXPECT_EQ(ConditionCodeShortName(24), "CC_0018");
  EXPECT_EQ(ConditionCodeName(TWCC_SEQERROR), "TWCC_SEQERROR");
  EXPECT_EQ(CapabilityName(ICAP_JPEGQUALITY), "ICAP_JPEGQUALITY");
  EXPECT_EQ(CapabilityName(0x9106), "CAP_0x9106");
  EXPECT_EQ(ItemTypeName(TWTY_UNI512), "uni512");
  EXPECT_EQ(ItemTypeName(15), "<type 0xf?>");
  EXPECT_EQ(ValueName(ICAP_COMPRESSION, 12), "TWCP_BITFIELDS");
  // ValueName has no hex fallback: an unknown value, or a capability whose values are not named,
  // gives an empty string.
  EXPECT_EQ(ValueName(ICAP_COMPRESSION, 13), "");
  EXPECT_EQ(ValueName(CAP_LANGUAGE, 8), "") << "Italian has no name";
  EXPECT_EQ(ValueName(ICAP_XRESOLUTION, 1), "");
}

// The same structure is formatted for the moment before and after a call, and an empty text means
// nothing is shown then. Data the application passes in appears before the call, and data the
// source fills in appears after it. DAT_IMAGELAYOUT shows both directions: MSG_SET prints only
// before, MSG_GET only after.
TEST(TraceData, EachStructureBeforeAndAfter) {
  TW_IMAGEINFO info{};
  info.XResolution = Fix32FromDouble(300);
  // Halves and quarters are exact in the 16-bit fraction of a TW_FIX32, so 150.5 prints as 150.50
  // without rounding trouble.
  info.YResolution = Fix32FromDouble(150.5);
  info.ImageWidth = 2480;
  info.ImageLength = 3508;
  info.SamplesPerPixel = 3;
  // Three samples are set but the text lists four entries, so the unused fourth appears as 0.
  info.BitsPerSample[0] = info.BitsPerSample[1] = info.BitsPerSample[2] = 8;
  info.BitsPerPixel = 24;
  info.PixelType = TWPT_RGB;
  info.Compression = TWCP_NONE;
  TW_IMAGELAYOUT layout{{Fix32FromDouble(0), Fix32FromDouble(0.25), Fix32FromDouble(8.5), Fix32FromDouble(11)}, 1, 2, 3};
  TW_IMAGEMEMXFER mem{};
  mem.Compression = TWCP_NONE;
  mem.BytesPerRow = 7440;
  mem.Columns = 2480;
  mem.Rows = 10;
  mem.YOffset = 20;
  mem.BytesWritten = 74400;
  // The structure holds minimum, maximum and preferred size in that order, while the text puts the
  // maximum first. Three different numbers would reveal a mix-up.
  TW_SETUPMEMXFER setup{1024, 65536, 32768};
  TW_PENDINGXFERS pending{2, 0};
  TW_USERINTERFACE ui{1, 0, reinterpret_cast<TW_HANDLE>(0x1234)};
  // The handle is padded to the pointer width, giving 16 hex digits in a 64-bit build and 8 in a
  // 32-bit one.
  const std::string hParent = sizeof(void*) == 8 ? "0x0000000000001234" : "0x00001234";
  const std::string layoutText = "{ Frame(0.00, 0.25, 8.50, 11.00) Doc=1, Page=2, Frame=3 }";

  const struct {
    TW_UINT16 dat, msg;
    void* data;
    bool after;
    std::string text;
  } cases[] = {
      {DAT_IMAGEINFO, MSG_GET, &info, false, ""},
      {DAT_IMAGEINFO, MSG_GET, &info, true,
       "\n{ XResolution=300.00, YResolution=150.50\n  ImageWidth=2480, ImageLength=3508\n  SamplesPerPixel=3, "
       "BitsPerSample=[8 8 8 0], BitsPerPixel=24\n  Planar=FALSE, PixelType=TWPT_RGB, Compression=TWCP_NONE\n} "},
      {DAT_IMAGELAYOUT, MSG_SET, &layout, false, layoutText},
      {DAT_IMAGELAYOUT, MSG_SET, &layout, true, ""},
      {DAT_IMAGELAYOUT, MSG_GET, &layout, false, ""},
      {DAT_IMAGELAYOUT, MSG_GET, &layout, true, layoutText},
      {DAT_IMAGEMEMXFER, MSG_GET, &mem, true,
       "{ Compression=TWCP_NONE, BytesPerRow=7440, Columns=2480, Rows=10, XOffset=0, YOffset=20, BytesWritten=74400 }"},
      {DAT_SETUPMEMXFER, MSG_GET, &setup, true, "{ MaxBufSize=65536, MinBufSize=1024, Preferred=32768 }"},
      {DAT_PENDINGXFERS, MSG_ENDXFER, &pending, false, ""},
      {DAT_PENDINGXFERS, MSG_ENDXFER, &pending, true, "{Count=2,EOJ=0}"},
      {DAT_USERINTERFACE, MSG_ENABLEDS, &ui, false, "{ShowUI=1, ModalUI=0, hParent=" + hParent + "}"},
      {DAT_USERINTERFACE, MSG_ENABLEDS, &ui, true, ""},
      {DAT_STATUS, MSG_GET, nullptr, true, "NULL"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatTraceData(c.dat, c.msg, c.data, c.after), c.text) << DataTypeName(c.dat) << " " << c.after;
  }

  TW_IDENTITY id{};
  id.Version.MajorNum = 1;
  id.Version.MinorNum = 3;
  std::strcpy(id.Version.Info, "1.03.29");
  std::strcpy(id.Manufacturer, "Maker");
  std::strcpy(id.ProductFamily, "Family");
  // The formatter must stop by itself after 32 characters, since no zero ends the name.
  std::memset(id.ProductName, 'P', sizeof id.ProductName);  // no terminator
  EXPECT_EQ(FormatIdentity(id), "IDENTITY{1,3 (1.03.29) Maker/Family/" + std::string(32, 'P') + "}");
}

class TraceTest : public CoreTest {};

TEST_F(TraceTest, WhatTheLogShowsOfACall) {
  ASSERT_EQ(Open(), TWRC_SUCCESS);
  Log();
  LogMessage("open\n");  // the trace writes only into an open log
  TW_STATUS status{};
  // Message 4 has no name, so this call shows the bare digits in the trace and also ends in a
  // known failure, BADPROTOCOL, for the closing line.
  EXPECT_EQ(Control(DAT_STATUS, 0x0004, &status), TWRC_FAILURE);
  TW_CAPABILITY cap{ICAP_PIXELTYPE, TWON_ONEVALUE, nullptr};
  // The container is built in cap.hContainer and belongs to the test, which frees it after the
  // call.
  CCapContainer::MakeOneValue(TWTY_UINT16, TWPT_RGB).CopyToCapability(cap);
  Control(DAT_CAPABILITY, MSG_SET, &cap);
  plat::MemFree(cap.hContainer);
  std::string log = Log();
  // A traced call writes two lines: one before it runs, ending in dots, and one after it with the
  // return and condition codes.
  EXPECT_NE(log.find("     DS(CONTROL, STATUS, 0004, ) ...\n"), std::string::npos) << log;
  EXPECT_NE(log.find("       (CONTROL, STATUS, 0004, ) => (FAILURE,BADPROTOCOL)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("     DS(CONTROL, CAPABILITY, SET, ICAP_PIXELTYPE=uint16 TWPT_RGB) ...\n"), std::string::npos);
  // The line after the call names the capability without its value. The search stops before the
  // codes, so the test does not depend on whether the set succeeded.
  EXPECT_NE(log.find("       (CONTROL, CAPABILITY, SET, ICAP_PIXELTYPE) => ("), std::string::npos) << log;

  TW_UINT16 twMessage = 0;
  // A line is written again before the event, so that the missing trace cannot be explained by a
  // log that is not open.
  LogMessage("open\n");
  ProcessEvent(&twMessage);
  EXPECT_EQ(Log().find("PROCESSEVENT"), std::string::npos) << "events are never traced";

  ASSERT_EQ(Enable(false), TWRC_SUCCESS);
  LogMessage("open\n");
  // This event does real work, as it takes the source to state 6, and must still leave no trace.
  ProcessEvent(&twMessage);
  TW_CUSTOMDSDATA custom{};
  // Custom data is refused once the source is enabled, which gives a second traced failure,
  // SEQERROR, next to the untraced event.
  EXPECT_EQ(Control(DAT_CUSTOMDSDATA, MSG_GET, &custom), TWRC_FAILURE);
  log = Log();
  EXPECT_EQ(log.find("PROCESSEVENT"), std::string::npos) << log;
  EXPECT_NE(log.find("       (CONTROL, DAT_000c, GET, ) => (FAILURE,SEQERROR)\n"), std::string::npos) << log;
}

}  // namespace
