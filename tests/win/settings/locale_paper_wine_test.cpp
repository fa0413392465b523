// The user's paper size and measurement system as the platform layer reads them under Wine, in an
// English (US) and a German session.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/locale_paper.h"

namespace {

TEST(LocalePaper, PaperSizeAndMeasurementOfTheSession) {
  LANGID language = PRIMARYLANGID(LANGIDFROMLCID(::GetUserDefaultLCID()));
  if (language == LANG_GERMAN) {
    EXPECT_EQ(plat::UserPaperSize(), 9) << "A4";
    EXPECT_EQ(plat::UserMeasurementSystem(), 0) << "metric";
  } else if (::GetUserDefaultLCID() == MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT)) {
    EXPECT_EQ(plat::UserPaperSize(), 1) << "letter";
    EXPECT_EQ(plat::UserMeasurementSystem(), 1) << "US";
  } else {
    GTEST_SKIP() << "a session in another locale: 0x" << std::hex << ::GetUserDefaultLCID();
  }
}

}  // namespace
