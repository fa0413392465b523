// How many units exist: one per copy of the data source file beside it.
#pragma once
#include <functional>
#include <string>

constexpr int kMaxUnits = 98;

// Unit 1 is the data source file itself; unit N (2 to 98) is the copy named with the same base
// name followed by N and ".ds". The count is the highest N of the unbroken run 2, 3, ... of copies
// that exist (1 when there is none). The base name is the path without its final ".ds" (matched
// case-sensitively) and without the digits before it.
int CountUnitCopies(const std::string& dataSourcePath, const std::function<bool(const std::string&)>& fileExists);
// The same for this data source file.
int CountUnits();
