/*
 * Checks how text is given fonts for a PDF: whether a face may be embedded, which face draws which
 * part of a text, and how a run becomes glyphs. load_fonts splits a text into runs, each with an
 * index into the loaded faces, and shape_run takes such a run further to positioned glyphs.
 * PdfFontsFixture keeps the notes, the cluster cache and the loaded faces across calls, so a test
 * can watch what a second load adds. Small helpers build or alter OS/2 tables to try permissions
 * that installed fonts do not have.
 */
#include <gtest/gtest.h>

#include "app/font_database.h"
#include "document_export/pdf_fonts.h"
#include "temp_dir.h"

namespace kova::test {
namespace {

namespace de = document_export;
namespace pf = pdf_fonts;

// The file of an installed face, found through fontconfig as the export finds it, so the test
// names no system folder.
std::string pdf_face_file(std::string_view family) {
  const auto& db = fonts::system_font_database();
  const auto id = db.query(family, 400, false);
  // A family that cannot be found gives an empty path rather than an exception, so the tests check
  // the path or the file's contents before relying on them.
  return id ? db.face(*id)->file : std::string();
}
// DejaVu Sans's OS/2 table is version 1, which the embedding cases below rely on.
const std::string& pdf_dejavu_sans() {
  // Looked up once and then kept for the rest of the test program, since the function returns a
  // reference to it.
  static const std::string file = pdf_face_file("DejaVu Sans");
  return file;
}
// A collection file: Noto Sans CJK holds its regional faces in one .ttc.
const std::string& pdf_noto_cjk() {
  static const std::string file = pdf_face_file("Noto Sans CJK SC");
  return file;
}

de::ExportRequest pdf_fonts_request() {
  de::ExportRequest r;
  r.text_font_family = "DejaVu Serif";
  r.code_font_family = "DejaVu Sans Mono";
  return r;
}

// By default the fixture works on the installed fonts. A test that needs a fixed set of faces
// passes its own database, and then no system font can step in.
struct PdfFontsFixture {
  explicit PdfFontsFixture(std::shared_ptr<const fonts::SystemFontDatabase> db = fonts::shared_system_font_database())
      : fonts(pdf_fonts_request(), std::move(db), &notes) {}
  Expected<std::vector<pf::FontRun>> load(std::string_view text, const de::model::RunStyle& style = {}) {
    return pf::load_fonts(fonts, text, style, de::ExportDeadline{&cancel, de::Clock::now()});
  }
  // The first family of the database face loaded as `face`.
  std::string family(uint32_t face) const {
    // face_by_id leads from database id to loaded index, so going back takes a search. An index
    // that no id maps to gives an empty name.
    for (const auto& [id, index] : fonts.face_by_id)
      if (index == face) return fonts.database->face(id)->families.front();
    return "";
  }
  // The notes must be declared before the fonts, which receive their address during construction.
  std::atomic<bool> cancel{false};
  de::ExportNotes notes;
  pf::PdfFonts fonts;
};

// An OS/2 table of `size` bytes with a version and an fsType.
std::string pdf_os2(uint16_t version, uint16_t fs_type, size_t size = 96) {
  std::string t(size, '\0');
  // Font tables are big-endian, so the high byte comes first. The size checks allow tables that
  // are cut short: at 8 bytes there is a version but no fsType.
  if (size >= 2) t[0] = static_cast<char>(version >> 8), t[1] = static_cast<char>(version);
  if (size >= 10) t[8] = static_cast<char>(fs_type >> 8), t[9] = static_cast<char>(fs_type);
  return t;
}

// The font file with its OS/2 fsType replaced (checksums are not checked by the readers).
std::string pdf_with_fs_type(std::string font, uint16_t fs_type) {
  // The cast to uint8_t matters where char is signed: a byte such as 0xF0 would otherwise turn
  // negative and spoil the combined value.
  auto be16 = [&](size_t at) { return (uint8_t(font[at]) << 8) | uint8_t(font[at + 1]); };
  auto be32 = [&](size_t at) { return (uint32_t(be16(at)) << 16) | uint32_t(be16(at + 2)); };
  const int tables = be16(4);
  for (int i = 0; i < tables; ++i) {
    // The table directory starts at byte 12 with 16 bytes per record, so record 1 is at 28. The
    // layout holds for a single font, not for a collection, which starts with a different header.
    const size_t record = 12 + 16 * size_t(i);
    if (font.compare(record, 4, "OS/2") == 0) {
      // The record holds the table's offset at byte 8, and fsType is again at byte 8 within the
      // OS/2 table. The font was passed by value, so the caller's copy keeps its old bits.
      const size_t at = be32(record + 8) + 8;
      font[at] = static_cast<char>(fs_type >> 8);
      font[at + 1] = static_cast<char>(fs_type);
    }
  }
  return font;
}

// The same bits get different answers by version: 0x0100 passes in version 1 and is refused from
// version 2 on. A missing table refuses, while one too short for fsType counts as having no
// restriction.
TEST(PdfFonts, EmbeddingPermissionFollowsTheOs2Version) {
  struct Case {
    std::string table;
    bool allowed;
  } cases[] = {
      {"", false},                        // no OS/2 table
      {pdf_os2(1, 0x0000), true},             // installable
      {pdf_os2(1, 0x0002), false},            // restricted
      {pdf_os2(3, 0x0002), false},
      {pdf_os2(1, 0x0004), true},             // preview and print
      {pdf_os2(2, 0x0008), true},             // editable
      {pdf_os2(1, 0x0100), true},             // no-subsetting ignored before version 2
      {pdf_os2(1, 0x0200), true},
      {pdf_os2(2, 0x0100), false},
      {pdf_os2(2, 0x0200), false},
      {pdf_os2(3, 0x0100), false},
      {pdf_os2(4, 0x0001), false},            // low bits must be 0, 4 or 8 from version 3
      {pdf_os2(4, 0x0008), true},
      {pdf_os2(2, 0x0100, 8), true},          // too short to hold fsType: 0
  };
  for (const auto& c : cases) EXPECT_EQ(pf::embedding_allowed(c.table), c.allowed) << c.table.size();
}

TEST(PdfFonts, ARestrictedFaceIsNeverUsedEvenWithTheGlyph) {
  const std::string real = read_file(pdf_dejavu_sans());
  ASSERT_FALSE(real.empty());
  // The unaltered font has to cover the letter first; otherwise the refusal in the next line would
  // prove nothing about permission.
  EXPECT_TRUE(pf::face_covers(real, 0, "A"));
  EXPECT_FALSE(pf::face_covers(pdf_with_fs_type(real, 0x0002), 0, "A"));
  EXPECT_TRUE(pf::face_covers(pdf_with_fs_type(real, 0x0100), 0, "A")) << "DejaVu's OS/2 is version 1";

  TempDir dir("kova-pdf-fonts");
  const auto restricted = dir.write("restricted.ttf", pdf_with_fs_type(real, 0x0002));
  // The restricted face carries the family name the request asks for, so it is the first choice by
  // name. Falling through to "Other" can then come only from its permission bits.
  fonts::FaceInfo a{0, {"DejaVu Serif"}, "Restricted", 400, false, 100, restricted.string(), 0};
  fonts::FaceInfo b{0, {"Other"}, "Other", 400, false, 100, pdf_dejavu_sans(), 0};
  PdfFontsFixture f(std::make_shared<fonts::SystemFontDatabase>(std::vector{a, b}));
  auto runs = f.load("Abc");
  ASSERT_TRUE(runs.ok()) << runs.message();
  ASSERT_EQ(runs->size(), 1u);
  EXPECT_EQ(f.family(runs->front().face), "Other");
}

// A run ends where the face changes, not at a word boundary: the space in the mixed text stays
// with the Latin run before it.
TEST(PdfFonts, RunsFollowTheFacesThatCoverEachCluster) {
  PdfFontsFixture f;
  auto empty = f.load("");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());

  auto latin = f.load("Hello, world");
  ASSERT_TRUE(latin.ok()) << latin.message();
  ASSERT_EQ(latin->size(), 1u);
  EXPECT_EQ(latin->front().text, "Hello, world");
  EXPECT_EQ(f.family(latin->front().face), "DejaVu Serif");

  auto mixed = f.load("Hello 你好");
  ASSERT_TRUE(mixed.ok()) << mixed.message();
  ASSERT_EQ(mixed->size(), 2u);
  EXPECT_EQ((*mixed)[0].text, "Hello ");
  EXPECT_EQ((*mixed)[1].text, "你好");
  EXPECT_NE(f.family((*mixed)[1].face).find("CJK"), std::string::npos) << f.family((*mixed)[1].face);
}

// An explicit family wins even for code, as the third case shows; without one, code and plain text
// take their families from the request.
TEST(PdfFonts, TheFirstFamilyAskedIsTheRunsOwn) {
  struct Case {
    std::optional<std::string> family;
    bool code;
    const char* expected;
  } cases[] = {
      {std::nullopt, false, "DejaVu Serif"},
      {std::nullopt, true, "DejaVu Sans Mono"},
      {"Liberation Sans", true, "Liberation Sans"},
      {"No Such Family", false, nullptr},  // the chain, not the text family
  };
  for (const auto& c : cases) {
    // A new fixture per case keeps the cached clusters and loaded faces of one case from deciding
    // the next.
    PdfFontsFixture f;
    de::model::RunStyle style;
    style.font_family = c.family;
    style.code = c.code;
    auto runs = f.load("x", style);
    ASSERT_TRUE(runs.ok()) << runs.message();
    ASSERT_EQ(runs->size(), 1u);
    // Without the run's family the chain's first installed family draws it.
    const std::string expected =
        c.expected ? c.expected : f.fonts.database->face(*f.fonts.database->query("Microsoft YaHei", 400, false))->families[0];
    EXPECT_EQ(f.family(runs->front().face), expected) << c.family.value_or("-") << c.code;
  }
}

// Emphasis takes an italic face of the chain where one covers the text, even when the text
// family has none; text no italic face covers keeps an upright face, which the writer slants.
TEST(PdfFonts, EmphasisTakesAnItalicFaceWhereOneCoversTheText) {
  struct Case {
    const char* text_family;
    const char* text;
    bool bold;
    bool italic_face;
  } cases[] = {
      {"DejaVu Serif", "word", false, true},
      {"DejaVu Serif", "word", true, true},
      {"Noto Sans CJK SC", "word", false, true},  // the CJK family has no italic: the chain's
      {"Noto Sans CJK SC", "\xE4\xB8\xAD", false, false},
  };
  for (const auto& c : cases) {
    auto request = pdf_fonts_request();
    request.text_font_family = c.text_family;
    std::atomic<bool> cancel{false};
    // Built without a notes pointer or a database, so the constructor's defaults are in use here.
    pf::PdfFonts fonts(request);
    de::model::RunStyle style;
    style.italic = true;
    style.bold = c.bold;
    auto runs = pf::load_fonts(fonts, c.text, style, de::ExportDeadline{&cancel, de::Clock::now()});
    ASSERT_TRUE(runs.ok()) << runs.message();
    ASSERT_EQ(runs->size(), 1u);
    // This reads the property of the face that was loaded, not of the style, which asks for
    // italics in all four cases.
    EXPECT_EQ(fonts.faces[runs->front().face]->italic, c.italic_face) << c.text_family << " " << c.text;
  }
}

TEST(PdfFonts, TwoFacesOfOneCollectionAreReadOnce) {
  ASSERT_TRUE(pdf_noto_cjk().ends_with(".ttc")) << "'" << pdf_noto_cjk() << "'";
  // Two faces of the same file, told apart by their last field, the index within the collection.
  // Separate family names let each style pick exactly one.
  fonts::FaceInfo a{0, {"First"}, "A", 400, false, 100, pdf_noto_cjk(), 0};
  fonts::FaceInfo b{0, {"Second"}, "B", 400, false, 100, pdf_noto_cjk(), 1};
  PdfFontsFixture f(std::make_shared<fonts::SystemFontDatabase>(std::vector{a, b}));
  de::model::RunStyle first, second;
  first.font_family = "First";
  second.font_family = "Second";
  ASSERT_TRUE(f.load("你", first).ok());
  ASSERT_TRUE(f.load("你", second).ok());
  EXPECT_EQ(f.fonts.faces.size(), 2u);
  EXPECT_EQ(f.fonts.file_reads, 1u);
  // The file's size counts once although two faces use it, and both faces end up with the same
  // data.
  EXPECT_EQ(f.fonts.font_bytes, std::filesystem::file_size(pdf_noto_cjk()));
  EXPECT_EQ(f.fonts.faces[0]->data, f.fonts.faces[1]->data);
}

// Two clusters are missing, yet there is one run and one note, and shaping the run afterwards adds
// no further note.
TEST(PdfFonts, AClusterNoFaceCoversGetsThePlaceholderAndOneNote) {
  PdfFontsFixture f;
  // Supplementary private-use points: no system font set claims them (some symbol fonts fill U+E0xx).
  auto runs = f.load("a\xF3\xB0\x80\x80" "b\xF3\xB0\x80\x81");  // U+F0000, U+F0001
  ASSERT_TRUE(runs.ok()) << runs.message();
  ASSERT_EQ(runs->size(), 1u) << "the placeholder is the text family's face";
  EXPECT_EQ(f.family(runs->front().face), "DejaVu Serif");
  ASSERT_EQ(f.notes.size(), 1u);
  EXPECT_STREQ(f.notes[0], pf::kPlaceholderNote);
  // The four clusters are a, U+F0000, b and U+F0001; the uncovered ones are cached along with the
  // others.
  EXPECT_EQ(f.fonts.cluster_cache.size(), 4u) << "remembered, so the next one scans nothing";
  auto shaped = pf::shape_run(f.fonts, runs->front().face, runs->front().text, 10, false);
  ASSERT_TRUE(shaped.ok()) << shaped.message();
  ASSERT_EQ(shaped->glyphs.size(), 4u);
  EXPECT_EQ(shaped->glyphs[1].start, 1u);
  // The placeholder glyph still spans bytes 1 to 5, the four bytes of U+F0000, so the original
  // character can be recovered from the PDF's text.
  EXPECT_EQ(shaped->glyphs[1].end, 5u) << "the text stays attached";
  EXPECT_GT(shaped->width, 0);
  EXPECT_EQ(f.notes.size(), 1u);
}

// The list is topped up with blank faces, which avoids needing that many installed fonts. At the
// limit, text covered by a loaded face still works, and the first text that needs a new one fails.
TEST(PdfFonts, ATwentyFifthFaceFailsTheExport) {
  PdfFontsFixture f;
  ASSERT_TRUE(f.load("a").ok());
  while (f.fonts.faces.size() < pf::kFaceLimit) f.fonts.faces.push_back(std::make_unique<pf::PdfFace>());
  EXPECT_TRUE(f.load("b").ok()) << "a loaded face still draws";
  EXPECT_EQ(f.load("你").message(), pf::kTooManyFaces);
}

// The seven letters of the second case show the cut: a to f are listed and g is dropped. Code
// points have at least four hex digits, and more when needed.
TEST(PdfFonts, TheNoFontMessageNamesSixCodePoints) {
  EXPECT_EQ(pf::no_font_message("\xEE\x80\x80"), "没有可嵌入并覆盖 U+E000 的字体；请安装允许嵌入的对应字体后重试。");
  EXPECT_EQ(pf::no_font_message("abcdefg"),
            "没有可嵌入并覆盖 U+0061 U+0062 U+0063 U+0064 U+0065 U+0066 的字体；请安装允许嵌入的对应字体后重试。");
  EXPECT_EQ(pf::no_font_message("\xF0\x9F\x98\x80"), "没有可嵌入并覆盖 U+1F600 的字体；请安装允许嵌入的对应字体后重试。");
}

// The first two are invisible and pass for a font without regard to a glyph of their own; the
// third shows that ordinary characters are still looked up.
TEST(PdfFonts, ZeroWidthJoinersAndSelectorsAreCoveredByAnyEmbeddableFace) {
  const std::string real = read_file(pdf_dejavu_sans());
  EXPECT_TRUE(pf::face_covers(real, 0, "\xE2\x80\x8D"));      // U+200D
  EXPECT_TRUE(pf::face_covers(real, 0, "\xEF\xB8\x8F"));      // U+FE0F
  EXPECT_FALSE(pf::face_covers(real, 0, "\xE4\xBD\xA0"));     // 你
}

TEST(PdfFonts, ARightToLeftRunComesInVisualOrderWithItsClusters) {
  PdfFontsFixture f;
  const std::string word = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";  // שלום
  auto runs = f.load(word);
  ASSERT_TRUE(runs.ok()) << runs.message();
  ASSERT_EQ(runs->size(), 1u);
  auto shaped = pf::shape_run(f.fonts, runs->front().face, word, 12, true);
  ASSERT_TRUE(shaped.ok()) << shaped.message();
  ASSERT_EQ(shaped->glyphs.size(), 4u);
  // Each letter takes two bytes of the eight. Glyph 0 covers bytes 6 to 8, the last letter, and
  // glyph 3 covers bytes 0 to 2, so the offsets run backwards from left to right.
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(shaped->glyphs[i].start, 6 - 2 * i) << "visual order starts with the last letter";
    EXPECT_EQ(shaped->glyphs[i].end, 8 - 2 * i);
    EXPECT_NE(shaped->glyphs[i].glyph_id, 0u);
  }
}

TEST(PdfFonts, TheCacheStopsAtItsEntryLimitAndClustersStillResolve) {
  PdfFontsFixture f;
  std::string text;
  // Ten more distinct characters than the cache holds, each written as three UTF-8 bytes: U+4E00
  // becomes E4 B8 80.
  for (char32_t c = 0x4E00; c < 0x4E00 + pf::kClusterCacheEntries + 10; ++c) {
    char buf[4];
    buf[0] = static_cast<char>(0xE0 | (c >> 12));
    buf[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    buf[2] = static_cast<char>(0x80 | (c & 0x3F));
    text.append(buf, 3);
  }
  auto runs = f.load(text);
  ASSERT_TRUE(runs.ok()) << runs.message();
  EXPECT_EQ(f.fonts.cluster_cache.size(), pf::kClusterCacheEntries);
  size_t covered = 0;
  for (const auto& r : *runs) covered += r.text.size();
  // The runs together are as long as the text, so the clusters that found no room in the cache
  // were still given a face and not dropped.
  EXPECT_EQ(covered, text.size());
}

}  // namespace
}  // namespace kova::test
