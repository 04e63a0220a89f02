/*
 * Checks the lowest layer of the export: appends counted against a size limit, a cancel flag and a
 * clock, and the escaping, base64 and quoting used with them. OutputFixture joins a file
 * descriptor, a buffered writer and the output under test, and shares its cancel flag with the
 * deadline. Appends return nothing on success and a message on failure. Tests of limits look at
 * counters and messages, while tests of content flush and read the file back.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "document_export/html_output.h"
#include "temp_dir.h"

namespace kova::test {
namespace {

namespace de = document_export;

// An output into a file of a temporary folder, or into /dev/null for the big appends.
struct OutputFixture {
  // Members are initialized in the order they are declared below, so dir exists before fd opens a
  // file in it, and fd is open before writer takes it. Reordering them breaks this.
  explicit OutputFixture(bool to_null = false)
      : fd(to_null ? ::open("/dev/null", O_WRONLY) : ::open((dir / "out.html").c_str(), O_WRONLY | O_CREAT, 0600)) {}
  ~OutputFixture() { ::close(fd); }
  // Flushes first, since bytes may still sit in the writer's buffer. Use it only with the file
  // form: with /dev/null no out.html is created.
  std::string flushed() {
    (void)writer.flush();
    return read_file(dir / "out.html");
  }
  TempDir dir;
  int fd;
  std::atomic<bool> cancel{false};
  atomic_file::BufferedWriter writer{fd};
  de::HtmlOutput out{writer, de::ExportDeadline{&cancel, de::Clock::now()}};
};

// 127 appends of 1,048,576 bytes and one of 1,048,575 make 134,217,727, one below the limit. "ab"
// would go one over and is refused whole, then "z" lands exactly on it. An empty append passes
// even when the output is full.
TEST(HtmlOutput, AnAppendReachingTheLimitExactlyPassesAndTheNextFails) {
  OutputFixture f(true);
  const std::string mib(1 << 20, 'x');
  for (int i = 0; i < 127; ++i) ASSERT_EQ(de::check_html_size(f.out, mib), std::nullopt);
  ASSERT_EQ(de::check_html_size(f.out, std::string((1 << 20) - 1, 'y')), std::nullopt);
  EXPECT_EQ(de::check_html_size(f.out, "ab"), std::optional<std::string>(de::kHtmlTooLarge));
  EXPECT_EQ(f.out.written, 134217727u) << "a refused append adds nothing";
  EXPECT_EQ(de::check_html_size(f.out, "z"), std::nullopt);
  EXPECT_EQ(f.out.written, 134217728u);
  EXPECT_EQ(de::check_html_size(f.out, "z"), std::optional<std::string>(de::kHtmlTooLarge));
  EXPECT_EQ(de::check_html_size(f.out, ""), std::nullopt);
  // A long document's page may be larger: the entry raises the bound with the document.
  f.out.limit = 134217728u + 3;
  EXPECT_EQ(de::check_html_size(f.out, "abc"), std::nullopt);
  EXPECT_EQ(de::check_html_size(f.out, "d"), std::optional<std::string>(de::kHtmlTooLarge));
}

TEST(HtmlOutput, ACancelledExportFailsAtTheNextAppendBeforeTheTimeLimit) {
  OutputFixture f;
  f.out.deadline.started = de::Clock::now() - std::chrono::seconds(61);
  EXPECT_EQ(de::check_html_size(f.out, "a"), std::optional<std::string>(de::kHtmlTimeout));
  f.cancel = true;
  // Both causes hold now, and the cancel message wins over the timeout.
  EXPECT_EQ(de::check_html_size(f.out, "a"), std::optional<std::string>("窗口映射已过期"));
  EXPECT_EQ(f.out.written, 0u);
  const auto s = f.out.deadline.started;
  f.cancel = false;
  // Exactly 60 seconds still passes, while 61 failed above. The flag is cleared first, or it would
  // be reported instead.
  EXPECT_EQ(de::check_html_deadline(f.out, s + std::chrono::seconds(60)), std::nullopt);
}

TEST(HtmlOutput, AppendsReadTheClockEvery256thAndTheCancelFlagEachTime) {
  OutputFixture f(true);
  ASSERT_EQ(de::check_html_size(f.out, "a"), std::nullopt);
  // The append above has already read the clock, so this late start goes unnoticed until the next
  // reading.
  f.out.deadline.started = de::Clock::now() - std::chrono::seconds(61);
  // The cap of 1000 in the loop below ends it even if no append ever fails.
  int passed = 0;
  std::optional<std::string> e;
  while (!(e = de::check_html_size(f.out, "a")) && passed < 1000) ++passed;
  EXPECT_EQ(e, std::optional<std::string>(de::kHtmlTimeout));
  EXPECT_EQ(passed, 255) << "the late clock is read at the 256th append";
  // With a fresh start time the clock can no longer be the cause, so the failures below come from
  // the flag alone.
  f.out.deadline.started = de::Clock::now();
  f.out.unclocked = 0;
  ASSERT_EQ(de::check_html_size(f.out, "a"), std::nullopt);
  f.cancel = true;
  EXPECT_EQ(de::check_html_size(f.out, "a"), std::optional<std::string>("窗口映射已过期")) << "at the very next append";
  EXPECT_EQ(de::check_html_deadline_often(f.out), std::optional<std::string>("窗口映射已过期"));
}

TEST(HtmlOutput, EscapingReplacesOnlyItsCharactersPerMode) {
  struct Case {
    std::string in;
    de::EscapeMode mode;
    std::string out;
  } cases[] = {
      {"a<b>&c", de::EscapeMode::Text, "a&lt;b&gt;&amp;c"},
      {"\"q\" 'a'", de::EscapeMode::Text, "\"q\" 'a'"},
      {"\"q\" 'a'", de::EscapeMode::Attribute, "&quot;q&quot; 'a'"},
      {"\x01\t plain", de::EscapeMode::Attribute, "\x01\t plain"},
      {"", de::EscapeMode::Text, ""},
  };
  for (const auto& c : cases) {
    OutputFixture f;
    ASSERT_EQ(de::escape_html_into(f.out, c.in, c.mode), std::nullopt);
    EXPECT_EQ(f.flushed(), c.out) << c.in;
  }
}

TEST(HtmlOutput, LongTextEscapesInChunksThatEndOnCharacterBoundaries) {
  std::string text;
  while (text.size() < 70000) text += "中";  // three bytes each
  // 23,334 characters of three bytes are already 70,002 bytes. A cut at 65,536 would fall one byte
  // into a character, as 65,535 is 3 times 21,845.
  text.resize(70002);
  for (bool with_special : {false, true}) {
    OutputFixture f;
    std::vector<size_t> log;
    f.out.append_log = &log;
    std::string input = text;
    // Replaces one whole character by three "<", so the input keeps its length and its boundaries.
    // Chunks are measured before escaping, hence the same first cut.
    if (with_special) input[3] = '<', input[4] = '<', input[5] = '<';
    ASSERT_EQ(de::escape_html_into(f.out, input, de::EscapeMode::Text), std::nullopt);
    ASSERT_EQ(log.size(), 2u);
    const size_t first = with_special ? log[0] - 9 : log[0];  // three "<" grew by 3 bytes each
    EXPECT_EQ(first, 65535u) << "65,536 moved back to a character start";
    const std::string got = f.flushed();
    EXPECT_EQ(got.size(), 70002u + (with_special ? 9 : 0));
  }
}

TEST(HtmlOutput, DataUrlsJoinPiecesIntoOneBase64) {
  struct Case {
    std::string bytes;
    std::string encoded;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"\xff\xfe\xfd", "//79"},
  };
  for (const auto& c : cases) {
    OutputFixture f;
    ASSERT_EQ(de::push_data_url(f.out, "image/png", c.bytes), std::nullopt);
    EXPECT_EQ(f.flushed(), "data:image/png;base64," + c.encoded);
  }
  // 12,288 is a multiple of 3: two pieces encode like one.
  std::string big(12288 + 5, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  OutputFixture f;
  std::vector<size_t> log;
  f.out.append_log = &log;
  ASSERT_EQ(de::push_data_url(f.out, "image/gif", big), std::nullopt);
  // The sizes are "data:", the media type, ";base64,", then 12,288 bytes as 16,384 characters and
  // the last 5 bytes as 8. Five bytes leave two over a multiple of 3, so there is a single "=".
  EXPECT_EQ(log, (std::vector<size_t>{5, 9, 8, 16384, 8}));
  const std::string got = f.flushed();
  EXPECT_EQ(got.find('='), got.size() - 1) << "padding only at the very end";
}

TEST(HtmlOutput, NotesKeepEachTextOnceInFirstOrder) {
  de::ExportNotes notes;
  static const char* a = "甲";
  std::string b_copy = "乙";
  de::push_notice(notes, a);
  de::push_notice(notes, "乙");
  de::push_notice(notes, b_copy.c_str());  // same bytes, another address
  de::push_notice(notes, a);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_STREQ(notes[0], "甲");
  EXPECT_STREQ(notes[1], "乙");
}

// The space after each hex escape ends it. Without it "\2c B" would read as one escape, because B
// is a hex digit too.
TEST(QuoteCssString, KeepsLettersDigitsSpacesAndDashesAndEscapesTheRest) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"A,B", "\"A\\2c B\""},
      {"Noto Sans CJK SC", "\"Noto Sans CJK SC\""},
      {"微软雅黑", "\"微软雅黑\""},
      {"a\"b\\c", "\"a\\22 b\\5c c\""},
      {"x;}</style>", "\"x\\3b \\7d \\3c \\2f style\\3e \""},
      {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(de::quote_css_string(c.in), c.out) << c.in;
  EXPECT_EQ(de::quote_css_string(std::string(300, 'f')), "\"" + std::string(256, 'f') + "\"");
}

TEST(FindClosingBrace, CountsFromTheOpeningBraceThroughTheFirstClosingOne) {
  // The input starts after the opening brace, which still counts as one: 1 + 9 characters + the
  // closing brace gives 11. Braces are not nested, so "a{b}c}" ends at its first closing one,
  // giving 5.
  EXPECT_EQ(html_export::find_closing_brace("width=50%}"), std::optional<size_t>(11));
  EXPECT_EQ(html_export::find_closing_brace("}"), std::optional<size_t>(2));
  EXPECT_EQ(html_export::find_closing_brace("a{b}c}"), std::optional<size_t>(5));
  EXPECT_EQ(html_export::find_closing_brace("open"), std::nullopt);
  EXPECT_EQ(html_text::decode_entities_owned("a&amp;b&#x4e2d;&unknown;"), "a&b中&unknown;");
}

}  // namespace
}  // namespace kova::test
