// Numbers typed into edit controls.
#pragma once
#include <string>

// The decimal number the text starts with: optional leading spaces and tabs, an optional sign, then
// the leading digits ("2158abc" is 2158). A text without leading digits gives 0; a number beyond
// the int range gives the nearest limit.
int ParseLeadingNumber(const std::string& text);
