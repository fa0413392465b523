// Instance initialisation and exit, the language resource library, the source's identity,
// MSG_OPENDS/MSG_CLOSEDS, message boxes and numbered texts.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/gen_ds.h"
#include "core/product_version.h"
#include "core/trace.h"
#include "device/gen_device.h"
#include "platform/locale.h"
#include "platform/message_box.h"
#include "platform/resource_text.h"
#include "settings/settings.h"
#include "support/log.h"
#include "support/resource_format.h"
#include "ui/main_dlg_base.h"

namespace {
constexpr size_t kLanguageFileNameBuffer = 274;

// Copies at most 32 characters into a 34-byte TWAIN string, zero-filling the rest.
void CopyStr32(TW_STR32& dst, const std::string& src) {
  std::memset(dst, 0, sizeof dst);
  // Cutting at 32 keeps the last two of the 34 bytes zero, so even a 40-character text ends up
  // terminated.
  std::memcpy(dst, src.data(), src.size() < 32 ? src.size() : 32);
}

struct LanguageRow {
  uint16_t primary;
  TW_UINT16 language;
  TW_UINT16 country;
};
// Keyed by primary language alone, so every regional variant shares a row: Austrian German 0x0c07
// masks to 0x07 and is reported as Germany. A language without a row keeps the English/USA default
// set in BuildIdentity.
const LanguageRow kLanguages[] = {
    {0x07, TWLG_GERMAN, TWCY_GERMANY},   {0x0a, TWLG_SPANISH, TWCY_SPAIN},
    {0x0c, TWLG_FRENCH, TWCY_FRANCE},    {0x10, TWLG_ITALIAN, TWCY_ITALY},
    {0x13, TWLG_DUTCH, TWCY_NETHERLANDS}, {0x16, TWLG_PORTUGUESE_BRAZIL, TWCY_BRAZIL},
};
}  // namespace

// State 3 means loaded but not open, the only state in which MSG_OPENDS is accepted. The zeroed
// identity matters too: its ProtocolMajor of 0 makes the first Entry call initialise the device
// and run BuildIdentity.
bool CGenDS::InitInstance() {
  m_nState = 3;
  std::memset(&m_identity, 0, sizeof m_identity);
  if (!CWinApp::InitInstance()) return false;
  m_strAppName = "Talvo Document Scan";
  SetRegistryKey("Talvo Corporation");
  return true;
}

int CGenDS::ExitInstance() {
  LogMessage("DS:ExitInstance\n");
  CloseLog();
  return CWinApp::ExitInstance();
}

// Tries one file name per candidate locale and returns the first library that loads, or null when
// none does.
plat::ModuleHandle CGenDS::LoadAppLangResourceDLL() {
  std::string path = plat::OwnModulePath();
  if (path.empty() || path.size() >= 260) return nullptr;

  // The stem: the path without extension and without the unit number of a numbered copy, so that
  // pelvor.ds and pelvor2.ds share one language library.
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos) dot = path.size();
  size_t cut = dot;
  while (cut > 0 && path[cut - 1] >= '0' && path[cut - 1] <= '9') --cut;
  // For a file named pelvor2.ds the cut moves back over the 2, leaving a stem that ends in
  // "pelvor"; the code and ".dll" are appended to it below.
  std::string stem = path.substr(0, cut);

  uint16_t user = plat::UserDefaultUILanguage();
  LogMessage("GetUserDefaultUILanguage => 0x%08x, PrimLang=0x%02x, SubLang=0x%02x\n", user, user & 0x3ff,
             user >> 10);
  uint16_t system = plat::SystemDefaultUILanguage();
  // From most to least specific: the user's exact language, its primary language (the low ten
  // bits, so 0x0c07 gives 0x07), the same pair for the system, then the fallback.
  const uint32_t locales[] = {
      plat::LocaleOfLanguage(user),
      plat::LocaleOfLanguage(static_cast<uint16_t>(user & 0x3ff)),
      plat::LocaleOfLanguage(system),
      plat::LocaleOfLanguage(static_cast<uint16_t>(system & 0x3ff)),
      plat::kLocaleSystemDefault,
  };
  for (uint32_t lcid : locales) {
    std::string code;
    // The fallback entry is not looked up by name: it stands for the library with the fixed suffix
    // LOC, tried only after every language has failed.
    if (lcid == plat::kLocaleSystemDefault) {
      code = "LOC";
    } else if (!plat::AbbreviatedLanguageName(lcid, code)) {
      continue;
    }
    std::string name = stem + code + ".dll";
    if (name.size() >= kLanguageFileNameBuffer) continue;
    if (plat::ModuleHandle module = plat::LoadModule(name.c_str())) {
      LogMessage("Loaded langDLL: %s\n", name.c_str());
      return module;
    }
  }
  return nullptr;
}

// Needs an initialised device for the product name, which is why Entry calls Initialize first. The
// Id stays untouched here; MSG_OPENDS supplies it.
bool CGenDS::BuildIdentity() {
  m_identity.Version.MajorNum = kVersionMajor;
  m_identity.Version.MinorNum = kVersionMinor;
  // A non-zero value also marks the identity as built: Entry repeats the initialisation only while
  // this field is 0.
  m_identity.ProtocolMajor = 1;
  m_identity.ProtocolMinor = 9;
  m_identity.SupportedGroups = DG_CONTROL | DG_IMAGE;

  uint16_t primary = plat::UserDefaultUILanguage() & 0x3ff;
  m_identity.Version.Language = TWLG_ENGLISH;
  m_identity.Version.Country = TWCY_USA;
  for (const LanguageRow& row : kLanguages) {
    if (row.primary == primary) {
      m_identity.Version.Language = row.language;
      m_identity.Version.Country = row.country;
    }
  }
  if (CSettings* settings = GetSettings()) settings->SetLanguage(m_identity.Version.Language);

  char info[64];
  // The minor number is padded to two digits: 1, 3 and 29 give "1.03.29".
  std::snprintf(info, sizeof info, "%d.%02d.%d", kVersionMajor, kVersionMinor, kVersionBuild);
  CopyStr32(m_identity.Version.Info, info);

  // A missing text leaves the field empty.
  std::string text;
  // The buffer is shared by both lookups, so its content is used only after a successful load;
  // otherwise a failed one could repeat the previous field's text.
  CopyStr32(m_identity.Manufacturer, plat::LoadResourceText(ResourceModule(), 2, text) ? text : "");
  CopyStr32(m_identity.ProductFamily, plat::LoadResourceText(ResourceModule(), 3, text) ? text : "");
  CGenDevice* device = GetDevice();
  CopyStr32(m_identity.ProductName, device ? device->GetUnitName() : "");

  LogMessage("  My IDENTITY=%s", FormatIdentity(m_identity).c_str());
  LogMessage("\n\n");
  return true;
}

void CGenDS::OnIdentity(TW_UINT16 MSG, TW_MEMREF pData) {
  switch (MSG) {
    case MSG_GET: {
      // Copied before the availability check, so the caller receives the identity even when the
      // call fails with TWCC_NODS.
      std::memcpy(pData, &m_identity, sizeof m_identity);
      CGenDevice* device = GetDevice();
      if (!device || !device->IsAvailable()) Fail(TWCC_NODS);
      return;
    }
    case MSG_OPENDS: {
      if (m_pOrigin) LogMessage("    App %s\n", FormatIdentity(*m_pOrigin).c_str());
      // Checked before PrepareOpen, which resets the settings and opens the device: a repeated
      // open must not disturb a running session.
      if (m_nState != 3) {
        Fail(TWCC_SEQERROR);
        return;
      }
      if (!PrepareOpen()) {
        Fail(TWCC_BUMMER);
        return;
      }
      auto* dsIdentity = static_cast<TW_IDENTITY*>(pData);
      // Nothing is recorded here on refusal, so an override that returns false has to call Fail
      // itself, or the application sees success while the state stays 3.
      if (!AllowOpen(dsIdentity)) return;
      // The caller's identity is copied: the source manager's structure is not ours to keep.
      if (m_pOrigin) std::memcpy(&m_appIdentity, m_pOrigin, sizeof m_appIdentity);
      // SendToApp passes m_identity as the sender, so it must carry the Id found in the caller's
      // structure.
      m_identity.Id = dsIdentity->Id;
      SetState(4);
      return;
    }
    case MSG_CLOSEDS: {
      if (m_nState < 4) {
        Fail(TWCC_SEQERROR);
        return;
      }
      // With the Id at 0, Entry again accepts calls from any origin, so another application can
      // open the source.
      m_appIdentity.Id = 0;
      // Runs while the device is still open, because DisableDs may have to finish a transfer and
      // clear the device's buffers.
      OnCloseDs();
      if (CGenDevice* device = GetDevice()) device->Close();
      SetState(3);
      ReleaseLibraries();
      return;
    }
    default:
      Fail(TWCC_BADPROTOCOL);
      return;
  }
}

bool CGenDS::AllowOpen(TW_IDENTITY*) { return true; }

// The entry pointer is cleared with its module: SendToApp tests only the pointer, and
// LoadSourceManager binds again only while m_hDsm is null.
void CGenDS::ReleaseLibraries() {
  if (m_hDsm) {
    plat::ReleaseModule(m_hDsm);
    m_hDsm = nullptr;
    m_pfnDsmEntry = nullptr;
  }
  ReleaseResourceModule();
}

void CGenDS::OnCloseDs() {
  if (m_nState > 4) DisableDs();
}

// Any false returned here reaches the application as TWCC_BUMMER, unless a failure was recorded
// earlier in the call.
bool CGenDS::PrepareOpen() {
  m_bXferReadyPending = false;
  if (!GetMainDialog()) return false;
  if (!LoadSourceManager()) {
    std::string tried;
    for (const char* const* name = SourceManagerLibraries(kBuildArchitecture); *name; ++name) {
      tried += tried.empty() ? *name : std::string(", ") + *name;
    }
    LogMessage("PrepareOpen: no source manager with DSM_Entry found (%s).\n", tried.c_str());
    return false;
  }
  ResetFileTransferSetup();
  if (CSettings* settings = GetSettings()) settings->ResetAll();
  CGenDevice* device = GetDevice();
  if (!device || !device->Open()) return false;
  // Read after ResetAll, so a count set in an earlier session does not carry over; -1 when the
  // capability cannot be read. Enabling reads it again.
  m_nPendingCount = CurrentXferCount();
  return true;
}

// The arguments are untyped, so their types must match the format in the text with this id; the
// FormatDialogText overloads pass an int, a double or a C string.
std::string CGenDS::FormatResourceString(unsigned id, ...) {
  va_list args;
  va_start(args, id);
  std::string text = FormatResourceTextV(ResourceModule(), id, args);
  va_end(args);
  return text;
}

// Later assignments win when choosing the owner: the scan dialog if visible, else the
// application's parent window, else the active window.
int CGenDS::ShowMessage(const std::string& text, unsigned type) {
  plat::WindowHandle owner = plat::ActiveWindow();
  if (m_hParent) owner = m_hParent;
  CMainDlgBase* dlg = GetMainDialog();
  if (dlg && dlg->GetSafeHwnd() && dlg->IsWindowVisible()) owner = dlg->GetSafeHwnd();
  std::string caption;
  plat::LoadResourceText(ResourceModule(), 4, caption);
  return plat::ShowMessageBox(owner, text, caption, type);
}

int CGenDS::ShowInfo(const std::string& text) { return ShowMessage(text, plat::kMbIconInformation); }
int CGenDS::ShowWarning(const std::string& text) { return ShowMessage(text, plat::kMbIconExclamation); }
