#include "writing_stats/source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "stats_fixture.h"

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <tuple>

#include "../text_document/text_fixture.h"

namespace kova::writing_stats {
namespace {

using test::TextFixture;

using writing_stats::test_support::flag;
using writing_stats::test_support::take;

StatsSource source_of(const TextFixture& t, CancelFlag cancel = flag()) {
  return StatsSource::over_snapshot(t.tree, std::move(cancel));
}

TEST(StatsSource, ReadsPastTheEndLoadNothing) {
  TextFixture t("abc");
  auto s = source_of(t);
  for (uint64_t pos : {3ull, 4ull, 1ull << 40}) {
    auto b = source_read_at(s, pos);
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(*b, 0) << pos;
  }
  EXPECT_EQ(s.loaded_bytes(), 0u);
  EXPECT_EQ(s.window_start(), kNoWindow);
}

// The document's file is compared with the snapshot every 16 window loads and when the caller
// confirms: a change fails one or the other, never neither.
TEST(StatsSource, AChangedDocumentFileFailsBeforeItsCountIsKept) {
  const std::string changed = "original file changed while reading immutable session snapshot";
  auto touch = [](const std::filesystem::path& p) {
    struct timespec t[2] = {{0, UTIME_OMIT}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, 0), 0);
  };
  {
    TextFixture t("abc");
    auto s = source_of(t);
    EXPECT_TRUE(s.confirm_unchanged().ok());  // nothing read yet
    touch(t.dir / "raw");
    EXPECT_EQ(*source_read_at(s, 0), 'a');  // one window: not compared yet
    auto c = s.confirm_unchanged();
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.error().code, "io-error");
    EXPECT_EQ(c.error().message, changed);
  }
  {
    TextFixture t(std::string(20 * kWindowSize, 'x'));
    auto s = source_of(t);
    ASSERT_EQ(*source_read_at(s, 0), 'x');
    touch(t.dir / "raw");
    std::optional<SessionError> failed;
    for (uint64_t w = 1; w < 20 && !failed; ++w) {
      auto b = source_read_at(s, w * kWindowSize);
      if (!b.ok()) failed = b.error();
    }
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->message, changed);
  }
}

TEST(StatsSource, WindowsAreAlignedAndLoadedOnce) {
  std::string text(65537, 'a');
  text[65535] = 'y';
  text[65536] = 'z';
  TextFixture t(text);
  auto s = source_of(t);
  EXPECT_EQ(*source_read_at(s, 65535), 'y');
  EXPECT_EQ(s.window_start(), 0u);
  EXPECT_EQ(s.loaded_bytes(), 65536u);
  EXPECT_EQ(*source_read_at(s, 65536), 'z');
  EXPECT_EQ(s.window_start(), 65536u);
  EXPECT_EQ(s.loaded_bytes(), 65537u);  // the last window holds one byte
  EXPECT_EQ(*source_read_at(s, 65536), 'z');
  EXPECT_EQ(s.loaded_bytes(), 65537u);
}

TEST(StatsSource, CancellationIsSeenOnTheLoadAndEvery4096thRead) {
  TextFixture t(std::string(70000, 'a'));
  auto cancel = flag();
  auto s = source_of(t, cancel);
  ASSERT_TRUE(source_read_at(s, 0).ok());
  cancel->store(true);
  // Inside the loaded window only every 4,096th read looks at the flag.
  int ok = 0;
  for (int i = 0; i < 5000; ++i) {
    auto b = source_read_at(s, 1);
    if (!b) {
      EXPECT_EQ(b.error().code, "stats-cancelled");
      EXPECT_EQ(b.error().message, "统计请求已取消");
      break;
    }
    ++ok;
  }
  EXPECT_EQ(ok, 4094);
  auto load = source_read_at(s, 66000);
  ASSERT_FALSE(load.ok());
  EXPECT_EQ(load.error().code, "stats-cancelled");
  EXPECT_EQ(s.window_start(), 0u);  // the failed load kept the window
}

// The loops' Result-free reads see the same bytes, the same cancellation and the same failed
// loads as read_at and bytes_at, and hand over the error they stopped at.
TEST(StatsSource, ResultFreeReadsFailAsReadAtDoes) {
  std::string text(70000, 'a');
  text[65535] = 'y';
  text[65536] = 'z';
  TextFixture t(text);
  auto cancel = flag();
  auto s = source_of(t, cancel);
  EXPECT_EQ(s.byte(65535), 'y');
  EXPECT_EQ(s.byte(65536), 'z');
  EXPECT_EQ(s.byte(70000), 0);  // past the length, as read_at
  std::string_view v;
  ASSERT_TRUE(s.view_at(65530, 100, v));
  EXPECT_EQ(v, std::string(5, 'a') + "y");  // to the window's end
  ASSERT_TRUE(s.view_at(70000, 10, v));
  EXPECT_TRUE(v.empty());
  EXPECT_EQ(s.loaded_bytes(), 65536u + 4464u);
  cancel->store(true);
  // read_at and byte() share the count of reads: one in 4,096 of either looks at the flag.
  int ok = 0;
  for (int i = 0; i < 5000; ++i) {
    const int b = i % 2 == 0 ? s.byte(10) : (source_read_at(s, 10).ok() ? 'a' : -1);
    if (b < 0) {
      if (i % 2 == 0) {
        const SessionError e = s.take_failure();
        EXPECT_EQ(e.code, "stats-cancelled");
        EXPECT_EQ(e.message, "统计请求已取消");
      }
      break;
    }
    EXPECT_EQ(b, 'a');
    ++ok;
  }
  EXPECT_EQ(ok, 4096 - 3 - 1);
  EXPECT_EQ(s.byte(65540), -1);  // a load polls the flag
  EXPECT_EQ(s.take_failure().code, "stats-cancelled");
  EXPECT_FALSE(s.view_at(10, 1, v));  // so does every view
  EXPECT_EQ(s.take_failure().code, "stats-cancelled");
  EXPECT_EQ(s.window_start(), 0u);  // the failed load kept the window
}

TEST(StatsSource, Fragments) {
  std::string text(70000, 'b');
  text.replace(100, 3, "\xE4\xB8\xAD");  // 中
  TextFixture t(text);
  auto s = source_of(t);
  struct Case {
    uint64_t start, end;
    const char* error;  // nullptr when the fragment is returned
  } cases[] = {
      {0, 65536, nullptr},
      {0, 65537, "统计读取范围超过 64 KiB"},
      {10, 9, "统计读取范围超过 64 KiB"},
      {5, 5, nullptr},
      {98, 102, "incomplete utf-8 byte sequence from index 2"},
      {101, 104, "invalid utf-8 sequence of 1 bytes from index 0"},
  };
  for (const auto& c : cases) {
    auto f = source_fragment(s, c.start, c.end);
    if (!c.error) {
      ASSERT_TRUE(f.ok()) << c.start << ":" << c.end;
      EXPECT_EQ(*f, text.substr(c.start, c.end - c.start));
    } else {
      ASSERT_FALSE(f.ok()) << c.start << ":" << c.end;
      EXPECT_EQ(f.error().code, "stats-index");
      EXPECT_EQ(f.error().message, c.error);
    }
  }
}

// Line ends found far into a line, across the 256-byte steps of the search and a window end,
// with CR alone, CR LF and LF, equal the ends a plain walk over the text finds.
TEST(StatsSource, LineEndsFarIntoALine) {
  auto line_of = [](const std::string& text, uint64_t start) {
    uint64_t i = start;
    while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
    if (i == text.size()) return LineAt{start, i, i};
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') return LineAt{start, i, i + 2};
    return LineAt{start, i, i + 1};
  };
  const std::string a255(255, 'a'), a256(256, 'a'), long_line(kWindowSize + 300, 'b');
  const std::vector<std::string> texts{
      a255 + "\nx",        a256 + "\nx",         a256 + "a\r\nx",       a255 + "\ra" + a256 + "\n",
      a256 + a256 + "\r",  long_line + "\r\nend", long_line + "\nend", std::string(3 * kWindowSize, 'c'),
      a256 + "\r" + a256,  "\n\r\r\n",
  };
  for (const auto& text : texts) {
    TextFixture t(text);
    auto s = source_of(t);
    for (uint64_t at = 0; at < text.size();) {
      auto got = source_line_at(s, at);
      ASSERT_TRUE(got.ok());
      ASSERT_EQ(*got, line_of(text, at)) << "line at " << at << " of " << text.size() << " bytes";
      at = got->next;
    }
  }
}

TEST(StatsSource, TextOperations) {
  TextFixture t("  \x0bx y\t\r\nline\rlast");
  auto s = source_of(t);
  EXPECT_EQ(*source_trim(s, 0, 2), (std::pair<uint64_t, uint64_t>{2, 2}));  // only spaces: empty at the end
  EXPECT_EQ(*source_trim(s, 0, 7), (std::pair<uint64_t, uint64_t>{2, 6}));  // vertical tab stays
  EXPECT_EQ(*source_line_at(s, 0), (LineAt{0, 7, 9}));                       // CR LF
  EXPECT_EQ(*source_line_at(s, 9), (LineAt{9, 13, 14}));                     // CR alone
  EXPECT_EQ(*source_line_at(s, 14), (LineAt{14, 18, 18}));
  EXPECT_EQ(*source_line_at(s, 18), (LineAt{18, 18, 18}));
  EXPECT_EQ(*source_find(s, 0, 18, ""), std::optional<uint64_t>(0));
  EXPECT_EQ(*source_find(s, 3, 18, "line"), std::optional<uint64_t>(9));
  EXPECT_EQ(*source_find(s, 3, 12, "line"), std::nullopt);  // must end within the limit
  EXPECT_EQ(*source_find(s, 15, 40, "last"), std::nullopt);
  EXPECT_TRUE(*source_starts_with(s, 14, "last"));
  EXPECT_FALSE(*source_starts_with(s, 15, "asts"));
  auto c = source_char_at(s, 3);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->c, U'x');
}

TEST(StatsSource, DecodesCharactersAndRefusesBrokenOnes) {
  TextFixture t("\xF0\x9F\x98\x80\xE4\xB8\xAD\x80z\xE4\xB8");
  auto s = source_of(t);
  auto emoji = source_char_at(s, 0);
  ASSERT_TRUE(emoji.ok());
  EXPECT_EQ(emoji->c, U'\U0001F600');
  EXPECT_EQ(emoji->next, 4u);
  EXPECT_EQ(source_char_at(s, 4)->c, U'中');
  auto stray = source_char_at(s, 7);
  ASSERT_FALSE(stray.ok());
  EXPECT_EQ(stray.error().code, "stats-index");
  EXPECT_EQ(stray.error().message, "invalid utf-8 sequence of 1 bytes from index 0");
  auto cut = source_char_at(s, 9);  // the end of the text reads as 0
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().code, "stats-index");
  EXPECT_NE(cut.error().message.find("from index 0"), std::string::npos) << cut.error().message;
}

TEST(StatsSource, UnitsAndBreaks) {
  struct Case {
    const char* text;
    uint64_t units, breaks;
  } cases[] = {
      {"a\r\nb", 4, 1}, {"a\rb", 3, 1}, {"a\n\rb", 4, 2}, {"a\r", 2, 1}, {"\xF0\x9F\x98\x80", 2, 0}, {"", 0, 0},
  };
  for (const auto& c : cases) {
    TextFixture t(c.text);
    auto s = source_of(t);
    auto r = count_units_and_breaks(s, nullptr, 0, 0);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, (UnitsAndBreaks{c.units, c.breaks})) << c.text;
  }
}

// Windows read in order are counted as they come, and the count then reads nothing more; it
// equals a count of its own across CR, CR LF and characters cut at window ends, with windows
// visited out of order too. Broken UTF-8 gives the error a count of its own gives.
TEST(StatsSource, UnitsAndBreaksTakenOffTheWindowsRead) {
  const std::string emoji = "\xF0\x9F\x98\x80", han = "\xE4\xB8\xAD";
  auto text_with = [&](const std::vector<std::pair<uint64_t, std::string>>& at) {
    std::string text(4 * kWindowSize + 100, 'a');
    for (uint64_t i = 0; i < text.size(); i += 77) text[i] = '\n';
    for (const auto& [pos, bytes] : at) text.replace(pos, bytes.size(), bytes);
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
    std::vector<uint64_t> order;  // window starts visited before the count
  };
  const std::vector<Case> cases{
      {"CR ends a window", text_with({{kWindowSize - 1, "\r"}, {2 * kWindowSize - 1, "\rb"}}), {0, 1, 2, 3, 4}},
      {"CR LF across a window end", text_with({{kWindowSize - 1, "\r\n"}, {3 * kWindowSize - 1, "\r\r"}}), {0, 1, 2, 3, 4}},
      {"characters cut by window ends",
       text_with({{kWindowSize - 2, emoji}, {2 * kWindowSize - 1, han}, {3 * kWindowSize - 3, emoji}}), {0, 1, 2, 3, 4}},
      {"a jump ahead and back", text_with({{kWindowSize - 2, emoji}, {4 * kWindowSize + 99, "\r"}}), {0, 3, 1, 2, 3, 4}},
      {"a window left out", text_with({{kWindowSize - 2, emoji}}), {0, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    TextFixture t(c.text);
    auto s = source_of(t);
    for (uint64_t w : c.order) ASSERT_TRUE(s.bytes_at(w * kWindowSize, 1).ok()) << c.name;
    const uint64_t loaded = s.loaded_bytes();
    auto counted = count_units_and_breaks(s, nullptr, 0, 0);
    ASSERT_TRUE(counted.ok()) << c.name;
    auto fresh = source_of(t);
    UnitsAndBreaks own;
    ASSERT_TRUE(source_units_and_breaks(fresh, 0, c.text.size()).ok());
    own = *source_units_and_breaks(fresh, 0, c.text.size());
    EXPECT_EQ(*counted, own) << c.name;
    if (std::string(c.name) != "a window left out") EXPECT_EQ(s.loaded_bytes(), loaded) << c.name;
  }
  // Windows where every byte counts: line feeds only, and four-byte characters only (each
  // byte a lead byte of four or a continuation), in runs longer than a counter of one byte holds.
  {
    std::string feeds(kWindowSize + 4097, '\n'), emoji;
    while (emoji.size() < kWindowSize + 4099) emoji += "\xF0\x9F\x98\x80";
    for (const auto& [text, units, breaks] :
         {std::tuple{feeds, feeds.size(), feeds.size()}, std::tuple{emoji, emoji.size() / 2, size_t{0}}}) {
      TextFixture t(text);
      auto s = source_of(t);
      for (uint64_t w = 0; w * kWindowSize < text.size(); ++w) ASSERT_TRUE(s.bytes_at(w * kWindowSize, 1).ok());
      auto counted = count_units_and_breaks(s, nullptr, 0, 0);
      ASSERT_TRUE(counted.ok());
      EXPECT_EQ(*counted, (UnitsAndBreaks{units, breaks}));
    }
  }
  TextFixture broken(text_with({{2 * kWindowSize + 5, "\x80"}}));
  auto s = source_of(broken);
  for (uint64_t w = 0; w <= 4; ++w) ASSERT_TRUE(s.bytes_at(w * kWindowSize, 1).ok());
  auto r = count_units_and_breaks(s, nullptr, 0, 0);
  ASSERT_FALSE(r.ok());
  auto fresh = source_of(broken);
  auto own = source_units_and_breaks(fresh, 0, broken.model.size());
  ASSERT_FALSE(own.ok());
  EXPECT_EQ(r.error().message, own.error().message);
}

TEST(StatsSource, ChangedRegions) {
  TextFixture t("hello world");
  const auto before = t.tree;
  t.replace(5, 6, "-");
  auto s = source_of(t);
  auto r = diff_snapshots(s, before);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, std::optional<ChangedRegion>(ChangedRegion{5, 6, 6}));

  TextFixture empty("");
  const auto nothing = empty.tree;
  empty.replace(0, 0, "abc");
  auto grown = source_of(empty);
  EXPECT_EQ(*diff_snapshots(grown, nothing), std::optional<ChangedRegion>(ChangedRegion{0, 0, 3}));
  auto emptied_tree = empty.tree;
  emptied_tree.root = nullptr;
  auto emptied = StatsSource::over_snapshot(emptied_tree, flag());
  EXPECT_EQ(*diff_snapshots(emptied, empty.tree), std::optional<ChangedRegion>(ChangedRegion{0, 3, 0}));

  // Another document's stores: never compared, counted in full.
  TextFixture other("hello world");
  auto o = source_of(other);
  EXPECT_EQ(*diff_snapshots(o, before), std::nullopt);
  auto full = count_units_and_breaks(o, &before, 1, 0);  // wrong previous counts are not used
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full->units, 11u);
}

TEST(StatsSource, LineFeedAfterACarriageReturnAtTheChangeStart) {
  TextFixture t("a\rb");
  const auto before = t.tree;
  t.replace(2, 2, "\n");
  auto s = source_of(t);
  auto r = count_units_and_breaks(s, &before, 3, 1);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, (UnitsAndBreaks{4, 1}));
}

TEST(StatsSource, PreviousCountsTooSmallFail) {
  TextFixture t("a\nb\nc");
  const auto before = t.tree;
  t.replace(0, 5, "x");
  auto s = source_of(t);
  auto r = count_units_and_breaks(s, &before, 5, 1);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "stats-index");
  EXPECT_EQ(r.error().message, "统计增量超出原计数范围");
}

// Random edits on one session's snapshots: counting the changed region gives the full count.
TEST(StatsSource, IncrementalCountsEqualFullCounts) {
  std::mt19937 rng(7);
  const std::vector<std::string> pieces = {"a", "\r", "\n", "\r\n", "中", "\xF0\x9F\x98\x80", "xy z", ""};
  TextFixture t("start\r\nof the text\r");
  auto s0 = source_of(t);
  UnitsAndBreaks counts = *count_units_and_breaks(s0, nullptr, 0, 0);
  auto previous = t.tree;
  for (int round = 0; round < 300; ++round) {
    // Edits land on character boundaries, as the editor's do.
    std::vector<uint64_t> cuts{0};
    for (uint64_t i = 1; i <= t.model.size(); ++i)
      if (i == t.model.size() || (static_cast<uint8_t>(t.model[i]) & 0xC0) != 0x80) cuts.push_back(i);
    uint64_t a = cuts[rng() % cuts.size()], b = cuts[rng() % cuts.size()];
    if (a > b) std::swap(a, b);
    if (rng() % 3 == 0) b = a;
    t.replace(a, b, pieces[rng() % pieces.size()]);
    auto s = source_of(t);
    auto inc = count_units_and_breaks(s, &previous, counts.units, counts.breaks);
    ASSERT_TRUE(inc.ok()) << inc.error().message;
    auto fresh = source_of(t);
    auto full = count_units_and_breaks(fresh, nullptr, 0, 0);
    ASSERT_TRUE(full.ok());
    ASSERT_EQ(*inc, *full) << "round " << round << " text " << t.model;
    counts = *inc;
    previous = t.tree;
  }
}

}  // namespace
}  // namespace kova::writing_stats
