// Text forms of TWAIN structures for the triplet trace.
#pragma once
#include <string>

#include "twain/twain.h"

// "IDENTITY{major,minor (info) manufacturer/family/product}", each string cut to 32 characters.
std::string FormatIdentity(const TW_IDENTITY& identity);

// The data field of the trace line written before (after = false) or after a triplet.
std::string FormatTraceData(TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData, bool after);

