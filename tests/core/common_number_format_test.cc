/*
 * Pins the text of three double formatters. format_shortest writes the shortest round-tripping
 * digits in plain positional form and never uses an exponent. format_python_repr follows Python's
 * repr, staying positional only from 1e-4 up to just below 1e16. format_fixed rounds the exact
 * binary value to a given number of decimals, with ties to even. Non-finite values are spelled
 * differently: "NaN" from format_shortest but "nan" from the other two.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/common/number_format.h"

namespace pendrel {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

// Integral values lose the ".0", negative zero keeps its sign, and even 1e20 or the smallest
// subnormal are written out in full.
TEST(NumberFormat, ShortestPositional) {
  struct Case {
    double value;
    std::string text;
  };
  const std::vector<Case> cases = {
      {0.1, "0.1"},
      {2.0, "2"},
      {-2.5, "-2.5"},
      {0.0, "0"},
      {-0.0, "-0"},
      {123.456, "123.456"},
      {1e20, "100000000000000000000"},
      {1e-7, "0.0000001"},
      {1.5e-7, "0.00000015"},
      {0.30000000000000004, "0.30000000000000004"},
      {9007199254740993.0, "9007199254740992"},  // rounds to the nearest double
      {kNaN, "NaN"},
      {kInf, "inf"},
      {-kInf, "-inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_shortest(c.value), c.text) << c.text;
  // The smallest subnormal: 323 zeros after the point, then its one digit.
  EXPECT_EQ(format_shortest(5e-324), "0." + std::string(323, '0') + "5");
}

// The output always carries either a fractional part or an exponent. The exponent is signed and
// padded to at least two digits, as in "9e-05" and "1e+16".
TEST(NumberFormat, PythonRepr) {
  struct Case {
    double value;
    std::string text;
  };
  const std::vector<Case> cases = {
      {1.0, "1.0"},
      {0.5, "0.5"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {0.1, "0.1"},
      {0.0001, "0.0001"},  // the lower edge of the positional form
      {0.00009, "9e-05"},
      {1e-7, "1e-07"},
      {1.5e-7, "1.5e-07"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},  // the upper edge of the positional form
      {1e16, "1e+16"},
      {1.2345678901234568e17, "1.2345678901234568e+17"},
      {-2.5e300, "-2.5e+300"},
      {kNaN, "nan"},
      {kInf, "inf"},
      {-kInf, "-inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_python_repr(c.value), c.text) << c.text;
}

// The decimal literals 2.675 and 1.0005 are stored slightly below the tie, so they round down.
// 0.125 and 0.375 are exact ties, going to the even digits 2 and 8. With 0 decimals no point is
// written.
TEST(NumberFormat, FixedRoundsTheExactBinaryValue) {
  struct Case {
    double value;
    int decimals;
    std::string text;
  };
  const std::vector<Case> cases = {
      {0.85, 3, "0.850"},
      {2.675, 2, "2.67"},    // 2.67499999... in binary
      {1.0005, 3, "1.000"},  // 1.000499999... in binary
      {0.125, 2, "0.12"},    // an exact tie rounds to even
      {0.375, 2, "0.38"},
      {1.0, 0, "1"},
      {-0.0, 3, "-0.000"},
      {-1.5, 1, "-1.5"},
      {1e20, 1, "100000000000000000000.0"},
      {kNaN, 3, "nan"},
      {-kInf, 3, "-inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_fixed(c.value, c.decimals), c.text) << c.text;
}

}  // namespace
}  // namespace pendrel
