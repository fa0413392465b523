// CSettings: the scan settings of one session. For every capability the source supports it knows the
// current value, the default and the allowed values, and it keeps the rules that tie capabilities
// together (pixel type and bit depth, file format and compression, paper size and frame, units and
// every length or resolution). Negotiation answers the application from it; the product's settings
// class derives from it.
#pragma once
#include <set>
#include <string>

#include "settings/cap_container.h"
#include "settings/frame_record.h"
#include "settings/settings_probe.h"
#include "twain/twain.h"

class CSettings {
 public:
  CSettings();

  // Virtual operations, in slot order.
  virtual ~CSettings();
  virtual bool GetCapability(int cap, CCapContainer& out);
  virtual bool ResetCapability(int cap);
  virtual bool LookupDefault(int cap, double& out);
  virtual bool GetDefaultContainer(int cap, CCapContainer& out);
  virtual bool GetDefault(int cap, double& out);
  virtual bool GetDefaultCapability(int cap, CCapContainer& out);
  virtual bool GetCurrent(int cap, double& out);
  virtual bool GetCurrentCapability(int cap, CCapContainer& out);
  virtual void QuerySupport(int cap, int& flags);
  virtual void GetDefaultFrame(FrameRecord& out);
  virtual void GetDefaultLayout(LayoutRecord& out);
  virtual bool IsValueAllowed(int cap, double value);
  virtual bool ValidateContainer(int cap, const CCapContainer& container);
  virtual void SnapValue(int cap, double& value);
  virtual void SnapContainer(int cap, CCapContainer& container);
  virtual bool SetValue(int cap, double value);
  virtual bool SetCapability(int cap, const CCapContainer& container);
  virtual bool SetLanguage(int language);
  virtual bool SetUnits(int units);
  virtual bool SetPixelType(int pixelType);
  virtual bool SetBitDepth(int bitDepth);
  virtual bool SetXResolution(double value, int unit);
  virtual bool SetYResolution(double value, int unit);
  virtual bool SetResolution(double value, int unit);
  virtual bool SetXScaling(double value);
  virtual bool SetYScaling(double value);
  // A scale as the capability reports it: inside the offered range on the range's grid, so that
  // MSG_GET and MSG_GETCURRENT name the same value; outside it as it is.
  double OnScalingGrid(int cap, double value);
  virtual bool SetFrame(const FrameRecord& frame);
  virtual int SetImageLayout(const LayoutRecord& layout);
  virtual bool SetSupportedSize(int twss);
  virtual bool GetConstraint(int cap, CCapContainer& out);

  // Every capability that supports MSG_RESET back to its default, then the default layout.
  void ResetAll();

  // What the settings ask of the scanner; null (the default) answers as for no scanner. The probe
  // must outlive the settings.
  void SetProbe(ISettingsProbe* probe) { m_pProbe = probe; }
  ISettingsProbe* Probe() const { return m_pProbe; }

  // The supported capabilities.
  void AddSupportedCap(int cap);
  void RemoveSupportedCap(int cap);
  bool IsCapSupported(int cap) const;
  void RegisterCustomCap(int cap, int itemType, int setMask);
  void GetSupportedCapsArray(CCapContainer& out) const;

  // What the device reports.
  void SetFeederSupport(bool feederSelectable, bool paperDetectable, bool feederEnabledDefault);
  void SetDuplexSupport(bool supported);
  void SetNativeResolution(double x, double y, int unit);
  void SetResolutionLists(const CCapContainer& x, const CCapContainer& y, int unit);
  void AddSupportedSize(int twss);

  // Readers in a requested unit.
  double GetXResolution(int unit) const;
  double GetYResolution(int unit) const;
  double GetXNativeResolution(int unit) const;
  double GetYNativeResolution(int unit) const;
  double GetPhysicalWidth(int unit) const;
  double GetPhysicalHeight(int unit) const;
  double GetMinimumWidth(int unit) const;
  double GetMinimumHeight(int unit) const;
  bool GetPaperSize(int twss, int unit, double& width, double& height) const;
  FrameRecord GetSizeFrame(int twss) const;
  // Converts frame into unit at the current scan resolutions.
  void ConvertFrame(FrameRecord& frame, int unit) const;

  // Per-member setters (negotiation and the main dialog).
  bool SetBrightness(double value);
  bool SetContrast(double value);
  bool SetAutoBright(bool on);
  bool SetRotation(double value);
  bool SetOrientation(int orientation);
  bool SetFeederEnabled(bool enabled);
  bool SetDuplexEnabled(bool enabled);
  bool SetFlipRotation(bool fanfold);
  bool SetFileFormat(int format);
  bool SetClearBuffers(int mode);
  bool SetLampState(bool on);
  bool SetAutoBorderDetection(bool on);
  bool SetAuthor(const std::string& text);
  bool SetCaption(const std::string& text);

  // Frames between the settings' own units and TW_FRAME in the current ICAP_UNITS.
  TW_FRAME ToTwFrame(const FrameRecord& frame) const;
  FrameRecord FromTwFrame(const TW_FRAME& frame) const;
  bool SetFrameCapability(int cap, const TW_FRAME& frame);

  // Members, in declaration order (public in the manner of the framework's classes).
  std::set<int> m_supportedCaps;
  int m_nLanguage = -1;  // TWLG_USERLOCALE
  int m_nUnits = TWUN_INCHES;
  double m_physicalWidth = 0, m_physicalHeight = 0;
  int m_nPhysicalUnits = TWUN_PIXELS;
  double m_minimumWidth = 0, m_minimumHeight = 0;
  CCapContainer m_xResolutions, m_yResolutions;
  int m_nResolutionUnits = TWUN_INCHES;
  double m_xNativeResolution = 1, m_yNativeResolution = 1;
  int m_nNativeUnits = TWUN_PIXELS;
  int m_nPixelType = TWPT_RGB;
  int m_nBitDepth = 8;
  bool m_bChocolate = true;
  bool m_bChunky = true;
  bool m_bReacquireAllowed = false;
  bool m_bMsbFirst = true;
  bool m_bUndefinedImageSize = false;
  bool m_bAutoBorderDetection = false;
  bool m_bReflective = true;
  int m_nLightSource = TWLS_WHITE;
  bool m_bLampOn = true;
  double m_contrast = 0;
  double m_brightness = 0;
  bool m_bAutoBright = false;
  double m_gamma = 0;
  int m_nHighlight = 0, m_nShadow = 0, m_nThreshold = 0;
  double m_xScaling = 0, m_yScaling = 0;
  double m_rotation = 0;
  int m_nOrientation = TWOR_ROT0;
  int m_nMaxFrames = 1;
  LayoutRecord m_layout;
  int m_nSupportedSize = TWSS_NONE;
  CCapContainer m_supportedSizes;
  bool m_bFeederSelectable = false;
  bool m_bFeederEnabledDefault = false;
  bool m_bPaperDetectable = false;
  bool m_bAutoFeed = false;
  bool m_bFeederEnabled = false;
  bool m_bAutoClearBuffers = true;
  bool m_bDuplexSupported = false;
  bool m_bDuplexEnabled = false;
  bool m_bFanfold = false;
  int m_nXferCount = 0;
  int m_nXferMech = TWSX_NATIVE;
  int m_nFileFormat = TWFF_BMP;
  int m_nCompression = TWCP_NONE;
  bool m_bUiControllable = true;
  bool m_bIndicators = false;
  std::string m_strAuthor;
  std::string m_strCaption;

 protected:
  // The item type of a capability from the type table.
  static int ItemTypeOf(int cap);

 private:
  ISettingsProbe* m_pProbe = nullptr;
};
