// The session's list steps and the small shared helpers (container test, ignore lines).
#include "document_session/helpers.h"
#include "folder_explorer/folder_snapshot.h"
#include "document_session/read_position.h"
#include "document_session/session_lists.h"
#include "session_fixture.h"

namespace kova::test {
namespace {

namespace fs = std::filesystem;

TEST(SessionLists, AnchorsMoveOntoValidCuts) {
  SessionFixture f;
  // "a\r\nb" then a three-byte character, then "z".
  auto st = f.open_text("a\r\nb\xe4\xb8\xadz");
  // Byte offsets in the text are: a 0, CR 1, LF 2, b 3, the character 4 to 6, z 7, and the length
  // is 8. Offsets 2, 5 and 6 are thus no valid cuts.
  auto cell = ms::find_document(*f.svc, st.document_id);
  ASSERT_TRUE(cell.ok());
  const auto& tree = (*cell)->doc.tree;
  struct Case {
    ms::AnchorRecord anchor;
    int64_t delta;
    uint64_t expected;
  };
  // The first field marks an anchor as already mapped; its position then stays and the delta is
  // ignored. For the others the delta is added first, without wrapping at either end, and the sum
  // is then settled: 1 + 1 gives 2, which lies between CR and LF and becomes 3.
  const Case cases[] = {
      {{false, 2}, 0, 3},           // between CR and LF: past the LF
      {{false, 5}, 0, 7},           // second byte of the character: next boundary
      {{false, 8}, 0, 8},           // the text's length stays
      {{false, 100}, 0, 100},       // past the end stays
      {{false, 1}, 1, 3},           // moved by the difference, then settled
      {{false, 3}, -10, 0},         // saturates at 0
      {{false, UINT64_MAX - 2}, 5, UINT64_MAX},  // and at the top
      {{true, 5}, 7, 5},            // a mapped anchor keeps its position
  };
  for (const auto& c : cases) {
    auto r = ms::move_anchors({c.anchor}, c.delta, tree);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->at(0), c.expected) << c.anchor.position << " " << c.delta;
  }
}

TEST(SessionLists, LocksAndCopyPaths) {
  SessionFixture f;
  EXPECT_TRUE(ms::lock_documents({})->empty());
  auto a = f.open_text("a");
  auto b = f.open_text("b");
  auto c = f.open_text("c");
  std::vector<ms::CellRef> cells;
  for (const auto& s : {a, b, c}) cells.push_back(*ms::find_document(*f.svc, s.document_id));
  {
    // The block releases all three locks before the next step; the calls after it need to lock the
    // same documents again.
    auto locks = ms::lock_documents(cells);
    ASSERT_TRUE(locks.ok());
    EXPECT_EQ(locks->size(), 3u);
  }
  // The second document is poisoned, not the first, so that lock_documents already holds one lock
  // when it fails.
  cells[1]->mutex.poison();
  EXPECT_EQ(code_of(ms::lock_documents(cells).error()), "lock-poisoned");
  EXPECT_EQ(code_of(ms::shared_handles(cells).error()), "lock-poisoned");
  // The first document's lock was released with the failure.
  EXPECT_TRUE(ms::lock_documents({cells[0]}).ok());

  fs::create_directories(f.dir / "out");
  fs::create_directories(f.dir / "doomed");
  // A document without a copy path is left out of the result, so three inputs give two pairs and
  // index 1 is the third document. The folder out exists beforehand because a copy's parent must.
  auto paths = ms::check_copy_paths(
      {{cells[0], f.dir / "out" / "a.md"}, {cells[1], std::nullopt}, {cells[2], f.dir / "out" / "c.md"}},
      f.dir / "doomed");
  ASSERT_TRUE(paths.ok());
  ASSERT_EQ(paths->size(), 2u);
  EXPECT_EQ(paths->at(1).second, fs::canonical(f.dir / "out") / "c.md");
  // The two spellings differ as text but resolve to the same parent folder and name, so duplicates
  // have to be compared after resolving the parent.
  auto same = ms::check_copy_paths({{cells[0], f.dir / "out" / "x.md"}, {cells[2], f.dir / "out" / ".." / "out" / "x.md"}},
                                   f.dir / "doomed");
  EXPECT_EQ(same.error().message, "多个副本使用了同一个文件名");
}

TEST(CheckCopyPath, Refusals) {
  TempDir dir;
  dir.write("doomed/a.md", "a");
  dir.write("out/exists.md", "e");
  struct Case {
    fs::path copy;
    const char* code;
    const char* message;
  };
  // A bare name has no parent folder, and a path ending in a separator has no file name. The other
  // two have both and fail for where they point: into the folder to be deleted, or at an existing
  // file.
  const Case cases[] = {
      {"a.md", "delete-copy-failed", "副本路径缺少父目录"},
      {dir / "out" / "", "delete-copy-failed", "副本路径缺少文件名"},
      {dir / "doomed" / "copy.md", "delete-copy-inside", "副本须保存到删除范围之外"},
      {dir / "out" / "exists.md", "delete-copy-exists", "副本路径已存在"},
  };
  for (const auto& c : cases) {
    auto r = explorer_delete::check_copy_path(c.copy, dir / "doomed");
    ASSERT_FALSE(r.ok()) << c.copy;
    EXPECT_EQ(r.error().code, c.code);
    EXPECT_EQ(r.error().message, c.message);
  }
  EXPECT_EQ(explorer_delete::check_copy_path(dir / "nowhere" / "x.md", dir / "doomed").error().code,
            "delete-copy-failed");
  // A sibling whose name starts like the target is outside it.
  EXPECT_TRUE(explorer_delete::check_copy_path(dir / "out" / "doomed2.md", dir / "doomed").ok());
}

TEST(ContainerAt, QuotesAndItemsHoldTheirEndOnlyInsideALine) {
  const std::string text = "> a\n> b\n- c";
  using table_insert::WindowNode;
  struct Case {
    WindowNode node;
    uint64_t pos;
    bool expected;
  };
  // The line feeds are at 3 and 7, and the text has 11 bytes. A quote ending at 8 ends just after
  // a line feed, so 8 belongs to the next line and is outside. One ending at 6 ends inside a line
  // and still holds 6. Lists and paragraphs are not containers here, even for a position inside
  // them.
  const Case cases[] = {
      {{"quote", 0, 8}, 0, true},     {{"quote", 0, 8}, 7, true},  {{"quote", 0, 8}, 8, false},
      {{"quote", 0, 6}, 6, true},     {{"item", 8, 11}, 11, true}, {{"item", 8, 11}, 12, false},
      {{"list", 8, 11}, 9, false},    {{"paragraph", 0, 3}, 1, false}, {{"quote", 2, 4}, 1, false},
      {{"item", 0, 0}, 0, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(table_insert::is_container_at(c.node, c.pos, text), c.expected)
        << c.node.kind << " " << c.node.start << ".." << c.node.end << " @" << c.pos;
  }
  // Ending at the end of a window that ends with a line feed still holds.
  EXPECT_TRUE(table_insert::is_container_at({"quote", 0, 4}, 4, "> a\n"));
}

TEST(IgnoreLine, Table) {
  using folder_snapshot::IgnoreRule;
  struct Case {
    const char* line;
    std::optional<IgnoreRule> rule;
  };
  // The cases fix the order of steps. "!! #x" with a wide space gives the pattern #x, so the
  // comment test comes before the marks are removed. "\lead" gives "/lead" and a final backslash
  // becomes a plain slash without the directory flag, so slashes at the ends are handled before
  // backslashes are converted.
  const Case cases[] = {
      {"", std::nullopt},
      {"   \t", std::nullopt},
      {"\xe3\x80\x80", std::nullopt},
      {"  # comment", std::nullopt},
      {"!!! ", std::nullopt},
      {"///", std::nullopt},
      {"! /", std::nullopt},
      {"build", IgnoreRule{"build", false, false}},
      {".git/", IgnoreRule{".git", false, true}},
      {"/a//b/", IgnoreRule{"a//b", false, true}},
      {"!! \xe3\x80\x80#x", IgnoreRule{"#x", true, false}},
      {"\xc2\xa0 a\\b\\ ", IgnoreRule{"a/b/", false, false}},
      {"\\lead", IgnoreRule{"/lead", false, false}},
      {"*.log\xe3\x80\x80", IgnoreRule{"*.log", false, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(folder_snapshot::parse_ignore_line(c.line), c.rule) << c.line;
}

}  // namespace
}  // namespace kova::test

namespace kova::test {
namespace {

TEST(ReadPosition, LineNumbersBecomeOffsets) {
  SessionFixture f;
  auto st = f.open_text("a\r\nb\rc");
  struct Case {
    uint64_t line, offset;
  };
  for (const auto& c : {Case{0, 0}, Case{1, 0}, Case{2, 3}, Case{3, 5}, Case{10, 6}}) {
    std::atomic<bool> cancel{false};
    auto r = legacy::restore_read_position(*f.svc, f.owner, st.document_id, c.line, cancel);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, c.offset) << "line " << c.line;
  }
  // A CR LF split across two reads still counts once.
  auto big = f.open_text(std::string(65535, 'x') + "\r\ny\nz");
  std::atomic<bool> cancel{false};
  EXPECT_EQ(*legacy::restore_read_position(*f.svc, f.owner, big.document_id, 2, cancel), 65537u);
  EXPECT_EQ(*legacy::restore_read_position(*f.svc, f.owner, big.document_id, 3, cancel), 65539u);
  cancel = true;
  EXPECT_EQ(legacy::restore_read_position(*f.svc, f.owner, big.document_id, 3, cancel).error().message,
            "阅读位置恢复已取消");
  // The cancel flag is still set, yet the ownership error is returned, so the owner is checked
  // before the cancellation.
  EXPECT_EQ(legacy::restore_read_position(*f.svc, "window-2", big.document_id, 3, cancel).error().code,
            "document-owner-conflict");
}

}  // namespace
}  // namespace kova::test
