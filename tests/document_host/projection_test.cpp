/*
 * Drives a local projection, a view's editable copy of one window of a document, through its
 * exchange with the host. A local edit changes the window's text at once and queues a group in
 * edit_history; confirming groups from the front empties that queue and moves the revision on.
 * Commits made elsewhere arrive through a rebase, which shifts the window or carries the queued
 * groups over them. Offsets are document bytes, not positions in the window's text, and status
 * together with host_ahead decides whether an edit is accepted. Most refusals are checked for
 * leaving the projection unchanged.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "document_host/projection.h"

namespace kova::host {
namespace {

// A measured projection of `text` as the window [start, start + size).
LocalProjection ready(std::string text, uint64_t start = 100) {
  // The default start of 100 makes a mix-up of document offsets and text positions show: in
  // "abcdef", offset 102 is the letter c. In the identity, 3 is the revision and 0 the local
  // version, which the first edit raises to 1.
  LocalProjection p;
  // The end has to be computed before `text` is moved into the model, since its size is not
  // dependable afterwards.
  const uint64_t end = start + text.size();
  p.window_model = make_model({"doc", "kova-markdown-v1", 3, 7, 0, start, end}, std::move(text), {}, {});
  p.base_revision = 3;
  p.anchor = p.head = start;
  // Set by hand so that edits are accepted straight away. A projection that is still Installed
  // becomes Editable through record_window_geometry.
  p.status = ProjectionStatus::Editable;
  return p;
}

TEST(LocalProjection, ApplyEditsTable) {
  struct Case {
    const char* name;
    // Offsets in one list refer to the text before the edit. In "adjacent ranges" the second item
    // still names 104 to 106, although the first has already shortened the text by one byte.
    std::vector<Replacement> edits;
    std::optional<EditWindowError::Kind> error;
    const char* text;  // after, when applied
  } cases[] = {
      {"insert", {{"XY", 102, 102}}, std::nullopt, "abXYcdef"},
      {"adjacent ranges", {{"1", 102, 104}, {"2", 104, 106}}, std::nullopt, "ab12"},
      {"two insertions at one point", {{"1", 102, 102}, {"2", 102, 102}}, EditWindowError::Kind::Range, nullptr},
      {"overlap", {{"1", 102, 105}, {"2", 104, 106}}, EditWindowError::Kind::Range, nullptr},
      {"outside window", {{"1", 99, 101}}, EditWindowError::Kind::Range, nullptr},
      {"past the end", {{"1", 106, 107}}, EditWindowError::Kind::Range, nullptr},
  };
  std::set<std::string> labels;
  for (const auto& c : cases) {
    LocalProjection p = ready("abcdef");
    auto r = apply_local_edit(p, c.edits, 101, 101, "typing", std::nullopt);
    if (c.error) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().kind, *c.error) << c.name;
      // A refusal must come before anything is changed: neither the text nor the queue may keep a
      // part of the list.
      EXPECT_EQ(*p.window_model->text, "abcdef") << c.name;
      EXPECT_TRUE(p.edit_history.empty()) << c.name;
    } else {
      ASSERT_TRUE(r) << c.name;
      EXPECT_EQ(*p.window_model->text, c.text) << c.name;
      EXPECT_EQ(p.window_model->identity.window_end, 100 + std::string(c.text).size()) << c.name;
      EXPECT_EQ(p.window_model->identity.local_version, 1u) << c.name;
      ASSERT_EQ(p.edit_history.size(), 1u) << c.name;
      // Each case is a projection of its own over one window, like two views of a document:
      // their labels never repeat.
      EXPECT_EQ(p.edit_history[0].host_label, "kova-markdown-v1:7:" + std::to_string(p.edit_sequence)) << c.name;
      EXPECT_TRUE(labels.insert(p.edit_history[0].host_label).second) << c.name;
      EXPECT_EQ(p.edit_history[0].base_revision, 3u) << c.name;
    }
  }
}

TEST(LocalProjection, WindowModelTakesTheContainersOpenAtItsStart) {
  using C = parse::WindowContainer;
  struct Case {
    const char* name;
    std::string doc;
    std::string window_start;  // the window [its first occurrence, end of doc)
    // Containers from the outermost inwards. For a list item the flag tells whether it is ordered
    // and the number is the one in its marker, so "2. b" gives true and 2, while a bullet gives
    // false and 0.
    std::vector<C> prefix;
  } cases[] = {
      {"inside a quote", "> a\n>\n> b\n", "> b", {{C::Kind::Quote}}},
      {"inside an ordered item", "1. a\n2. b\n\n   c\n", "   c", {{C::Kind::ListItem, true, 2}}},
      {"inside a list item in a quote", "> 4. a\n>\n>    - b\n>\n>      c\n", ">      c",
       {{C::Kind::Quote}, {C::Kind::ListItem, true, 4}, {C::Kind::ListItem, false, 0}}},
      {"at a top-level block", "> a\n\nb\n", "b", {}},
      {"at the document start", "> a\n", "> a", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The window text has to occur in `doc`, because the result of find is used as an offset
    // unchecked. For "inside a quote" it is found at 6, so the window starts at 206 and the lead
    // is the six bytes "> a\n>\n".
    const uint64_t at = 200 + c.doc.find(c.window_start);
    const std::string lead = c.doc.substr(0, at - 200);
    session_window::WindowMetadata meta;
    meta.semantic = true;
    meta.container_lead = lead;  // the enclosing block begins at document offset 200
    LocalProjection p;
    p.window_model = make_model({"doc", "kova-markdown-v1", 3, 7, 0, at, 200 + c.doc.size()}, c.doc.substr(at - 200),
                                {}, meta);
    EXPECT_EQ(p.window_model->parsed->container_prefix, c.prefix);
    // A local edit parses the window again inside the same containers.
    p.base_revision = 3;
    p.anchor = p.head = at;
    p.status = ProjectionStatus::Editable;
    ASSERT_TRUE(apply_local_edit(p, {{"x", p.window_model->identity.window_end, p.window_model->identity.window_end}},
                                 at, at, "typing", std::nullopt));
    // The edit call is not given the lead again, so the prefix has to survive from the model that
    // the edit replaces.
    EXPECT_EQ(p.window_model->parsed->container_prefix, c.prefix);
  }
}

// With the window at 100, the character takes 100 to 103, CR is at 103, LF at 104 and x at 105.
// Offset 101 therefore falls inside the character and 104 between the two line break bytes, and
// the two faults have different error kinds.
TEST(LocalProjection, CharacterAndLineBreakBoundaries) {
  // "中" is three bytes; "\r\n" may not be split.
  struct Case {
    uint64_t start, end;
    std::optional<EditWindowError::Kind> error;
  } cases[] = {{101, 101, EditWindowError::Kind::Utf8},
               {103, 103, std::nullopt},
               {104, 104, EditWindowError::Kind::Range},  // between CR and LF
               {105, 105, std::nullopt},
               {100, 105, std::nullopt}};
  for (const auto& c : cases) {
    LocalProjection p = ready("中\r\nx");
    auto r = apply_local_edit(p, {{"z", c.start, c.end}}, c.start, c.start, "typing", std::nullopt);
    if (c.error) {
      ASSERT_FALSE(r) << c.start;
      EXPECT_EQ(r.error().kind, *c.error) << c.start;
    } else {
      EXPECT_TRUE(r) << c.start;
    }
  }
}

TEST(LocalProjection, OneMebibyteIsTheLocalLimit) {
  const uint64_t limit = kLocalWindowLimit;
  // Ten bytes short of the limit, so the first edit lands exactly on it and is accepted, while one
  // more byte is refused. The limit applies to the size after the edit, not to the size of the
  // insertion.
  LocalProjection p = ready(std::string(limit - 10, 'a'), 0);
  EXPECT_TRUE(apply_local_edit(p, {{std::string(10, 'b'), 5, 5}}, 15, 15, "typing", std::nullopt));
  EXPECT_EQ(p.window_model->length(), limit);
  auto over = apply_local_edit(p, {{"c", 5, 5}}, 6, 6, "typing", std::nullopt);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), EditWindowError::context(kLocalBudgetMessage));
  EXPECT_EQ(p.window_model->length(), limit);
  EXPECT_EQ(p.edit_history.size(), 1u);
}

TEST(LocalProjection, PlannedEditsCheckOnlyWhatLiesInTheWindow) {
  LocalProjection p = ready("ab\r\ncd");
  // Both ends outside the window: the host validates them against the document.
  ASSERT_TRUE(plan_local_edit(p, {{"x", 10, 20}}, 11, 11, "typing", std::nullopt));
  EXPECT_TRUE(p.host_ahead);
  EXPECT_EQ(p.status, ProjectionStatus::NotEditable);
  // The planned edit is queued like a local one, and its label is kept as the hand-over that the
  // host has to confirm. The window's text stays as it is meanwhile.
  EXPECT_EQ(p.handover_label, p.edit_history.back().host_label);
  EXPECT_EQ(*p.window_model->text, "ab\r\ncd");
  // Held: further edits are refused.
  auto held = apply_local_edit(p, {{"y", 100, 100}}, 101, 101, "typing", std::nullopt);
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().kind, EditWindowError::Kind::ReadOnly);

  LocalProjection q = ready("ab\r\ncd");
  // In "ab\r\ncd" offset 103 lies between CR and LF. The end at 200 is outside the window and left
  // to the host, but the start is inside it and is still checked.
  auto split = plan_local_edit(q, {{"x", 103, 200}}, 104, 104, "typing", std::nullopt);
  ASSERT_FALSE(split);
  EXPECT_EQ(split.error().kind, EditWindowError::Kind::Range);
}

TEST(LocalProjection, SelectionOnlyCallsQueueNothing) {
  LocalProjection p = ready("abcdef");
  // The anchor lies behind the head here: a backward selection is stored as given, not sorted.
  ASSERT_TRUE(apply_local_edit(p, {}, 104, 102, "typing", std::nullopt));
  EXPECT_EQ(p.anchor, 104u);
  EXPECT_EQ(p.head, 102u);
  EXPECT_TRUE(p.edit_history.empty());
  EXPECT_EQ(p.edit_sequence, 0u);
  // The window ends at 106, so a head at 107 is refused even though no text would change.
  EXPECT_FALSE(apply_local_edit(p, {}, 100, 107, "typing", std::nullopt));
  // A template update that changes nothing stores the selection only.
  ASSERT_TRUE(apply_local_edit(p, {}, 101, 101, "typing", std::vector<InlineTemplate>{}));
  EXPECT_TRUE(p.edit_history.empty());
}

// The session commits a replacement by the same bytes without a new revision, so a group made of
// one could never be confirmed and would hold every later group back.
TEST(LocalProjection, AReplacementBySameBytesQueuesNothing) {
  LocalProjection p = ready("ab\n\ncd");
  const auto before = p.window_model;
  ASSERT_TRUE(apply_local_edit(p, {{"\n\n", 102, 104}}, 104, 104, "typing", std::nullopt));
  EXPECT_TRUE(p.edit_history.empty());
  EXPECT_EQ(p.window_model, before);
  EXPECT_EQ(p.head, 104u);
  // Beside a real change only that change is kept.
  ASSERT_TRUE(apply_local_edit(p, {{"a", 100, 101}, {"X", 104, 105}}, 105, 105, "typing", std::nullopt));
  ASSERT_EQ(p.edit_history.size(), 1u);
  // The first item puts "a" over "a" and is dropped from the group. The other keeps its offset
  // 104, which is where c stands after the two line breaks.
  ASSERT_EQ(p.edit_history.front().edits.size(), 1u);
  EXPECT_EQ(p.edit_history.front().edits.front().start, 104u);
  EXPECT_EQ(*p.window_model->text, "ab\n\nXd");
}

TEST(LocalProjection, BlockCachesFollowTheText) {
  LocalProjection p = ready("abcdefgh");
  // Both maps are keyed by document offset, so an edit has to move the keys behind it or the
  // states would attach to other blocks.
  p.block_open_states = {{100, 1}, {102, 1}};
  p.wide_scroll = {{100, 1.0f}, {102, 2.0f}, {106, 3.0f}};
  // Insertion at 102: the expanded key at the start of a replacement goes; the scroll key stays.
  ASSERT_TRUE(apply_local_edit(p, {{"XY", 102, 103}}, 104, 104, "typing", std::nullopt));
  EXPECT_EQ(p.block_open_states.count(102), 0u);
  EXPECT_EQ(p.wide_scroll.count(102), 1u);
  EXPECT_EQ(p.wide_scroll.count(107), 1u);  // 106 moved by +1
}

TEST(LocalProjection, MapOffsetComparesPositions) {
  // Pending edits in order; each against the text after the previous one.
  LocalProjection p = ready("0123456789abcdef", 0);
  ASSERT_TRUE(apply_local_edit(p, {{"XXX", 10, 10}}, 13, 13, "typing", std::nullopt));  // +3 at 10
  ASSERT_TRUE(apply_local_edit(p, {{"", 0, 2}}, 0, 0, "typing", std::nullopt));         // -2 at 0
  struct Case {
    // Offset 10 goes behind the text inserted there, 10 + 3 = 13, and the later deletion takes off
    // 2, which gives 11. Offset 1 lies in the deleted bytes and falls back to 0.
    uint64_t in, out;
  } cases[] = {{0, 0}, {1, 0}, {5, 3}, {10, 11}, {12, 13}, {16, 17}};
  for (const auto& c : cases) EXPECT_EQ(map_offset_through_edits(p, c.in), c.out) << c.in;

  LocalProjection none = ready("abc", 0);
  EXPECT_EQ(map_offset_through_edits(none, 2), 2u);
  LocalProjection del = ready("abcdefgh", 0);
  ASSERT_TRUE(apply_local_edit(del, {{"", 0, 6}}, 0, 0, "typing", std::nullopt));
  // Offset 3 is inside the deleted [0, 6) and collapses to its start; 7 is behind it and becomes 7
  // - 6 = 1.
  EXPECT_EQ(map_offset_through_edits(del, 3), 0u);
  EXPECT_EQ(map_offset_through_edits(del, 7), 1u);
}

TEST(LocalProjection, HostCheck) {
  LocalProjection p = ready("abc");
  HostWindow same{"doc", "abc", {}, 3, 100, 103};
  EXPECT_TRUE(check_projection_current(p, same));

  // Text and bounds still agree, so the revision alone makes the check fail.
  HostWindow other_revision = same;
  other_revision.revision = 4;
  EXPECT_EQ(check_projection_current(p, other_revision).error().kind, EditWindowError::Kind::Stale);

  ASSERT_TRUE(apply_local_edit(p, {{"d", 103, 103}}, 104, 104, "typing", std::nullopt));
  // This text matches the local one including the new d, and the answer is still Busy: while a
  // group is queued, equal text does not count as agreement.
  HostWindow agreed{"doc", "abcd", {}, 3, 100, 104};
  EXPECT_EQ(check_projection_current(p, agreed).error().kind, EditWindowError::Kind::Busy);

  // Emptying the queue by hand lets the check get as far as comparing the text. "abcd" against
  // "abce" with the same revision and bounds is a conflict, and that refusal does change the
  // projection: it waits for the host and takes no further edits.
  p.edit_history.clear();
  HostWindow differs{"doc", "abce", {}, 3, 100, 104};
  EXPECT_EQ(check_projection_current(p, differs).error(), EditWindowError::context(kConflictError));
  EXPECT_EQ(p.status, ProjectionStatus::WaitingForHost);
  EXPECT_EQ(p.awaiting_host, std::string(kConflictMessage));
  auto refused = apply_local_edit(p, {{"x", 100, 100}}, 101, 101, "typing", std::nullopt);
  EXPECT_FALSE(refused);
}

TEST(LocalProjection, GeometryIsCheckedBeforeItIsKept) {
  LocalProjection p = ready("abc");
  p.status = ProjectionStatus::Installed;
  // The geometry carries the identity of the window it was measured for. A measurement made for
  // another local version is stale, since the text may have changed in between.
  WindowGeometry g{p.window_model->identity, 0, 0, 100.0f, 20.0f};
  auto zero_height = g;
  zero_height.height = 0;
  auto old_version = g;
  old_version.identity.local_version = 5;
  EXPECT_EQ(record_window_geometry(p, zero_height, 0).error().kind, EditWindowError::Kind::Range);
  EXPECT_EQ(record_window_geometry(p, g, -1.0f).error().kind, EditWindowError::Kind::Range);
  EXPECT_EQ(record_window_geometry(p, old_version, 0).error().kind, EditWindowError::Kind::Stale);
  // Three refusals leave the status at Installed; the first accepted geometry is what opens the
  // window for editing.
  EXPECT_EQ(p.status, ProjectionStatus::Installed);
  EXPECT_TRUE(record_window_geometry(p, g, 0));
  EXPECT_EQ(p.status, ProjectionStatus::Editable);
}

TEST(EditingHelpers, MapRangeThroughEdits) {
  // Both edits refer to the same old text, unlike the successive groups that
  // map_offset_through_edits walks through.
  std::vector<Replacement> edits{{"xx", 2, 4}, {"", 6, 8}};
  struct Case {
    // An offset from the start to the end of a replacement lands behind the new text: 2, 3 and 4
    // each give 4. The deletion of [6, 8) sends 8 to 6 and moves 10 to 8.
    uint64_t in, out;
  } cases[] = {{0, 0}, {2, 4}, {3, 4}, {4, 4}, {5, 5}, {6, 6}, {8, 6}, {10, 8}};
  for (const auto& c : cases) EXPECT_EQ(commands::map_range_through_edits(c.in, c.in, edits).first, c.out) << c.in;
}

}  // namespace
}  // namespace kova::host

namespace kova::host {
namespace {

// Puts a projection into the state that plan_local_edit leaves behind, but without a queued group.
// rebase_projection needs this state and refuses an ordinary editable projection with ReadOnly.
LocalProjection held(std::string text, uint64_t start = 100) {
  LocalProjection p = ready(std::move(text), start);
  p.host_ahead = true;
  p.status = ProjectionStatus::NotEditable;
  return p;
}

TEST(WindowRebase, EditsAroundTheWindowTable) {
  // The window "abcdef" at [100, 106), revision 3.
  struct Case {
    const char* name;
    // Committed edits, with offsets in the document before them. One that ends at or before the
    // window's start moves the window by its change in length: three bytes for the ten in [90,
    // 100) give 100 + 3 - 10 = 93. One that starts at the end or later changes nothing.
    std::vector<Replacement> edits;
    std::optional<EditWindowError::Kind> error;
    uint64_t start = 0;  // the window's start after a rebase
  } cases[] = {
      {"an edit ending at the start shifts", {{"xyz", 90, 100}}, std::nullopt, 93},
      {"an insertion at the start shifts", {{"xy", 100, 100}}, std::nullopt, 102},
      {"an edit at the end is ignored", {{"xy", 106, 110}}, std::nullopt, 100},
      {"an insertion one byte in touches", {{"x", 101, 101}}, EditWindowError::Kind::Context},
      {"an edit across the start touches", {{"x", 98, 102}}, EditWindowError::Kind::Context},
      {"an edit across the end touches", {{"x", 105, 107}}, EditWindowError::Kind::Context},
      {"overlapping edits", {{"x", 90, 95}, {"y", 94, 96}}, EditWindowError::Kind::Range},
      {"a reversed edit", {{"x", 95, 90}}, EditWindowError::Kind::Range},
  };
  for (const auto& c : cases) {
    LocalProjection p = held("abcdef");
    auto r = rebase_projection(p, 4, c.edits);
    if (c.error) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().kind, *c.error) << c.name;
      // The detail text is compared as well, because Context is a kind shared by several different
      // refusals.
      if (*c.error == EditWindowError::Kind::Context) {
        EXPECT_EQ(r.error().detail, kTouchingWindowMessage) << c.name;
      }
      EXPECT_EQ(p.window_model->identity.window_start, 100u) << c.name;
      EXPECT_EQ(p.base_revision, 3u) << c.name;
    } else {
      ASSERT_TRUE(r) << c.name;
      EXPECT_EQ(p.window_model->identity.window_start, c.start) << c.name;
      // Rebasing moves the window without changing its text, so the length stays at six bytes.
      EXPECT_EQ(p.window_model->identity.window_end, c.start + 6) << c.name;
      EXPECT_EQ(p.window_model->identity.revision, 4u) << c.name;
      EXPECT_EQ(p.base_revision, 4u) << c.name;
      EXPECT_EQ(*p.window_model->text, "abcdef") << c.name;
      EXPECT_TRUE(p.edit_history.empty()) << c.name;
    }
  }
}

TEST(WindowRebase, AnEmptyWindowIsTouchedByAnEditAcrossIt) {
  LocalProjection p = held("");
  p.anchor = p.head = 100;
  // A window without bytes has no content to overlap, but its position 100 lies strictly inside
  // [98, 102), and the rebase could not tell on which side of "x" it belongs.
  auto r = rebase_projection(p, 4, {{"x", 98, 102}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().detail, kTouchingWindowMessage);
  // Edits on either side still only move it.
  ASSERT_TRUE(rebase_projection(p, 4, {{"xyz", 90, 92}, {"q", 100, 100}}));
  // "xyz" for two bytes adds one, and the insertion exactly at 100 goes before the window and adds
  // another.
  EXPECT_EQ(p.window_model->identity.window_start, 102u);
}

TEST(WindowRebase, RefusalsLeaveTheViewAsItWas) {
  LocalProjection p = held("abcdef");
  EXPECT_EQ(rebase_projection(p, 3, {}).error().kind, EditWindowError::Kind::Stale);  // the current revision
  LocalProjection not_held = ready("abcdef");
  EXPECT_EQ(rebase_projection(not_held, 4, {}).error().kind, EditWindowError::Kind::ReadOnly);
  LocalProjection marked = held("abcdef");
  // The projection is held and the revision is new, so `marked` alone causes this refusal.
  marked.marked = true;
  EXPECT_EQ(rebase_projection(marked, 4, {}).error().kind, EditWindowError::Kind::Busy);
}

TEST(WindowRebase, TheSelectionAndTheBlockStatesFollowTheShift) {
  LocalProjection p = held("abcdef");
  p.anchor = 101;
  p.head = 104;
  p.block_open_states[102] = 1;
  p.wide_scroll[103] = 5.0f;
  ASSERT_TRUE(rebase_projection(p, 4, {{"xyz", 50, 50}}));
  EXPECT_EQ(p.anchor, 104u);
  EXPECT_EQ(p.head, 107u);
  EXPECT_EQ(p.block_open_states.count(105), 1u);
  EXPECT_EQ(p.wide_scroll.count(106), 1u);
}

TEST(EditGroupConfirm, TheFrontGroupByLabelAndRevision) {
  LocalProjection p = ready("ab");
  ASSERT_TRUE(apply_local_edit(p, {{"x", 100, 100}}, 101, 101, "v:typing:0", std::nullopt));
  ASSERT_TRUE(apply_local_edit(p, {{"y", 101, 101}}, 102, 102, "v:typing:0", std::nullopt));
  const std::string first = p.edit_history[0].host_label, second = p.edit_history[1].host_label;
  // Groups are confirmed in the order they were queued; a confirmation for the second is stale
  // while the first still waits.
  EXPECT_EQ(confirm_group(p, second, 4).error().kind, EditWindowError::Kind::Stale);
  EXPECT_EQ(confirm_group(p, first, 3).error().kind, EditWindowError::Kind::Stale);  // equal: hand-overs only
  ASSERT_TRUE(confirm_group(p, first, 4));
  EXPECT_TRUE(confirm_group(p, first, 4));  // repeated
  // Confirming the same label twice succeeds but takes out one group. If the repeat removed the
  // front group again, the second edit would be dropped unconfirmed.
  EXPECT_EQ(p.edit_history.size(), 1u);
  // The text already contains the y of the second group, which revision 4 does not have, so the
  // model's revision moves on when the queue is empty.
  EXPECT_EQ(p.window_model->identity.revision, 3u);  // a group is still pending
  ASSERT_TRUE(confirm_group(p, second, 5));
  EXPECT_EQ(p.window_model->identity.revision, 5u);
}

TEST(EditGroupConfirm, AHandOverIsConfirmedAtItsBaseRevision) {
  LocalProjection p = ready("ab");
  ASSERT_TRUE(plan_local_edit(p, {{"x", 100, 100}}, 101, 101, "v:input:1", std::nullopt));
  // A hand-over is accepted at revision 3, the revision it was based on, where an ordinary group
  // needs a later one.
  ASSERT_TRUE(confirm_group(p, p.edit_history.front().host_label, 3));
  EXPECT_FALSE(p.handover_label);
  EXPECT_TRUE(p.edit_history.empty());
}

TEST(WindowReset, EmptiesTheWindowAndKeepsItsIdentity) {
  LocalProjection p = ready("abc");
  ASSERT_TRUE(apply_local_edit(p, {{"x", 100, 100}}, 101, 101, "v:typing:0", std::nullopt));
  const WindowIdentity id = p.window_model->identity;
  reset_projection(p);
  EXPECT_EQ(p.status, ProjectionStatus::Detached);
  EXPECT_TRUE(p.edit_history.empty());
  // The identity keeps its bounds and versions although the text is gone, so after a reset
  // window_end - window_start no longer gives the length of the text.
  EXPECT_EQ(p.window_model->identity, id);
  EXPECT_EQ(p.window_model->length(), 0u);
}

TEST(TocUpdate, BudgetsAndWhereTheEditsLie) {
  // The window "## A\ntext\n" at [100, 110); the caret at 108.
  const std::string text = "## A\ntext\n";
  struct Case {
    const char* name;
    std::vector<Replacement> edits;
    std::optional<std::string> message;  // a Context refusal's text
    std::optional<EditWindowError::Kind> error;
  } cases[] = {
      {"an edit over 32 KiB", {{std::string(32769, 'x'), 0, 0}}, std::string(kTocBlockMessage), EditWindowError::Kind::Context},
      {"across the window's start", {{"x", 98, 102}}, std::string(kTocAcrossWindowMessage), EditWindowError::Kind::Context},
      {"over the caret", {{"x", 106, 109}}, {}, EditWindowError::Kind::Busy},
      {"inside the window", {{"## B", 100, 104}}, {}, {}},
  };
  // 128 insertions of 32,728 bytes before the window: 4 MiB with 40 counted per edit.
  std::vector<Replacement> full;
  // Each edit counts 32728 + 40 = 32768 bytes, and 128 of them make exactly 4 MiB. Dividing i by
  // two puts two insertions at each point, which is accepted here although apply_local_edit
  // refuses such a pair.
  for (uint64_t i = 0; i < 128; ++i) full.push_back({std::string(32728, 'x'), i / 2, i / 2});
  std::vector<Replacement> over = full;
  // At 32729 bytes this edit is still within the 32 KiB allowed for one, so the refusal comes from
  // the total.
  over.back().text += "x";
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.push_back({"4 MiB with 40 per edit is accepted", full, {}, {}});
  all.push_back({"one byte more is refused", over, std::string(kTocBudgetMessage), EditWindowError::Kind::Context});
  for (const auto& c : all) {
    LocalProjection p = ready(text);
    p.anchor = p.head = 108;
    auto r = apply_toc_edits(p, c.edits);
    if (c.error) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().kind, *c.error) << c.name;
      if (c.message) {
        EXPECT_EQ(r.error().detail, *c.message) << c.name;
      }
      EXPECT_TRUE(p.edit_history.empty()) << c.name;
      EXPECT_EQ(*p.window_model->text, text) << c.name;
    } else {
      ASSERT_TRUE(r) << c.name;
      // Even 128 edits form a single group, so they are confirmed or carried together.
      ASSERT_EQ(p.edit_history.size(), 1u) << c.name;
      EXPECT_EQ(p.edit_history[0].group_label, kAutomaticTocGroup) << c.name;
    }
  }
  // Edits before the window move it and the caret; one inside changes its text.
  LocalProjection p = ready(text);
  p.anchor = p.head = 108;
  ASSERT_TRUE(apply_toc_edits(p, {{"12345", 10, 10}, {"## B", 100, 104}}));
  // Five bytes inserted at 10 move the start from 100 to 105 and the caret from 108 to 113. The
  // new heading is as long as the old one and adds no shift.
  EXPECT_EQ(p.window_model->identity.window_start, 105u);
  EXPECT_EQ(*p.window_model->text, "## B\ntext\n");
  EXPECT_EQ(p.head, 113u);
}

// ---- Carrying pending groups over commits made meanwhile ----

// `text` with sorted `edits` applied (offsets from `start`).
std::string applied(std::string text, const std::vector<Replacement>& edits, uint64_t start = 0) {
  // Working from the last edit to the first keeps the offsets of the earlier ones valid, so the
  // list must be sorted. `start` turns document offsets into positions in the string.
  for (auto it = edits.rbegin(); it != edits.rend(); ++it) text.replace(it->start - start, it->end - it->start, it->text);
  return text;
}

// A sorted list of edits over a text of `length` bytes, no two at one place.
std::vector<Replacement> random_edits(std::mt19937& rng, uint64_t length, char letter) {
  std::vector<Replacement> out;
  uint64_t at = 0;
  const int count = static_cast<int>(rng() % 4);
  // The test on `at` is needed for the modulo below: after an edit ending at the last byte `at` is
  // length + 1, and length - at + 1 would be zero.
  for (int i = 0; i < count && at <= length; ++i) {
    const uint64_t start = at + rng() % (length - at + 1);
    const uint64_t end = std::min<uint64_t>(length, start + rng() % 3);
    out.push_back({std::string(rng() % 3, letter), start, end});
    // Leaves at least one untouched byte before the next edit, so two edits of one list cannot
    // touch or share a place.
    at = end + 1;
  }
  return out;
}

// Whether the bytes between two neighbouring edits of `side` are all replaced by `other`.
bool gap_removed(const std::vector<Replacement>& side, const std::vector<Replacement>& other) {
  for (size_t i = 1; i < side.size(); ++i) {
    // Follows the edits of `other` across the gap. With neighbours ending at 3 and starting at 5,
    // an edit of [3, 5) moves `at` to 5 and the gap counts as removed; one of [3, 4) leaves a byte
    // standing.
    uint64_t at = side[i - 1].end;
    for (const auto& e : other)
      if (e.start == at && e.end <= side[i].start) at = e.end;
    if (at == side[i].start) return true;
  }
  return false;
}

TEST(PendingRebase, CarriedListsMeetAtOneTextAndOnlyTrueOverlapsAreRefused) {
  // A fixed seed gives the same rounds on each run, so the round number in a failure message can
  // be reproduced.
  std::mt19937 rng(187);
  const std::string base = "abcdefghijklmnop";
  int carried = 0, refused = 0;
  for (int round = 0; round < 3000; ++round) {
    const auto ours = random_edits(rng, base.size(), 'O');
    const auto theirs = random_edits(rng, base.size(), 'T');
    // Returns two lists: ours rewritten to apply after theirs, and theirs rewritten to apply after
    // ours.
    auto c = carry_edits(ours, theirs);
    // Two edits change the same bytes when neither ends before the other starts.
    bool meet = false;
    // Touching is allowed: [2, 4) and [4, 6) do not meet, nor does an insertion at 2 meet [2, 4).
    // An insertion at 3 does, because it would stand in bytes the other side removes.
    for (const auto& a : ours)
      for (const auto& b : theirs) meet = meet || !(b.end <= a.start || b.start >= a.end);
    if (!c) {
      ++refused;
      EXPECT_EQ(c.error().kind, EditWindowError::Kind::Range);
      // Otherwise only because two edits of one side would stand at one place: the other side
      // removes everything between them.
      if (!meet) EXPECT_TRUE(gap_removed(ours, theirs) || gap_removed(theirs, ours)) << round;
      continue;
    }
    EXPECT_FALSE(meet) << round;
    ++carried;
    // Both orders must lead to the same text; otherwise the window and the document would drift
    // apart after a carry.
    EXPECT_EQ(applied(applied(base, theirs), c->ours), applied(applied(base, ours), c->theirs)) << round;
    // Their insertion where ours starts goes first.
    if (!ours.empty() && !theirs.empty() && ours[0].start == theirs[0].start && theirs[0].start == theirs[0].end) {
      // Both are the first edits of their lists, so nothing shifts the place before them and the
      // two texts can be looked up at ours[0].start.
      const std::string out = applied(applied(base, theirs), c->ours);
      const std::string both = theirs[0].text + ours[0].text;
      EXPECT_EQ(out.substr(ours[0].start, both.size()), both) << round;
    }
  }
  // Lower bounds on both outcomes, so the test cannot pass by refusing nearly everything or by
  // hardly meeting a conflict.
  EXPECT_GT(carried, 1000);
  EXPECT_GT(refused, 100);
}

// The document a projection of the window [100, 106) of "abcdef" belongs to.
std::string rebase_document() { return std::string(100, '.') + "abcdef" + std::string(20, ','); }

TEST(PendingRebase, TheWindowTakesTheCommitsAndItsGroupsGoAgainAgainstTheDocument) {
  struct Case {
    const char* name;
    // One list for each commit, with offsets in the document after the commit before it. Each
    // raises the revision by one, so two commits bring the projection from 3 to 5.
    std::vector<std::vector<Replacement>> committed;
    // Q over [101, 103) removes the bytes around 102, where X was typed, so there is no place left
    // for X. Q over [98, 101) replaces part of the window together with bytes outside it.
    std::optional<EditWindowError::Kind> error;
  } cases[] = {
      {"a commit before the window moves it", {{{"xyz", 50, 52}}}},
      {"a commit inside the window", {{{"Q", 101, 101}}}},
      {"a commit where the first group types goes first", {{{"Q", 102, 102}}}},
      {"a commit after the window", {{{"Q", 110, 115}}}},
      {"two commits one after the other", {{{"Q", 101, 102}}, {{"RR", 0, 0}, {"S", 108, 108}}}},
      {"a commit changing what the group changed", {{{"Q", 101, 103}}}, EditWindowError::Kind::Range},
      {"a commit across the window's start", {{{"Q", 98, 101}}}, EditWindowError::Kind::Context},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string document = rebase_document();
    LocalProjection p = ready("abcdef");
    // The state belongs to the block starting at the letter a, and the last check looks for it
    // there after the move.
    p.block_open_states[100] = 1;
    // Two groups: "X" typed at 102, then "Y" at 105 of the text after it.
    ASSERT_TRUE(apply_local_edit(p, {{"X", 102, 102}}, 103, 103, "typing", std::nullopt));
    ASSERT_TRUE(apply_local_edit(p, {{"Y", 105, 105}}, 106, 106, "typing", std::nullopt));
    p.group_sealed = true;  // the first one was sent and refused
    // A copy taken after the edits, to compare with after a refusal and to show that the labels
    // have changed.
    const LocalProjection before = p;
    auto r = rebase_pending(p, 3 + c.committed.size(), c.committed);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, *c.error);
      EXPECT_EQ(*p.window_model->text, *before.window_model->text);
      EXPECT_EQ(p.edit_history, before.edit_history);
      EXPECT_EQ(p.base_revision, 3u);
      continue;
    }
    ASSERT_TRUE(r) << r.error().detail;
    // The session's text: the commits, then the carried groups in their order.
    std::string session = document;
    // Rebuilds the document independently of the projection. The window's text must then equal
    // this document between the new bounds.
    for (const auto& commit : c.committed) session = applied(session, commit);
    ASSERT_EQ(p.edit_history.size(), 2u);
    // The first group has to fit the committed document and the second the text after the first.
    // With Q committed at 102, X goes to 103 and Y to 106, so the text is "abQXcdYef" and the
    // caret 107.
    for (const auto& g : p.edit_history) session = applied(session, g.edits);
    const auto& id = p.window_model->identity;
    EXPECT_EQ(*p.window_model->text, session.substr(id.window_start, id.window_end - id.window_start));
    EXPECT_EQ(id.revision, 3 + c.committed.size());
    EXPECT_EQ(p.base_revision, 3 + c.committed.size());
    EXPECT_EQ(p.edit_history.front().base_revision, p.base_revision);
    // The rewritten front group has not been sent yet, so the seal left from the refused attempt
    // has to go.
    EXPECT_FALSE(p.group_sealed);
    // New labels: the session names one content by one label.
    for (size_t i = 0; i < 2; ++i) EXPECT_NE(p.edit_history[i].host_label, before.edit_history[i].host_label);
    // The caret stays after "Y", and the paragraph's block state on its first letter.
    EXPECT_EQ(session.substr(p.head - 1, 1), "Y");
    ASSERT_EQ(p.block_open_states.size(), 1u);
    EXPECT_EQ(session.substr(p.block_open_states.begin()->first, 1), "a");
  }
}

TEST(PendingRebase, RefusedWhileSomethingIsOpenOrNothingWaits) {
  LocalProjection idle = ready("abcdef");
  // With no queued group there is nothing to carry, and the answer is Stale even though revision 4
  // is new.
  EXPECT_EQ(rebase_pending(idle, 4, {{{"Q", 0, 0}}}).error().kind, EditWindowError::Kind::Stale);
  // Each round sets one of three conditions. The commit is an insertion far before the window,
  // which would be carried without trouble, so the Busy answer comes from that condition alone.
  for (int k = 0; k < 3; ++k) {
    LocalProjection p = ready("abcdef");
    ASSERT_TRUE(apply_local_edit(p, {{"X", 102, 102}}, 103, 103, "typing", std::nullopt));
    if (k == 0) p.marked = true;
    if (k == 1) p.object_draft_open = true;
    if (k == 2) p.handover_label = p.edit_history.front().host_label;
    EXPECT_EQ(rebase_pending(p, 4, {{{"Q", 0, 0}}}).error().kind, EditWindowError::Kind::Busy) << k;
  }
  LocalProjection p = ready("abcdef");
  ASSERT_TRUE(apply_local_edit(p, {{"X", 102, 102}}, 103, 103, "typing", std::nullopt));
  EXPECT_EQ(rebase_pending(p, 3, {}).error().kind, EditWindowError::Kind::Stale);  // its own revision
}

}  // namespace
}  // namespace kova::host
