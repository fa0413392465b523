#include "ui/win32/about_dlg.h"

#include <cctype>
#include <utility>

#include "resource_ids.h"
#include "ui/win32/white_panel.h"

namespace {
// Words the scanner sends in its attributes, and the texts that say them in the session's language.
struct ScannerWord {
  const char* word;
  unsigned text;
};
constexpr ScannerWord kColourModes[] = {
    {"color", IDS_PIXEL_COLOR}, {"grayscale", IDS_PIXEL_GRAY}, {"monochrome", IDS_PIXEL_BW}, {"auto", IDS_PIXEL_AUTO}};
constexpr ScannerWord kFlags[] = {{"true", IDS_VALUE_YES}, {"false", IDS_VALUE_NO}};

bool SameWord(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return i == a.size() && !b[i];
}

// Each comma-separated item that is a known word becomes its text; others stay as the scanner sent them.
template <size_t N>
std::string TranslateItems(const std::string& value, const ScannerWord (&words)[N]) {
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t end = value.find(',', start);
    std::string item = value.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t first = item.find_first_not_of(' '), last = item.find_last_not_of(' ');
    if (first != std::string::npos) {
      std::string word = item.substr(first, last + 1 - first);
      for (const ScannerWord& w : words) {
        if (!SameWord(word, w.word)) continue;
        std::string text = LoadText(w.text);
        if (!text.empty()) item = item.substr(0, first) + text + item.substr(last + 1);
        break;
      }
    }
    out += item;
    if (end == std::string::npos) return out;
    out += ',';
    start = end + 1;
  }
}

// The line with its value translated when the line was made from the text `format` (one "%s").
template <size_t N>
bool TranslateLine(std::string& line, unsigned format, const ScannerWord (&words)[N]) {
  std::string text = LoadText(format);
  size_t field = text.find("%s");
  if (field == std::string::npos) return false;
  const std::string prefix = text.substr(0, field), suffix = text.substr(field + 2);
  if (line.size() < prefix.size() + suffix.size() || line.compare(0, prefix.size(), prefix) != 0 ||
      line.compare(line.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  std::string value = line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
  line = prefix + TranslateItems(value, words) + suffix;
  return true;
}

// The scanner's lines with its colour modes and its two-sided flag in the session's language.
std::string TranslateDeviceInfo(const std::string& info) {
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t end = info.find('\n', start);
    std::string line = info.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!TranslateLine(line, IDS_INFO_COLOR_MODES, kColourModes)) TranslateLine(line, IDS_INFO_DUPLEX, kFlags);
    out += line;
    if (end == std::string::npos) return out;
    out += '\n';
    start = end + 1;
  }
}
}  // namespace

CAbout::CAbout(HWND parent, std::string version, std::string deviceInfo)
    : CDialog(IDD_ABOUT, parent), m_strVersion(std::move(version)), m_strDeviceInfo(std::move(deviceInfo)) {}

bool CAbout::OnInitDialog() {
  CDialog::OnInitDialog();
  SetItemText(IDC_ABOUT_PRODUCT, LoadText(IDS_PRODUCT_CAPTION));
  SetItemText(IDC_ABOUT_NOTICE, LoadText(IDS_ABOUT_NOTICE));
  SetItemText(IDC_ABOUT_VERSION, m_strVersion);
  // Static text controls want CR LF between lines.
  std::string info;
  for (char c : TranslateDeviceInfo(m_strDeviceInfo)) {
    if (c == '\n') info += '\r';
    info += c;
  }
  SetItemText(IDC_ABOUT_DEVICE_INFO, info);
  SetSmallIcon(IDI_APPLICATION_ICON);
  CenterWindow();
  return true;
}

bool CAbout::OnMessage(UINT msg, WPARAM wParam, LPARAM, INT_PTR& result) {
  switch (msg) {
    // The message's own result travels in DWLP_MSGRESULT; TRUE there says the background is
    // already erased.
    case WM_ERASEBKGND:
      ::SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, TRUE);
      result = EraseWithWhitePanel(m_hWnd, reinterpret_cast<HDC>(wParam), IDC_ABOUT_PANEL);
      return true;
    // For this message the system takes the brush straight from the dialog procedure's return
    // value.
    case WM_CTLCOLORSTATIC:
      result = TransparentOnWhite(reinterpret_cast<HDC>(wParam));
      return true;
    default:
      return false;
  }
}
