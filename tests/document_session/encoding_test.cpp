// Files open, take edits and save back in their own encoding; an unedited save writes the
// bytes it read.
#include "session_fixture.h"

namespace kova::test {
namespace {

std::string utf16(const std::u16string& s, bool little) {
  std::string out;
  for (char16_t c : s) {
    const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
    out += little ? std::string{lo, hi} : std::string{hi, lo};
  }
  return out;
}

TEST(Encodings, RoundTrips) {
  struct Case {
    const char* name;
    std::string original;  // file bytes
    std::string edited;    // file bytes after inserting "中" at text offset 0 and "!" at the end
  };
  const std::string le_bom("\xFF\xFE", 2), be_bom("\xFE\xFF", 2);
  const Case cases[] = {
      {"utf-8", "a\r\nb\rc\n", "\xE4\xB8\xAD" "a\r\nb\rc\n!"},
      {"utf-8-bom", "\xEF\xBB\xBF# t\n", "\xEF\xBB\xBF\xE4\xB8\xAD# t\n!"},
      {"utf-16le", le_bom + utf16(u"x\r\ny\u00e9", true), le_bom + utf16(u"\u4e2dx\r\ny\u00e9!", true)},
      {"utf-16be", be_bom + utf16(u"x\ny\U0001F600", false), be_bom + utf16(u"\u4e2dx\ny\U0001F600!", false)},
      {"gbk", "\xC4\xE3\xBA\xC3\r\n", "\xD6\xD0\xC4\xE3\xBA\xC3\r\n!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionFixture s;
    auto path = s.dir.write("doc.md", c.original);
    auto st = s.open_file(path);
    // Unedited: byte for byte.
    ASSERT_TRUE(s.save(st.document_id).ok());
    EXPECT_EQ(read_file(path), c.original);
    ASSERT_TRUE(s.edit(st.document_id, 0, 0, "中").ok());
    auto len = ms::document_status(*s.svc, s.owner, st.document_id)->length;
    ASSERT_TRUE(s.edit(st.document_id, len, len, "!").ok());
    auto saved = s.save(st.document_id);
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_EQ(read_file(path), c.edited);
    // And the saved file opens to the same text.
    SessionFixture again;
    auto reopened = again.open_file(path);
    EXPECT_EQ(again.text(reopened.document_id), s.text(st.document_id));
    EXPECT_EQ(reopened.encoding, st.encoding);
  }
}

// Bytes that are neither UTF-8 nor GBK throughout refuse to open, and leave no recovery folder.
TEST(Encodings, AFileInNoKnownEncodingDoesNotOpen) {
  SessionFixture s;
  auto path = s.dir.write("doc.md", std::string("caf\xE9 au lait\n") + std::string(200000, 'x') + "\x80");
  auto st = ms::open(*s.svc, s.owner, path, std::nullopt, false);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().code, "invalid-markdown-encoding");
  EXPECT_TRUE(std::filesystem::is_empty(s.svc->session_folder));
  EXPECT_TRUE(s.open_file(s.dir.write("ok.md", "caf\xC3\xA9\n")).encoding == records::SourceEncoding::Utf8);
}

TEST(Encodings, GbkRefusesCharactersItCannotHold) {
  SessionFixture s;
  auto path = s.dir.write("doc.md", "\xC4\xE3");
  auto st = s.open_file(path);
  ASSERT_TRUE(s.edit(st.document_id, 0, 0, "\xF0\x9F\x98\x80").ok());
  auto r = s.save(st.document_id);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "unrepresentable-character");
  EXPECT_EQ(r.error().message, "文档包含 GBK 无法表示的字符，原文件未被修改");
  EXPECT_EQ(read_file(path), "\xC4\xE3");
}

}  // namespace
}  // namespace kova::test
