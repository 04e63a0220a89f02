/*
 * Checks how a document session applies commits, undoes and redoes them, keeps its inline
 * templates and history journal, and cancels statistics jobs. Tests at session level open a text
 * through the fixture, send transactions or history steps, then compare the text, the returned
 * status and sometimes the files in the document's folder. Revisions start at 0 and rise by one
 * for a commit or step that changes the document, so the expected numbers count the steps before
 * them. The rule tests for templates and the journal tests work without a session, on plain lists
 * or a journal file of their own.
 */
#include <fstream>

#include "document_session/history.h"
#include "document_session/inline_templates.h"
#include "platform/sys_error.h"
#include "session_fixture.h"

namespace kova::test {
namespace {

namespace fs = std::filesystem;
using records::InlineFormat;
using records::InlineTemplate;

// Ranges are half-open byte offsets into the text before the transaction, whatever order the edits
// are listed in. An insert may touch the end of a replaced range, but two inserts at one byte are
// refused, as are cuts through a CRLF pair or a character.
TEST(Commit, EditRangeChecks) {
  struct Case {
    const char* name;
    std::vector<ms::SourceEdit> edits;
    const char* code;  // empty: success
    const char* text;
  };
  // "a\r\nb" then "é" (2 bytes): offsets 0 a, 1 CR, 2 LF, 3 b, 4-5 é.
  const Case cases[] = {
      {"touching insert after replace", {{0, 1, "A"}, {1, 1, "+"}}, "", "A+\r\nb\xC3\xA9"},
      {"two inserts at one byte", {{0, 0, "x"}, {0, 0, "y"}}, "invalid-edit-range", nullptr},
      {"between CR and LF", {{2, 2, "x"}}, "invalid-edit-range", nullptr},
      {"inside a character", {{5, 5, "x"}}, "invalid-edit-range", nullptr},
      {"past the end", {{6, 7, ""}}, "invalid-edit-range", nullptr},
      {"at the end", {{6, 6, "!"}}, "", "a\r\nb\xC3\xA9!"},
      {"overlapping", {{0, 3, ""}, {2, 4, ""}}, "invalid-edit-range", nullptr},
      {"backwards", {{3, 1, ""}}, "invalid-edit-range", nullptr},
      {"any order", {{4, 6, "e"}, {0, 1, "A"}}, "", "A\r\nbe"},
  };
  // Each case gets a new session, so the offsets fit the starting text and a success ends at
  // revision 1, even with two edits in the transaction.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionFixture s;
    auto st = s.open_text("a\r\nb\xC3\xA9");
    auto r = ms::commit(*s.svc, s.owner, s.tx(st.document_id, c.edits));
    if (*c.code) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().code, c.code);
      EXPECT_EQ(r.error().message, "事务范围重叠、越界或切开了 Unicode/CRLF");
    } else {
      ASSERT_TRUE(r.ok()) << r.error().message;
      EXPECT_EQ(s.text(st.document_id), c.text);
      EXPECT_EQ(r->revision, 1u);
    }
  }
}

// A known operation id is answered before the base revision is checked; otherwise the repeat of
// `t`, still based on revision 0, would be a conflict.
TEST(Commit, IdempotentByOperationId) {
  SessionFixture s;
  auto st = s.open_text("abc");
  auto t = s.tx(st.document_id, {{0, 0, "x"}, {3, 3, "y"}});
  auto first = ms::commit(*s.svc, s.owner, t);
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(s.edit(st.document_id, 0, 0, "z").ok());
  // The repeat returns the first status although the revision moved on.
  auto again = ms::commit(*s.svc, s.owner, t);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(s.text(st.document_id), "zxabcy");
  // The swapped edits would produce the same text, but a remembered operation is compared with its
  // edits in their given order, so this counts as other content.
  std::swap(t.edits[0], t.edits[1]);
  EXPECT_EQ(ms::commit(*s.svc, s.owner, t).error().message, "同一操作身份携带了不同内容");
  auto missing = s.tx(st.document_id, {});
  missing.operation_id.clear();
  EXPECT_EQ(ms::commit(*s.svc, s.owner, missing).error().code, "invalid-transaction");
  auto stale = s.tx(st.document_id, {{0, 0, "q"}});
  // Two commits have succeeded by now, `t` and the "z" insert, so base 0 is stale and the error
  // carries the actual revision 2.
  stale.base_revision = 0;
  auto conflict = ms::commit(*s.svc, s.owner, stale);
  EXPECT_EQ(conflict.error().kind, text_document::SessionError::Kind::RevisionConflict);
  EXPECT_EQ(conflict.error().actual_revision, 2u);
}

TEST(Commit, ForgetsAfter128Operations) {
  SessionFixture s;
  auto st = s.open_text("");
  auto t = s.tx(st.document_id, {{0, 0, "a"}});
  ASSERT_TRUE(ms::commit(*s.svc, s.owner, t).ok());
  // Empty commits leave the revision alone but still take a place among the remembered operations:
  // `t` plus these 127 makes 128.
  for (int i = 0; i < 127; ++i) ASSERT_TRUE(ms::commit(*s.svc, s.owner, s.tx(st.document_id, {})).ok());
  EXPECT_TRUE(ms::commit(*s.svc, s.owner, t).ok());  // still remembered: 128 operations
  // The 129th operation pushes `t` out, although it was repeated just before: a repeat does not
  // renew its place. Sent again, `t` is judged as a new commit, and its base 0 no longer matches
  // revision 1.
  ASSERT_TRUE(ms::commit(*s.svc, s.owner, s.tx(st.document_id, {})).ok());
  EXPECT_EQ(ms::commit(*s.svc, s.owner, t).error().code, "revision-conflict");
}

TEST(Commit, NoOpWritesNothing) {
  SessionFixture s;
  auto st = s.open_text("same");
  const auto manifest = s.folder(st.document_id) / "manifest.json";
  const auto before = read_file(manifest);
  // Replacing the text with itself changes no content, so the revision, manifest and history stay
  // as they were. The new selection is still taken, and the operation is remembered for a repeat.
  auto t = s.tx(st.document_id, {{0, 4, "same"}});
  t.selection_after = records::MarkdownSelection{1, 2};
  auto r = ms::commit(*s.svc, s.owner, t);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->revision, 0u);
  EXPECT_EQ(r->selection, (records::MarkdownSelection{1, 2}));
  EXPECT_EQ(read_file(manifest), before);
  EXPECT_EQ(fs::file_size(s.folder(st.document_id) / "history"), 0u);
  EXPECT_EQ(*ms::commit(*s.svc, s.owner, t), *r);
}

TEST(Commit, TypingAndDeletingLeavesTheDocumentClean) {
  SessionFixture s;
  auto st = s.open_text("abc");
  EXPECT_TRUE(s.edit(st.document_id, 1, 1, "x")->dirty);
  // Deleting the "x" restores the opened text. Dirtiness follows the content, while the revision
  // still counts both commits.
  auto back = s.edit(st.document_id, 1, 2, "");
  EXPECT_FALSE(back->dirty);
  EXPECT_EQ(back->revision, 2u);
}

TEST(Commit, FailedManifestWriteChangesNothingInMemory) {
  SessionFixture s;
  auto st = s.open_text("abc");
  const auto added = s.folder(st.document_id) / "added";
  {
    // The fault lasts only for this block, so the later commit can publish its manifest. The
    // inserted bytes are written before the manifest, which is why "added" has grown although the
    // commit failed.
    platform::ScopedFault fault(platform::FaultPoint::Rename, EIO);
    auto r = s.edit(st.document_id, 3, 3, "d");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, "manifest-write");
  }
  EXPECT_EQ(fs::file_size(added), 1u);  // the added bytes stay, referenced by nothing
  auto now = ms::document_status(*s.svc, s.owner, st.document_id);
  EXPECT_EQ(now->revision, 0u);
  EXPECT_FALSE(now->dirty);
  EXPECT_EQ(s.text(st.document_id), "abc");
  // This edit starts again from revision 0 and gives "abce": the leftover "d" in "added" must not
  // slip into the text.
  auto next = s.edit(st.document_id, 3, 3, "e");
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(next->revision, 1u);
  EXPECT_EQ(s.text(st.document_id), "abce");
}

TEST(Undo, OneUndoRevertsAGroupOfThreeCommits) {
  SessionFixture s;
  auto st = s.open_text("ab");
  const auto id = st.document_id;
  // This commit is outside the "typing" group, so the first undo has to stop after it.
  ASSERT_TRUE(s.edit(id, 2, 2, "X").ok());
  for (const char* t : {"1", "2", "3"}) {
    // The size is read again on each pass, so the three inserts go in at bytes 3, 4 and 5. The
    // shared group name makes them one undo step.
    auto tx = s.tx(id, {{s.text(id).size(), s.text(id).size(), t}}, "typing");
    tx.selection_before = records::MarkdownSelection{s.text(id).size(), s.text(id).size()};
    ASSERT_TRUE(ms::commit(*s.svc, s.owner, tx).ok());
  }
  EXPECT_EQ(s.text(id), "abX123");
  auto u = s.step(id, ms::Direction::Undo);
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(s.text(id), "abX");
  // Four commits brought the revision to 4; the undo is a new revision, not a return to an old
  // one.
  EXPECT_EQ(u->revision, 5u);
  EXPECT_EQ(u->selection, (records::MarkdownSelection{3, 3}));  // before the first of the three
  EXPECT_TRUE(u->can_redo);
  ASSERT_TRUE(s.step(id, ms::Direction::Redo).ok());
  EXPECT_EQ(s.text(id), "abX123");
  ASSERT_TRUE(s.step(id, ms::Direction::Undo).ok());
  ASSERT_TRUE(s.step(id, ms::Direction::Undo).ok());
  EXPECT_EQ(s.text(id), "ab");
  // Undo, redo, undo, undo took the revision from 4 to 8. With no history left the step succeeds
  // without changing anything.
  auto empty = s.step(id, ms::Direction::Undo);
  EXPECT_EQ(empty->revision, 8u);  // nothing to undo: unchanged
  // A commit after an undo empties the redo chain.
  ASSERT_TRUE(s.edit(id, 0, 0, ">").ok());
  auto redo = s.step(id, ms::Direction::Redo);
  // The ">" commit made revision 9, and a redo with an empty chain leaves it there.
  EXPECT_EQ(redo->revision, 9u);
  EXPECT_EQ(s.text(id), ">ab");
}

// All four inserts name group "g", yet the read-only switch and the snapshot each end the group.
// The steps are therefore "a", "b" and "cd": the first undo takes two characters, the second only
// "b".
TEST(Undo, GroupsEndAtReadOnlySnapshotsAndSteps) {
  SessionFixture s;
  auto st = s.open_text("");
  const auto id = st.document_id;
  ASSERT_TRUE(s.edit(id, 0, 0, "a", "g").ok());
  ASSERT_TRUE(ms::set_read_only(*s.svc, s.owner, id, true).ok());
  ASSERT_TRUE(ms::set_read_only(*s.svc, s.owner, id, false).ok());
  ASSERT_TRUE(s.edit(id, 1, 1, "b", "g").ok());
  ASSERT_TRUE(ms::take_snapshot(*s.svc, s.owner, id, true).ok());
  ASSERT_TRUE(s.edit(id, 2, 2, "c", "g").ok());
  ASSERT_TRUE(s.edit(id, 3, 3, "d", "g").ok());
  ASSERT_TRUE(s.step(id, ms::Direction::Undo).ok());
  EXPECT_EQ(s.text(id), "ab");
  ASSERT_TRUE(s.step(id, ms::Direction::Undo).ok());
  EXPECT_EQ(s.text(id), "a");
}

TEST(Undo, DerivedChangesSurviveUndoByRebuilding) {
  SessionFixture s;
  auto st = s.open_text("base");
  const auto id = st.document_id;
  ASSERT_TRUE(s.edit(id, 4, 4, " one").ok());
  auto derived = s.tx(id, {{0, 0, "# "}});
  derived.derived = true;
  auto d = ms::commit(*s.svc, s.owner, derived);
  ASSERT_TRUE(d.ok());
  EXPECT_TRUE(d->derived);
  EXPECT_TRUE(d->can_undo);
  // After the derived "# " the text is 10 bytes long, so this insert lands at its end. Undo then
  // takes back " two" alone and leaves the heading mark in place.
  ASSERT_TRUE(s.edit(id, 10, 10, " two").ok());
  EXPECT_EQ(s.text(id), "# base one two");
  ASSERT_TRUE(s.step(id, ms::Direction::Undo).ok());
  EXPECT_EQ(s.text(id), "# base one");
  ASSERT_TRUE(s.step(id, ms::Direction::Redo).ok());
  EXPECT_EQ(s.text(id), "# base one two");
}

TEST(Templates, RuleTable) {
  // The four offsets are the start of the opening mark, the start and end of the content, and the
  // end of the closing mark. Here the marks cover 10-12 and 12-14 around empty content at 12.
  const InlineTemplate strong{InlineFormat::Strong, 10, 12, 12, 14, false};
  struct Case {
    const char* name;
    // The edit replaces bytes `s` to `e` with `n` new ones, so whatever lies behind it moves by n
    // - (e - s). Replacing 0-2 with 5 bytes moves the template by 3, from 10 to 13.
    uint64_t s, e, n;
    bool allow_inside;
    // No value means the template is forgotten. `allow_inside` lets the content grow but does not
    // protect a template whose marks are edited. Typing exactly at its start shifts it and typing
    // exactly at its end leaves it alone; neither counts as inside.
    std::optional<InlineTemplate> out;
  };
  const Case cases[] = {
      {"typing inside with allow", 12, 12, 3, true, InlineTemplate{InlineFormat::Strong, 10, 12, 15, 17, false}},
      {"typing inside without allow", 12, 12, 3, false, std::nullopt},
      {"deleting an opening star", 11, 12, 0, true, std::nullopt},
      {"deleting a closing star", 13, 14, 0, true, std::nullopt},
      {"typing at fromByte", 10, 10, 2, false, InlineTemplate{InlineFormat::Strong, 12, 14, 14, 16, false}},
      {"typing at toByte", 14, 14, 2, false, strong},
      {"typing inside the opening", 11, 11, 1, true, std::nullopt},
      {"replacing everything", 0, 20, 5, true, std::nullopt},
      {"edit before shifts", 0, 2, 5, false, InlineTemplate{InlineFormat::Strong, 13, 15, 15, 17, false}},
      {"empty edit", 12, 12, 0, false, strong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<InlineTemplate> list{strong};
    inline_templates::retain_outside(list, c.s, c.e, c.n, c.allow_inside);
    if (c.out) {
      ASSERT_EQ(list.size(), 1u);
      EXPECT_EQ(list[0], *c.out);
    } else {
      EXPECT_TRUE(list.empty());
    }
  }
}

TEST(Templates, TextEditsLastFirstEqualOneByOneFromTheEnd) {
  const std::vector<InlineTemplate> start{{InlineFormat::Emphasis, 4, 5, 5, 6, false},
                                          {InlineFormat::Code, 20, 21, 21, 22, false}};
  const std::vector<records::SourceEdit> edits{{0, 2, "abc"}, {10, 10, "xy"}, {30, 31, ""}};
  auto together = start;
  inline_templates::retain_outside_all(together, edits, false);
  auto one_by_one = start;
  // The edits use offsets of the original text, so applying them singly has to run from the last
  // to the first; going forward, each edit would shift the offsets of the next. The index is
  // signed so that the loop can end below 0.
  for (int i = 2; i >= 0; --i) {
    const auto& e = edits[static_cast<size_t>(i)];
    inline_templates::retain_outside(one_by_one, e.from_byte, e.to_byte, e.inserted_text.size(), false);
  }
  EXPECT_EQ(together, one_by_one);
  ASSERT_EQ(together.size(), 2u);
  // The first template sits behind only the edit at 0, which adds one byte: 4 becomes 5. The
  // second also sits behind the two-byte insert at 10, so 20 becomes 23. The deletion at 30 lies
  // past both.
  EXPECT_EQ(together[0].from_byte, 5u);
  EXPECT_EQ(together[1].from_byte, 23u);
}

TEST(Templates, CommitsCheckAddedTemplatesAndUndoRestoresThem) {
  SessionFixture s;
  auto st = s.open_text("ab");
  const auto id = st.document_id;
  auto add = s.tx(id, {{1, 1, "****"}});
  // The four stars land at bytes 1 to 5, so the opening mark is 1-3, the closing mark 3-5 and the
  // content is empty at 3.
  add.template_update = records::TemplateUpdate{{{InlineFormat::Strong, 1, 3, 3, 5, false}}};
  ASSERT_TRUE(ms::commit(*s.svc, s.owner, add).ok());
  EXPECT_EQ(ms::template_spans(*s.svc, s.owner, id, 1)->size(), 1u);
  auto link = s.tx(id, {});
  link.template_update = records::TemplateUpdate{{{InlineFormat::Link, 0, 0, 0, 0, false}}};
  EXPECT_EQ(ms::commit(*s.svc, s.owner, link).error().message, "新增模板的来源范围无效");
  auto wrong = s.tx(id, {});
  // The claimed opening mark is byte 0, but the text is "a****b" and holds an "a" there. Added
  // templates are checked against the text that results from the commit.
  wrong.template_update = records::TemplateUpdate{{{InlineFormat::Emphasis, 0, 1, 1, 2, false}}};
  EXPECT_EQ(ms::commit(*s.svc, s.owner, wrong).error().message, "模板语法与提交正文不一致");
  // Typing into the empty template with an update that keeps it: the content is no template.
  auto inside = s.tx(id, {{3, 3, "x"}});
  inside.template_update = records::TemplateUpdate{{}};
  EXPECT_EQ(ms::commit(*s.svc, s.owner, inside).error().message, "空模板内容或嵌套关系无效");
  // Without an update the typing forgets the template; undo brings it back.
  ASSERT_TRUE(s.edit(id, 3, 3, "x").ok());
  EXPECT_TRUE(ms::template_spans(*s.svc, s.owner, id, 2)->empty());
  ASSERT_TRUE(s.step(id, ms::Direction::Undo).ok());
  // Revision 3 counts the stars, the typed "x" and the undo; the refused commits in between did
  // not move it.
  auto w = ms::read_window(*s.svc, s.owner, id, 3, 0, 6);
  ASSERT_EQ(w->inline_templates.size(), 1u);
  EXPECT_EQ(w->text, "a****b");
  // A window that only touches the template leaves it out.
  EXPECT_TRUE(ms::read_window(*s.svc, s.owner, id, 3, 5, 6)->inline_templates.empty());
}

TEST(Journal, FrameAndChainErrors) {
  TempDir dir;
  auto j = history::HistoryJournal::open(dir / "history");
  ASSERT_TRUE(j.ok());
  // The new journal is empty, so even offset 0 lies beyond its end.
  EXPECT_EQ((*j)->read(0).error().message, "历史索引超出日志范围");
  {
    std::ofstream out(dir / "history", std::ios::binary);
    // The length is given because the bytes contain zeros, which would end a plain string early.
    // Closing the block flushes the stream, so the journal opened earlier finds the incomplete
    // record.
    out.write("\x10\0\0\0\0\0\0\0{}", 10);
  }
  EXPECT_EQ((*j)->read(0).error().message, "历史记录未完整写入");
  fs::remove(dir / "history");
  auto j2 = history::HistoryJournal::open(dir / "history");
  records::HistoryRecord rec;
  rec.group = "g";
  auto first = (*j2)->append(rec);
  ASSERT_TRUE(first.ok());
  rec.previous_event = *first + 1000;  // points forward: a cycle
  // Appending does not check the link. The error comes only when the chain is walked, both for
  // replay and for finding the templates, since a previous record has to lie earlier in the file.
  auto second = (*j2)->append_step(rec);
  EXPECT_EQ((*j2)->replay_to(nullptr, *second).error().message, "历史记录存在循环");
  EXPECT_EQ((*j2)->templates_at(*second).error().message, "历史记录存在循环");
  auto plain = (*j2)->read(*first);
  ASSERT_TRUE(plain.ok());
  // Templates that were never set stay absent after a round trip, and the JSON leaves out their
  // keys altogether.
  EXPECT_FALSE(plain->templates_after);
  const auto json = records::to_json(*plain);
  EXPECT_EQ(json.find("templates_"), std::string::npos);
}

TEST(Journal, ReplayBudgetOfAnInspection) {
  TempDir dir;
  auto writer = history::HistoryJournal::open(dir / "history");
  ASSERT_TRUE(writer.ok());
  records::HistoryRecord rec;
  rec.group = "g";
  std::optional<uint64_t> at;
  for (int i = 0; i < 65537; ++i) {
    // Links each record to the one before it, so replaying the last one has to walk the whole
    // chain.
    rec.previous_event = at;
    auto r = (*writer)->append_step(rec);
    ASSERT_TRUE(r.ok());
    // At this index the chain holds 65536 records, the most an inspection may replay. The loop
    // then adds one more, and the inspection opened afterwards is refused.
    if (i == 65535) {
      auto inspect = history::HistoryJournal::open(dir / "history", 0, history::kInspectionRecordLimit);
      EXPECT_TRUE((*inspect)->replay_to(nullptr, *r).ok());
    }
    at = *r;
  }
  auto inspect = history::HistoryJournal::open(dir / "history", 0, history::kInspectionRecordLimit);
  auto r = (*inspect)->replay_to(nullptr, at);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "recovery-budget");
  EXPECT_EQ(r.error().message, "恢复历史较长，请手动选择恢复后检查内容");
  // A document's own journal has no such budget.
  EXPECT_TRUE((*writer)->replay_to(nullptr, at).ok());
}

TEST(StatisticsJobs, EveryChangeAndEveryReleaseCancelsThem) {
  SessionFixture f;
  std::vector<std::string> cancelled;
  f.svc->hooks.cancel_statistics = [&](const std::string& id, bool) { cancelled.push_back(id); };
  const auto st = f.open_text("abc");
  ASSERT_TRUE(f.edit(st.document_id, 0, 0, "x").ok());
  // The hook was set before the document was opened, so a count of 1 also shows that opening
  // cancels nothing.
  EXPECT_EQ(cancelled.size(), 1u);
  // A repeat answered from its receipt changes nothing.
  auto t = f.tx(st.document_id, {{0, 0, "y"}});
  ASSERT_TRUE(ms::commit(*f.svc, f.owner, t).ok());
  ASSERT_TRUE(ms::commit(*f.svc, f.owner, t).ok());
  EXPECT_EQ(cancelled.size(), 2u);
  ASSERT_TRUE(f.step(st.document_id, ms::Direction::Undo).ok());
  EXPECT_EQ(cancelled.size(), 3u);
  ASSERT_TRUE(ms::close_document(*f.svc, f.owner, st.document_id, true).ok());
  // The four calls come from the edit, the first sending of `t`, the undo and the close.
  EXPECT_EQ(cancelled, std::vector<std::string>(4, st.document_id));
}

}  // namespace
}  // namespace kova::test
