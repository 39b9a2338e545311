/*
 * Checks two double-to-text formatters against tables of values. format_sig4 rounds to four
 * significant digits and switches to exponent form for large or tiny magnitudes. format_plain
 * writes every digit without an exponent. Both print nan, inf and -inf by name and drop the sign
 * of -0.0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/common/number_format.h"

namespace pendrel {
namespace {

struct FormatCase {
  double value;
  std::string text;
};

TEST(NumberFormat, FourSignificantDigits) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<FormatCase> cases = {
      {std::nan(""), "nan"}, {inf, "inf"},         {-inf, "-inf"},      {0.0, "0"},
      {-0.0, "0"},           {12345.6, "1.235e+04"}, {0.00001, "1e-05"}, {20000.0, "2e+04"},
      {2.0, "2"},            {0.5, "0.5"},         {1234.0, "1234"},    {3.14159, "3.142"},
      {1234.5, "1234"},      // the tie goes to the even digit
      {0.0001, "0.0001"},    {9999.6, "10000"},    // the form is chosen before rounding
      {-12345.6, "-1.235e+04"}, {1e300, "1e+300"}, {1.5e-300, "1.5e-300"}, {0.12345, "0.1235"},
      {1000.0, "1000"},      {-0.5, "-0.5"},
  };
  for (const FormatCase& c : cases) EXPECT_EQ(format_sig4(c.value), c.text) << c.value;
}

TEST(NumberFormat, PlainText) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<FormatCase> cases = {
      {std::nan(""), "nan"}, {inf, "inf"}, {-inf, "-inf"}, {3.0, "3"}, {-12.0, "-12"}, {-0.0, "0"},
      {0.1, "0.1"}, {1e20, "100000000000000000000"}, {9999999999999998.0, "9999999999999998"},
      {1e16, "10000000000000000"}, {2.5, "2.5"}, {1e-7, "0.0000001"},
  };
  // format_plain keeps plain notation for 1e20 and 1e-7, and 9999999999999998.0 keeps its last
  // digit.
  for (const FormatCase& c : cases) EXPECT_EQ(format_plain(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace pendrel
