/*
 * Checks how a source text is turned into a folder of tape files and read back: "body" holds the
 * text, "spans" ties body ranges to source ranges, "blocks" holds fixed-size records and "removed"
 * one byte for each span. A typical test writes through a TapeWriter, finishes it, adds the block
 * records by hand, marks spans as removed, runs compact_tape() and compares the files with values
 * worked out by hand. The writer has to be finished before its files are read or patched from
 * outside. Other tests take the buffered writer and the record reader and patcher alone, with
 * sizes chosen around their buffer limits.
 */
#include "writing_stats/tape.h"

#include <gtest/gtest.h>

#include "stats_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "temp_dir.h"

namespace kova::writing_stats {
namespace {

using tape::BlockRecord;
using tape::SpanEntry;

using writing_stats::test_support::flag;
using writing_stats::test_support::take;

// A temporary folder that holds both the source file and the tape written from it, which is why
// "source.md" turns up in the folder listings below. The folder is declared first, so it is
// destroyed last, after the source opened inside it.
struct Tape {
  test::TempDir dir{"kova-tape"};
  std::filesystem::path source_path;
  std::optional<StatsSource> source;

  // The source is optional because it can be opened only once the file has been written. The text
  // goes in with its length, so it may hold NUL bytes.
  explicit Tape(const std::string& text = "") {
    source_path = dir.write("source.md", text);
    source.emplace(take(StatsSource::over_file(source_path, flag())));
  }
  TapeWriter writer() { return take(TapeWriter::create(dir.path())); }
  std::string body() const { return test::read_file(dir / "body"); }
  std::vector<SpanEntry> spans() const { return read_spans(dir.path()); }

  // The number of entries comes from the file size, so a partial entry at the end would not be
  // counted. Static, so it can read any folder that has a "spans" file.
  static std::vector<SpanEntry> read_spans(const std::filesystem::path& d) {
    std::vector<SpanEntry> out;
    const int fd = ::open((d / "spans").c_str(), O_RDONLY);
    tape::BufferedReader r(fd);
    const uint64_t n = std::filesystem::file_size(d / "spans") / tape::kSpanEntrySize;
    for (uint64_t i = 0; i < n; ++i) out.push_back(*tape::read_span_entry(r));
    return out;
  }
  // Replaces the whole "blocks" file. ASSERT_TRUE needs a function that returns void and leaves
  // just this helper: a failure is recorded, but the calling test runs on.
  void write_blocks(const std::vector<BlockRecord>& blocks) {
    auto w = tape::BufferedWriter::create(dir / "blocks");
    for (const auto& b : blocks) ASSERT_TRUE(tape::write_block_record(b, *w).ok());
    ASSERT_TRUE(w->close().ok());
  }
  std::vector<BlockRecord> blocks() const {
    std::vector<BlockRecord> out;
    const int fd = ::open((dir / "blocks").c_str(), O_RDONLY);
    tape::BufferedReader r(fd);
    const uint64_t n = std::filesystem::file_size(dir / "blocks") / tape::kBlockRecordSize;
    for (uint64_t i = 0; i < n; ++i) out.push_back(*tape::read_record(r));
    return out;
  }
  // Sets a mark from outside the writer: the span's index is its byte offset in "removed". The
  // file is opened without O_CREAT, so it must already exist, which means calling this after
  // finish().
  void mark_removed(uint64_t span) {
    const int fd = ::open((dir / "removed").c_str(), O_WRONLY);
    const char one = 1;
    ASSERT_EQ(::pwrite(fd, &one, 1, static_cast<off_t>(span)), 1);
    ::close(fd);
  }
};

// Flag values for the last field of a SpanEntry. The four fields before it are body start, body
// end, source start and source end, with the ends exclusive; {5, 7, 3, 5, V} says that body bytes
// 5 and 6 are source bytes 3 and 4 unchanged.
constexpr uint64_t V = tape::kSpanVerbatim;
constexpr uint64_t C = tape::kSpanCode;

TEST(TapeWriter, NulBecomesAReplacementCharacterWithItsOwnSpan) {
  Tape t(std::string("ab\0cd", 5));
  auto w = t.writer();
  ASSERT_TRUE(w.copy_source(*t.source, 0, 5).ok());
  ASSERT_TRUE(std::move(w).finish().ok());
  // The literal is cut after \xBD because "c" and "d" are hex digits and would otherwise be read
  // as part of the escape.
  EXPECT_EQ(t.body(), "ab\xEF\xBF\xBD" "cd");
  // One NUL at source 2 becomes three body bytes, 2 to 5, and its span lacks the verbatim flag
  // since the bytes differ. From there on body offsets run two ahead of the source: source 3 to 5
  // is body 5 to 7.
  EXPECT_EQ(t.spans(), (std::vector<SpanEntry>{{0, 2, 0, 2, V}, {2, 5, 2, 3, 0}, {5, 7, 3, 5, V}}));
}

TEST(TapeWriter, SpanMerging) {
  Tape t("hello world");
  auto w = t.writer();
  ASSERT_TRUE(w.copy_source(*t.source, 0, 3).ok());
  ASSERT_TRUE(w.copy_source(*t.source, 3, 5).ok());   // adjacent: one span
  ASSERT_TRUE(w.copy_source(*t.source, 6, 8).ok());   // a gap: a new span
  ASSERT_TRUE(w.push_separator(8).ok());              // never merged into verbatim text
  ASSERT_TRUE(w.push_text("&", 8, 13).ok());
  ASSERT_TRUE(w.push_text("", 13, 14).ok());          // nothing recorded
  // The flag holds for what is written from here on. Source 8 to 11 follows a text span that
  // covered 8 to 13, so source ranges need not rise from span to span.
  w.set_code_flag(true);
  ASSERT_TRUE(w.copy_source(*t.source, 8, 11).ok());  // code text: its own span
  auto done = std::move(w).finish();
  ASSERT_TRUE(done.ok());
  // 5 bytes from the two merged copies, 2 after the gap, 1 separator, 1 for "&" and 3 of code make
  // 12. The empty push_text adds neither a byte nor a span.
  EXPECT_EQ(done->body_length, 12u);
  EXPECT_EQ(done->span_count, 5u);
  // A separator takes one body byte but an empty source range, here 8 to 8.
  EXPECT_EQ(t.spans(), (std::vector<SpanEntry>{
                           {0, 5, 0, 5, V}, {5, 7, 6, 8, V}, {7, 8, 8, 8, 0}, {8, 9, 8, 13, 0}, {9, 12, 8, 11, V | C}}));
  // One byte for each of the five spans, there even though nothing was marked.
  EXPECT_EQ(std::filesystem::file_size(t.dir / "removed"), 5u);
}

TEST(TapeWriter, InlineStackSpillsPast32AndFinishRemovesTheFile) {
  // 32 is the deepest stack that stays in memory and 33 the first that needs the file. The single
  // code element at index 1 keeps the expected count at 1 for each depth.
  for (int depth : {32, 33, 5000}) {
    Tape t;
    auto w = t.writer();
    for (int i = 0; i < depth; ++i) ASSERT_TRUE(w.push_inline_html(i == 1 ? kCodeElement : 0).ok());
    EXPECT_EQ(std::filesystem::exists(t.dir / "inline-html-stack"), depth > 32) << depth;
    EXPECT_EQ(w.stack_depth(), static_cast<uint64_t>(depth));
    EXPECT_EQ(w.open_code_elements(), 1u);
    ASSERT_TRUE(std::move(w).finish().ok());
    EXPECT_FALSE(std::filesystem::exists(t.dir / "inline-html-stack")) << depth;
  }
}

// A stack deeper than one page of its file: pushes and a pop that searches back across pages
// see every entry where it was pushed.
TEST(TapeWriter, InlineStackAcrossPagesOfItsFile) {
  Tape t;
  auto w = t.writer();
  const int depth = 140000;
  // Kinds 7 and 9 occur once each, at 10 and 70000, so a pop can land in just one place. The
  // multiples of 1000 below 140000 are 140, and 70000 is taken by kind 9, which leaves 139 code
  // elements.
  for (int i = 0; i < depth; ++i) {
    const uint8_t kind = i == 10 ? 7 : i == 70000 ? 9 : i % 1000 == 0 ? kCodeElement : 1;
    ASSERT_TRUE(w.push_inline_html(kind).ok());
  }
  EXPECT_EQ(w.open_code_elements(), 139u);
  // The search runs down from the top and drops the match with all above it. Entries 0 to 69999
  // stay, and among them the 70 code elements at 0, 1000 and so on to 69000.
  auto popped = w.pop_inline_html(9, flag());
  ASSERT_TRUE(popped.ok());
  EXPECT_TRUE(*popped);
  EXPECT_EQ(w.stack_depth(), 70000u);
  EXPECT_EQ(w.open_code_elements(), 70u);
  ASSERT_TRUE(w.push_inline_html(kCodeElement).ok());  // overwrites the popped entry
  // Kind 7 sits at index 10, so ten entries remain, and the one code element left is the one at
  // index 0.
  popped = w.pop_inline_html(7, flag());
  ASSERT_TRUE(popped.ok());
  EXPECT_TRUE(*popped);
  EXPECT_EQ(w.stack_depth(), 10u);
  EXPECT_EQ(w.open_code_elements(), 1u);
  popped = w.pop_inline_html(9, flag());  // gone with the rest
  ASSERT_TRUE(popped.ok());
  EXPECT_FALSE(*popped);
  ASSERT_TRUE(std::move(w).finish().ok());
  EXPECT_FALSE(std::filesystem::exists(t.dir / "inline-html-stack"));
}

TEST(TapeWriter, PoppingInlineElements) {
  Tape t;
  auto w = t.writer();
  const uint8_t kinds[] = {1, kCodeElement, 2, kCodeElement, 3};
  for (uint8_t k : kinds) ASSERT_TRUE(w.push_inline_html(k).ok());
  // A kind that is not on the stack is no error: the result is ok and holds false, and both the
  // depth and the code count stay as they were.
  auto missing = w.pop_inline_html(9, flag());
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(*missing);
  EXPECT_EQ(w.stack_depth(), 5u);
  EXPECT_EQ(w.open_code_elements(), 2u);
  EXPECT_TRUE(*w.pop_inline_html(kCodeElement, flag()));  // the top code element and the 3 above it
  EXPECT_EQ(w.stack_depth(), 3u);
  EXPECT_EQ(w.open_code_elements(), 1u);
  EXPECT_TRUE(*w.pop_inline_html(1, flag()));  // the bottom entry empties the stack
  EXPECT_EQ(w.stack_depth(), 0u);
  EXPECT_EQ(w.open_code_elements(), 0u);
}

// 5000 entries are well past the 32 held in memory, and kind 7 was never pushed, so without the
// cancel flag the search would have to go through the whole stack. The flag is set before the
// call, which must then return an error and not a plain "not found".
TEST(TapeWriter, PoppingADeepStackChecksCancellation) {
  Tape t;
  auto w = t.writer();
  for (int i = 0; i < 5000; ++i) ASSERT_TRUE(w.push_inline_html(1).ok());
  auto cancel = flag();
  cancel->store(true);
  auto r = w.pop_inline_html(7, cancel);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "stats-cancelled");
}

// Fixes the layout on disk: eleven 8-byte fields take 88 bytes and the 32-byte key follows, 120 in
// all. The fifth field, kind, therefore starts at 4 * 8 = 32 and the eleventh, status, at 80.
TEST(TapeRecords, BlockRecordsAreElevenLittleEndianFieldsAndTheKey) {
  Tape t;
  BlockRecord r{1, 2, 3, 4, 2, 6, 7, 8, 9, 10, 3, {}};
  for (uint8_t i = 0; i < 32; ++i) r.key[i] = i;
  // Eight different bytes make the byte order visible: the lowest, 0x08, must come first in the
  // file.
  r.block_start = 0x0102030405060708ull;
  t.write_blocks({r});
  const std::string raw = test::read_file(t.dir / "blocks");
  ASSERT_EQ(raw.size(), 120u);
  EXPECT_EQ(raw.substr(0, 8), std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8));
  EXPECT_EQ(raw[32], 2);   // kind
  EXPECT_EQ(raw[80], 3);   // status
  EXPECT_EQ(raw[88], 0);   // key
  EXPECT_EQ(raw[119], 31);
  EXPECT_EQ(t.blocks(), std::vector<BlockRecord>{r});
  // read_record_from() goes on from the descriptor's position, so the first call uses up the only
  // record and the second meets the end of the file, which counts as an error.
  const int fd = ::open((t.dir / "blocks").c_str(), O_RDONLY);
  EXPECT_EQ(*tape::read_record_from(fd), r);
  auto short_read = tape::read_record_from(fd);
  ASSERT_FALSE(short_read.ok());
  EXPECT_EQ(short_read.error().code, "io-error");
  ::close(fd);
}

// Records read by index a batch at a time and rewritten in place in runs, across the 64 KiB
// batches and out of order; a record past the end is a short read.
TEST(TapeRecords, RecordsAreReadAndPatchedByIndex) {
  Tape t;
  std::vector<BlockRecord> records(1500);
  // Start and end fields depend on the index, so a record read from the wrong place cannot compare
  // equal.
  for (uint64_t i = 0; i < records.size(); ++i) records[i] = BlockRecord{i, i + 1, i, i + 1, 0, 0, 2 * i, 2 * i + 1, 0, 0, 2, {}};
  t.write_blocks(records);
  const int fd = ::open((t.dir / "blocks").c_str(), O_RDWR);
  {
    tape::RecordPatcher patch(fd);
    // Short runs, a step back from 601 to 2 and the last record. The expected vector is changed
    // along with the file, so it can be compared as a whole afterwards.
    for (uint64_t i : {3, 4, 5, 600, 601, 2, 1499}) {
      records[i].words = 100 + i;
      records[i].status = 3;
      ASSERT_TRUE(patch.write(i, records[i]).ok());
    }
    // 600 records of 120 bytes are 72000 bytes, more than the 65536 of one batch.
    for (uint64_t i = 700; i < 1300; ++i) {  // a run longer than one batch
      records[i].visible_chars = i;
      ASSERT_TRUE(patch.write(i, records[i]).ok());
    }
    // Patches may still be held in memory until this call, so it has to come before the reader
    // uses the same descriptor.
    ASSERT_TRUE(patch.flush().ok());
  }
  tape::RecordReader reader(fd, records.size());
  // 546 whole records fit in 64 KiB (546 * 120 = 65520), so 546 followed by 545 steps back over
  // the edge of a batch that starts at record 0.
  for (uint64_t i : {0, 1499, 3, 600, 546, 545, 1200, 2}) EXPECT_EQ(take(reader.at(i)), records[i]) << i;
  EXPECT_EQ(t.blocks(), records);
  auto past = reader.at(records.size());
  ASSERT_FALSE(past.ok());
  EXPECT_EQ(past.error().code, "io-error");
  ::close(fd);
}

// Removed marks reach the file a page at a time, also when a mark goes back to an earlier page.
TEST(TapeWriter, RemovedMarksAcrossPages) {
  Tape big(std::string(140000, 'a'));
  auto bw = big.writer();
  // Each push_text() makes its own span even where the source ranges touch, so span i is the i-th
  // call and "removed" ends up 140000 bytes long.
  for (uint64_t i = 0; i < 140000; ++i) ASSERT_TRUE(bw.push_text("x", i, i + 1).ok());
  std::string expect(140000, '\0');
  // 65535 and 65536 lie on both sides of the first 64 KiB edge, and 131072 is the first byte after
  // the second. The order jumps back twice, from 70000 to 65535 and from 139999 to 6.
  for (uint64_t i : {5, 70000, 65535, 65536, 139999, 6, 131072}) {
    ASSERT_TRUE(bw.mark_removed(i).ok());
    expect[i] = 1;
  }
  ASSERT_TRUE(std::move(bw).finish().ok());
  EXPECT_EQ(test::read_file(big.dir / "removed"), expect);
}

// "**bold** x" as the scan would write it: delimiter spans marked removed.
TEST(CompactTape, RemovedSpansVanishAndLaterBlocksMoveDown) {
  Tape t("**bold** x\nnext");
  auto w = t.writer();
  ASSERT_TRUE(w.copy_source(*t.source, 0, 2).ok());
  // Ends the span here. Without it the next copy, which touches this one in the source, would be
  // merged into it, and the delimiter would have no span index of its own to mark.
  ASSERT_TRUE(w.flush_span().ok());
  ASSERT_TRUE(w.copy_source(*t.source, 2, 6).ok());
  ASSERT_TRUE(w.flush_span().ok());
  ASSERT_TRUE(w.copy_source(*t.source, 6, 8).ok());
  ASSERT_TRUE(w.flush_span().ok());
  ASSERT_TRUE(w.copy_source(*t.source, 8, 10).ok());
  ASSERT_TRUE(w.push_separator(10).ok());
  // Read after the separator, so a block's body range includes its closing NUL: the first block is
  // 0 to 11, the second 11 to 16.
  const uint64_t first_end = w.body_length();
  ASSERT_TRUE(w.copy_source(*t.source, 11, 15).ok());
  ASSERT_TRUE(w.push_separator(15).ok());
  const uint64_t second_end = w.body_length();
  ASSERT_TRUE(std::move(w).finish().ok());
  t.write_blocks({{0, 11, 0, 10, 0, 1, 0, first_end, 0, 0, 2, {}}, {11, 15, 11, 15, 0, 0, first_end, second_end, 0, 0, 2, {}}});
  // Spans 0 and 2 are the two "**" pairs. Four of the 16 body bytes go, so the second block moves
  // from 11 to 16 down to 7 to 12.
  t.mark_removed(0);
  t.mark_removed(2);
  // Working files of the scan go too.
  t.dir.write("html-stack", "x");
  t.dir.write("delimiters-0", "x");
  t.dir.write("delimiters-19", "x");
  auto len = compact_tape(t.dir.path(), flag());
  ASSERT_TRUE(len.ok()) << len.error().message;
  EXPECT_EQ(t.body(), std::string("bold x\0next\0", 12));
  EXPECT_EQ(*len, 12u);
  // The kept verbatim text meets again, but across a removed gap: separate sources, separate spans.
  EXPECT_EQ(t.spans(), (std::vector<SpanEntry>{{0, 4, 2, 6, V}, {4, 6, 8, 10, V}, {6, 7, 10, 10, 0},
                                               {7, 11, 11, 15, V}, {11, 12, 15, 15, 0}}));
  auto blocks = t.blocks();
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].body_start, 0u);
  EXPECT_EQ(blocks[0].body_end, 7u);
  EXPECT_EQ(blocks[1].body_start, 7u);
  EXPECT_EQ(blocks[1].body_end, 12u);
  EXPECT_EQ(blocks[1].block_start, 11u);  // other fields pass unchanged
  // "removed" is used up by the compaction and goes along with the scan's working files.
  EXPECT_EQ(test::names_in(t.dir.path()), (std::set<std::string>{"blocks", "body", "source.md", "spans"}));
}

// A compacting writer leaves, block by block, the files a plain writer and compact_tape() leave:
// removed spans gone and the verbatim text around them merged; with no span removed anywhere,
// the spans as they came; a block too large to hold compacted afterwards.
TEST(TapeWriter, CompactingBlockByBlockWritesWhatCompactionWrites) {
  // A source range that is written as one span, and whether that span is then marked removed.
  struct Piece {
    uint64_t a, b;
    bool removed;
  };
  using Block = std::vector<Piece>;  // pieces, each its own span, then a separator at the last end
  struct Case {
    const char* name;
    std::string text;
    std::vector<Block> blocks;
  };
  // "a*b" keeps its "*": a span of its own that compaction merges with its neighbours.
  const std::string text = "**bold** x\na*b c\nnext";
  std::vector<Case> cases{
      {"removed spans", text, {{{0, 2, true}, {2, 6, false}, {6, 8, true}, {8, 10, false}}, {{11, 12, false}, {12, 13, false}, {13, 16, false}}, {{17, 21, false}}}},
      {"nothing removed", text, {{{0, 2, false}, {2, 6, false}, {6, 8, false}, {8, 10, false}}, {{11, 12, false}, {12, 13, false}, {13, 16, false}}}},
  };
  // A block of more spans than a block may hold, between two small ones.
  std::string many = "*x* ";
  Block big;
  // 140000 one-byte spans. The "*" is removed where i % 1000 is 3, which is 70 of them, so in
  // between there are long stretches to merge. The 4 in the offsets is the length of the leading
  // "*x* ".
  for (uint64_t i = 0; i < 70000; ++i) {
    many += "a*";
    big.push_back({4 + 2 * i, 5 + 2 * i, false});
    big.push_back({5 + 2 * i, 6 + 2 * i, i % 1000 == 3});
  }
  many += "\nz";
  const uint64_t last = many.size();
  cases.push_back({"a block given up", many, {{{0, 1, true}, {1, 2, false}, {2, 3, true}, {3, 4, false}}, big, {{last - 1, last, false}}}});
  // The same large block with nothing to remove: its spans must then come out unmerged, just as a
  // plain writer leaves them.
  Block plain = big;
  for (auto& piece : plain) piece.removed = false;
  cases.push_back({"a block given up, nothing removed", many, {{{1, 2, false}, {3, 4, false}}, plain, {{last - 1, last, false}}}});

  for (const auto& c : cases) {
    Tape plain_tape(c.text), compacting(c.text);
    // Writes one case in either mode and brings the folder to its final state, so that both
    // folders can be compared file by file.
    auto write = [&](Tape& t, TapeWriter& w, bool blockwise) {
      std::vector<BlockRecord> records;
      bool any_removed = false;
      for (const auto& block : c.blocks) {
        BlockRecord r;
        r.block_start = block.front().a;
        r.block_end = block.back().b;
        r.body_start = w.body_length();
        for (const auto& piece : block) {
          // The count before the copy is the index the new span will get. The flush below closes
          // that span, so the mark hits this piece and no other.
          const uint64_t index = w.span_count();
          ASSERT_TRUE(w.copy_source(*t.source, piece.a, piece.b).ok());
          ASSERT_TRUE(w.flush_span().ok());
          if (piece.removed) ASSERT_TRUE(w.mark_removed(index).ok());
          any_removed = any_removed || piece.removed;
        }
        ASSERT_TRUE(w.push_separator(block.back().b).ok());
        if (blockwise) ASSERT_TRUE(w.end_block().ok());
        // Taken after end_block(), which may have shortened the body by the removed text. The next
        // block's body_start is read from the same shortened length.
        r.body_end = w.body_length();
        records.push_back(r);
      }
      // Asked before finish(), which consumes the writer.
      const bool compacted = w.compacted();
      ASSERT_TRUE(std::move(w).finish().ok());
      t.write_blocks(records);
      // If the writer has compacted by itself, nothing is left to do. Otherwise compact_tape()
      // runs when a span was removed, and when none was, "removed" is simply deleted so that the
      // spans stay as they came.
      if (any_removed && !compacted) ASSERT_TRUE(compact_tape(t.dir.path(), flag()).ok());
      else if (!compacted) ASSERT_EQ(::unlink((t.dir / "removed").c_str()), 0);
    };
    auto w1 = plain_tape.writer();
    write(plain_tape, w1, false);
    auto w2 = take(TapeWriter::create_compacting(compacting.dir.path()));
    write(compacting, w2, true);
    EXPECT_EQ(compacting.body(), plain_tape.body()) << c.name;
    EXPECT_EQ(compacting.spans(), plain_tape.spans()) << c.name;
    EXPECT_EQ(test::read_file(compacting.dir / "blocks"), test::read_file(plain_tape.dir / "blocks")) << c.name;
    EXPECT_EQ(test::names_in(compacting.dir.path()), (std::set<std::string>{"blocks", "body", "source.md", "spans"}))
        << c.name;
  }
}

// For a count that rewrites every record, compaction leaves "blocks" alone and gives the body
// ranges it would have written in "block-bodies"; body and spans are the same either way.
TEST(CompactTape, RangesOnlyGivesTheRangesAFullCompactionWrites) {
  // Gives each tape the same start: body blocks 0 to 9 and 9 to 14, with the leading "**" marked.
  // Compaction takes out two bytes, so the new ranges are 0 to 7 and 7 to 12.
  auto build = [](Tape& t) {
    auto w = t.writer();
    ASSERT_TRUE(w.copy_source(*t.source, 0, 2).ok());
    ASSERT_TRUE(w.flush_span().ok());
    ASSERT_TRUE(w.copy_source(*t.source, 2, 8).ok());
    ASSERT_TRUE(w.push_separator(8).ok());
    const uint64_t first_end = w.body_length();
    ASSERT_TRUE(w.copy_source(*t.source, 9, 13).ok());
    ASSERT_TRUE(w.push_separator(13).ok());
    const uint64_t second_end = w.body_length();
    ASSERT_TRUE(std::move(w).finish().ok());
    t.write_blocks({{0, 9, 0, 8, 0, 0, 0, first_end, 0, 0, 2, {}}, {9, 13, 9, 13, 0, 0, first_end, second_end, 0, 0, 2, {}}});
    t.mark_removed(0);
  };
  Tape full("**bold x\nnext"), ranges("**bold x\nnext"), ends("**bold x\nnext");
  build(full);
  build(ranges);
  build(ends);
  const std::string blocks_before = test::read_file(ranges.dir / "blocks");
  ASSERT_TRUE(compact_tape(full.dir.path(), flag()).ok());
  auto len = compact_tape(ranges.dir.path(), flag(), true);
  ASSERT_TRUE(len.ok()) << len.error().message;
  EXPECT_EQ(*len, 12u);
  EXPECT_EQ(ranges.body(), full.body());
  EXPECT_EQ(ranges.spans(), full.spans());
  EXPECT_EQ(test::read_file(ranges.dir / "blocks"), blocks_before);
  // "block-bodies" holds two 8-byte little-endian numbers for each block, the new start and end:
  // here 0, 7, 7 and 12, 32 bytes in all.
  std::string expect;
  for (const auto& b : full.blocks())
    for (uint64_t v : {b.body_start, b.body_end})
      for (int k = 0; k < 8; ++k) expect.push_back(static_cast<char>(v >> (8 * k)));
  EXPECT_EQ(test::read_file(ranges.dir / "block-bodies"), expect);
  EXPECT_EQ(test::names_in(ranges.dir.path()),
            (std::set<std::string>{"block-bodies", "blocks", "body", "source.md", "spans"}));

  // With "block-ends" beside it, the old body ends come from there, not from "blocks" (whose
  // ends are wrong here), and the file goes with the other working files.
  std::vector<BlockRecord> records = ends.blocks();
  // One 8-byte little-endian number for each block, its old body end: 9, then 14.
  std::string ends_file;
  for (auto& b : records) {
    for (int k = 0; k < 8; ++k) ends_file.push_back(static_cast<char>(b.body_end >> (8 * k)));
    b.body_end = 0;
  }
  ends.write_blocks(records);
  ends.dir.write("block-ends", ends_file);
  auto by_ends = compact_tape(ends.dir.path(), flag(), true);
  ASSERT_TRUE(by_ends.ok()) << by_ends.error().message;
  EXPECT_EQ(*by_ends, 12u);
  EXPECT_EQ(ends.body(), full.body());
  EXPECT_EQ(ends.spans(), full.spans());
  EXPECT_EQ(test::read_file(ends.dir / "block-bodies"), expect);
  EXPECT_EQ(test::names_in(ends.dir.path()),
            (std::set<std::string>{"block-bodies", "blocks", "body", "source.md", "spans"}));
}

TEST(CompactTape, KeepsATaskMarkerForTheScanToDrop) {
  Tape t("- [ ] [x] done");
  auto w = t.writer();
  // Starts after "- ", so the body begins with the marker itself. No span is marked, and
  // compaction must not drop "[ ]" on its own account.
  ASSERT_TRUE(w.copy_source(*t.source, 2, 14).ok());
  ASSERT_TRUE(w.push_separator(14).ok());
  const uint64_t end = w.body_length();
  ASSERT_TRUE(std::move(w).finish().ok());
  t.write_blocks({{0, 14, 2, 14, 0, 1, 0, end, 0, 0, 2, {}}});
  ASSERT_TRUE(compact_tape(t.dir.path(), flag()).ok());
  EXPECT_EQ(t.body(), std::string("[ ] [x] done\0", 13));
}

TEST(CompactTape, ShortBlocksFileIsEmptyAndAnExistingFolderFails) {
  Tape t("abc");
  auto w = t.writer();
  ASSERT_TRUE(w.copy_source(*t.source, 0, 3).ok());
  ASSERT_TRUE(w.push_separator(3).ok());
  ASSERT_TRUE(std::move(w).finish().ok());
  // One byte short of a 120-byte record, so the file holds no whole record and comes out empty.
  t.dir.write("blocks", std::string(119, '\1'));
  ASSERT_TRUE(compact_tape(t.dir.path(), flag()).ok());
  EXPECT_EQ(std::filesystem::file_size(t.dir / "blocks"), 0u);
  EXPECT_EQ(t.body(), std::string("abc\0", 4));  // spans after the last block are still copied

  std::filesystem::create_directory(t.dir / "compact");
  auto again = compact_tape(t.dir.path(), flag());
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().code, "io-error");
}

// The writes a scan makes, small and large, with a copy of another file between them: written
// behind or not, the file holds the same bytes, and a file written over is cut where they end.
TEST(BufferedWriter, WritingBehindLeavesTheSameBytes) {
  test::TempDir dir{"kova-behind"};
  // The pattern repeats after 23 letters, "a" to "w", so a copy from a wrong offset shows, and it
  // has no "x", the filler of the old file below.
  std::string other(100000, '\0');
  for (size_t i = 0; i < other.size(); ++i) other[i] = static_cast<char>('a' + i % 23);
  const auto other_path = dir.write("other", other);
  // Sizes one below, at and one above 64 KiB and 1 MiB, mixed with tiny ones so that large writes
  // also meet a buffer that is partly full.
  const std::vector<size_t> sizes = {1,       7,       65535, 1,       65536, 65537, 40, 200000,
                                     3,       1048575, 1,     1048576, 120,   1048577, 9, 3000000, 65530};
  std::string expected;
  for (const bool behind : {false, true}) {
    const auto path = dir / (behind ? "behind" : "plain");
    // The writes and the copy come to 6678048 bytes, so close() has to cut off more than a million
    // old "x" bytes.
    dir.write(behind ? "behind" : "plain", std::string(8000000, 'x'));  // longer than what is written
    auto w = take(tape::BufferedWriter::overwrite(path));
    if (behind) w.write_behind();
    std::string want;
    for (size_t k = 0; k < sizes.size(); ++k) {
      std::string piece(sizes[k], static_cast<char>('A' + k));
      ASSERT_TRUE(w.write(piece).ok());
      want += piece;
      // The copy takes 70000 bytes from offset 10 and must land after the six pieces written so
      // far, including what is still buffered or on its way.
      if (k == 5) {
        const int fd = ::open(other_path.c_str(), O_RDONLY);
        ASSERT_TRUE(w.copy_from(fd, 10, 70000).ok());
        ::close(fd);
        want += other.substr(10, 70000);
      }
      if (k == 8) ASSERT_TRUE(w.flush().ok());
    }
    ASSERT_TRUE(w.close().ok());
    EXPECT_EQ(test::read_file(path), want) << (behind ? "behind" : "plain");
    if (behind) EXPECT_EQ(want, expected);
    expected = want;
  }
}

// A write the thread could not make is not lost: a later call returns it.
TEST(BufferedWriter, AFailedWriteBehindIsReturnedByALaterCall) {
  // On Linux /dev/full can be opened, but each write to it fails for lack of space.
  tape::BufferedWriter w(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  w.write_behind();
  const std::string piece(1000, 'z');
  bool failed = false;
  // Small pieces are buffered first, so the error may surface many calls later. 300000 bytes are
  // far more than 64 KiB, and close() is the last call that can return it.
  for (int i = 0; i < 300 && !failed; ++i) failed = !w.write(piece).ok();
  if (!failed) failed = !w.close().ok();
  EXPECT_TRUE(failed);
}

TEST(TapeWriter, CopiesAPreviousBodyWithItsSpansShifted) {
  Tape prev("one &amp; two\nthree");
  {
    auto w = prev.writer();
    ASSERT_TRUE(w.copy_source(*prev.source, 0, 4).ok());
    ASSERT_TRUE(w.push_text("&", 4, 9).ok());
    ASSERT_TRUE(w.copy_source(*prev.source, 9, 13).ok());
    ASSERT_TRUE(w.push_separator(13).ok());
    w.set_code_flag(true);
    ASSERT_TRUE(w.copy_source(*prev.source, 14, 19).ok());
    w.set_code_flag(false);
    ASSERT_TRUE(w.push_separator(19).ok());
    ASSERT_TRUE(std::move(w).finish().ok());
  }
  const std::string prev_body = prev.body();
  ASSERT_EQ(prev_body, std::string("one & two\0three\0", 16));
  auto cursor = tape::open_body_cursor(prev.dir.path(), flag());
  ASSERT_TRUE(cursor.ok());

  Tape next("xx");
  auto w = next.writer();
  ASSERT_TRUE(w.copy_source(*next.source, 0, 2).ok());
  // The arguments are the previous body range and a shift for its source offsets: "three" was
  // source 14 to 19 and becomes 114 to 119, with its code flag kept.
  ASSERT_TRUE(w.copy_previous_body(*cursor, 10, 16, 100).ok());  // a later block first: a jump ahead
  // Starts inside a span: of "one ", body 0 to 4, just the last two bytes are taken, so the source
  // range is cut to 2 to 4 as well and becomes 102 to 104.
  ASSERT_TRUE(w.copy_previous_body(*cursor, 2, 10, 100).ok());   // then back: the binary search
  ASSERT_TRUE(std::move(w).finish().ok());
  EXPECT_EQ(next.body(), std::string("xxthree\0e & two\0", 16));
  EXPECT_EQ(next.spans(), (std::vector<SpanEntry>{{0, 2, 0, 2, V},
                                                  {2, 7, 114, 119, V | C},
                                                  {7, 8, 119, 119, 0},
                                                  {8, 10, 102, 104, V},
                                                  {10, 11, 104, 109, 0},
                                                  {11, 15, 109, 113, V},
                                                  {15, 16, 113, 113, 0}}));
}

}  // namespace
}  // namespace kova::writing_stats
