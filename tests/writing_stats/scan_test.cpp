/*
 * Checks that Markdown source is split into the expected blocks, and that the counts and files
 * made from those blocks agree however they are produced. Each scanned text is first written to a
 * temporary file and read through a StatsSource. Small case tables check the kinds and ranges that
 * scan_structure returns, then the words counted in the body that scan_document writes into a job
 * folder made beforehand. Larger generated texts compare counting during the scan with a separate
 * walk over the finished body, then run the scan into a failing write and a cancellation. URL
 * checking comes last and needs no files.
 */
#include "writing_stats/scan.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "stats_fixture.h"
#include "temp_dir.h"
#include "writing_stats/count.h"

namespace kova::writing_stats {
namespace {

using test_support::flag;
using test_support::take;

// Short aliases keep an expected block list on the row of its case, in source order: {T, X, T} is
// text, an excluded block, then text.
constexpr uint64_t T = kTextBlock, H = kHeadingBlock, R = kTableRow, M = kHtmlBlock, X = kExcludedBlock;

// Scans one text when constructed. The source is local to the constructor and gone afterwards, so
// tests read only the structure that was moved out of it; the temporary folder lives as long as
// the object.
struct Scanned {
  test::TempDir dir{"kova-scan"};
  Structure structure;
  explicit Scanned(const std::string& text) {
    auto source = take(StatsSource::over_file(dir.write("source.md", text), flag()));
    structure = take(scan_structure(source));
  }
  // Drops ranges and flags, so that one comparison of whole lists catches a missing, extra or
  // misplaced block as well as a wrong kind.
  std::vector<uint64_t> kinds() const {
    std::vector<uint64_t> out;
    for (const auto& b : structure.blocks) out.push_back(b.kind);
    return out;
  }
};

// Pins how lines are grouped: which join the block before them, which start their own, and which
// constructs take everything up to an end marker.
TEST(ScanStructure, ClassifiesLinesIntoBlocks) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<uint64_t> kinds;
    uint64_t headings;
  };
  // Excluded constructs differ in how many blocks they make: a fence gives one per line, so three
  // lines are {X, X, X}, while a closed comment or math block gives a single X for all its lines.
  // Without a newline after its last hyphens, front matter is read as Markdown: the first "---" is
  // a thematic break (X), and "a" over "---" is a setext heading (H).
  const std::vector<Case> cases{
      {"front matter only", "---\ntitle: x\n---\n", {}, 0},
      {"front matter without final terminator is scanned", "---\na\n---", {X, H}, 1},
      {"front matter then text", "---\na: 1\n---\nHello\n", {T}, 0},
      {"paragraph lines join", "one\ntwo\nthree\n", {T}, 0},
      {"blank line is its own block", "a\n\nb\n", {T, X, T}, 0},
      {"atx heading", "# Title\ntext\n", {H, T}, 1},
      {"seven hashes is text", "####### no\n", {T}, 0},
      {"setext heading", "Title\n=====\nbody\n", {H, T}, 1},
      {"setext dash heading", "Title\n---\n", {H}, 1},
      {"fence", "```\ncode\n```\nafter\n", {X, X, X, T}, 0},
      {"tilde fence closes only on a long run", "~~~~\n~~~\n~~~~\nx\n", {X, X, X, T}, 0},
      {"backtick run with a backtick after is text", "``` a`b\n", {T}, 0},
      {"indented code", "    code\n", {X}, 0},
      {"comment over lines", "<!-- a\nb -->\ntext\n", {X, T}, 0},
      {"toc with end marker", "<!-- toc -->\n- [a](#a)\n<!-- /toc -->\ntext\n", {X, T}, 0},
      {"toc without end marker excludes the rest", "<!-- toc -->\n- [a](#a)\n# Heading\ntext\n", {X}, 0},
      {"math block", "$$\nx^2\n$$\ntext\n", {X, T}, 0},
      {"one-line math", "$$x+y$$\n", {X}, 0},
      {"unclosed math is text", "$$\nx + y\n", {T}, 0},
      {"details are html around counted content",
       "<details><summary>S</summary>\n\nshown\n\n</details>\nafter\n", {M, X, T, X, M}, 0},
      {"details without end is html", "<details><summary>S</summary>\n", {M}, 0},
      {"thematic break", "a\n\n***\n\nb\n", {T, X, X, X, T}, 0},
      {"spaced hyphens are list markers", "- - -\n", {T}, 0},
      {"table", "| a | b |\n|---|:-:|\n| 1 | 2 |\n\nx\n", {R, R, X, T}, 0},
      {"pipe without delimiter row is text", "a | b\nc\n", {T}, 0},
      {"reference definition", "[a]: https://x.test\ntext\n", {X, T}, 0},
      {"reference definition with title line", "[a]:\n  https://x.test\n  \"T\"\ntext\n", {X, T}, 0},
      {"definition cannot interrupt a paragraph", "text\n[a]: https://x.test\n", {T}, 0},
      {"html block runs to a blank line", "<div>\n<p>x</p>\n</div>\n\ntext\n", {M, X, T}, 0},
      {"inline tag alone on its line is html", "<span>\n", {M}, 0},
      {"inline tag with text is text", "<span>x</span> y\n", {T}, 0},
      {"list items are blocks of their own", "- a\n- b\n", {T, T}, 0},
      {"quote lines join", "> a\n> b\n", {T}, 0},
      {"an item's lines join", "- a\n  b\n  c\n", {T}, 0},
      {"an item's lazy line joins", "1. a\nb\n", {T}, 0},
      {"a nested item's lines join", "- a\n  - b\n    c\n", {T, T}, 0},
      {"an item's lines in a quote join", "> - a\n>   b\n", {T}, 0},
      {"the next item starts a block", "- a\n  b\n- c\n  d\n", {T, T}, 0},
      {"a quote interrupts an item", "- a\n> b\n", {T, T}, 0},
      {"unclosed textarea runs to the end", "<textarea>\nx\n\n# H\n", {M}, 0},
  };
  for (const auto& c : cases) {
    Scanned s(c.text);
    EXPECT_EQ(s.kinds(), c.kinds) << c.name;
    EXPECT_EQ(s.structure.headings, c.headings) << c.name;
  }
}

// Checks the part of a block left as content once its markers are taken off, and what the flags
// hold for its kind.
TEST(ScanStructure, ContentRanges) {
  struct Case {
    std::string text;
    size_t block;
    std::string content;
    uint64_t flags;
  };
  // A closing run of hashes is dropped from "## Title ##", but "#b" stays because it is attached
  // to a word. "[!NOTE]" is removed up to the space after it, while the lower-case form stays as
  // text. For a table row the flags value is the number of cells, here 2, and the content keeps
  // its pipes.
  const std::vector<Case> cases{
      {"## Title ##\n", 0, "Title", 0},
      {"# a #b\n", 0, "a #b", 0},
      {"> [!NOTE] Mind\n", 0, " Mind", kQuoteFlag},
      {"> [!note] Mind\n", 0, "[!note] Mind", kQuoteFlag},
      {"[^1]: The note\n", 0, "The note", 0},
      {"- - -\n", 0, "-", kListFlag},
      {"1. item\n   more\n", 0, "item\n   more", kListFlag},
      {"| a | b |\n|---|---|\n", 0, "| a | b |", 2},
  };
  for (const auto& c : cases) {
    Scanned s(c.text);
    // Has to stop the test rather than only record a failure, as the next line indexes the block.
    ASSERT_GT(s.structure.blocks.size(), c.block) << c.text;
    const auto& b = s.structure.blocks[c.block];
    // The range is in bytes of the source with its end excluded, so the length given to substr is
    // the difference of the two.
    EXPECT_EQ(c.text.substr(b.content_start, b.content_end - b.content_start), c.content) << c.text;
    EXPECT_EQ(b.flags, c.flags) << c.text;
  }
}

// The whole scan and its count: words of what the counting sees.
uint64_t words_of(const std::string& text) {
  test::TempDir dir{"kova-scan-doc"};
  auto source = take(StatsSource::over_file(dir.write("source.md", text), flag()));
  const auto folder = dir / "job";
  std::filesystem::create_directories(folder);
  auto r = take(scan_document(source, folder, std::nullopt));
  // The scan must not leave an entry named "structure" in the job folder when it returns.
  EXPECT_FALSE(std::filesystem::exists(folder / "structure"));
  // Counts the body from 0 to its full length in one range. Only the total matters here, so the
  // callback for block ends ignores them.
  auto c = take(count::count_body_range(folder, 0, r.body_length, {}, flag(), count::ignore_block_end));
  return c.words;
}

// Checks the scan through its word total, which shifts when a block is wrongly kept, dropped or
// taken for code.
TEST(ScanDocument, CountsOnlyTheVisibleText) {
  struct Case {
    const char* name;
    std::string text;
    uint64_t words;
  };
  // Totals are chosen so that a misread shows. In "paragraph of the outer item", a, b and the five
  // words c to g make 7; taken for code, the paragraph would leave 2. The table has two header
  // cells, so each row adds at most two: a, b, c and d make 4, and "extra more" in a third cell is
  // left out.
  const std::vector<Case> cases{
      {"empty", "", 0},
      {"front matter left out", "---\ntitle: many words here\n---\nTwo words\n", 2},
      {"code left out", "one\n```\nlots of code here\n```\ntwo\n", 2},
      {"table row adds only its first cells", "| a | b |\n|---|---|\n| c | d | extra more |\n", 4},
      {"delimiter row adds nothing", "| a |\n|---|\n", 1},
      {"heading text counts", "# Big title\n", 2},
      {"unclosed math counts as text", "$$\nx\n", 1},
      // A paragraph after a nested list belongs to the item whose column it starts at.
      {"paragraph of the outer item", "- a\n  - b\n\n  c d e f g\n", 7},
      {"outer item under a deeper marker", "- a\n    - b\n\n    c d e f g\n", 7},
      {"inner item of three levels", "- a\n  - b\n    - c\n\n    d e f g h\n", 8},
      {"ordered items", "1. a\n   1. b\n\n   c d e f g\n", 7},
      {"a sibling with a wider marker closes the first", "- a\n-    b\n\n  c d\n", 4},
      {"the list ends left of every item", "- a\n  - b\n\npara\n\n    code\n", 3},
      // An indented line goes on with the paragraph before it; only after one it is code.
      {"indented continuation", "para line one\n    indented continuation\n", 5},
      {"indented lazy line of a quote", "> quoted\n    lazy line\n", 3},
      {"indented continuation starts no heading", "para\n    # not a heading\n", 4},
      {"indented line after a heading is code", "# H\n    code here\n", 1},
      {"footnote continuation line", "x[^1]\n\n[^1]: note\n    continued here\n", 4},
      {"footnote's later paragraph", "x[^1]\n\n[^1]: note\n\n    second para\n", 4},
      {"code in a footnote", "[^1]: note\n\n        code here\n", 1},
      {"a footnote ends left of its content", "[^1]: a\n\nb\n\n    code\n", 2},
      // A script runs to its closing tag over blank lines; never closed, it is the rest of the
      // document, read as it stands.
      {"script over a blank line", "<script>\na b\n\nc d\n</script>\n\nafter\n", 1},
      {"unclosed script is the rest as text", "# T\n\nBefore.\n\n<script>\nalert(1)\n\n## Later heading\n\nLater text.\n", 9},
  };
  for (const auto& c : cases) EXPECT_EQ(words_of(c.text), c.words) << c.name;
}

// Fixes the exact bytes of the body file, the layout that the counting reads.
TEST(ScanDocument, BlocksCarryBodyRanges) {
  test::TempDir dir{"kova-scan-doc"};
  const std::string text = "# A\n\nb c\n";
  auto source = take(StatsSource::over_file(dir.write("source.md", text), flag()));
  const auto folder = dir / "job";
  std::filesystem::create_directories(folder);
  auto r = take(scan_document(source, folder, std::nullopt));
  EXPECT_EQ(r.headings, 1u);
  // "A\0" "\0" "b c\0": a blank line adds one NUL.
  EXPECT_EQ(test::read_file(folder / "body"), std::string("A\0\0b c\0", 7));
  EXPECT_EQ(r.body_length, 7u);
}

// Counted during the block pass, a first scan leaves the records and totals that the whole-body
// walk after it leaves: over several held batches of body, with text the segmenter and the word
// rules see across block ends, and not when a block too large to hold makes the tape be
// compacted afterwards.
TEST(ScanDocument, CountingInThePassLeavesWhatTheWholeBodyWalkLeaves) {
  // Grows to at least 5 << 19 bytes, which is 2,621,440 or 2.5 MiB. Tables and headings come at
  // different intervals (every 5th and every 11th line), so paragraphs of varying length end
  // against different kinds of block.
  std::string batches;
  for (int i = 0; batches.size() < (size_t{5} << 19); ++i) {
    batches += "Line " + std::to_string(i) + " don't *stop* 3.5kg well-known 中文字 e\u0301 👩\u200d💻 **x**\n";
    if (i % 5 == 0) batches += "\n| a b | c |\n|---|---|\n| d é | e |\n\n";
    if (i % 11 == 0) batches += "# Heading " + std::to_string(i) + "\n";
  }
  std::string too_large = "start here\n\n";
  // One line of 40,000 six-byte pieces, 240,000 bytes without a break, so all of it falls into a
  // single paragraph between two short ones.
  for (int i = 0; i < 40000; ++i) too_large += "w *e* ";
  too_large += "\n\nafter it\n";
  // Code holds little body, so long code blocks fill a batch with far more text than body, and
  // the longest is hashed where it is met.
  std::string long_code = "intro words\n\n";
  for (const size_t size : {size_t{800} << 10, size_t{800} << 10, size_t{800} << 10, size_t{5} << 19}) {
    long_code += "```\n";
    // The step of 16 is the byte length of the line added, newline included, so a block holds
    // exactly the size asked for: 800 << 10 is 819,200 bytes or 51,200 lines. Change the line and
    // the step together.
    for (size_t n = 0; n < size; n += 16) long_code += "code line x = 1\n";
    long_code += "```\n\nbetween *them*\n\n";
  }
  struct Case {
    const char* name;
    std::string text;
    // Whether the pass is expected to finish the count itself. Where it is false, only the body
    // and lookup files are compared.
    bool counted;
  };
  const std::vector<Case> cases{{"empty", "", true},
                                {"one block", "just two", true},
                                {"held batches", batches, true},
                                {"a block too large to hold", too_large, false},
                                {"long code blocks", long_code, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir{"kova-scan-count"};
    auto source = take(StatsSource::over_file(dir.write("source.md", c.text), flag()));
    // Both scans read the same source but write to separate folders, so their files can be
    // compared byte for byte.
    const auto walked = dir / "walked", passed = dir / "passed";
    std::filesystem::create_directories(walked);
    std::filesystem::create_directories(passed);
    // The reference: records filled in by the walk over the whole body.
    auto w = take(scan_document(source, walked, std::nullopt));
    // Counting in the pass is off unless asked for, so these records still need the walk below to
    // fill them in.
    EXPECT_FALSE(w.counted);
    auto ctx = take(count::CountedBlocks::open_in_place(walked));
    auto total = take(count::count_body_range(walked, 0, w.body_length, {}, flag(),
                                              [&](uint64_t p, uint64_t words, uint64_t visible) {
                                                return count::emit_counted_block(ctx, p, words, visible);
                                              }));
    // Must succeed before the blocks file is compared, as it ends the updates that the callback
    // made through ctx.
    ASSERT_TRUE(count::finish_counted_blocks(ctx).ok());
    auto p = take(scan_document(source, passed, std::nullopt, true));
    EXPECT_EQ(p.counted, c.counted);
    EXPECT_EQ(test::read_file(passed / "body"), test::read_file(walked / "body"));
    // Compared inside EXPECT_TRUE so that a mismatch does not print two large binary files.
    EXPECT_TRUE(test::read_file(passed / "lookup") == test::read_file(walked / "lookup"));
    // Without a finished count there are no totals or filled-in records to hold against the
    // reference; the body and lookup had to match all the same.
    if (!p.counted) continue;
    EXPECT_EQ(p.words, total.words);
    EXPECT_EQ(p.visible_chars, total.visible_chars);
    EXPECT_TRUE(test::read_file(passed / "blocks") == test::read_file(walked / "blocks"));
    // A pass that counted to the end must not leave this file beside the tape.
    EXPECT_FALSE(std::filesystem::exists(passed / "block-bodies"));
  }
}

// A first scan that counts in its pass stops as the one that does not: on a failed write of
// the records, with the same error, and when cancelled while blocks are held, with the
// cancellation, leaving nothing running.
TEST(ScanDocument, CountingInThePassFailsAsTheScanAlone) {
  std::string text;
  // Very short paragraphs make 3 MiB of source into a great many blocks, and so a great many
  // records to write.
  for (int i = 0; text.size() < (size_t{3} << 20); ++i) text += "w" + std::to_string(i) + " *e*\n\n";
  test::TempDir dir{"kova-scan-fail"};
  auto source = take(StatsSource::over_file(dir.write("source.md", text), flag()));
  for (const bool counting : {false, true}) {
    SCOPED_TRACE(counting);
    // Each mode gets its own folder, since create_symlink throws if the link is already there.
    const auto folder = dir / (counting ? "full-counting" : "full");
    std::filesystem::create_directories(folder);
    // On Linux each write to /dev/full fails with ENOSPC. The link must be in place before the
    // scan, so that opening "blocks" leads to the device.
    std::filesystem::create_symlink("/dev/full", folder / "blocks");
    auto r = scan_document(source, folder, std::nullopt, counting);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, SessionError::from_errno(ENOSPC).code);
    EXPECT_EQ(r.error().message, SessionError::from_errno(ENOSPC).message);
  }
  // Result of an undisturbed counting scan, for the runs below that finish in spite of their
  // cancel flag.
  const auto reference = [&] {
    std::filesystem::create_directories(dir / "reference");
    return take(scan_document(source, dir / "reference", std::nullopt, true));
  }();
  // Cancelled once the first records are out, while later batches are held and counted.
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    // Needs a new flag and a new source for each run: the flag is handed to the source when it is
    // opened, and one already set would cancel the next run too.
    auto cancel = flag();
    auto cancelled = take(StatsSource::over_file(dir / "source.md", cancel));
    const auto folder = dir / ("cancelled" + std::to_string(run));
    std::filesystem::create_directories(folder);
    std::atomic<bool> done{false};
    std::thread canceller([&] {
      std::error_code ec;
      while (!done && std::filesystem::file_size(folder / "blocks", ec) == 0)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      cancel->store(true);
    });
    auto r = scan_document(cancelled, folder, std::nullopt, true);
    // Set before the join, so that the thread leaves its loop even if the blocks file stays empty;
    // otherwise the join would wait forever.
    done = true;
    // The thread uses folder, done and cancel by reference, so it must end before they go out of
    // scope. Nothing between its start and this join may leave the loop early, as destroying a
    // joinable std::thread terminates the program.
    canceller.join();
    // The scan may also have ended before the flag was seen; then it counted all.
    if (r.ok()) EXPECT_EQ(r.value().words, reference.words);
    else EXPECT_EQ(r.error().code, "stats-cancelled");
  }
}

// Covers schemes that are refused, and control characters by where they stand in the URL.
TEST(SafeUrl, Schemes) {
  struct Case {
    const char* url;
    bool safe;
  };
  // Scheme names match in any letter case and after leading spaces, and an empty URL is accepted.
  // Bytes C2 85 and C2 90 are the UTF-8 forms of the control characters U+0085 and U+0090: the
  // first stands at the front and is trimmed away, the second sits between two letters and makes
  // the URL refused.
  const std::vector<Case> cases{{"https://x.test", true}, {"", true},          {" JavaScript:alert(1)", false},
                                {"vbscript:x", false},    {"DATA:text/html", false}, {"a\x01b", false},
                                {"\xC2\x85x", true} /* NEL is trimmed */, {"x\xC2\x90y", false}};
  for (const auto& c : cases) EXPECT_EQ(is_safe_url(c.url), c.safe) << c.url;
}

}  // namespace
}  // namespace kova::writing_stats
