/*
 * Checks how numbers become text. The shortest form has no exponent, the debug form keeps a
 * fraction and changes to an exponent for very large or small values, and the fixed form rounds to
 * a given number of places. Tables pair values with texts, and the text is added to a failure
 * message to identify the row.
 */
#include "core_types/number_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using vaskor::text::debug;
using vaskor::text::fixed;
using vaskor::text::shortest;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Case {
  double value;
  const char* text;
};

TEST(NumberText, ShortestNeverUsesExponent) {
  const Case cases[] = {
      {-6000.0, "-6000"}, {50000.0, "50000"}, {0.01, "0.01"}, {0.1 + 0.2, "0.30000000000000004"},
      {0.0, "0"}, {-0.0, "-0"}, {1e20, "100000000000000000000"}, {1e-7, "0.0000001"},
      {123.456, "123.456"}, {kNaN, "NaN"}, {kInf, "inf"}, {-kInf, "-inf"},

  };
  for (const auto& c : cases) EXPECT_EQ(shortest(c.value), c.text) << c.text;
  // The smallest positive double needs 323 zeros after the point before its 5.
  EXPECT_EQ(shortest(5e-324), "0." + std::string(323, '0') + "5");
  // The largest double is about 1.8e308, which is 309 digits when written out.
  EXPECT_EQ(shortest(std::numeric_limits<double>::max()).size(), 309u);
}

TEST(NumberText, DebugKeepsFractionAndUsesExponentOutsideRange) {
  // The plain form runs from 1e-4 up to below 1e16: 0.0001 and 1e15 stay plain, while 9.9e-5 and
  // 1e16 get an exponent.
  const Case cases[] = {
      {50000.0, "50000.0"}, {-0.0, "-0.0"}, {0.0, "0.0"}, {0.5, "0.5"}, {1e-4, "0.0001"},
      {9.9e-5, "9.9e-5"}, {1e-7, "1e-7"}, {1e15, "1000000000000000.0"}, {1e16, "1e16"},
      {1.5e300, "1.5e300"}, {-2.5e-10, "-2.5e-10"}, {kNaN, "NaN"}, {-kInf, "-inf"},
      {5e-324, "5e-324"},
  };
  for (const auto& c : cases) EXPECT_EQ(debug(c.value), c.text) << c.text;
}

TEST(NumberText, FixedRoundsExactValueWithTiesToEven) {
  struct FixedCase {
    double value;
    int precision;
    const char* text;
  };
  // Rounding looks at the exact binary value. 0.125 is a true tie at two places and goes to the
  // even 0.12, but 1.005 is stored slightly below its decimal form and gives 1.00.
  const FixedCase cases[] = {
      {0.125, 2, "0.12"},      {0.375, 2, "0.38"},   {2.5, 0, "2"},         {3.5, 0, "4"},
      {1.005, 2, "1.00"},      {1234.567, 2, "1234.57"}, {-0.0, 2, "-0.00"},  {-0.001, 2, "-0.00"},
      {1234.56789, 4, "1234.5679"}, {0.000005, 5, "0.00001"}, {0.000004, 5, "0.00000"},
      {0.015625, 5, "0.01562"}, {1e20, 8, "100000000000000000000.00000000"},
      {kNaN, 2, "NaN"},        {kInf, 4, "inf"},     {-kInf, 1, "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(fixed(c.value, c.precision), c.text) << c.text;
}

TEST(NumberText, Integers) {
  std::string out;
  vaskor::text::append_uint(out, 18446744073709551615ull);
  out += ' ';
  // This value has no positive counterpart in 64 bits, so simply negating it to print the digits
  // would overflow.
  vaskor::text::append_int(out, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(out, "18446744073709551615 -9223372036854775808");
}

}  // namespace
