// printf-style formatting into a std::string, of any length.
#pragma once
#include <string>

std::string StrPrintf(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// A number as printf's "%g" and "%.<digits>f" write it in the "C" locale, whatever locale the host
// application set: text that is stored or parsed again must read "8.5", never "8,5".
std::string RealText(double value);
std::string FixedText(double value, int digits);
