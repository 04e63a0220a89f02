// Loading a preview: file failures by key, decoding, the title, the fingerprint and what
// changes it, stored pages reused or refused, and nothing stored after a cancel.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "library/store.h"
#include "preview_support.h"
#include "temp_dir.h"

namespace th = kova::thumbnail;
namespace lib = kova::library;
using kova::test::fixed_style;
using kova::test::pixel;

namespace {

// Nothing here sets it to true, so loads that take it run to their end. It is atomic because the
// threads of the last test share it.
std::atomic<bool> g_load_never{false};

void set_mtime(const std::filesystem::path& p, std::int64_t seconds, long nanos = 0) {
  // The first entry is the access time, the second the modification time; both get the same value.
  const timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
  // An ASSERT in a helper leaves only the helper. The calling test carries on, with the failure
  // recorded.
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

th::PreviewSource source_of(const std::filesystem::path& p) {
  auto s = th::read_preview_source(p, fixed_style(), g_load_never);
  // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void. After a
  // failure the caller gets an empty source, so its own checks fail and nothing is dereferenced.
  EXPECT_TRUE(s.ok());
  return s.ok() ? std::move(*s) : th::PreviewSource{};
}

// Each call reads the file again, so two calls around a change on disk can be compared.
std::string fingerprint_of(const std::filesystem::path& p) { return source_of(p).fingerprint; }

std::string key_of(const th::PreviewOutcome& out) {
  if (const auto* m = std::get_if<kova::LocalizedMessage>(&out)) {
    // The key "app.raw" only says that the message carries free text, so the text is added to tell
    // one such message from another.
    return std::string(m->key()) + (m->key() == "app.raw" ? ":" + m->to_zh_cn_text() : "");
  }
  // Neither a message nor Unchanged leaves the finished preview.
  return std::holds_alternative<th::Unchanged>(out) ? "unchanged" : "ready";
}

void record(const std::filesystem::path& p) {
  // Both tests that look for a stored page afterwards call this before they load the document.
  auto done = lib::run_in_request([&](lib::Db& db) { return lib::record_opened(db, p); });
  ASSERT_TRUE(done.ok());
}

TEST(PreviewLoad, FileFailuresByKey) {
  kova::test::TempDir dir;
  // The folder bears a Markdown name, so only its file type can lead to the "not a file" key.
  std::filesystem::create_directories(dir / "folder.md");
  EXPECT_EQ(key_of(th::load_preview(dir / "folder.md", fixed_style(), std::nullopt, g_load_never)), "preview.notFile");
  EXPECT_EQ(key_of(th::load_preview(dir / "deleted.md", fixed_style(), std::nullopt, g_load_never)),
            "preview.inaccessible");
  // The flag is set before the call and the file exists, so the cancel alone accounts for the
  // message.
  std::atomic<bool> cancel{true};
  const auto file = dir.write("a.md", "x");
  EXPECT_EQ(key_of(th::load_preview(file, fixed_style(), std::nullopt, cancel)), "app.raw:预览请求已取消");
}

TEST(PreviewLoad, DecodeText) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  };
  // Texts with zero bytes need the explicit length. The literals are split before an "a" because
  // it is a hex digit and would be drawn into the escape before it. In UTF-16LE the bytes 2d 4e
  // are U+4E2D, e4 b8 ad in UTF-8. An odd last byte or a lone surrogate becomes one replacement
  // character. In the last case e4 b8 before "x" is no valid UTF-8, so the whole text is read as
  // GBK: e4 b8 is a pair both times, and the ad left at the end is replaced.
  const Case cases[] = {
      {"utf-8", "a\xe4\xb8\xad", "a\xe4\xb8\xad"},
      {"utf-8 mark removed", "\xef\xbb\xbfhi", "hi"},
      {"utf-16le", std::string("\xff\xfe" "a\0\x2d\x4e", 6), "a\xe4\xb8\xad"},
      {"utf-16be", std::string("\xfe\xff\0a\x4e\x2d", 6), "a\xe4\xb8\xad"},
      {"utf-16le odd byte", std::string("\xff\xfe" "a\0b", 5), "a\xef\xbf\xbd"},
      {"utf-16le lone surrogate", std::string("\xff\xfe\x00\xd8" "a\0", 6), "\xef\xbf\xbd" "a"},
      {"cut last character dropped", "ab\xe4\xb8", "ab"},
      {"gbk", "\xd6\xd0\xce\xc4", "\xe4\xb8\xad\xe6\x96\x87"},
      {"gbk with ascii", "A\xd6\xd0 B", "A\xe4\xb8\xad B"},
      {"gbk euro and bad byte", "\x80\xff", "\xe2\x82\xac\xef\xbf\xbd"},
      {"invalid inside: GBK pairs", "\xe4\xb8x\xe4\xb8\xad", "\xe6\xb6\x93x\xe6\xb6\x93\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(th::decode_text(c.bytes), c.text);
  }
  // A character cut at byte 32,768 leaves no replacement character.
  std::string han;
  while (han.size() < 40000) han += "\xe4\xb8\xad";
  // 32,768 is 10,922 x 3 + 2, so two bytes of a split character remain at the end. They are
  // dropped, which leaves 32,766.
  const std::string read = th::decode_text(std::string_view(han).substr(0, 32768));
  EXPECT_EQ(read.size(), 32766u);
  EXPECT_EQ(read.find("\xef\xbf\xbd"), std::string::npos);
}

TEST(PreviewLoad, TitlesAndPlainFiles) {
  kova::test::TempDir dir;
  {
    SCOPED_TRACE("a heading with two inner spaces");
    const auto s = source_of(dir.write("plan.md", "#  Two  \t words \n\nBody text\n"));
    // Spaces around the heading text go, and each inner run of spaces and tabs shrinks to one
    // space.
    EXPECT_EQ(s.title, "Two words");
    ASSERT_EQ(s.blocks.size(), 1u);  // the heading is not drawn
    EXPECT_EQ(th::concat_runs(std::get<th::TextBlock>(s.blocks[0]).text.runs), "Body text");
  }
  {
    SCOPED_TRACE("no heading first: the file name");
    // Only a heading that opens the document gives the title: one after text or inside a quote
    // does not count, and the name without its extension is used. The ending ".MD" is removed in
    // capitals too.
    EXPECT_EQ(source_of(dir.write("notes.markdown", "text\n\n# Late\n")).title, "notes");
    EXPECT_EQ(source_of(dir.write("Quoted.MD", "> # Quoted\n")).title, "Quoted");
    EXPECT_EQ(source_of(dir.write("empty.md", "")).title, "empty");
  }
  {
    SCOPED_TRACE("a .txt file is one code block titled by its name");
    const auto s = source_of(dir.write("notes.txt", "# not a heading\n" + std::string(5000, 'z')));
    // Unlike Markdown files, a text file keeps its extension in the title.
    EXPECT_EQ(s.title, "notes.txt");
    ASSERT_EQ(s.blocks.size(), 1u);
    const auto& t = std::get<th::TextBlock>(s.blocks[0]);
    EXPECT_TRUE(t.code);
    EXPECT_FALSE(t.quote);
    EXPECT_EQ(t.heading, 0);
    ASSERT_EQ(t.text.runs.size(), 1u);
    EXPECT_EQ(t.text.chars, 4000u);
    // The "#" line is still there, so the text did not pass through the Markdown walk. Its 16
    // characters count toward the 4,000.
    EXPECT_TRUE(t.text.runs[0].text.starts_with("# not a heading\n"));
  }
  {
    SCOPED_TRACE("titles keep 160 characters");
    const auto s = source_of(dir.write("long.md", "# " + std::string(300, 'T') + "\n"));
    EXPECT_EQ(s.title, std::string(160, 'T'));
  }
}

TEST(PreviewLoad, FingerprintFollowsWhatThePageDependsOn) {
  kova::test::TempDir dir;
  // Long enough to put the end of the file past byte 32,768, so the text appended later lies
  // beyond that point.
  const std::string body(40000, 'b');
  const auto doc = dir.write("doc.md", "# Doc\n\n![pic](pic.png)\n\n" + body);
  // The time is pinned so that later steps can change one thing at a time.
  set_mtime(doc, 1'700'000'000);
  const std::string first = fingerprint_of(doc);
  // 64 hex digits, the length of a SHA-256 value written as text.
  ASSERT_EQ(first.size(), 64u);
  EXPECT_EQ(fingerprint_of(doc), first);

  {
    SCOPED_TRACE("an edit after 32 KiB");
    // The temporary stream closes at the end of this statement, so the four bytes are written
    // before the time is set back. That leaves the size as the visible change.
    std::ofstream(doc, std::ios::app) << "tail";
    set_mtime(doc, 1'700'000'000);
    EXPECT_NE(fingerprint_of(doc), first);
  }
  const std::string grown = fingerprint_of(doc);
  {
    SCOPED_TRACE("a touch");
    // One nanosecond is enough, so the time enters the fingerprint at its full resolution.
    set_mtime(doc, 1'700'000'000, 1);
    EXPECT_NE(fingerprint_of(doc), grown);
  }
  set_mtime(doc, 1'700'000'000);
  // With the old time back, the old value returns. This renews the baseline for the image step,
  // and nothing but the file's state can have entered the value.
  ASSERT_EQ(fingerprint_of(doc), grown);
  {
    SCOPED_TRACE("the image file appearing");
    // The document itself is untouched; only the file that its image refers to comes into being.
    dir.write("pic.png", kova::test::png_bytes(4, 4, Qt::green));
    EXPECT_NE(fingerprint_of(doc), grown);
  }
  {
    SCOPED_TRACE("the style");
    auto dark = fixed_style();
    dark.dark = true;
    // Both sides read the same files, so the dark flag is the sole difference.
    EXPECT_NE(th::read_preview_source(doc, dark, g_load_never)->fingerprint, fingerprint_of(doc));
  }
}

TEST(PreviewLoad, GoldenFingerprint) {
  kova::test::TempDir dir;
  const auto doc = dir.write("golden.md", "# Golden\n\nOne *two* three.\n");
  // The time is part of the hash, so it must be set exactly; the half second makes the part below
  // one second count as well.
  set_mtime(doc, 1'767'225'600, 500'000'000);  // 2026-01-01 00:00:00.5 UTC
  // Worked out apart from this code: SHA-256 over "kova-home-preview-3", the style bytes, the 32 bytes read, their size and
  // the time in nanoseconds (16 bytes, low first).
  EXPECT_EQ(fingerprint_of(doc), "1c31452e4c0ae86fdcc9ac5b2624cd2c70df4e771c2fe4dea2d6632805e5f757");
}

TEST(PreviewLoad, UnchangedStoredAndRedrawn) {
  kova::test::TempDir dir;
  const auto doc = dir.write("doc.md", "# Doc\n\nbody\n");
  record(doc);
  const auto style = fixed_style();

  // Without a known fingerprint the caller cannot get "unchanged", so this load has to deliver a
  // page.
  auto first = th::load_preview(doc, style, std::nullopt, g_load_never);
  ASSERT_EQ(key_of(first), "ready");
  const auto& ready = std::get<th::DocumentPreview>(first);
  EXPECT_EQ(ready.title, "Doc");
  EXPECT_EQ(ready.pixels.width, 448u);
  EXPECT_EQ(ready.pixels.height, 384u);
  auto stored = lib::load_thumbnail(doc, ready.fingerprint);
  ASSERT_TRUE(stored.ok());
  ASSERT_TRUE(stored->has_value()) << "the drawn page is stored";
  // Compressed: the raw pixels alone are 688,128 bytes.
  EXPECT_LT((*stored)->size(), 200'000u);

  // A caller that already holds this fingerprint gets no pixels back. The next line passes one
  // that differs, and the page comes again.
  EXPECT_EQ(key_of(th::load_preview(doc, style, ready.fingerprint, g_load_never)), "unchanged");
  EXPECT_EQ(key_of(th::load_preview(doc, style, std::string(64, '0'), g_load_never)), "ready");

  {
    SCOPED_TRACE("a stored page of the right size is used as it is");
    // A plain green picture is put under the same fingerprint. Finding green at (10, 10)
    // afterwards proves that the page came from the store and was not drawn.
    ASSERT_TRUE(lib::store_thumbnail(doc, ready.fingerprint, kova::test::png_bytes(448, 384, QColor(0, 200, 0))).ok());
    auto out = th::load_preview(doc, style, std::nullopt, g_load_never);
    ASSERT_EQ(key_of(out), "ready");
    EXPECT_EQ(pixel(std::get<th::DocumentPreview>(out).pixels, 10, 10), 0x00c800ffu);
  }
  {
    SCOPED_TRACE("a stored 300 x 200 page is ignored, drawn and stored again");
    ASSERT_TRUE(lib::store_thumbnail(doc, ready.fingerprint, kova::test::png_bytes(300, 200, QColor(0, 200, 0))).ok());
    auto out = th::load_preview(doc, style, std::nullopt, g_load_never);
    ASSERT_EQ(key_of(out), "ready");
    const auto& page = std::get<th::DocumentPreview>(out).pixels;
    EXPECT_EQ(page.width, 448u);
    // This point lies outside a 300 x 200 picture, and background here means that a full page was
    // drawn.
    EXPECT_EQ(pixel(page, 440, 380), 0xfffffeffu);
    auto again = lib::load_thumbnail(doc, ready.fingerprint);
    ASSERT_TRUE(again.ok() && again->has_value());
    // The first star opens the result, the second the optional inside it; the line before has
    // checked both.
    const QImage png = QImage::fromData(QByteArray::fromStdString(**again), "PNG");
    EXPECT_EQ(png.size(), QSize(448, 384));
  }
}

TEST(PreviewLoad, CancelWhileDrawingStoresNothing) {
  kova::test::TempDir dir;
  std::string md = "# Doc\n\n";
  for (int i = 0; i < 10; ++i) md += "paragraph " + std::to_string(i) + "\n\n";
  const auto doc = dir.write("doc.md", md);
  record(doc);
  std::atomic<bool> cancel{false};
  std::vector<std::size_t> drawn;
  // The hook is called with the index of the block. It captures locals by reference, so it has to
  // be cleared before they go out of scope.
  th::set_block_hook([&](std::size_t i) {
    drawn.push_back(i);
    if (i == 3) cancel = true;
  });
  auto out = th::load_preview(doc, fixed_style(), std::nullopt, cancel);
  th::set_block_hook({});
  EXPECT_EQ(key_of(out), "app.raw:预览请求已取消");
  // The heading is the title and not a block, so index 0 is the first paragraph. Block 3 was
  // announced before the flag was set, and nothing after it was.
  EXPECT_EQ(drawn, (std::vector<std::size_t>{0, 1, 2, 3}));
  // The fingerprint is read with the other flag, since the one set by the hook would end this read
  // too.
  auto stored = lib::load_thumbnail(doc, fingerprint_of(doc));
  ASSERT_TRUE(stored.ok());
  EXPECT_FALSE(stored->has_value());
}

TEST(PreviewLoad, LoadsRunOnBackgroundThreadsSideBySide) {
  kova::test::TempDir dir;
  std::vector<std::filesystem::path> docs;
  for (int i = 0; i < 4; ++i) {
    docs.push_back(dir.write("d" + std::to_string(i) + ".md",
                             "# Doc " + std::to_string(i) + "\n\nSome *text* \u4e2d\u6587 and `code`.\n\n| a | b |\n|---|---|\n"));
  }
  // Sized before any thread starts: each thread writes its own element and the vector is not
  // resized meanwhile, so no lock is needed.
  std::vector<std::string> keys(docs.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < docs.size(); ++i) {
    // The index is captured by value because the loop goes on changing it; the vectors are
    // captured by reference and outlive the threads.
    threads.emplace_back([&, i] { keys[i] = key_of(th::load_preview(docs[i], fixed_style(), std::nullopt, g_load_never)); });
  }
  // All threads must have ended before the keys are read. These documents were not recorded as
  // opened, and loading them still succeeds.
  for (auto& t : threads) t.join();
  EXPECT_EQ(keys, std::vector<std::string>(docs.size(), "ready"));
}

}  // namespace
