// DAT_CUSTOMDSDATA: the settings snapshot as text. Not part of this build yet: the triplet fails
// with TWCC_BUMMER and a log line, and nothing is parsed or applied.
#include "core/gen_ds.h"
#include "support/log.h"

void CGenDS::OnCustomDsData(TW_UINT16, TW_MEMREF) { FailNotAvailable("DAT_CUSTOMDSDATA"); }

void CGenDS::GetCustomData(std::string& text) { text.clear(); }

bool CGenDS::SetCustomValue(int, const std::string&) { return false; }

bool CGenDS::ParseCustomData(const std::string&) { return false; }
