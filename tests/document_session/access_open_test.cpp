/*
 * Tests the life of a document session: opening from a path or an initial text, access checks,
 * snapshots, and closing or detaching. Calls go through a shared service and name an owner key and
 * a document id. Opening creates a folder per document that holds its raw bytes and a manifest, so
 * several tests check the disk as well as the returned value. Failures are compared by code, or by
 * the exact message where the wording matters.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "session_fixture.h"

namespace kova::test {
namespace {

namespace fs = std::filesystem;

// The expected revision comes first, the actual one second. The actual one is also kept as a
// field, so a caller can read it without parsing the message.
TEST(SessionErrors, RevisionConflictCarriesBothRevisions) {
  auto e = text_document::SessionError::revision_conflict(5, 7);
  EXPECT_EQ(e.kind, text_document::SessionError::Kind::RevisionConflict);
  EXPECT_EQ(e.code, "revision-conflict");
  EXPECT_EQ(e.actual_revision, 7u);
  EXPECT_EQ(e.message, "文档 revision 已变化：expected=5, actual=7");
}

TEST(PoisonMutex, AnExceptionThroughAHeldGuardPoisonsEveryLaterLock) {
  ms::PoisonMutex m;
  try {
    auto g = ms::lock_document(m);
    ASSERT_TRUE(g.ok());
    // Unwinding destroys the guard while the exception is in flight, and that is what poisons the
    // mutex. The guard is already gone when the handler runs.
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  // Two rounds, because the first failing lock must neither clear the poison nor keep the mutex
  // locked.
  for (int i = 0; i < 2; ++i) {
    auto again = ms::lock_document(m);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().code, "lock-poisoned");
    EXPECT_EQ(again.error().message, "Markdown 会话锁已损坏");
  }
  // The failing lock left the mutex unlocked: a plain try_lock would deadlock otherwise.
  ms::PoisonMutex fine;
  { auto g = ms::lock_document(fine); }
  // A guard released in the normal way leaves the mutex usable.
  EXPECT_TRUE(ms::lock_document(fine).ok());
}

TEST(AccessChecks, ClosedBeforeOwnerAndUnknownIds) {
  SessionFixture s;
  auto st = s.open_text("abc");
  // Taken before the close to play a caller that already holds the document when it disappears
  // from the registry.
  auto cell = ms::find_document(*s.svc, st.document_id);
  ASSERT_TRUE(cell.ok());
  ASSERT_TRUE(ms::close_document(*s.svc, s.owner, st.document_id, false).ok());
  // A late holder sees the closed flag, whatever its owner key.
  EXPECT_EQ((*cell)->doc.check_open_owner("other").error().message, "文档会话已关闭");
  // The rightful owner gets the same refusal as the wrong key above, so the closed flag is tested
  // before the owner.
  EXPECT_EQ((*cell)->doc.check_open_owner(s.owner).error().code, "document-closed");
  // A new lookup by id fails earlier, in the registry, and so carries a different message from
  // that of the late holder.
  auto unknown = ms::document_status(*s.svc, s.owner, st.document_id);
  EXPECT_EQ(unknown.error().message, "Markdown 会话不存在或已关闭");
  auto other = s.open_text("x");
  EXPECT_EQ(ms::document_status(*s.svc, "window-2", other.document_id).error().code, "document-owner-conflict");
}

// The poison is set directly here, without an exception, to show that editing and a plain status
// query both report it.
TEST(AccessChecks, PoisonedDocumentLockFailsEveryCall) {
  SessionFixture s;
  auto st = s.open_text("abc");
  (*ms::find_document(*s.svc, st.document_id))->mutex.poison();
  EXPECT_EQ(s.edit(st.document_id, 0, 0, "x").error().code, "lock-poisoned");
  EXPECT_EQ(ms::document_status(*s.svc, s.owner, st.document_id).error().code, "lock-poisoned");
}

TEST(AccessChecks, ReadOnlyRefusesEditsAndUndo) {
  SessionFixture s;
  auto st = s.open_text("abc");
  // Gives undo a step to work on, so the refusal below comes from the lock on editing and not from
  // an empty history.
  ASSERT_TRUE(s.edit(st.document_id, 3, 3, "d").ok());
  ASSERT_TRUE(ms::set_read_only(*s.svc, s.owner, st.document_id, true).ok());
  EXPECT_EQ(s.edit(st.document_id, 0, 0, "x").error().message, "文档当前已锁定编辑");
  EXPECT_EQ(s.step(st.document_id, ms::Direction::Undo).error().code, "document-read-only");
}

TEST(Open, RefusesBadRequestsWithoutLeavingFolders) {
  SessionFixture s;
  // Created up front, because fs::is_empty at the end throws for a folder that does not exist.
  fs::create_directories(s.svc->session_folder);
  // Neither a path nor a text, then both: exactly one of them has to be given.
  EXPECT_EQ(ms::open(*s.svc, s.owner, std::nullopt, std::nullopt, false).error().code, "invalid-open");
  EXPECT_EQ(ms::open(*s.svc, s.owner, s.dir / "a.md", std::string("x"), false).error().message,
            "打开文档必须且只能指定路径或初始正文");
  EXPECT_EQ(ms::open(*s.svc, s.owner, s.dir / "missing.md", std::nullopt, false).error().code, "io-error");
  // A FIFO would block the reader; a device or folder is no document either.
  ASSERT_EQ(::mkfifo((s.dir / "pipe.md").c_str(), 0600), 0);
  // These paths exist, so they are refused as open-failed, unlike the missing file, which is an
  // io-error.
  EXPECT_EQ(ms::open(*s.svc, s.owner, s.dir / "pipe.md", std::nullopt, false).error().code, "open-failed");
  EXPECT_EQ(ms::open(*s.svc, s.owner, fs::path("/dev/null"), std::nullopt, false).error().code, "open-failed");
  EXPECT_EQ(ms::open(*s.svc, s.owner, s.dir.path(), std::nullopt, false).error().code, "open-failed");
  // Over the budget: refused before anything is copied.
  s.svc->open_budget = 10;
  // One byte over the budget of 10.
  s.dir.write("big.md", std::string(11, 'x'));
  auto big = ms::open(*s.svc, s.owner, s.dir / "big.md", std::nullopt, false);
  EXPECT_EQ(big.error().code, "open-failed");
  // Covers all the refusals above at once: none of them may leave a session folder behind.
  EXPECT_TRUE(fs::is_empty(s.svc->session_folder));
}

TEST(Open, SameFileReusedOrDuplicatedAndRefusedToOthers) {
  SessionFixture s;
  auto path = s.dir.write("doc.md", "hello");
  auto a = s.open_file(path);
  // The extra "." makes the path differ as text, yet it must lead to the document that is already
  // open.
  auto again = ms::open(*s.svc, s.owner, s.dir / "." / "doc.md", std::nullopt, false);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->document_id, a.document_id);
  // The last argument permits a duplicate: the same owner gets a second session with its own id
  // and folder.
  auto dup = ms::open(*s.svc, s.owner, path, std::nullopt, true);
  ASSERT_TRUE(dup.ok());
  EXPECT_NE(dup->document_id, a.document_id);
  EXPECT_TRUE(fs::exists(s.folder(dup->document_id) / "manifest.json"));
  // Permission to duplicate does not extend to another owner, who is refused either way.
  for (bool allow : {false, true}) {
    EXPECT_EQ(ms::open(*s.svc, "window-2", path, std::nullopt, allow).error().code, "document-owner-conflict");
  }
}

TEST(Open, FolderContentsByEncoding) {
  // Here working says whether a converted copy is expected on disk, and length is the size of the
  // session's text, not of the file.
  struct Case {
    const char* name;
    std::string bytes;
    const char* encoding;
    uint64_t length;
    bool working;
  };
  // The UTF-16 rows pass their size of 6 because the bytes contain zeros, at which a plain C
  // string would end. The gbk row has 4 bytes on disk but length 6, so length counts the converted
  // text; a byte order mark is not counted.
  const Case cases[] = {
      {"plain", "a\xC3\xA9", "utf-8", 3, false},
      {"bom", "\xEF\xBB\xBFhi", "utf-8-bom", 2, false},
      {"le", std::string("\xFF\xFEh\0i\0", 6), "utf-16le-bom", 2, true},
      {"be", std::string("\xFE\xFF\0h\0i", 6), "utf-16be-bom", 2, true},
      {"gbk", "\xC4\xE3\xBA\xC3", "gbk", 6, true},
      {"empty", "", "utf-8", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case, so no earlier session can affect the folder being checked.
    SessionFixture s;
    auto st = s.open_file(s.dir.write(std::string(c.name) + ".md", c.bytes));
    EXPECT_EQ(records::encoding_name(st.encoding), c.encoding);
    EXPECT_EQ(st.length, c.length);
    EXPECT_EQ(st.revision, 0u);
    const auto f = s.folder(st.document_id);
    // The raw file keeps the original bytes, byte order mark included.
    EXPECT_EQ(read_file(f / "raw"), c.bytes);
    // Only text that had to be converted needs a working copy; both UTF-8 forms do without one.
    EXPECT_EQ(fs::exists(f / "working"), c.working);
    EXPECT_EQ(fs::file_size(f / "added"), 0u);
    EXPECT_TRUE(fs::exists(f / "history"));
    auto m = records::from_json<records::Manifest>(read_file(f / "manifest.json"));
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m->version, 1u);
    // Nothing has been edited yet, so the first manifest refers to no event, undo, redo or
    // selection.
    EXPECT_FALSE(m->event || m->undo || m->redo || m->selection);
    EXPECT_TRUE(m->identity.has_value());
  }
}

TEST(Open, InitialTextHasNoPathNorIdentity) {
  SessionFixture s;
  auto st = s.open_text("draft");
  EXPECT_FALSE(st.path);
  // Searched as text and not parsed, to tell a key written as null from a key that is left out.
  const auto manifest = read_file(s.folder(st.document_id) / "manifest.json");
  EXPECT_NE(manifest.find("\"path\":null,\"identity\":null"), std::string::npos);
  EXPECT_EQ(manifest.find("legacy_unconfirmed"), std::string::npos);
  EXPECT_EQ(manifest.find("inline_templates"), std::string::npos);
  EXPECT_EQ(read_file(s.folder(st.document_id) / "raw"), "draft");
  // An empty text is a valid start, unlike passing no text at all.
  EXPECT_EQ(s.open_text("").length, 0u);
}

TEST(Registry, CloseDetachAndBusySnapshots) {
  SessionFixture s;
  auto st = s.open_text("abc");
  ASSERT_TRUE(s.edit(st.document_id, 3, 3, "!").ok());
  EXPECT_EQ(ms::close_document(*s.svc, s.owner, st.document_id, false).error().code, "unsaved-document");
  auto snap = ms::take_snapshot(*s.svc, s.owner, st.document_id, false);
  ASSERT_TRUE(snap.ok());
  // Discarding gives up unsaved edits but does not override a snapshot that is still in use.
  EXPECT_EQ(ms::close_document(*s.svc, s.owner, st.document_id, true).error().code, "document-busy");
  EXPECT_EQ(ms::detach(*s.svc, s.owner, st.document_id).error().message, "文档仍有正在使用的完整快照");
  EXPECT_EQ(ms::release_snapshot(*s.svc, "window-2", snap->snapshot_id).error().code, "document-owner-conflict");
  ASSERT_TRUE(ms::release_snapshot(*s.svc, s.owner, snap->snapshot_id).ok());
  // Releasing a second time succeeds as well, so a caller may repeat it without harm.
  ASSERT_TRUE(ms::release_snapshot(*s.svc, s.owner, snap->snapshot_id).ok());
  // Detach keeps the folder; an unknown id or another owner is a quiet success.
  EXPECT_TRUE(ms::detach(*s.svc, "window-2", st.document_id).ok());
  // Detach accepts the unsaved edit that stopped the plain close above, because the folder stays
  // on disk.
  ASSERT_TRUE(ms::detach(*s.svc, s.owner, st.document_id).ok());
  EXPECT_TRUE(ms::detach(*s.svc, s.owner, st.document_id).ok());
  EXPECT_TRUE(fs::exists(s.folder(st.document_id)));
  // Close with discard removes it.
  auto other = s.open_text("x");
  ASSERT_TRUE(s.edit(other.document_id, 0, 0, "y").ok());
  ASSERT_TRUE(ms::close_document(*s.svc, s.owner, other.document_id, true).ok());
  EXPECT_FALSE(fs::exists(s.folder(other.document_id)));
}

TEST(Registry, GroupCloseIsAllOrNothing) {
  SessionFixture s;
  auto a = s.open_text("a");
  auto b = s.open_text("b");
  ASSERT_TRUE(s.edit(b.document_id, 0, 0, "x").ok());
  using R = ms::CloseRequest;
  // The same document twice is refused even though the two entries differ in their discard flag.
  EXPECT_EQ(ms::close_group(*s.svc, {R{{}, a.document_id, s.owner, false}, R{{}, a.document_id, s.owner, true}})
                .error()
                .code,
            "invalid-close-group");
  // Only b has unsaved text, but a, listed first, must stay open too; the status call below
  // confirms it.
  EXPECT_EQ(ms::close_group(*s.svc, {R{{}, a.document_id, s.owner, false}, R{{}, b.document_id, s.owner, false}})
                .error()
                .message,
            "组合文档尚有未保存内容");
  EXPECT_TRUE(ms::document_status(*s.svc, s.owner, a.document_id).ok());
  // The first field is an optional expected revision. The edit moved b from 0 to 1, so 0 no longer
  // fits, and the discard flag does not help.
  EXPECT_EQ(ms::close_group(*s.svc, {R{0, b.document_id, s.owner, true}}).error().message, "文档已修改，请重新操作");
  // Both forms in one group: b without a revision but with discard, a at its unchanged revision 0.
  ASSERT_TRUE(
      ms::close_group(*s.svc, {R{{}, b.document_id, s.owner, true}, R{0, a.document_id, s.owner, false}}).ok());
  EXPECT_FALSE(fs::exists(s.folder(a.document_id)));
  EXPECT_FALSE(fs::exists(s.folder(b.document_id)));
}

TEST(Snapshots, KeepTheirTextAndWindowsCheckRevisions) {
  SessionFixture s;
  auto st = s.open_text("hello");
  auto snap = ms::take_snapshot(*s.svc, s.owner, st.document_id, false);
  auto snap2 = ms::take_snapshot(*s.svc, s.owner, st.document_id, false);
  ASSERT_TRUE(snap.ok() && snap2.ok());
  // Two snapshots of the same revision get separate ids, so releasing one leaves the other alone.
  EXPECT_NE(snap->snapshot_id, snap2->snapshot_id);
  ASSERT_TRUE(s.edit(st.document_id, 5, 5, " world").ok());
  // Read after the edit, yet the snapshot still gives the old text, while the live document at
  // revision 1 gives the new one.
  EXPECT_EQ(ms::read_snapshot_window(*s.svc, s.owner, snap->snapshot_id, 0, 5)->text, "hello");
  EXPECT_EQ(ms::read_window(*s.svc, s.owner, st.document_id, 1, 0, 11)->text, "hello world");
  // The range itself is valid; the read is refused only because it names revision 0 after the
  // edit.
  auto stale = ms::read_window(*s.svc, s.owner, st.document_id, 0, 0, 5);
  EXPECT_EQ(stale.error().message, "文档 revision 已变化：expected=0, actual=1");
  EXPECT_EQ(stale.error().actual_revision, 1u);
  ASSERT_TRUE(ms::release_snapshot(*s.svc, s.owner, snap->snapshot_id).ok());
  EXPECT_EQ(ms::read_snapshot_window(*s.svc, s.owner, snap->snapshot_id, 0, 5).error().code, "snapshot-released");
  // An empty document can be snapshotted too, with length 0 instead of an error.
  EXPECT_EQ(ms::take_snapshot(*s.svc, s.owner, s.open_text("").document_id, false)->length, 0u);
}

}  // namespace
}  // namespace kova::test
