// Capability conformance of the product's settings through the entry point: for every capability
// in CAP_SUPPORTEDCAPS the answers of MSG_GET, MSG_GETCURRENT, MSG_GETDEFAULT, MSG_QUERYSUPPORT,
// MSG_SET and MSG_RESET agree with each other, in several units and for colour and black-and-white
// scanners. What MSG_QUERYSUPPORT reports must work; a few readable-only capabilities still take
// an allowed value by MSG_SET, which is not reported so that resetting everything leaves them.
#include <sstream>
#include <vector>

#include "settings/my_settings.h"
#include "unit/settings/settings_fixture.h"

namespace {

bool IsAction(int cap) {
  return cap == CAP_CLEARPAGE || cap == CAP_FEEDPAGE || cap == CAP_REWINDPAGE || cap == CAP_CLEARBUFFERS;
}

class ConformanceTest : public SettingsFixture<CMySettings> {
 protected:
  std::vector<int> SupportedCaps() {
    CCapContainer caps = Query(MSG_GET, CAP_SUPPORTEDCAPS);
    std::vector<int> ids;
    for (int i = 0; i < caps.GetCount(); ++i) ids.push_back(caps.GetIntValue(i));
    return ids;
  }

  int Flags(int cap) {
    TW_UINT16 rc;
    CCapContainer q = Query(MSG_QUERYSUPPORT, static_cast<TW_UINT16>(cap), &rc);
    return rc == TWRC_SUCCESS ? q.GetIntValue(0) : -1;
  }

  // The current (or default) value a MSG_GET answer names, for the kinds that name one.
  static bool Named(const CCapContainer& c, bool current, double& out) {
    switch (c.GetConType()) {
      case TWON_ONEVALUE: out = c.GetValue(0); return true;
      case TWON_ENUMERATION: out = c.GetValue(current ? c.GetCurrentIndex() : c.GetDefaultIndex()); return true;
      case TWON_RANGE: out = current ? c.GetCurrentValue() : c.GetDefaultValue(); return true;
      default: return false;
    }
  }

  // Every disagreement, one line each.
  std::vector<std::string> Check(const std::string& config) {
    std::vector<std::string> faults;
    auto fault = [&](int cap, const std::string& what) {
      faults.push_back(config + ": " + CapabilityName(static_cast<TW_UINT16>(cap)) + ": " + what);
    };
    const std::vector<int> caps = SupportedCaps();
    EXPECT_GT(caps.size(), 40u);
    for (int cap : caps) {
      const auto id = static_cast<TW_UINT16>(cap);
      const int flags = Flags(cap);
      if (flags < 0) {
        fault(cap, "MSG_QUERYSUPPORT failed");
        continue;
      }
      TW_UINT16 rcGet, rcCur, rcDef;
      CCapContainer get = Query(MSG_GET, id, &rcGet);
      CCapContainer cur = Query(MSG_GETCURRENT, id, &rcCur);
      CCapContainer def = Query(MSG_GETDEFAULT, id, &rcDef);
      if ((flags & TWQC_GET) && rcGet != TWRC_SUCCESS) fault(cap, "MSG_GET failed although supported");
      if ((flags & TWQC_GETCURRENT) && rcCur != TWRC_SUCCESS) fault(cap, "MSG_GETCURRENT failed although supported");
      if ((flags & TWQC_GETDEFAULT) && rcDef != TWRC_SUCCESS) fault(cap, "MSG_GETDEFAULT failed although supported");
      if (rcGet != TWRC_SUCCESS || rcCur != TWRC_SUCCESS || rcDef != TWRC_SUCCESS) continue;
      if (!IsNumericItemType(get.GetItemType()) || !cur.IsOneValue()) continue;

      const double current = cur.GetValue(0);
      double named = 0;
      if (Named(get, true, named) && !EqualAtFix32Precision(named, current)) {
        fault(cap, "MSG_GET names current " + std::to_string(named) + ", MSG_GETCURRENT says " +
                       std::to_string(current));
      }
      if ((get.IsEnumeration() || get.IsRange()) && get.Find(current) < 0) {
        fault(cap, "the current value " + std::to_string(current) + " is not among the offered values");
      }
      if (def.IsOneValue() && Named(get, false, named) &&
          !EqualAtFix32Precision(named, def.GetValue(0))) {
        fault(cap, "MSG_GET names default " + std::to_string(named) + ", MSG_GETDEFAULT says " +
                       std::to_string(def.GetValue(0)));
      }
      if (IsAction(cap)) continue;
      // Setting the current value is always accepted as it is, and changes nothing.
      TW_UINT16 rcSet = SetOne(id, cur.GetItemType(), current);
      if ((flags & TWQC_SET) && rcSet != TWRC_SUCCESS) {
        fault(cap, "MSG_SET of the current value gave rc " + std::to_string(rcSet) + " cc " + std::to_string(Cc()));
      }
      CCapContainer after = Query(MSG_GETCURRENT, id);
      if (after.IsOneValue() && !EqualAtFix32Precision(after.GetValue(0), current)) {
        fault(cap, "MSG_SET of the current value changed it to " + std::to_string(after.GetValue(0)));
      }
    }
    // MSG_RESET brings the default back (a pass of its own: a reset may move other capabilities).
    for (int cap : caps) {
      const auto id = static_cast<TW_UINT16>(cap);
      const int flags = Flags(cap);
      if (flags < 0 || IsAction(cap)) continue;
      TW_UINT16 rc;
      Query(MSG_RESET, id, &rc);
      if ((flags & TWQC_RESET) && rc != TWRC_SUCCESS) fault(cap, "MSG_RESET failed although supported");
      if (rc != TWRC_SUCCESS) continue;
      CCapContainer cur = Query(MSG_GETCURRENT, id);
      CCapContainer def = Query(MSG_GETDEFAULT, id);
      if (cur.IsOneValue() && def.IsOneValue() && IsNumericItemType(cur.GetItemType()) &&
          !EqualAtFix32Precision(cur.GetValue(0), def.GetValue(0))) {
        fault(cap, "after MSG_RESET the current value " + std::to_string(cur.GetValue(0)) + " is not the default " +
                       std::to_string(def.GetValue(0)));
      }
    }
    return faults;
  }
};

std::string Lines(const std::vector<std::string>& lines) {
  std::ostringstream out;
  for (const auto& l : lines) out << l << "\n";
  return out.str();
}

TEST_F(ConformanceTest, EveryCapabilityAgreesWithItself) {
  const struct {
    const char* name;
    bool colour;
    int units;
  } configs[] = {
      {"colour, inches", true, TWUN_INCHES},
      {"colour, centimetres", true, TWUN_CENTIMETERS},
      {"colour, points", true, TWUN_POINTS},
      {"black and white, inches", false, TWUN_INCHES},
  };
  for (const auto& c : configs) {
    S().m_bColorCapable = c.colour;
    S().ResetAll();
    ASSERT_EQ(SetOne(ICAP_UNITS, TWTY_UINT16, c.units), TWRC_SUCCESS);
    std::vector<std::string> faults = Check(c.name);
    EXPECT_TRUE(faults.empty()) << Lines(faults);
  }
}

}  // namespace
