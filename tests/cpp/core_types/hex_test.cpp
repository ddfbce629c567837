/*
 * Checks that hex text and bytes convert both ways and that malformed text is refused.
 */
#include "core_types/hex.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Hex, RoundTripAndRefusals) {
  const std::vector<std::uint8_t> bytes{0x00, 0x0f, 0xa5, 0xff};
  EXPECT_EQ(vaskor::hex::encode(bytes), "000fa5ff");
  // Digits of either case decode, while encode writes lower case.
  EXPECT_EQ(vaskor::hex::decode("000FA5ff"), bytes);
  EXPECT_EQ(vaskor::hex::decode(""), std::vector<std::uint8_t>{});
  // An odd number of digits cannot form whole bytes.
  EXPECT_FALSE(vaskor::hex::decode("abc"));
  EXPECT_FALSE(vaskor::hex::decode("zz"));
}

}  // namespace
