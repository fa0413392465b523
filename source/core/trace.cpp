// The triplet trace: one log line before and one after every triplet that passes Entry.
#include "core/trace.h"

#include <cstdint>
#include <cstring>

#include "core/gen_ds.h"
#include "twain/twain_names.h"
#include "settings/container_items.h"
#include "settings/container_text.h"
#include "support/log.h"
#include "support/str_format.h"

namespace {
// The scan stops at 32 characters, so a field filled to its end without a terminator is cut and
// not read past.
std::string Str32(const TW_STR32& s) { return std::string(s, strnlen(s, 32)); }

std::string LayoutText(const TW_IMAGELAYOUT& l) {
  return StrPrintf("{ Frame(%0.2f, %0.2f, %0.2f, %0.2f) Doc=%d, Page=%d, Frame=%d }", Fix32ToDouble(l.Frame.Left),
                Fix32ToDouble(l.Frame.Top), Fix32ToDouble(l.Frame.Right), Fix32ToDouble(l.Frame.Bottom),
                static_cast<int>(l.DocumentNumber), static_cast<int>(l.PageNumber), static_cast<int>(l.FrameNumber));
}
}  // namespace

std::string FormatIdentity(const TW_IDENTITY& id) {
  return "IDENTITY{" + std::to_string(id.Version.MajorNum) + "," + std::to_string(id.Version.MinorNum) + " (" +
         Str32(id.Version.Info) + ") " + Str32(id.Manufacturer) + "/" + Str32(id.ProductFamily) + "/" +
         Str32(id.ProductName) + "}";
}

// The cast of pData follows DAT alone, so a new case must use the structure TWAIN defines for that
// DAT. "NULL" means the application passed no data. An empty text means there is nothing to show
// on this side of the call, or that the type has no case here.
std::string FormatTraceData(TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData, bool after) {
  if (!pData) return "NULL";
  switch (DAT) {
    case DAT_CAPABILITY: {
      const auto& cap = *static_cast<const TW_CAPABILITY*>(pData);
      // The flag is true before a MSG_SET and after any other message, which is the side where the
      // container carries the values. A MSG_GET, for example, gives false != false before the call
      // and false != true after it.
      return FormatCapabilityForTrace(cap, (MSG == MSG_SET) != after);
    }
    case DAT_PENDINGXFERS: {
      if (!after) return {};
      const auto& p = *static_cast<const TW_PENDINGXFERS*>(pData);
      return StrPrintf("{Count=%u,EOJ=%u}", p.Count, static_cast<unsigned>(p.EOJ));
    }
    case DAT_SETUPMEMXFER: {
      // The source fills this structure, so before the call it holds only what the application
      // left in it.
      if (!after || MSG != MSG_GET) return {};
      const auto& s = *static_cast<const TW_SETUPMEMXFER*>(pData);
      return StrPrintf("{ MaxBufSize=%u, MinBufSize=%u, Preferred=%u }", static_cast<unsigned>(s.MaxBufSize),
                    static_cast<unsigned>(s.MinBufSize), static_cast<unsigned>(s.Preferred));
    }
    case DAT_USERINTERFACE: {
      // This one is input from the application, so it is shown before the call and not repeated
      // after.
      if (after) return {};
      const auto& u = *static_cast<const TW_USERINTERFACE*>(pData);
      // The window handle at full pointer width: 64-bit handles do not fit eight digits.
      return StrPrintf("{ShowUI=%d, ModalUI=%d, hParent=0x%s}", u.ShowUI, u.ModalUI,
                       FormatHandle(u.hParent).c_str());
    }
    case DAT_IMAGEINFO: {
      if (!after || MSG != MSG_GET) return {};
      const auto& i = *static_cast<const TW_IMAGEINFO*>(pData);
      // TW_IMAGEINFO has room for eight samples per pixel; the line shows the first four, the ones
      // GetImageInfo fills from the device.
      return StrPrintf(
          "\n{ XResolution=%0.2f, YResolution=%0.2f\n  ImageWidth=%d, ImageLength=%d\n  SamplesPerPixel=%d, "
          "BitsPerSample=[%d %d %d %d], BitsPerPixel=%d\n  Planar=%s, PixelType=%s, Compression=%s\n} ",
          Fix32ToDouble(i.XResolution), Fix32ToDouble(i.YResolution), static_cast<int>(i.ImageWidth),
          static_cast<int>(i.ImageLength), i.SamplesPerPixel, i.BitsPerSample[0], i.BitsPerSample[1],
          i.BitsPerSample[2], i.BitsPerSample[3], i.BitsPerPixel, i.Planar ? "TRUE" : "FALSE",
          ValueName(ICAP_PIXELTYPE, i.PixelType).c_str(), ValueName(ICAP_COMPRESSION, i.Compression).c_str());
    }
    case DAT_IMAGELAYOUT:
      // MSG_SET is shown before the call, when the frame is the application's request. The other
      // messages are shown after it, when the frame is the answer.
      if ((MSG == MSG_SET) == after) return {};
      return LayoutText(*static_cast<const TW_IMAGELAYOUT*>(pData));
    case DAT_IMAGEMEMXFER: {
      if (!after || MSG != MSG_GET) return {};
      const auto& m = *static_cast<const TW_IMAGEMEMXFER*>(pData);
      return StrPrintf("{ Compression=%s, BytesPerRow=%u, Columns=%u, Rows=%u, XOffset=%u, YOffset=%u, BytesWritten=%u }",
                    ValueName(ICAP_COMPRESSION, m.Compression).c_str(), static_cast<unsigned>(m.BytesPerRow),
                    static_cast<unsigned>(m.Columns), static_cast<unsigned>(m.Rows),
                    static_cast<unsigned>(m.XOffset), static_cast<unsigned>(m.YOffset),
                    static_cast<unsigned>(m.BytesWritten));
    }
    default:
      return {};
  }
}

void CGenDS::TraceCall(pTW_IDENTITY, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData) {
  // Applications hand their window messages to the source through MSG_PROCESSEVENT, which would
  // flood the log. Testing for an open log first also saves building texts that nobody reads.
  if (MSG == MSG_PROCESSEVENT || !IsLogOpen()) return;
  LogMessage("     DS(%s, %s, %s, %s) ...\n", DataGroupName(DG).c_str(), DataTypeName(DAT).c_str(),
             MessageName(MSG).c_str(), FormatTraceData(DAT, MSG, pData, false).c_str());
}

void CGenDS::TraceResult(pTW_IDENTITY, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData) {
  if (MSG == MSG_PROCESSEVENT || !IsLogOpen()) return;
  // The codes come from m_nReturnCode and m_nConditionCode, so this must run after the triplet has
  // set its outcome and before the next call changes it.
  LogMessage("       (%s, %s, %s, %s) => (%s,%s)\n", DataGroupName(DG).c_str(), DataTypeName(DAT).c_str(),
             MessageName(MSG).c_str(), FormatTraceData(DAT, MSG, pData, true).c_str(),
             ReturnCodeName(static_cast<TW_UINT16>(m_nReturnCode)).c_str(),
             ConditionCodeShortName(static_cast<TW_UINT16>(m_nConditionCode)).c_str());
}
