// The triplet trace: one log line before and one after every triplet that passes Entry.
#include "core/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/gen_ds.h"
#include "core/twain_names.h"
#include "support/log.h"

namespace {
std::string Printf(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

std::string Printf(const char* format, ...) {
  char buf[1024];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return n < 0 ? std::string() : std::string(buf);
}

std::string Str32(const TW_STR32& s) { return std::string(s, strnlen(s, 32)); }

double Fix32ToDouble(const TW_FIX32& f) { return f.Whole + f.Frac / 65536.0; }

std::string NameOnly(const TW_CAPABILITY& cap, bool) { return CapabilityName(cap.Cap); }
CapabilityTraceFormatter g_capFormatter = &NameOnly;

const char* PixelTypeName(int v) {
  static const char* const names[] = {"TWPT_BW",  "TWPT_GRAY", "TWPT_RGB",  "TWPT_PALETTE", "TWPT_CMY",
                                      "TWPT_CMYK", "TWPT_YUV", "TWPT_YUVK", "TWPT_CIEXYZ", "TWPT_LAB"};
  return (v >= 0 && v < 10) ? names[v] : "";
}

const char* CompressionName(unsigned v) {
  static const char* const names[] = {"TWCP_NONE", "TWCP_PACKBITS", "TWCP_GROUP31D", "TWCP_GROUP31DEOL",
                                      "TWCP_GROUP32D", "TWCP_GROUP4", "TWCP_JPEG", "TWCP_LZW",
                                      "TWCP_JBIG", "TWCP_PNG", "TWCP_RLE4", "TWCP_RLE8", "TWCP_BITFIELDS"};
  return v < 13 ? names[v] : "";
}

std::string LayoutText(const TW_IMAGELAYOUT& l) {
  return Printf("{ Frame(%0.2f, %0.2f, %0.2f, %0.2f) Doc=%d, Page=%d, Frame=%d }", Fix32ToDouble(l.Frame.Left),
                Fix32ToDouble(l.Frame.Top), Fix32ToDouble(l.Frame.Right), Fix32ToDouble(l.Frame.Bottom),
                static_cast<int>(l.DocumentNumber), static_cast<int>(l.PageNumber), static_cast<int>(l.FrameNumber));
}
}  // namespace

void SetCapabilityTraceFormatter(CapabilityTraceFormatter formatter) {
  g_capFormatter = formatter ? formatter : &NameOnly;
}

std::string FormatIdentity(const TW_IDENTITY& id) {
  return "IDENTITY{" + std::to_string(id.Version.MajorNum) + "," + std::to_string(id.Version.MinorNum) + " (" +
         Str32(id.Version.Info) + ") " + Str32(id.Manufacturer) + "/" + Str32(id.ProductFamily) + "/" +
         Str32(id.ProductName) + "}";
}

std::string FormatTraceData(TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData, bool after) {
  if (!pData) return "NULL";
  switch (DAT) {
    case DAT_CAPABILITY: {
      const auto& cap = *static_cast<const TW_CAPABILITY*>(pData);
      bool withValue = (MSG == MSG_SET) != after;
      return g_capFormatter(cap, withValue);
    }
    case DAT_PENDINGXFERS: {
      if (!after) return {};
      const auto& p = *static_cast<const TW_PENDINGXFERS*>(pData);
      return Printf("{Count=%u,EOJ=%u}", p.Count, static_cast<unsigned>(p.EOJ));
    }
    case DAT_SETUPMEMXFER: {
      if (!after || MSG != MSG_GET) return {};
      const auto& s = *static_cast<const TW_SETUPMEMXFER*>(pData);
      return Printf("{ MaxBufSize=%u, MinBufSize=%u, Preferred=%u }", static_cast<unsigned>(s.MaxBufSize),
                    static_cast<unsigned>(s.MinBufSize), static_cast<unsigned>(s.Preferred));
    }
    case DAT_USERINTERFACE: {
      if (after) return {};
      const auto& u = *static_cast<const TW_USERINTERFACE*>(pData);
      return Printf("{ShowUI=%d, ModalUI=%d, hParent=0x%08x}", u.ShowUI, u.ModalUI,
                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(u.hParent)));
    }
    case DAT_IMAGEINFO: {
      if (!after || MSG != MSG_GET) return {};
      const auto& i = *static_cast<const TW_IMAGEINFO*>(pData);
      return Printf(
          "\n{ XResolution=%0.2f, YResolution=%0.2f\n  ImageWidth=%d, ImageLength=%d\n  SamplesPerPixel=%d, "
          "BitsPerSample=[%d %d %d %d], BitsPerPixel=%d\n  Planar=%s, PixelType=%s, Compression=%s\n} ",
          Fix32ToDouble(i.XResolution), Fix32ToDouble(i.YResolution), static_cast<int>(i.ImageWidth),
          static_cast<int>(i.ImageLength), i.SamplesPerPixel, i.BitsPerSample[0], i.BitsPerSample[1],
          i.BitsPerSample[2], i.BitsPerSample[3], i.BitsPerPixel, i.Planar ? "TRUE" : "FALSE",
          PixelTypeName(i.PixelType), CompressionName(i.Compression));
    }
    case DAT_IMAGELAYOUT:
      if ((MSG == MSG_SET) == after) return {};
      return LayoutText(*static_cast<const TW_IMAGELAYOUT*>(pData));
    case DAT_IMAGEMEMXFER: {
      if (!after || MSG != MSG_GET) return {};
      const auto& m = *static_cast<const TW_IMAGEMEMXFER*>(pData);
      return Printf("{ Compression=%s, BytesPerRow=%u, Columns=%u, Rows=%u, XOffset=%u, YOffset=%u, BytesWritten=%u }",
                    CompressionName(m.Compression), static_cast<unsigned>(m.BytesPerRow),
                    static_cast<unsigned>(m.Columns), static_cast<unsigned>(m.Rows),
                    static_cast<unsigned>(m.XOffset), static_cast<unsigned>(m.YOffset),
                    static_cast<unsigned>(m.BytesWritten));
    }
    default:
      return {};
  }
}

void CGenDS::TraceCall(pTW_IDENTITY, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData) {
  if (MSG == MSG_PROCESSEVENT || !IsLogOpen()) return;
  LogMessage("     DS(%s, %s, %s, %s) ...\n", DataGroupName(DG).c_str(), DataTypeName(DAT).c_str(),
             MessageName(MSG).c_str(), FormatTraceData(DAT, MSG, pData, false).c_str());
}

void CGenDS::TraceResult(pTW_IDENTITY, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData) {
  if (MSG == MSG_PROCESSEVENT || !IsLogOpen()) return;
  LogMessage("       (%s, %s, %s, %s) => (%s,%s)\n", DataGroupName(DG).c_str(), DataTypeName(DAT).c_str(),
             MessageName(MSG).c_str(), FormatTraceData(DAT, MSG, pData, true).c_str(),
             ReturnCodeName(static_cast<TW_UINT16>(m_nReturnCode)).c_str(),
             ConditionCodeShortName(static_cast<TW_UINT16>(m_nConditionCode)).c_str());
}
