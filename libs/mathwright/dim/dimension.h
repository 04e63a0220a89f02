// Exact lengths of the math typesetter: rational numbers of ems with 128-bit
// numerator and denominator and an explicit undefined state.
//
//   Dimension a = dim::normalise(1, 2), b = dim::from_integer(3);
//   Dimension c = dim::add(a, b);             // 7/2
//   dim::to_decimal_text(c) == "3.5";
//   dim::to_decimal_text(dim::div(a, {}));    // "NaN": division by zero
//
// Every value is kept in lowest terms with a positive denominator, so equal
// values have equal fields. Overflow, division by zero and unparsable text give
// the undefined value, which every later operation keeps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kova::mathwright {

using i128 = __int128;
using u128 = unsigned __int128;

// Packed to 8-byte alignment: a box holds a dozen lengths, and the 16-byte
// alignment of the 128-bit fields would pad each to 48 bytes.
struct __attribute__((packed, aligned(8))) Dimension {
  i128 num = 0;
  i128 den = 1;
  bool undefined = false;

  bool operator==(const Dimension&) const = default;
  bool is_zero() const { return !undefined && num == 0; }
};

// TeX style index: even values normal, odd values their cramped variant.
using MathStyle = uint8_t;
inline constexpr MathStyle kDisplay = 0, kDisplayCramped = 1, kText = 2, kTextCramped = 3,
                           kScript = 4, kScriptCramped = 5, kScriptScript = 6,
                           kScriptScriptCramped = 7;

enum class Order { less, equal, greater, unordered };

namespace dim {

Dimension undefined();
Dimension from_integer(int64_t n);
Dimension normalise(int64_t n, int64_t d);
// Reduction of a 128-bit pair; undefined when d is 0 or a sign cannot be flipped.
Dimension reduce(i128 n, i128 d);
Dimension add(Dimension a, Dimension b);
Dimension sub(Dimension a, Dimension b);
Dimension mul(Dimension a, Dimension b);
Dimension div(Dimension a, Dimension b);
Dimension negate(Dimension a);
Order compare(Dimension a, Dimension b);
inline bool less(Dimension a, Dimension b) { return compare(a, b) == Order::less; }
Dimension parse_decimal(std::string_view text);
std::optional<Dimension> with_unit(Dimension value, std::string_view unit);
std::string format_decimal(i128 num, i128 den, unsigned max_fraction_digits);
std::string to_decimal_text(Dimension a);

// Text of a 128-bit integer in decimal.
std::string int128_text(i128 v);

}  // namespace dim
}  // namespace kova::mathwright
