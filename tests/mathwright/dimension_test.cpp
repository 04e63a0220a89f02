/*
 * Checks exact fraction arithmetic on lengths, along with comparison, parsing, units and printing.
 * Numerators and denominators are limited to signed 128-bit integers, and a result that does not
 * fit becomes undefined instead of wrapping or throwing. Undefined operands carry through the
 * arithmetic, so the tests look at the flag on the final value. Operands too big for ordinary
 * literals are built with pow2 or parse_decimal, and large integers are compared through their
 * text.
 */
#include <gtest/gtest.h>

#include "mathwright/dim/dimension.h"
#include "layout_support.h"

namespace kova::mathwright {
namespace {

using test::q;
// Multiplies up from 1, so k can be at most 126: 2^127 is one past the largest signed 128-bit
// value and would come back undefined.
Dimension pow2(int k) {
  Dimension r = q(1);
  for (int i = 0; i < k; ++i) r = dim::mul(r, q(2));
  return r;
}
std::string text(Dimension d) { return dim::to_decimal_text(d); }

TEST(Dimension, Arithmetic) {
  EXPECT_EQ(dim::add(q(1, 2), q(1, 3)), q(5, 6));
  EXPECT_EQ(dim::sub(q(1, 3), q(1, 2)), q(-1, 6));
  EXPECT_EQ(dim::mul(q(2, 3), q(3, 4)), q(1, 2));
  EXPECT_EQ(dim::div(q(1, 2), q(1, 4)), q(2));
  EXPECT_EQ(dim::div(q(0), q(1, 2)), q(0));
  EXPECT_TRUE(dim::div(q(1, 2), q(0)).undefined);
  // A sum that cancels out must be stored as 0/1, distinct from undefined, for equality with q(0)
  // to hold.
  Dimension zero = dim::add(q(1, 2), q(-1, 2));
  EXPECT_FALSE(zero.undefined);
  EXPECT_EQ(zero.num, 0);
  EXPECT_EQ(zero.den, 1);
  // Fractions are kept in lowest terms with the sign on the numerator, so 6/-4 becomes -3/2.
  EXPECT_EQ(q(6, -4), q(-3, 2));
  EXPECT_EQ(q(6, -4).num, -3);
  EXPECT_TRUE(q(6, 0).undefined);
  EXPECT_EQ(dim::negate(q(3, 6)), q(-1, 2));
  EXPECT_TRUE(dim::add(dim::undefined(), q(1)).undefined);
  EXPECT_TRUE(dim::negate(dim::undefined()).undefined);
}

TEST(Dimension, OverflowGivesUndefined) {
  // 2^126 + 2^126 = 2^127, exactly one more than the largest numerator.
  EXPECT_TRUE(dim::add(pow2(126), pow2(126)).undefined);
  EXPECT_TRUE(dim::mul(pow2(64), pow2(63)).undefined);
  // The signed range reaches one further below zero than above it, so -2^127 can be held but
  // neither negated nor turned into a positive denominator.
  Dimension min = dim::mul(dim::negate(pow2(64)), pow2(63));
  EXPECT_FALSE(min.undefined);  // -2^127 itself fits
  EXPECT_TRUE(dim::negate(min).undefined);
  EXPECT_TRUE(dim::div(q(1), min).undefined);  // its denominator would need a sign flip
  // The product 1/2^128 needs a denominator wider than 128 bits.
  EXPECT_TRUE(dim::mul(dim::div(q(1), pow2(64)), dim::div(q(1), pow2(64))).undefined);
}

TEST(Dimension, Compare) {
  EXPECT_EQ(dim::compare(q(1, 2), q(1, 3)), Order::greater);
  EXPECT_EQ(dim::compare(q(-1, 2), q(-1, 3)), Order::less);
  // Both fractions have the whole part 3 and part only in the third decimal, 3.142... against
  // 3.141..., so the order has to come from the remainders.
  EXPECT_EQ(dim::compare(q(22, 7), q(355, 113)), Order::greater);
  EXPECT_EQ(dim::compare(q(355, 113), q(22, 7)), Order::less);
  EXPECT_EQ(dim::compare(q(0), q(0)), Order::equal);
  EXPECT_EQ(dim::compare(q(5, 3), q(5, 3)), Order::equal);
  EXPECT_EQ(dim::compare(q(1, 3), q(2, 5)), Order::less);
  EXPECT_EQ(dim::compare(dim::undefined(), dim::undefined()), Order::unordered);
  EXPECT_EQ(dim::compare(q(1), dim::undefined()), Order::unordered);
  // Near the top of the range, where a cross product would overflow.
  Dimension big = dim::sub(pow2(126), q(1));
  EXPECT_EQ(dim::compare(dim::div(big, dim::add(big, q(0))), q(1)), Order::equal);
  EXPECT_EQ(dim::compare(dim::div(q(1), big), dim::div(q(1), dim::sub(big, q(1)))), Order::less);
}

TEST(Dimension, ParseDecimal) {
  // Accepts surrounding white space, Unicode spaces included, a missing digit group on one side of
  // the point, and leading zeros in the exponent.
  struct Case {
    const char* text;
    int64_t n, d;
  } cases[] = {{"  3.25  ", 13, 4}, {".5", 1, 2},     {"5.", 5, 1},      {"1.50", 3, 2},   {"007", 7, 1},
               {"-0.0", 0, 1},      {"-.5", -1, 2},   {"\t7\n", 7, 1},   {"1E3", 1000, 1}, {"1.5e-2", 3, 200},
               {"2e+2", 200, 1},    {"1e0005", 100000, 1}, {"1e-0", 1, 1}, {"0e5", 0, 1},  {"0e-38", 0, 1},
               {"\u20031.0\u3000", 1, 1}};
  for (auto& c : cases) EXPECT_EQ(dim::parse_decimal(c.text), q(c.n, c.d)) << c.text;
  // Only ASCII digits count, and an exponent beyond 38 is refused even when the value is zero.
  // "0.5e-38" fails because its reduced denominator, 2 * 10^38, is above 2^127 - 1, about 1.7 *
  // 10^38.
  for (const char* bad : {"", ".", "-", "+", "+-1", "--1", "nan", "NaN", "NAN", " nan ", "-nan", "nanx", "inf",
                          "1.2.3", "1,5", "12pt", "1_000", "\u0661\u0662", "e5", "1e", "1e+", "1e-", "1e--1",
                          "1e+-1", "1e 5", "1e5e5", "1e39", "1e-39", "0e-39", "0.5e-38", "1e2147483647"})
    EXPECT_TRUE(dim::parse_decimal(bad).undefined) << bad;
  Dimension e38 = dim::parse_decimal("1e38");
  EXPECT_FALSE(e38.undefined);
  EXPECT_EQ(dim::int128_text(e38.num), "1" + std::string(38, '0'));
  EXPECT_FALSE(dim::parse_decimal("1e-38").undefined);
  // With 37 zeros the denominator is 10^38, which still fits; one more zero would need 10^39.
  EXPECT_FALSE(dim::parse_decimal("0." + std::string(37, '0') + "1").undefined);
  EXPECT_TRUE(dim::parse_decimal("0." + std::string(38, '0') + "1").undefined);
  // This is 2^127 - 1, the largest numerator; the next integer up is refused.
  EXPECT_EQ(dim::int128_text(dim::parse_decimal("170141183460469231731687303715884105727").num),
            "170141183460469231731687303715884105727");
  EXPECT_TRUE(dim::parse_decimal("170141183460469231731687303715884105728").undefined);
}

// There are 18 mu to the em, so 3 mu is 1/6, while pt and bp both count as a tenth. Unit names are
// case-sensitive. An unknown unit gives an empty optional; an undefined length with a known unit
// gives a present but undefined one.
TEST(Dimension, Units) {
  EXPECT_EQ(*dim::with_unit(q(3), ""), q(3));
  EXPECT_EQ(*dim::with_unit(q(3), "em"), q(3));
  EXPECT_EQ(*dim::with_unit(q(3), "mu"), q(1, 6));
  EXPECT_EQ(*dim::with_unit(q(3), "pt"), q(3, 10));
  EXPECT_EQ(*dim::with_unit(q(3), "bp"), q(3, 10));
  for (const char* u : {"ex", "cm", "EM", "p", "ptx"}) EXPECT_FALSE(dim::with_unit(q(3), u)) << u;
  EXPECT_TRUE(dim::with_unit(dim::undefined(), "pt")->undefined);
}

TEST(Dimension, DecimalText) {
  EXPECT_EQ(text(q(0)), "0.0");
  EXPECT_EQ(text(q(1)), "1.0");
  EXPECT_EQ(text(q(-1)), "-1.0");
  EXPECT_EQ(text(q(1, 2)), "0.5");
  EXPECT_EQ(text(q(12)), "12.0");
  EXPECT_EQ(text(q(5, 4)), "1.25");
  EXPECT_EQ(text(q(123456789, 1000)), "123456.789");
  // Output stops after 24 decimals and is cut, not rounded: 2/3 ends in 6. Trailing zeros are
  // dropped, but one digit always follows the point.
  EXPECT_EQ(text(q(1, 3)), "0." + std::string(24, '3'));
  EXPECT_EQ(text(q(-2, 3)), "-0." + std::string(24, '6'));
  EXPECT_EQ(text(q(1, 1000000)), "0.000001");
  EXPECT_EQ(text(dim::parse_decimal("1e-30")), "0.0");
  // The sign survives even when every printed digit is zero.
  EXPECT_EQ(text(dim::parse_decimal("-1e-30")), "-0.0");
  EXPECT_EQ(text(dim::parse_decimal("1e30")), "1" + std::string(30, '0') + ".0");
  EXPECT_EQ(text(dim::parse_decimal("170141183460469231731687303715884105727")),
            "170141183460469231731687303715884105727.0");
  EXPECT_EQ(text(dim::undefined()), "NaN");
  // Long division with the largest denominators stays exact.
  Dimension tiny = dim::div(q(1), dim::parse_decimal("170141183460469231731687303715884105727"));
  EXPECT_EQ(text(tiny), "0.0");
  // (2^127 - 2) / (2^127 - 1) would print as 1.0 if rounded. Its remainders are so large that
  // multiplying one by ten overflows 128 bits, so the division has to avoid that step.
  Dimension near_one = dim::div(dim::parse_decimal("170141183460469231731687303715884105726"),
                                dim::parse_decimal("170141183460469231731687303715884105727"));
  EXPECT_EQ(text(near_one), "0." + std::string(24, '9'));
}

}  // namespace
}  // namespace kova::mathwright
