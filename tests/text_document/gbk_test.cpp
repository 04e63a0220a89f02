// The GBK table against glibc's GB18030 converter. The two agree everywhere except on the
// 25 two-byte codes that GB18030-2005 moved out of the private use area, which the WHATWG
// index (and so Kova) keeps in it, and on A3A0, which WHATWG maps to U+3000.
#include "text_document/gbk.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <set>
#include <string>

namespace kova::gbk {
namespace {

std::pair<unsigned char, unsigned char> bytes_of(uint32_t pointer) {
  const uint32_t t = pointer % 190;
  return {static_cast<unsigned char>(pointer / 190 + 0x81), static_cast<unsigned char>(t + (t < 0x3F ? 0x40 : 0x41))};
}

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // Converted bytes, or none when the converter refuses the input.
  std::optional<std::string> run(const std::string& in) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string src = in;
    char* ip = src.data();
    size_t il = src.size();
    char out[32];
    char* op = out;
    size_t ol = sizeof out;
    if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) return std::nullopt;
    return std::string(out, sizeof out - ol);
  }

 private:
  iconv_t cd_;
};

char32_t utf32(const std::string& s) {
  char32_t c = 0;
  for (int i = 3; i >= 0; --i) c = (c << 8) | static_cast<unsigned char>(s[static_cast<size_t>(i)]);
  return c;
}

std::string utf32_bytes(char32_t c) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((c >> (8 * i)) & 0xFF);
  return s;
}

const std::set<uint16_t> kKnownDifferences = {
    0xA3A0, 0xA6D9, 0xA6DA, 0xA6DB, 0xA6DC, 0xA6DD, 0xA6DE, 0xA6DF, 0xA6EC, 0xA6ED, 0xA6F3, 0xFE51, 0xFE52,
    0xFE53, 0xFE59, 0xFE61, 0xFE66, 0xFE67, 0xFE6C, 0xFE6D, 0xFE76, 0xFE7E, 0xFE90, 0xFE91, 0xFEA0};

TEST(GbkTable, DecodesLikeGlibcGb18030OutsideTheKnownDifferences) {
  Iconv dec("UTF-32LE", "GB18030");
  ASSERT_TRUE(dec.ok());
  std::set<uint16_t> differences;
  for (uint32_t p = 0; p < kPointerCount; ++p) {
    auto [lead, trail] = bytes_of(p);
    auto theirs = dec.run(std::string{static_cast<char>(lead), static_cast<char>(trail)});
    auto ours = decode_pair(lead, trail);
    ASSERT_TRUE(ours.has_value()) << std::hex << p;
    if (!theirs || theirs->size() != 4 || utf32(*theirs) != *ours) differences.insert(uint16_t(lead << 8 | trail));
  }
  EXPECT_EQ(differences, kKnownDifferences);
}

TEST(GbkTable, EncodesLikeGlibcGb18030OutsideTheKnownDifferences) {
  Iconv enc("GB18030", "UTF-32LE");
  ASSERT_TRUE(enc.ok());
  int two_byte = 0;
  for (char32_t cp = 0x80; cp <= 0xFFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    if (cp == 0x20AC) continue;  // GBK's one-byte 0x80; GB18030 uses A2E3
    const Encoded ours = encode(cp);
    auto theirs = enc.run(utf32_bytes(cp));
    const bool theirs_two = theirs && theirs->size() == 2;
    const uint16_t their_code =
        theirs_two ? uint16_t(static_cast<unsigned char>((*theirs)[0]) << 8 | static_cast<unsigned char>((*theirs)[1]))
                   : 0;
    const uint16_t our_code = ours.count == 2 ? uint16_t(ours.bytes[0] << 8 | ours.bytes[1]) : 0;
    if (kKnownDifferences.count(our_code) || kKnownDifferences.count(their_code)) continue;
    ASSERT_EQ(our_code, their_code) << std::hex << "U+" << uint32_t(cp);
    two_byte += our_code != 0;
  }
  EXPECT_GT(two_byte, 21000);
}

TEST(GbkTable, SingleBytesAndRefusals) {
  EXPECT_EQ(decode_single('a'), U'a');
  EXPECT_EQ(decode_single(0x80), U'\u20AC');
  EXPECT_EQ(decode_single(0xFF), std::nullopt);
  EXPECT_EQ(decode_pair(0xD6, 0xD0), U'中');
  EXPECT_EQ(decode_pair(0x81, 0x30), std::nullopt);  // start of a four-byte unit
  EXPECT_EQ(decode_pair(0x81, 0x7F), std::nullopt);
  EXPECT_EQ(decode_pair(0x81, 0xFF), std::nullopt);
  EXPECT_EQ(decode_pair(0xFF, 0x40), std::nullopt);
  EXPECT_EQ(encode(U'\u20AC').count, 1);
  EXPECT_EQ(encode(U'\u20AC').bytes[0], 0x80);
  EXPECT_EQ(encode(U'\U0001F600').count, 0);
  EXPECT_EQ(encode(0xE5E5).count, 0);
  // U+3000 sits at A1A1 and at A3A0; the encoder takes the first.
  EXPECT_EQ(decode_pair(0xA3, 0xA0), U'\u3000');
  EXPECT_EQ(encode(U'\u3000').bytes[0], 0xA1);
  EXPECT_EQ(encode(U'\u3000').bytes[1], 0xA1);
}

}  // namespace
}  // namespace kova::gbk
