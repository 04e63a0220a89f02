/*
 * Checks the UTF-8 validator against a fixed table and against a slow reference decoder written
 * here. The reference walks the string one sequence at a time and reports where the valid prefix
 * ends, and whether the rest is wrong or merely cut short. The random and block-position tests
 * build strings, run the reference first and require the validator to give the same three fields.
 */
#include "text_document/utf8_check.h"

#include <gtest/gtest.h>

#include <random>

namespace kova::utf8 {
namespace {

// Byte-at-a-time reference: decode with the well-formed byte table of Unicode, chapter 3.
Check reference(const std::string& s) {
  // Unsigned bytes are needed because plain char may be signed, and then 0xC2 would compare as
  // negative.
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  Check r;
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char b = p[i];
    int need = 0;
    // These bounds apply to the first continuation byte only; later ones may be anything from 0x80
    // to 0xBF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      // After E0 a second byte below A0 would be an overlong form, and after ED one above 9F would
      // be a surrogate.
      lo = b == 0xE0 ? 0xA0 : 0x80;
      hi = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      // The same idea for four bytes: F0 below 90 is overlong, F4 above 8F passes U+10FFFF.
      lo = b == 0xF0 ? 0x90 : 0x80;
      hi = b == 0xF4 ? 0x8F : 0xBF;
    } else {
      r.valid_up_to = i;
      r.error_len = 1;
      return r;
    }
    for (int k = 1; k <= need; ++k) {
      // The end is tested before the byte is read. A bad byte that is present still wins: E0 80 at
      // the end of the text is an error at k = 1, not an incomplete sequence.
      if (i + static_cast<size_t>(k) >= s.size()) {
        r.valid_up_to = i;
        r.incomplete = true;
        return r;
      }
      const unsigned char c = p[i + static_cast<size_t>(k)];
      if (k == 1 ? (c < lo || c > hi) : (c & 0xC0) != 0x80) {
        r.valid_up_to = i;
        // k counts the lead and the continuation bytes accepted so far, without the offending one:
        // E4 B8 x fails at k = 2.
        r.error_len = static_cast<uint8_t>(k);
        return r;
      }
    }
    i += static_cast<size_t>(need) + 1;
  }
  r.valid_up_to = s.size();
  return r;
}

TEST(Utf8Check, Table) {
  struct Case {
    std::string bytes;
    size_t valid_up_to;
    uint8_t error_len;
    bool incomplete;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"plain", 5, 0, false, nullptr},
      {"a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", 10, 0, false, nullptr},
      {"ab\xE4\xB8", 2, 0, true, "incomplete utf-8 byte sequence from index 2"},
      {"ab\xC0\x80", 2, 1, false, "invalid utf-8 sequence of 1 bytes from index 2"},
      {"\xE0\x80\x80", 0, 1, false, nullptr},   // overlong
      {"\xED\xA0\x80", 0, 1, false, nullptr},   // surrogate
      {"\xF4\x90\x80\x80", 0, 1, false, nullptr},  // above U+10FFFF
      {"\xE4\xB8x", 0, 2, false, "invalid utf-8 sequence of 2 bytes from index 0"},
      {"\xF0\x9F\x98x", 0, 3, false, nullptr},
      {"\x80", 0, 1, false, nullptr},
  };
  for (const auto& c : cases) {
    const Check r = check(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(r.valid_up_to, c.valid_up_to) << c.bytes;
    EXPECT_EQ(r.error_len, c.error_len) << c.bytes;
    EXPECT_EQ(r.incomplete, c.incomplete) << c.bytes;
    if (c.text) {
      EXPECT_EQ(describe(r), c.text);
    }
  }
}

TEST(Utf8Check, AgreesWithAByteAtATimeReference) {
  // A fixed seed makes a failing n reproducible.
  std::mt19937_64 rng(17);
  const std::vector<std::string> pieces = {"abcdefghijklmnopqrstuvwxyz0123456789", "x", "\xC3\xA9", "\xE4\xB8\xAD",
                                           "\xF0\x9F\x98\x80", "\xED\x9F\xBF", "\xEF\xBF\xBF", "\xF4\x8F\xBF\xBF"};
  for (int n = 0; n < 20000; ++n) {
    std::string s;
    const size_t parts = rng() % 120;
    for (size_t i = 0; i < parts; ++i) {
      if (rng() % 30 == 0) {
        s += static_cast<char>(rng() & 0xFF);
      } else {
        s += pieces[rng() % pieces.size()];
      }
    }
    // Dropping the last byte often cuts a multi-byte character, which produces the incomplete
    // case.
    if (rng() % 4 == 0 && !s.empty()) s.pop_back();
    const Check want = reference(s);
    for (const Check& got : {check(s.data(), s.size()), check_portable(s.data(), s.size())}) {
      ASSERT_EQ(got.valid_up_to, want.valid_up_to) << n;
      ASSERT_EQ(got.error_len, want.error_len) << n;
      ASSERT_EQ(got.incomplete, want.incomplete) << n;
    }
  }
}

TEST(Utf8Check, EveryKindOfErrorAtEveryBlockPosition) {
  const std::vector<std::string> bad = {"\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xE0\x9F\xBF", "\xED\xA0\x80",
                                        "\xED\xBF\xBF", "\xF0\x80\x80\x80", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80",
                                        "\xF5\x80\x80\x80", "\xFF", "\x80", "\xBF\xBF", "\xE4\xB8", "\xE4x",
                                        "\xF0\x9F\x98", "\xC3", "\xE4\xB8\xAD\xAD"};
  for (const std::string filler : {"a", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xC3\xA9"}) {
    for (const auto& b : bad) {
      for (size_t at = 0; at < 100; ++at) {
        // With a multi-byte filler the bad bytes start at the first whole character at or after
        // this position: a three-byte filler and at = 1 put them at 3.
        std::string s;
        while (s.size() < at) s += filler;
        s += b;
        while (s.size() < 160) s += filler;
        // The cuts leave the whole string, an end right behind the bad bytes when the filler is
        // one byte, and ends at 64 and 96 that may fall before or inside them.
        for (size_t len : {s.size(), at + b.size(), size_t{64}, size_t{96}}) {
          const std::string t = s.substr(0, std::min(len, s.size()));
          const Check want = reference(t);
          const Check got = check(t.data(), t.size());
          ASSERT_EQ(got.valid_up_to, want.valid_up_to) << at << " " << len;
          ASSERT_EQ(got.error_len, want.error_len) << at << " " << len;
          ASSERT_EQ(got.incomplete, want.incomplete) << at << " " << len;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kova::utf8
