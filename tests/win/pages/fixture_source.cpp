// A data source built from the real core, settings and received-image handling of the product,
// whose device "receives" page files from a folder instead of a scanner: each scan copies the
// files in name order into a scan folder as image-0001.tif, image-0002.jpg, ... where the
// product's loading, turning, description and transfers take them from.
// Test seams, read when a scan starts:
//   TALVO_FIXTURE_PAGES  folder holding the pages (*.tif and *.jpg), or a ';'-separated file list
//   TALVO_TEST_UNIT_NAME the unit name (default "Talvo Fixture Pages")
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/device_settings_probe.h"
#include "core/gen_ds.h"
#include "device/my_device.h"
#include "settings/my_settings.h"
#include "support/log.h"
#include "fakes/fake_ds.h"

namespace {

std::string Env(const char* name) {
  char value[4096];
  DWORD n = ::GetEnvironmentVariableA(name, value, sizeof value);
  return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

std::vector<std::string> ListPages(const std::string& spec) {
  std::vector<std::string> pages;
  if (spec.find(';') != std::string::npos || spec.find(".tif") != std::string::npos ||
      spec.find(".jpg") != std::string::npos) {
    size_t start = 0;
    while (start <= spec.size()) {
      size_t end = spec.find(';', start);
      if (end == std::string::npos) end = spec.size();
      if (end > start) pages.push_back(spec.substr(start, end - start));
      start = end + 1;
    }
    return pages;
  }
  for (const char* pattern : {"\\*.tif", "\\*.jpg"}) {
    WIN32_FIND_DATAA found;
    HANDLE h = ::FindFirstFileA((spec + pattern).c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) continue;
    do {
      pages.push_back(spec + "\\" + found.cFileName);
    } while (::FindNextFileA(h, &found));
    ::FindClose(h);
  }
  std::sort(pages.begin(), pages.end());
  return pages;
}

class FixtureDevice : public CMyDevice {
 public:
  explicit FixtureDevice(CGenDS* pDS) : CMyDevice(pDS) {}

  std::string GetUnitName() override {
    std::string name = Env("TALVO_TEST_UNIT_NAME");
    return name.empty() ? "Talvo Fixture Pages" : name;
  }
  bool Initialize() override { return true; }
  bool Open() override { return true; }
  // The page files stand in for a scanner that is always there.
  bool IsOnline() override { return true; }
  bool CanEnable(bool) override { return true; }

  bool StartScan(bool) override {
    m_pages = ListPages(Env("TALVO_FIXTURE_PAGES"));
    if (m_pages.empty()) {
      LogMessage("FixtureDevice: no pages in TALVO_FIXTURE_PAGES.\n");
      m_pHost->SetResult(TWCC_OPERATIONERROR, TWRC_FAILURE);
      return false;
    }
    char temp[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temp);
    m_scanFolder = std::string(temp) + "talvo-fixture-scan";
    ::CreateDirectoryA(m_scanFolder.c_str(), nullptr);
    m_nFileIndex = 0;
    m_nReceivedCount = 0;
    m_nPending = 0;
    return PrepareNextTransfer();
  }

  // "Receives" the next page and hands it to the product's image path.
  bool PrepareNextTransfer() override {
    m_image.Free();
    if (m_nFileIndex >= static_cast<int>(m_pages.size())) return false;
    const std::string& page = m_pages[m_nFileIndex];
    ++m_nFileIndex;
    char name[32];
    std::snprintf(name, sizeof name, "\\image-%04d", m_nFileIndex);
    m_strCurrentFile = m_scanFolder + name;
    std::string ext = page.substr(page.size() - 4);
    if (!::CopyFileA(page.c_str(), (m_strCurrentFile + ext).c_str(), FALSE)) {
      LogMessage("FixtureDevice: cannot copy %s\n", page.c_str());
      m_pHost->SetResult(TWCC_OPERATIONERROR, TWRC_FAILURE);
      return false;
    }
    m_nReceivedCount = m_nFileIndex;
    // Loaded turned, as the product device loads its pages.
    const int turns = RequestedTurns();
    if (!LoadReceivedImage(m_strCurrentFile, m_image, turns)) {
      LogMessage("FixtureDevice: %s does not load\n", page.c_str());
      m_pHost->SetResult(TWCC_OPERATIONERROR, TWRC_FAILURE);
      return false;
    }
    m_nImageTurns = turns;
    return ServeLoadedImage();
  }

 private:
  std::vector<std::string> m_pages;
  std::string m_scanFolder;
};

class FixtureDS : public CGenDS {
 public:
  FixtureDS() : CGenDS("talvo-fixture.ds"), m_device(this) { m_settings.SetProbe(&m_probe); }
  CSettings* GetSettings() override { return &m_settings; }
  CGenDevice* GetDevice() override { return &m_device; }
  CMainDlgBase* GetMainDialog() override { return &m_dialog; }

 private:
  FakeDialog m_dialog;  // window-less: these pages are taken without the scan dialog
  FixtureDevice m_device;
  CDeviceSettingsProbe m_probe{m_device};
  CMySettings m_settings;
};

}  // namespace

FixtureDS theApp;
