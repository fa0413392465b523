/*
 * Holds the table from which the generic settings answer for each capability, as rows of plain
 * function pointers. The templates and shared functions at the top are the pieces the rows are
 * made of: some produce a number, some take one, the rest describe offered values or a rule.
 * Rows() joins them through the Row builder; FindCapabilityRow builds the list on its first call,
 * indexes it by capability id and hands out pointers into it. The rows keep no state: every
 * function receives the CSettings object it works on, so one table serves all instances. A pointer
 * left null has a meaning of its own, so leaving out a builder call is a decision too.
 */
#include "settings/capability_table.h"

#include <cmath>
#include <map>
#include <type_traits>
#include <vector>

#include "platform/locale_paper.h"
#include "settings/container_items.h"
#include "settings/paper_sizes.h"
#include "settings/settings.h"
#include "settings/units.h"
#include "support/log.h"

namespace {
using S = CSettings;

// Both bounds are inclusive: with 0 and 255, 300 gives 255 and -4 gives 0.
double Clamp(double value, double low, double high) { return value < low ? low : (value > high ? high : value); }

// A value as a member or a setter parameter of type T takes it: a flag is "not zero", a whole
// number is rounded, a real number is taken as it is.
template <class T>
T As(double value) {
  // The branches compare exact types, so a member that is neither bool nor int takes the last one.
  // The same number can differ between them: 0.4 is true as a flag but 0 as a whole number.
  if constexpr (std::is_same_v<T, bool>) {
    return value != 0;
  } else if constexpr (std::is_same_v<T, int>) {
    // RoundToInt saturates, whereas a plain cast of a double beyond the int range is undefined.
    return RoundToInt(value);
  } else {
    return value;
  }
}

// Takes the parameter type out of a setter's member pointer type, so that Call can convert the
// double to it. Only a non-const member function of CSettings with one parameter and a bool result
// matches; anything else fails to compile, because the general template has no definition.
template <class Setter>
struct SetterArg;
template <class A>
struct SetterArg<bool (S::*)(A)> {
  using type = A;
};

// The current value or default is a member.
template <auto Member>
bool Read(S& s, double& out) {
  // Flags and whole numbers widen to double without loss; true reads as 1.
  out = s.*Member;
  return true;
}

// The default is a fixed whole number.
template <int Value>
bool Fixed(S&, double& out) {
  out = Value;
  return true;
}

// A value set is stored in a member.
template <auto Member>
bool Store(S& s, double value) {
  // decltype of s.*Member is a reference type; unless it is stripped, neither type test in As
  // would match. Nothing is checked here and the result is always true, so a row using Store
  // relies on its check to keep bad values out.
  s.*Member = As<std::remove_reference_t<decltype(s.*Member)>>(value);
  return true;
}

// A value set goes to a setter (virtual, so the product's rules apply).
template <auto Setter>
bool Call(S& s, double value) {
  // A pointer to a virtual member function is resolved by the object's real type, so naming
  // CSettings::SetPixelType in a row still runs the CMySettings override. The setter's result is
  // passed on, which lets it refuse a value, unlike Store.
  return (s.*Setter)(As<typename SetterArg<decltype(Setter)>::type>(value));
}

// For flag rows that offer no values of their own. With no check they would fall under kAsOffered,
// which compares with the current and the offered values, instead of taking any nonzero number as
// "on".
ValueCheck AnyValue(S&, double) { return ValueCheck::kAllowed; }

// The whole numbers 0 to 255. The item type is passed in, so the highlight, shadow and threshold
// rows can share the function.
bool Level(S&, int itemType, CCapContainer& out) {
  out = CCapContainer::MakeRange(itemType, 0, 255, 1);
  return true;
}
bool BrightnessRange(S&, int itemType, CCapContainer& out) {
  out = CCapContainer::MakeRange(itemType, -1000, 1000, 1);
  return true;
}
// Tests the ends, both included, but not the step: 333 passes, and the Snap() of the rows using
// this is what moves it onto an offered value. NaN fails the comparisons and is refused.
ValueCheck InBrightnessRange(S&, double value) {
  return value >= -1000 && value <= 1000 ? ValueCheck::kAllowed : ValueCheck::kRefused;
}
// An enumeration with a single entry, for capabilities whose one offered choice is the constant
// with value 0.
bool OnlyZero(S&, int itemType, CCapContainer& out) {
  out = CCapContainer::MakeEnumeration(itemType, 0);
  return true;
}
// The item type is not needed, since the boolean enumeration is made without one.
bool TrueOrFalse(S&, int, CCapContainer& out) {
  out = CCapContainer::MakeBoolEnumeration();
  return true;
}
// Serves both resolution rows, so a value sent for one axis is applied to the other as well. The
// value is read in the current unit. Both calls are made before the results are joined; written
// directly into the && expression, a refused X would keep Y from being set at all.
bool SetBothResolutions(S& s, double value) {
  bool x = s.SetXResolution(value, s.m_nUnits);
  bool y = s.SetYResolution(value, s.m_nUnits);
  return x && y;
}

// The builder of a row: Row(cap).Current(...).Default(...) and so on.
struct Row : CapabilityRow {
  // Row adds functions but no data, so nothing is lost when it is copied into the vector as a
  // plain CapabilityRow. A data member added here would be cut off silently; new fields belong in
  // CapabilityRow.
  explicit Row(int id) { cap = id; }
  // Taking the parameter type from the field lets a lambda convert to the function pointer, which
  // works only without captures. Whatever a row needs must therefore come from the CSettings
  // argument.
  Row& Current(decltype(CapabilityRow::current) f) { current = f; return *this; }
  Row& Default(decltype(CapabilityRow::byDefault) f) { byDefault = f; return *this; }
  Row& Offered(decltype(CapabilityRow::offered) f) { offered = f; return *this; }
  Row& Check(decltype(CapabilityRow::check) f) { check = f; return *this; }
  Row& Set(decltype(CapabilityRow::set) f) { set = f; return *this; }
  Row& Snap() { snap = true; return *this; }
  Row& CurrentContainer(decltype(CapabilityRow::currentContainer) f) { currentContainer = f; return *this; }
  Row& DefaultContainer(decltype(CapabilityRow::defaultContainer) f) { defaultContainer = f; return *this; }
  Row& SetText(decltype(CapabilityRow::setText) f) { setText = f; return *this; }
  Row& Get(decltype(CapabilityRow::get) f) { get = f; return *this; }
  Row& Reset(decltype(CapabilityRow::reset) f) { reset = f; return *this; }
};

// Each entry is a temporary Row, copied into the vector once its chain of calls is complete. The
// order of the entries has no effect on look-up.
std::vector<CapabilityRow> Rows() {
  return {
      // ---------------------------------------------------------------- transfer
      Row(CAP_XFERCOUNT)
          .Current(Read<&S::m_nXferCount>)
          .Default(Fixed<-1>)
          .Check([](S&, double v) { return v == -1 || v >= 1 ? ValueCheck::kAllowed : ValueCheck::kRefused; })
          .Set(Store<&S::m_nXferCount>),
      Row(ICAP_XFERMECH)
          .Current(Read<&S::m_nXferMech>)
          .Default(Fixed<0>)
          .Offered([](S&, int type, CCapContainer& out) {
            // The default of 0 is TWSX_NATIVE. The row has no check, so kAsOffered holds a sent
            // value to these three or the current one.
            out = CCapContainer::MakeEnumeration(type, TWSX_NATIVE, TWSX_FILE, TWSX_MEMORY);
            return true;
          })
          .Set(Store<&S::m_nXferMech>),
      Row(ICAP_COMPRESSION).Current(Read<&S::m_nCompression>).Default(Fixed<0>).Set(Store<&S::m_nCompression>),
      Row(ICAP_IMAGEFILEFORMAT)
          .Current(Read<&S::m_nFileFormat>)
          .Default(Fixed<TWFF_BMP>)
          .Offered([](S&, int type, CCapContainer& out) {
            // The generic list is BMP alone. A product that writes more formats replaces it in its
            // own GetConstraint, as CMySettings does.
            out = CCapContainer::MakeEnumeration(type, TWFF_BMP);
            return true;
          })
          .Set(Call<&S::SetFileFormat>),
      Row(ICAP_UNDEFINEDIMAGESIZE)
          .Current(Read<&S::m_bUndefinedImageSize>)
          .Default(Fixed<0>)
          .Check(AnyValue)
          .Set(Store<&S::m_bUndefinedImageSize>),
      Row(CAP_CLEARBUFFERS)
          // Reads as the number of files waiting; MSG_GET answers that number alone.
          .Current([](S& s, double& out) {
            // Probe() can be null, and then no files are waiting. What is read here is a count,
            // while a set passes a command to SetClearBuffers, so a value that was set does not
            // read back.
            out = s.Probe() ? s.Probe()->BufferedFileCount() : 0;
            return true;
          })
          .Default(Fixed<0>)
          .Set(Call<&S::SetClearBuffers>)
          .Get([](S& s, CCapContainer& out) {
            // The count is not one of the values that can be sent (CMySettings offers TWCB_AUTO
            // and TWCB_CLEAR), so it cannot stand as the current entry among them and goes out as
            // a single value.
            out = CCapContainer::MakeOneValue(TWTY_UINT16, s.Probe() ? s.Probe()->BufferedFileCount() : 0);
            return true;
          }),

      // ---------------------------------------------------------------- image
      Row(ICAP_PIXELTYPE)
          .Current(Read<&S::m_nPixelType>)
          .Default([](S& s, double& out) {
            // Tries colour, then black and white, then the first value offered, so that the
            // default is one the source accepts. With gray alone offered and set, the first two
            // tests fail and gray is the result.
            if (s.IsValueAllowed(ICAP_PIXELTYPE, TWPT_RGB)) {
              out = TWPT_RGB;
            } else if (s.IsValueAllowed(ICAP_PIXELTYPE, TWPT_BW)) {
              out = TWPT_BW;
            } else {
              CCapContainer allowed;
              // Reporting no default is the way out when there is no list, since GetValue(0) needs
              // a container to read from.
              if (!s.GetConstraint(ICAP_PIXELTYPE, allowed) || allowed.IsNull()) return false;
              out = allowed.GetValue(0);
            }
            return true;
          })
          .Set(Call<&S::SetPixelType>),
      Row(ICAP_BITDEPTH)
          .Current(Read<&S::m_nBitDepth>)
          .Default([](S& s, double& out) {
            // Depends on the pixel type at the time of the call: 1 for TWPT_BW, 8 for gray and
            // colour alike. The pixel type therefore has to be settled before the bit depth is
            // read or reset.
            out = s.m_nPixelType != TWPT_BW ? 8 : 1;
            return true;
          })
          .Offered([](S& s, int type, CCapContainer& out) {
            // Must follow the same rule as the default above, or the default would not be among
            // the offered values.
            out = CCapContainer::MakeEnumeration(type, s.m_nPixelType != TWPT_BW ? 8 : 1);
            return true;
          })
          .Set(Call<&S::SetBitDepth>),
      Row(ICAP_BITDEPTHREDUCTION).Default(Fixed<0>),
      Row(ICAP_BITORDER)
          .Current([](S& s, double& out) {
            // Translates the flag into the TWAIN constant. The row's set function accepts
            // TWBO_MSBFIRST alone and stores nothing, so setting it never changes the flag.
            out = s.m_bMsbFirst ? TWBO_MSBFIRST : TWBO_LSBFIRST;
            return true;
          })
          .Default(Fixed<1>)
          .Set([](S&, double v) { return v == TWBO_MSBFIRST; }),
      Row(ICAP_PIXELFLAVOR)
          .Current([](S& s, double& out) {
            // The set function below takes 0, which is TWPF_CHOCOLATE, and only confirms it; the
            // flag stays as it was.
            out = s.m_bChocolate ? TWPF_CHOCOLATE : TWPF_VANILLA;
            return true;
          })
          .Default(Fixed<0>)
          .Offered(OnlyZero)
          .Set([](S&, double v) { return v == 0; }),
      Row(ICAP_PIXELFLAVORCODES).Default(Fixed<0>).Offered(OnlyZero),
      Row(ICAP_PLANARCHUNKY)
          .Current([](S& s, double& out) {
            // Handled like the pixel flavor: 0 is TWPC_CHUNKY, the one value a set accepts, and no
            // member is written.
            out = s.m_bChunky ? TWPC_CHUNKY : TWPC_PLANAR;
            return true;
          })
          .Default(Fixed<0>)
          .Offered(OnlyZero)
          .Set([](S&, double v) { return v == 0; }),
      Row(ICAP_AUTOBRIGHT)
          .Current(Read<&S::m_bAutoBright>)
          .Default(Fixed<0>)
          .Check(AnyValue)
          .Set(Call<&S::SetAutoBright>),
      Row(ICAP_BRIGHTNESS)
          .Current(Read<&S::m_brightness>)
          .Default(Fixed<0>)
          .Offered(BrightnessRange)
          .Check(InBrightnessRange)
          .Set(Call<&S::SetBrightness>)
          .Snap(),
      Row(ICAP_CONTRAST)
          .Current(Read<&S::m_contrast>)
          .Default(Fixed<0>)
          .Offered(BrightnessRange)
          .Check(InBrightnessRange)
          .Set(Call<&S::SetContrast>)
          .Snap(),
      Row(ICAP_GAMMA)
          .Current(Read<&S::m_gamma>)
          .Default([](S&, double& out) {
            // Needs its own function because Fixed takes an int and could not hold the fraction.
            out = 2.2;
            return true;
          })
          .Offered([](S&, int type, CCapContainer& out) {
            // 600 steps of 0.005 lead from 0.5 to 3.5, and the default 2.2 lies on the 340th.
            out = CCapContainer::MakeRange(type, 0.5, 3.5, 0.005);
            return true;
          })
          .Set(Store<&S::m_gamma>),
      Row(ICAP_HIGHLIGHT)
          .Current(Read<&S::m_nHighlight>)
          .Default(Fixed<255>)
          .Offered(Level)
          .Set([](S& s, double v) {
            // Rounding first brings any number into the int range, and the clamp then limits it:
            // 254.6 becomes 255, and so does 300. Out-of-range values are adjusted here, not
            // refused.
            s.m_nHighlight = static_cast<int>(Clamp(RoundToInt(v), 0, 255));
            return true;
          }),
      Row(ICAP_SHADOW)
          .Current(Read<&S::m_nShadow>)
          .Default(Fixed<0>)
          .Offered(Level)
          .Set([](S& s, double v) {
            s.m_nShadow = static_cast<int>(Clamp(RoundToInt(v), 0, 255));
            return true;
          }),
      Row(ICAP_THRESHOLD)
          .Current(Read<&S::m_nThreshold>)
          .Default(Fixed<128>)
          .Offered(Level)
          .Set([](S& s, double v) {
            // Adding a half and cutting the fraction rounds to the nearest level: 127.5 becomes
            // 128. The clamp sits between the two steps, so 254.9 first becomes 255.4 and then
            // 255, and -3 ends at 0.
            s.m_nThreshold = static_cast<int>(std::trunc(Clamp(v + 0.5, 0, 255)));
            return true;
          }),
      Row(ICAP_LAMPSTATE)
          .Current(Read<&S::m_bLampOn>)
          .Default(Fixed<1>)
          .Offered(TrueOrFalse)
          .Set(Call<&S::SetLampState>),
      Row(ICAP_LIGHTSOURCE)
          .Current(Read<&S::m_nLightSource>)
          .Default(Fixed<TWLS_WHITE>)
          .Set(Store<&S::m_nLightSource>),
      Row(ICAP_LIGHTPATH)
          .Current([](S& s, double& out) {
            out = s.m_bReflective ? TWLP_REFLECTIVE : TWLP_TRANSMISSIVE;
            return true;
          })
          .Default(Fixed<0>)
          .Offered([](S&, int type, CCapContainer& out) {
            out = CCapContainer::MakeEnumeration(type, TWLP_REFLECTIVE, TWLP_TRANSMISSIVE);
            return true;
          })
          .Set([](S& s, double v) {
            // The setting is kept as a flag, so every number other than TWLP_REFLECTIVE means
            // transmissive.
            s.m_bReflective = v == TWLP_REFLECTIVE;
            return true;
          }),
      Row(ICAP_AUTOMATICBORDERDETECTION)
          .Current(Read<&S::m_bAutoBorderDetection>)
          .Default(Fixed<0>)
          .Check(AnyValue)
          .Set(Call<&S::SetAutoBorderDetection>),

      // ---------------------------------------------------------------- geometry
      Row(ICAP_UNITS)
          .Current(Read<&S::m_nUnits>)
          .Default(Fixed<0>)
          .Offered([](S&, int type, CCapContainer& out) {
            // The choice reaches beyond this row: the resolution and size rows below convert into
            // m_nUnits on each read, so their answers change with it. The default of 0 is
            // TWUN_INCHES.
            out = CCapContainer::MakeEnumeration(type, TWUN_INCHES, TWUN_CENTIMETERS, TWUN_PICAS, TWUN_POINTS,
                                                 TWUN_TWIPS, TWUN_PIXELS);
            return true;
          })
          .Set(Call<&S::SetUnits>),
      Row(ICAP_XRESOLUTION)
          .Current([](S& s, double& out) {
            // The same setting reads differently once the unit changes: 300 dots per inch are
            // about 118.11 per centimetre.
            out = s.GetXResolution(s.m_nUnits);
            return true;
          })
          .Default([](S& s, double& out) {
            // The list is kept in m_nResolutionUnits, which need not be the current unit, so its
            // default is converted before it is handed out.
            out = ConvertResolution(s.m_xResolutions.GetDefaultValue(), s.m_nResolutionUnits, s.m_nUnits);
            return true;
          })
          .Offered([](S& s, int, CCapContainer& out) {
            // Converted as a whole, so that offered, default and current values share one unit. An
            // application that sends 118 for 118.11 misses the entry by a fraction; the Snap() of
            // this row brings it back onto the list.
            out = ConvertResolutionList(s.m_xResolutions, s.m_nResolutionUnits, s.m_nUnits);
            return true;
          })
          .Set(SetBothResolutions)
          .Snap(),
      Row(ICAP_YRESOLUTION)
          .Current([](S& s, double& out) {
            // Reads and offers the Y axis from its own list, yet a set goes through
            // SetBothResolutions and changes X too.
            out = s.GetYResolution(s.m_nUnits);
            return true;
          })
          .Default([](S& s, double& out) {
            out = ConvertResolution(s.m_yResolutions.GetDefaultValue(), s.m_nResolutionUnits, s.m_nUnits);
            return true;
          })
          .Offered([](S& s, int, CCapContainer& out) {
            out = ConvertResolutionList(s.m_yResolutions, s.m_nResolutionUnits, s.m_nUnits);
            return true;
          })
          .Set(SetBothResolutions)
          .Snap(),
      Row(ICAP_XNATIVERESOLUTION).Current([](S& s, double& out) {
        // This row and the next five only report: they have a current value in the current unit,
        // but no default, offered list or set function.
        out = s.GetXNativeResolution(s.m_nUnits);
        return true;
      }),
      Row(ICAP_YNATIVERESOLUTION).Current([](S& s, double& out) {
        out = s.GetYNativeResolution(s.m_nUnits);
        return true;
      }),
      Row(ICAP_PHYSICALWIDTH).Current([](S& s, double& out) {
        out = s.GetPhysicalWidth(s.m_nUnits);
        return true;
      }),
      Row(ICAP_PHYSICALHEIGHT).Current([](S& s, double& out) {
        out = s.GetPhysicalHeight(s.m_nUnits);
        return true;
      }),
      Row(ICAP_MINIMUMWIDTH).Current([](S& s, double& out) {
        out = s.GetMinimumWidth(s.m_nUnits);
        return true;
      }),
      Row(ICAP_MINIMUMHEIGHT).Current([](S& s, double& out) {
        out = s.GetMinimumHeight(s.m_nUnits);
        return true;
      }),
      Row(ICAP_SUPPORTEDSIZES)
          .Current(Read<&S::m_nSupportedSize>)
          .Default([](S&, double& out) {
            // The default follows the user's regional settings, so it can differ between machines.
            // The log keeps the system's number as it was before PaperSizeFromLocale maps it to a
            // TWAIN size.
            int paper = plat::UserPaperSize();
            LogMessage("LOCALE_IPAPERSIZE => %d\n", paper);
            out = PaperSizeFromLocale(paper);
            return true;
          })
          .Offered([](S& s, int, CCapContainer& out) {
            out = s.m_supportedSizes;
            return true;
          })
          .Set(Call<&S::SetSupportedSize>),
      Row(ICAP_FRAMES)
          .CurrentContainer([](S& s, CCapContainer& out) {
            // A frame is four numbers and does not fit the single double of Current and Default,
            // hence the container functions.
            out = CCapContainer::MakeOneValueFrame(s.ToTwFrame(s.m_layout.Frame));
            return true;
          })
          .DefaultContainer([](S& s, CCapContainer& out) {
            FrameRecord frame;
            s.GetDefaultFrame(frame);
            out = CCapContainer::MakeOneValueFrame(s.ToTwFrame(frame));
            return true;
          })
          // The default frame is set as it is, in its own unit.
          .Reset([](S& s) {
            FrameRecord frame;
            // Passing the FrameRecord straight to SetFrame also avoids a trip through TW_FRAME,
            // whose edges hold steps of 1/65536 only.
            s.GetDefaultFrame(frame);
            return s.SetFrame(frame);
          }),
      Row(ICAP_MAXFRAMES).Current(Read<&S::m_nMaxFrames>).Default(Fixed<1>),
      Row(ICAP_ORIENTATION)
          .Current(Read<&S::m_nOrientation>)
          .Default(Fixed<0>)
          .Set(Call<&S::SetOrientation>),
      Row(ICAP_ROTATION).Current(Read<&S::m_rotation>).Default(Fixed<0>).Set(Call<&S::SetRotation>),
      Row(ICAP_FLIPROTATION)
          .Current(Read<&S::m_bFanfold>)
          .Default(Fixed<0>)
          .Set([](S& s, double v) { return s.SetFlipRotation(RoundToInt(v) == 1); }),
      // The scan dialog keeps the percentage typed; the capability names its step of the range.
      Row(ICAP_XSCALING)
          .Current([](S& s, double& out) {
            // With the 1/1024 step that CMySettings offers, a typed 0.33 is 337.92 steps, so the
            // range has no exact entry for it.
            out = s.OnScalingGrid(ICAP_XSCALING, s.m_xScaling);
            return true;
          })
          .Default(Fixed<1>)
          .Set(Call<&S::SetXScaling>),
      Row(ICAP_YSCALING)
          .Current([](S& s, double& out) {
            out = s.OnScalingGrid(ICAP_YSCALING, s.m_yScaling);
            return true;
          })
          .Default(Fixed<1>)
          .Set(Call<&S::SetYScaling>),

      // ---------------------------------------------------------------- feeder and duplex
      Row(CAP_FEEDERENABLED)
          .Current(Read<&S::m_bFeederEnabled>)
          .Default(Read<&S::m_bFeederEnabledDefault>)
          .Check([](S& s, double v) {
            // Without feeder support the value is judged against the current and offered ones
            // instead of by the rule below.
            if (!s.IsCapSupported(CAP_FEEDERENABLED)) return ValueCheck::kAsOffered;
            // A selectable feeder takes exactly 0 or 1, so 2 is refused although other flags would
            // read it as "on". A feeder that cannot be deselected takes 1 alone.
            bool ok = s.m_bFeederSelectable ? (v == 0 || v == 1) : v == 1;
            return ok ? ValueCheck::kAllowed : ValueCheck::kRefused;
          })
          .Set(Call<&S::SetFeederEnabled>),
      Row(CAP_FEEDERLOADED).Current([](S& s, double& out) {
        // Asked of the scanner on each read, not remembered; without a probe the feeder counts as
        // empty.
        out = s.Probe() && s.Probe()->IsFeederLoaded();
        return true;
      }),
      Row(CAP_PAPERDETECTABLE).Current(Read<&S::m_bPaperDetectable>),
      Row(CAP_AUTOFEED)
          .Current(Read<&S::m_bAutoFeed>)
          .Default(Fixed<1>)
          .Offered([](S& s, int, CCapContainer& out) {
            if (!s.m_bFeederEnabled) return false;  // offered only while the feeder is on
            out = CCapContainer::MakeBoolEnumeration();
            return true;
          })
          .Set(Store<&S::m_bAutoFeed>),
      // Reads as CAP_AUTOFEED; a value set is taken and changes nothing.
      Row(CAP_AUTOSCAN).Current(Read<&S::m_bAutoFeed>).Default(Fixed<1>),
      Row(CAP_FEEDERALIGNMENT).Default(Fixed<2>),  // TWFA_CENTER
      Row(CAP_FEEDERORDER).Default(Fixed<0>),
      Row(CAP_DUPLEX).Current(Read<&S::m_bDuplexSupported>),
      Row(CAP_DUPLEXENABLED)
          .Current(Read<&S::m_bDuplexEnabled>)
          .Default(Fixed<0>)
          .Check([](S& s, double v) {
            // 0 is accepted even without duplex support, so an application can switch duplex off
            // on any scanner.
            return s.m_bDuplexSupported || v == 0 ? ValueCheck::kAllowed : ValueCheck::kRefused;
          })
          .Set(Call<&S::SetDuplexEnabled>),

      // ---------------------------------------------------------------- source and session
      Row(CAP_DEVICEONLINE).Current([](S& s, double& out) {
        // No probe counts as offline.
        out = s.Probe() && s.Probe()->IsOnline();
        return true;
      }),
      Row(CAP_SUPPORTEDCAPS).CurrentContainer([](S& s, CCapContainer& out) {
        s.GetSupportedCapsArray(out);
        return true;
      }),
      Row(CAP_UICONTROLLABLE).Current(Read<&S::m_bUiControllable>),
      Row(CAP_ENABLEDSUIONLY).Current(Fixed<1>),
      Row(CAP_INDICATORS)
          .Current(Read<&S::m_bIndicators>)
          .Default(Fixed<1>)
          .Check(AnyValue)
          .Set(Store<&S::m_bIndicators>),
      // Custom data is served only by a source that offers the capability.
      Row(CAP_CUSTOMDSDATA).Current([](S& s, double& out) {
        out = s.IsCapSupported(CAP_CUSTOMDSDATA) ? 1 : 0;
        return true;
      }),
      Row(CAP_REACQUIREALLOWED).Current(Read<&S::m_bReacquireAllowed>),
      Row(CAP_LANGUAGE).Current(Read<&S::m_nLanguage>).Default(Read<&S::m_nLanguage>).Set(Call<&S::SetLanguage>),
      Row(CAP_AUTHOR)
          .CurrentContainer([](S& s, CCapContainer& out) {
            // Texts travel in containers and come back through setText, because the numeric
            // functions can carry only a double.
            out = CCapContainer::MakeOneValueString(TWTY_STR128, s.m_strAuthor.c_str());
            return true;
          })
          .DefaultContainer([](S&, CCapContainer& out) {
            out = CCapContainer::MakeOneValueString(TWTY_STR128, "");
            return true;
          })
          .SetText([](S& s, const std::string& text) { return s.SetAuthor(text); }),
      Row(CAP_CAPTION)
          .CurrentContainer([](S& s, CCapContainer& out) {
            out = CCapContainer::MakeOneValueString(TWTY_STR255, s.m_strCaption.c_str());
            return true;
          })
          .DefaultContainer([](S&, CCapContainer& out) {
            out = CCapContainer::MakeOneValueString(TWTY_STR255, "");
            return true;
          })
          .SetText([](S& s, const std::string& text) { return s.SetCaption(text); }),
  };
}
}  // namespace

const CapabilityRow* FindCapabilityRow(int cap) {
  // Built on the first call; C++ makes this initialization safe against concurrent first calls.
  // The index stores pointers into this vector, so it has to be complete before the index is built
  // and must not change afterwards.
  static const std::vector<CapabilityRow> rows = Rows();
  static const std::map<int, const CapabilityRow*> index = [] {
    std::map<int, const CapabilityRow*> byId;
    // The loop variable has to be a reference, as the address of a copy would dangle. emplace
    // keeps the first row for an id, so a second row with the same id would be ignored without
    // notice.
    for (const CapabilityRow& row : rows) byId.emplace(row.cap, &row);
    return byId;
  }();
  auto it = index.find(cap);
  return it == index.end() ? nullptr : it->second;
}
