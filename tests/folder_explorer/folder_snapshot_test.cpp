// Folder reads over real folders: ignore rules, listed kinds, links, order, budgets, cancel.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "folder_explorer/folder_snapshot.h"
#include "temp_dir.h"

namespace kova {
namespace {

namespace fs = std::filesystem;
namespace snap = folder_snapshot;

// Reduces a read to comparable text: folders get a final "/", and a failed or cancelled read
// becomes a single "<failed ...>" entry, so a table row shows the reason in its diff instead of
// crashing on a missing listing.
std::vector<std::string> listed(const fs::path& root, const fs::path& folder) {
  std::atomic<bool> cancel{false};
  auto out = snap::read_directory(root, folder, cancel);
  auto* listing = std::get_if<snap::TreeListing>(&out);
  if (!listing) {
    auto* m = std::get_if<LocalizedMessage>(&out);
    return {"<failed " + std::string(m ? m->key() : "cancelled") + ">"};
  }
  std::vector<std::string> names;
  for (const auto& n : *listing->entries) names.push_back(n->name + (n->is_folder ? "/" : ""));
  return names;
}

// ASSERT macros need a function that returns void, so a failed read is recorded with EXPECT and a
// default listing is handed back.
snap::TreeListing read_ok(const fs::path& root, const fs::path& folder) {
  std::atomic<bool> cancel{false};
  auto out = snap::read_directory(root, folder, cancel);
  EXPECT_TRUE(std::holds_alternative<snap::TreeListing>(out));
  return std::holds_alternative<snap::TreeListing>(out) ? std::get<snap::TreeListing>(out) : snap::TreeListing{};
}

// Folds the three possible outcomes into one string: a message gives its key, and the other two
// give "cancelled" or "listing".
std::string failure_key(const snap::ReadOutcome& out) {
  if (auto* m = std::get_if<LocalizedMessage>(&out)) return std::string(m->key());
  return std::holds_alternative<snap::Cancelled>(out) ? "cancelled" : "listing";
}

// An empty result means either that the outcome is no message or that the message has no argument
// of that name.
std::string arg_of(const snap::ReadOutcome& out, std::string_view name) {
  if (auto* m = std::get_if<LocalizedMessage>(&out)) {
    for (const auto& a : m->args())
      if (a.name == name) return a.value;
  }
  return {};
}

// Each row builds its own folder, reads one level of it and compares names in display order, so a
// row checks hiding and sorting together. The folder read may lie below the root, which shows that
// ignore rules from the root still apply there and that patterns are matched from the root.
TEST(FolderSnapshot, RootReadsFollowTheRules) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;  // path, contents
    std::string folder;                                       // relative to the root
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      // Built-in folder names are hidden (only as folders, case-sensitive).
      {{{".git/x.md", ""}, {"node_modules/a.md", ""}, {"target/a.md", ""}, {".cache/a.md", ""},
        {"build.md", ""}, {"Node_Modules/a.md", ""}, {".hidden/a.md", ""}},
       "",
       {".hidden/", "Node_Modules/", "build.md"}},
      // A later negation re-includes a built-in folder.
      {{{".gitignore", "!node_modules/\n"}, {"node_modules/a.md", ""}}, "", {"node_modules/"}},
      // A leading slash does not anchor: scratch is hidden at any depth.
      {{{".gitignore", "/scratch\n"}, {"scratch", ""}, {"sub/scratch/a.md", ""}, {"sub/keep.md", ""}},
       "sub",
       {"keep.md"}},
      // A pattern with a slash matches the root-relative path; its star crosses "/".
      {{{".gitignore", "docs/*.md\n"}, {"docs/a.md", ""}, {"docs/x/b.md", ""}, {"docs/a.txt", ""}},
       "docs",
       {"x/", "a.txt"}},
      {{{".gitignore", "docs/*.md\n"}, {"docs/x/b.md", ""}, {"docs/x/c.txt", ""}}, "docs/x", {"c.txt"}},
      // The folder's own ignore file matches against root-relative paths too.
      {{{"docs/.gitignore", "docs/*.md\n"}, {"docs/a.md", ""}, {"docs/b.txt", ""}}, "docs", {"b.txt"}},
      // A path pattern covers everything below it.
      {{{".gitignore", "docs/tmp\n"}, {"docs/tmp/a.md", ""}, {"docs/keep.md", ""}}, "docs", {"keep.md"}},
      // Listed by extension only.
      {{{"notes.MD", ""}, {"notes.markdown", ""}, {"list.txt", ""}, {"data.json", ""}, {"image.png", ""},
        {"README", ""}, {".md", ""}},
       "",
       {"data.json", "list.txt", "notes.markdown", "notes.MD"}},
      // Folders first, then by lower-case key byte by byte: no numeric order.
      {{{"B/x.md", ""}, {"a/x.md", ""}, {"A.md", ""}, {"file9.md", ""}, {"file10.md", ""}},
       "",
       {"a/", "B/", "A.md", "file10.md", "file9.md"}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    test::TempDir dir("kova-snapshot");
    for (const auto& [path, text] : cases[i].files) dir.write(path, text);
    // An empty folder means the root itself is read; otherwise the root and the folder differ, and
    // rules from both levels come into play.
    const fs::path folder = cases[i].folder.empty() ? dir.path() : dir / cases[i].folder;
    EXPECT_EQ(listed(dir.path(), folder), cases[i].expected) << "case " << i;
  }
}

// The line is trimmed, leading "!" marks are taken off, and a final "/" is turned into the
// folder-only flag. "!!keep/" therefore gives the pattern "keep", negated once and for folders
// only. A backslash becomes a slash and does not escape the next character. A line with no pattern
// left, such as "! " or "//", yields no rule at all.
TEST(FolderSnapshot, IgnoreLinesParse) {
  using R = snap::IgnoreRule;
  struct Case {
    std::string line;
    std::optional<R> rule;
  };
  const std::vector<Case> cases = {
      {"", std::nullopt},
      {"   \t", std::nullopt},
      {"# comment", std::nullopt},
      {"!", std::nullopt},
      {"! ", std::nullopt},
      {"/", std::nullopt},
      {"//", std::nullopt},
      {"!!keep/", R{"keep", true, true}},
      {"/scratch", R{"scratch", false, false}},
      {"a\\b/", R{"a/b", false, true}},
      {"  docs/*.md  ", R{"docs/*.md", false, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(snap::parse_ignore_line(c.line), c.rule) << c.line;
}

TEST(FolderSnapshot, IgnoreFileLimitsAndEncoding) {
  struct Case {
    std::string bytes;
    std::string key;    // "listing" when the read succeeds
    std::string arg;    // the expected size argument, when there is one
  };
  // 262144 bytes is exactly 256 KiB and is still accepted; the row with one more byte is refused.
  const std::string exact(262144, 'x');
  // The encoding row passes its length of 6 because the text holds NUL bytes, and a plain literal
  // would end at the first one. The CRLF row shows that such line ends do not make the read fail.
  const std::vector<Case> cases = {
      {exact, "listing", ""},
      {exact + "y", "tree.ignoreBudget", "256 KiB"},
      {std::string("\xFF\xFEx\0\n\0", 6), "tree.ignoreEncoding", ""},
      {"a.md\r\nb.md", "listing", ""},
  };
  for (const auto& c : cases) {
    test::TempDir dir("kova-ignore");
    dir.write(".gitignore", c.bytes);
    dir.write("keep.md", "");
    std::atomic<bool> cancel{false};
    const auto out = snap::read_directory(dir.path(), dir.path(), cancel);
    // The size is printed rather than the bytes, which can run to 256 KiB.
    EXPECT_EQ(failure_key(out), c.key) << c.bytes.size();
    if (!c.arg.empty()) {
      EXPECT_EQ(arg_of(out, "size"), c.arg);
    }
  }
  // A byte-order mark stays in the first pattern, so that line matches nothing here.
  test::TempDir dir("kova-ignore-bom");
  // The literal is split after the mark because "a" would otherwise count as a further hex digit
  // of the escape.
  dir.write(".gitignore", "\xEF\xBB\xBF" "a.md\nb.md\n");
  dir.write("a.md", "");
  dir.write("b.md", "");
  std::vector<snap::IgnoreRule> rules;
  // False means no error message came back; the parsed rules arrive through the second argument.
  EXPECT_FALSE(snap::read_ignore_file(dir.path(), rules));
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0].pattern, "\xEF\xBB\xBF" "a.md");
  // b.md is hidden by its intact rule and a.md stays. The ignore file itself is absent because its
  // name has no listed extension.
  EXPECT_EQ(listed(dir.path(), dir.path()), (std::vector<std::string>{"a.md"}));
}

TEST(FolderSnapshot, IgnoreFileThatIsAFifoFailsAtOnce) {
  test::TempDir dir("kova-ignore-fifo");
  ASSERT_EQ(::mkfifo((dir / ".gitignore").c_str(), 0600), 0);
  std::atomic<bool> cancel{false};
  // Without a writer a blocking open would never return.
  const auto out = snap::read_directory(dir.path(), dir.path(), cancel);
  // The read must end with an error and not treat the pipe as a missing or empty ignore file,
  // which would silently drop the rules.
  EXPECT_EQ(failure_key(out), "tree.readIgnore");
  EXPECT_FALSE(arg_of(out, "error").empty());
}

TEST(FolderSnapshot, LinksAndChildren) {
  test::TempDir dir("kova-links");
  dir.write("sub/deep/a.md", "");
  // This folder is not empty on disk, but it holds just a hidden built-in folder and a file of an
  // unlisted kind, so it must count as having no children.
  dir.write("ignored-only/node_modules/a.md", "");
  dir.write("ignored-only/picture.png", "");
  dir.write("empty/.keep", "");
  dir.write("target.md", "");
  fs::create_symlink(dir / "missing.md", dir / "broken.md");
  fs::create_symlink(dir / "target.md", dir / "file-link.md");
  // The link leads from sub back to the root, which would let a tree expand without end.
  fs::create_directory_symlink(dir.path(), dir / "sub" / "up");
  fs::create_directory_symlink(dir / "sub" / "deep", dir / "deep-link");

  const auto root_listing = read_ok(dir.path(), dir.path());
  // The raw pointers stay valid because root_listing owns the nodes and outlives the map.
  std::map<std::string, const snap::TreeNode*> by_name;
  for (const auto& n : *root_listing.entries) by_name[n->name] = n.get();
  EXPECT_FALSE(by_name.count("broken.md"));
  // Indexing the map with a missing name would insert a null pointer, so presence is asserted
  // before the entry is used.
  ASSERT_TRUE(by_name.count("file-link.md"));
  EXPECT_FALSE(by_name["file-link.md"]->is_folder);
  // A link's node carries the resolved path of what it points to, while its name remains that of
  // the link.
  EXPECT_EQ(by_name["file-link.md"]->target, fs::canonical(dir / "target.md"));
  ASSERT_TRUE(by_name.count("deep-link"));
  EXPECT_TRUE(by_name["deep-link"]->is_folder);
  EXPECT_TRUE(by_name["deep-link"]->has_children);
  EXPECT_TRUE(by_name["sub"]->has_children);
  EXPECT_FALSE(by_name["ignored-only"]->has_children);
  EXPECT_FALSE(by_name["empty"]->has_children);
  EXPECT_FALSE(by_name["target.md"]->target);  // a plain entry of an unresolved folder

  // A link back to an ancestor is listed but offers nothing to expand.
  const auto sub = read_ok(dir.path(), dir / "sub");
  const snap::TreeNode* up = nullptr;
  for (const auto& n : *sub.entries)
    if (n->name == "up") up = n.get();
  ASSERT_TRUE(up);
  EXPECT_TRUE(up->is_folder);
  EXPECT_FALSE(up->has_children);
}

TEST(FolderSnapshot, UnreadableSubfolderMayHaveChildren) {
  // Root can read the folder whatever its mode, so the case could not arise.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  test::TempDir dir("kova-locked");
  dir.write("locked/a.md", "");
  fs::permissions(dir / "locked", fs::perms::none);
  const auto listing = read_ok(dir.path(), dir.path());
  // Access is given back before the first assertion, so a failure below cannot leave a folder that
  // the cleanup is unable to enter.
  fs::permissions(dir / "locked", fs::perms::owner_all);
  ASSERT_EQ(listing.entries->size(), 1u);
  // When a folder cannot be looked into, the answer is "may have children"; "none" would hide a
  // folder that does hold a file.
  EXPECT_TRUE((*listing.entries)[0]->has_children);
}

// Display text and path are kept apart. The invalid byte shows as U+FFFD in the name, but the path
// keeps 0xFF, without which the file could no longer be opened.
TEST(FolderSnapshot, NamesKeepTheirRawBytes) {
  test::TempDir dir("kova-names");
  const std::string raw = "bad\xFF.md";
  dir.write(raw, "");
  dir.write("E\xCC\x81t\xC3\xA9.md", "");  // E + combining acute, then a precomposed e-acute
  const auto listing = read_ok(dir.path(), dir.path());
  ASSERT_EQ(listing.entries->size(), 2u);
  // The order is fixed by the sort keys: "b" is 0x62 and comes before 0xC3, the first byte of the
  // accented key.
  const auto& bad = *(*listing.entries)[0];
  EXPECT_EQ(bad.name, "bad\xEF\xBF\xBD.md");
  EXPECT_EQ(bad.path.filename().native(), raw);
  const auto& accented = *(*listing.entries)[1];
  // E plus the combining accent is composed into one É in the name, and the sort key then holds
  // its lower-case é. Both spellings of an accented letter therefore sort alike.
  EXPECT_EQ(accented.name, "\xC3\x89t\xC3\xA9.md");
  EXPECT_EQ(accented.sort_key, "\xC3\xA9t\xC3\xA9.md");
}

TEST(FolderSnapshot, CancelYieldsNoListing) {
  test::TempDir dir("kova-cancel");
  for (int i = 0; i < 50; ++i) dir.write("f" + std::to_string(i) + ".md", "");
  // The flag is already set when the read starts, and the outcome must be the cancelled one,
  // neither a partial listing nor an error message.
  std::atomic<bool> cancel{true};
  EXPECT_EQ(failure_key(snap::read_directory(dir.path(), dir.path(), cancel)), "cancelled");
}

TEST(FolderSnapshot, MissingFolderFails) {
  test::TempDir dir("kova-missing");
  std::atomic<bool> cancel{false};
  const auto out = snap::read_directory(dir.path(), dir / "gone", cancel);
  EXPECT_EQ(failure_key(out), "tree.readDirectory");
  EXPECT_FALSE(arg_of(out, "error").empty());
}

TEST(FolderSnapshot, UnchangedReadReusesEntries) {
  test::TempDir dir("kova-reuse");
  dir.write("a.md", "");
  dir.write("b/c.md", "");
  auto first = read_ok(dir.path(), dir.path());
  auto second = read_ok(dir.path(), dir.path());
  second.reuse_if_unchanged(first.entries);
  // This compares pointers: base must be the very entries object of the first read, not an equal
  // copy.
  EXPECT_EQ(second.base, first.entries);
  // The number of entries stays the same and one name changes, so a comparison by count alone
  // would wrongly reuse the old entries.
  fs::rename(dir / "a.md", dir / "z.md");
  auto third = read_ok(dir.path(), dir.path());
  third.reuse_if_unchanged(first.entries);
  EXPECT_FALSE(third.base);
  auto fourth = read_ok(dir.path(), dir.path());
  // With no earlier entries there is nothing to reuse, and base stays unset.
  fourth.reuse_if_unchanged(nullptr);
  EXPECT_FALSE(fourth.base);
}

TEST(FolderSnapshot, SizeFollowsItsFormula) {
  test::TempDir dir("kova-size");
  dir.write("a.md", "");
  const auto listing = read_ok(dir.path(), dir.path());
  const uint64_t folder = dir.path().native().size();
  const uint64_t path = (dir / "a.md").native().size();
  // Lengths are in bytes. For a folder path of 20 bytes the file's path has 25, which gives 40 +
  // 96 + 50 + 96 + 4 + 4 + 232 = 522. The two fours match the length of "a.md" as name and as sort
  // key. The tree's cache budget adds up these sizes, so a change to the formula shifts when
  // listings are evicted.
  EXPECT_EQ(listing.size, 2 * folder + 96 + 2 * path + 96 + 4 + 4 + 232);
}

}  // namespace
}  // namespace kova
