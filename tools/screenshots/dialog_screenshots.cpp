// Renders the configuration dialogs, the progress indicator, the scan dialog and the about box of one
// language into PNG files, for
// the documentation: each dialog is opened as the product opens it, captured from the screen once it
// has painted, and closed. Run under Wine with a display (tools/screenshots/render.sh).
//   dialog_screenshots.exe <ENU|DEU> <output folder> <share listing file>
#include <windows.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/device_settings_probe.h"
#include "config/dev_settings.h"
#include "config/profile.h"
#include "config/win32/config_dlg2.h"
#include "config/win32/ftp_config_dlg.h"
#include "config/win32/smb_config_dlg.h"
#include "config/win32/unit_dlg.h"
#include "core/gen_ds.h"
#include "device/my_device.h"
#include "settings/capability_types.h"
#include "settings/my_settings.h"
#include "ui/indicator.h"
#include "ui/main_dialog2.h"
#include "ui/win32/about_dlg.h"

namespace {

class ShotApp : public CGenDS {
 public:
  explicit ShotApp(const std::string& library) : CGenDS("pelvor.ds"), device(this), dialog(this, &device) {
    m_hLangResourceDLL = ::LoadLibraryA(library.c_str());
    SetRegistryKey("Talvo Corporation");
    settings.SetProbe(&probe);
  }
  CSettings* GetSettings() override { return &settings; }
  CGenDevice* GetDevice() override { return &device; }
  CMainDlgBase* GetMainDialog() override { return &dialog; }

  CMySettings settings;
  CMyDevice device;
  CDeviceSettingsProbe probe{device};
  CMainDialog2 dialog;
};

// The scanner the scan dialog shows: a colour duplex model with a switchable feeder, or a
// black-and-white simplex one.
void ConfigureScanner(ShotApp& app, bool colour) {
  // The one app object is set up three times, colour, black-and-white and colour again, so both
  // branches set or undo the same capabilities and nothing carries over from the previous scanner.
  CMySettings& s = app.settings;
  s.m_bColorCapable = colour;
  s.SetFeederSupport(colour, false, true);
  s.SetDuplexSupport(colour);
  if (colour) {
    s.RegisterCustomCap(0x9110, TWTY_BOOL, kSetOneValue);
    s.RegisterCustomCap(0x9111, TWTY_BOOL, kSetOneValue);
  } else {
    s.RemoveSupportedCap(0x9110);
    s.RemoveSupportedCap(0x9111);
  }
  s.ResetAll();
  CMyDevice& d = app.device;
  d.SetUnit(1);
  d.m_strName = colour ? "Talvo MF 4020 (2nd floor)" : "Reception";
  d.m_bAttributesKnown = true;
  d.m_strModelName = colour ? "MF 4020" : "MB 2010";
  d.m_strVendor = "Talvo Corporation";
  d.m_strNetAddr = colour ? "192.168.10.20" : "scanner-2.example.local";
  d.m_strServiceId = "urn:talvo:scan:4020";
  d.m_strVersion = "2.14.7";
  d.m_strSjfiVersion = "3.0.12";
  d.m_strColorModes = colour ? "color, grayscale, monochrome, auto" : "monochrome";
  d.m_strResolutions = "600x600";
  d.m_strDuplex = colour ? "true" : "false";
  d.m_strFileFormats = "tiff, jpeg";
}

// The result has no trailing backslash, so callers add their own. A path without any backslash
// comes back whole, because substr takes npos as "to the end".
std::string Folder(const std::string& path) { return path.substr(0, path.find_last_of('\\')); }

std::string ExePath() {
  char path[MAX_PATH];
  DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  return std::string(path, n);
}

void PutBig32(std::vector<unsigned char>& out, uint32_t v) {
  // Most significant byte first, as PNG requires: 800 is 0x00000320 and goes out as 00 00 03 20.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

void Chunk(std::vector<unsigned char>& png, const char* type, const std::vector<unsigned char>& data) {
  PutBig32(png, static_cast<uint32_t>(data.size()));
  // The length field counts the data alone, while the checksum covers the type and the data.
  // Remembering the position after the length marks where the checksum starts; for the empty IEND
  // it covers just the four type letters.
  size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  uLong crc = crc32(0, png.data() + start, static_cast<uInt>(png.size() - start));
  PutBig32(png, static_cast<uint32_t>(crc));
}

// Writes 24-bit rows (top-down, RGB) as a PNG file.
bool WritePng(const std::string& path, int width, int height, const std::vector<unsigned char>& rgb) {
  std::vector<unsigned char> raw;
  raw.reserve(static_cast<size_t>(height) * (width * 3 + 1));
  for (int y = 0; y < height; ++y) {
    // Each PNG row starts with a filter byte, 0 meaning unfiltered. That is the + 1 in the reserve
    // above: a 2x2 image takes 2 * (6 + 1) = 14 bytes.
    raw.push_back(0);
    raw.insert(raw.end(), rgb.begin() + static_cast<size_t>(y) * width * 3,
               rgb.begin() + static_cast<size_t>(y + 1) * width * 3);
  }
  // compressBound gives the worst-case size for the buffer. compress2 then overwrites packedSize
  // with the real length, and the resize cuts the unused tail so that it does not end up in the
  // IDAT chunk.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<unsigned char> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) return false;
  packed.resize(packedSize);
  std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<unsigned char> header;
  PutBig32(header, static_cast<uint32_t>(width));
  PutBig32(header, static_cast<uint32_t>(height));
  // Bit depth 8, colour type 2 (RGB without palette or alpha), then the standard compression and
  // filter methods and no interlacing. These must agree with how the rows were packed above.
  header.insert(header.end(), {8, 2, 0, 0, 0});
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", packed);
  Chunk(png, "IEND", {});
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  // fclose stands first so that the file is closed even after a short write. Its result counts
  // too, since buffered data may fail to reach the disk only at this point.
  return std::fclose(f) == 0 && ok;
}

// Copies the window, frame included, from the screen.
bool Capture(HWND hwnd, const std::string& path) {
  if (!hwnd || !::IsWindowVisible(hwnd)) {
    std::printf("FAILED %s: no window on screen\n", path.c_str());
    return false;
  }
  ::RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
  // Wine hands what was painted to the display while the thread takes its messages: take them for a
  // while before reading the screen.
  for (int i = 0; i < 15; ++i) {
    MSG msg;
    // Each round empties the queue and then sleeps 20 ms, so the fifteen rounds take at least 300
    // ms. Dispatching here can also run timer callbacks, which OnTick has to allow for.
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageA(&msg);
    }
    ::Sleep(20);
  }
  // The rectangle is in screen coordinates, which is what the copy from the screen's device
  // context needs as its source position.
  RECT r{};
  ::GetWindowRect(hwnd, &r);
  int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return false;
  HDC screen = ::GetDC(nullptr);
  HDC mem = ::CreateCompatibleDC(screen);
  HBITMAP bitmap = ::CreateCompatibleBitmap(screen, w, h);
  // The previous bitmap is kept so it can be selected back after the copy: GetDIBits must not be
  // called on a bitmap still selected into a device context.
  HGDIOBJ old = ::SelectObject(mem, bitmap);
  ::BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
  ::SelectObject(mem, old);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  // A negative height asks for the top row first, the order WritePng expects; a positive one would
  // give the picture upside down.
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  // DIB rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and gets 16, a
  // width of 4 needs 12 and stays at 12.
  int stride = (w * 3 + 3) & ~3;
  std::vector<unsigned char> bgr(static_cast<size_t>(stride) * h);
  int lines = ::GetDIBits(mem, bitmap, 0, h, bgr.data(), &bi, DIB_RGB_COLORS);
  ::DeleteObject(bitmap);
  ::DeleteDC(mem);
  ::ReleaseDC(nullptr, screen);
  if (lines != h) return false;
  std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The source steps by the padded stride and the target by the bare width, which drops the
      // padding. The bytes are swapped because a DIB stores blue first and PNG red first.
      const unsigned char* s = &bgr[static_cast<size_t>(y) * stride + x * 3];
      unsigned char* d = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
    }
  }
  bool ok = WritePng(path, w, h, rgb);
  std::printf("%s %s (%dx%d)\n", ok ? "wrote" : "FAILED", path.c_str(), w, h);
  return ok;
}

// The enabled top-level dialog of this thread.
BOOL CALLBACK FindDialog(HWND hwnd, LPARAM lParam) {
  char cls[32] = {};
  ::GetClassNameA(hwnd, cls, sizeof cls);
  // "#32770" is the system's window class for dialogs. TRUE moves on to the next window; a dialog
  // disabled by a modal one above it is passed over.
  if (std::strcmp(cls, "#32770") != 0 || !::IsWindowVisible(hwnd) || !::IsWindowEnabled(hwnd)) return TRUE;
  *reinterpret_cast<HWND*>(lParam) = hwnd;
  // Stops the enumeration at the first match.
  return FALSE;
}

// While a modal dialog runs: once it is up, the steps run with its window, then it is cancelled.
std::function<void(HWND)> g_steps;
// Starts true and is only ever cleared, so one failed picture decides the exit code while the
// remaining ones are still taken.
bool g_ok = true;
void CALLBACK OnTick(HWND, UINT, UINT_PTR id, DWORD) {
  HWND dialog = nullptr;
  ::EnumThreadWindows(::GetCurrentThreadId(), FindDialog, reinterpret_cast<LPARAM>(&dialog));
  // With no dialog up yet the timer is left running, and the next tick looks again.
  if (!dialog || !g_steps) return;
  ::KillTimer(nullptr, id);
  // The steps are moved out and the global emptied before they run, because Capture pumps messages
  // and a tick already queued could enter here again; it then finds g_steps empty and returns.
  auto steps = std::move(g_steps);
  g_steps = nullptr;
  steps(dialog);
  ::PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
}

// Blocks until the dialog has closed. The timer belongs to no window, so its ticks arrive through
// the dialog's own message loop, and the system picks the id that OnTick receives and kills. Steps
// may capture the caller's locals by reference, as they run inside DoModal.
void Shoot(CDialog& dialog, const std::function<void(HWND)>& steps) {
  g_steps = steps;
  ::SetTimer(nullptr, 0, 700, OnTick);
  if (dialog.DoModal() == -1) {
    std::printf("FAILED: a dialog could not be created\n");
    g_ok = false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: dialog_screenshots.exe <ENU|DEU> <output folder> <share listing file>\n");
    return 2;
  }
  std::string lang = argv[1], out = argv[2];
  std::string suffix = lang == "DEU" ? "de" : "en";
  std::string dir = Folder(ExePath());
  ShotApp app(dir + "\\pelvor" + lang + ".dll");
  if (!app.ResourceModule()) {
    std::fprintf(stderr, "pelvor%s.dll not found beside the program\n", lang.c_str());
    return 1;
  }
  // The PC's shares come from the stand-in net.exe with the listing given.
  char system[MAX_PATH];
  UINT n = ::GetSystemDirectoryA(system, MAX_PATH);
  ::CopyFileA((dir + "\\net-standin.exe").c_str(), (std::string(system, n) + "\\net.exe").c_str(), FALSE);
  ::SetEnvironmentVariableA("TALVO_NET_LISTING", argv[3]);

  // A small configuration to show.
  DeleteProfileEntry("", "");
  const struct {
    int unit;
    const char* name;
    const char* address;
  } units[] = {{1, "Talvo MF 4020 (2nd floor)", "192.168.10.20"}, {2, "Reception", "scanner-2.example.local"}};
  for (const auto& u : units) {
    CDevSettings s;
    s.SetUnit(u.unit);
    s.Load();
    s.m_strName = u.name;
    s.m_strNetAddr = u.address;
    s.m_strUser = "scan-admin";
    s.m_strPassword = "example";
    s.Save();
  }
  WriteProfileText("Client", "ShareName", "Scans");
  char temp[MAX_PATH];
  ::GetTempPathA(MAX_PATH, temp);
  std::string units3 = std::string(temp) + "talvo-screenshots";
  ::CreateDirectoryA(units3.c_str(), nullptr);
  for (const char* file : {"pelvor.ds", "pelvor2.ds", "pelvor3.ds"}) {
    std::FILE* f = std::fopen((units3 + "\\" + file).c_str(), "wb");
    if (f) std::fclose(f);
  }

  {
    CUnitDlg list(nullptr, units3 + "\\pelvor.ds");
    // As on a PC with a TWAIN source manager: whether the prefix has one differs between the builds.
    list.m_sourceManagerFiles = {units3 + "\\pelvor.ds"};
    Shoot(list, [&](HWND h) { g_ok &= Capture(h, out + "\\unit-list-" + suffix + ".png"); });
  }
  {
    CConfigDlg2 unit(1, nullptr);
    Shoot(unit, [&](HWND h) {
      g_ok &= Capture(h, out + "\\unit-settings-" + suffix + ".png");
      unit.SetPanelExpanded(true);
      g_ok &= Capture(h, out + "\\unit-settings-panel-" + suffix + ".png");
    });
  }
  {
    CFtpConfigDlg ftp(nullptr);
    Shoot(ftp, [&](HWND h) { g_ok &= Capture(h, out + "\\ftp-settings-" + suffix + ".png"); });
  }
  {
    CSmbConfigDlg smb(nullptr);
    Shoot(smb, [&](HWND h) {
      ::SetDlgItemTextA(h, 1022, "scanner");
      ::SetDlgItemTextA(h, 1023, "example");
      g_ok &= Capture(h, out + "\\shared-folder-" + suffix + ".png");
    });
  }
  {
    CIndicator indicator(&app);
    indicator.SetRange(100, 0);
    indicator.SetText(app.FormatResourceString(7, 3, 5));
    indicator.Show();
    // A scan's wait: the indicator pumps the thread's messages while the time passes.
    for (int i = 0; i < 20; ++i) {
      indicator.SetPos(60);
      ::Sleep(25);
    }
    g_ok &= Capture(static_cast<HWND>(indicator.GetSafeHwnd()), out + "\\progress-" + suffix + ".png");
  }
  {
    // The colour scanner with the custom paper size area: the user's stored choices.
    ConfigureScanner(app, true);
    DeleteProfileEntry("Unit1", "");
    WriteProfileNumber("Unit1", "PixelType", 2);
    WriteProfileNumber("Unit1", "AutoPixelType", 0);
    WriteProfileNumber("Unit1", "DuplexEnabled", 1);
    WriteProfileNumber("Unit1", "DocumentType", 1);
    WriteProfileNumber("Unit1", "PaperMode", 1);
    WriteProfileNumber("Unit1", "PaperSize", 0);
    // The custom size is stored in the dialog's unit: centimetres in German, inches in English.
    bool metric = suffix == "de";
    WriteProfileText("Unit1", "Frame.Right", metric ? "21" : "8.5");
    WriteProfileText("Unit1", "Frame.Bottom", metric ? "29.7" : "14");
    WriteProfileNumber("Unit1", "BleedthruRemoval", 1);
    app.dialog.m_bShowUi = true;
    if (app.dialog.Create(nullptr)) {
      app.dialog.ShowWindow();
      g_ok &= Capture(static_cast<HWND>(app.dialog.GetSafeHwnd()), out + "\\scan-colour-" + suffix + ".png");
      app.dialog.DestroyWindow();
    } else {
      std::printf("FAILED: the scan dialog could not be created\n");
      g_ok = false;
    }
  }
  {
    // The black-and-white scanner with nothing stored: the defaults, A4 or US Letter fed long edge first.
    ConfigureScanner(app, false);
    DeleteProfileEntry("Unit1", "");
    if (app.dialog.Create(nullptr)) {
      app.dialog.ShowWindow();
      g_ok &= Capture(static_cast<HWND>(app.dialog.GetSafeHwnd()), out + "\\scan-bw-" + suffix + ".png");
      app.dialog.DestroyWindow();
    } else {
      std::printf("FAILED: the scan dialog could not be created\n");
      g_ok = false;
    }
  }
  {
    ConfigureScanner(app, true);
    app.BuildIdentity();
    CAbout about(nullptr, app.m_identity.Version.Info, app.device.FormatDeviceInfo());
    Shoot(about, [&](HWND h) { g_ok &= Capture(h, out + "\\about-" + suffix + ".png"); });
  }
  return g_ok ? 0 : 1;
}
