/*
 * Drives saving, restoring and the draft check against real files in a temporary folder. A save
 * writes a save point, then an intent, then the document's file and last the manifest; the tests
 * stop, disturb or fake single steps of that chain. Detaching closes a document but leaves its
 * recovery folder, which a restore then reads back, so tests that alter the folder detach first.
 * The save stage observer and the folder removal hooks are set outside the session, and the tests
 * that install them clear them again before their locals go away.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <condition_variable>
#include <fstream>
#include <thread>

#include "platform/sys_error.h"
#include "session_fixture.h"
#include "app/snapshots.h"

namespace kova::test {
namespace {

namespace fs = std::filesystem;

// Sets access and modification time to a whole second and leaves the content alone. A failed
// ASSERT leaves this helper, not the calling test.
void touch(const fs::path& p, int64_t seconds) {
  timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

TEST(Save, ATouchedFileIsRefusedUntilOverwriteIsConfirmed) {
  SessionFixture s;
  auto path = s.dir.write("doc.md", "old");
  auto st = s.open_file(path);
  ASSERT_TRUE(s.edit(st.document_id, 3, 3, "!").ok());
  // Only the timestamps change here, which is enough for the file to count as changed from
  // outside.
  touch(path, 1000000);
  auto r = s.save(st.document_id);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "external-change");
  EXPECT_EQ(r.error().message, "文件已被外部修改，当前编辑仍然保留");
  EXPECT_EQ(read_file(path), "old");
  // A refused save must leave no intent behind, since a later restore would try to settle it.
  EXPECT_FALSE(fs::exists(s.folder(st.document_id) / "pending-save.json"));
  auto change = ms::current_file_identity(*s.svc, s.owner, st.document_id);
  ASSERT_TRUE(change.ok() && change->has_value());
  EXPECT_FALSE((*change)->missing);
  // Confirming the overwrite without naming an expected file state accepts whatever the file is
  // now.
  ms::SaveRequest force;
  force.overwrite_confirmed = true;
  auto ok = s.save(st.document_id, force);
  ASSERT_TRUE(ok.ok()) << ok.error().message;
  EXPECT_FALSE(ok->dirty);
  EXPECT_EQ(read_file(path), "old!");
  EXPECT_FALSE(ms::current_file_identity(*s.svc, s.owner, st.document_id)->has_value());
  // The next save compares against the identity this save recorded.
  ASSERT_TRUE(s.edit(st.document_id, 0, 0, ">").ok());
  ASSERT_TRUE(s.save(st.document_id).ok());
  EXPECT_EQ(read_file(path), ">old!");
}

TEST(FileIdentity, ChangesOfTheFileAreReported) {
  SessionFixture s;
  auto path = s.dir.write("doc.md", "x");
  auto st = s.open_file(path);
  EXPECT_FALSE(ms::current_file_identity(*s.svc, s.owner, st.document_id)->has_value());
  // Asked twice because the query itself must not turn an unchanged file into a reported change.
  EXPECT_FALSE(ms::current_file_identity(*s.svc, s.owner, st.document_id)->has_value());
  // Replaced by another file of the same content, length and time: the file id differs.
  const auto before = *external::read_file_identity_at(path);
  s.dir.write("other.md", "x");
  touch(s.dir / "other.md", static_cast<int64_t>(before.modified_nanos / 1000000000));
  touch(path, static_cast<int64_t>(before.modified_nanos / 1000000000));
  // The rename puts a different file under the same path, so a comparison of content, length and
  // time alone would miss it.
  fs::rename(s.dir / "other.md", path);
  auto replaced = ms::current_file_identity(*s.svc, s.owner, st.document_id);
  ASSERT_TRUE(replaced->has_value());
  EXPECT_NE((*replaced)->fingerprint, external::identity_json(before));
  fs::remove(path);
  auto gone = ms::current_file_identity(*s.svc, s.owner, st.document_id);
  ASSERT_TRUE(gone->has_value());
  EXPECT_TRUE((*gone)->missing);
  // A missing file has a fingerprint of its own, so a decision about a deleted file can be checked
  // like one about a changed file.
  EXPECT_EQ((*gone)->fingerprint, external::identity_json(std::nullopt));
  // A document without a path has no file to compare with and reports no change.
  EXPECT_FALSE(ms::current_file_identity(*s.svc, s.owner, s.open_text("t").document_id)->has_value());
}

TEST(Save, DecisionsAreCheckedAgainstTheFileNow) {
  SessionFixture s;
  auto path = s.dir.write("doc.md", "old");
  auto st = s.open_file(path);
  ASSERT_TRUE(s.edit(st.document_id, 0, 0, "x").ok());
  const auto canonical = fs::canonical(path);
  ms::SaveRequest req;
  req.target = path;
  req.overwrite_confirmed = true;
  // The decision names the canonical path and the fingerprint of the file as it was when the
  // choice was made.
  req.expected_file_state = external::ExternalChangeDecision{canonical, external::identity_json(*external::file_identity_at(canonical))};
  // The file changes after the decision, so the fingerprint no longer fits and the save is refused
  // even though overwriting was confirmed.
  touch(path, 2000000);
  EXPECT_EQ(s.save(st.document_id, req).error().message,
            "文件再次发生变化，请重新选择处理方式；当前编辑仍然保留");
  // Writing a deleted file again succeeds while it is still missing.
  fs::remove(path);
  // Here the expected state is "no file", which still holds, so the save creates the file. The
  // content "xold" shows that the refused attempt lost no edit.
  req.expected_file_state = external::ExternalChangeDecision{canonical, external::identity_json(std::nullopt)};
  ASSERT_TRUE(s.save(st.document_id, req).ok());
  EXPECT_EQ(read_file(path), "xold");
}

TEST(Save, PathRulesAndTargetsInUse) {
  SessionFixture s;
  auto a = s.open_file(s.dir.write("a.md", "a"));
  auto b = s.open_file(s.dir.write("b.md", "b"));
  ms::SaveRequest req;
  req.target = s.dir / "b.md";
  // The target belongs to another open document, and two documents must not write to one file.
  // Naming the document's own file as the target, as below, is allowed.
  EXPECT_EQ(s.save(a.document_id, req).error().code, "target-in-use");
  req.target = s.dir / "a.md";
  EXPECT_TRUE(s.save(a.document_id, req).ok());
  req.target = s.dir / "no-such-folder" / "c.md";
  EXPECT_EQ(s.save(a.document_id, req).error().code, "io-error");
  // A missing parent folder is an error, and the failed save must not create it.
  EXPECT_FALSE(fs::exists(s.dir / "no-such-folder"));
  auto draft = s.open_text("draft");
  EXPECT_EQ(s.save(draft.document_id).error().message, "文档尚未指定保存路径");
  req.target = s.dir / "new.md";
  req.copy_before_save = true;  // nothing to copy yet
  auto saved = s.save(draft.document_id, req);
  ASSERT_TRUE(saved.ok());
  // The status gives the canonical path, which can differ from the requested one when the
  // temporary folder is reached through a link.
  EXPECT_EQ(*saved->path, fs::canonical(s.dir / "new.md").string());
  EXPECT_EQ(read_file(s.dir / "new.md"), "draft");
  EXPECT_FALSE(fs::exists(*s.svc->snapshots_dir));
  // After a save under another name the document belongs to that file.
  ASSERT_TRUE(s.edit(draft.document_id, 5, 5, "!").ok());
  ASSERT_TRUE(s.save(draft.document_id).ok());
  EXPECT_EQ(read_file(s.dir / "new.md"), "draft!");
  (void)b;
}

// Each round makes an edit and a save with a copy, 21 in all, and the limit leaves 20 copies in
// the folder for this path.
TEST(Save, TwentyFirstCopyBeforeSaveLeavesTwenty) {
  SessionFixture s;
  auto path = s.dir.write("notes.md", "v");
  auto st = s.open_file(path);
  ms::SaveRequest req;
  req.copy_before_save = true;
  for (int i = 0; i < 21; ++i) {
    ASSERT_TRUE(s.edit(st.document_id, 0, 0, "x").ok());
    ASSERT_TRUE(s.save(st.document_id, req).ok());
  }
  // The copy folder is derived from the canonical path, so the test has to resolve the path before
  // looking it up.
  const auto folder = snapshots::copy_folder(*s.svc->snapshots_dir, fs::canonical(path));
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
  EXPECT_EQ(n, 20u);
  // Only the newest save point is kept in the recovery folder.
  size_t points = 0;
  for (const auto& e : fs::directory_iterator(s.folder(st.document_id))) {
    // The comparison yields 0 or 1, so the sum counts the names that begin with "saved-".
    points += e.path().filename().string().rfind("saved-", 0) == 0;
  }
  EXPECT_EQ(points, 1u);
}

TEST(Save, TextTypedDuringASaveKeepsTheDocumentDirty) {
  SessionFixture s;
  auto path = s.dir.write("doc.md", "a");
  auto st = s.open_file(path);
  // The observer runs inside the save, after the intent is written, so the edit has to go through
  // while the save is under way.
  ms::set_save_stage_observer([&](ms::SaveStage stage) {
    if (stage == ms::SaveStage::AfterIntent) {
      EXPECT_TRUE(s.edit(st.document_id, 1, 1, "typed").ok());
    }
  });
  auto r = s.save(st.document_id);
  // Cleared before the first ASSERT, which may return from the test: the observer refers to locals
  // that would then be gone.
  ms::set_save_stage_observer(nullptr);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->dirty);
  // The file gets the text as it was when the save began. The later edit stays in the document
  // alone, which is why it must still be dirty.
  EXPECT_EQ(read_file(path), "a");
  EXPECT_EQ(s.text(st.document_id), "atyped");
}

// The text is hashed while it is written: the intent's digest is that of the bytes that reach
// the file, in the file's own encoding and with its byte order mark, over text and edits.
TEST(Save, TheIntentNamesTheDigestOfTheWrittenFile) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string saved;
  };
  // The explicit lengths 8 and 16 are needed because the UTF-16 text contains zero bytes, at which
  // a plain literal would end. The byte order mark is a literal of its own so that its last hex
  // escape can't take in the following "a".
  const std::vector<Case> cases = {
      {"utf8", "first\nsecond\n", "first\nnew second\n"},
      {"utf16", std::string("\xFF\xFE" "a\0\n\0b\0", 8), std::string("\xFF\xFE" "a\0\n\0n\0e\0w\0 \0b\0", 16)},
  };
  for (const auto& c : cases) {
    SessionFixture s;
    auto path = s.dir.write(std::string(c.name) + ".md", c.bytes);
    auto st = s.open_file(path);
    // Offsets count bytes of the decoded UTF-8 text, not of the file: "first\n" is 6 bytes and
    // "a\n" is 2, with neither the byte order mark nor the second byte of each UTF-16 unit
    // counted.
    const uint64_t at = c.name == std::string("utf8") ? 6 : 2;
    ASSERT_TRUE(s.edit(st.document_id, at, at, "new ").ok()) << c.name;
    std::optional<records::PendingSave> intent;
    ms::set_save_stage_observer([&](ms::SaveStage stage) {
      if (stage != ms::SaveStage::AfterIntent) return;
      // The intent is read while the save is still running, before the document's file is
      // replaced. If it can't be parsed, the optional stays empty and the check after the save
      // fails.
      auto read = records::from_json<records::PendingSave>(read_file(s.folder(st.document_id) / "pending-save.json"));
      if (read) intent = *read;
    });
    auto r = s.save(st.document_id);
    ms::set_save_stage_observer(nullptr);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().message;
    EXPECT_EQ(read_file(path), c.saved) << c.name;
    ASSERT_TRUE(intent) << c.name;
    EXPECT_EQ(intent->digest, *digest::sha256_file(path)) << c.name;
  }
}

TEST(Save, AFailedManifestWriteLeavesTheIntentForRestore) {
  SessionFixture s;
  auto path = s.dir.write("doc.md", "a");
  auto st = s.open_file(path);
  ASSERT_TRUE(s.edit(st.document_id, 1, 1, "b").ok());
  // Renames of a save: save point, intent, the document, then the manifest.
  platform::ScopedFault fault(platform::FaultPoint::Rename, EIO, 3, 1);
  auto r = s.save(st.document_id);
  // The document's file is already complete when the manifest fails, so the save reports success,
  // with a notice, and not an error that would suggest lost text.
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r->notice);
  // Only the beginning is compared, because the text of the system error may follow it.
  EXPECT_EQ(r->notice->rfind("文件已完整保存，保存点将从持久化意图恢复：", 0), 0u);
  EXPECT_FALSE(r->dirty);
  EXPECT_TRUE(fs::exists(s.folder(st.document_id) / "pending-save.json"));
  EXPECT_EQ(read_file(path), "ab");
  // A restore settles the save from the intent.
  ASSERT_TRUE(ms::detach(*s.svc, s.owner, st.document_id).ok());
  // The manifest on disk still describes the state before the save. The restore has to finish the
  // save from the intent, after which the document is clean and the intent is gone.
  auto back = ms::restore(*s.svc, s.owner, st.document_id, false);
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_FALSE(back->dirty);
  EXPECT_FALSE(fs::exists(s.folder(st.document_id) / "pending-save.json"));
}

// The file has not changed since it was opened, yet the flag alone must block a plain save until
// overwriting is confirmed.
TEST(Save, LegacyDraftNeedsConfirmation) {
  SessionFixture s;
  auto st = s.open_file(s.dir.write("doc.md", "a"));
  (*ms::find_document(*s.svc, st.document_id))->doc.manifest.legacy_unconfirmed = true;
  EXPECT_EQ(s.save(st.document_id).error().message, "旧草稿的磁盘版本尚未确认，请确认覆盖或另存为新文件");
  ms::SaveRequest req;
  req.overwrite_confirmed = true;
  EXPECT_TRUE(s.save(st.document_id, req).ok());
}

TEST(Restore, RefusesBadFolders) {
  SessionFixture s;
  // These ids fail on their form: no part after a dash, no dash at all, an underscore, and path
  // characters. An id of valid form without a folder gets a different message below.
  for (const char* id : {"md", "mdx1", "md-a_b", "md-../x"}) {
    EXPECT_EQ(ms::restore(*s.svc, s.owner, id, false).error().code, "invalid-recovery") << id;
  }
  EXPECT_EQ(ms::restore(*s.svc, s.owner, "md-1-2-3", false).error().message, "文档恢复资料已不存在");
  auto st = s.open_text("x");
  // An open document answers with its status, whatever its folder holds.
  EXPECT_EQ(ms::restore(*s.svc, s.owner, st.document_id, false)->document_id, st.document_id);
  EXPECT_EQ(ms::restore(*s.svc, "window-2", st.document_id, false).error().code, "document-owner-conflict");
  // From here on the restore has to read the folder; while the document is open it answers from
  // memory.
  ASSERT_TRUE(ms::detach(*s.svc, s.owner, st.document_id).ok());
  const auto manifest = s.folder(st.document_id) / "manifest.json";
  const auto good = read_file(manifest);
  // Starts from the good text on each call, so the manifest has one defect at a time. The searched
  // text must be present, since replace throws when given the position of a failed find.
  auto rewrite = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    t.replace(t.find(from), from.size(), to);
    std::ofstream(manifest, std::ios::binary | std::ios::trunc) << t;
  };
  rewrite("\"version\":1", "\"version\":2");
  EXPECT_EQ(ms::restore(*s.svc, s.owner, st.document_id, false).error().code, "recovery-version");
  // The name of a save point is joined to the recovery folder, so one with path parts must be
  // refused.
  rewrite("\"saved_tree\":null", "\"saved_tree\":\"saved-../x\"");
  EXPECT_EQ(ms::restore(*s.svc, s.owner, st.document_id, false).error().message, "保存点引用无效");
  // Without the revision field the manifest can't be read as a record, which counts as corrupt and
  // not as another version.
  rewrite("\"revision\":0,", "");
  EXPECT_EQ(ms::restore(*s.svc, s.owner, st.document_id, false).error().code, "recovery-corrupt");
  std::ofstream(manifest, std::ios::binary | std::ios::trunc) << good;
  {
    // The digest has 32 numbers so that the intent parses and the dot in the save point's name is
    // left as the reason for the refusal.
    std::string digest;
    for (int i = 0; i < 32; ++i) digest += (i ? ",0" : "0");
    std::ofstream(s.folder(st.document_id) / "pending-save.json", std::ios::trunc)
        << "{\"path\":\"/x\",\"saved_tree\":\"saved-a.b\",\"digest\":[" << digest << "]}";
  }
  EXPECT_EQ(ms::restore(*s.svc, s.owner, st.document_id, false).error().message, "保存意图的片段引用无效");
  fs::remove(s.folder(st.document_id) / "pending-save.json");
  // With the good manifest back and the intent removed the restore works, so the refused attempts
  // left the folder usable.
  EXPECT_TRUE(ms::restore(*s.svc, s.owner, st.document_id, false).ok());
}

// The offsets follow the growing text: "one\n" ends at 4, and with "two\n" added it ends at 8. The
// save falls between the first and second edit, so two undo steps from the full text lead back to
// the save point.
TEST(Restore, EditsUndoHistoryAndTemplatesComeBack) {
  SessionFixture s;
  auto path = s.dir.write("doc.md", "one\n");
  auto st = s.open_file(path);
  const auto id = st.document_id;
  ASSERT_TRUE(s.edit(id, 4, 4, "two\n").ok());
  ASSERT_TRUE(s.save(id).ok());
  ASSERT_TRUE(s.edit(id, 8, 8, "three\n").ok());
  ASSERT_TRUE(s.edit(id, 0, 0, "zero\n").ok());
  ASSERT_TRUE(s.step(id, ms::Direction::Undo).ok());
  ASSERT_TRUE(ms::detach(*s.svc, s.owner, id).ok());

  auto back = ms::restore(*s.svc, s.owner, id, false);
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(s.text(id), "one\ntwo\nthree\n");
  // Three edits and one undo make revision 4; the save does not raise it, and neither does the
  // restore.
  EXPECT_EQ(back->revision, 4u);
  EXPECT_TRUE(back->dirty);
  EXPECT_TRUE(back->can_undo && back->can_redo);
  ASSERT_TRUE(s.step(id, ms::Direction::Redo).ok());
  EXPECT_EQ(s.text(id), "zero\none\ntwo\nthree\n");
  ASSERT_TRUE(s.step(id, ms::Direction::Undo).ok());
  ASSERT_TRUE(s.step(id, ms::Direction::Undo).ok());
  auto clean = ms::document_status(*s.svc, s.owner, id);
  EXPECT_EQ(s.text(id), "one\ntwo\n");
  EXPECT_FALSE(clean->dirty);  // equal to the save point again
  // Another owner's document of the same file blocks a restore for this owner.
  ASSERT_TRUE(ms::detach(*s.svc, s.owner, id).ok());
  auto other = ms::open(*s.svc, "window-2", path, std::nullopt, false);
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(ms::restore(*s.svc, s.owner, id, false).error().code, "document-owner-conflict");
  // Restored as a new file it has no path and no identity.
  auto detached = ms::restore(*s.svc, s.owner, id, true);
  ASSERT_TRUE(detached.ok());
  EXPECT_FALSE(detached->path);
}

TEST(Restore, AnIntentNamingAnotherFileIsIgnored) {
  SessionFixture s;
  auto st = s.open_file(s.dir.write("doc.md", "mine"));
  ASSERT_TRUE(s.edit(st.document_id, 4, 4, "!").ok());
  ASSERT_TRUE(ms::detach(*s.svc, s.owner, st.document_id).ok());
  // Planted: an intent whose digest matches some other file.
  const auto victim = s.dir.write("victim.md", "secret");
  auto digest = *digest::sha256_file(victim);
  // The digest really is that of the named file, so a restore that checked the digest alone would
  // take this save for a finished one and adopt the wrong path.
  records::PendingSave planted{victim, "saved-1-2-3", digest};
  std::ofstream(s.folder(st.document_id) / "pending-save.json") << *records::try_to_json(planted);
  auto back = ms::restore(*s.svc, s.owner, st.document_id, false);
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(*back->path, fs::canonical(s.dir / "doc.md").string());
  ASSERT_TRUE(back->notice);
  EXPECT_NE(back->notice->find("已忽略"), std::string::npos);
  // Ignoring the intent must not mark the text as saved: the edit exists only in the recovery
  // folder until the save below writes it to the document's own file.
  EXPECT_TRUE(back->dirty);
  EXPECT_FALSE(fs::exists(s.folder(st.document_id) / "pending-save.json"));
  ASSERT_TRUE(s.save(st.document_id).ok());
  EXPECT_EQ(read_file(victim), "secret");
  EXPECT_EQ(read_file(s.dir / "doc.md"), "mine!");
}

TEST(Restore, MissingRawIsAnIoErrorEvenForDecodedText) {
  SessionFixture s;
  // These bytes are not valid UTF-8, so opening has to decode them from another encoding. The
  // original bytes must still be there for a restore.
  auto st = s.open_file(s.dir.write("g.md", "\xC4\xE3\xBA\xC3"));
  ASSERT_TRUE(ms::detach(*s.svc, s.owner, st.document_id).ok());
  fs::remove(s.folder(st.document_id) / "raw");
  EXPECT_EQ(ms::restore(*s.svc, s.owner, st.document_id, false).error().code, "io-error");
}

TEST(Restore, PendingRenameMovesThePath) {
  SessionFixture s;
  auto old_path = s.dir.write("Note.md", "n");
  auto st = s.open_file(old_path);
  const auto canonical_old = fs::canonical(old_path);
  const auto new_path = canonical_old.parent_path() / "renamed.md";
  // Taken before the rename, since the rename itself may alter the change stamp.
  auto observed = *external::read_file_identity_at(canonical_old);
  ASSERT_TRUE(ms::detach(*s.svc, s.owner, st.document_id).ok());
  fs::rename(canonical_old, new_path);
  // Both rounds start from a file that already has its new name and a manifest that still has the
  // old one, as after a stop between the two steps.
  for (bool unchanged : {true, false}) {
    SCOPED_TRACE(unchanged);
    records::RenameIntent intent{canonical_old, new_path, observed, unchanged};
    std::ofstream(s.folder(st.document_id) / "pending-rename.json", std::ios::trunc) << *records::try_to_json(intent);
    auto back = ms::restore(*s.svc, s.owner, st.document_id, false);
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(*back->path, new_path.string());
    EXPECT_FALSE(fs::exists(s.folder(st.document_id) / "pending-rename.json"));
    // Read from disk, to prove that the new path was written to the manifest and not merely held
    // in the open document.
    auto m = records::from_json<records::Manifest>(read_file(s.folder(st.document_id) / "manifest.json"));
    EXPECT_EQ(m->identity->path, new_path.string());
    // Unchanged baseline: the identity read at the new path; else the old one with its path moved.
    if (unchanged) {
      EXPECT_EQ(*m->identity, *external::read_file_identity_at(new_path));
    } else {
      EXPECT_EQ(m->identity->change_stamp, observed.change_stamp);
    }
    ASSERT_TRUE(ms::detach(*s.svc, s.owner, st.document_id).ok());
    // Put the manifest back on the old path for the second round.
    m->path = canonical_old;
    m->identity = observed;
    ASSERT_TRUE(ms::MarkdownDocument::write_manifest(s.folder(st.document_id), *m).ok());
  }
  // Neither the old nor the new name exists now, so the restore can't tell whether the rename took
  // place. It refuses and keeps the folder.
  records::RenameIntent lost{canonical_old, canonical_old.parent_path() / "gone.md", observed, true};
  fs::remove(new_path);
  std::ofstream(s.folder(st.document_id) / "pending-rename.json", std::ios::trunc) << *records::try_to_json(lost);
  EXPECT_EQ(ms::restore(*s.svc, s.owner, st.document_id, false).error().message,
            "无法确定文件重命名状态，恢复资料已保留");
}

TEST(RenameHelpers, SpellingAndRebase) {
  TempDir dir;
  dir.write("note.md", "x");
  // The question is which of two names the folder really lists. Names that differ only in case
  // can't be told apart by an existence check where the file system ignores case.
  EXPECT_EQ(*ms::rename_spelling_on_disk(dir / "Note.md", dir / "note.md"), ms::Spelling::New);
  EXPECT_EQ(*ms::rename_spelling_on_disk(dir / "note.md", dir / "Other.md"), ms::Spelling::Old);
  EXPECT_EQ(*ms::rename_spelling_on_disk(dir / "note.md", dir / "note.md"), ms::Spelling::Undetermined);
  EXPECT_EQ(*ms::rebase_path("/a/b/c.md", "/a/b", "/x"), fs::path("/x/c.md"));
  EXPECT_EQ(*ms::rebase_path("/a/b", "/a/b", "/x"), fs::path("/x"));
  // The prefix has to match whole path components: "/a/bc" begins with the letters of "/a/b" but
  // does not lie inside it.
  EXPECT_FALSE(ms::rebase_path("/a/bc/d", "/a/b", "/x"));
}

TEST(FolderRemoval, FailuresAreRetriedThreeTimes) {
  std::vector<int> waits;
  std::atomic<int> attempts{0};
  std::mutex m;
  std::condition_variable done;
  // The first hook fails each attempt and the second records the waits without sleeping, so the
  // test does not spend the 2.6 seconds they add up to.
  ms::set_folder_removal_for_testing(ms::FolderRemoval{
      [&](const fs::path&, std::string* error, bool* missing) {
        *missing = false;
        *error = "busy";
        ++attempts;
        std::lock_guard lock(m);
        done.notify_all();
        return false;
      },
      [&](int ms) {
        std::lock_guard lock(m);
        waits.push_back(ms);
      }});
  ms::remove_recovery_folder("/nowhere");
  std::unique_lock lock(m);
  // Four attempts are the first one plus three retries. The time limit turns a retry that never
  // comes into a failure and not a hang.
  ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(10), [&] { return attempts.load() == 4; }));
  lock.unlock();
  // Leaves time for an unwanted fifth attempt or a further wait to show up before the hooks are
  // removed.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ms::set_folder_removal_for_testing(std::nullopt);
  EXPECT_EQ(waits, (std::vector<int>{100, 500, 2000}));
}

TEST(FolderRemoval, NeverFollowsLinks) {
  SessionFixture s;
  auto outside = s.dir.write("outside/keep.md", "keep");
  auto st = s.open_text("x");
  // The link points to a folder outside the recovery folder. Removal has to delete the link itself
  // and not descend through it.
  fs::create_directory_symlink(outside.parent_path(), s.folder(st.document_id) / "link");
  ASSERT_TRUE(ms::close_document(*s.svc, s.owner, st.document_id, true).ok());
  EXPECT_FALSE(fs::exists(s.folder(st.document_id)));
  EXPECT_EQ(read_file(outside), "keep");
}

}  // namespace
}  // namespace kova::test

namespace kova::test {
namespace {

// Reads the manifest as it is on disk now. The folder must hold a readable one, because the result
// is dereferenced unchecked.
records::Manifest manifest_of(const std::filesystem::path& folder) {
  return *records::from_json<records::Manifest>(read_file(folder / "manifest.json"));
}

TEST(DraftCheck, ReportsUnsavedTextWithinBudgets) {
  SessionFixture s;
  auto path = s.dir.write("doc.md", "one");
  auto st = s.open_file(path);
  const auto f = s.folder(st.document_id);
  std::atomic<bool> cancel{false};
  EXPECT_FALSE(*ms::check_recovery_draft(f, manifest_of(f), cancel));
  ASSERT_TRUE(s.edit(st.document_id, 3, 3, " two").ok());
  EXPECT_TRUE(*ms::check_recovery_draft(f, manifest_of(f), cancel));
  ASSERT_TRUE(s.save(st.document_id).ok());
  EXPECT_FALSE(*ms::check_recovery_draft(f, manifest_of(f), cancel));
  auto legacy = manifest_of(f);
  legacy.legacy_unconfirmed = true;
  // The flag alone decides here: the folder does not exist, so the answer has to come before
  // anything is read from it.
  EXPECT_TRUE(*ms::check_recovery_draft(s.dir / "nowhere", legacy, cancel));
  // An intent of exactly 1 MiB is read; one byte more is refused unread.
  ASSERT_TRUE(s.edit(st.document_id, 0, 0, "x").ok());
  std::string intent = "[\"" + std::filesystem::canonical(path).string() + "\",\"saved-1\",[";
  for (int i = 0; i < 32; ++i) intent += i ? ",0" : "0";
  intent += "]]";
  // Trailing spaces are valid JSON, so padding brings the intent to exactly 1048576 bytes without
  // changing its meaning.
  intent.resize(1048576, ' ');
  s.dir.write("session/" + st.document_id + "/pending-save.json", intent);
  EXPECT_TRUE(*ms::check_recovery_draft(f, manifest_of(f), cancel));
  s.dir.write("session/" + st.document_id + "/pending-save.json", intent + " ");
  EXPECT_EQ(ms::check_recovery_draft(f, manifest_of(f), cancel).error().message, "保存意图较大，请手动恢复检查");
  cancel = true;
  // The oversized intent is removed so that its refusal can't hide the cancellation being tested.
  std::filesystem::remove(f / "pending-save.json");
  EXPECT_EQ(ms::check_recovery_draft(f, manifest_of(f), cancel).error().code, "task-cancelled");
}

}  // namespace
}  // namespace kova::test
