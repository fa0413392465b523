// Arbitrary bytes as a DAT_CUSTOMDSDATA block given back by an application, through the entry point
// with the product's settings. A crash, a read outside the block, a leaked global memory block, a
// result other than success or a documented failure, or a saved block that no longer restores
// cleanly is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/global_memory.h"
#include "settings/my_settings.h"
#include "settings_blocks.h"

namespace {
using SettingsApp = FuzzApp<CMySettings>;

SettingsApp* App() {
  static auto* app = [] {
    auto* a = new SettingsApp();
    a->settings.m_bColorCapable = true;
    std::strcpy(a->ds.m_appIdentity.ProductName, "Fuzz App");
    return a;
  }();
  return app;
}

void Abort(const char* why) {
  std::fprintf(stderr, "custom data fuzz: %s\n", why);
  std::abort();
}

TW_UINT16 Call(TW_UINT16 msg, TW_CUSTOMDSDATA& data) {
  TW_IDENTITY origin{};
  origin.Id = 1;
  return CallEntrySafely(&origin, DG_CONTROL, DAT_CUSTOMDSDATA, msg, &data);
}

// Restores text from a block of blockSize bytes that claims infoLength of them.
TW_UINT16 Restore(const std::string& text, size_t blockSize, TW_UINT32 infoLength) {
  plat::MemHandle h = plat::MemAlloc(blockSize);
  if (!h) return TWRC_FAILURE;
  std::memcpy(plat::MemLock(h), text.data(), std::min(blockSize, text.size()));
  plat::MemUnlock(h);
  TW_CUSTOMDSDATA data{infoLength, h};
  TW_UINT16 rc = Call(MSG_SET, data);
  if (data.hData != h) Abort("MSG_SET replaced the application's handle");
  plat::MemFree(h);
  return rc;
}

std::string Save() {
  TW_CUSTOMDSDATA data{};
  if (Call(MSG_GET, data) != TWRC_SUCCESS) Abort("MSG_GET failed");
  auto* p = static_cast<const char*>(plat::MemLock(data.hData));
  if (!p || plat::MemSize(data.hData) != data.InfoLength + 1u || p[data.InfoLength] != '\0') {
    Abort("the saved block is not its text and a zero byte");
  }
  std::string text(p, data.InfoLength);
  plat::MemUnlock(data.hData);
  plat::MemFree(data.hData);
  return text;
}
}  // namespace

// Input: a mode byte (bit 0: the real header goes first; bit 1: the block claims less than it
// holds; bit 2: more, by 1 + bit 3; bits 4 and 5 both set: check that the source's own block then
// restores cleanly; bits 6 and 7 both set: every setting back to its default first), then the
// text. The costly steps run for a quarter of the inputs each.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  SettingsApp* app = App();
  app->ds.m_nState = 4;
  const uint8_t mode = data[0];
  if ((mode & 0xC0) == 0xC0) app->settings.ResetAll();
  std::string text = (mode & 1) ? "[Settings]\nDataSource=Fuzz App\nVersion=1.3.29\n" : "";
  text.append(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t blockSize = text.size();
  TW_UINT32 claimed = static_cast<TW_UINT32>(text.size());
  if ((mode & 2) && claimed > 0) claimed = claimed / 2;
  if (mode & 4) claimed += 1 + ((mode >> 3) & 1);

  TW_UINT16 rc = Restore(text, blockSize, claimed);
  const int cc = app->ds.m_nConditionCode;
  if (rc != TWRC_SUCCESS &&
      !(rc == TWRC_FAILURE && (cc == TWCC_BADVALUE || cc == TWCC_BADPROTOCOL))) {
    Abort("a result other than success, TWCC_BADVALUE or TWCC_BADPROTOCOL");
  }
  if (claimed > blockSize && rc != TWRC_FAILURE) Abort("a length beyond the block was accepted");

  if ((mode & 0x30) != 0x30) {
    if (plat::fake::LiveBlocks() != app->HeldBlocks()) Abort("a global memory block leaked");
    return 0;
  }
  // Whatever the settings now are, the block they save restores cleanly and changes nothing.
  const std::string saved = Save();
  if (Restore(saved, saved.size(), static_cast<TW_UINT32>(saved.size())) != TWRC_SUCCESS) {
    Abort("the source's own block did not restore cleanly");
  }
  const std::string again = Save();
  if (again != saved) {
    // The first line that differs, for the report.
    size_t at = 0;
    while (at < again.size() && at < saved.size() && again[at] == saved[at]) ++at;
    size_t start = saved.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    std::fprintf(stderr, "saved:    %s\nrestored: %s\n", saved.substr(start, saved.find('\n', at) - start).c_str(),
                 again.substr(start, again.find('\n', at) - start).c_str());
    Abort("restoring the source's own block changed the settings");
  }

  if (plat::fake::LiveBlocks() != app->HeldBlocks()) Abort("a global memory block leaked");
  return 0;
}
