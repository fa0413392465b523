// Readable names of TWAIN numbers, as the diagnostic log and the tools print them.
#pragma once
#include <string>

#include "twain/twain.h"

const char* NotificationName(TW_UINT16 msg);   // "XFERREADY", "CLOSEDSREQ", "CLOSEDSOK"
std::string DataGroupName(TW_UINT32 dg);        // "CONTROL", "IMAGE", else "DG_%04x"
std::string DataTypeName(TW_UINT16 dat);        // "CAPABILITY", ..., else "DAT_%04x"
std::string MessageName(TW_UINT16 msg);         // "GET", ..., else "%04x"
std::string ReturnCodeName(TW_UINT16 rc);       // "SUCCESS", ..., else "TWRC_%04x"
std::string ConditionCodeName(TW_UINT16 cc);    // "TWCC_BUMMER", ..., else "CC_%04x"
std::string ConditionCodeShortName(TW_UINT16 cc);  // the name without "TWCC_", else "CC_%04x"
std::string CapabilityName(TW_UINT16 cap);      // "ICAP_PIXELTYPE", ..., else "CAP_0x%04x"
std::string ItemTypeName(TW_UINT16 itemType);   // "uint16", ..., else "<type 0x%x?>"
// The TWAIN name of a capability's value (ICAP_PIXELTYPE 2: "TWPT_RGB"; the capability lists name
// capability ids); empty when the capability has no value names or the value none.
std::string ValueName(int capId, unsigned value);
