#include "common/siphash.h"

#include <gtest/gtest.h>

#include <string>

namespace kova {
namespace {

// Reference values: CPython 3.11's bytes hash is SipHash-1-3, and with PYTHONHASHSEED=0
// its key is zero (`PYTHONHASHSEED=0 python3 -c "print(hash(b'abc') & (2**64 - 1))"`).
TEST(SipHashTest, MatchesAnIndependentImplementation) {
  struct Case { std::string text; uint64_t hash; };
  for (const Case& c : {Case{"abc", 13851880170939887858ULL},
                        Case{"The quick brown fox jumps over the lazy dog", 10229494255719302430ULL}}) {
    SipHasher13 whole;
    whole.put_bytes(c.text);
    EXPECT_EQ(whole.finish(), c.hash) << c.text;
    SipHasher13 pieces;
    pieces.put_bytes(std::string_view(c.text).substr(0, 2));
    pieces.put_bytes(std::string_view(c.text).substr(2));
    EXPECT_EQ(pieces.finish(), c.hash) << c.text;
  }
}

}  // namespace
}  // namespace kova
