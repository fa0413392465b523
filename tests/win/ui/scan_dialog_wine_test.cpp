// The scan dialog's real window under Wine, from template 1010 of the English language library:
// every control the logic addresses exists, the pictures are icons, the paper names are drawn with
// their ampersands, the labels lie transparently on the white panel, the keyboard reaches the
// dialog through PreTranslateMessage, and the about box shows the version and the scanner's lines.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/device_settings_probe.h"
#include "device/gen_device.h"
#include "fakes/fake_scan_dialog_host.h"
#include "framework/win_app.h"
#include "platform/resource_text.h"
#include "resource_ids.h"
#include "settings/my_settings.h"
#include "ui/main_dialog2.h"
#include "ui/scan_dialog_window.h"
#include "ui/win32/about_dlg.h"
#include "ui/win32/owner_draw_combo.h"
#include "ui/win32/white_panel.h"
#include "win/config/dialog_driver.h"
#include "win/win_test_paths.h"

namespace {

// A device with fixed names that never scans. The two names make up the window title the first
// test expects, "Front office (MF 4020)".
class Device : public CGenDevice {
 public:
  Device() : CGenDevice(nullptr) {}
  std::string GetUnitName() override { return "Front office"; }
  std::string GetDeviceName() override { return "MF 4020"; }
  bool StartScan(bool) override { return false; }
  int GetPendingCount() override { return 0; }
  bool EndTransfer() override { return false; }
};

// The library's framework object: the English language library (the about box loads its template
// through it) and the registry key of the profile.
class Library : public CWinApp {
 public:
  // The full path makes Windows load the library beside the test program and not another one from
  // its search path. A failed load leaves the handle null, which the tests check through
  // ResourceModule() before they go on.
  explicit Library(const char* library = "pelvorENU.dll") : CWinApp("pelvor.ds") {
    m_hLangResourceDLL = ::LoadLibraryA((ExeFolder() + "\\" + library).c_str());
    SetRegistryKey("Talvo Corporation");
  }
  // The base class destructor runs after this body, so it must find null here and not the handle
  // of a library already freed.
  ~Library() override {
    if (m_hLangResourceDLL) ::FreeLibrary(static_cast<HMODULE>(m_hLangResourceDLL));
    m_hLangResourceDLL = nullptr;
  }
};

// The scan dialog over the real window, its host a fake with the real language library.
class App {
 public:
  // The dialog takes the addresses of host and device, both declared before it. The host starts in
  // state 4, source open but not enabled; the fixture moves it to 5 once the window exists.
  App() : dialog(&host, &device) {
    host.resources = library.ResourceModule();
    host.settings = &settings;
    host.state = 4;
    settings.SetProbe(&probe);
  }
  // Runs before any member is destroyed, so the window goes away while its host, settings, device
  // and language library still exist.
  ~App() { dialog.DestroyWindow(); }

  // The order of these members matters: they are built from top to bottom and destroyed in
  // reverse. The library stays loaded until all the others are gone, the probe needs the device,
  // and the dialog comes last because it points at the others.
  Library library;
  FakeScanDialogHost host;
  CMySettings settings;
  Device device;
  CDeviceSettingsProbe probe{device};
  CMainDialog2 dialog;
};

// Takes the thread's messages for a while, each offered to the dialog first as the source core does.
void Pump(CMainDialog2& dialog, int ms) {
  // The loop runs for the full time even when no message arrives, so effects that come late are
  // still caught before a test looks at the result.
  ULONGLONG end = ::GetTickCount64() + ms;
  while (::GetTickCount64() < end) {
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // A message the dialog has taken must not be dispatched as well, or one key press would act
      // twice.
      if (!dialog.PreTranslateMessage(&msg)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
      }
    }
    ::Sleep(10);
  }
}

// The pixels of a rectangle drawn by `paint` into a fresh 24-bit bitmap.
std::vector<unsigned char> Render(int w, int h, HFONT font, const std::function<void(HDC, RECT&)>& paint) {
  HDC screen = ::GetDC(nullptr);
  HDC dc = ::CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  // A negative height makes the bitmap top-down: row 0 is the top line, so pixel (x, y) starts at
  // byte y * stride + x * 3.
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ oldBitmap = ::SelectObject(dc, bitmap);
  HGDIOBJ oldFont = font ? ::SelectObject(dc, font) : nullptr;
  RECT r{0, 0, w, h};
  // GDI may hold drawing calls back in a batch, so the flush after this call has to come before
  // the pixels are read through the pointer.
  paint(dc, r);
  ::GdiFlush();
  // Bitmap rows are padded to a multiple of 4 bytes: a width of 120 gives 360 bytes as it is, a
  // width of 121 gives 363, rounded up to 364.
  size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~static_cast<size_t>(3);
  // Copied out here because deleting the bitmap below also frees the memory behind `bits`.
  std::vector<unsigned char> pixels(static_cast<unsigned char*>(bits), static_cast<unsigned char*>(bits) + stride * h);
  // The old objects go back first: a bitmap cannot be deleted while it is selected into a device
  // context.
  if (oldFont) ::SelectObject(dc, oldFont);
  ::SelectObject(dc, oldBitmap);
  ::DeleteObject(bitmap);
  ::DeleteDC(dc);
  ::ReleaseDC(nullptr, screen);
  return pixels;
}

// Each test gets a new fixture and with it a new App and window, so settings and counters changed
// by one test do not reach the next.
class ScanDialogWineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes the framework skip the test body, so the tests can rely on
    // the library and the window being there.
    ASSERT_NE(app_.library.ResourceModule(), nullptr) << "pelvorENU.dll beside the test program";
    // The settings are filled before Create, so the dialog finds them in place whenever it first
    // reads them.
    app_.settings.m_bColorCapable = true;
    app_.settings.SetDuplexSupport(true);
    // A4 chosen, the scanner choosing feeder or platen (there are no stored preferences here).
    app_.settings.SetSupportedSize(TWSS_A4);
    // The first test depends on this: with an automatic source it expects the paper source picture
    // to be hidden.
    app_.settings.m_bAutoPaperSource = true;
    app_.dialog.m_bShowUi = true;
    ASSERT_TRUE(app_.dialog.Create(nullptr));
    app_.host.state = 5;
    app_.dialog.ShowWindow();
    Pump(app_.dialog, 300);
  }
  HWND Dlg() { return static_cast<HWND>(app_.dialog.GetSafeHwnd()); }
  HWND Item(int id) { return ::GetDlgItem(Dlg(), id); }
  // Climbs from the focused window to the direct child of the dialog, so focus in the edit field
  // inside a combo box counts as the combo box. Gives 0 when this thread has no focus window or
  // when the climb ends without meeting the dialog, as it does when the dialog itself has the
  // focus.
  int FocusedId() {
    HWND focus = ::GetFocus();
    while (focus && ::GetParent(focus) != Dlg()) focus = ::GetParent(focus);
    return focus ? ::GetDlgCtrlID(focus) : 0;
  }

  App app_;
};

TEST_F(ScanDialogWineTest, TemplateHoldsEveryControlAndThePicturesAreIcons) {
  for (int id : {1, 2, 3, 1030, 1122, 1031, 1061, 1124, 1032, 1125, 1049, 1045, 1121, 1048, 1127, 1046, 1047, 1123,
                 1080, 1082, 1084, 1078, 1081, 1083, 1085, 1043, 1033, 1042, 1037, 1040, 1034, 1064, 1041, 1038, 1065,
                 1050, 1079, 1131, 1039, 1120, 1066, 1067, 1068, 1069, 1126}) {
    EXPECT_NE(Item(id), nullptr) << "control " << id;
  }
  for (int id : {IDC_MAIN_PIXELTYPE_ICON, IDC_MAIN_DOCTYPE_ICON, IDC_MAIN_SIDES_ICON, IDC_MAIN_ROTATION_ICON,
                 IDC_MAIN_ORIENTATION_ICON}) {
    // A static control without an icon answers 0, so this tells a loaded picture from an empty
    // frame.
    EXPECT_NE(::SendMessageA(Item(id), STM_GETICON, 0, 0), 0) << "picture " << id;
    // IsWindowVisible also requires the parent to be visible, so this fails too if the dialog was
    // never shown.
    EXPECT_TRUE(::IsWindowVisible(Item(id))) << "picture " << id;
  }
  EXPECT_FALSE(::IsWindowVisible(Item(IDC_MAIN_PAPERSOURCE_ICON))) << "automatic paper source: no picture";
  EXPECT_NE(::SendMessageA(Dlg(), WM_GETICON, ICON_SMALL, 0), 0);
  EXPECT_EQ(drv::Text(Dlg()), "Front office (MF 4020)");
  EXPECT_EQ(::GetWindowLongPtrA(Item(IDC_MAIN_PAPERSIZE), GWL_STYLE) & CBS_OWNERDRAWFIXED, CBS_OWNERDRAWFIXED);
}

// Draws one item through the combo box's own drawing code and compares it, byte by byte, with the
// same text drawn here in two ways.
TEST_F(ScanDialogWineTest, PaperNamesAreDrawnWithTheirAmpersands) {
  HWND box = Item(IDC_MAIN_PAPERSIZE);
  const char* name = "B&W Card";
  // With mnemonic handling the ampersand would vanish and the W be underlined. The returned index
  // is used below, as a sorted list need not put the new item last; errors are negative.
  LRESULT index = ::SendMessageA(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  ASSERT_GE(index, 0);
  HFONT font = reinterpret_cast<HFONT>(::SendMessageA(Dlg(), WM_GETFONT, 0, 0));
  const int w = 120, h = 16;
  auto drawn = Render(w, h, font, [&](HDC dc, RECT& r) {
    // Zeroed, so itemState says neither selected nor focused and the item is expected in the plain
    // window colours the reference uses.
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_COMBOBOX;
    dis.CtlID = IDC_MAIN_PAPERSIZE;
    dis.itemID = static_cast<UINT>(index);
    dis.itemAction = ODA_DRAWENTIRE;
    dis.hwndItem = box;
    dis.hDC = dc;
    dis.rcItem = r;
    COwnerDrawComboBox::DrawItem(dis);
  });
  auto text = [&](UINT prefixFlag) {
    return Render(w, h, font, [&](HDC dc, RECT& r) {
      ::FillRect(dc, &r, ::GetSysColorBrush(COLOR_WINDOW));
      ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
      ::SetBkMode(dc, TRANSPARENT);
      RECT t = r;
      // The two-pixel margin, like the colours and the vertical centring, has to match DrawItem
      // exactly, since a single differing pixel fails the comparison.
      t.left += 2;
      ::DrawTextA(dc, name, -1, &t, prefixFlag | DT_SINGLELINE | DT_VCENTER);
    });
  };
  EXPECT_EQ(drawn, text(DT_NOPREFIX)) << "the ampersand drawn as it is";
  // This also shows that the two references differ; without it the check above would prove nothing
  // if both flags drew the same picture.
  EXPECT_NE(drawn, text(0)) << "not as a mnemonic";
}

TEST_F(ScanDialogWineTest, LabelsLieTransparentlyOnTheWhitePanel) {
  HWND label = Item(IDC_MAIN_PIXELTYPE_LABEL);
  HDC dc = ::GetDC(label);
  ::SetBkMode(dc, OPAQUE);
  // Asks the dialog as the label would when painting. The mode was set to OPAQUE just before, so
  // TRANSPARENT afterwards can only come from the handler.
  LRESULT brush = ::SendMessageA(Dlg(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(label));
  EXPECT_EQ(::GetBkMode(dc), TRANSPARENT);
  ::ReleaseDC(label, dc);
  EXPECT_EQ(reinterpret_cast<HBRUSH>(brush), static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));

  // The panel's rectangle comes in screen coordinates and is mapped, as two points, to the
  // dialog's client area, where the pixels are looked up.
  RECT client{}, panel{};
  ::GetClientRect(Dlg(), &client);
  ::GetWindowRect(Item(IDC_MAIN_PANEL), &panel);
  ::MapWindowPoints(nullptr, Dlg(), reinterpret_cast<POINT*>(&panel), 2);
  const int w = client.right, h = client.bottom;
  auto pixels = Render(w, h, nullptr, [&](HDC dc, RECT&) { EraseWithWhitePanel(Dlg(), dc, IDC_MAIN_PANEL); });
  size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~static_cast<size_t>(3);
  auto colour = [&](int x, int y) {
    const unsigned char* p = &pixels[static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3];
    // The bitmap stores blue, green, red, so the bytes are turned round for RGB.
    return RGB(p[2], p[1], p[0]);
  };
  EXPECT_EQ(colour((panel.left + panel.right) / 2, (panel.top + panel.bottom) / 2), RGB(255, 255, 255));
  EXPECT_EQ(colour(panel.left + 3, panel.top + 3), RGB(255, 255, 255)) << "white inside the edge";
  EXPECT_NE(colour(panel.left, panel.top), RGB(255, 255, 255)) << "the etched edge";
  // Halfway between the panel's lower edge and the bottom of the client area: with the edge at 300
  // and a height of 340, row 320.
  EXPECT_EQ(colour(panel.left + 5, (panel.bottom + h) / 2), ::GetSysColor(COLOR_3DFACE)) << "below the panel";
}

TEST_F(ScanDialogWineTest, KeyboardReachesTheDialogThroughPreTranslateMessage) {
  ::SetForegroundWindow(Dlg());
  // The keys in this test are posted, not sent: only messages taken from the queue pass through
  // PreTranslateMessage in Pump. Each post needs a pump before its effect can be checked.
  Pump(app_.dialog, 200);
  // Fatal on failure, because the steps below count from this control.
  ASSERT_EQ(FocusedId(), IDC_MAIN_PIXELTYPE) << "the first control has the focus";
  ::PostMessageA(::GetFocus(), WM_KEYDOWN, VK_TAB, 1);
  Pump(app_.dialog, 200);
  EXPECT_EQ(FocusedId(), IDC_MAIN_DOCTYPE);
  ::PostMessageA(::GetFocus(), WM_KEYDOWN, VK_DOWN, 1);
  Pump(app_.dialog, 200);
  EXPECT_EQ(app_.settings.m_nDocumentType, 1) << "the arrow chose the next document type";
  // Esc asks the application to close the source; the window stays until it disables the source.
  ::PostMessageA(::GetFocus(), WM_KEYDOWN, VK_ESCAPE, 1);
  Pump(app_.dialog, 200);
  EXPECT_EQ(app_.host.closeRequests, 1);
  EXPECT_EQ(app_.host.settingsConfirmed, 0) << "nothing else sent";
  EXPECT_EQ(app_.host.scans, 0);
  EXPECT_TRUE(::IsWindow(Dlg()));
}

// Disabling a window takes the keyboard focus from it, so the dialog has to remember the control
// and give the focus back. Tried with a combo box and with a button.
TEST_F(ScanDialogWineTest, DisabledOutsideStateFiveAndTheFocusComesBack) {
  ::SetForegroundWindow(Dlg());
  Pump(app_.dialog, 200);
  for (int id : {IDC_MAIN_RESOLUTION, IDOK}) {
    SCOPED_TRACE(id);
    ::SendMessageA(Dlg(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(id)), TRUE);
    app_.dialog.EnableForState(6);
    EXPECT_FALSE(::IsWindowEnabled(Dlg()));
    // A child's enabled state is its own and does not follow the parent's, so this shows that the
    // buttons themselves are disabled, not just the window around them.
    EXPECT_FALSE(::IsWindowEnabled(Item(IDOK)));
    EXPECT_FALSE(::IsWindowEnabled(Item(IDCANCEL)));
    app_.dialog.EnableForState(5);
    EXPECT_TRUE(::IsWindowEnabled(Dlg()));
    EXPECT_TRUE(::IsWindowEnabled(Item(IDOK)));
    EXPECT_TRUE(::IsWindowEnabled(Item(IDCANCEL)));
    Pump(app_.dialog, 200);
    EXPECT_EQ(FocusedId(), id);
  }
}

// The dialog's own messages live in a string table of their own beside the language's; both end
// up in the same block of sixteen strings, which must hold all of them.
TEST(ScanDialogTextsWineTest, SizeMessagesExistBesideTheirNeighboursInEveryLanguage) {
  for (const char* name : {"pelvorENU.dll", "pelvorDEU.dll", "pelvorLOC.dll"}) {
    SCOPED_TRACE(name);
    // Loaded as data only: the strings can be read without running any code of the library.
    HMODULE lib = ::LoadLibraryExA((ExeFolder() + "\\" + name).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(lib, nullptr);
    auto text = [&](unsigned id) {
      // Zeroed, so an identifier missing from the table reads as an empty string.
      char buffer[512] = {};
      ::LoadStringA(lib, id, buffer, sizeof buffer);
      return std::string(buffer);
    };
    for (unsigned id : {IDS_ERR_WIDTH_TOO_SMALL, IDS_ERR_HEIGHT_TOO_SMALL}) {
      std::string t = text(id);
      EXPECT_NE(t.find("%.2f"), std::string::npos) << id << ": " << t;
      // The first and the last percent sign are the same one, so formatting with a single number
      // never reaches for a second argument.
      EXPECT_EQ(t.find('%'), t.rfind('%')) << "one field only: " << t;
    }
    for (unsigned id : {IDS_INFO_ADDRESS, IDS_FTP_PORT_HINT, IDS_PAPERMODE_AUTO}) EXPECT_FALSE(text(id).empty()) << id;
    ::FreeLibrary(lib);
  }
}

TEST(AboutBoxWineTest, ShowsTheVersionAndTheScannersLines) {
  App app;
  ASSERT_NE(app.library.ResourceModule(), nullptr);
  // Filled while the box is open and checked after it has closed, so they have to outlive both
  // functions below.
  std::string version, info, product, notice;
  drv::ModalRun run = drv::RunModal(
      [&] {
        CAbout about(nullptr, "1.03.29", "Network address: 10.0.0.7\n\nModel: MF 4020");
        return about.DoModal();
      },
      [&](DWORD thread) {
        HWND box = drv::WaitDialog(thread, "About");
        version = drv::ItemText(box, IDC_ABOUT_VERSION);
        info = drv::ItemText(box, IDC_ABOUT_DEVICE_INFO);
        product = drv::ItemText(box, IDC_ABOUT_PRODUCT);
        notice = drv::ItemText(box, IDC_ABOUT_NOTICE);
        // Ends DoModal with IDOK, which becomes the run's result; until then the modal loop keeps
        // running.
        drv::Click(box, IDOK);
      });
  EXPECT_TRUE(run.problems.empty()) << run.Problems();
  EXPECT_EQ(run.result, IDOK);
  EXPECT_EQ(version, "1.03.29");
  // Line feeds come back as carriage return and line feed, so the blank line "\n\n" reads
  // "\r\n\r\n".
  EXPECT_EQ(info, "Network address: 10.0.0.7\r\n\r\nModel: MF 4020");
  EXPECT_EQ(product, "Talvo Document Scan");
  // Searching backwards from position 0 can only match at the start, so this is a "begins with"
  // test.
  EXPECT_EQ(notice.rfind("TWAIN driver for Talvo network scanners.", 0), 0u);
}

// The scanner's colour modes and its two-sided flag come in its own words; the about box says them in
// the session's language. Words it does not know, and other lines, stay as they are.
TEST(AboutBoxWineTest, SaysTheScannersWordsInTheSessionLanguage) {
  struct Case {
    const char* library;
    // The byte 0xDF in the German text is the sharp s of the Windows Western code page; the comma
    // after it ends the escape.
    std::string modes, duplex, noDuplex;
  } cases[] = {
      // Separators stay as the scanner sent them ("GrayScale,monochrome" keeps its missing blank).
      {"pelvorDEU.dll", "Farbe, Graustufen,Schwarzwei\xdf, Automatisch, sepia", "Ja", "Nein"},
      {"pelvorENU.dll", "Color, Grayscale,Black and white, Automatic, sepia", "Yes", "No"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    // Lives for one pass of the loop, so each language library is released before the next is
    // loaded.
    Library library(c.library);
    ASSERT_NE(library.ResourceModule(), nullptr);
    // Builds a line from the library's own format string, for the text sent as well as the text
    // expected, so the test does not depend on how a label is worded. A missing string gives an
    // empty line.
    auto line = [&](unsigned id, const char* value) {
      std::string format;
      if (!plat::LoadResourceText(library.ResourceModule(), id, format)) return std::string();
      char text[512];
      std::snprintf(text, sizeof text, format.c_str(), value);
      return std::string(text);
    };
    // The model is called "true" on purpose: the word must be translated in the two-sided lines
    // and left alone here.
    const std::string sent = line(IDS_INFO_ADDRESS, "10.0.0.7") + "\n\n" + line(IDS_INFO_MODEL, "true") + "\n" +
                             line(IDS_INFO_COLOR_MODES, "color, GrayScale,monochrome, auto, sepia") + "\n" +
                             line(IDS_INFO_DUPLEX, "true") + "\n" + line(IDS_INFO_DUPLEX, "false") + "\n" +
                             line(IDS_INFO_FILE_FORMATS, "tiff, jpeg");
    std::string info;
    drv::ModalRun run = drv::RunModal(
        [&] {
          CAbout about(nullptr, "1.03.29", sent);
          return about.DoModal();
        },
        [&](DWORD thread) {
          HWND box = drv::WaitDialog(thread, "Talvo Document Scan");
          info = drv::ItemText(box, IDC_ABOUT_DEVICE_INFO);
          drv::Click(box, IDOK);
        });
    EXPECT_TRUE(run.problems.empty()) << run.Problems();
    // In German "color, GrayScale,monochrome, auto, sepia" becomes "Farbe, Graustufen,Schwarzweiß,
    // Automatisch, sepia": each known word is replaced in place, the unknown one stays, and
    // address, model and file formats return unchanged.
    EXPECT_EQ(info, line(IDS_INFO_ADDRESS, "10.0.0.7") + "\r\n\r\n" + line(IDS_INFO_MODEL, "true") + "\r\n" +
                        line(IDS_INFO_COLOR_MODES, c.modes.c_str()) + "\r\n" +
                        line(IDS_INFO_DUPLEX, c.duplex.c_str()) + "\r\n" + line(IDS_INFO_DUPLEX, c.noDuplex.c_str()) +
                        "\r\n" + line(IDS_INFO_FILE_FORMATS, "tiff, jpeg"));
  }
}

}  // namespace
