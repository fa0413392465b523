// The user's stored scan preferences: the main dialog restores them from the unit's registry
// section when it is shown and saves them when the user confirms.
#pragma once
#include <string>

class CMySettings;

// What restoring and saving need of the scan dialog.
class IPreferenceDialog {
 public:
  virtual ~IPreferenceDialog() = default;
  // The application set (MSG_SET or MSG_RESET) this capability in state 4.
  virtual bool WasSetByApplication(int cap) const = 0;
  // The numbers now in the custom paper size boxes (width 1080, height 1082).
  virtual double CustomWidth() const = 0;
  virtual double CustomHeight() const = 0;
  // Shows stored custom sizes in the boxes.
  virtual void ShowCustomSize(const std::string& width, const std::string& height) = 0;
};

// Restoring them, with every value checked, is RestoreScanPreferences (ui/stored_preferences.h).
// Writes every preference to the section.
void SavePreferences(CMySettings& settings, const std::string& section, const IPreferenceDialog& dialog);
