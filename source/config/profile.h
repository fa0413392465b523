// Profile functions: values of the application's registry key
// HKEY_CURRENT_USER\Software\<company>\<application>\<section>. The only registry access of the
// system. Reading a value of a section that does not exist yet creates the section's key, empty.
#pragma once
#include <string>

std::string ReadProfileText(const std::string& section, const std::string& value, const std::string& defaultText);
// The same for a section that only the user creates: a missing section stays missing.
std::string PeekProfileText(const std::string& section, const std::string& value, const std::string& defaultText);
int ReadProfileNumber(const std::string& section, const std::string& value, int defaultNumber);
bool ReadProfileFlag(const std::string& section, const std::string& value, bool defaultFlag);
double ReadProfileReal(const std::string& section, const std::string& value, double defaultReal);
bool WriteProfileText(const std::string& section, const std::string& value, const std::string& text);
bool WriteProfileNumber(const std::string& section, const std::string& value, int number);
// Stored as text formatted with "%g" (six significant digits).
bool WriteProfileReal(const std::string& section, const std::string& value, double real);
// With a value: deletes that value. With only a section: deletes the section's key and everything
// below it. With neither: deletes every section, leaving the application's key.
bool DeleteProfileEntry(const std::string& section, const std::string& value);
// Deletes every subkey of the key (recursively), leaving the key itself; false at the first
// subkey that cannot be deleted.
bool DeleteKeyTree(const std::string& keyPath);

// The application's key below HKEY_CURRENT_USER.
std::string ApplicationKeyPath();
