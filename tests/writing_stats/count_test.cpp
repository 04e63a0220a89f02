#include "writing_stats/count.h"

#include <gtest/gtest.h>

#include "stats_fixture.h"

#include <fcntl.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/patterns.h"
#include "common/utf8_char.h"
#include "temp_dir.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

namespace kova::count {
namespace {

using writing_stats::CancelFlag;
using writing_stats::StatsSource;
using writing_stats::TapeWriter;

using writing_stats::test_support::flag;
using writing_stats::test_support::take;

// A tape of a plain text: each line one verbatim block followed by its separator.
struct TextTape {
  test::TempDir dir{"kova-count"};
  uint64_t body_length = 0;

  explicit TextTape(const std::string& text) {
    auto source = take(StatsSource::over_file(dir.write("source.md", text), flag()));
    auto w = take(TapeWriter::create(dir.path()));
    auto blocks = take(tape::BufferedWriter::create(dir / "blocks"));
    for (uint64_t at = 0; at < source.length();) {
      auto line = *writing_stats::source_line_at(source, at);
      tape::BlockRecord r{line.start, line.next, line.start, line.end, 0, 0, w.body_length(), 0, 0, 0, 2, {}};
      EXPECT_TRUE(w.copy_source(source, line.start, line.end).ok());
      EXPECT_TRUE(w.push_separator(line.end).ok());
      r.body_end = w.body_length();
      EXPECT_TRUE(tape::write_block_record(r, blocks).ok());
      at = line.next;
    }
    EXPECT_TRUE(blocks.close().ok());
    body_length = std::move(w).finish()->body_length;
  }

  CountResult count(CountSelection selection = {}) const {
    auto r = count_body_range(dir.path(), 0, body_length, selection, flag(), ignore_block_end);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
    return r.ok() ? *r : CountResult{};
  }
};

TEST(CountBodyRange, WordsAndVisibleCharacters) {
  struct Case {
    const char* text;
    uint64_t words, visible;
  } cases[] = {
      {"", 0, 0},
      {"ab cd", 2, 4},
      {"a\tb\xC2\xA0" "c", 3, 3},         // tab and no-break space are invisible
      {"a\x0B" "b\x0C" "c\n\td", 4, 4},     // so are VT, FF and LF, which end words
      {"a\xE2\x80\x8B" "b", 2, 2},        // U+200B (Cf) is invisible and ends a word
      {"\x07", 0, 1},                     // other controls are visible
      {"e\xCC\x81", 1, 1},                // a letter with U+0301: one cluster, one word
      {"中文abc", 3, 5},
      {"don't well-known snake_case", 3, 25},
      {"3.14 1.2.3", 2, 9},
      {"3.5kg", 2, 5},
      {"35kg", 1, 4},
      {"don' x", 2, 5},                   // a joiner at the end extends nothing
      {"ｶﾀｶﾅ 한국어", 2, 7},              // kana and Hangul runs are one word each
      {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 0, 1},  // family
      {"\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5", 0, 1},  // a flag
      {"x\ny\n", 2, 2},
  };
  for (const auto& c : cases) {
    TextTape t(c.text);
    const auto r = t.count();
    EXPECT_EQ(r.words, c.words) << c.text;
    EXPECT_EQ(r.visible_chars, c.visible) << c.text;
  }
}

// Without a selection, ASCII is counted in runs (and runs of sixteen bytes at once); with one,
// cluster by cluster. Both must give the same words and visible characters, over runs of every
// length cut by joiners, controls, CR, line ends and characters beyond ASCII at any place.
TEST(CountBodyRange, AsciiRunsCountAsClusterByCluster) {
  const std::vector<std::string> pieces{"a", "Z", "7", "q", "word", "x1y2", " ", "  ", "\t", "\x0B", "\x0C",
                                        "\n", "'", "-", "_", ".", "3.", ",", "!", "(", "\x01", "\x7F", "\r",
                                        "\r\n", "\xC3\xA9", "\xE4\xB8\xAD", "e\xCC\x81"};
  std::vector<std::string> texts{std::string(40, 'x'), std::string(33, ' '), "abc def ghi jkl mno pqr stu vwx yz0 123 456",
                                 std::string(31, 'a') + "\xC3\xA9" + std::string(40, 'b')};
  uint64_t seed = 12345;
  auto next = [&] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return seed >> 33;
  };
  for (int t = 0; t < 150; ++t) {
    std::string text;
    const size_t target = 1 + next() % 300;
    // Mostly letters and spaces, so that long runs come up.
    while (text.size() < target) text += next() % 3 != 0 ? pieces[next() % 7] : pieces[next() % pieces.size()];
    texts.push_back(text);
  }
  for (const auto& text : texts) {
    TextTape tape(text);
    const auto runs = tape.count();
    const auto clusters = tape.count({true, 0, text.size() + 1});
    EXPECT_EQ(runs.words, clusters.words) << text;
    EXPECT_EQ(runs.visible_chars, clusters.visible_chars) << text;
    EXPECT_EQ(clusters.selected_words, clusters.words) << text;
  }
}

TEST(CountBodyRange, Selections) {
  TextTape t("abc def");
  const auto middle = t.count({true, 1, 2});
  EXPECT_EQ(middle.selected_words, 1u);
  EXPECT_EQ(middle.selected_visible_chars, 1u);
  const auto none = t.count({true, 3, 4});  // only the space
  EXPECT_EQ(none.selected_words, 0u);
  EXPECT_EQ(none.selected_visible_chars, 0u);
  const auto across = t.count({true, 2, 5});
  EXPECT_EQ(across.selected_words, 2u);
  EXPECT_EQ(across.selected_visible_chars, 2u);
  const auto inactive = t.count({false, 0, 7});
  EXPECT_EQ(inactive.selected_words, 0u);
  EXPECT_EQ(inactive.words, 2u);
}

// "AT&amp;T": the entity's body byte stands for its whole source.
TEST(CountBodyRange, ADecodedEntityIsSelectedWhenTheSelectionTouchesItsSource) {
  test::TempDir dir("kova-count");
  auto source = take(StatsSource::over_file(dir.write("s.md", "AT&amp;T"), flag()));
  auto w = take(TapeWriter::create(dir.path()));
  ASSERT_TRUE(w.copy_source(source, 0, 2).ok());
  ASSERT_TRUE(w.push_text("&", 2, 7).ok());
  ASSERT_TRUE(w.copy_source(source, 7, 8).ok());
  ASSERT_TRUE(w.push_separator(8).ok());
  const uint64_t n = std::move(w).finish()->body_length;
  for (uint64_t a : {2ull, 4ull, 6ull}) {
    auto r = count_body_range(dir.path(), 0, n, {true, a, a + 1}, flag(), ignore_block_end);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->selected_visible_chars, 1u) << a;
  }
}

// Clusters that straddle a 64 KiB chunk boundary count as in a short body.
TEST(CountBodyRange, NoChunkBoundaryIsVisible) {
  const std::vector<std::string> sequences = {
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",  // family
      "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5",                                          // flag
      "a\xCC\x81\xCC\x82\xCC\x83",                                                 // combining
  };
  for (const auto& seq : sequences) {
    const std::string inner = "x " + seq + " y";
    const auto alone = TextTape(inner).count();
    for (size_t cut = 0; cut <= seq.size(); ++cut) {
      std::string pad(65536 - cut - 3, 'p');  // the sequence starts `cut` bytes before the boundary
      pad[pad.size() / 2] = ' ';
      const auto r = TextTape(pad + " " + inner).count();
      EXPECT_EQ(r.visible_chars, alone.visible_chars + pad.size() - 1) << seq << " at " << cut;
      EXPECT_EQ(r.words, alone.words + 2) << seq << " at " << cut;
    }
  }
}

// Every pair and triple of characters from each break class, one line (block) each: the visible
// characters counted at every block end are those of ICU's own clusters over the same body.
TEST(CountBodyRange, ClustersAreIcusNextToEveryBreakClass) {
  const std::vector<std::string> chars = {
      "a", "5", " ", "'", ".", "\t", "\r", "\x07",
      "\xC3\xA9",          // é, no break class
      "\xE4\xB8\xAD",      // 中
      "\xE2\x80\x99",      // right single quotation mark
      "\xCC\x81",          // U+0301, Extend
      "\xEF\xB8\x8F",      // U+FE0F, Extend
      "\xE2\x80\x8D",      // ZWJ
      "\xE0\xA4\x83",      // U+0903, SpacingMark
      "\xE0\xB8\xB3",      // U+0E33, SpacingMark
      "\xD8\x80",          // U+0600, Prepend
      "\xE0\xA4\x95",      // U+0915, an Indic consonant
      "\xE0\xA5\x8D",      // U+094D, virama
      "\xE1\x84\x80",      // U+1100, Hangul L
      "\xE1\x85\xA1",      // U+1161, Hangul V
      "\xE1\x86\xA8",      // U+11A8, Hangul T
      "\xEA\xB0\x80",      // U+AC00, Hangul LV
      "\xF0\x9F\x87\xAF",  // regional indicator J
      "\xF0\x9F\x91\xA8",  // man, pictographic
      "\xC2\xA9",          // ©, pictographic below U+00AA
      "\xC2\xAD",          // soft hyphen, Control
      "\xE2\x80\x8B",      // U+200B, Control
  };
  std::string text;
  for (const auto& a : chars)
    for (const auto& b : chars) {
      text += a + b + "\n";
      for (const auto& c : chars) text += a + b + c + "\n";
    }
  TextTape t(text);
  std::ifstream in(t.dir / "body", std::ios::binary);
  const std::string body((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(body.size(), t.body_length);
  // ICU over the body in one piece: the visible clusters up to each NUL.
  std::vector<std::pair<uint64_t, uint64_t>> expected;
  {
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, body.data(), static_cast<int64_t>(body.size()), &status);
    std::unique_ptr<icu::BreakIterator> bi(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    bi->setText(ut, status);
    ASSERT_TRUE(U_SUCCESS(status));
    uint64_t visible = 0;
    for (int32_t g = bi->first(), h = bi->next(); h != icu::BreakIterator::DONE; g = h, h = bi->next()) {
      bool any = false;
      for (int32_t x = g; x < h;) {
        char32_t c = 0;
        x += static_cast<int32_t>(utf8::get(reinterpret_cast<const unsigned char*>(body.data()) + x, &c));
        any = any || is_visible(c);
      }
      visible += any;
      if (body[static_cast<size_t>(g)] == '\0') expected.emplace_back(static_cast<uint64_t>(h), visible);
    }
    utext_close(ut);
  }
  std::vector<std::pair<uint64_t, uint64_t>> counted;
  auto r = count_body_range(t.dir.path(), 0, t.body_length, {}, flag(), [&](uint64_t p, uint64_t, uint64_t v) {
    counted.emplace_back(p, v);
    return Result<void>();
  });
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(counted.size(), expected.size());
  for (size_t i = 0; i < counted.size(); ++i) {
    if (counted[i] == expected[i]) continue;
    const size_t line_start = i == 0 ? 0 : static_cast<size_t>(expected[i - 1].first);
    ADD_FAILURE() << "first difference in the line: " << body.substr(line_start, expected[i].first - line_start - 1);
    break;
  }
}

TEST(CountBodyRange, CancellationAndMissingFiles) {
  TextTape t(std::string(5000, 'a') + " b");
  auto cancel = flag();
  cancel->store(true);
  auto r = count_body_range(t.dir.path(), 0, t.body_length, {}, cancel, ignore_block_end);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "stats-cancelled");
  auto missing = count_body_range(t.dir / "nowhere", 0, 5, {}, flag(), ignore_block_end);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, "io-error");
}

TEST(CountBodyRange, TheWholeBodyPassFillsEveryBlock) {
  TextTape t("one two\n\n中文 x\nlast");
  auto ctx = CountedBlocks::open(t.dir.path());
  ASSERT_TRUE(ctx.ok());
  auto r = count_body_range(t.dir.path(), 0, t.body_length, {}, flag(),
                            [&](uint64_t p, uint64_t w, uint64_t v) { return emit_counted_block(*ctx, p, w, v); });
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(ctx->writer.close().ok());
  EXPECT_EQ(ctx->written, 4u);
  std::vector<std::pair<uint64_t, uint64_t>> counts;
  const int fd = ::open((t.dir / "counted-blocks").c_str(), O_RDONLY);
  tape::BufferedReader reader(fd);
  for (int i = 0; i < 4; ++i) {
    auto b = tape::read_record(reader);
    ASSERT_TRUE(b.ok());
    counts.emplace_back(b->words, b->visible_chars);
  }
  EXPECT_EQ(counts, (std::vector<std::pair<uint64_t, uint64_t>>{{2, 6}, {0, 0}, {3, 3}, {1, 4}}));
}

// Written back into "blocks" itself, the whole-body pass leaves the bytes the copy into
// "counted-blocks" leaves, over more records than one write-back batch holds, with the body
// ranges taken from "block-bodies" when compaction left them there, and only the records up to
// one whose end the walk never meets.
TEST(CountBodyRange, TheWholeBodyPassInPlaceWritesWhatTheCopyWrites) {
  std::string text;
  for (int i = 0; i < 1500; ++i)
    text += (i % 7 == 0 ? std::string() : "line " + std::to_string(i) + " don't 3.5kg 中文 x") + "\n";
  auto read_all = [](const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Moves every record's body range into "block-bodies" and leaves zeros in "blocks".
  auto split_ranges = [&](const TextTape& t) {
    const std::string raw = read_all(t.dir / "blocks");
    std::string blocks = raw, bodies;
    for (size_t at = 0; at + tape::kBlockRecordSize <= raw.size(); at += tape::kBlockRecordSize) {
      bodies.append(raw, at + 48, 16);
      std::fill(blocks.begin() + static_cast<ptrdiff_t>(at + 48), blocks.begin() + static_cast<ptrdiff_t>(at + 64), '\0');
    }
    t.dir.write("blocks", blocks);
    t.dir.write("block-bodies", bodies);
  };
  // Record 700 ends a byte past its separator.
  auto misplace_an_end = [&](const TextTape& t) {
    std::string raw = read_all(t.dir / "blocks");
    raw[700 * tape::kBlockRecordSize + 56] = static_cast<char>(raw[700 * tape::kBlockRecordSize + 56] + 1);
    t.dir.write("blocks", raw);
  };
  for (const int variant : {0, 1, 2}) {
    SCOPED_TRACE(variant == 0 ? "ranges in blocks" : variant == 1 ? "ranges in block-bodies" : "an end never met");
    const bool ranges_apart = variant == 1;
    const uint64_t reached = variant == 2 ? 700 : 1500;
    TextTape copy(text), in_place(text);
    if (ranges_apart) split_ranges(copy), split_ranges(in_place);
    if (variant == 2) misplace_an_end(copy), misplace_an_end(in_place);
    const auto walk = [](const TextTape& t, CountedBlocks& ctx) {
      auto r = count_body_range(t.dir.path(), 0, t.body_length, {}, flag(),
                                [&](uint64_t p, uint64_t w, uint64_t v) { return emit_counted_block(ctx, p, w, v); });
      EXPECT_TRUE(r.ok());
      EXPECT_TRUE(finish_counted_blocks(ctx).ok());
      return r.ok() ? *r : CountResult{};
    };
    auto a = CountedBlocks::open(copy.dir.path());
    ASSERT_TRUE(a.ok());
    const CountResult copied = walk(copy, *a);
    auto b = CountedBlocks::open_in_place(in_place.dir.path());
    ASSERT_TRUE(b.ok());
    const CountResult patched = walk(in_place, *b);
    EXPECT_EQ(copied, patched);
    EXPECT_EQ(a->written, reached);
    EXPECT_EQ(b->written, reached);
    const std::string expected = read_all(copy.dir / "counted-blocks");
    ASSERT_EQ(expected.size(), reached * tape::kBlockRecordSize);
    EXPECT_TRUE(read_all(in_place.dir / "blocks") == expected);
    EXPECT_FALSE(std::filesystem::exists(in_place.dir / "counted-blocks"));
    EXPECT_GT(copied.words, 1500u);
  }
}

// The counting's ICU property tests agree with the shared patterns over every code point.
TEST(CountProperties, AgreeWithThePatterns) {
  std::string all;
  std::vector<char32_t> at_byte;  // the code point starting at each byte of `all`
  for (char32_t c = 1; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    char buf[4];
    const size_t n = utf8::put(c, buf);
    all.append(buf, n);
    at_byte.resize(all.size(), c);
  }
  struct Check {
    patterns::Id id;
    bool (*test)(char32_t);
  } checks[] = {
      {patterns::Id::ExtendedPictographic, is_extended_pictographic},
      {patterns::Id::GraphemeExtend, is_grapheme_extend},
      {patterns::Id::HanScript, is_han},
  };
  for (const auto& check : checks) {
    std::vector<bool> matched(0x110000, false);
    for (const auto& [b, e] : patterns::find_all(check.id, all)) matched[at_byte[b]] = true;
    size_t wrong = 0;
    char32_t first = 0;
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      // The Han test is only asked from U+2E80 on.
      const bool expected = check.id == patterns::Id::HanScript && c < 0x2E80 ? false : matched[c];
      if (expected != check.test(c) && wrong++ == 0) first = c;
    }
    EXPECT_EQ(wrong, 0u) << patterns::info(check.id).name << ": first at U+" << std::hex
                         << static_cast<uint32_t>(first);
  }
}

}  // namespace
}  // namespace kova::count
