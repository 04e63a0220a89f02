// The save and open adapters: snapshots are released on every path, copies before a save.
#include <gtest/gtest.h>

#include <fstream>

#include "document_host/session_calls.h"
#include "temp_dir.h"

namespace kova::session_calls {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends as stored, so a comparison with "text\n" is exact on each platform.
// A file that cannot be opened reads as an empty string.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class SaveAdapters : public ::testing::Test {
 protected:
  void SetUp() override {
    // The service, its snapshot folder and the test files all live under one temporary folder. The
    // snapshot folder is only named here, not created, and the first test relies on that.
    auto svc = markdown_session::service_new(dir.path() / "session");
    ASSERT_TRUE(svc);
    service = std::shared_ptr<markdown_session::MarkdownSessionService>(std::move(*svc));
    service->snapshots_dir = dir.path() / "snapshots";
    // OpenRequest takes a path and an initial text, and exactly one of them may be set. Here it is
    // the text, so the document starts without a file.
    auto opened = open(service, "owner", OpenRequest{std::nullopt, std::string("text\n")});
    ASSERT_TRUE(opened) << opened.error().detail;
    EXPECT_EQ(opened->service, service);
    ctx.service = service;
    ctx.owner = "owner";
    ctx.document_id = opened->status.document_id;
  }
  std::string take() {
    // ASSERT macros cannot be used in a function that returns a value, so a failed snapshot is
    // recorded by EXPECT and the test goes on with an empty id.
    auto s = markdown_session::take_snapshot(*service, ctx.owner, ctx.document_id, false);
    EXPECT_TRUE(s);
    return s ? s->snapshot_id : std::string();
  }
  // A live snapshot keeps the document from closing: closing proves the snapshot was released.
  void expect_released() {
    // The document is gone after this, so it has to be the last step of a test.
    EXPECT_TRUE(markdown_session::close_document(*service, ctx.owner, ctx.document_id, true));
  }

  // Members are destroyed in reverse order, so ctx and service give up their references before the
  // folder object goes. Keep dir first.
  test::TempDir dir;
  std::shared_ptr<markdown_session::MarkdownSessionService> service;
  SessionContext ctx;
};

TEST_F(SaveAdapters, SavingToANewPathNeedsNoCopy) {
  const fs::path target = dir.path() / "new.md";
  // The last argument asks for a copy of the old file, but there is none to copy, so not even the
  // folder is made.
  auto saved = save_to_path(ctx, take(), target, true);
  ASSERT_TRUE(saved) << saved.error().detail;
  EXPECT_EQ(read_file(target), "text\n");
  EXPECT_FALSE(fs::exists(dir.path() / "snapshots"));
  expect_released();
}

TEST_F(SaveAdapters, AnExistingTargetIsCopiedFirstOrNothingIsSaved) {
  const fs::path target = dir.write("old.md", "old\n");
  ASSERT_TRUE(save_to_path(ctx, take(), target, true));
  EXPECT_EQ(read_file(target), "text\n");
  size_t copies = 0;
  // The copy is found by its content, so the test does not depend on its name or on subfolders.
  for (const auto& e : fs::recursive_directory_iterator(dir.path() / "snapshots"))
    if (e.is_regular_file() && read_file(e.path()) == "old\n") ++copies;
  EXPECT_EQ(copies, 1u);
  // A snapshot folder that cannot be made: the save is refused and the file kept.
  const fs::path other = dir.write("other.md", "other\n");
  // "blocker" is a regular file, so no folder can be created below it. The change works on the
  // running service because the folder is looked up at save time.
  service->snapshots_dir = dir.write("blocker", "") / "snapshots";
  auto refused = save_to_path(ctx, take(), other, true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, EditWindowError::Kind::Host);
  // rfind with position 0 tests for a prefix; the rest of the message is left open.
  EXPECT_EQ(refused.error().detail.rfind("创建保存前快照失败：", 0), 0u) << refused.error().detail;
  EXPECT_EQ(read_file(other), "other\n");
  // Without keep_snapshot no copy is wanted.
  ASSERT_TRUE(save_to_path(ctx, take(), other, false));
  EXPECT_EQ(read_file(other), "text\n");
  expect_released();
}

TEST_F(SaveAdapters, SaveAsFromTheDialogAndFailedSaves) {
  const fs::path target = dir.path() / "chosen.md";
  auto saved = save_as_from_dialog(ctx, take(), target, true, false);
  ASSERT_TRUE(saved) << saved.error().detail;
  EXPECT_EQ(read_file(target), "text\n");
  ASSERT_TRUE(saved->path);
  EXPECT_EQ(fs::path(*saved->path), target);
  // A save that fails (its folder does not exist) still releases the snapshot.
  auto failed = save_to_path(ctx, take(), dir.path() / "missing" / "x.md", false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, EditWindowError::Kind::Host);
  expect_released();
}

TEST_F(SaveAdapters, OpenReportsTheSessionsText) {
  // No a.md exists, yet the error is about the two arguments, so they are checked before the file
  // is read.
  auto both = open(service, "owner", OpenRequest{dir.path() / "a.md", std::string("x")});
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error(), EditWindowError::host("打开文档必须且只能指定路径或初始正文"));
  const fs::path file = dir.write("b.md", "bee\n");
  auto opened = open(service, "owner", OpenRequest{file, std::nullopt});
  ASSERT_TRUE(opened) << opened.error().detail;
  EXPECT_EQ(opened->path, file);
  // Three letters and the line end make 4.
  EXPECT_EQ(opened->status.length, 4u);
}

}  // namespace
}  // namespace kova::session_calls
