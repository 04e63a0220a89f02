/*
 * Runs document exports against a real session in a temporary folder. The usual path opens a
 * document, requests a snapshot at the revision seen on opening, and hands that snapshot to
 * export_to_path with a format, a target and a shared cancel flag. The checks then look at both
 * the returned error and the disk: the target, the source and the folder's listing. Closing the
 * document afterwards shows whether the snapshot was given back. Target names and the progress
 * arithmetic are also tested directly, without a session.
 */
#include <gtest/gtest.h>
#include <fstream>
#include <thread>

#include "document_export/chunks.h"
#include "document_export/entry.h"
#include "document_export/export_texts.h"
#include "i18n/interface_texts.h"
#include "temp_dir.h"

namespace kova::test {
namespace {

namespace de = document_export;
namespace ms = markdown_session;
namespace fs = std::filesystem;

// A real session holding one open document.
struct SessionFixture {
  // The source has to be on disk before the session opens it. The id and revision are copied from
  // the opened document, because a snapshot request must name both.
  explicit SessionFixture(const std::string& name = "doc.md", const std::string& text = "# Title\n\nbody\n") {
    source = dir.write(name, text);
    auto created = ms::service_new(dir / "session");
    service = std::shared_ptr<ms::MarkdownSessionService>(std::move(created).value());
    auto st = ms::open(*service, "test", source, std::nullopt, false);
    document_id = st->document_id;
    revision = st->revision;
  }
  // Nothing in the fixture edits the document, so the revision kept from opening still matches and
  // the request is expected to succeed.
  KeyedExpected<std::shared_ptr<de::ExportSnapshot>> snapshot() {
    return de::request_snapshot(de::session_snapshots(service, "test", document_id), revision, source);
  }
  // A refused snapshot is returned as the export's own error, so a caller has one result to check.
  // The local snapshot goes out of scope on return, leaving the fixture without a hold on it.
  KeyedExpected<de::ExportNotes> run(const fs::path& target, de::ExportFormat format = de::ExportFormat::Html) {
    auto snap = snapshot();
    if (!snap) return std::move(snap).error();
    return de::export_to_path(format, *snap, target, "doc.md", de::ExportRequest{}, cancel);
  }
  // Declared first and so destroyed last: the service goes away while its session folder still
  // exists.
  TempDir dir;
  fs::path source;
  std::shared_ptr<ms::MarkdownSessionService> service;
  std::string document_id;
  uint64_t revision = 0;
  // Shared with the export. A test that stores true before run() gets a cancelled export.
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
};

const char* const kRefusalLanguages[] = {"zh-CN", "zh-TW", "en-US", "ja-JP"};

// A refusal carries its key: each language shows the catalogue's text of it, filled in.
void expect_keyed(const LocalizedMessage& got, std::string_view key, std::initializer_list<i18n::Arg> args = {}) {
  EXPECT_EQ(got.key(), key);
  for (const char* language : kRefusalLanguages) {
    const auto tmpl = i18n::app_text(language, key);
    // A lookup that answers with the key itself has found no text, and comparing two such answers
    // would prove nothing. The assertion leaves this helper, not the calling test.
    ASSERT_NE(tmpl, key) << language;
    EXPECT_EQ(de::export_texts::failure_text(language, got), i18n::fill_placeholders(tmpl, args)) << language << " " << key;
  }
}

// Case does not matter, but the whole last extension does: "Report.HTML" passes while "a.pdfx" is
// refused. ".html" is refused because std::filesystem finds no extension in a name that is just a
// leading dot and letters.
TEST(ExportEntry, TheExtensionRuleOfEachFormat) {
  struct Case {
    de::ExportFormat format;
    const char* name;
    const char* extension;  // the one asked for; none: accepted
    const char* zh;
  } cases[] = {
      {de::ExportFormat::Html, "Report.HTML", nullptr, nullptr},
      {de::ExportFormat::Html, "report.Htm", nullptr, nullptr},
      {de::ExportFormat::Html, "report.xhtml", "html", "请使用 .html 或 .htm 扩展名。"},
      {de::ExportFormat::Html, "report", "html", "请使用 .html 或 .htm 扩展名。"},
      {de::ExportFormat::Html, ".html", "html", "请使用 .html 或 .htm 扩展名。"},
      {de::ExportFormat::Pdf, "a.PDF", nullptr, nullptr},
      {de::ExportFormat::Pdf, "a.pdfx", "pdf", "请使用 .pdf 扩展名。"},
      {de::ExportFormat::Word, "a.doc", "docx", "请使用 .docx 扩展名。"},
      {de::ExportFormat::Word, "a.DocX", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a source path the overwrite rule has nothing to compare, which leaves the extension
    // rule to decide.
    auto r = de::check_export_target(c.format, fs::path("/tmp/out") / c.name, std::nullopt);
    if (!c.extension) {
      // The result is an optional refusal, so empty means the target is accepted.
      EXPECT_FALSE(r);
      continue;
    }
    ASSERT_TRUE(r);
    EXPECT_EQ(r->to_zh_cn_text(), c.zh);
    // HTML accepts two extensions and has a fixed text of its own; PDF and Word share one text
    // whose placeholder takes the extension.
    if (c.format == de::ExportFormat::Html) expect_keyed(*r, "export.failure.htmlExtension");
    else expect_keyed(*r, "export.failure.extension", {{"extension", c.extension}});
  }
  // "Use a .pdf extension." as the window shows it.
  EXPECT_EQ(de::export_texts::failure_text("en-US", *de::check_export_target(de::ExportFormat::Pdf, "/t/a.txt", {})),
            i18n::fill_placeholders(i18n::app_text("en-US", "export.failure.extension"), {{"extension", "pdf"}}));
}

// The four paths name one file: directly, through "sub/..", through a symlink and relative to the
// working directory. Comparing the path strings would catch the first alone.
TEST(ExportEntry, ATargetThatReachesTheSourceIsRefused) {
  TempDir dir;
  const fs::path page = dir.write("page.html", "# md\n");
  // The folder must exist, or "sub/.." would not resolve on disk.
  fs::create_directory(dir / "sub");
  fs::create_symlink(page, dir / "link.html");
  const fs::path paths[] = {page, dir / "sub" / ".." / "page.html", dir / "link.html",
                            dir.path().lexically_relative(fs::current_path()) / "page.html"};
  for (const auto& p : paths) {
    SCOPED_TRACE(p.string());
    auto refused = de::check_export_target(de::ExportFormat::Html, p, page);
    ASSERT_TRUE(refused);
    expect_keyed(*refused, "export.failure.overwritesSource");
  }
  EXPECT_EQ(de::check_export_target(de::ExportFormat::Html, dir / "other.html", page), std::nullopt);
  EXPECT_EQ(de::check_export_target(de::ExportFormat::Html, page, std::nullopt), std::nullopt)
      << "an untitled document skips the test";
}

TEST(ExportEntry, AnHtmlExportWritesThePageAndReleasesTheSnapshot) {
  SessionFixture f;
  const fs::path target = f.dir / "doc.html";
  auto notes = f.run(target);
  ASSERT_TRUE(notes.ok()) << notes.message();
  EXPECT_TRUE(notes->empty());
  const std::string html = read_file(target);
  EXPECT_NE(html.find("<title>doc.md</title>"), std::string::npos);
  // Matching through the closing tag also shows that nothing follows the last paragraph inside the
  // main element.
  EXPECT_NE(html.find("<h1 id=\"title\">Title</h1>\n<p>body</p>\n</main>"), std::string::npos);
  EXPECT_EQ(read_file(f.source), "# Title\n\nbody\n");
  // Released: the document closes without "document-busy".
  EXPECT_TRUE(ms::close_document(*f.service, "test", f.document_id, false).ok());
}

TEST(ExportEntry, FailuresLeaveAnExistingTargetUnchanged) {
  SessionFixture f;
  const fs::path target = f.dir / "old.html";
  // The unnamed stream closes at the end of the statement, so the old text is on disk before the
  // export starts.
  std::ofstream(target) << "old page";
  // Set before either run, so the HTML and the Word export both meet a cancel that is already
  // there.
  f.cancel->store(true);
  auto cancelled = f.run(target);
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.message(), "窗口映射已过期");
  std::ofstream(f.dir / "old.docx") << "old package";
  auto word = f.run(f.dir / "old.docx", de::ExportFormat::Word);
  ASSERT_FALSE(word.ok());
  EXPECT_EQ(word.message(), "窗口映射已过期");
  EXPECT_EQ(read_file(target), "old page");
  EXPECT_EQ(read_file(f.dir / "old.docx"), "old package");
  // Comparing the full listing catches a leftover under any name.
  EXPECT_EQ(names_in(f.dir.path()), (std::set<std::string>{"doc.md", "old.docx", "old.html", "session"}))
      << "no temporary sibling stays behind";
}

TEST(ExportEntry, ARevisionMovedSinceTheHostLookedIsRefused) {
  SessionFixture f;
  // The document is not edited here; asking for one revision ahead is enough to make the two
  // disagree.
  auto snap = de::request_snapshot(de::session_snapshots(f.service, "test", f.document_id), f.revision + 1, f.source);
  ASSERT_FALSE(snap.ok());
  EXPECT_EQ(snap.message(), "文档已变化，请重新导出。");
  expect_keyed(snap.error(), "export.failure.documentChanged");
  EXPECT_TRUE(ms::close_document(*f.service, "test", f.document_id, false).ok()) << "the refused snapshot went back";
}

}  // namespace
}  // namespace kova::test

namespace kova::test {
namespace {

// The writer's share of the document: it only rises while the export runs, reaches the end only
// once the file is in place, and a refused export never gets under way.
TEST(ExportEntry, ProgressRisesToTheEndOnlyWhenTheFileIsWritten) {
  std::string md = "# Long\n\n";
  // Growing past two chunks makes the export work in several pieces, so progress has values
  // between start and end. The size printed in each paragraph keeps the paragraphs distinct.
  while (md.size() < 2 * document_export::kTreeChunkBytes + 1000)
    md += "Filler paragraph " + std::to_string(md.size()) + " of words.\n\n";
  SessionFixture f("doc.md", md);
  for (auto format : {de::ExportFormat::Html, de::ExportFormat::Word}) {
    auto snap = f.snapshot();
    ASSERT_TRUE(snap) << snap.message();
    de::ExportProgress progress{0};
    std::atomic<bool> done{false};
    // A plain bool is enough: the watcher alone writes it while running, and it is read after the
    // join.
    bool fell = false;
    std::thread watch([&] {
      uint32_t last = 0;
      while (!done.load()) {
        const uint32_t now = progress.load();
        fell |= now < last;
        last = now;
        std::this_thread::yield();
      }
    });
    const fs::path target = f.dir / (format == de::ExportFormat::Html ? "long.html" : "long.docx");
    auto notes = de::export_to_path(format, *snap, target, "doc.md", de::ExportRequest{}, f.cancel, &progress);
    // The watcher is stopped and joined before any assertion can return, since destroying a
    // joinable std::thread terminates the program.
    done = true;
    watch.join();
    ASSERT_TRUE(notes) << notes.message();
    EXPECT_EQ(progress.load(), de::kProgressDone);
    EXPECT_FALSE(fell);
  }
  auto snap = f.snapshot();
  ASSERT_TRUE(snap);
  de::ExportProgress refused{0};
  // A .txt name does not fit PDF, so the export is refused and the counter keeps its starting 0.
  EXPECT_FALSE(de::export_to_path(de::ExportFormat::Pdf, *snap, f.dir / "long.txt", "doc.md", de::ExportRequest{},
                                  f.cancel, &refused));
  EXPECT_EQ(refused.load(), 0u);
}

TEST(ExportEntry, TheShareOfAPieceNeverReadsAsDone) {
  de::ExportProgress progress{0};
  std::atomic<bool> cancel{false};
  const de::ExportDeadline deadline{&cancel, de::Clock::now(), 1, &progress};
  // Shares are thousandths, rounded down, and a finished piece counts as one unit short: 100 of
  // 100 gives 99 * 1000 / 100 = 990. A total of 0 gives 0 instead of a division.
  const struct {
    uint64_t done, total;
    uint32_t share;
  } cases[] = {{0, 100, 0}, {42, 100, 420}, {100, 100, 990}, {5, 0, 0}, {999999, 1000000, 999}};
  for (const auto& c : cases) {
    // The counter is shared by the cases and overwritten by each call: after 990, the case with
    // total 0 brings it back to 0.
    de::report_export_progress(deadline, c.done, c.total);
    EXPECT_EQ(progress.load(), c.share) << c.done << "/" << c.total;
  }
}

}  // namespace
}  // namespace kova::test
