/*
 * Checks the encoder against known text pairs and all 256 byte values, then sends the encoded text
 * back through the decoder, which must also refuse non-canonical text.
 */
#include "net/base64.h"

#include <gtest/gtest.h>

namespace {
TEST(Base64, EncodesWithPaddingAndNoLineBreaks) {
  struct Case {
    std::string in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0\xff\xfe", 3), "AP/+"},
      {":user", "OnVzZXI="},
  };
  for (const Case& c : cases) EXPECT_EQ(Base64Encode(c.in), c.out) << c.in;

  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  std::string text = Base64Encode(all.data(), all.size());
  // Three input bytes, or a started group of them, give four characters: (256 + 2) / 3 * 4 = 344.
  EXPECT_EQ(text.size(), (all.size() + 2) / 3 * 4);
  EXPECT_EQ(text.substr(0, 8), "AAECAwQF");
  // 255 bytes fill 85 groups, so byte 0xFF stands alone in the last one and needs two padding
  // characters.
  EXPECT_EQ(text.substr(text.size() - 8), "/P3+/w==");
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);

  std::string back;
  ASSERT_TRUE(Base64Decode(text, back));
  EXPECT_EQ(back, all);
  for (const Case& c : cases) {
    ASSERT_TRUE(Base64Decode(c.out, back)) << c.out;
    EXPECT_EQ(back, c.in);
  }
}

TEST(Base64, DecodingRefusesAnythingButCanonicalText) {
  std::string out;
  for (const char* bad : {"Zg=", "Zg==Zg==", "Z===", "Zm9v!AAA", "=Zg=", "Zm9v\n", "Zm 9v", "===="}) {
    EXPECT_FALSE(Base64Decode(bad, out)) << bad;
  }
}
}  // namespace
