// Restoring the user's stored scan preferences when the scan dialog is shown. The registry is
// outside input (anyone can edit it, and the unit may now be another scanner): every value goes
// through the settings' own rules and constraints, and a value that is not a finite number, or
// that the scanner does not offer, is refused and leaves the setting as it is.
#pragma once
#include <string>

class CMySettings;
class IPreferenceDialog;

// Applies the section's stored values in the fixed order, each only when the application did not
// set the capability it belongs to. Returns how many stored values were refused.
int RestoreScanPreferences(CMySettings& settings, const std::string& section, IPreferenceDialog& dialog);

// A stored custom paper length ("Frame.Right", "Frame.Bottom") when it is a usable length (a finite
// number above 0), else fallback.
double StoredCustomLength(const std::string& section, const char* name, double fallback);
