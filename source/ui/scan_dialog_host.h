// What the scan dialog needs of the source that owns it: the language library's texts, the
// settings it shows, the TWAIN state, the scan itself and the notifications to the application.
// The source core implements it; tests implement it with a recording fake.
#pragma once
#include <string>

#include "platform/module.h"

class CSettings;

// How a scan started from the dialog ended: the codes of the current call (first failure wins).
struct ScanOutcome {
  int returnCode;
  int conditionCode;
};

class IScanDialogHost {
 public:
  virtual ~IScanDialogHost() = default;

  // ---- Texts of the language library
  // The library the dialog's window template comes from (null: none loaded).
  virtual plat::ModuleHandle DialogResources() = 0;
  // A string of the library; false when it has none by that id.
  virtual bool LoadDialogText(unsigned id, std::string& text) = 0;
  // A string of the library used as a printf format with one value; empty when there is none.
  virtual std::string FormatDialogText(unsigned id, int value) = 0;
  virtual std::string FormatDialogText(unsigned id, double value) = 0;
  virtual std::string FormatDialogText(unsigned id, const char* value) = 0;

  // ---- The session
  // The settings the dialog shows and changes (null when there are none).
  virtual CSettings* DialogSettings() = 0;
  virtual int TwainState() const = 0;
  // Runs the scan the user confirmed and returns how it ended. An exception of the device, or a
  // failure it did not explain, comes back as TWRC_FAILURE with TWCC_BUMMER.
  virtual ScanOutcome ScanNow() = 0;
  // The user has been told that the scan failed: a failure without a reason (TWCC_BUMMER) is
  // recorded as one the user has seen (TWCC_OPERATIONERROR).
  virtual void ScanFailureShown() = 0;
  // The settings-only dialog was confirmed (MSG_CLOSEDSOK to the application).
  virtual void SettingsConfirmed() = 0;
  // The user closed the dialog: the application is asked to close the source (MSG_CLOSEDSREQ).
  virtual void CloseRequested() = 0;

  // ---- What the user sees
  // An information box with the product's caption, owned by the dialog while it is visible.
  virtual int ShowDialogInfo(const std::string& text) = 0;
  // The source's version text, as its identity gives it.
  virtual std::string VersionText() = 0;
};
