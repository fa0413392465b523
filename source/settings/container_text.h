// Readable text of capability containers and their values, for the diagnostic log (the triplet trace
// and the settings' own lines) and the custom data text.
#pragma once
#include <string>

#include "settings/cap_container.h"
#include "twain/twain.h"

// One numeric value: its TWAIN name where the capability has value names (capId -1: none), else the
// number as the item type writes it.
std::string FormatValue(double value, int itemType, int capId);
// One item of a container: a frame, a quoted string or a value.
std::string FormatItem(const CCapContainer& container, int index, int capId);
// A whole container, for example "uint16 Enum{ 0, 1 } Current: TWPT_BW, Default: TWPT_BW".
std::string FormatContainer(const CCapContainer& container, int capId);
// The capability part of a DAT_CAPABILITY trace line: the name, and "=" with the container text (or
// "NULL" for a null handle) when withValue is set. An application's container is read only as far as
// its handle reaches.
std::string FormatCapabilityForTrace(const TW_CAPABILITY& cap, bool withValue);
