#include "writing_stats/references.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <cstring>
#include <string>
#include <vector>

#include "../text_document/text_fixture.h"
#include "records/digest.h"
#include "records/recovery.h"
#include "stats_fixture.h"
#include "temp_dir.h"
#include "writing_stats/scan.h"
#include "writing_stats/scheduler.h"

namespace kova::writing_stats {
namespace {

using test_support::flag;
using test_support::take;

Key key_with(uint8_t b0, uint8_t b1, uint8_t tail) {
  Key k{};
  k[0] = b0;
  k[1] = b1;
  k[31] = tail;
  return k;
}

// A block key is the digest of its kind, flags, content offsets and bytes, however often the
// same short bytes came before under another classification, and for blocks long or short,
// inside one window of the text or across two.
TEST(BlockKey, TheDigestOfTheHeadAndTheBytes) {
  std::string text = "\n```\n\n}\n" + std::string(kWindowSize - 12, 'a') + "\n\nab\n";
  auto source = StatsSource::over_bytes(text, flag());
  auto expected = [&](const tape::BlockRecord& r) {
    std::string message;
    for (uint64_t v : {r.kind, r.flags, r.content_start - r.block_start, r.content_end - r.block_start})
      for (int b = 0; b < 8; ++b) message += static_cast<char>(v >> (8 * b));
    message += text.substr(r.block_start, r.block_end - r.block_start);
    return kova::records::sha256(message);
  };
  const uint64_t cut = kWindowSize - 1;  // "b\n" stands on both sides of the first window's end
  struct Case {
    uint64_t start, end, content_start, content_end, kind, flags;
  } cases[] = {
      {0, 1, 0, 0, 4, 0},  {0, 1, 0, 0, 4, 1},  {0, 1, 0, 0, 0, 0},  {5, 6, 5, 5, 4, 0},  {0, 1, 0, 0, 4, 0},
      {1, 5, 1, 4, 4, 0},  {6, 8, 6, 7, 4, 2},  {6, 8, 6, 7, 4, 2},  {8, cut - 3, 8, cut - 4, 0, 0},
      {cut - 2, cut, cut - 2, cut - 1, 0, 0}, {cut, cut + 2, cut, cut + 1, 0, 0}, {0, 1, 0, 0, 4, 1},
  };
  for (const auto& c : cases) {
    const tape::BlockRecord r{c.start, c.end, c.content_start, c.content_end, c.kind, c.flags, 0, 0, 0, 0, 0, {}};
    auto key = block_key(source, r);
    ASSERT_TRUE(key.ok());
    EXPECT_EQ(*key, expected(r)) << c.start << "-" << c.end << " kind " << c.kind << " flags " << c.flags;
  }
  // More classifications of the same bytes than short keys are held, twice over.
  for (int round = 0; round < 2; ++round)
    for (uint64_t flags = 0; flags < 300; ++flags) {
      const tape::BlockRecord r{0, 1, 0, 0, 4, flags, 0, 0, 0, 0, 0, {}};
      auto key = block_key(source, r);
      ASSERT_TRUE(key.ok());
      EXPECT_EQ(*key, expected(r)) << "flags " << flags;
    }
}

TEST(ReferenceTable, ChainsAndTheFirstInsertionWins) {
  test::TempDir dir{"kova-refs"};
  const auto path = dir / "t";
  {
    auto t = take(ReferenceTable::create(path));
    EXPECT_EQ(std::filesystem::file_size(path), kBucketBytes);
    ASSERT_TRUE(t.insert(key_with(1, 2, 0), 10).ok());
    ASSERT_TRUE(t.insert(key_with(1, 2, 1), 11).ok());  // same bucket: a chain of two
    ASSERT_TRUE(t.insert(key_with(1, 2, 0), 99).ok());  // already there: nothing changes
    ASSERT_TRUE(t.insert(key_with(9, 9, 0), 12).ok());
    EXPECT_EQ(std::filesystem::file_size(path), kBucketBytes + 3 * kEntryBytes);
    EXPECT_EQ(take(t.lookup(key_with(1, 2, 0))), std::optional<uint64_t>(10));
  }
  auto t = take(ReferenceTable::open(path));
  EXPECT_EQ(take(t.lookup(key_with(1, 2, 0))), std::optional<uint64_t>(10));
  EXPECT_EQ(take(t.lookup(key_with(1, 2, 1))), std::optional<uint64_t>(11));
  EXPECT_EQ(take(t.lookup(key_with(9, 9, 0))), std::optional<uint64_t>(12));
  EXPECT_EQ(take(t.lookup(key_with(1, 2, 2))), std::nullopt);
  EXPECT_EQ(take(t.lookup(key_with(0, 0, 0))), std::nullopt);
  // The bucket of key (1, 2) is 0x0201, little-endian.
  const std::string raw = test::read_file(path);
  EXPECT_EQ(static_cast<uint8_t>(raw[0x0201 * 8]), static_cast<uint8_t>((kBucketBytes + kEntryBytes) & 0xFF));
}

// A built table writes the bytes an immediate one writes for the same insertions: chains across
// the 64 KiB entry buffer, repeated keys (the first value wins), and lookups while building.
TEST(ReferenceTable, ABuiltTableWritesWhatInsertingAtOnceWrites) {
  test::TempDir dir{"kova-refs-built"};
  std::vector<std::pair<Key, uint64_t>> inserts;
  for (uint64_t i = 0; i < 4000; ++i) {
    Key k{};
    k[0] = static_cast<uint8_t>(i % 7);  // 7 buckets: long chains
    k[1] = 0;
    for (int b = 2; b < 32; ++b) k[b] = static_cast<uint8_t>((i * 131 + b * 17) >> (b % 5));
    k[31] = static_cast<uint8_t>(i);
    k[30] = static_cast<uint8_t>(i >> 8);
    inserts.push_back({k, i + 1});
    if (i % 3 == 0) inserts.push_back({inserts[i / 2].first, 999});  // an earlier key again
  }
  {
    auto at_once = take(ReferenceTable::create(dir / "a"));
    auto built = take(ReferenceTable::build(dir / "b"));
    for (const auto& [k, v] : inserts) {
      ASSERT_TRUE(at_once.insert(k, v).ok());
      ASSERT_TRUE(built.insert(k, v).ok());
    }
    EXPECT_EQ(take(built.lookup(inserts[10].first)), take(at_once.lookup(inserts[10].first)));
    EXPECT_EQ(take(built.lookup(inserts.back().first)), take(at_once.lookup(inserts.back().first)));
    ASSERT_TRUE(built.flush().ok());
  }
  EXPECT_EQ(test::read_file(dir / "a"), test::read_file(dir / "b"));
  auto t = take(ReferenceTable::open(dir / "b"));
  EXPECT_EQ(take(t.lookup(inserts[0].first)), std::optional<uint64_t>(1));
  EXPECT_EQ(take(t.lookup(key_with(6, 1, 0))), std::nullopt);
}

// Past 65,536 entries the in-memory index doubles its slots: repeats inserted before and after
// that still count as present, and keys alike in their bucket and first fingerprint bytes stay
// apart.
TEST(ReferenceTable, ABuiltTableStaysExactPastItsFirstSlots) {
  test::TempDir dir{"kova-refs-grown"};
  uint64_t state = 12345;
  auto next = [&] {
    state += 0x9E3779B97F4A7C15ULL;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  };
  std::vector<std::pair<Key, uint64_t>> inserts;
  for (uint64_t i = 0; i < 70000; ++i) {
    Key k{};
    for (int b = 0; b < 32; b += 8) {
      const uint64_t v = next();
      std::memcpy(k.data() + b, &v, 8);
    }
    inserts.push_back({k, i + 1});
    if (i % 1000 == 7) {
      Key twin = k;  // same bucket and slot bits, another fingerprint
      twin[9] ^= 0x40;
      inserts.push_back({twin, 500000 + i});
    }
    if (i % 9 == 0) inserts.push_back({inserts[i / 3].first, 999});
  }
  {
    auto at_once = take(ReferenceTable::create(dir / "a"));
    auto built = take(ReferenceTable::build(dir / "b"));
    for (const auto& [k, v] : inserts) {
      ASSERT_TRUE(at_once.insert(k, v).ok());
      ASSERT_TRUE(built.insert(k, v).ok());
    }
    ASSERT_TRUE(built.flush().ok());
  }
  EXPECT_EQ(test::read_file(dir / "a"), test::read_file(dir / "b"));
}

TEST(ReferenceTable, LabelsFoldCaseAndSpace) {
  test::TempDir dir{"kova-labels"};
  auto t = take(ReferenceTable::create(dir / "references"));
  ASSERT_TRUE(t.insert_label("Foo \t Bar", true).ok());
  ASSERT_TRUE(t.insert_label("evil", false).ok());
  ASSERT_TRUE(t.insert_label("EVIL", true).ok());  // the first definition decides
  EXPECT_TRUE(take(t.label_exists("foo bar")));
  EXPECT_TRUE(take(t.label_exists(" FOO\u3000BAR ")));
  EXPECT_FALSE(take(t.label_exists("evil")));
  EXPECT_FALSE(take(t.label_exists("foobar")));
  EXPECT_EQ(label_key("straße"), label_key("STRASSE"));
}

// An ASCII label folds to the key ICU's folding gives: the same label with a trailing
// ideographic space (which ICU drops as white space) takes the general path.
TEST(ReferenceTable, AsciiLabelsFoldAsTheGeneralPathDoes) {
  const std::string cases[] = {"", "foo", "  Foo \t\n Bar  ", "a\x0b\x0c\rb", "x\x1fy\x1c", "[]!~`{}@^",
                               "MiXeD 123_-z", "\x7f", std::string("nul\0in", 6)};
  for (const auto& label : cases) EXPECT_EQ(label_key(label), label_key(label + "\u3000")) << label;
  EXPECT_EQ(label_key(" foo\tBAR "), kova::records::sha256("FOO BAR"));
}

// A damaged chain (a next offset that does not descend to an entry of the file) is reported,
// never followed.
TEST(ReferenceTable, DamagedChainsAreReported) {
  test::TempDir dir{"kova-damaged"};
  const auto path = dir / "t";
  {
    auto t = take(ReferenceTable::create(path));
    ASSERT_TRUE(t.insert(key_with(1, 2, 0), 1).ok());
    ASSERT_TRUE(t.insert(key_with(1, 2, 1), 2).ok());
  }
  const uint64_t second = kBucketBytes + kEntryBytes;
  for (uint64_t next : {second, second + kEntryBytes, kBucketBytes + 7, uint64_t{8}, uint64_t{1} << 40}) {
    const int fd = ::open(path.c_str(), O_RDWR);
    unsigned char raw[8];
    for (int b = 0; b < 8; ++b) raw[b] = static_cast<unsigned char>(next >> (8 * b));
    ASSERT_EQ(::pwrite(fd, raw, 8, static_cast<off_t>(second)), 8);
    ::close(fd);
    auto t = take(ReferenceTable::open(path));
    EXPECT_EQ(take(t.lookup(key_with(1, 2, 1))), std::optional<uint64_t>(2)) << next;  // found at the head
    auto r = t.lookup(key_with(1, 2, 9));
    ASSERT_FALSE(r.ok()) << next;
    EXPECT_TRUE(is_damaged_table(r.error())) << next;
  }
}

// A table with one key replaced is the table the same insertions with the new key give: in the
// same bucket, in another one (as the head of either chain or inside it); refused when the old
// key's entry holds another value or the new key is there already.
TEST(ReferenceTable, AReplacedKeyGivesTheTableItsInsertionsGive) {
  test::TempDir dir{"kova-refs-replaced"};
  // Digest-like keys in three buckets, interleaved, so chains run through each other.
  auto digest = [](uint8_t b0, uint8_t b1, uint8_t seed) {
    Key k{};
    k[0] = b0;
    k[1] = b1;
    for (int b = 2; b < 32; ++b) k[b] = static_cast<uint8_t>(seed * 37 + b * 11 + (seed >> 3) * b);
    return k;
  };
  std::vector<Key> keys;
  for (uint8_t i = 0; i < 12; ++i) keys.push_back(digest(i % 3, 0, i));
  struct Case {
    const char* name;
    size_t index;  // the key replaced
    Key by;
    bool done;
  };
  const std::vector<Case> cases{
      {"same bucket", 4, digest(1, 0, 200), true},
      {"another bucket, inside both chains", 4, digest(2, 0, 201), true},
      {"the old chain's head", 11, digest(0, 0, 202), true},
      {"into a bucket of its own", 6, digest(5, 0, 203), true},
      {"the first entry, into an empty bucket", 0, digest(7, 7, 204), true},
      {"the first entry, ahead of a whole chain", 0, digest(1, 0, 205), true},
      {"a key already there", 3, keys[8], false},
  };
  auto write = [&](const std::filesystem::path& path, const std::vector<Key>& ks) {
    auto t = take(ReferenceTable::build(path));
    for (size_t i = 0; i < ks.size(); ++i) ASSERT_TRUE(t.insert(ks[i], i + 1).ok());
    ASSERT_TRUE(t.flush().ok());
  };
  write(dir / "old", keys);
  for (const auto& c : cases) {
    auto old = take(ReferenceTable::open(dir / "old"));
    std::filesystem::remove(dir / "new");
    const bool done = take(old.write_replaced(dir / "new", keys[c.index], c.by, c.index + 1));
    ASSERT_EQ(done, c.done) << c.name;
    if (!done) {
      EXPECT_FALSE(std::filesystem::exists(dir / "new")) << c.name;
      continue;
    }
    auto changed = keys;
    changed[c.index] = c.by;
    write(dir / "expected", changed);
    EXPECT_EQ(test::read_file(dir / "new"), test::read_file(dir / "expected")) << c.name;
  }
  // An old key inserted again later: its entry holds the first value, not this one's.
  auto repeated = keys;
  repeated.push_back(keys[2]);
  write(dir / "repeated", repeated);
  auto t = take(ReferenceTable::open(dir / "repeated"));
  EXPECT_FALSE(take(t.write_replaced(dir / "new", keys[2], digest(9, 9, 9), repeated.size())));
}

// Whether the replaced key came first with the edited block or before it, and whether it comes
// again later, the table is still the one its insertions give: the entry that now comes in (the
// old key's with its later block, or the new key's with the edited one) takes its place and every
// entry after it moves one place on, in the same bucket or another, anywhere up to the last
// block and past the entries one pass reads at a time; refused when the new key is there or the
// old one is not.
TEST(ReferenceTable, ARekeyedBlockGivesTheTableItsInsertionsGive) {
  test::TempDir dir{"kova-refs-repeated"};
  auto key = [](uint16_t bucket, uint32_t id) {
    Key k{};
    k[0] = static_cast<uint8_t>(bucket);
    k[1] = static_cast<uint8_t>(bucket >> 8);
    for (int b = 0; b < 4; ++b) k[2 + b] = static_cast<uint8_t>(id >> (8 * b));
    for (int b = 6; b < 32; ++b) k[b] = static_cast<uint8_t>(id * 13 + b);
    return k;
  };
  // 4000 blocks over five buckets, every ninth one repeating an earlier block's key.
  std::vector<Key> blocks;
  for (uint32_t i = 0; i < 4000; ++i) blocks.push_back(i % 9 == 8 ? blocks[i / 2] : key(i % 5, i));
  auto write = [&](const std::filesystem::path& path, const std::vector<Key>& ks) {
    auto t = take(ReferenceTable::build(path));
    for (size_t i = 0; i < ks.size(); ++i) ASSERT_TRUE(t.insert(ks[i], i + 1).ok());
    ASSERT_TRUE(t.flush().ok());
  };
  struct Case {
    const char* name;
    size_t edited;
    std::vector<size_t> again;  // later blocks with the edited block's old key
    Key by;
    bool done;
  };
  const std::vector<Case> cases{
      {"same bucket, the next block", 100, {101}, key(100 % 5, 90001), true},
      {"another bucket, far on and twice", 7, {2500, 3100}, key(3, 90002), true},
      {"a bucket of its own, the last block", 1201, {3999}, key(77, 90003), true},
      {"the first block, the one after it", 0, {1}, key(4, 90004), true},
      {"another bucket, late in the file", 3000, {3500}, key(1, 90005), true},
      {"the old key came before, and again after", 300, {200, 3000}, key(2, 90006), true},
      {"the old key came before only", 2222, {5}, key(1, 90007), true},
      {"came before, the new key in the same bucket", 1500, {40}, key(0, 90008), true},
      {"came before, the new key's entry the last", 3999, {17}, key(3, 90009), true},
      {"the new key is there", 400, {2000}, blocks[10], false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto before = blocks;
    const Key old_key = key(static_cast<uint16_t>(c.edited % 5), 80000 + static_cast<uint32_t>(c.edited));
    before[c.edited] = old_key;
    for (size_t j : c.again) before[j] = old_key;
    write(dir / "old", before);
    auto old = take(ReferenceTable::open(dir / "old"));
    std::filesystem::remove(dir / "new");
    std::optional<uint64_t> repeat;
    for (size_t j : c.again)
      if (j > c.edited && !repeat) repeat = j + 1;
    const bool done = take(old.write_rekeyed(dir / "new", old_key, c.by, c.edited + 1, repeat));
    ASSERT_EQ(done, c.done);
    if (!done) {
      EXPECT_FALSE(std::filesystem::exists(dir / "new"));
      continue;
    }
    auto after = before;
    after[c.edited] = c.by;
    write(dir / "expected", after);
    EXPECT_TRUE(test::read_file(dir / "new") == test::read_file(dir / "expected"));
  }
  auto old = take(ReferenceTable::open(dir / "expected"));
  std::filesystem::remove(dir / "new");
  EXPECT_FALSE(take(old.write_rekeyed(dir / "new", key(1, 123456), key(2, 654321), 7, std::nullopt)));
  EXPECT_FALSE(std::filesystem::exists(dir / "new"));
}

// Revisions of one text counted through a scheduler whose cache offers the previous tape.
struct Revisions {
  test::TempDir dir{"kova-reuse"};
  test::TextFixture text;
  StatsScheduler s;
  uint64_t revision = 0;
  explicit Revisions(const std::string& t) : text(t) {}

  Answer ask(StatsScheduler& on) {
    StatsJob j;
    j.owner = "h";
    j.document_id = "d";
    j.revision = ++revision;
    j.request = j.request_echo = revision;
    j.snapshot = text.tree;
    j.recovery_folder = dir.path();
    return compute_job(on, j);
  }
  WritingStatsResult ask() { return take(ask(s)); }
  // The same revision from scratch.
  WritingStatsResult fresh() {
    StatsScheduler none;
    return take(ask(none));
  }
  std::filesystem::path folder() {
    std::lock_guard lock(s.mutex);
    return s.tape_cache.back()->folder->path;
  }
  std::vector<uint64_t> statuses() {
    std::vector<uint64_t> out;
    const auto f = folder() / "blocks";
    tape::BufferedReader reader(::open(f.c_str(), O_RDONLY | O_CLOEXEC));
    for (uint64_t i = 0; i < std::filesystem::file_size(f) / tape::kBlockRecordSize; ++i)
      out.push_back(take(tape::read_record(reader)).status);
    return out;
  }
  uint64_t at(const std::string& needle) { return text.model.find(needle); }
};

std::string document(int repeat) {
  std::string out = "# Title\n\n";
  for (int i = 0; i < repeat; ++i)
    out += "Some paragraph with *emphasis* and [a link][ref] here.\n\n- item one\n- item two\n\n> quoted words\n\n";
  out += "| a | b |\n|---|---|\n| c | d |\n\n[ref]: https://x.test\n\nTarget paragraph text.\n\nLast one.\n";
  return out;
}

TEST(BlockReuse, TypingALetterInAParagraphTakesTheFastPath) {
  Revisions r(document(2000));
  const auto first = r.ask();
  EXPECT_EQ(first.copied_blocks, 0u);
  EXPECT_GE(first.bytes_read, r.text.model.size());
  const auto n = r.statuses().size();
  r.text.replace(r.at("Target") + 3, r.at("Target") + 3, "x");
  const auto second = r.ask();
  EXPECT_EQ(second.copied_blocks, n - 1);
  EXPECT_LT(second.bytes_read, 4 * kWindowSize);  // no structure pass over the text
  auto st = r.statuses();
  EXPECT_EQ(std::count(st.begin(), st.end(), 3u), static_cast<long>(n - 1));
  EXPECT_EQ(second.document, r.fresh().document);
  EXPECT_EQ(second.document.words, first.document.words);  // "Tarxget" is still one word
}

// Spaces and letters typed inside a paragraph can still turn one of its lines into something
// else; the previous structure is then not taken.
TEST(BlockReuse, TypingThatChangesALineKindRunsTheStructurePass) {
  struct Case {
    const char* name;
    std::string text, after, insert;
    uint64_t words;
  };
  const std::vector<Case> cases{
      {"a fourth space makes indented code", "Intro text\n\n   code words here\n\nEnd.\n", "Intro text\n\n", " ", 3},
      // After a paragraph line, an indented line still continues the paragraph.
      {"a fourth space keeps a continuation line", "Intro text\n   code words here\n\nEnd.\n", "Intro text\n", " ",
       6},
      {"a space after a hyphen starts a list item", "Intro text\n-b more\n\nEnd.\n", "\n-", " ", 5},
      {"a space after a hash makes a heading", "Intro text\n#b more\n\nEnd.\n", "\n#", " ", 5},
  };
  for (const auto& c : cases) {
    Revisions r(c.text);
    r.ask();
    const uint64_t at = r.at(c.after) + c.after.size();
    r.text.replace(at, at, c.insert);
    const auto next = r.ask();
    const auto fresh = r.fresh();
    EXPECT_EQ(next.document, fresh.document) << c.name;
    EXPECT_EQ(next.document.words, c.words) << c.name;
  }
}

TEST(BlockReuse, StructureEditsStillCopyUnchangedBlocks) {
  struct Case {
    const char* name;
    std::string after;  // the edit goes right after this text
    std::string insert;
  };
  const std::vector<Case> cases{
      {"an asterisk in a paragraph", "Target ", "*"},
      {"a line break in a paragraph", "Target ", "\n"},
      {"a letter in a list item", "- item t", "w"},
      {"a letter in a quote", "> quoted w", "x"},
      {"a letter in a table cell", "| c", "x"},
  };
  for (const auto& c : cases) {
    Revisions r(document(3));
    r.ask();
    const auto n = r.statuses().size();
    const uint64_t at = r.at(c.after) + c.after.size();
    r.text.replace(at, at, c.insert);
    const auto next = r.ask();
    EXPECT_GE(next.bytes_read, r.text.model.size()) << c.name;  // the structure pass ran
    EXPECT_GE(next.copied_blocks + 3, n) << c.name;
    EXPECT_GT(next.copied_blocks, 0u) << c.name;
    EXPECT_EQ(next.document, r.fresh().document) << c.name;
  }
}

TEST(BlockReuse, ChangedDefinitionReusesNothing) {
  Revisions r(document(3));
  r.ask();
  // Another safe destination leaves the table as it was: every link stays a link.
  uint64_t at = r.at("x.test");
  r.text.replace(at, at + 1, "y");
  EXPECT_GT(r.ask().copied_blocks, 0u);
  at = r.at("https://y.test");
  r.text.replace(at, at + 14, "javascript:x");
  const auto next = r.ask();
  EXPECT_EQ(next.copied_blocks, 0u);
  EXPECT_EQ(next.document, r.fresh().document);
  r.text.replace(r.at("Last"), r.at("Last"), "z");  // and the next typing copies again
  EXPECT_GT(r.ask().copied_blocks, 0u);
}

TEST(BlockReuse, BlocksInsideAnOpenBoldAreScannedEveryTime) {
  Revisions r("Open <b>bold\n\nmiddle words\n\nclose</b> now\n\nafter\n\nlast\n");
  r.ask();
  // Open, blank, middle, blank, close: the stack is open at one of their boundaries.
  EXPECT_EQ(r.statuses(), (std::vector<uint64_t>{0, 0, 0, 0, 0, 2, 2, 2, 2}));
  const uint64_t typing = r.at("last") + 2;
  for (int i = 0; i < 3; ++i) {
    r.text.replace(typing, typing, "x");
    const auto next = r.ask();
    EXPECT_EQ(r.statuses(), (std::vector<uint64_t>{0, 0, 0, 0, 0, 3, 3, 3, 2}));
    EXPECT_EQ(next.copied_blocks, 3u);
    EXPECT_EQ(next.document, r.fresh().document);
    EXPECT_EQ(next.document.words, 8u);
  }
}

// Every entry of the previous lookup points to itself and holds no key of this text: the first
// chain followed ends reuse, and the job answers with the full scan's counts.
TEST(BlockReuse, ALookupEntryPointingToItselfGivesFullScanCounts) {
  Revisions r(document(3));
  r.ask();
  const auto n = r.statuses().size();
  const auto lookup = r.folder() / "lookup";
  const uint64_t size = std::filesystem::file_size(lookup);
  ASSERT_GT(size, kBucketBytes);
  const int fd = ::open(lookup.c_str(), O_RDWR);
  for (uint64_t at = kBucketBytes; at < size; at += kEntryBytes) {
    unsigned char raw[kEntryBytes];
    ASSERT_EQ(::pread(fd, raw, sizeof raw, static_cast<off_t>(at)), static_cast<ssize_t>(kEntryBytes));
    for (int b = 0; b < 8; ++b) raw[b] = static_cast<unsigned char>(at >> (8 * b));
    raw[8 + 31] ^= 0xFF;
    ASSERT_EQ(::pwrite(fd, raw, sizeof raw, static_cast<off_t>(at)), static_cast<ssize_t>(kEntryBytes));
  }
  ::close(fd);
  // A structure pass: the blocks before the edit follow their previous ones in order, the
  // edited one is looked up.
  r.text.replace(r.at("Target "), r.at("Target "), "*");
  const auto next = r.ask();
  EXPECT_EQ(next.document, r.fresh().document);
  const auto st = r.statuses();
  ASSERT_EQ(st.size(), n);
  const auto edited = std::find_if(st.begin(), st.end(), [](uint64_t v) { return v != 3; });
  ASSERT_NE(edited, st.end());
  EXPECT_EQ(next.copied_blocks, static_cast<uint64_t>(edited - st.begin()));
  EXPECT_EQ(std::count(edited, st.end(), 3u), 0);  // nothing copied after the damage showed
}

// The names of the files that differ between two folders, or are in one only.
std::string differing_files(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::map<std::string, std::string> in_a, in_b;
  for (const auto& e : std::filesystem::directory_iterator(a)) in_a[e.path().filename().string()] = test::read_file(e.path());
  for (const auto& e : std::filesystem::directory_iterator(b)) in_b[e.path().filename().string()] = test::read_file(e.path());
  std::string out;
  for (const auto& [name, bytes] : in_a)
    if (!in_b.count(name) || in_b[name] != bytes) out += name + " ";
  for (const auto& [name, bytes] : in_b)
    if (!in_a.count(name)) out += name + " ";
  return out;
}

// Runs of the previous tape's blocks taken whole write the tape the block pass writes block by
// block: for edits of every kind (typing, deleting a line, pasting emphasis, opening and closing
// an inline element that stays open over later blocks, taking away the only removed span), each
// revision is counted twice, with runs and without, and the counts, the copied blocks and every
// file of the two tapes must be the same.
TEST(BlockReuse, TakingRunsWholeWritesWhatTheBlockPassWrites) {
  std::string text = "# Title\n\nFirst words here.\n\n";
  for (int i = 0; i < 40; ++i) {
    text += "Paragraph " + std::to_string(i) + " with plain words.\n\n";
    if (i == 10) text += "A stray <u+2D544> tag opens an element here.\n\n";
    if (i == 20) text += "Some *emphasis* once.\n\n- [x] a task\n- item\n\n| a | b |\n|---|---|\n| c | d |\n\n";
    if (i == 30) text += "<b>bold starts\n\nand goes on\n\n";
  }
  text += "Last words.\n";
  struct Edit {
    const char* name;
    std::string after;  // the edit replaces `remove` bytes right after this text
    uint64_t remove;
    std::string insert;
  };
  const std::vector<Edit> edits{
      {"a letter typed after the open element", "Paragraph 25 wi", 0, "x"},
      {"a letter typed before it", "Paragraph 3 wi", 0, "y"},
      {"a letter typed inside the open bold", "and go", 0, "z"},
      {"a line deleted", "Paragraph 15 with plain words.\n\n", 34, ""},
      {"a paragraph pasted with emphasis", "Paragraph 33 with plain words.\n\n", 0, "Pasted *words* here.\n\n"},
      {"the stray element closed", "Paragraph 12 with", 0, " </u> closed"},
      {"a letter typed after it", "Paragraph 35 wi", 0, "w"},
      {"an element opened", "Paragraph 5 with", 0, " <i>open"},
      {"the pasted emphasis taken away", "Pasted ", 1, ""},
      {"the last emphasis taken away: no span is removed", "Some ", 1, ""},
      {"a letter typed in the table", "| c", 0, "q"},
      {"a letter typed at the end", "Last w", 0, "v"},
      {"emphasis put back", "Some ", 0, "*"},
      {"a letter typed after it", "Paragraph 36 wi", 0, "u"},
  };
  Revisions runs(text);
  StatsScheduler plain;
  plain.take_runs = false;
  auto ask_plain = [&] {
    --runs.revision;
    return take(runs.ask(plain));
  };
  runs.ask();
  ask_plain();
  for (const auto& e : edits) {
    const uint64_t at = runs.at(e.after);
    ASSERT_NE(at, std::string::npos) << e.name;
    runs.text.replace(at + e.after.size(), at + e.after.size() + e.remove, e.insert);
    const auto with = runs.ask();
    const auto without = ask_plain();
    EXPECT_EQ(with.document, without.document) << e.name;
    EXPECT_EQ(with.document, runs.fresh().document) << e.name;
    EXPECT_EQ(with.copied_blocks, without.copied_blocks) << e.name;
    std::filesystem::path other;
    {
      std::lock_guard lock(plain.mutex);
      other = plain.tape_cache.back()->folder->path;
    }
    EXPECT_EQ(differing_files(runs.folder(), other), "") << e.name;
  }
}

// A run of blocks that keeps its place in a tape whose spans are merged leaves its spans as that
// tape's bytes, handed on without re-encoding them; where the run moved they are moved one for
// one; where the previous tape kept its spans as they came (neighbours may still join), they are
// re-encoded. Either way the tape is the one the block pass writes.
TEST(BlockReuse, RunsKeepingTheirPlaceHandOnTheirSpans) {
  std::string plain;
  for (int i = 0; i < 300; ++i) plain += "Paragraph " + std::to_string(i) + " with plain words.\n\n";
  const std::string marked = "Some *emphasis* first.\n\n" + plain;
  struct Case {
    const char* name;
    std::string text;
    std::string after;  // a letter is typed right after this
    bool handed_on;
    bool moved;
  };
  const std::vector<Case> cases{
      {"merged spans, a letter typed late: the blocks before it keep their place", marked, "Paragraph 250 wi", true,
       true},
      {"merged spans, a letter typed in the first block: every later block moves", marked, "Some *emph", false, true},
      {"spans kept as they came, a letter typed late", plain, "Paragraph 250 wi", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir{"kova-handed-on"};
    test::TextFixture text(c.text);
    auto scan = [&](const char* name, const std::optional<PreviousScan>& previous) {
      std::filesystem::create_directories(dir / name);
      auto source = StatsSource::over_snapshot(text.tree, flag());
      return take(scan_document(source, dir / name, previous));
    };
    const auto first = scan("first", std::nullopt);
    EXPECT_EQ(first.spans_handed_on, 0u);
    const text_document::PieceTree before = text.tree;
    const uint64_t at = text.model.find(c.after);
    ASSERT_NE(at, std::string::npos);
    text.replace(at + c.after.size(), at + c.after.size(), "x");
    const auto runs = scan("runs", PreviousScan{dir / "first", &before, &first.memo});
    const auto blocks = scan("blocks", PreviousScan{dir / "first", &before, nullptr});
    EXPECT_EQ(runs.spans_handed_on > 0, c.handed_on);
    EXPECT_EQ(runs.spans_moved > 0, c.moved);
    EXPECT_EQ(blocks.spans_handed_on, 0u);
    EXPECT_EQ(blocks.spans_moved, 0u);
    EXPECT_EQ(runs.body_length, blocks.body_length);
    EXPECT_EQ(runs.copied_blocks, blocks.copied_blocks);
    EXPECT_EQ(differing_files(dir / "runs", dir / "blocks"), "");
  }
}

// Elements opened in one block and closed blocks later: past the writer's own head (32 entries,
// the rest in its stack file) the memo still notes the stack, and past the memo's head it notes
// it as unknown there, which no longer ends taking runs for the whole document: blocks after
// it, once the stack fits again, are taken whole, and the tapes stay those of the block pass
// wherever the edit falls.
TEST(BlockReuse, RunsAreTakenPastADeepStack) {
  // 40 is past the writer's head and within the memo's; 72 past both.
  for (const size_t depth : {size_t{40}, size_t{72}}) {
    const bool within = depth == 40;
    // One element stays open after the deep part, so later blocks are never copied, only taken.
    std::string open = "<b>", close;
    for (size_t i = 1; i < depth; ++i) open += "<b>", close += "</b>";
    std::string text = "# Title\n\n";
    for (int i = 0; i < 6; ++i) text += "Paragraph " + std::to_string(i) + " before.\n\n";
    text += open + " deep\n\n";
    // Within the memo's head the deep part runs over more than two of the source's 64 KiB
    // windows; past it, where its blocks are read again, it is short.
    const int inside_end = within ? 6000 : 12;
    for (int i = 6; i < inside_end; ++i) text += "Paragraph " + std::to_string(i) + " inside.\n\n";
    text += "shallow again" + close + "\n\n";
    // Past several of the source's windows, so that a count without runs reads more of them.
    for (int i = 6000; i < 12000; ++i) text += "Paragraph " + std::to_string(i) + " after with words.\n\n";
    struct Edit {
      const char* name;
      std::string after;
      uint64_t remove;
      std::string insert;
      bool fewer_bytes;  // runs read less of the source than the block pass
      bool typed_after;  // a letter after the deep part: runs read only the edit's windows
    };
    const std::vector<Edit> edits{
        {"a letter typed far after the deep stack", "Paragraph 11000 af", 0, "x", true, true},
        {"a line deleted after it", "Paragraph 11500 after with words.\n\n", 36, "", true, false},
        {"a letter typed inside it", "Paragraph 8 ins", 0, "y", false, false},
        {"a letter typed before it", "Paragraph 2 bef", 0, "z", false, false},
        {"a letter typed after it again", "Paragraph 10000 af", 0, "w", true, true},
    };
    Revisions runs(text);
    StatsScheduler plain;
    plain.take_runs = false;
    auto ask_plain = [&] {
      --runs.revision;
      return take(runs.ask(plain));
    };
    runs.ask();
    ask_plain();
    for (const auto& e : edits) {
      SCOPED_TRACE(std::to_string(depth) + " open: " + e.name);
      const uint64_t at = runs.at(e.after);
      ASSERT_NE(at, std::string::npos);
      runs.text.replace(at + e.after.size(), at + e.after.size() + e.remove, e.insert);
      const auto with = runs.ask();
      const auto without = ask_plain();
      EXPECT_EQ(with.document, without.document);
      EXPECT_EQ(with.document, runs.fresh().document);
      EXPECT_EQ(with.copied_blocks, without.copied_blocks);
      if (e.fewer_bytes) EXPECT_LT(with.bytes_read, without.bytes_read);
      // Within the memo's head the deep part's blocks are taken too, not read again.
      if (e.typed_after && within) EXPECT_LE(with.bytes_read, 2u * 65536);
      std::filesystem::path other;
      {
        std::lock_guard lock(plain.mutex);
        other = plain.tape_cache.back()->folder->path;
      }
      EXPECT_EQ(differing_files(runs.folder(), other), "");
    }
  }
}

}  // namespace
}  // namespace kova::writing_stats
