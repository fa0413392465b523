// DAT_CUSTOMDSDATA with the product's settings: the saved text block, restoring it, and what a
// damaged, foreign or oversized block does.
#include <clocale>
#include <map>

#include "core/product_version.h"
#include "settings/container_text.h"
#include "settings/my_settings.h"
#include "unit/settings/settings_fixture.h"

namespace {

// Saves and restores through the entry point as an application would, while S() reaches the
// settings directly to reset them in between and to inspect the result.
class CustomDataTest : public SettingsFixture<CMySettings> {
 protected:
  // The base set-up comes first because S() and ds_ are used right after it. Colour must be on, or
  // pixel type 2, which many blocks below restore, would not be offered and would be left out.
  void SetUp() override {
    SettingsFixture<CMySettings>::SetUp();
    S().m_bColorCapable = true;
    S().ResetAll();
    // This name is written to the DataSource line of a saved block and compared with that line on
    // restoring.
    std::strcpy(ds_->m_appIdentity.ProductName, "Batch App");
  }

  TW_UINT16 Custom(TW_UINT16 msg, TW_CUSTOMDSDATA& data) {
    return CallEntrySafely(&app_, DG_CONTROL, DAT_CUSTOMDSDATA, msg, &data);
  }

  // The saved block as text; the application's handle is freed here.
  std::string Save() {
    TW_CUSTOMDSDATA data{};
    // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns a string; hence the explicit return for a null pointer below.
    EXPECT_EQ(Custom(MSG_GET, data), TWRC_SUCCESS);
    auto* p = static_cast<const char*>(plat::MemLock(data.hData));
    EXPECT_NE(p, nullptr);
    if (!p) return {};
    std::string text(p, data.InfoLength);
    EXPECT_EQ(p[data.InfoLength], '\0') << "the text is followed by a zero byte";
    // InfoLength leaves out the closing zero byte, which is why the handle is one byte larger.
    EXPECT_EQ(plat::MemSize(data.hData), data.InfoLength + 1u);
    plat::MemUnlock(data.hData);
    plat::MemFree(data.hData);
    return text;
  }

  // Restores a block made of text; infoLength other than -1 overrides the length it claims.
  TW_UINT16 Restore(const std::string& text, long long infoLength = -1) {
    // Allocated without room for a closing zero, so the reader has to stop at the claimed length
    // by itself.
    plat::MemHandle h = plat::MemAlloc(text.size());
    if (!text.empty()) std::memcpy(plat::MemLock(h), text.data(), text.size());
    plat::MemUnlock(h);
    // An overriding length changes only the claim and leaves the handle's size alone, which makes
    // blocks that promise more than they hold.
    TW_CUSTOMDSDATA data{static_cast<TW_UINT32>(infoLength < 0 ? text.size() : infoLength), h};
    TW_UINT16 rc = Custom(MSG_SET, data);
    // The handle remains the caller's after MSG_SET and is freed here whether or not the block was
    // accepted.
    plat::MemFree(h);
    return rc;
  }

  // Current values of every supported capability whose current value is one number.
  std::map<int, double> Numbers() {
    std::map<int, double> values;
    CCapContainer caps;
    S().GetSupportedCapsArray(caps);
    for (int i = 0; i < caps.GetCount(); ++i) {
      int cap = caps.GetIntValue(i);
      CCapContainer current;
      // Frames, texts and lists drop out here, so tests that need the frame check m_layout
      // separately.
      if (S().GetCurrentCapability(cap, current) && current.GetConType() == TWON_ONEVALUE &&
          IsNumericItemType(current.GetItemType())) {
        values[cap] = current.GetValue(0);
      }
    }
    return values;
  }

  // Moves every settable numeric and boolean capability away from its current value, to another
  // value the settings offer; returns how many moved.
  int MoveEverythingAway() {
    int moved = 0;
    // Numbers() is taken once, before the first change. Setting one capability may move another,
    // so value can be out of date by the time its turn comes, while the offered values are queried
    // afresh.
    for (const auto& [cap, value] : Numbers()) {
      CCapContainer offered = Query(MSG_GET, static_cast<TW_UINT16>(cap));
      double other = value;
      if (offered.GetConType() == TWON_ENUMERATION) {
        // Stops at the first offered value that differs. A list with a single entry leaves other
        // equal to value, and the capability is then not set.
        for (int i = 0; i < offered.GetCount() && other == value; ++i) other = offered.GetValue(i);
      } else if (offered.GetConType() == TWON_RANGE) {
        // Takes the upper end of the range, or the lower end if the current value is already at
        // the top.
        other = offered.GetMax() != value ? offered.GetMax() : offered.GetMin();
      } else if (offered.GetItemType() == TWTY_BOOL) {
        other = value ? 0 : 1;
      }
      // TWRC_CHECKSTATUS counts as moved too, since the value was then accepted with an
      // adjustment.
      if (other != value && SetOne(static_cast<TW_UINT16>(cap), offered.GetItemType(), other) != TWRC_FAILURE) {
        ++moved;
      }
    }
    return moved;
  }

  // Must match the first three lines that Save() returns, version included;
  // SavedBlockIsReadableTextWithoutValueNames compares the two.
  std::string Header() { return "[Settings]\nDataSource=Batch App\nVersion=1.3.29\n"; }

  // MSG_SET of ICAP_FRAMES, in the current units.
  TW_UINT16 SetFrame(double left, double top, double right, double bottom) {
    TW_FRAME frame{Fix32FromDouble(left), Fix32FromDouble(top), Fix32FromDouble(right), Fix32FromDouble(bottom)};
    TW_CAPABILITY frameCap{ICAP_FRAMES, TWON_ONEVALUE, nullptr};
    CCapContainer::MakeOneValueFrame(frame).CopyToCapability(frameCap);
    const TW_UINT16 rc = Cap(MSG_SET, frameCap);
    // The frame's container belongs to the test, so it is freed whatever MSG_SET returned.
    plat::MemFree(frameCap.hContainer);
    return rc;
  }
};

// The searches start with a line feed to tie the id to the start of a line; without it "257="
// would also be found inside a longer id.
TEST_F(CustomDataTest, SavedBlockIsReadableTextWithoutValueNames) {
  std::string text = Save();
  // rfind with position 0 tests for a prefix: it can match only at the very start of the text.
  EXPECT_EQ(text.rfind(Header(), 0), 0u) << text;
  EXPECT_NE(text.find("\n257=uint16 0\n"), std::string::npos) << "ICAP_PIXELTYPE as a number: " << text;
  EXPECT_NE(text.find("\n4385=fix32 0\n"), std::string::npos) << "ICAP_ROTATION: " << text;
  EXPECT_NE(text.find("\n4372=frame Frame("), std::string::npos) << "ICAP_FRAMES: " << text;
  EXPECT_NE(text.find("\n4101=uint16 Array[ 1, "), std::string::npos) << "CAP_SUPPORTEDCAPS: " << text;
  EXPECT_EQ(text.find("TWPT_"), std::string::npos) << text;
  EXPECT_EQ(text.find('\r'), std::string::npos);
  // The lines are applied from top to bottom, and a paper size may turn the orientation back. The
  // block is therefore not sorted by id, which would put 4368 before 4386.
  EXPECT_LT(text.find("\n4386="), text.find("\n4368=")) << "the orientation comes after the paper size";
  EXPECT_LT(text.find("\n4368="), text.find("\n4372=")) << "the frame comes last";
  // One line per supported capability that has a current value.
  CCapContainer caps;
  S().GetSupportedCapsArray(caps);
  int withValue = 0;
  for (int i = 0; i < caps.GetCount(); ++i) {
    CCapContainer current;
    // The call's bool result counts as 0 or 1, so withValue ends up as the number of capabilities
    // that have a current value.
    withValue += S().GetCurrentCapability(caps.GetIntValue(i), current);
  }
  int lines = 0;
  for (char c : text) lines += c == '\n';
  // The three extra lines are the section name, DataSource and Version.
  EXPECT_EQ(lines, 3 + withValue);
  EXPECT_GT(withValue, 40);
}

// An application that set a decimal-comma locale saves and restores the same block as any other.
TEST_F(CustomDataTest, DecimalCommaLocaleChangesNothing) {
  ASSERT_EQ(SetOne(ICAP_UNITS, TWTY_UINT16, TWUN_CENTIMETERS), TWRC_SUCCESS);  // fractional resolutions
  ASSERT_EQ(SetFrame(0.25, 0.5, 8.25, 10.5), TWRC_SUCCESS);
  const std::map<int, double> saved = Numbers();

  // Copied into a string because later setlocale calls may overwrite the buffer behind the
  // returned pointer.
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << "tools/setup-deps.sh generates this locale";
  const std::string block = Save();
  S().ResetAll();
  const TW_UINT16 rc = Restore(block);
  // Put back before the results are checked, so that a failing check cannot leave the comma locale
  // to later tests.
  std::setlocale(LC_NUMERIC, before.c_str());

  EXPECT_NE(block.find("\n4372=frame Frame(0.25, 0.5, 8.25, 10.5)\n"), std::string::npos) << block;
  // 300 dots per inch are 300 / 2.54 = 118.11 per centimetre, a value whose decimal point a comma
  // locale would change.
  EXPECT_NE(block.find("\n4376=fix32 118.11"), std::string::npos) << "ICAP_XRESOLUTION: " << block;
  EXPECT_EQ(rc, TWRC_SUCCESS) << block;
  // Compared exactly, not within a tolerance: the printed digits must be enough to bring back the
  // identical number.
  for (const auto& [cap, value] : Numbers()) EXPECT_EQ(value, saved.at(cap)) << CapabilityName(cap);
  TW_FRAME back = S().ToTwFrame(S().m_layout.Frame);
  EXPECT_NEAR(Fix32ToDouble(back.Right), 8.25, 0.01);
}

TEST_F(CustomDataTest, EveryNumberAndSwitchComesBack) {
  const int moved = MoveEverythingAway();
  // Set after MoveEverythingAway, which may itself change the units, and before SetFrame, whose
  // numbers are read in the current units.
  ASSERT_EQ(SetOne(ICAP_UNITS, TWTY_UINT16, TWUN_CENTIMETERS), TWRC_SUCCESS);
  ASSERT_EQ(SetFrame(1, 2, 15.5, 20), TWRC_SUCCESS);
  const std::map<int, double> saved = Numbers();
  const std::string block = Save();
  EXPECT_GE(moved, 20) << block;

  S().ResetAll();
  // Counts what the reset changed. Without enough differences the comparison after the restore
  // would pass even if nothing were restored.
  int differing = 0;
  for (const auto& [cap, value] : Numbers()) differing += saved.at(cap) != value;
  EXPECT_GE(differing, 20) << "the reset must undo what the test changed";

  // Saved as CR LF by a text editor on the way.
  std::string edited;
  // Turns each line feed into CR LF; the parser has to drop the added carriage returns.
  for (char c : block) edited += c == '\n' ? std::string("\r\n") : std::string(1, c);
  Log();
  ASSERT_EQ(Restore(edited), TWRC_SUCCESS) << Log();
  for (const auto& [cap, value] : Numbers()) EXPECT_EQ(value, saved.at(cap)) << CapabilityName(cap);
  TW_FRAME back = S().ToTwFrame(S().m_layout.Frame);
  EXPECT_NEAR(Fix32ToDouble(back.Right), 15.5, 0.01) << "the frame in the units it was saved in";
  EXPECT_NEAR(Fix32ToDouble(back.Bottom), 20, 0.01);
  EXPECT_EQ(Current(ICAP_UNITS), TWUN_CENTIMETERS);
}

// A wrong application name or a missing version line gives TWCC_BADVALUE, yet the values are still
// applied. A line that cannot be parsed gives TWCC_BADPROTOCOL and ends the reading there: with
// "ICAP=uint16 1" in the middle, pixel type 2 from the line before stays and the rotation after it
// remains 0. If both happen, the first code is reported.
TEST_F(CustomDataTest, DamagedAndForeignBlocks) {
  const std::string author = "4096=str128 \"Mallory\"\n";
  const struct {
    const char* name;
    std::string text;
    // The return code of MSG_SET and the condition code read after it.
    TW_UINT16 rc, cc;
    double pixelType, rotation;  // afterwards: 257 and 4385
    // Text the log must contain, or null when the log is not examined.
    const char* logged;
  } cases[] = {
      {"plain", Header() + "257=uint16 2\n4385=fix32 90\n", TWRC_SUCCESS, TWCC_SUCCESS, 2, 90, nullptr},
      {"no final line feed", Header() + "257=uint16 2\n4385=fix32 90", TWRC_SUCCESS, TWCC_SUCCESS, 2, 90, nullptr},
      {"blank lines", Header() + "\n257=uint16 2\n\n4385=fix32 90\n\n", TWRC_SUCCESS, TWCC_SUCCESS, 2, 90, nullptr},
      {"CR CR LF", "[Settings]\r\r\nDataSource=Batch App\r\r\nVersion=1.3.29\r\n257=uint16 2\r\n", TWRC_SUCCESS,
       TWCC_SUCCESS, 2, 0, nullptr},
      {"other application, longer name", "[Settings]\nDataSource=Document Archive Pro 2026\nVersion=1.3.29\n257=uint16 2\n",
       TWRC_FAILURE, TWCC_BADVALUE, 2, 0, nullptr},
      {"other application, shorter name", "[Settings]\nDataSource=X\nVersion=1.3.29\n4385=fix32 90\n", TWRC_FAILURE,
       TWCC_BADVALUE, 0, 90, nullptr},
      {"no version line", "[Settings]\nDataSource=Batch App\n257=uint16 2\n4385=fix32 90\n", TWRC_FAILURE,
       TWCC_BADVALUE, 0, 90, nullptr},
      {"empty", "", TWRC_FAILURE, TWCC_BADVALUE, 0, 0, nullptr},
      {"malformed line keeps what came before", Header() + "257=uint16 2\nICAP=uint16 1\n4385=fix32 90\n",
       TWRC_FAILURE, TWCC_BADPROTOCOL, 2, 0, "Parse error in custom data at: ICAP=uint16 1\n4385=fix32 90"},
      {"value missing", Header() + "257=uint16\n", TWRC_FAILURE, TWCC_BADPROTOCOL, 0, 0, "Parse error"},
      {"malformed frame", Header() + "257=uint16 2\n4372=frame Frame(1, 2)\n", TWRC_FAILURE, TWCC_BADPROTOCOL, 2, 0,
       "SetCustomData(4372, Frame(1, 2)) failed."},
      {"foreign and malformed: the first failure stands", "[Settings]\nDataSource=X\nVersion=1.3.29\n257=uint16 2\n=",
       TWRC_FAILURE, TWCC_BADVALUE, 2, 0, "Parse error"},
      {"type word of 31 characters", Header() + "257=" + std::string(31, 'u') + " 2\n", TWRC_SUCCESS, TWCC_SUCCESS, 2,
       0, nullptr},
      {"type word of 32 characters", Header() + "257=" + std::string(32, 'u') + " 2\n", TWRC_FAILURE,
       TWCC_BADPROTOCOL, 0, 0, "Parse error"},
      {"value of 4,095 characters", Header() + "4385=fix32 90" + std::string(4093, ' ') + "\n", TWRC_SUCCESS,
       TWCC_SUCCESS, 0, 90, nullptr},
      {"value of 4,096 characters", Header() + "4385=fix32 90" + std::string(4094, ' ') + "\n", TWRC_FAILURE,
       TWCC_BADPROTOCOL, 0, 0, "Parse error"},
      {"lists, ranges and texts are not applied",
       Header() + "257=uint16 Enum{ 0, 2 } Current: 2, Default: 0\n4385=fix32 From 0 To 270 Step 90, Current: 90, Default: 0\n"
                  "4101=uint16 Array[ 1, 2 ]\n" + author,
       TWRC_SUCCESS, TWCC_SUCCESS, 0, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case from the defaults, so a value left by the previous case cannot pass for a
    // restored one.
    S().ResetAll();
    S().SetAuthor("Alice");
    Log();
    EXPECT_EQ(Restore(c.text), c.rc);
    // Read straight after the restore, because a condition code describes the latest operation.
    EXPECT_EQ(Cc(), c.cc);
    EXPECT_EQ(Current(ICAP_PIXELTYPE), c.pixelType);
    EXPECT_EQ(Current(ICAP_ROTATION), c.rotation);
    EXPECT_EQ(S().m_strAuthor, "Alice") << "texts are not restored";
    if (c.logged) {
      std::string log = Log();
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
  }
}

TEST_F(CustomDataTest, TheBlockIsReadOnlyAsFarAsItsHandleReaches) {
  const std::string text = Header() + "257=uint16 2\n";
  // One byte more than the handle holds is enough to refuse the whole block.
  EXPECT_EQ(Restore(text, static_cast<long long>(text.size()) + 1), TWRC_FAILURE);
  EXPECT_EQ(Cc(), TWCC_BADVALUE);
  EXPECT_EQ(Current(ICAP_PIXELTYPE), TWPT_BW) << "nothing of a refused block is applied";
  // The largest 32-bit length. Written as a long long it stays positive, so Restore does not
  // mistake it for "no override".
  EXPECT_EQ(Restore(text, 0xFFFFFFFFll), TWRC_FAILURE);
  EXPECT_EQ(Cc(), TWCC_BADVALUE);

  // A length without a handle must be refused before anything is locked.
  TW_CUSTOMDSDATA none{10, nullptr};
  EXPECT_EQ(Custom(MSG_SET, none), TWRC_FAILURE);
  EXPECT_EQ(Cc(), TWCC_BADVALUE);

  // A zero byte inside the claimed length ends the text.
  std::string withZero = text + std::string(1, '\0') + "4385=fix32 90\n";
  EXPECT_EQ(Restore(withZero), TWRC_SUCCESS);
  EXPECT_EQ(Current(ICAP_PIXELTYPE), TWPT_RGB);
  // The rotation line stands after the zero byte and is not reached, although the call reports
  // success.
  EXPECT_EQ(Current(ICAP_ROTATION), 0);

  TW_CUSTOMDSDATA data{};
  // An operation this data type does not support gives TWCC_BADPROTOCOL, not TWCC_BADVALUE.
  EXPECT_EQ(Custom(MSG_RESET, data), TWRC_FAILURE);
  EXPECT_EQ(Cc(), TWCC_BADPROTOCOL);
}

TEST_F(CustomDataTest, LandscapeOnLongPaperSurvivesASaveAndRestore) {
  // Restoring A3 turns the orientation back to portrait; the orientation line must follow it
  // (found by fuzzing).
  ASSERT_NE(SetOne(ICAP_SUPPORTEDSIZES, TWTY_UINT16, TWSS_A3), TWRC_FAILURE);
  // Has to follow the paper size, because choosing A3 would turn an earlier TWOR_ROT270 back to
  // TWOR_ROT0. The saved block must keep the same order for the same reason.
  ASSERT_NE(SetOne(ICAP_ORIENTATION, TWTY_UINT16, TWOR_ROT270), TWRC_FAILURE);
  const std::string block = Save();
  S().ResetAll();
  ASSERT_EQ(Restore(block), TWRC_SUCCESS);
  EXPECT_EQ(Current(ICAP_SUPPORTEDSIZES), TWSS_A3);
  EXPECT_EQ(Current(ICAP_ORIENTATION), TWOR_ROT270);
}

TEST_F(CustomDataTest, ValuesTheCapabilityDoesNotOfferAreLeftOut) {
  // An edited block: TWOR_ROT90 is not among the orientations offered, 5000 is beyond the
  // brightness range. Applied, they would make settings no negotiation can make (found by fuzzing:
  // the orientation then did not survive a save and restore).
  ASSERT_EQ(Restore(Header() + "4368=uint16 1\n4353=fix32 5000\n4385=fix32 90\n"), TWRC_SUCCESS);
  EXPECT_EQ(Current(ICAP_ORIENTATION), TWOR_ROT0);
  // The brightness keeps its default and is not clamped to the end of its range. The restore still
  // returns success, so an application is not told about values left out.
  EXPECT_EQ(Current(ICAP_BRIGHTNESS), 0);
  EXPECT_EQ(Current(ICAP_ROTATION), 90) << "an offered value still applies";
  // A number far beyond the item's range is not taken for the current value it saturates to.
  ASSERT_EQ(Restore(Header() + "257=uint16 -9e257\n"), TWRC_SUCCESS);
  EXPECT_EQ(Current(ICAP_PIXELTYPE), TWPT_BW);
  EXPECT_EQ(Current(ICAP_BITDEPTH), 1);
}

TEST_F(CustomDataTest, RestoredValuesCountAsSetByTheApplication) {
  // Cleared first, so that the id found afterwards can only come from the restore.
  ds_->dialog.lastCapSet = 0;
  ASSERT_EQ(Restore(Header() + "4385=fix32 180\n"), TWRC_SUCCESS);
  EXPECT_EQ(ds_->dialog.lastCapSet, ICAP_ROTATION);
}

}  // namespace
