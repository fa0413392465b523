// printf-style formatting into a std::string, of any length.
#pragma once
#include <string>

std::string StrPrintf(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
