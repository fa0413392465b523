// DAT_CUSTOMDSDATA: the source's settings as a text block an application saves and gives back
// later. The block is a header naming the application, the product version and one line per
// supported capability: "<id>=<container text>" with numbers only (no value names).
#include <algorithm>
#include <charconv>
#include <iterator>
#include <cstring>

#include "core/gen_ds.h"
#include "core/product_version.h"
#include "platform/global_memory.h"
#include "settings/container_items.h"
#include "settings/container_text.h"
#include "settings/settings.h"
#include "support/log.h"
#include "support/str_format.h"

namespace {
// Field sizes of one capability line; a longer field is a malformed line.
constexpr size_t kMaxTypeWord = 31;
constexpr size_t kMaxValueText = 4095;

std::string Header(const TW_IDENTITY& app) {
  return StrPrintf("[Settings]\nDataSource=%s\n",
                   std::string(app.ProductName, strnlen(app.ProductName, sizeof app.ProductName)).c_str());
}

bool StartsWith(const std::string& text, const char* prefix) { return text.compare(0, strlen(prefix), prefix) == 0; }

// Replaces every `from` by `to` until none is left.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at > 0 ? at - 1 : 0)) {
    text.replace(at, from.size(), to);
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal integer at text[pos], optionally signed; advances pos.
bool ReadInt(const std::string& text, size_t& pos, long long& out) {
  const char* first = text.data() + pos;
  const char* last = text.data() + text.size();
  auto [end, ec] = std::from_chars(first, last, out);
  if (ec != std::errc() || end == first) return false;
  pos += static_cast<size_t>(end - first);
  return true;
}

// "Version=a.b.c" at the start of text. The numbers are not compared with the product's.
bool ReadVersionLine(const std::string& text) {
  if (!StartsWith(text, "Version=")) return false;
  size_t pos = 8;
  long long part = 0;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (pos >= text.size() || text[pos] != '.') return false;
      ++pos;
    }
    if (!ReadInt(text, pos, part)) return false;
  }
  return true;
}

// The leading number of a value text ("300", "-25.5", "2"); 0 when there is none. The text was
// written with '.' as decimal point, whatever the host's locale.
double LeadingNumber(const std::string& text) {
  double value = 0;
  const char* first = text.data();
  if (!text.empty() && *first == '+') ++first;
  std::from_chars(first, text.data() + text.size(), value);
  return value;
}

// "Frame(l, t, r, b)": four numbers separated by commas, blanks allowed after each comma.
bool ReadFrameText(const std::string& text, double (&numbers)[4]) {
  size_t pos = 6;  // after "Frame("
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (pos >= text.size() || text[pos] != ',') return false;
      ++pos;
    }
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    const char* first = text.data() + pos;
    auto [end, ec] = std::from_chars(first, text.data() + text.size(), numbers[i]);
    if (ec != std::errc() || end == first) return false;
    pos += static_cast<size_t>(end - first);
  }
  return pos < text.size() && text[pos] == ')';
}
}  // namespace

void CGenDS::OnCustomDsData(TW_UINT16 MSG, TW_MEMREF pData) {
  auto* data = static_cast<TW_CUSTOMDSDATA*>(pData);
  if (MSG == MSG_GET) {
    std::string text = Header(m_appIdentity);
    text += StrPrintf("Version=%d.%d.%d\n", kVersionMajor, kVersionMinor, kVersionBuild);
    std::string lines;
    GetCustomData(lines);
    text += lines;
    plat::MemHandle block = plat::MemAllocFixed(text.size() + 1);
    void* p = plat::MemLock(block);
    if (!p) {
      plat::MemFree(block);
      Fail(TWCC_LOWMEMORY);
      return;
    }
    std::memcpy(p, text.c_str(), text.size() + 1);
    plat::MemUnlock(block);
    data->InfoLength = static_cast<TW_UINT32>(text.size());
    data->hData = block;
    return;
  }
  if (MSG != MSG_SET) {
    Fail(TWCC_BADPROTOCOL);
    return;
  }

  // The block is the application's: read no further than its handle reaches.
  const size_t blockSize = plat::MemSize(data->hData);
  const void* p = plat::MemLock(data->hData);
  if (!p || data->InfoLength > blockSize) {
    if (p) plat::MemUnlock(data->hData);
    LogMessage("Custom data refused: length %u, block of %u bytes.\n", static_cast<unsigned>(data->InfoLength),
               static_cast<unsigned>(blockSize));
    Fail(TWCC_BADVALUE);
    return;
  }
  std::string text(static_cast<const char*>(p), data->InfoLength);
  plat::MemUnlock(data->hData);
  // A text that stops at a zero byte ends there.
  text.resize(strnlen(text.c_str(), text.size()));

  // Line ends written as CR LF (a block that passed through a text editor) become LF.
  ReplaceAll(text, "\r\r", "\r");
  ReplaceAll(text, "\r\n", "\n");

  const std::string header = Header(m_appIdentity);
  if (StartsWith(text, header.c_str())) {
    text.erase(0, header.size());
  } else {
    // Another application's block: still applied, but reported. Its header lines are skipped as
    // lines, whatever the length of the other application's name.
    Fail(TWCC_BADVALUE);
    size_t firstEnd = text.find('\n');
    if (StartsWith(text, "[Settings]\n") && firstEnd != std::string::npos &&
        text.compare(firstEnd + 1, 11, "DataSource=") == 0) {
      size_t secondEnd = text.find('\n', firstEnd + 1);
      text.erase(0, secondEnd == std::string::npos ? text.size() : secondEnd + 1);
    } else {
      text.erase(0, std::min(header.size(), text.size()));
    }
  }
  if (!ReadVersionLine(text)) Fail(TWCC_BADVALUE);
  size_t lineEnd = text.find('\n');
  if (lineEnd != std::string::npos) text.erase(0, lineEnd + 1);

  if (!ParseCustomData(text)) Fail(TWCC_BADPROTOCOL);
}

void CGenDS::GetCustomData(std::string& text) {
  CSettings* settings = GetSettings();
  if (!settings) return;
  // Lines are restored in order. These go last, in this order: restoring the paper size sets the
  // frame to that paper's and may turn the orientation back to portrait, so the orientation and
  // the frame chosen after the paper must come after it.
  static const int kLast[] = {ICAP_SUPPORTEDSIZES, ICAP_ORIENTATION, ICAP_FRAMES};
  std::string last[3];
  CCapContainer caps;
  settings->GetSupportedCapsArray(caps);
  for (int i = 0; i < caps.GetCount(); ++i) {
    const int cap = static_cast<int>(caps.GetValue(i));
    CCapContainer current;
    if (!settings->GetCurrentCapability(cap, current) || current.IsNull()) continue;
    std::string line = StrPrintf("%u=%s\n", static_cast<unsigned>(cap), FormatContainer(current, -1).c_str());
    const int* late = std::find(std::begin(kLast), std::end(kLast), cap);
    (late != std::end(kLast) ? last[late - kLast] : text) += line;
  }
  for (const std::string& line : last) text += line;
}

bool CGenDS::SetCustomValue(int capId, const std::string& text) {
  CSettings* settings = GetSettings();
  if (!settings) return false;
  // Lists, ranges and texts are saved for the reader's benefit; only single values come back.
  if (StartsWith(text, "From ") || StartsWith(text, "Array") || StartsWith(text, "Enum") ||
      StartsWith(text, "\"")) {
    return true;
  }
  if (StartsWith(text, "Frame(")) {
    double n[4];
    if (!ReadFrameText(text, n)) return false;
    // The frame was written in the units current when the block was made; the block's ICAP_UNITS
    // line comes before it and has brought those units back.
    TW_FRAME frame{Fix32FromDouble(n[0]), Fix32FromDouble(n[1]), Fix32FromDouble(n[2]), Fix32FromDouble(n[3])};
    settings->SetFrameCapability(capId, frame);
  } else {
    double value = text[0] == 'F' ? 0 : text[0] == 'T' ? 1 : LeadingNumber(text);
    // The text may have been edited: a value the capability does not offer (which MSG_SET would
    // refuse) is left out, so that no combination of settings arises that negotiation cannot make.
    if (settings->IsValueAllowed(capId, value)) settings->SetValue(capId, value);
  }
  OnCapabilityChanged(capId);
  return true;
}

bool CGenDS::ParseCustomData(const std::string& text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    const std::string rest = text.substr(pos);
    pos = end + 1;
    if (line.find_first_not_of(" \t") == std::string::npos) continue;  // blank line

    // "<id>=<type word> <value text>"
    size_t at = 0;
    while (at < line.size() && IsDigit(line[at])) ++at;
    unsigned long long id = 0;
    bool ok = at > 0 && at <= 10 && at < line.size() && line[at] == '=';
    if (ok) {
      std::from_chars(line.data(), line.data() + at, id);
      ok = id <= 0xFFFFFFFFull;
    }
    size_t typeStart = at + 1, typeEnd = typeStart;
    if (ok) {
      while (typeEnd < line.size() && line[typeEnd] != ' ' && line[typeEnd] != '\t') ++typeEnd;
      ok = typeEnd > typeStart && typeEnd - typeStart <= kMaxTypeWord && typeEnd < line.size();
    }
    size_t valueStart = typeEnd;
    while (ok && valueStart < line.size() && (line[valueStart] == ' ' || line[valueStart] == '\t')) ++valueStart;
    ok = ok && valueStart < line.size() && line.size() - valueStart <= kMaxValueText;
    if (!ok) {
      LogMessage("Parse error in custom data at: %s\n", rest.substr(0, 200).c_str());
      return false;
    }
    const std::string value = line.substr(valueStart);
    if (!SetCustomValue(static_cast<int>(id), value)) {
      LogMessage("SetCustomData(%u, %s) failed.\n", static_cast<unsigned>(id), value.c_str());
      return false;
    }
  }
  return true;
}
