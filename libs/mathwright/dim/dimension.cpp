/*
 * Exact rational arithmetic, comparison and text conversion for lengths held as 128-bit fractions.
 * Arithmetic forms an unreduced pair with overflow-checked products and hands it to reduce, which
 * restores lowest terms and a positive denominator. A failed check or an undefined operand returns
 * the undefined value, so a chain of operations needs only one test at its end. Comparison and
 * printing work on unsigned magnitudes, which keeps -2^127 representable and avoids products wider
 * than 128 bits.
 */
#include "dim/dimension.h"

#include <limits>

#include "text.h"

namespace kova::mathwright::dim {

namespace {

constexpr i128 kMax = static_cast<i128>((~u128(0)) >> 1);
constexpr u128 kMaxMagnitude = static_cast<u128>(kMax);  // 2^127 - 1
constexpr u128 kMinMagnitude = kMaxMagnitude + 1;        // 2^127, only negative

// Negates in unsigned arithmetic, because -2^127 has no positive signed counterpart; 0 - 2^127
// wraps to 2^127.
u128 magnitude(i128 v) { return v < 0 ? u128(0) - static_cast<u128>(v) : static_cast<u128>(v); }

// Euclid's algorithm: for 12 and 18 the pair goes (18, 12), (12, 6), (6, 0) and gives 6. Two zeros
// would give 0, a divisor reduce avoids by handling zero first.
u128 gcd(u128 a, u128 b) {
  while (b != 0) {
    u128 t = a % b;
    a = b;
    b = t;
  }
  return a;
}

}  // namespace

// The fields are fixed at 0/1, so two undefined values are equal under == although compare calls
// them unordered.
Dimension undefined() { return Dimension{0, 1, true}; }

// Strips the sign, divides both magnitudes by their gcd and puts the sign back on the numerator:
// 6/-4 becomes 3/2 and then -3/2. Zero becomes 0/1 whatever its denominator, which keeps field
// equality valid.
Dimension reduce(i128 n, i128 d) {
  if (d == 0) return undefined();
  if (n == 0) return Dimension{};
  bool negative = (n < 0) != (d < 0);
  u128 mn = magnitude(n), md = magnitude(d);
  u128 g = gcd(mn, md);
  mn /= g;
  md /= g;
  // A magnitude of 2^127 only exists as a negative numerator.
  if (md > kMaxMagnitude) return undefined();
  // The negative side reaches one further, to 2^127.
  if (negative ? mn > kMinMagnitude : mn > kMaxMagnitude) return undefined();
  i128 num = negative ? static_cast<i128>(u128(0) - mn) : static_cast<i128>(mn);
  return Dimension{num, static_cast<i128>(md), false};
}

Dimension from_integer(int64_t n) { return Dimension{n, 1, false}; }

// Widening to 128 bits leaves room for every 64-bit magnitude, so only d == 0 gives undefined.
Dimension normalise(int64_t n, int64_t d) { return reduce(n, d); }

namespace {

// Cross-multiplies: 1/2 + 1/3 gives x = 3, y = 2, n = 5, d = 6. Overflow is judged before
// reduction, so operands with huge denominators can give undefined even where the reduced result
// would fit.
Dimension add_or_sub(Dimension a, Dimension b, bool subtract) {
  if (a.undefined || b.undefined) return undefined();
  i128 x, y, n, d;
  if (__builtin_mul_overflow(a.num, b.den, &x) || __builtin_mul_overflow(b.num, a.den, &y)) return undefined();
  if (subtract ? __builtin_sub_overflow(x, y, &n) : __builtin_add_overflow(x, y, &n)) return undefined();
  if (__builtin_mul_overflow(a.den, b.den, &d)) return undefined();
  return reduce(n, d);
}

}  // namespace

Dimension add(Dimension a, Dimension b) { return add_or_sub(a, b, false); }
Dimension sub(Dimension a, Dimension b) { return add_or_sub(a, b, true); }

Dimension mul(Dimension a, Dimension b) {
  if (a.undefined || b.undefined) return undefined();
  i128 n, d;
  if (__builtin_mul_overflow(a.num, b.num, &n) || __builtin_mul_overflow(a.den, b.den, &d)) return undefined();
  return reduce(n, d);
}

// A negative divisor makes d negative, and reduce moves the sign: 1/2 by -3/4 gives 4/-6, then
// -2/3.
Dimension div(Dimension a, Dimension b) {
  if (a.undefined || b.undefined || b.num == 0) return undefined();
  i128 n, d;
  if (__builtin_mul_overflow(a.num, b.den, &n) || __builtin_mul_overflow(a.den, b.num, &d)) return undefined();
  return reduce(n, d);
}

Dimension negate(Dimension a) {
  if (a.undefined) return undefined();
  if (a.num == 0) return Dimension{};
  // Must precede the minus below, since negating the minimum is signed overflow.
  if (a.num == std::numeric_limits<i128>::min()) return undefined();
  return reduce(-a.num, a.den);
}

Order compare(Dimension a, Dimension b) {
  if (a.undefined || b.undefined) return Order::unordered;
  int sa = (a.num > 0) - (a.num < 0), sb = (b.num > 0) - (b.num < 0);
  if (sa != sb) return sa < sb ? Order::less : Order::greater;
  if (sa == 0) return Order::equal;
  // Same nonzero sign: compare magnitudes by continued fractions.
  u128 p = magnitude(a.num), q = static_cast<u128>(a.den);
  u128 r = magnitude(b.num), s = static_cast<u128>(b.den);
  Order result;
  // Cross-multiplying could overflow, so integer parts are compared and the remainders inverted.
  // For 7/3 against 5/2 both parts are 2 and both remainders 1, so the next round compares 2/1
  // with 3/1 and answers less. Denominators shrink each round, which ends the loop.
  for (;;) {
    u128 ip = p / q, ir = r / s;
    if (ip != ir) {
      result = ip < ir ? Order::less : Order::greater;
      break;
    }
    u128 rp = p - ip * q, rr = r - ir * s;
    if (rp == 0 && rr == 0) {
      result = Order::equal;
      break;
    }
    // Only a has run out of fraction, so it is the smaller. These exits also keep zero from
    // becoming a divisor in the next round.
    if (rp == 0) {
      result = Order::less;
      break;
    }
    if (rr == 0) {
      result = Order::greater;
      break;
    }
    // Equal integer parts: p/q against r/s orders as s/rr against q/rp.
    u128 np = s, nq = rr, nr = q, ns = rp;
    p = np, q = nq, r = nr, s = ns;
  }
  // The loop ordered magnitudes; between two negatives the larger magnitude is the smaller value.
  if (sa < 0 && result != Order::equal) result = result == Order::less ? Order::greater : Order::less;
  return result;
}

namespace {

// An empty view passes, which lets ".5" and "5." through; callers reject emptiness where it
// matters.
bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

// Reads the digits as one integer over a power of ten, then applies the exponent: "-1.25e1" gives
// 125/100, 1250/100 and finally -25/2.
Dimension parse_decimal(std::string_view raw) {
  std::string_view t = text_util::trim_white(raw);
  if (t.empty()) return undefined();
  if (t.size() == 3) {
    auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
    if (lower(t[0]) == 'n' && lower(t[1]) == 'a' && lower(t[2]) == 'n') return undefined();
  }
  bool negative = false;
  if (t[0] == '+' || t[0] == '-') {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  std::string_view mantissa = t, exponent;
  bool has_exponent = false;
  if (auto e = t.find_first_of("eE"); e != std::string_view::npos) {
    mantissa = t.substr(0, e);
    exponent = t.substr(e + 1);
    has_exponent = true;
  }
  std::string_view int_digits = mantissa, frac_digits;
  if (auto dot = mantissa.find('.'); dot != std::string_view::npos) {
    int_digits = mantissa.substr(0, dot);
    frac_digits = mantissa.substr(dot + 1);
  }
  if (int_digits.empty() && frac_digits.empty()) return undefined();
  if (!all_digits(int_digits) || !all_digits(frac_digits)) return undefined();
  // 10^38 is the largest power of ten below 2^127, so the denominator loop stays in range.
  if (frac_digits.size() > 38) return undefined();
  i128 num = 0;
  for (std::string_view part : {int_digits, frac_digits}) {
    for (char c : part) {
      if (__builtin_mul_overflow(num, i128(10), &num) || __builtin_add_overflow(num, i128(c - '0'), &num))
        return undefined();
    }
  }
  i128 den = 1;
  for (size_t i = 0; i < frac_digits.size(); ++i)
    if (__builtin_mul_overflow(den, i128(10), &den)) return undefined();
  if (has_exponent) {
    std::string_view e = exponent;
    bool eneg = false;
    if (!e.empty() && (e[0] == '+' || e[0] == '-')) {
      eneg = e[0] == '-';
      e.remove_prefix(1);
    }
    if (e.empty() || !all_digits(e)) return undefined();
    int64_t ev = 0;
    for (char c : e) {
      ev = ev * 10 + (c - '0');
      if (ev > (eneg ? int64_t(2147483648) : int64_t(2147483647))) return undefined();
    }
    // Overflow ends either scaling loop after a few dozen steps, however large the exponent. A
    // zero numerator would never overflow, so positive exponents skip it.
    if (eneg) {
      for (int64_t i = 0; i < ev; ++i)
        if (__builtin_mul_overflow(den, i128(10), &den)) return undefined();
    } else if (num != 0) {
      for (int64_t i = 0; i < ev; ++i)
        if (__builtin_mul_overflow(num, i128(10), &num)) return undefined();
    }
  }
  // The digits were accumulated as a non-negative value, so this negation cannot overflow.
  if (negative) num = -num;
  return reduce(num, den);
}

// Converts to ems by enlarging the denominator: 9 mu is 9/18, or 1/2, and 5 pt is 5/10. An unknown
// unit gives nullopt even when the value is undefined.
std::optional<Dimension> with_unit(Dimension value, std::string_view unit) {
  i128 divisor;
  if (unit.empty() || unit == "em") {
    divisor = 1;
  } else if (unit == "mu") {
    divisor = 18;
  } else if (unit == "pt" || unit == "bp") {
    divisor = 10;
  } else {
    return std::nullopt;
  }
  if (value.undefined) return undefined();
  i128 d;
  if (__builtin_mul_overflow(value.den, divisor, &d)) return undefined();
  return reduce(value.num, d);
}

std::string int128_text(i128 v) {
  u128 m = magnitude(v);
  std::string digits;
  do {
    digits.push_back(static_cast<char>('0' + static_cast<int>(m % 10)));
    m /= 10;
  } while (m != 0);
  if (v < 0) digits.push_back('-');
  return std::string(digits.rbegin(), digits.rend());
}

// Long division that truncates instead of rounding and writes at least one fraction digit: 2/3
// with four digits is "0.6666", 3/1 is "3.0". The sign comes from num alone, so den is expected to
// be positive.
std::string format_decimal(i128 num, i128 den, unsigned max_fraction_digits) {
  if (num == 0) return "0.0";
  std::string out;
  if (num < 0) out.push_back('-');
  u128 n = magnitude(num), d = magnitude(den);
  if (d == 0) return "NaN";
  u128 ip = n / d, rem = n % d;
  std::string int_text = int128_text(static_cast<i128>(ip & kMaxMagnitude));
  if (ip > kMaxMagnitude) {  // 2^127 itself
    int_text = "170141183460469231731687303715884105728";
  }
  out += int_text;
  out.push_back('.');
  if (rem == 0) {
    out.push_back('0');
    return out;
  }
  std::string frac;
  for (unsigned i = 0; i < max_fraction_digits && rem != 0; ++i) {
    // ten times the remainder, reduced by d, without ever forming 10 * rem.
    u128 acc = 0;
    int digit = 0;
    for (int k = 0; k < 10; ++k) {
      // Tests acc + rem >= d without forming the sum; each wrap past d adds one to the digit. With
      // rem 1 and d 2, ten additions wrap five times, giving digit 5 and remainder 0.
      if (acc >= d - rem) {
        acc = acc - (d - rem);
        ++digit;
      } else {
        acc += rem;
      }
    }
    frac.push_back(static_cast<char>('0' + digit));
    rem = acc;
  }
  while (frac.size() > 1 && frac.back() == '0') frac.pop_back();
  if (frac.empty()) frac = "0";
  return out + frac;
}

// Cut off after 24 fraction digits, so the text of 1/3 is not its exact value.
std::string to_decimal_text(Dimension a) {
  if (a.undefined) return "NaN";
  return format_decimal(a.num, a.den, 24);
}

}  // namespace kova::mathwright::dim
