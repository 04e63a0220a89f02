/*
 * Checks that an export body read piece by piece from a TextSource is cut exactly as the whole
 * text would be. pieces_cut_whole walks next_chunk_end over the full string as the reference,
 * pieces_read drives a PieceReader over a source, and the two lists are compared at several target
 * sizes. body_start is held against syntax::front_matter_end in the same way, and its result is
 * the offset at which reading begins. The last test puts SnapshotTextSource over a fake session
 * whose fields choose the read at which a stale revision or a cancel turns up.
 */
#include <gtest/gtest.h>

#include "app/atomic_file.h"
#include "common/syntax.h"
#include "document_export/body_reader.h"
#include "document_export/chunks.h"

namespace kova::test {
namespace {

namespace de = document_export;
namespace ms = markdown_session;

// A text that must be read piece by piece, as a snapshot is.
class PartSource final : public de::TextSource {
 public:
  // Only a view is kept, so the text must outlive the source.
  explicit PartSource(std::string_view text) : text_(text) {}
  uint64_t size() const override { return text_.size(); }
  std::optional<std::string> append(uint64_t from, uint64_t to, std::string& out) override {
    out.append(text_.substr(from, to - from));
    return std::nullopt;
  }
 private:
  std::string_view text_;
};

// The reference: the whole body in memory, each cut starting where the last piece ended.
// next_chunk_end must return more than `at`, or the loop would not end.
std::vector<std::string> pieces_cut_whole(std::string_view body, size_t target) {
  std::vector<std::string> out;
  for (size_t at = 0; at < body.size();) {
    const size_t end = de::next_chunk_end(body, at, target);
    out.emplace_back(body.substr(at, end - at));
    at = end;
  }
  return out;
}

std::vector<std::string> pieces_read(de::TextSource& source, uint64_t start, size_t target) {
  std::vector<std::string> out;
  de::PieceReader reader(source, start, target);
  uint64_t before = 0;
  for (;;) {
    auto more = reader.next();
    EXPECT_TRUE(more.ok()) << more.message();
    // The error is tested first, since a failed result has no value to read; false as the value
    // means that no piece is left.
    if (!more || !*more) break;
    // piece_at counts from `start`, not from the beginning of the source: `before` begins at 0
    // even when front matter is skipped.
    EXPECT_EQ(reader.piece_at(), before);
    before += reader.piece().size();
    out.emplace_back(reader.piece());
  }
  return out;
}

// Whole paragraphs until at least `bytes` are reached, each named by its own offset so that no two
// are alike: with the default line end the second begins at 23 and says so.
std::string paragraphs(size_t bytes, std::string_view line_end = "\n") {
  std::string out;
  while (out.size() < bytes) out += "Words of paragraph " + std::to_string(out.size()) + "." + std::string(line_end) + std::string(line_end);
  return out;
}

TEST(ExportBodyReader, PiecesReadAsTheWholeBodyIsCut) {
  const std::string fence_body = [] {
    std::string s;
    while (s.size() < 2600000) s += "code line\n\nafter a blank line\n";
    return s;
  }();
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"short", "# One\n\ntwo\n"},
      {"no final line end", paragraphs(3000) + "last"},
      {"a fence longer than a read", paragraphs(5000) + "```\n" + fence_body + "```\n\n" + paragraphs(300000)},
      {"a line longer than a read", paragraphs(2000) + std::string(1500000, 'x') + "\n\n" + paragraphs(2000)},
      {"carriage returns", paragraphs(2200000, "\r\n")},
      {"a list item that runs on", [] {
         std::string s = "- a\n\n";
         while (s.size() < 1200000) s += "  more of the item\n\n";
         return s + "after\n";
       }()},
  };
  for (const auto& c : cases) {
    for (size_t target : {size_t(64), size_t(4096), de::kTreeChunkBytes, de::kChunkBytes}) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(target));
      const auto expected = pieces_cut_whole(c.text, target);
      PartSource parts(c.text);
      EXPECT_EQ(pieces_read(parts, 0, target), expected);
      de::StringTextSource whole(c.text);
      EXPECT_EQ(pieces_read(whole, 0, target), expected);
    }
  }
}

TEST(ExportBodyReader, TheBodyStartsWhereTheFrontMatterEnds) {
  // The closing line straddling the reader's 1 MiB reads.
  const std::string straddling = "---\n" + std::string(1048576 - 4 - 1, 'k') + "\n---\nbody\n";
  // In the last case the first 1 MiB is 4 bytes of opening line, 1048571 of filler and a line end,
  // so the closing dashes begin exactly at offset 1048576.
  const std::string cases[] = {
      "",
      "---",
      "---\n",
      "---\n---\n",
      "---\nk: v\n---\n# Body\n",
      "---\r\nk: v\r\n---\r\n# Body\r\n",
      "---\nnever closed\n\n# Body\n",
      "# No front matter\n---\nk\n---\n",
      "---\n" + std::string(3000000, 'k') + "\n---\n",
      straddling,
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text.substr(0, 40));
    const auto end = syntax::front_matter_end(text);
    const uint64_t expected = end ? *end : 0;
    PartSource parts(text);
    auto start = de::body_start(parts);
    ASSERT_TRUE(start.ok());
    EXPECT_EQ(*start, expected);
    de::StringTextSource whole(text);
    EXPECT_EQ(*de::body_start(whole), expected);
    if (expected > 0) EXPECT_EQ(pieces_read(parts, *start, 4096), pieces_cut_whole(std::string_view(text).substr(expected), 4096));
  }
}

// A session answering with windows of at most 1000 bytes.
class ShortWindowSnapshots final : public de::SnapshotSession {
 public:
  explicit ShortWindowSnapshots(std::string text) : text(std::move(text)) {}
  text_document::Result<ms::SnapshotInfo> take() override { return ms::SnapshotInfo{"s", "doc", 7, text.size()}; }
  text_document::Result<ms::SourceWindow> read(const std::string&, uint64_t from, uint64_t to) override {
    ++reads;
    // Reads are numbered from 1, so a field left at 0 never matches and turns its fault off.
    if (reads == cancel_at_read && cancel) {
      cancel->store(true);
      // The guard hands the snapshot back while this read runs.
      if (released_on_cancel) return text_document::SessionError::make("snapshot-released", "文档快照已经释放");
    }
    ms::SourceWindow w;
    w.from = from;
    // A window may be shorter than asked: 100 to 4100 is answered with 100 to 1100, and the caller
    // must go on from there, four reads in all.
    w.to = std::min<uint64_t>(to, from + 1000);
    w.revision = reads == stale_read ? 8 : 7;
    w.text = text.substr(w.from, w.to - w.from);
    return w;
  }
  text_document::Result<void> release(const std::string&) override { return {}; }
  std::string text;
  int reads = 0, stale_read = 0, cancel_at_read = 0;
  bool released_on_cancel = false;
  // Not owned; points at the flag of the running case.
  std::atomic<bool>* cancel = nullptr;
};

TEST(ExportBodyReader, TheSnapshotIsReadWindowByWindowAndStopsOnACancelOrAStaleWindow) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += char('a' + i % 26);
  const struct {
    int stale_read, cancel_at_read;
    bool released_on_cancel;
    const char* failure;  // none: read
  } cases[] = {{0, 0, false, nullptr},
               {3, 0, false, de::kSnapshotIncomplete},
               {0, 2, false, de::kStaleWindow},
               {0, 2, true, de::kStaleWindow}};
  for (const auto& c : cases) {
    auto session = std::make_shared<ShortWindowSnapshots>(text);
    std::atomic<bool> cancel{false};
    session->stale_read = c.stale_read;
    session->cancel_at_read = c.cancel_at_read;
    session->released_on_cancel = c.released_on_cancel;
    session->cancel = &cancel;
    auto snap = de::request_snapshot(session, 7, std::nullopt);
    ASSERT_TRUE(snap.ok());
    de::SnapshotTextSource source(**snap, cancel);
    EXPECT_EQ(source.size(), text.size());
    // The text already there shows that append adds to `out` and does not replace it.
    std::string out = "x";
    auto e = source.append(100, 4100, out);
    if (!c.failure) {
      EXPECT_EQ(e, std::nullopt);
      EXPECT_EQ(out, "x" + text.substr(100, 4000));
      EXPECT_EQ(session->reads, 4);
    } else {
      // A cancel is reported as kStaleWindow even when the read under way failed with the
      // session's own error.
      EXPECT_EQ(e, std::optional<std::string>(c.failure));
    }
  }
}

}  // namespace
}  // namespace kova::test
