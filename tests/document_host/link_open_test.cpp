// What a followed link means under the Windows and the POSIX path rules, the attachment check
// on a faked Windows file system and on real files, and the footnote card's text.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "document_host/footnote_preview.h"
#include "document_host/harness.h"
#include "document_host/links.h"
#include "temp_dir.h"

namespace kova::link_open {
namespace {

namespace fs = std::filesystem;

// Flattens a result to one string so that a table row can hold a success or a failure in the same
// column. A failure gives its bare detail, a success a prefix for the alternative held. Every
// alternative of LinkTarget needs a branch here, because nothing is returned after the last one.
std::string describe(const EditResult<LinkTarget>& r) {
  if (!r) return r.error().detail;
  return std::visit(
      [](const auto& t) -> std::string {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, External>) return "external:" + t.url;
        if constexpr (std::is_same_v<T, Anchor>) return "anchor:" + t.fragment;
        // The fragment is optional: without one no "#" is added, while a fragment that is present
        // but empty would show as a trailing "#".
        if constexpr (std::is_same_v<T, MarkdownFile>)
          return "markdown:" + t.path + (t.fragment ? "#" + *t.fragment : "");
        if constexpr (std::is_same_v<T, Attachment>) return "attachment:" + t.path;
      },
      *r);
}

// The attachment check yields a path or a message, so the "open:" prefix is what tells a success
// from an error text in the tables.
std::string describe(const Expected<std::string>& r) { return r ? "open:" + *r : r.message(); }

TEST(LinkTargets, WindowsRules) {
  const auto& rules = platform::windows_link_rules();
  const std::optional<std::string> doc = "C:\\d\\doc.md";
  // Stands for a document without a path. A relative destination then has no folder to start from
  // and ends in kRelativeNeedsSave, while absolute paths and URLs still resolve.
  const std::optional<std::string> unsaved;
  struct Case {
    const char* destination;
    std::optional<std::string> path;
    std::string expected;
  } cases[] = {
      {"#", doc, "anchor:"},
      {"#a%20b", doc, "anchor:a b"},
      {"#a%2", doc, kBadEncoding},
      {"#%C3", doc, kBadEncoding},  // not UTF-8
      {"#a%0Ab", doc, kBadEncoding},  // a control character once decoded
      {"C:\\d\\a.md", unsaved, "markdown:C:\\d\\a.md"},
      {"C:/d/a.md#x%20y", unsaved, "markdown:C:\\d\\a.md#x y"},
      {"C:/d/A.PDF", unsaved, "attachment:C:\\d\\A.PDF"},
      {"C:/d/A.PDF#page=2", unsaved, "attachment:C:\\d\\A.PDF"},
      {"c:\\My Notes\\%E4%B8%AD.markdown", unsaved, "markdown:c:\\My Notes\\中.markdown"},
      {"C:/d/a%ZZ.md", unsaved, kBadEncoding},
      {"C:/d/a%00.md", unsaved, kBadEncoding},
      {"file:///C:/a%2.md", unsaved, kBadEncoding},
      {"b%G1.md", doc, kBadEncoding},
      {"a.md", unsaved, kRelativeNeedsSave},
      {"sub\\b.md", doc, "markdown:C:\\d\\sub\\b.md"},
      {"..\\up\\r.csv", doc, "attachment:C:\\up\\r.csv"},
      {"  b.md#top  ", doc, "markdown:C:\\d\\b.md#top"},
      {"https://example.org/a b", doc, "external:https://example.org/a%20b"},
      {"mailto:me@example.org", unsaved, "external:mailto:me@example.org"},
      {"ftp://h", doc, kInvalidLink},
      {"javascript:x", doc, kInvalidLink},
      {"javascript:alert(1)", doc, kInvalidLink},
      {"data:text/html,x", doc, kInvalidLink},
      {"file://host/a.md", doc, kInvalidLink},
      {"file:///C:/a.md?q", doc, kInvalidLink},
      {"file:///C:/a.txt", doc, kUnsupportedLocal},
      {"file:///C:/a.md", unsaved, "markdown:C:\\a.md"},
      {"file://localhost/C:/a.md", unsaved, "markdown:C:\\a.md"},
      {"file:///a.md", unsaved, kInvalidLink},  // no drive
      {"C:/d/run.exe", unsaved, kUnsupportedLocal},
      {"\\\\srv\\s\\a.md", doc, kInvalidLink},  // a UNC path is a reference to another host
      {"a\x01.md", doc, kInvalidLink},
      {"a\xC2\x85.md", doc, kInvalidLink},  // U+0085
      {"", doc, kInvalidLink},
      {"   ", doc, kInvalidLink},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the destination printed with it names
  // the row that failed.
  for (const auto& c : cases) EXPECT_EQ(describe(resolve_link_target(c.destination, c.path, rules)), c.expected) << c.destination;
}

// A backslash still separates folders in a relative destination under these rules:
// "sub\next.markdown" beside /notes/dir/doc.md becomes /notes/dir/sub/next.markdown.
TEST(LinkTargets, PosixRules) {
  const auto& rules = platform::posix_link_rules();
  const std::optional<std::string> doc = "/notes/dir/doc.md";
  struct Case {
    const char* destination;
    std::optional<std::string> path;
    std::string expected;
  } cases[] = {
      {"/tmp/a.md", std::nullopt, "markdown:/tmp/a.md"},
      {"/abs/My Notes/other.md#Part%202", std::nullopt, "markdown:/abs/My Notes/other.md#Part 2"},
      {"../up/REPORT.PDF", doc, "attachment:/notes/up/REPORT.PDF"},
      {"sub\\next.markdown", doc, "markdown:/notes/dir/sub/next.markdown"},
      {"next.md", std::nullopt, kRelativeNeedsSave},
      {"//other/share/a.md", doc, kInvalidLink},  // a reference to another host
      {"file:///tmp/a.md?x=1", doc, kInvalidLink},
      {"file://localhost/tmp/a.md", doc, "markdown:/tmp/a.md"},
      {"file:///tmp/a%2Fb.txt", doc, kUnsupportedLocal},
      {"C:\\d\\a.md", doc, kInvalidLink},  // no drives here: a scheme "c"
  };
  for (const auto& c : cases) EXPECT_EQ(describe(resolve_link_target(c.destination, c.path, rules)), c.expected) << c.destination;
}

TEST(LinkTargets, AttachmentExtensions) {
  // Case does not matter and only the last extension counts, so "b.tar.csv" passes as csv.
  for (const char* yes : {"a.pdf", "C:\\d\\A.PDF", "/x/y.Docx", "z.avif", "b.tar.csv"}) EXPECT_TRUE(is_attachment_extension(yes)) << yes;
  // A leading dot alone does not start an extension, a trailing slash ends the match, and a longer
  // or non-ASCII ending must not pass because it begins like a known one.
  for (const char* no : {"a.md", "a", ".pdf", "a.pdf/", "a.exe", "a.pdfx", "a.p\xC3\xA4", "a.pdfpdfpdfpdfpdfp"})
    EXPECT_FALSE(is_attachment_extension(no)) << no;
}

// A Windows volume as far as the check can see it; every question is logged.
class FakeVolume final : public platform::FileProbe {
 public:
  // Looked up by exact spelling: C:/d and C:\d are different keys here, so a row passes only if
  // the check asks with the path as it was written.
  std::map<std::string, std::string> links;  // path -> canonical form
  // Keyed by the canonical form, so the check has to ask for the kind of what canonical()
  // returned. Asking with the original path would miss and read as access denied.
  std::map<std::string, platform::FileKind> kinds;
  // Filled by both methods, which lets a test see whether the file system was asked at all.
  std::vector<std::string> asked;
  BasicResult<std::string, std::string> canonical(const std::string& path) override {
    asked.push_back(path);
    auto it = links.find(path);
    // Value and error are both strings here, so the index has to say which one is meant: 1 is the
    // error, 0 the value.
    if (it == links.end()) return BasicResult<std::string, std::string>(std::in_place_index<1>, "系统找不到指定的文件。 (os error 2)");
    return BasicResult<std::string, std::string>(std::in_place_index<0>, it->second);
  }
  BasicResult<platform::FileKind, std::string> kind(const std::string& path) override {
    asked.push_back(path);
    auto it = kinds.find(path);
    // The two types differ in this result, so a plain return already picks the error or the value.
    if (it == kinds.end()) return std::string("拒绝访问。 (os error 5)");
    return it->second;
  }
};

TEST(AttachmentCheck, WindowsRules) {
  FakeVolume volume;
  volume.links = {
      {"C:\\d\\a.pdf", "\\\\?\\C:\\d\\a.pdf"},
      {"C:/d/My File%.pdf", "\\\\?\\C:\\d\\My File%.pdf"},
      {"C:\\d\\share.pdf", "\\\\?\\UNC\\srv\\s\\share.pdf"},
      {"C:\\d\\tool.pdf", "\\\\?\\C:\\d\\tool.exe"},
      {"C:\\d\\folder.pdf", "\\\\?\\C:\\d\\folder.pdf"},
      {"C:\\d\\locked.pdf", "\\\\?\\C:\\d\\locked.pdf"},
  };
  // Three linked paths have no kind on purpose. locked.pdf shows the error for a failed kind
  // query. share.pdf and tool.pdf must be refused for their canonical path, and a kind query that
  // came first would answer with access denied instead.
  volume.kinds = {
      {"\\\\?\\C:\\d\\a.pdf", platform::FileKind::Regular},
      {"\\\\?\\C:\\d\\My File%.pdf", platform::FileKind::Regular},
      {"\\\\?\\C:\\d\\folder.pdf", platform::FileKind::NotAFile},
  };
  // The rules keep asking this same volume, since the loop reads its log afterwards. It is
  // declared before them and so outlives them.
  auto rules = platform::windows_link_rules_with(volume);
  struct Case {
    const char* path;
    std::string expected;
    // False means the path must be refused from its text alone, before any question reaches the
    // volume.
    bool touches_files;
  } cases[] = {
      {"\\\\srv\\s\\a.pdf", kDevicePath, false},
      {"//srv/s/a.pdf", kDevicePath, false},
      {"\\\\?\\UNC\\srv\\s\\a.pdf", kDevicePath, false},
      {"\\\\.\\PhysicalDrive0\\a.pdf", kDevicePath, false},
      {"a.pdf", kDevicePath, false},
      {"C:a.pdf", kDevicePath, false},  // relative to the drive's current folder
      {"\\d\\a.pdf", kDevicePath, false},
      {"C:\\d\\a:b.pdf", kDataStream, false},
      {"C:\\d\\a.pdf:hidden", kDataStream, false},
      {"C:\\d\\a.exe", kAttachmentType, false},
      {"C:\\d\\a.pdf", "open:C:\\d\\a.pdf", true},
      {"\\\\?\\C:\\d\\a.pdf", "附件不存在或无法访问：系统找不到指定的文件。 (os error 2)", true},
      {"C:/d/My File%.pdf", "open:C:\\d\\My File%.pdf", true},
      {"C:\\d\\missing.pdf", "附件不存在或无法访问：系统找不到指定的文件。 (os error 2)", true},
      {"C:\\d\\share.pdf", kDevicePath, true},  // a link onto a share
      {"C:\\d\\tool.pdf", kAttachmentType, true},
      {"C:\\d\\folder.pdf", kNotAFile, true},
      {"C:\\d\\locked.pdf", "无法读取附件信息：拒绝访问。 (os error 5)", true},
  };
  for (const auto& c : cases) {
    // The volume is shared by all rows, so questions left from the previous row would count for
    // this one.
    volume.asked.clear();
    EXPECT_EQ(describe(check_attachment(c.path, *rules)), c.expected) << c.path;
    EXPECT_EQ(!volume.asked.empty(), c.touches_files) << c.path;
  }
  EXPECT_EQ(attachment_path("file:///C:/d/a%20b.pdf", *rules), "C:\\d\\a b.pdf");
  // A host in the URL turns into a UNC path here rather than a failure; check_attachment refuses
  // paths of that form, as the first rows show.
  EXPECT_EQ(attachment_path("file://srv/s/a.pdf", *rules), "\\\\srv\\s\\a.pdf");
  EXPECT_EQ(attachment_path("file:///d/a.pdf", *rules), std::nullopt);
}

TEST(AttachmentCheck, PosixRulesOnRealFiles) {
  test::TempDir dir;
  // The check returns canonical paths. If the temporary folder is itself reached through a
  // symlink, expected strings built from the plain path would not match.
  const fs::path root = fs::canonical(dir.path());
  const auto pdf = dir.write("real.pdf", "%PDF");
  dir.write("with space %.pdf", "%PDF");
  dir.write("notes.txt", "x");
  // The directory, the FIFO and the socket all carry a .pdf name, so the extension passes and only
  // the file kind can refuse them.
  fs::create_directories(root / "dir" / "x.pdf");
  fs::create_directories(root / "fifo");
  // Opening a FIFO for reading normally blocks until a writer appears, so a check that opened the
  // file to learn its kind could hang here.
  ASSERT_EQ(::mkfifo((root / "fifo" / "x.pdf").c_str(), 0600), 0);
  fs::create_directories(root / "sock");
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock = (root / "sock" / "x.pdf").string();
  // Strictly less, because the copy below also writes the terminating zero.
  ASSERT_LT(sock.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, sock.c_str(), sock.size() + 1);
  // Binding is what creates the socket file; no listener is needed.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  fs::create_symlink(root / "real.pdf", root / "link.pdf");
  // The extension of the target decides, not that of the link: disguised.pdf leads to notes.txt
  // and is refused for its type.
  fs::create_symlink(root / "notes.txt", root / "disguised.pdf");
  fs::create_symlink(root / "dir" / "x.pdf", root / "dirlink.pdf");
  const auto& rules = platform::posix_link_rules();
  struct Case {
    std::string path;
    std::string expected;
  } cases[] = {
      {(root / "real.pdf").string(), "open:" + (root / "real.pdf").string()},
      {(root / "link.pdf").string(), "open:" + (root / "real.pdf").string()},
      {(root / "dir" / ".." / "real.pdf").string(), "open:" + (root / "real.pdf").string()},
      {(root / "with space %.pdf").string(), "open:" + (root / "with space %.pdf").string()},
      {(root / "dir" / "x.pdf").string(), kNotAFile},
      {(root / "dirlink.pdf").string(), kNotAFile},
      {(root / "fifo" / "x.pdf").string(), kNotAFile},
      {(root / "sock" / "x.pdf").string(), kNotAFile},
      {(root / "disguised.pdf").string(), kAttachmentType},
      {(root / "missing.pdf").string(), std::string(kAttachmentMissing) + "No such file or directory"},
      {(root / "notes.txt").string(), kAttachmentType},
      {"real.pdf", kDevicePath},
      {"/dev/null.pdf", kDevicePath},
  };
  // "/dev/null.pdf" is expected to fail as a device path and not as missing, so that rule has to
  // come before the file lookup.
  for (const auto& c : cases) EXPECT_EQ(describe(check_attachment(c.path, rules)), c.expected) << c.path;
  ::close(fd);
  // An unsaved document reaches a Markdown file in the folder by its absolute path.
  EXPECT_EQ(describe(resolve_link_target((root / "a.md").string(), std::nullopt, rules)),
            "markdown:" + (root / "a.md").string());
  // Neither a.md nor x.pdf was created in this folder: resolving goes by the name, and whether the
  // file exists is left to check_attachment.
  EXPECT_EQ(describe(resolve_link_target((root / "x.pdf").string(), std::nullopt, rules)),
            "attachment:" + (root / "x.pdf").string());
  (void)pdf;
}

// ---- Footnote preview text ----

TEST(FootnotePreviewText, DefinitionFallbackCancelAndEdits) {
  test::TempDir dir;
  // Three definitions: one with an indented second line, one empty and one of blanks only. The
  // last two have no text to show and must give the fallback line with their label.
  const std::string text = "Text[^n] and[^e] and[^m].\n\n[^n]: The note\n    goes on.\n\n[^e]:\n\n[^m]:   \n";
  host::HostHarness h(dir.write("doc.md", text), std::nullopt, {.session_ready = true});
  ASSERT_TRUE(h.ok()) << h.error();
  const uint64_t revision = session_calls::snapshot(h.context())->revision;
  // Folds the three outcomes into one string: a failure, a success without a preview ("none") and
  // the preview text.
  auto preview = [&](const std::string& label, uint64_t rev, const host::Token& token) {
    auto r = footnote_preview_text(h.context(), rev, label, token);
    if (!r) return "error:" + r.error().detail;
    return *r ? **r : std::string("none");
  };
  const auto idle = host::new_token();
  // The line break and the indent of the continuation line stay in the preview.
  EXPECT_EQ(preview("n", revision, idle), "The note\n    goes on.");
  EXPECT_EQ(preview("e", revision, idle), "脚注 e · 点击查看");
  EXPECT_EQ(preview("m", revision, idle), "脚注 m · 点击查看");
  const auto cancelled = host::new_token();
  // Cancelling is not an error: the call succeeds and simply carries no text.
  host::set_token(cancelled);
  EXPECT_EQ(preview("n", revision, cancelled), "none");
  // The document moved on: a preview for the old revision is dropped.
  h.view().type("x");
  ASSERT_TRUE(h.wait());
  // Without a changed revision the last expectation would prove nothing about old ones.
  ASSERT_NE(session_calls::snapshot(h.context())->revision, revision);
  // Label and token are those of the first call, so only the revision can account for the
  // different answer.
  EXPECT_EQ(preview("n", revision, idle), "none");
}

}  // namespace
}  // namespace kova::link_open
