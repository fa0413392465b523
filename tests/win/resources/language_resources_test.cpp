// The language libraries under Wine: every text the program loads exists in every language and takes
// exactly the printf arguments its caller passes; every dialog template creates a dialog with the
// controls the program binds, laid out without overlaps; every icon loads at 16, 32 and 48 pixels.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "resource_ids.h"

namespace {

// Loads the language DLLs from the test's own folder and holds their strings, icons and dialogs
// against the tables kept here. Library wraps one module; LanguageLibraryTest opens it for each
// test, and DialogTest adds the creation and clean-up of dialog windows. The parameterised tests
// run once per name in this list, while the last test compares the three libraries with each
// other. Strings are checked in both directions: a listed id must exist, and an existing id must
// be listed or lie in a paper or scale range.
const char* const kLibraries[] = {"pelvorENU.dll", "pelvorDEU.dll", "pelvorLOC.dll"};

// Arguments each text's caller passes, in order: s = char* text, d = int, f = double.
struct TextUse {
  UINT id;
  const char* args;
};
// The letters are compared as one string, so order counts: "dss" for IDS_ERR_MOVE_FILE asks for an
// int conversion followed by two text ones, and a translation that swaps them fails. A string
// added to the libraries needs a row here unless its id lies in a paper or scale range.
const TextUse kTexts[] = {
    {IDS_MANUFACTURER, ""}, {IDS_PRODUCT_FAMILY, ""}, {IDS_PRODUCT_CAPTION, ""},
    {IDS_ABOUT_NOTICE, ""}, {IDS_MODEL_UNKNOWN, ""},
    {IDS_TRANSFERRING_PAGE, "dd"}, {IDS_STATUS_SENDING_JOB, ""}, {IDS_STATUS_JOB_HELD, ""},
    {IDS_STATUS_PAGES_RECEIVED, "d"}, {IDS_STATUS_WAITING, ""}, {IDS_STATUS_JOB_COMPLETED, ""},
    {IDS_STATUS_JOB_CANCELLED, ""}, {IDS_STATUS_JOB_UNKNOWN, ""},
    {IDS_UNIT_INCHES, ""}, {IDS_UNIT_CENTIMETERS, ""},
    {IDS_SIDES_SIMPLEX, ""}, {IDS_SIDES_DUPLEX, ""}, {IDS_SIDES_DUPLEX_HEAD_TO_TOE, ""},
    {IDS_DOCTYPE_MIXED, ""}, {IDS_DOCTYPE_TEXT, ""}, {IDS_DOCTYPE_PHOTO, ""},
    {IDS_RESOLUTION_ITEM, "d"},
    {IDS_PIXEL_COLOR, ""}, {IDS_PIXEL_GRAY, ""}, {IDS_PIXEL_BW, ""}, {IDS_PIXEL_AUTO, ""},
    {IDS_BUTTON_ACCEPT, ""}, {IDS_BUTTON_CANCEL, ""}, {IDS_BUTTON_SCAN, ""}, {IDS_BUTTON_CLOSE, ""},
    {IDS_INFO_SERVICE_ID, "s"}, {IDS_INFO_VERSION, "s"}, {IDS_INFO_JOB_FORMAT_VERSION, "s"},
    {IDS_INFO_COLOR_MODES, "s"}, {IDS_INFO_MODEL, "s"}, {IDS_INFO_FILE_FORMATS, "s"},
    {IDS_INFO_RESOLUTIONS, "s"}, {IDS_INFO_DUPLEX, "s"}, {IDS_INFO_VENDOR, "s"},
    {IDS_INFO_ADDRESS, "s"},
    {IDS_FTP_PORT_HINT, "d"},
    {IDS_PAPERMODE_AUTO, ""}, {IDS_PAPERMODE_FIXED, ""}, {IDS_PAPERMODE_MIXED, ""},
    {IDS_SOURCE_AUTO, ""}, {IDS_SOURCE_FEEDER, ""}, {IDS_SOURCE_PLATEN, ""},
    {IDS_ROTATE_270, ""}, {IDS_ROTATE_NONE, ""},
    {IDS_DELIVERY_SHARED_FOLDER, ""}, {IDS_DELIVERY_FTP, ""},
    {IDS_ERR_NETWORK_START, ""}, {IDS_ERR_SCANNER_NOT_READY, ""}, {IDS_ERR_SCALE_RANGE, ""},
    {IDS_ASK_SAVE_ANYWAY, ""}, {IDS_ERR_WIDTH_TOO_LARGE, "f"}, {IDS_ERR_HEIGHT_TOO_LARGE, "f"},
    {IDS_ERR_WIDTH_TOO_SMALL, "f"}, {IDS_ERR_HEIGHT_TOO_SMALL, "f"},
    {IDS_ERR_ADDRESS_EMPTY, ""}, {IDS_ERR_PORT_RANGE, ""}, {IDS_ERR_FOLDER_EMPTY, ""},
    {IDS_ERR_DEVICE_OFFLINE, "s"}, {IDS_TEST_SUCCEEDED, "sssd"}, {IDS_ERR_NO_IMAGE, ""},
    {IDS_ERR_IMAGE_WRITE, ""}, {IDS_ERR_UNIT_BUSY, ""}, {IDS_ERR_SCAN_FAILED, "s"},
    {IDS_ERR_RECEIVER_START, "s"}, {IDS_ASK_REMOVE_UNIT, "s"}, {IDS_ASK_CREATE_FOLDER, "s"},
    {IDS_ERR_CREATE_FOLDER, "s"}, {IDS_ERR_NO_PING_REPLY, "s"}, {IDS_ERR_WEB_SERVICE, "s"},
    {IDS_ERR_JOB_STATUS, "s"}, {IDS_ERR_JOB_STATUS_UNKNOWN, "s"}, {IDS_ERR_MOVE_FILE, "dss"},
    {IDS_NO_SHARED_FOLDERS, ""}, {IDS_ERR_FTP_PORT_RANGE, ""}, {IDS_ERR_FTP_PORT_IN_USE, "d"},
    {IDS_ERR_EMPTY_ANSWER, "s"}, {IDS_ERR_FTP_LISTEN, "d"}, {IDS_ERR_FTP_ACCOUNT, ""},
    {IDS_ERR_ICMPV6, ""}, {IDS_ERR_TEMPLATE_MISSING, "s"}, {IDS_ASK_FEEDER_EMPTY, ""},
    {IDS_ASK_FEEDER_LOADED, ""}, {IDS_ERR_CANCEL_JOB, "s"}, {IDS_ERR_JOB_CANCELLED_AT_SCANNER, ""},
    {IDS_ERR_CREDENTIAL_PROTECT, ""}, {IDS_ERR_PAGE_LOST, "d"}, {IDS_ERR_SCANNER_SILENT, "d"},
    {IDS_ERR_PAGE_UNREADABLE, "ds"}, {IDS_ERR_JOB_STALLED, "d"}, {IDS_ERR_JOB_ID_REFUSED, ""},
    {IDS_ERR_UNREADABLE_ANSWER, "s"}, {IDS_ERR_PAGE_TOO_LARGE, "ds"}, {IDS_ERR_PAGE_NOT_IMAGE, "ds"},
    {IDS_ERR_PAGE_NO_MEMORY, "d"},
    {IDS_ERR_FOLDER_NOT_FULL_PATH, "s"}, {IDS_VALUE_YES, ""}, {IDS_VALUE_NO, ""},
    {IDS_NO_SOURCE_MANAGER_64, ""}, {IDS_NO_SOURCE_MANAGER_32, ""},
};

// TWSS_ codes of the main dialog's paper size list; their names are IDS_PAPER_BASE + code.
const UINT kListedPaperCodes[] = {0, 1, 3, 4, 5, 6, 9, 11, 13, 29};

const UINT kIcons[] = {IDI_PIXEL_GRAY,    IDI_PIXEL_BW,           IDI_PIXEL_COLOR,   IDI_ROTATE_270,
                       IDI_ROTATE_NONE,   IDI_PIXEL_AUTO,         IDI_FEED_SHORT_EDGE, IDI_FEED_LONG_EDGE,
                       IDI_SIMPLEX,       IDI_DUPLEX_HEAD_TO_TOE, IDI_DUPLEX,        IDI_CONFIGURATION,
                       IDI_DOCTYPE_TEXT,  IDI_DOCTYPE_MIXED,      IDI_DOCTYPE_PHOTO, IDI_APPLICATION_ICON,
                       IDI_SOURCE_FEEDER, IDI_SOURCE_PLATEN};

// Returns the folder of the test executable without the final backslash, which Library adds. The
// full path built from it makes LoadLibraryW take the DLL beside the test instead of searching for
// one by name.
std::wstring ExeFolder() {
  wchar_t path[MAX_PATH];
  DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring s(path, n);
  return s.substr(0, s.find_last_of(L'\\'));
}

// Copies char by char with no code page conversion, which is right for ASCII such as the DLL names
// passed here.
std::wstring Widen(const char* s) {
  return std::wstring(s, s + std::strlen(s));
}

// Converts to UTF-8 in two calls, the first only measuring. The length is passed explicitly, so n
// counts no terminator and the result has none inside it. An empty text gives n = 0 and an empty
// result.
std::string Narrow(const std::wstring& s) {
  int n = ::WideCharToMultiByte(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), &out[0], n, nullptr, nullptr);
  return out;
}

// The argument kinds a printf format consumes ("s", "d", "f"), or '?' for a conversion that no
// caller's argument fits (wide strings, 64-bit sizes, '*' widths, %n, a dangling '%').
std::string ConversionKinds(const std::wstring& format) {
  std::string kinds;
  // Each round starts at a '%' and leaves i on the conversion letter, which the loop's own ++i
  // then steps over. "Page %d: %-5.2f%%" gives "df": %d adds 'd', then the flag, width and
  // precision are skipped before 'f' is added, and %% adds nothing.
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != L'%') continue;
    ++i;
    if (i < format.size() && format[i] == L'%') continue;
    while (i < format.size() && std::wcschr(L"-+ #0", format[i]) != nullptr) ++i;
    // A '*' takes an int argument of its own, which the letters in kTexts cannot express, so a
    // star in the width or the precision turns the whole conversion into '?'.
    bool star = false;
    while (i < format.size() && (iswdigit(format[i]) || format[i] == L'*')) star |= format[i++] == L'*';
    if (i < format.size() && format[i] == L'.') {
      ++i;
      while (i < format.size() && (iswdigit(format[i]) || format[i] == L'*')) star |= format[i++] == L'*';
    }
    // Digits belong to the set so that a prefix such as I64 is read whole: "%I64d" leaves "I64"
    // here and ends as '?', while "%ld" leaves "l" and counts as 'd'.
    std::wstring length;
    while (i < format.size() && std::wcschr(L"hlLqjztI0123456789", format[i]) != nullptr) length += format[i++];
    // The scan can stop here, since one '?' already makes the result differ from every entry in
    // kTexts. A text ending in a single '%' comes this way too, with i past the end.
    if (i >= format.size() || star) {
      kinds += '?';
      break;
    }
    wchar_t c = format[i];
    bool plain = length.empty();
    bool intSized = plain || length == L"l" || length == L"h";  // long is 32 bits on Windows
    // Unsigned, hexadecimal and octal conversions count as 'd' because they read an argument of
    // the same size. A short is promoted to int when passed, so h is accepted as well.
    if (std::wcschr(L"diuxXo", c) != nullptr && intSized) {
      kinds += 'd';
    } else if (std::wcschr(L"fFeEgGaA", c) != nullptr && (plain || length == L"l")) {
      // An l before a floating conversion changes nothing, whereas L asks for a long double and
      // ends as '?'.
      kinds += 'f';
    } else if (c == L's' && plain) {
      // Only a bare %s fits a char* argument; %ls would read the same pointer as wide text.
      // Letters not handled above, such as %c, also fall through to '?'.
      kinds += 's';
    } else {
      kinds += '?';
    }
  }
  return kinds;
}

// Owns one loaded DLL and frees it on destruction, so resource pointers taken from the module must
// not outlive the object. Copies are deleted because a second destructor would free the same
// handle again. A failed load leaves the handle null, and the tests assert on that first: with a
// null module LoadStringW would read the test executable's own strings.
class Library {
 public:
  explicit Library(const char* name) : name_(name) {
    module_ = ::LoadLibraryW((ExeFolder() + L"\\" + Widen(name)).c_str());
  }
  ~Library() {
    if (module_ != nullptr) ::FreeLibrary(module_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  HMODULE module() const { return module_; }
  const char* name() const { return name_; }

  // The text of a string resource; found tells whether it exists.
  std::wstring Text(UINT id, bool* found = nullptr) const {
    // With a buffer size of 0, LoadStringW stores a pointer to the resource itself in p instead of
    // copying, so no buffer limits the length. The text there is not null-terminated, which is why
    // the string is built from p and n together.
    const wchar_t* p = nullptr;
    int n = ::LoadStringW(module_, id, reinterpret_cast<LPWSTR>(&p), 0);
    // An unused slot in a string table has length 0, so an empty text and a missing one look the
    // same and both count as not found.
    if (found != nullptr) *found = n > 0;
    return n > 0 ? std::wstring(p, n) : std::wstring();
  }

  // Every string id the library holds.
  std::set<UINT> StringIds() const {
    // Holds the numbers of string table blocks, not string ids; the loop below expands them.
    std::set<UINT> ids;
    ::EnumResourceNamesW(module_, reinterpret_cast<LPCWSTR>(RT_STRING), &Library::CollectBlock, reinterpret_cast<LONG_PTR>(&ids));
    std::set<UINT> result;
    for (UINT block : ids) {
      // Strings are stored in blocks of 16, and block b starts at id (b - 1) * 16: block 7 covers
      // ids 96 to 111. Slots without a text are left out of the result.
      for (UINT id = (block - 1) * 16; id < block * 16; ++id) {
        bool found = false;
        Text(id, &found);
        if (found) result.insert(id);
      }
    }
    return result;
  }

 private:
  // Static because EnumResourceNamesW takes a plain function, so the set travels in param. For a
  // numbered resource, name carries the number itself rather than a pointer, and IS_INTRESOURCE
  // tells the two apart before the cast. Returning TRUE continues the enumeration.
  static BOOL CALLBACK CollectBlock(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) {
    if (IS_INTRESOURCE(name)) reinterpret_cast<std::set<UINT>*>(param)->insert(LOWORD(reinterpret_cast<ULONG_PTR>(name)));
    return TRUE;
  }

  // A borrowed pointer: the names passed in are string literals, which outlive the object.
  const char* name_;
  HMODULE module_ = nullptr;
};

// Opens the DLL named by the parameter afresh for each test and releases it with the fixture. The
// assertion in SetUp is fatal, so a library that does not load fails each test once instead of
// running its body.
class LanguageLibraryTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    library_ = std::make_unique<Library>(GetParam());
    ASSERT_NE(library_->module(), nullptr) << GetParam() << " does not load, error " << ::GetLastError();
  }
  std::unique_ptr<Library> library_;
};

TEST_P(LanguageLibraryTest, EveryTextTakesTheArgumentsItsCallerPasses) {
  for (const TextUse& use : kTexts) {
    bool found = false;
    std::wstring text = library_->Text(use.id, &found);
    ASSERT_TRUE(found) << "string " << use.id << " is missing";
    // No entry in kTexts holds a '?', so a conversion that no caller can supply fails here along
    // with wrong counts and wrong order.
    EXPECT_EQ(ConversionKinds(text), use.args) << "string " << use.id << ": " << Narrow(text);
    // The comparison above is not enough for these: "100%%" also yields "", yet it shows one sign
    // when formatted and two when displayed directly.
    if (use.args[0] == '\0') {
      // Shown as it stands by some callers and formatted by others: reads the same either way.
      EXPECT_EQ(text.find(L'%'), std::wstring::npos) << "string " << use.id << ": " << Narrow(text);
    }
    // Formatted results are cut at 399 characters; leave room for the arguments.
    EXPECT_LE(text.size(), 300u) << "string " << use.id;
  }
  // Resolution items are matched and parsed by their leading number.
  EXPECT_EQ(library_->Text(IDS_RESOLUTION_ITEM).compare(0, 2, L"%d"), 0);
}

TEST_P(LanguageLibraryTest, IdentityTextsFitTheirFieldsAndNameTheProduct) {
  std::wstring manufacturer = library_->Text(IDS_MANUFACTURER);
  std::wstring family = library_->Text(IDS_PRODUCT_FAMILY);
  std::wstring caption = library_->Text(IDS_PRODUCT_CAPTION);
  EXPECT_EQ(manufacturer, L"Talvo Corporation");
  EXPECT_FALSE(family.empty());
  // The size counts UTF-16 units. It equals the number of bytes in the field as long as
  // TextsSurviveTheAnsiCodePage holds, since Windows-1252 uses one byte per character.
  EXPECT_LE(family.size(), 32u);  // TW_STR32
  EXPECT_LE(manufacturer.size(), 32u);
  // The caption also names units ("<caption> 2") and their named mutex, whatever the language.
  EXPECT_EQ(caption, L"Talvo Document Scan");
}

TEST_P(LanguageLibraryTest, TextsSurviveTheAnsiCodePage) {
  for (UINT id : library_->StringIds()) {
    std::wstring text = library_->Text(id);
    BOOL lost = FALSE;
    // A text that needs more than 1024 bytes makes the conversion return 0, which the check on n
    // reports.
    char buffer[1024];
    // Without WC_NO_BEST_FIT_CHARS, Windows may put a similar character in place of one the code
    // page lacks, such as a plain a for an a with a macron, and lost would stay FALSE.
    int n = ::WideCharToMultiByte(1252, WC_NO_BEST_FIT_CHARS, text.c_str(), static_cast<int>(text.size()), buffer,
                                  sizeof buffer, nullptr, &lost);
    EXPECT_GT(n, 0) << "string " << id;
    EXPECT_FALSE(lost) << "string " << id << " has characters outside Windows-1252: " << Narrow(text);
    // UTF-8 read with the wrong code page shows up as "Ã" or "â€" sequences.
    EXPECT_EQ(text.find(L'\u00C3'), std::wstring::npos) << "string " << id << ": " << Narrow(text);
    // Curly quotes and dashes start with the bytes E2 80 in UTF-8, which Windows-1252 reads as
    // these two characters. The check before it catches umlauts, whose first UTF-8 byte is C3.
    EXPECT_EQ(text.find(L"\u00E2\u20AC"), std::wstring::npos) << "string " << id << ": " << Narrow(text);
  }
}

TEST_P(LanguageLibraryTest, HoldsNoTextNobodyLoads) {
  std::set<UINT> expected;
  for (const TextUse& use : kTexts) expected.insert(use.id);
  for (UINT id : library_->StringIds()) {
    // Paper names and scale presets are accepted by range rather than listed one by one, so kTexts
    // needs no rows for them.
    bool known = expected.count(id) != 0 || (id >= IDS_PAPER_BASE && id <= IDS_PAPER_LAST) ||
                 (id >= IDS_SCALE_US_FIRST && id <= IDS_SCALE_US_LAST) ||
                 (id >= IDS_SCALE_METRIC_FIRST && id <= IDS_SCALE_METRIC_LAST);
    EXPECT_TRUE(known) << "string " << id << " is not used: " << Narrow(library_->Text(id));
  }
}

TEST_P(LanguageLibraryTest, PaperNamesExistForEveryListedSize) {
  for (UINT code : kListedPaperCodes) {
    bool found = false;
    // The paper code is the offset into the ids: code 29 is looked up at IDS_PAPER_BASE + 29.
    std::wstring name = library_->Text(IDS_PAPER_BASE + code, &found);
    EXPECT_TRUE(found) << "paper name for TWSS code " << code;
    EXPECT_EQ(name.find(L'%'), std::wstring::npos) << Narrow(name);
  }
}

// The scale box lists the presets of one range, reads an item's number with atof and finds the item
// for a scale p by the prefix "%g%%" of p.
TEST_P(LanguageLibraryTest, ScalePresetsBeginWithTheirCanonicalPercentage) {
  // Each range is judged alone, because the presets of the other one cannot make up for a missing
  // 100% entry when only one range is listed.
  for (auto range : {std::make_pair(IDS_SCALE_US_FIRST, IDS_SCALE_US_LAST),
                     std::make_pair(IDS_SCALE_METRIC_FIRST, IDS_SCALE_METRIC_LAST)}) {
    int count = 0;
    bool hasHundred = false;
    for (UINT id = range.first; id <= static_cast<UINT>(range.second); ++id) {
      bool found = false;
      std::string text = Narrow(library_->Text(id, &found));
      // Ranges may have gaps, so an absent id is no failure; count makes sure that the range is
      // not empty altogether.
      if (!found) continue;
      ++count;
      // Reads the number and prints it back the way the lookup does. An item starting "64.7%"
      // gives 64.7 and the matching prefix "64.7%", but "50.0%" gives the prefix "50%", which does
      // not match and would never be found by it.
      double value = std::atof(text.c_str());
      char prefix[32];
      std::snprintf(prefix, sizeof prefix, "%g%%", value);
      EXPECT_EQ(text.compare(0, std::strlen(prefix), prefix), 0) << "preset " << id << ": " << text;
      EXPECT_GE(value, 25.0) << "preset " << id;
      EXPECT_LE(value, 400.0) << "preset " << id;
      // Equal positions mean no second percent sign; the prefix check has already asked for the
      // first one.
      EXPECT_EQ(text.find('%'), text.rfind('%')) << "preset " << id << ": " << text;
      hasHundred |= value == 100.0;
    }
    EXPECT_GT(count, 0) << "no presets from " << range.first;
    EXPECT_TRUE(hasHundred) << "no 100% preset from " << range.first;
  }
}

TEST_P(LanguageLibraryTest, IconsLoadAtEverySize) {
  for (UINT id : kIcons) {
    HRSRC group = ::FindResourceW(library_->module(), MAKEINTRESOURCEW(id), reinterpret_cast<LPCWSTR>(RT_GROUP_ICON));
    ASSERT_NE(group, nullptr) << "icon " << id;
    auto* directory = static_cast<BYTE*>(::LockResource(::LoadResource(library_->module(), group)));
    ASSERT_NE(directory, nullptr);
    for (int size : {16, 32, 48}) {
      // The group resource is only a directory of images. This call picks the closest match for
      // the size, so a missing 48-pixel image would yield another one; comparing the chosen
      // image's width with size below is what reveals that.
      int member = ::LookupIconIdFromDirectoryEx(directory, TRUE, size, size, LR_DEFAULTCOLOR);
      HRSRC image = ::FindResourceW(library_->module(), MAKEINTRESOURCEW(member), reinterpret_cast<LPCWSTR>(RT_ICON));
      ASSERT_NE(image, nullptr) << "icon " << id << " at " << size;
      // The stored height of an icon image covers the colour rows and the mask rows together, so
      // only the width is compared with size.
      auto* header = static_cast<const BITMAPINFOHEADER*>(::LockResource(::LoadResource(library_->module(), image)));
      ASSERT_NE(header, nullptr);
      EXPECT_EQ(header->biWidth, size) << "icon " << id << " has no " << size << "-pixel image";
      // A 32-bit image has no colour table, so its pixels follow the header directly, four bytes
      // each. The assertion is fatal because the pixel loop depends on that layout.
      ASSERT_EQ(header->biBitCount, 32) << "icon " << id;
      // The loop below reads size * size * 4 bytes after the header, so the resource must hold at
      // least that much: for 16 pixels, 40 + 1024 = 1064 bytes.
      ASSERT_GE(::SizeofResource(library_->module(), image), sizeof *header + size * size * 4u);
      // A pictogram: some pixels drawn, some transparent.
      const BYTE* pixels = reinterpret_cast<const BYTE*>(header + 1);
      int opaque = 0;
      // The fourth byte of a pixel is its alpha, and any value above 0 counts as drawn. At 16
      // pixels the limits below allow 26 to 255 of the 256 pixels.
      for (int i = 0; i < size * size; ++i) opaque += pixels[i * 4 + 3] > 0;
      EXPECT_GT(opaque, size * size / 10) << "icon " << id << " at " << size;
      EXPECT_LT(opaque, size * size) << "icon " << id << " at " << size;

      // Also has the system build the icon from the group, beyond the raw bytes checked above. The
      // handle is not loaded as shared, so it has to be destroyed here.
      HANDLE icon = ::LoadImageW(library_->module(), MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, 0);
      EXPECT_NE(icon, nullptr) << "icon " << id << " at " << size;
      if (icon != nullptr) ::DestroyIcon(static_cast<HICON>(icon));
    }
  }
}

// ---- Dialog templates ---------------------------------------------------------------------------

enum class Kind {
  PushButton,
  CheckBox,
  Edit,
  NumberEdit,
  PasswordEdit,
  Label,
  Icon,
  Marker,  // hidden static whose rectangle the dialog paints
  DropList,
  EditableCombo,
  OwnerDrawList,
  TabbedList,
  HorizontalBar,
  VerticalBar,
  Progress,
};

struct Control {
  int id;
  Kind kind;
};

struct DialogLayout {
  UINT id;
  std::vector<Control> controls;
  // The overlap test reads this as a yes or no: when it is not 0, any hidden static of the dialog
  // is accepted as a panel, so the unit settings may use both of theirs.
  int panel;  // marker within which statics and check boxes lie (drawn on white), 0 for none
};

// Built on the first call and shared by the dialog tests. The list names what must be present; a
// control that only the template has is not looked up through it, though the overlap test still
// meets it by walking the child windows.
const std::vector<DialogLayout>& Dialogs() {
  static const std::vector<DialogLayout> dialogs = {
      {IDD_ABOUT,
       {{IDC_ABOUT_VERSION, Kind::Label}, {IDC_ABOUT_PRODUCT, Kind::Label}, {IDC_ABOUT_NOTICE, Kind::Label},
        {IDC_ABOUT_DEVICE_INFO, Kind::Label}, {IDC_ABOUT_PANEL, Kind::Marker}, {IDOK, Kind::PushButton}},
       IDC_ABOUT_PANEL},
      {IDD_PROGRESS,
       {{IDC_PROGRESS_TEXT, Kind::Label}, {IDC_PROGRESS_BAR, Kind::Progress}, {IDCANCEL, Kind::PushButton}},
       0},
      {IDD_UNIT_SETTINGS,
       {{IDC_UNIT_NAME, Kind::Edit}, {IDC_UNIT_ADDRESS, Kind::Edit}, {IDC_UNIT_PORT, Kind::NumberEdit},
        {IDC_UNIT_USER, Kind::Edit}, {IDC_UNIT_PASSWORD, Kind::PasswordEdit}, {IDC_UNIT_TEST, Kind::PushButton},
        {IDOK, Kind::PushButton}, {IDCANCEL, Kind::PushButton}, {IDC_UNIT_NOTICE, Kind::Label},
        {IDC_UNIT_RETAIN_FILES, Kind::CheckBox}, {IDC_UNIT_DETAILED_LOG, Kind::CheckBox},
        {IDC_UNIT_DIAG_HEADING, Kind::Label}, {IDC_UNIT_PANEL, Kind::Marker},
        {IDC_UNIT_DIAG_PANEL, Kind::Marker}},
       IDC_UNIT_PANEL},
      {IDD_UNIT_LIST,
       {{IDC_UNITS_LIST, Kind::TabbedList}, {IDC_UNITS_ADD, Kind::PushButton},
        {IDC_UNITS_PROPERTIES, Kind::PushButton}, {IDC_UNITS_REMOVE, Kind::PushButton},
        {IDC_UNITS_DELIVERY, Kind::DropList}, {IDC_UNITS_DELIVERY_SETTINGS, Kind::PushButton},
        {IDC_UNITS_DSM_NOTICE, Kind::Label}, {IDOK, Kind::PushButton}, {IDCANCEL, Kind::PushButton}},
       0},
      {IDD_MAIN_SCAN,
       {{IDOK, Kind::PushButton}, {IDCANCEL, Kind::PushButton}, {IDC_MAIN_ABOUT, Kind::PushButton},
        {IDC_MAIN_PIXELTYPE, Kind::DropList}, {IDC_MAIN_PIXELTYPE_ICON, Kind::Icon},
        {IDC_MAIN_SIDES, Kind::DropList}, {IDC_MAIN_SIDES_LABEL, Kind::Label}, {IDC_MAIN_SIDES_ICON, Kind::Icon},
        {IDC_MAIN_DOCTYPE, Kind::DropList}, {IDC_MAIN_DOCTYPE_ICON, Kind::Icon},
        {IDC_MAIN_RESOLUTION, Kind::DropList},
        {IDC_MAIN_ROTATION, Kind::DropList}, {IDC_MAIN_ROTATION_ICON, Kind::Icon},
        {IDC_MAIN_PAPERSOURCE, Kind::DropList}, {IDC_MAIN_PAPERSOURCE_ICON, Kind::Icon},
        {IDC_MAIN_PAPERMODE, Kind::DropList}, {IDC_MAIN_PAPERSIZE, Kind::OwnerDrawList},
        {IDC_MAIN_ORIENTATION_ICON, Kind::Icon}, {IDC_MAIN_WIDTH, Kind::Edit}, {IDC_MAIN_HEIGHT, Kind::Edit},
        {IDC_MAIN_SIZE_UNITS, Kind::Label}, {IDC_MAIN_PAPERSIZE_LABEL, Kind::Label},
        {IDC_MAIN_WIDTH_LABEL, Kind::Label}, {IDC_MAIN_HEIGHT_LABEL, Kind::Label},
        {IDC_MAIN_CUSTOM_SIZE_LABEL, Kind::Label},
        {IDC_MAIN_AUTO_BRIGHTNESS, Kind::CheckBox}, {IDC_MAIN_BRIGHTNESS, Kind::HorizontalBar},
        {IDC_MAIN_AUTO_CONTRAST, Kind::CheckBox}, {IDC_MAIN_CONTRAST, Kind::HorizontalBar},
        {IDC_MAIN_AUTO_SHARPNESS, Kind::CheckBox}, {IDC_MAIN_SHARPNESS, Kind::HorizontalBar},
        {IDC_MAIN_SHARPNESS_LABEL, Kind::Label},
        {IDC_MAIN_AUTO_SATURATION, Kind::CheckBox}, {IDC_MAIN_SATURATION, Kind::HorizontalBar},
        {IDC_MAIN_SATURATION_LABEL, Kind::Label},
        {IDC_MAIN_SCALE, Kind::EditableCombo}, {IDC_MAIN_SCALE_BAR, Kind::VerticalBar},
        {IDC_MAIN_BLEEDTHRU, Kind::CheckBox}, {IDC_MAIN_BACKGROUND_ELIM, Kind::CheckBox},
        {IDC_MAIN_PANEL, Kind::Marker},
        {IDC_MAIN_PIXELTYPE_LABEL, Kind::Label}, {IDC_MAIN_DOCTYPE_LABEL, Kind::Label},
        {IDC_MAIN_RESOLUTION_LABEL, Kind::Label}, {IDC_MAIN_PAPERSOURCE_LABEL, Kind::Label},
        {IDC_MAIN_ROTATION_LABEL, Kind::Label}},
       IDC_MAIN_PANEL},
      {IDD_SHARED_FOLDER,
       {{IDC_SMB_SHARES, Kind::DropList}, {IDC_SMB_FOLDER, Kind::Edit}, {IDC_SMB_USER, Kind::Edit},
        {IDC_SMB_PASSWORD, Kind::PasswordEdit}, {IDOK, Kind::PushButton}, {IDCANCEL, Kind::PushButton}},
       0},
      {IDD_FTP_SETTINGS,
       {{IDC_FTP_PORT, Kind::NumberEdit}, {IDC_FTP_HINT, Kind::Label}, {IDOK, Kind::PushButton},
        {IDCANCEL, Kind::PushButton}},
       0},
  };
  return dialogs;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  ::GetClassNameW(window, name, 64);
  return name;
}

// Window class names are case-insensitive in Windows, hence the comparison without case.
bool IsClass(HWND window, const wchar_t* name) {
  return ::lstrcmpiW(ClassOf(window).c_str(), name) == 0;
}

// Whether a created control is of the kind the program treats it as; explains itself when not.
std::string KindMismatch(HWND control, Kind kind) {
  LONG style = ::GetWindowLongW(control, GWL_STYLE);
  bool visible = (style & WS_VISIBLE) != 0;
  // The low style bits mean something different in each window class, so ok counts only together
  // with a matching class name.
  auto is = [&](const wchar_t* cls, bool ok) { return IsClass(control, cls) && ok; };
  bool good = false;
  switch (kind) {
    case Kind::PushButton:
      // The button type is a number in the masked bits, not a set of flags. BS_DEFPUSHBUTTON is 1
      // and BS_AUTOCHECKBOX is 3, so testing a single bit would take a check box for a default
      // button.
      good = is(L"Button", (style & BS_TYPEMASK) == BS_PUSHBUTTON || (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
      break;
    case Kind::CheckBox: good = is(L"Button", (style & BS_TYPEMASK) == BS_AUTOCHECKBOX); break;
    // ES_NUMBER is not excluded, so a digits-only box also passes as a plain edit; the reverse is
    // refused by NumberEdit.
    case Kind::Edit: good = is(L"Edit", (style & (ES_PASSWORD | ES_MULTILINE | ES_READONLY)) == 0); break;
    case Kind::NumberEdit: good = is(L"Edit", (style & ES_NUMBER) != 0 && (style & ES_PASSWORD) == 0); break;
    case Kind::PasswordEdit: good = is(L"Edit", (style & ES_PASSWORD) != 0); break;
    // Left, centred and right-aligned text are types 0 to 2 and an icon is 3, so the comparison
    // keeps text statics only. Visibility is required because a hidden static is taken as a
    // marker.
    case Kind::Label: good = is(L"Static", (style & SS_TYPEMASK) <= SS_RIGHT && visible); break;
    case Kind::Icon: good = is(L"Static", (style & SS_TYPEMASK) == SS_ICON && visible); break;
    case Kind::Marker: good = is(L"Static", !visible); break;
    // The combo box type fills the two lowest bits: 2 is a drop-down with an edit field, 3 a plain
    // drop-down list. Both bits must be compared, as 3 contains 2.
    case Kind::DropList: good = is(L"ComboBox", (style & 3) == CBS_DROPDOWNLIST); break;
    case Kind::EditableCombo: good = is(L"ComboBox", (style & 3) == CBS_DROPDOWN); break;
    case Kind::OwnerDrawList:
      // An owner-drawn combo box without CBS_HASSTRINGS keeps only a data value per item, and its
      // texts could not be read back from the control.
      good = is(L"ComboBox", (style & 3) == CBS_DROPDOWNLIST && (style & CBS_OWNERDRAWFIXED) != 0 &&
                                 (style & CBS_HASSTRINGS) != 0);
      break;
    case Kind::TabbedList:
      // LBS_USETABSTOPS makes tabs in an item line up as columns, and LBS_NOTIFY makes the list
      // tell the dialog about selection changes and double clicks.
      good = is(L"ListBox", (style & LBS_USETABSTOPS) != 0 && (style & LBS_NOTIFY) != 0);
      break;
    case Kind::HorizontalBar: good = is(L"ScrollBar", (style & SBS_VERT) == 0); break;
    case Kind::VerticalBar: good = is(L"ScrollBar", (style & SBS_VERT) != 0); break;
    case Kind::Progress: good = is(PROGRESS_CLASSW, true); break;
  }
  // Empty means the kind matches, so comparing the result with "" prints the class and style found
  // when it does not.
  if (good) return std::string();
  char text[128];
  std::snprintf(text, sizeof text, "class %s, style 0x%08lx", Narrow(ClassOf(control)).c_str(),
                static_cast<unsigned long>(style));
  return text;
}

// Handles nothing, so the tests see the controls as the template defines them, without changes
// made by program code. TRUE for WM_INITDIALOG lets the system set the initial focus.
INT_PTR CALLBACK QuietDialogProc(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

// Treats the rectangle as two points and moves both from screen to dialog coordinates, so the
// result can be compared with the client rectangle and with the other controls.
RECT ClientRectOf(HWND dialog, HWND control) {
  RECT r;
  ::GetWindowRect(control, &r);
  ::MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Shared edges count as inside, so a control may touch the border and a rectangle lies inside
// itself.
bool Inside(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

std::string Describe(HWND control) {
  wchar_t text[64] = {};
  ::GetWindowTextW(control, text, 64);
  return "control " + std::to_string(::GetDlgCtrlID(control)) + " (" + Narrow(ClassOf(control)) + " \"" +
         Narrow(text) + "\")";
}

class DialogTest : public LanguageLibraryTest {
 protected:
  // Runs once before the first test of the suite. A dialog cannot be created while the class of
  // one of its controls is unregistered, so the progress bar class must be there before Create is
  // called.
  static void SetUpTestSuite() {
    INITCOMMONCONTROLSEX init = {sizeof init, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&init);
  }

  // Each dialog is recorded as soon as it exists, so TearDown destroys it even when a fatal
  // assertion leaves the test early. A failed creation returns null and is left for the caller to
  // assert on.
  HWND Create(UINT id) {
    HWND dialog = ::CreateDialogParamW(library_->module(), MAKEINTRESOURCEW(id), nullptr, QuietDialogProc, 0);
    if (dialog != nullptr) created_.push_back(dialog);
    return dialog;
  }

  // The fixture still holds library_ at this point, so the windows go before the module they were
  // created from is freed.
  void TearDown() override {
    for (HWND dialog : created_) ::DestroyWindow(dialog);
  }

  std::vector<HWND> created_;
};

TEST_P(DialogTest, TemplatesHoldEveryControlTheProgramBinds) {
  for (const DialogLayout& layout : Dialogs()) {
    HWND dialog = Create(layout.id);
    ASSERT_NE(dialog, nullptr) << "dialog " << layout.id << " cannot be created, error " << ::GetLastError();
    LONG style = ::GetWindowLongW(dialog, GWL_STYLE);
    // WS_CAPTION consists of two bits, so the masked style is compared with the full value; a test
    // for non-zero would accept a bare border.
    EXPECT_EQ(style & (WS_POPUP | WS_CAPTION), WS_POPUP | WS_CAPTION) << "dialog " << layout.id;
    EXPECT_EQ(style & WS_VISIBLE, 0) << "dialog " << layout.id << " shows itself before the program does";
    // Stays zeroed when the dialog has no font set, and the comparison below then fails on an
    // empty name.
    LOGFONTW font = {};
    ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(dialog, WM_GETFONT, 0, 0)), sizeof font, &font);
    EXPECT_STREQ(font.lfFaceName, L"MS Shell Dlg") << "dialog " << layout.id;

    for (const Control& c : layout.controls) {
      HWND control = ::GetDlgItem(dialog, c.id);
      ASSERT_NE(control, nullptr) << "dialog " << layout.id << " lacks control " << c.id;
      EXPECT_EQ(KindMismatch(control, c.kind), "") << "dialog " << layout.id << ", control " << c.id;
      // A static control can exist without an icon behind it, so finding the control is not enough
      // and the icon is asked for separately.
      if (c.kind == Kind::Icon) {
        EXPECT_NE(::SendMessageW(control, STM_GETICON, 0, 0), 0) << "dialog " << layout.id << ", icon " << c.id;
      }
    }
  }
}

// Controls are where users can reach and read them: inside the dialog, not on top of each other, and
// (where the dialog paints a white panel behind its statics) statics and check boxes on the panel.
TEST_P(DialogTest, ControlsNeitherOverlapNorLeaveTheirPanel) {
  for (const DialogLayout& layout : Dialogs()) {
    HWND dialog = Create(layout.id);
    ASSERT_NE(dialog, nullptr) << "dialog " << layout.id;
    RECT client;
    ::GetClientRect(dialog, &client);

    std::vector<HWND> markers, laidOut;
    // Walks the direct children only, so the edit field within a combo box is not held against the
    // combo box that contains it.
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
      LONG style = ::GetWindowLongW(child, GWL_STYLE);
      // Hidden statics are set apart because they lie beneath other controls on purpose. Group
      // boxes go into neither list, as they enclose the controls they frame; the remaining
      // children must keep clear of each other.
      if (IsClass(child, L"Static") && (style & WS_VISIBLE) == 0) {
        markers.push_back(child);
      } else if (!(IsClass(child, L"Button") && (style & BS_TYPEMASK) == BS_GROUPBOX)) {
        laidOut.push_back(child);
      }
    }
    for (HWND marker : markers) {
      EXPECT_TRUE(Inside(ClientRectOf(dialog, marker), client)) << "dialog " << layout.id << ": " << Describe(marker);
    }
    for (size_t i = 0; i < laidOut.size(); ++i) {
      RECT a = ClientRectOf(dialog, laidOut[i]);
      EXPECT_TRUE(Inside(a, client)) << "dialog " << layout.id << ": " << Describe(laidOut[i]) << " leaves the dialog";
      // Starting at i + 1 checks each pair once and never a control against itself.
      for (size_t j = i + 1; j < laidOut.size(); ++j) {
        RECT b = ClientRectOf(dialog, laidOut[j]), overlap;
        // Controls may touch: right and bottom edges are exclusive, so one ending at 50 and
        // another starting at 50 have no common area.
        EXPECT_FALSE(::IntersectRect(&overlap, &a, &b))
            << "dialog " << layout.id << ": " << Describe(laidOut[i]) << " overlaps " << Describe(laidOut[j]);
      }
    }

    if (layout.panel == 0) continue;
    std::vector<RECT> panels;
    for (HWND marker : markers) panels.push_back(ClientRectOf(dialog, marker));
    for (HWND child : laidOut) {
      LONG style = ::GetWindowLongW(child, GWL_STYLE);
      bool drawnOnWhite = IsClass(child, L"Static") ||
                          (IsClass(child, L"Button") && (style & BS_TYPEMASK) == BS_AUTOCHECKBOX);
      if (!drawnOnWhite) continue;
      RECT r = ClientRectOf(dialog, child);
      bool onPanel = false;
      // The control must fit wholly into a single panel; lying partly on each of two panels does
      // not count.
      for (const RECT& panel : panels) onPanel |= Inside(r, panel);
      EXPECT_TRUE(onPanel) << "dialog " << layout.id << ": " << Describe(child) << " lies outside the white panel";
    }
  }
}

// The unit settings dialog starts collapsed to the width left of its diagnostics panel, so only the
// diagnostics switches may lie beyond that edge, and they must lie within the panel.
TEST_P(DialogTest, UnitSettingsHideOnlyTheDiagnosticsWhenCollapsed) {
  HWND dialog = Create(IDD_UNIT_SETTINGS);
  ASSERT_NE(dialog, nullptr);
  RECT panel = ClientRectOf(dialog, ::GetDlgItem(dialog, IDC_UNIT_DIAG_PANEL));
  // The panel belongs to its own set and passes, since Inside accepts equal edges. Without it
  // here, it would be measured against its own left edge and fail.
  const std::set<int> diagnostics = {IDC_UNIT_RETAIN_FILES, IDC_UNIT_DETAILED_LOG, IDC_UNIT_DIAG_HEADING,
                                     IDC_UNIT_DIAG_PANEL};
  for (HWND child = ::GetWindow(dialog, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
    RECT r = ClientRectOf(dialog, child);
    if (diagnostics.count(::GetDlgCtrlID(child)) != 0) {
      EXPECT_TRUE(Inside(r, panel)) << Describe(child);
    } else {
      // Leaves a small gap before the panel: with its left edge at 200, a control may end at 198
      // at most.
      EXPECT_LT(r.right, panel.left - 1) << Describe(child) << " would be cut off in the collapsed dialog";
    }
  }
  RECT client;
  ::GetClientRect(dialog, &client);
  EXPECT_GT(client.right, panel.right) << "no room right of the diagnostics panel";
}

// Each suite needs its own instantiation. DialogTest inherits SetUp and library_ from
// LanguageLibraryTest but not the tests written for it, so those run only through this line.
INSTANTIATE_TEST_SUITE_P(Languages, LanguageLibraryTest, ::testing::ValuesIn(kLibraries));
INSTANTIATE_TEST_SUITE_P(Languages, DialogTest, ::testing::ValuesIn(kLibraries));

TEST(LanguageLibraries, HoldTheSameTextsAndGermanIsGerman) {
  Library english("pelvorENU.dll"), german("pelvorDEU.dll"), fallback("pelvorLOC.dll");
  ASSERT_NE(english.module(), nullptr);
  ASSERT_NE(german.module(), nullptr);
  ASSERT_NE(fallback.module(), nullptr);
  // The sets are compared before the texts, so an id present in only one library shows up here
  // rather than as an empty text further down.
  EXPECT_EQ(german.StringIds(), english.StringIds());
  EXPECT_EQ(fallback.StringIds(), english.StringIds());

  // The fallback speaks English.
  for (UINT id : english.StringIds()) EXPECT_EQ(Narrow(fallback.Text(id)), Narrow(english.Text(id))) << id;

  // German texts are translations with their umlauts intact, not copies of the English ones.
  int translated = 0;
  bool umlauts = false;
  for (UINT id : german.StringIds()) {
    std::wstring text = german.Text(id);
    // Adds 1 for each text that differs from the English one. Some must stay equal, such as the
    // manufacturer and the caption, which the identity test fixes for every language, so a minimum
    // is asked for instead of all.
    translated += text != english.Text(id);
    umlauts |= text.find_first_of(L"\u00E4\u00F6\u00FC\u00DF\u00C4\u00D6\u00DC") != std::wstring::npos;
  }
  EXPECT_GT(translated, 60);
  EXPECT_TRUE(umlauts);
  // Pins one known word, which shows that the sharp s in it comes through unchanged.
  EXPECT_EQ(german.Text(IDS_BUTTON_CLOSE), L"Schlie\u00DFen");
}

}  // namespace
