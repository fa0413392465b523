// Texts of a language library used as printf formats.
#pragma once
#include <cstdarg>
#include <string>

#include "platform/module.h"

// Text `id` of the library used as a printf format for `args`, cut at 399 characters (the longest
// message the source shows); empty when the library has no such text.
std::string FormatResourceTextV(plat::ModuleHandle module, unsigned id, va_list args);
