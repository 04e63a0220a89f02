// Renaming files and folders under open documents, copies before a delete, and handing
// documents over to another window.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "document_session/delete_copies.h"
#include "document_session/hand_over.h"
#include "document_session/rename.h"
#include "session_fixture.h"

namespace kova::test {
namespace {

namespace fs = std::filesystem;

// Looks the document up again as the fixture's owner. A failed lookup records a test failure and
// yields nullopt, so a caller comparing against an expected path fails as well instead of reading
// an error result.
std::optional<std::string> path_of(SessionFixture& f, const std::string& id) {
  auto st = ms::document_status(*f.svc, f.owner, id);
  EXPECT_TRUE(st.ok());
  return st.ok() ? st->path : std::nullopt;
}

// The marker sits in the document's own recovery folder. After a rename that has finished or been
// refused it must be gone, or the folder would still describe a move in progress.
bool has_intent(SessionFixture& f, const std::string& id) {
  return fs::exists(f.folder(id) / "pending-rename.json");
}

// Three documents lie at two depths below the renamed folder and one lies beside it. The path
// change must reach the nested one and leave the outsider alone.
TEST(RenameFile, FolderRenameCarriesItsOpenDocumentsAlong) {
  SessionFixture f;
  fs::create_directories(f.dir / "notes" / "sub");
  auto a = f.open_file(f.dir.write("notes/a.md", "a\n"));
  auto b = f.open_file(f.dir.write("notes/b.md", "b\n"));
  auto c = f.open_file(f.dir.write("notes/sub/c.md", "c\n"));
  auto other = f.open_file(f.dir.write("other.md", "o\n"));
  // Leaves a.md with an unsaved edit across the move, so the save at the end can show that the
  // edit survived and went to the new path.
  ASSERT_TRUE(f.edit(a.document_id, 0, 0, "x").ok());

  auto r = ms::rename_file(*f.svc, f.dir / "notes", f.dir / "moved");
  ASSERT_TRUE(r.ok()) << r.message();
  // The result is a list of problems met along the way, and empty means none. Calling front() here
  // is fine because gtest evaluates the streamed message only when the expectation fails, that is,
  // when the list has an entry.
  EXPECT_TRUE(r->empty()) << r->front().to_zh_cn_text();
  EXPECT_EQ(path_of(f, a.document_id), (f.dir / "moved" / "a.md").string());
  EXPECT_EQ(path_of(f, b.document_id), (f.dir / "moved" / "b.md").string());
  EXPECT_EQ(path_of(f, c.document_id), (f.dir / "moved" / "sub" / "c.md").string());
  EXPECT_EQ(path_of(f, other.document_id), (f.dir / "other.md").string());
  for (const auto& d : {a, b, c, other}) EXPECT_FALSE(has_intent(f, d.document_id)) << d.document_id;
  // The move is not taken for an external change, and the manifests name the new paths.
  for (const auto& d : {a, b, c}) {
    // Two layers: the outer result says whether the check ran, the inner optional holds a changed
    // identity. An empty optional means the file on disk still counts as the one the session
    // knows.
    auto change = ms::current_file_identity(*f.svc, f.owner, d.document_id);
    ASSERT_TRUE(change.ok());
    EXPECT_FALSE(change->has_value());
    auto m = read_file(f.folder(d.document_id) / "manifest.json");
    EXPECT_NE(m.find("moved"), std::string::npos);
  }
  // A save writes to the new place.
  ASSERT_TRUE(f.save(a.document_id).ok());
  EXPECT_EQ(read_file(f.dir / "moved" / "a.md"), "xa\n");
}

// Covers two kinds of refusal: a target that merely exists on disk, and a target that collides
// with another open document.
TEST(RenameFile, RefusalsLeaveFilesAndIntentsAsTheyWere) {
  SessionFixture f;
  auto a = f.open_file(f.dir.write("a.md", "a"));
  auto b = f.open_file(f.dir.write("dir/b.md", "b"));
  f.dir.write("taken.md", "t");
  // An existing target is never replaced.
  auto r = ms::rename_file(*f.svc, f.dir / "a.md", f.dir / "taken.md");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(read_file(f.dir / "taken.md"), "t");
  EXPECT_EQ(read_file(f.dir / "a.md"), "a");
  EXPECT_FALSE(has_intent(f, a.document_id));
  EXPECT_EQ(path_of(f, a.document_id), (f.dir / "a.md").string());
  // A target at or around another open document.
  for (const fs::path& target : {f.dir / "dir" / "b.md", f.dir / "dir"}) {
    // The first target is b.md itself, the second the folder that contains it. Both also exist on
    // disk, so the exact message shows that the open-document check gave the answer.
    auto t = ms::rename_file(*f.svc, f.dir / "a.md", target);
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.message(), "目标路径已由另一个文档会话使用。");
  }
  EXPECT_TRUE(fs::exists(f.dir / "a.md"));
  EXPECT_EQ(path_of(f, b.document_id), (f.dir / "dir" / "b.md").string());
}

TEST(RenameFile, AFileNoDocumentUsesIsJustMoved) {
  SessionFixture f;
  f.dir.write("plain.md", "p");
  auto r = ms::rename_file(*f.svc, f.dir / "plain.md", f.dir / "renamed.md");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->empty());
  EXPECT_EQ(read_file(f.dir / "renamed.md"), "p");
}

// A rename refreshes what the session knows about the file's place, but must not accept foreign
// content on the way, or the user would never hear of the outside edit.
TEST(RenameFile, AChangeOnDiskBeforeTheMoveStillShowsAfterIt) {
  SessionFixture f;
  const auto file = f.dir.write("a.md", "a");
  auto a = f.open_file(file);
  ::usleep(20000);
  // The pause before this write sets its timestamp apart from the first one, and the length
  // changes too, from 1 byte to 17.
  f.dir.write("a.md", "changed elsewhere");
  auto r = ms::rename_file(*f.svc, file, f.dir / "b.md");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_FALSE(has_intent(f, a.document_id));
  auto change = ms::current_file_identity(*f.svc, f.owner, a.document_id);
  ASSERT_TRUE(change.ok());
  ASSERT_TRUE(change->has_value());
  // The change is reported under the new name, so the path was updated while the content
  // difference was kept.
  EXPECT_EQ((*change)->path, f.dir / "b.md");
}

// An empty JSON object stands in for the intent of an interrupted save. The rename has to clear it
// and still succeed.
TEST(RenameFile, ALeftoverSaveIntentIsSettledFirst) {
  SessionFixture f;
  auto a = f.open_file(f.dir.write("a.md", "a"));
  { std::ofstream(f.folder(a.document_id) / "pending-save.json") << "{}"; }
  auto r = ms::rename_file(*f.svc, f.dir / "a.md", f.dir / "b.md");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_FALSE(fs::exists(f.folder(a.document_id) / "pending-save.json"));
  EXPECT_EQ(path_of(f, a.document_id), (f.dir / "b.md").string());
}

// Captures the target as it is at this moment. fs::canonical resolves links and throws if the path
// does not exist, so call this before a test moves or replaces the folder.
workspace_queries::DeleteTarget target_of(const fs::path& root, const fs::path& rel, bool folder) {
  return {root, rel, rel.filename().string(), fs::canonical(root / rel), folder};
}

// Copies revision and dirty flag from the given status, so a status taken before an edit makes a
// stale request. The document must have a path, since st.path is dereferenced unchecked. A copy of
// nullopt asks for no copy.
ms::DeleteCopyRequest request_for(SessionFixture& f, const ms::DocumentStatus& st, std::optional<fs::path> copy) {
  return {st.revision, st.document_id, f.owner, {*st.path, 1}, std::move(copy), st.dirty};
}

TEST(CopiesBeforeDelete, CopiesAreWrittenThenTheFolderGoesAndItsDocumentsClose) {
  SessionFixture f;
  auto a = f.open_file(f.dir.write("doomed/a.md", "a"));
  auto b = f.open_file(f.dir.write("doomed/sub/b.md", "b"));
  auto keep = f.open_file(f.dir.write("kept.md", "k"));
  // Inserting at offset 1 turns "a" into "a edited" in the session only. The copy must therefore
  // come from the open document, as the file still holds "a".
  ASSERT_TRUE(f.edit(a.document_id, 1, 1, " edited").ok());
  // Read again after the edit so that the request carries the current revision and dirty flag. The
  // status of b from opening is still right because b was not touched.
  auto st = ms::document_status(*f.svc, f.owner, a.document_id);
  fs::create_directories(f.dir / "copies");
  auto r = ms::save_copy_before_delete(
      *f.svc, f.dir / "doomed", true, {request_for(f, *st, f.dir / "copies" / "a.md"), request_for(f, b, std::nullopt)},
      {{f.dir / "doomed" / "other.txt", 2}}, target_of(f.dir.path(), "doomed", true));
  ASSERT_TRUE(r.ok()) << r.error().code << " " << r.error().message;
  EXPECT_EQ(read_file(f.dir / "copies" / "a.md"), "a edited");
  EXPECT_FALSE(fs::exists(f.dir / "doomed"));
  EXPECT_EQ(r->closed_documents, (std::set<std::string>{a.document_id, b.document_id}));
  EXPECT_FALSE(r->delete_error);
  // No other.txt is ever created here: the entry comes from the list passed in, with its number 2.
  // The entry for a.md carries the 1 that request_for put there.
  EXPECT_TRUE(r->removed_paths.count({f.dir / "doomed" / "other.txt", 2}));
  EXPECT_TRUE(r->removed_paths.count({f.dir / "doomed" / "a.md", 1}));
  EXPECT_EQ(code_of(ms::document_status(*f.svc, f.owner, a.document_id).error()), "document-closed");
  EXPECT_TRUE(ms::document_status(*f.svc, f.owner, keep.document_id).ok());
}

// Each case begins with a request that matches the documents and then spoils one thing. Whatever
// the reason, the call must fail with no copy left behind, the target present and the document
// open.
TEST(CopiesBeforeDelete, ADifferenceFromWhatTheUserSawWritesAndDeletesNothing) {
  struct Case {
    // Serves as trace label and also selects the change made below, so the text must match the
    // comparison exactly.
    const char* name;
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {"unasked document", "delete-changed", "需要另存的文档已变化"},
      {"edited since", "revision-conflict", "文档已修改，请重新操作"},
      {"new unsaved changes", "delete-changed", "需要另存的文档已变化"},
      {"same copy path", "delete-copy-exists", "多个副本使用了同一个文件名"},
      {"copy inside", "delete-copy-inside", "副本须保存到删除范围之外"},
      {"snapshot held", "document-busy", "文档仍有正在使用的完整快照 "},
      {"target replaced", "delete-changed", "删除目标已变化"},
      {"target replaced by a link to the folder", "delete-target", "不能通过符号链接执行此操作。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionFixture f;
    auto a = f.open_file(f.dir.write("doomed/a.md", "a"));
    auto b = f.open_file(f.dir.write("doomed/b.md", "b"));
    fs::create_directories(f.dir / "copies");
    std::vector<ms::DeleteCopyRequest> reqs{request_for(f, a, f.dir / "copies" / "a.md"), request_for(f, b, std::nullopt)};
    auto target = target_of(f.dir.path(), "doomed", true);
    // A std::string makes the comparisons below compare text; two const char pointers would
    // compare addresses.
    const std::string name = c.name;
    // Document b is still open inside the folder, but no request speaks for it.
    if (name == "unasked document") reqs.pop_back();
    if (name == "edited since") {
      ASSERT_TRUE(f.edit(a.document_id, 0, 0, "x").ok());
      // Makes the dirty flag agree with the edited document, so that the outdated revision is the
      // only difference left and revision-conflict is the code returned.
      reqs[0].dirty = true;
    }
    if (name == "new unsaved changes") {
      ASSERT_TRUE(f.edit(b.document_id, 0, 0, "x").ok());
      // Without an expected revision the edit can only show through the dirty flag, which is false
      // in the request and true in the document. That gives delete-changed instead of
      // revision-conflict.
      reqs[1].expected_revision.reset();
    }
    if (name == "same copy path") reqs[1].copy_path = f.dir / "copies" / "a.md";
    if (name == "copy inside") reqs[0].copy_path = f.dir / "doomed" / "copy.md";
    // The snapshot is never released, so b stays busy when the delete is tried.
    if (name == "snapshot held") ASSERT_TRUE(ms::take_snapshot(*f.svc, f.owner, b.document_id, false).ok());
    if (name == "target replaced") {
      // The target was recorded as a folder; now a plain file has the same path.
      fs::rename(f.dir / "doomed", f.dir / "elsewhere");
      f.dir.write("doomed", "now a file");
    }
    if (name == "target replaced by a link to the folder") {
      fs::rename(f.dir / "doomed", f.dir / "elsewhere");
      // The path still leads to the same files, but through a link. Deleting by name alone would
      // accept it.
      fs::create_directory_symlink(f.dir / "elsewhere", f.dir / "doomed");
    }
    auto r = ms::save_copy_before_delete(*f.svc, f.dir / "doomed", true, reqs, {}, target);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, c.code);
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_FALSE(fs::exists(f.dir / "copies" / "a.md"));
    // In the replaced cases this finds the new file, or follows the link to the moved folder.
    EXPECT_TRUE(fs::exists(f.dir / "doomed"));
    EXPECT_TRUE(ms::document_status(*f.svc, f.owner, a.document_id).ok());
  }
}

// Removing a tree through a followed link would destroy files outside the target. No requests are
// passed because none of these files is open.
TEST(CopiesBeforeDelete, ALinkInsideTheTargetIsRemovedNotFollowed) {
  SessionFixture f;
  f.dir.write("outside/precious.md", "keep me");
  f.dir.write("doomed/x.md", "x");
  fs::create_directory_symlink(f.dir / "outside", f.dir / "doomed" / "link");
  auto r = ms::save_copy_before_delete(*f.svc, f.dir / "doomed", true, {}, {}, target_of(f.dir.path(), "doomed", true));
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(fs::exists(f.dir / "doomed"));
  EXPECT_EQ(read_file(f.dir / "outside" / "precious.md"), "keep me");
}

TEST(CopiesBeforeDelete, AFailedDeleteKeepsTheDocumentsWhoseFilesRemain) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  SessionFixture f;
  auto a = f.open_file(f.dir.write("doomed/locked/a.md", "a"));
  fs::create_directories(f.dir / "copies");
  ::chmod((f.dir / "doomed").c_str(), 0500);
  // Mode 0500 on doomed forbids removing its entries, so the delete cannot finish. The mode goes
  // back to 0700 before the assertions, so that an early return does not leave a folder that
  // resists cleanup.
  auto r = ms::save_copy_before_delete(*f.svc, f.dir / "doomed", true, {request_for(f, a, f.dir / "copies" / "a.md")},
                                       {}, target_of(f.dir.path(), "doomed", true));
  ::chmod((f.dir / "doomed").c_str(), 0700);
  // A delete that fails after the copies were written is not a failed call: the result is ok and
  // carries delete_error, so the caller still learns which documents were closed.
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_TRUE(r->delete_error);
  EXPECT_EQ(read_file(f.dir / "copies" / "a.md"), "a");
  EXPECT_TRUE(r->closed_documents.empty());
  EXPECT_TRUE(ms::document_status(*f.svc, f.owner, a.document_id).ok());
}

// Runs the refusals first on the same document, then a handover that works, which also shows that
// the refusals left nothing behind to block it.
TEST(HandOver, OwnershipMovesOnlyWhenEveryCheckPasses) {
  SessionFixture f;
  auto a = f.open_text("a");
  auto b = f.open_text("b");
  std::vector<records::SavedLayout> stored;
  // A default Outcome means success, one built from a string is a failure with that message.
  auto store = [&](const std::vector<records::SavedLayout>& l) -> Outcome {
    stored = l;
    return {};
  };
  using Req = ms::HandOverRequest;
  // Returns the refusal's message and checks after each attempt that window-1 can still reach the
  // document. An unexpected success returns an empty string, which then fails the comparison.
  auto refused = [&](std::vector<Req> reqs, const ms::StoreLayouts& s) {
    auto r = ms::hand_over_documents(*f.svc, std::move(reqs), {}, s);
    EXPECT_TRUE(ms::document_status(*f.svc, "window-1", a.document_id).ok());
    return r.ok() ? std::string() : r.message();
  };
  EXPECT_EQ(refused({{a.revision, a.document_id, "window-1", "window-2"}, {a.revision, a.document_id, "window-1", "window-2"}}, store),
            "移交包含重复文档");
  EXPECT_EQ(refused({{a.revision + 1, a.document_id, "window-1", "window-2"}}, store), "文档已修改，请重新操作");
  // With no expected revision that check is skipped, so the request gets as far as the failing
  // store. Its message comes back unchanged and ownership stays.
  EXPECT_EQ(refused({{std::nullopt, a.document_id, "window-1", "window-2"}},
                    [](const std::vector<records::SavedLayout>&) { return Outcome("layout.directory"); }),
            "layout.directory");
  auto snap = ms::take_snapshot(*f.svc, f.owner, a.document_id, false);
  ASSERT_TRUE(snap.ok());
  EXPECT_EQ(refused({{std::nullopt, a.document_id, "window-1", "window-2"}}, store), "请先完成文档快照任务再移交");
  // The held snapshot would block the real handover below as well.
  ASSERT_TRUE(ms::release_snapshot(*f.svc, f.owner, snap->snapshot_id).ok());

  records::SavedLayout layout;
  ASSERT_TRUE(ms::hand_over_documents(*f.svc, {{b.revision, b.document_id, "window-1", "window-2"},
                                               {a.revision, a.document_id, "window-1", "window-2"}},
                                      {layout, layout}, store)
                  .ok());
  EXPECT_EQ(stored.size(), 2u);
  for (const auto& id : {a.document_id, b.document_id}) {
    EXPECT_EQ(code_of(ms::document_status(*f.svc, "window-1", id).error()), "document-owner-conflict");
    EXPECT_TRUE(ms::document_status(*f.svc, "window-2", id).ok());
  }
  // Cleared because it still holds the two layouts from before. A call with no documents must
  // store its single layout all the same.
  stored.clear();
  EXPECT_TRUE(ms::hand_over_documents(*f.svc, {}, {layout}, store).ok());
  EXPECT_EQ(stored.size(), 1u);
}

}  // namespace
}  // namespace kova::test
