/*
 * Exercises byte reads over a document stitched together from an original file and an append-only
 * added file. Edits put their text in the added file, so one read may cross both, and the tests
 * damage either file on disk to see how the read fails. A changed size or modification time of the
 * original fails the read or a later check, while a shortened added file shows up as an early end.
 * The remaining tests cover when backing files are deleted, reading in fixed steps, and finding
 * records in a span file.
 */
#include "text_document/chunk_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "text_document/tape.h"
#include "text_fixture.h"

namespace kova::text_document {
namespace {

using test::TempDir;
using test::TextFixture;

TEST(ChunkReader, RangesAtAndPastTheEnd) {
  TextFixture f("hello");
  f.replace(5, 5, " world");
  // The document is 11 bytes, 5 original and 6 added. Starting exactly at 11 is a valid empty
  // read, while 12 is an error. A count that runs past the end is cut to what is left, so 3 with
  // 100 gives the 8 bytes from 3 to 11.
  auto at_end = chunk_reader::read_range(f.tree, 11, 4);
  ASSERT_TRUE(at_end.ok());
  EXPECT_EQ(*at_end, "");
  auto past = chunk_reader::read_range(f.tree, 12, 1);
  ASSERT_FALSE(past.ok());
  EXPECT_EQ(past.error().code, "invalid-read-range");
  EXPECT_EQ(past.error().message, "读取位置越界：12 > 11");
  auto cut = chunk_reader::read_range(f.tree, 3, 100);
  ASSERT_TRUE(cut.ok());
  EXPECT_EQ(*cut, "lo world");
  EXPECT_EQ(*chunk_reader::byte_at(f.tree, 4), std::optional<unsigned char>('o'));
  EXPECT_EQ(*chunk_reader::byte_at(f.tree, 11), std::nullopt);
}

TEST(ChunkReader, ChangedOriginalFailsWhileAddedStillReads) {
  struct Change {
    const char* name;
    void (*apply)(const std::filesystem::path&);
  };
  const Change changes[] = {
      {"size", [](const std::filesystem::path& p) { std::filesystem::resize_file(p, 20); }},
      {"cut short", [](const std::filesystem::path& p) { std::filesystem::resize_file(p, 1); }},
      {"time",
       [](const std::filesystem::path& p) {
         // The access time is left alone and the modification time becomes 1000 seconds after the
         // epoch. The size stays 10, so only the time can give this change away.
         struct timespec t[2] = {{0, UTIME_OMIT}, {1000, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, 0), 0);
       }},
  };
  for (const auto& c : changes) {
    TextFixture f("0123456789");
    f.replace(10, 10, "tail");
    c.apply(f.dir / "raw");
    auto r = chunk_reader::read_range(f.tree, 0, 3);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().code, "io-error");
    EXPECT_EQ(r.error().message, "original file changed while reading immutable session snapshot");
    // Bytes 10 to 14 lie wholly in the added piece, so the altered original must not spoil them.
    auto added = chunk_reader::read_range(f.tree, 10, 4);
    ASSERT_TRUE(added.ok()) << c.name;
    EXPECT_EQ(*added, "tail");
    // Compared only after the read, the change fails it the same way; a deferred comparison
    // fails the check that follows (and a read cut short at once).
    char buf[4];
    auto after = chunk_reader::read_range_into(f.tree, 0, buf, 3, chunk_reader::StampCheck::After);
    ASSERT_FALSE(after.ok()) << c.name;
    EXPECT_EQ(after.error().code, "io-error") << c.name;
    EXPECT_EQ(after.error().message, "original file changed while reading immutable session snapshot");
    auto deferred = chunk_reader::read_range_into(f.tree, 0, buf, 3, chunk_reader::StampCheck::Deferred);
    // The grown and the re-timed file still hold bytes 0 to 3, so a deferred read may succeed on
    // them; a caller must make this call before relying on the buffer.
    auto later = chunk_reader::check_original_unchanged(f.tree);
    ASSERT_FALSE(deferred.ok() && later.ok()) << c.name;
    EXPECT_EQ((deferred.ok() ? later.error() : deferred.error()).message,
              "original file changed while reading immutable session snapshot")
        << c.name;
  }
  TextFixture f("0123456789");
  char buf[10];
  for (auto check : {chunk_reader::StampCheck::After, chunk_reader::StampCheck::Deferred}) {
    auto unchanged = chunk_reader::read_range_into(f.tree, 2, buf, 10, check);
    ASSERT_TRUE(unchanged.ok());
    EXPECT_EQ(std::string_view(buf, *unchanged), "23456789");
  }
  EXPECT_TRUE(chunk_reader::check_original_unchanged(f.tree).ok());
}

TEST(ChunkReader, TruncatedAddedFileIsUnexpectedEof) {
  TextFixture f("x");
  f.replace(1, 1, "abcdef");
  // The piece still claims 6 added bytes but 3 remain, so a read of all 7 document bytes runs dry
  // after 4.
  std::filesystem::resize_file(f.dir / "added", 3);
  auto r = chunk_reader::read_range(f.tree, 0, 7);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "unexpected-eof");
  EXPECT_EQ(r.error().message, "分段正文在 Piece 区间内提前结束");
}

TEST(AddedStoreTest, AppendsReturnTheirOffsets) {
  TempDir dir;
  auto store = AddedStore::open(dir / "added");
  ASSERT_TRUE(store.ok());
  EXPECT_EQ(*(*store)->append("ab"), 0u);
  EXPECT_EQ(*(*store)->append("cde"), 2u);
  EXPECT_EQ((*store)->length(), 5u);
  EXPECT_TRUE((*store)->sync().ok());
  EXPECT_EQ(test::read_file(dir / "added"), "abcde");

  // Five bytes are already stored, so the piece starts at 5, is 4 long and records 2 line breaks.
  auto piece = (*store)->append_piece("a\nb\n");
  ASSERT_TRUE(piece.ok());
  ASSERT_TRUE(piece->has_value());
  EXPECT_EQ(**piece, (Piece{{PieceBuffer::Added, 5, 4}, 2}));
  // Empty text succeeds without a piece and the length stays 9, so callers must tell this result
  // from a failure.
  auto none = (*store)->append_piece("");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  EXPECT_EQ((*store)->length(), 9u);
  EXPECT_EQ(std::filesystem::file_size(dir / "added"), 9u);
}

TEST(AddedStoreTest, ReopenKeepsLengthAndReadOnlyStoresRefuseAppends) {
  TempDir dir;
  { ASSERT_TRUE((*AddedStore::open(dir / "added"))->append("xyz").ok()); }
  auto again = AddedStore::open(dir / "added");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ((*again)->length(), 3u);
  auto ro = AddedStore::open_existing(dir / "added");
  ASSERT_TRUE(ro.ok());
  auto w = (*ro)->append("q");
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error().code, "io-error");
  EXPECT_FALSE(AddedStore::open_existing(dir / "missing").ok());
}

TEST(AddedStoreTest, DiscardKeepsRetainedFilesAndDeletesTemporaryOnes) {
  TempDir dir;
  { auto kept = AddedStore::open(dir / "added"); }
  EXPECT_TRUE(std::filesystem::exists(dir / "added"));
  {
    // A store keeps its file by default; clearing retain makes its destruction at the end of this
    // scope delete the file.
    auto temp = AddedStore::open(dir / "scratch");
    (*temp)->set_retain(false);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "scratch"));
}

TEST(SegmentedDocumentTest, TemporaryOriginalIsDeletedWithItsLastReference) {
  TempDir dir;
  const auto path = dir.write("baseline", "abc");
  {
    // The second argument is the number of leading bytes to leave out: 3 bytes on disk less 1 give
    // a length of 2.
    auto doc = document_files::open_for_read(path, 1);
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ((*doc)->length(), 2u);
    (*doc)->set_temporary_path(path);
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  auto missing = document_files::open_for_read(dir / "nope", 0);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, "open-failed");
  EXPECT_EQ(missing.error().message.rfind("打开分段文档失败：", 0), 0u);
}

TEST(SnapshotReaderTest, ReadsInCallerSizedSteps) {
  TextFixture empty;
  SnapshotReader r0(empty.tree);
  char buf[4];
  EXPECT_EQ(*r0.read(buf, 4), 0u);

  TextFixture f("01234");
  f.replace(5, 5, "56789");
  SnapshotReader r(f.tree);
  std::string got;
  std::vector<size_t> steps;
  for (;;) {
    auto n = r.read(buf, 4);
    ASSERT_TRUE(n.ok());
    steps.push_back(*n);
    if (*n == 0) break;
    got.append(buf, *n);
  }
  // The second step joins byte 4 of the original to 3 bytes of the added piece, so steps are not
  // cut at piece borders. The final 0 marks the end and is not an error.
  EXPECT_EQ(steps, (std::vector<size_t>{4, 4, 2, 0}));
  EXPECT_EQ(got, "0123456789");
}

TEST(SnapshotReaderTest, ReadingErrorsBecomeIoErrorsWithTheSameText) {
  TextFixture f("0123456789");
  std::filesystem::resize_file(f.dir / "raw", 3);
  SnapshotReader r(f.tree);
  char buf[8];
  auto n = r.read(buf, 8);
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().code, "io-error");
  EXPECT_EQ(n.error().message, "original file changed while reading immutable session snapshot");
}

std::string span_file(const std::vector<tape::Record>& records) {
  std::string out;
  for (const auto& rec : records) {
    for (uint64_t v : rec) {
      // Writes the low byte first, so each five-value record takes 40 bytes.
      for (int b = 0; b < 8; ++b) out.push_back(static_cast<char>((v >> (8 * b)) & 0xFF));
    }
  }
  return out;
}

TEST(SpanLookup, FindsTheFirstRecordPastThePosition) {
  TempDir dir;
  auto empty = tape::open_spans_at(dir.write("empty", ""), 9);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->count, 0u);
  EXPECT_EQ(empty->record, tape::Record{});
  EXPECT_EQ(empty->reader->position(), 0u);

  const std::vector<tape::Record> recs = {{1, 5, 0, 0, 0}, {2, 9, 0, 0, 0}, {3, 14, 0, 0, 0}};
  const auto path = dir.write("spans", span_file(recs) + "xyz");  // a trailing partial record
  struct Case {
    uint64_t k;
    tape::Record want;
    uint64_t reader_at;
  };
  // A record matches when its second value is strictly greater than k: 9 passes over {2, 9} and
  // lands on {3, 14}. The reader is left just after the record found, at 40 for the first and 80
  // for the second. With none found it stands at 120 and the record is all zeros. The 3 trailing
  // bytes are not counted as a record.
  const std::vector<Case> cases = {
      {9, recs[2], 120}, {4, recs[0], 40}, {5, recs[1], 80}, {14, tape::Record{}, 120}, {100, tape::Record{}, 120}};
  for (const auto& c : cases) {
    auto r = tape::open_spans_at(path, c.k);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->count, 3u);
    EXPECT_EQ(r->record, c.want) << c.k;
    EXPECT_EQ(r->reader->position(), c.reader_at) << c.k;
  }
  EXPECT_EQ(tape::open_spans_at(dir / "missing", 0).error().code, "io-error");
}

}  // namespace
}  // namespace kova::text_document
