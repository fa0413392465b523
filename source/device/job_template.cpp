/*
 * Fills in an XML job template by inserting values in front of closing-tag markers.
 * FillJobTemplate edits a working copy through a TemplateEditor, which remembers the first missing
 * marker and turns later searches into no-ops, so an insertion needs no check of its own and the
 * outcome is judged at the end. The caller's text is replaced only when no marker was missing.
 * MediumValue has to run before the head position is written, because it may change the
 * orientation that choice depends on.
 */
#include "device/job_template.h"

#include <cmath>
#include <cstdio>

#include "platform/text_encoding.h"
#include "settings/container_items.h"
#include "settings/my_settings.h"
#include "support/log.h"
#include "twain/twain.h"

namespace {

// Text edits on the template; the first missing marker ends the filling.
class TemplateEditor {
 public:
  explicit TemplateEditor(std::string& text) : m_text(text) {}

  // Inserts value in front of the first occurrence of marker at or after `from`; returns the
  // marker's position before the insertion, or npos (remembering the marker) when it is missing.
  size_t Insert(const std::string& value, const char* marker, size_t from = 0) {
    size_t at = Find(marker, from);
    // The value pushes the marker to the right, so the returned position still works as a lower
    // bound for the next search.
    if (at != std::string::npos) m_text.insert(at, value);
    return at;
  }

  size_t Find(const char* marker, size_t from = 0) {
    // After a failure nothing more is searched, which keeps the first missing marker from being
    // overwritten by a later one.
    if (!m_missing.empty()) return std::string::npos;
    size_t at = from == std::string::npos ? std::string::npos : m_text.find(marker, from);
    if (at == std::string::npos) m_missing = marker;
    return at;
  }

  bool Failed() const { return !m_missing.empty(); }
  const std::string& Missing() const { return m_missing; }
  std::string& Text() { return m_text; }

 private:
  std::string& m_text;
  std::string m_missing;
};

std::string Format(const char* format, int a) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, a);
  return buf;
}

// Brightness -1000 ... 1000 in steps of 250 to the scanner's levels.
const int kBrightnessLevels[9] = {-100, -100, -60, -30, 0, 30, 60, 100, 100};

// Example: 600 / 250 = 2.4 rounds to 2, index 6, level 60. The clamp keeps out-of-range input
// inside the table: 2000 gives index 12, cut to 8, level 100.
int BrightnessLevel(double brightness) {
  int index = 4 + RoundToInt(brightness / 250);
  if (index < 0) index = 0;
  if (index > 8) index = 8;
  return kBrightnessLevels[index];
}

// Standard media by TWSS_ code: the name, and whether the name carries its own fixed suffix.
struct Medium {
  int twss;
  const char* name;
  bool fixedSuffix;
};
const Medium kMedia[] = {
    {TWSS_A4, "ISO-A4", false},     {TWSS_JISB5, "JIS-B5", false},
    {TWSS_USLETTER, "NA-8.5x11", false},  {TWSS_USLEGAL, "NA-8.5x14SEF", true},
    {TWSS_A5, "ISO-A5", false},           {TWSS_ISOB4, "ISO-B4SEF", true},
    {TWSS_USLEDGER, "NA-11x17SEF", true}, {TWSS_USEXECUTIVE, "NA-7.25x10.5", false},
    {TWSS_A3, "ISO-A3SEF", true},         {TWSS_ISOB5, "ISO-B5", false},
    {TWSS_JISB6, "JIS-B6SEF", true},
};

// The InputMediumSize value; `orient` becomes what the head position is decided with.
std::string MediumValue(const CMySettings& s, int& orient) {
  // Automatic border detection sets the chosen paper size aside; paper modes 1 and 2 still take
  // precedence.
  int size = s.m_bAutoBorderDetection ? TWSS_NONE : s.m_nSupportedSize;
  std::string medium;
  if (s.m_nPaperMode == 1) {
    medium = "Auto";
  } else if (s.m_nPaperMode == 2) {
    medium = "Mixed";
  } else if (size != TWSS_NONE) {
    const char* suffix = orient == TWOR_LANDSCAPE ? "LEF" : "SEF";
    // A size the table lacks leaves medium empty and is written by its dimensions further down.
    for (const Medium& m : kMedia) {
      if (m.twss != size) continue;
      medium = m.name;
      if (m.fixedSuffix) {
        // With orient at 0 the caller picks the Left head position whatever the rotation.
        orient = 0;
      } else {
        medium += suffix;
      }
    }
  } else {
    const FrameRecord& f = s.m_layout.Frame;
    LogMessage("TWSS_NONE: frame=%g,%g,%g,%g\n", f.Left, f.Top, f.Right, f.Bottom);
    if (f.Right < 0 && f.Bottom < 0) {
      LogMessage("TWAIN extension: Activate auto paper detect.\n");
      medium = "Mixed";
    }
  }
  if (!medium.empty()) return "<jt:StandardMediumSize>" + medium + "</jt:StandardMediumSize>";

  // A size of its own, in millimetres.
  double xRes = s.GetXResolution(TWUN_INCHES), yRes = s.GetYResolution(TWUN_INCHES);
  double width, height;
  if (size != TWSS_NONE) {
    FrameRecord paper = s.GetSizeFrame(size);
    paper.ConvertTo(TWUN_CENTIMETERS, xRes, yRes);
    width = paper.Right - paper.Left;
    height = paper.Bottom - paper.Top;
  } else {
    FrameRecord frame = s.m_layout.Frame;
    frame.ConvertTo(TWUN_CENTIMETERS, xRes, yRes);
    width = frame.Right;
    height = frame.Bottom;
  }
  // A square counts as landscape; 3 is the value the caller tests for the Top head position.
  orient = height <= width ? 3 : 0;
  char buf[160];
  // Centimetres times 10 are millimetres, and 0.5 rounds to the nearest: 21.59 becomes 215.9 and
  // prints as 216.
  std::snprintf(buf, sizeof buf,
                "<jt:NonStandardMediumSize jt:w=\"%d\" jt:h=\"%d\" jt:x=\"0\" jt:y=\"0\" jt:unit=\"mm\"/>",
                static_cast<int>(width * 10 + 0.5), static_cast<int>(height * 10 + 0.5));
  return buf;
}

}  // namespace

std::string ScanFolderName(int unit) { return Format("Talvo-Scans-%d", unit); }

// Escaping byte by byte after the conversion works because the bytes of multi-byte UTF-8
// characters are all 0x80 or above. No '<' is left in the result, so a name that spells out a
// closing tag cannot be mistaken for a marker by a later search.
std::string XmlTextValue(const std::string& ansi) {
  std::string utf8 = plat::AnsiToUtf8(ansi);
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      default:
        // Other control characters cannot appear in an XML 1.0 document at all.
        if (static_cast<unsigned char>(c) >= 0x20) out += c;
        break;
    }
  }
  return out;
}

bool FillJobTemplate(std::string& text, const JobTemplateInput& in, const CMySettings& s, std::string& missing) {
  std::string work = text;
  TemplateEditor t(work);
  LogMessage("--- customizing the job template\n");
  t.Insert("Talvo Document Scan", "</jt:CreatedBy>");

  // Delivery address.
  bool v6 = in.localAddress.find(':') != std::string::npos;
  std::string repository;
  char port[16];
  std::snprintf(port, sizeof port, "%d", in.ftpPort);
  if (in.fileTransferMode != 0) {
    repository = (v6 ? "ftp://[" + in.localAddress + "]:" : "ftp://" + in.localAddress + ":") + port;
  } else {
    repository = (v6 ? "smb://[" + in.localAddress + "]/" : "smb://" + in.localAddress + "/") + in.shareName;
  }
  LogMessage("Repository=%s\n", repository.c_str());
  t.Insert(XmlTextValue(repository), "</jt:Repository>");

  // Overlapped processing wraps the former content of the document processing element.
  if (in.useOverlapped && !t.Failed()) {
    const std::string open = "<jt:DocumentProcess>";
    size_t at = work.find(open);
    // The opening tag goes in behind this position, which therefore stays valid as the start of
    // the search for the closing one. A template without the element does not count as a failure.
    if (at != std::string::npos && at > 0) {
      work.insert(at + open.size(), "<jt:Overlapped>\n\t\t\t\t");
      t.Insert("</jt:Overlapped>\n\t\t\t", "</jt:DocumentProcess>", at);
    }
  }

  t.Insert(XmlTextValue(ScanFolderName(in.unit)), "</jt:FolderName>");
  t.Insert(XmlTextValue(in.documentName), "</jt:DocumentName>");

  // Authentication of the delivery.
  size_t method = t.Find("</jt:Method>", t.Find("<jt:AuthInfo>"));
  bool ftp = in.fileTransferMode == 1;
  bool shareAccount = in.fileTransferMode == 0 && !in.shareUser.empty();
  if (ftp || shareAccount) {
    const std::string& user = ftp ? in.ftpUser : in.shareUser;
    const std::string& password = ftp ? in.ftpPassword : in.sharePassword;
    t.Insert("OperatornamePassword", "</jt:Method>", method);
    // Each search starts from the position before, so OperatorName must follow Method and Password
    // must follow OperatorName in the template.
    size_t name = t.Insert(XmlTextValue(user), "</jt:OperatorName>", method);
    t.Insert(XmlTextValue(password), "</jt:Password>", name);
  } else {
    t.Insert("Unauthenticated", "</jt:Method>", method);
  }

  // Scanner resource: colour or black and white.
  size_t resource = t.Find("Acquire/Scanner/", t.Find("<jt:Resources>"));
  size_t end = t.Find("</", resource);
  // Without this check an npos position would make replace throw.
  if (!t.Failed()) {
    // Grey and other types that are not TWPT_BW count as colour.
    work.replace(resource, end - resource, s.m_nPixelType != TWPT_BW ? "Acquire/Scanner/Color" : "Acquire/Scanner/BW");
  }

  int dpi = static_cast<int>(s.GetXResolution(TWUN_INCHES) + 0.5);
  char resolution[48];
  std::snprintf(resolution, sizeof resolution, "%dx%d/dpi", dpi, dpi);
  t.Insert(resolution, "</jt:Resolution>");

  const char* colorMode = s.m_bAutoPixelType               ? "Auto"
                          : s.m_nPixelType == TWPT_BW   ? "BlackAndWhite"
                          : s.m_nPixelType == TWPT_GRAY ? "Grayscale"
                          : s.m_nPixelType == TWPT_RGB  ? "FullColor"
                                                        : "";
  t.Insert(colorMode, "</jt:ColorMode>");

  int orient = s.m_nOrientation;
  int rot = static_cast<int>(s.m_rotation);
  // True for 90 or 270, and also for -90, as the remainder only has to differ from zero.
  bool turned = rot % 180 != 0;
  std::string medium = MediumValue(s, orient);
  LogMessage("Medium=%s\n", medium.c_str());
  t.Insert(medium, "</jt:InputMediumSize>");

  if (orient == 3 && turned) {
    LogMessage("HeadPosition=Top\n");
    t.Insert("Top", "</jt:HeadPosition>");
  } else {
    LogMessage("HeadPosition=Left\n");
    t.Insert("Left", "</jt:HeadPosition>");
  }
  t.Insert(rot == 0 || rot == 180 ? "Portrait" : "Landscape", "</jt:Orientation>");

  if (s.m_bAutoBright) {
    t.Insert("Default", "</jt:Brightness>");
    t.Insert("Default", "</jt:Darkness>");
  } else {
    int b = BrightnessLevel(s.m_brightness);
    LogMessage("Brightness(%d)\n", b);
    t.Insert(Format("%d", b), "</jt:Brightness>");
    LogMessage("Darkness(%d)\n", -b);
    t.Insert(Format("%d", -b), "</jt:Darkness>");
  }
  // Steps of 500 become steps of 50: 1000 / 500 = 2, written as 100.
  t.Insert(s.m_bAutoContrast ? "Default" : Format("%d", RoundToInt(s.m_contrast / 500) * 50), "</jt:Contrast>");
  t.Insert(s.m_bAutoSharpness ? "Default" : Format("%d", s.m_nSharpness / 500 * 50), "</jt:Sharpness>");
  t.Insert(s.m_bAutoSaturation ? "Default" : Format("%d", s.m_nSaturation / 500 * 50), "</jt:Saturation>");

  t.Insert(!s.m_bDuplexEnabled ? "Simplex" : s.m_bFanfold ? "Tumble" : "Duplex", "</jt:Duplex>");

  // Factors become whole percentages; without the 0.5 a product such as 114.99999 would be cut to
  // 114.
  int x = static_cast<int>(s.m_xScaling * 100 + 0.5);
  int y = static_cast<int>(s.m_yScaling * 100 + 0.5);
  // A quarter turn exchanges the axes, so 50 by 100 is written as 100 50.
  if (turned) std::swap(x, y);
  char magnification[96];
  if (x == y) {
    std::snprintf(magnification, sizeof magnification, "<jt:Isotropic>%d</jt:Isotropic>", x);
  } else {
    std::snprintf(magnification, sizeof magnification, "<jt:Anamorphic>%d %d</jt:Anamorphic>", x, y);
  }
  t.Insert(magnification, "</jt:Magnification>");

  static const char* const kImageModes[] = {"Mixed", "Text", "Halftone"};
  // Values outside the table fall back to Mixed, which keeps the index in bounds.
  int documentType = s.m_nDocumentType >= 0 && s.m_nDocumentType <= 2 ? s.m_nDocumentType : 0;
  t.Insert(kImageModes[documentType], "</jt:ImageMode>");
  t.Insert(s.m_bBackgroundElimination ? "true" : "false", "</jt:EnableBackgroundElimination>");
  // The marker is looked for only with this flag, so other templates may lack it.
  if (in.overlappedSupport) t.Insert(s.m_bBleedthruRemoval ? "true" : "false", "</jt:BleedthroughRemoval>");

  if (t.Failed()) {
    missing = t.Missing();
    LogMessage("Job template: marker %s missing; the template is not used.\n", missing.c_str());
    return false;
  }
  LogMessage("--- job template customized.\n");
  text = work;
  return true;
}
