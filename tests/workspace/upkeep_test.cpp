// A window's upkeep after explorer removals and renames: the affected-path and rename rules
// (checked against Python's PurePosixPath), what a removal takes away and what follows a
// rename, and the legacy-import callback; on windows whose documents open through the counting
// stand-in, and one on the real session service for the save under the new name.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <sstream>

#include <nlohmann/json.hpp>

#include "common/path_form.h"
#include "document_host/document_host.h"
#include "document_session/rename.h"
#include "drivers.h"
#include "editor_view/kova_mark.h"
#include "platform/save_dialog.h"
#include "shell/install_screens.h"
#include "subprocess.h"
#include "explorer_panel/explorer_steps.h"
#include "workspace/workspace.h"
#include "counting_fixture.h"

using namespace kova;
namespace fs = std::filesystem;
using explorer_panel::RemovedPaths;
using workspace::Workspace;

namespace {

// The path tables hold bytes such as 0xff that are not valid UTF-8, and nlohmann::json refuses to
// dump those. Hex carries them unchanged. The loop variable is unsigned so that 0xff gives the
// indices 15 and 15 and not a negative one.
std::string to_hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}
// Reads two digits at a time, so "2f" becomes "/". A single digit left at the end is ignored, and
// std::stoi throws on a pair that does not start with a hex digit.
std::string from_hex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// One row of the table that both the direct test and the comparison with Python walk. The Python
// test does not use `within`: it compares the script's answer with path_within().
struct WithinCase {
  std::string path, prefix;
  bool within;
};
// Component-wise: a sibling that shares letters is outside, trailing slashes and "." vanish,
// ".." is a name like any other, bytes are compared as they are.
const std::vector<WithinCase>& within_cases() {
  // "/n/notes2/a.md" splits into n, notes2, a.md, and notes2 is not notes, although a comparison
  // of the strings would match. "/n/notes/../notes2/a.md" counts as inside because its first
  // components are n and notes and ".." is not resolved. The last row is outside because one path
  // is relative and the other absolute.
  static const std::vector<WithinCase> cases = {
      {"/n/notes/a.md", "/n/notes", true},
      {"/n/notes", "/n/notes", true},
      {"/n/notes2/a.md", "/n/notes", false},
      {"/n/notes2", "/n/notes", false},
      {"/n/note", "/n/notes", false},
      {"/n/notes/", "/n/notes", true},
      {"/n/notes/a.md", "/n/notes/", true},
      {"/n//notes///a.md", "/n/notes", true},
      {"/n/./notes/a.md", "/n/notes", true},
      {"/n/notes/../notes2/a.md", "/n/notes", true},
      {"/n/notes2/../notes/a.md", "/n/notes", false},
      {"/n/notes/a.md", "/n/notes/..", false},
      {"/n/no\xfftes/a.md", "/n/no\xfftes", true},
      {"/n/no\xfftes2/a.md", "/n/no\xfftes", false},
      {"/n/notes/a.md", "/", true},
      {"/n/notes/a.md", "/n/notes/a.md/b", false},
      {"notes/a.md", "notes", true},
      {"notes/a.md", "/notes", false},
  };
  return cases;
}

// A row without `rebased` is a path that the rename does not touch.
struct RenameCase {
  std::string path, from, to;
  std::optional<std::string> rebased;  // in normal form
};
const std::vector<RenameCase>& rename_cases() {
  // The components of `from` are replaced by those of `to` and the rest is kept:
  // "/n/notes/sub/a.md" loses "/n/notes", keeps "sub/a.md" and lands at "/m/ideas/sub/a.md". A
  // ".." in the rest stays as it is, so "/n/notes/../x.md" gives "/n/ideas/../x.md". A path equal
  // to `from` becomes `to` itself.
  static const std::vector<RenameCase> cases = {
      {"/n/notes/a.md", "/n/notes", "/n/ideas", "/n/ideas/a.md"},
      {"/n/notes", "/n/notes", "/n/ideas", "/n/ideas"},
      {"/n/notes/sub/a.md", "/n/notes", "/m/ideas", "/m/ideas/sub/a.md"},
      {"/n/notes2/a.md", "/n/notes", "/n/ideas", std::nullopt},
      {"/n/notes/a.md", "/n/notes/", "/n/ideas/", "/n/ideas/a.md"},
      {"/n/./notes//a.md", "/n/notes", "/n/ideas", "/n/ideas/a.md"},
      {"/n/notes/../x.md", "/n/notes", "/n/ideas", "/n/ideas/../x.md"},
      {"/n/no\xfftes/a.md", "/n/no\xfftes", "/n/\xfe", "/n/\xfe/a.md"},
      {"/n/a.md", "/n/notes", "/n/ideas", std::nullopt},
  };
  return cases;
}

TEST(PathRules, ComponentWiseTables) {
  for (const auto& c : within_cases()) {
    EXPECT_EQ(explorer_panel::path_within(c.path, c.prefix), c.within) << c.path << " in " << c.prefix;
    // The list of documents is empty, so with the subtree flag set the prefix alone decides.
    const RemovedPaths subtree{c.prefix, {}, true};
    EXPECT_EQ(explorer_panel::is_affected(subtree, c.path), c.within) << c.path;
    // Without the subtree flag only the listed documents count, by equality.
    const RemovedPaths listed{c.prefix, {c.prefix}, false};
    EXPECT_EQ(explorer_panel::is_affected(listed, c.path), path_form::same(c.path, c.prefix)) << c.path;
  }
  for (const auto& c : rename_cases()) {
    auto moved = explorer_panel::rebase_by_pairs(c.path, {{c.from, c.to}});
    // The presence of a result is asserted first, since the comparison below dereferences both
    // optionals. The result is put into normal form before it is compared, because the table's
    // expectations are written that way.
    ASSERT_EQ(moved.has_value(), c.rebased.has_value()) << c.path;
    if (moved) EXPECT_EQ(path_form::normal(moved->native()), *c.rebased) << c.path;
  }
}

TEST(PathRules, TheFirstMatchingPairApplies) {
  // The pairs are tried in order and the search stops at the first match, without looking for the
  // longest prefix. "/n/a/x/1.md" therefore becomes "/n/b/x/1.md"; the second pair would have made
  // it "/n/y/1.md".
  const explorer_panel::RenamePairs pairs = {{"/n/a", "/n/b"}, {"/n/a/x", "/n/y"}, {"/n/c", "/n/d"}};
  struct Case {
    const char* path;
    std::optional<std::string> moved;
  } cases[] = {
      {"/n/a/x/1.md", "/n/b/x/1.md"},  // the first pair holds it, not the closer second
      {"/n/c/2.md", "/n/d/2.md"},
      {"/n/e.md", std::nullopt},
  };
  for (const auto& c : cases) {
    auto moved = explorer_panel::rebase_by_pairs(c.path, pairs);
    EXPECT_EQ(moved ? std::optional<std::string>(moved->native()) : std::nullopt, c.moved) << c.path;
  }
}

// Both tables go to the script in one JSON array, the within cases first and the rename cases
// after them. The answers are matched by position alone, so the loops that read them must keep the
// order in which the cases were pushed.
TEST(PathRules, AgreeWithPythonPurePosixPath) {
  nlohmann::json cases = nlohmann::json::array();
  for (const auto& c : within_cases()) cases.push_back({{"path", to_hex(c.path)}, {"prefix", to_hex(c.prefix)}});
  for (const auto& c : rename_cases())
    cases.push_back({{"path", to_hex(c.path)}, {"old", to_hex(c.from)}, {"new", to_hex(c.to)}});
  test::ProcessOptions options;
  options.stdin_data = cases.dump();
  const auto script = test::source_dir() / "tests/workspace/path_rules_reference.py";
  auto run = test::run_process("/usr/bin/python3", {script.string()}, options);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto answers = nlohmann::json::parse(run.out);
  // Guards the indexing below, where `i` runs on from the first loop into the second.
  ASSERT_EQ(answers.size(), cases.size());
  size_t i = 0;
  for (const auto& c : within_cases()) {
    EXPECT_EQ(answers[i++].get<bool>(), explorer_panel::path_within(c.path, c.prefix)) << c.path << " in " << c.prefix;
  }
  for (const auto& c : rename_cases()) {
    auto moved = explorer_panel::rebase_by_pairs(c.path, {{c.from, c.to}});
    // Null says that the path lies outside the renamed folder; otherwise the answer is the new
    // path in hex.
    const auto& py = answers[i++];
    ASSERT_EQ(py.is_null(), !moved.has_value()) << c.path;
    if (moved) EXPECT_EQ(path_form::normal(moved->native()), from_hex(py.get<std::string>())) << c.path;
  }
}

class UpkeepTest : public test::CountingFixture {
 protected:
  // A window with the named documents (relative to the fixture folder) open, the last active.
  Workspace* upkeep_window(const std::vector<std::string>& names) {
    std::vector<fs::path> paths;
    for (const auto& n : names) paths.push_back(file(n));
    auto* ws = open(paths);
    settle();
    EXPECT_EQ(ws->tabs_record().tabs.size(), names.size());
    // Drops whatever notices the opening left, so that a notice found later comes from the step
    // under test.
    forget_notices(ws);
    return ws;
  }
  fs::path at(const std::string& name) { return dir_ / name; }
  // The tabs' paths in strip order, relative to the fixture folder. Each tab must have a file,
  // since the path is dereferenced without a check.
  std::vector<std::string> tab_paths(Workspace* ws) {
    std::vector<std::string> out;
    for (const auto& tab : ws->tabs_record().tabs) out.push_back(fs::path(*tab.host->status().path).lexically_relative(dir_.path()).string());
    return out;
  }
  // The requests still waiting, in queue order. A load that has already started is not among them;
  // it is found in in_flight_opens.
  std::vector<std::string> queued(Workspace* ws) {
    std::vector<std::string> out;
    for (const auto& r : ws->routing_record().open_queue.waiting()) out.push_back(r.path->lexically_relative(dir_.path()).string());
    return out;
  }
  // A load of `name` started and still running on the pool.
  void start_load(Workspace* ws, const std::string& name) {
    ws->opens().request_open_path(file(name), false, std::nullopt);
    // Works in small rounds and stops as soon as the load is listed as in flight. A full settle()
    // would carry it to its end, and there would be no running load left to cancel or rebase.
    for (int i = 0; i < 3 && ws->routing_record().in_flight_opens.empty(); ++i) {
      blocking().run_until_idle();
      pump();
    }
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_EQ(ws->routing_record().in_flight_opens.size(), 1u);
  }
};

TEST_F(UpkeepTest, RemovingAFolderClosesItsTabCancelsItsLoadAndDropsItsRequests) {
  auto* ws = upkeep_window({"notes/a.md", "b.md", "notes2/c.md"});
  start_load(ws, "notes/loading.md");
  // Copied out before the removal, which may take the entry away, so that the flag can still be
  // read afterwards.
  auto load_cancel = ws->routing_record().in_flight_opens[0].cancelled;
  for (const char* name : {"x.md", "notes/q.md", "notes2/y.md", "notes/sub/r.md", "z.md"})
    ASSERT_TRUE(ws->enqueue_open_request(document_transitions::OpenRequest{.path = file(name)}));
  ws->upkeep().forget_removed_paths(RemovedPaths{at("notes"), {}, true});
  EXPECT_TRUE(load_cancel->load());
  EXPECT_EQ(queued(ws), (std::vector<std::string>{"x.md", "notes2/y.md", "z.md"}));
  EXPECT_EQ(tab_paths(ws), (std::vector<std::string>{"b.md", "notes2/c.md"}));
  // The closed tab's session closes too (the fixture counts opens and closes).
  settle();
}

TEST_F(UpkeepTest, RemovingTheRootEmptiesTheTreeASubFolderReloads) {
  struct Case {
    // Relative to the explorer's root; an empty string stands for the root itself.
    const char* removed;
    bool root_kept;
  } cases[] = {{"", false}, {"sub", true}};
  for (const auto& c : cases) {
    auto* ws = upkeep_window({"sub/a.md", "b.md"});
    ws->explorer().set_root(dir_.path());
    settle();
    // Taken before the removal so that a higher count afterwards proves the tree was read again,
    // and not merely left in place.
    const uint64_t reads = ws->folder_record().explorer.load_count;
    ws->upkeep().forget_removed_paths(RemovedPaths{*c.removed ? at(c.removed) : dir_.path(), {}, true});
    settle();
    EXPECT_EQ(ws->folder_record().explorer_root.has_value(), c.root_kept) << c.removed;
    EXPECT_EQ(ws->folder_record().explorer.tree.has_value(), c.root_kept) << c.removed;
    if (c.root_kept) {
      EXPECT_GT(ws->folder_record().explorer.load_count, reads) << c.removed;
      EXPECT_EQ(tab_paths(ws), (std::vector<std::string>{"b.md"}));
    } else {
      // Both documents lie under the root, so its removal closes every tab.
      EXPECT_TRUE(ws->tabs_record().tabs.empty());
    }
    close_all();
  }
}

TEST_F(UpkeepTest, RemovingTheActiveDocumentActivatesANeighbourByPosition) {
  // The position of the active tab is looked up again in the shortened strip. Without b.md, place
  // 1 of a, c, d is c.md. Without a.md and c.md, place 2 is past the end of b, d, so the last tab,
  // d.md, is taken. In the last case d.md moves from place 3 to 2 and remains active.
  struct Case {
    std::vector<std::string> removed;
    size_t active;  // before the removal
    std::string active_after;
  } cases[] = {
      {{"b.md"}, 1, "c.md"},          // the one now at its place
      {{"d.md"}, 3, "c.md"},          // the last one: the new last
      {{"a.md", "c.md"}, 2, "d.md"},  // the active one's position decides: none is left there
      {{"a.md"}, 3, "d.md"},          // another tab removed: the active one stays
  };
  for (const auto& c : cases) {
    auto* ws = upkeep_window({"a.md", "b.md", "c.md", "d.md"});
    ws->activate_tab(c.active, ++ws->tabs_record().activation_generation, workspace::ActivateOptions{});
    settle();
    // With the subtree flag off, only the paths put into `documents` count as removed, so the
    // first name has to be added there as well.
    RemovedPaths removed{at(c.removed.front()), {}, false};
    for (const auto& r : c.removed) removed.documents.push_back(at(r));
    ws->upkeep().forget_removed_paths(removed);
    settle();
    auto* host = ws->active_document_host();
    ASSERT_NE(host, nullptr) << c.active_after;
    EXPECT_EQ(host->display_title(), c.active_after);
    // The title must follow the newly active tab, not just the record of which tab is active.
    EXPECT_EQ(ws->window_handle()->windowTitle().toStdString(), c.active_after + " — Kova");
    close_all();
  }
}

// A saved document that is still to be restored has no tab, only an entry under its id. The
// removal has to clear that entry and also mend the group that names the id.
TEST_F(UpkeepTest, RemovedRestoreEntriesLeaveTheirGroups) {
  auto* ws = upkeep_window({"b.md"});

  ws->layout_restore_state().restore_pending[901] = records::SavedDocument{.path = at("notes/a.md")};
  ws->layout_restore_state().restore_pending[902] = records::SavedDocument{.path = at("other/c.md")};
  using Group = comparison::ComparisonGroup;
  const size_t before = ws->tabs_record().groups.size();
  ws->tabs_record().groups.push_back(Group{Group::Kind::Pair, 901, 902, 901, 0.5f});
  // This group has no restore entry and must come through untouched, which is why the count below
  // is still two more than before.
  ws->tabs_record().groups.push_back(Group::single(903));
  ws->layout_restore_state().restore_target = comparison::RestoreTarget{.tab_id = 901, .generation = ws->tabs_record().activation_generation};
  ws->layout_restore_state().restore_member = 999;  // another load runs: the target only moves
  // Only 901 lies under "notes". It leaves the pair, and 902, saved under "other", remains as a
  // single group at the same index.
  ws->upkeep().forget_removed_paths(RemovedPaths{at("notes"), {}, true});
  EXPECT_EQ(ws->layout_restore_state().restore_pending.count(901), 0u);
  EXPECT_EQ(ws->layout_restore_state().restore_pending.count(902), 1u);
  ASSERT_EQ(ws->tabs_record().groups.size(), before + 2);
  EXPECT_EQ(ws->tabs_record().groups[before], Group::single(902));  // the pair keeps its other member in place
  ASSERT_TRUE(ws->layout_restore_state().restore_target);
  EXPECT_EQ(ws->layout_restore_state().restore_target->tab_id, 902u);  // the restore aimed at it goes on with the partner
  // These ids belong to no real tab or file, so the entries and the two added groups are taken out
  // again before the fixture tears the window down.
  ws->layout_restore_state().restore_pending.clear();
  ws->layout_restore_state().restore_target.reset();
  ws->layout_restore_state().restore_member.reset();
  ws->tabs_record().groups.resize(before);
}

// Nothing is renamed on disk here. The test checks only that the window's own records of paths are
// rewritten: tabs, waiting requests, the running load and the entries still to be restored.
TEST_F(UpkeepTest, RenamingAFolderRebasesTabsRequestsALoadAndTheTitle) {
  auto* ws = upkeep_window({"b.md", "notes/a.md"});
  start_load(ws, "notes/loading.md");
  for (const char* name : {"notes/q.md", "x.md", "notes2/y.md"})
    ASSERT_TRUE(ws->enqueue_open_request(document_transitions::OpenRequest{.path = file(name)}));
  ws->layout_restore_state().restore_pending[901] = records::SavedDocument{.path = at("notes/r.md")};
  // One folder pair covers all the records. "notes/q.md" becomes "ideas/q.md", while "notes2/y.md"
  // is left alone because it is not under "notes".
  ws->upkeep().on_tree_rename_finished({{at("notes"), at("ideas")}}, {});
  EXPECT_EQ(tab_paths(ws), (std::vector<std::string>{"b.md", "ideas/a.md"}));
  EXPECT_EQ(queued(ws), (std::vector<std::string>{"ideas/q.md", "x.md", "notes2/y.md"}));
  // The load is not cancelled as it would be by a removal; it stays in flight and its recorded
  // path moves to the new folder.
  EXPECT_EQ(ws->routing_record().in_flight_opens[0].path->lexically_relative(dir_.path()), "ideas/loading.md");
  EXPECT_EQ(ws->layout_restore_state().restore_pending[901].path->lexically_relative(dir_.path()), "ideas/r.md");
  EXPECT_EQ(ws->window_handle()->windowTitle().toStdString(), "a.md — Kova");
  EXPECT_FALSE(ws->notices_record().notice_primary.has_value());
  // A file rename renames the title too.
  ws->upkeep().on_tree_rename_finished({{at("ideas/a.md"), at("ideas/z.md")}}, {});
  EXPECT_EQ(ws->window_handle()->windowTitle().toStdString(), "z.md — Kova");
  // The rebased paths lead to files that do not exist, as the folder never moved on disk. The
  // entries are cleared before settle() so that nothing tries to open them.
  ws->layout_restore_state().restore_pending.clear();
  ws->routing_record().open_queue.clear();
  settle();
}

TEST_F(UpkeepTest, ARenameWarningShowsAfterEverythingWasRebased) {
  auto* ws = upkeep_window({"b.md", "notes/a.md"});
  ASSERT_TRUE(ws->enqueue_open_request(document_transitions::OpenRequest{.path = file("notes/q.md")}));
  // Renamed on disk as well, because this test goes on to open the waiting request from its new
  // place.
  fs::rename(at("notes"), at("ideas"));
  const auto check = LocalizedMessage::make("session.renamedUnreadable");
  ws->upkeep().on_tree_rename_finished({{at("notes"), at("ideas")}}, {check});
  // The warning is rendered twice over: the check's own message first, and then that text as the
  // "error" argument of the tree's message.
  auto expected = Workspace::render_message(
      LocalizedMessage::make("tree.renameWarning").with_arg("error", Workspace::render_message(check)));
  EXPECT_EQ(primary_notice(ws), expected);
  // The rename has taken place even though it came with a warning, so the records must be rebased
  // just as they are without one.
  EXPECT_EQ(tab_paths(ws), (std::vector<std::string>{"b.md", "ideas/a.md"}));
  EXPECT_EQ(ws->window_handle()->windowTitle().toStdString(), "a.md — Kova");
  // The waiting request opens the file at its new place.
  ws->process_open_queue();
  settle();
  EXPECT_EQ(tab_paths(ws), (std::vector<std::string>{"b.md", "ideas/a.md", "ideas/q.md"}));
}

// The outcomes are ranked. In the first two cases `limited` is set too, yet no primary notice
// appears: an error or a partial import reports itself in the secondary notice and displaces the
// notice about the limit.
TEST_F(UpkeepTest, LegacyImportOutcomesAndTheQueueDrains) {
  struct Case {
    std::optional<std::string> error, partial;
    bool limited;
    const char* secondary_key;  // nullptr: none
    const char* primary_key;
  } cases[] = {
      {"disk full", std::nullopt, true, "layout.legacyFailed", nullptr},
      {std::nullopt, "draft 3", true, "layout.legacyPartial", nullptr},
      {std::nullopt, std::nullopt, true, nullptr, "layout.legacyLimited"},
      {std::nullopt, std::nullopt, false, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    auto* ws = upkeep_window({"a.md"});
    // A request that waited behind the import.
    ws->routing_record().open_queue.push(document_transitions::OpenRequest{.path = file("b.md")});
    ws->on_legacy_import_finished(c.error, c.partial, c.limited);
    // Checked before settle(): the callback takes the request out of the queue itself, and the
    // opening then completes as the window settles.
    EXPECT_TRUE(ws->routing_record().open_queue.empty());
    settle();
    EXPECT_EQ(ws->tabs_record().tabs.size(), 2u);
    // Builds the expected text. The error or the partial detail fills the "error" argument; the
    // message about the limit has neither and is rendered as it is.
    auto with_error = [&](const char* key) {
      auto m = LocalizedMessage::make(key);
      if (c.error) return Workspace::render_message(std::move(m).with_arg("error", *c.error));
      if (c.partial) return Workspace::render_message(std::move(m).with_arg("error", *c.partial));
      return Workspace::render_message(m);
    };
    EXPECT_EQ(secondary_notice(ws), c.secondary_key ? std::optional(with_error(c.secondary_key)) : std::nullopt);
    EXPECT_EQ(primary_notice(ws), c.primary_key ? std::optional(with_error(c.primary_key)) : std::nullopt);
    close_all();
  }
}

TEST_F(UpkeepTest, QueuedPathsOpenInOrder) {
  auto* ws = upkeep_window({});
  ws->open_paths({file("a.md"), file("b.md")});
  settle();
  EXPECT_EQ(tab_paths(ws), (std::vector<std::string>{"a.md", "b.md"}));
  // An empty list is accepted and changes nothing: no tab is added or closed.
  ws->open_paths({});
  settle();
  EXPECT_EQ(ws->tabs_record().tabs.size(), 2u);
}

// The outcome carries the generation in which the operation began. With offset 0 it matches the
// window's and made.md opens as a second tab; with -1 it belongs to an earlier generation and the
// result is ignored.
TEST_F(UpkeepTest, AnEntryOperationOpensItsFileUnlessTheWindowStartedOver) {
  struct Case {
    int64_t generation_offset;
    size_t tabs;
  } cases[] = {{0, 2}, {-1, 1}};
  for (const auto& c : cases) {
    auto* ws = upkeep_window({"a.md"});
    const fs::path made = file("made.md");
    // The sum is unsigned, so adding -1 wraps round to exactly one less than the current
    // generation.
    const uint64_t generation = ws->dialogs_record().generation + c.generation_offset;
    // The values are captured by copy because the task runs on the pool and must not refer to this
    // loop's locals.
    auto operation = framework::spawn_blocking([generation, made](framework::CancelToken) {
      return explorer_panel::EntryOperationOutcome{generation, made, std::nullopt};
    });
    explorer_actions::await_entry_operation(ws->explorer_window(), std::move(operation));
    settle();
    EXPECT_EQ(ws->tabs_record().tabs.size(), c.tabs) << c.generation_offset;
    close_all();
  }
}

TEST_F(UpkeepTest, TheUpdateFailureAsksOverTheWindow) {
  auto* ws = upkeep_window({"a.md"});
  updates::show_update_failed_text(ws->window_handle(), "signature mismatch");
  pump();
  EXPECT_TRUE(ws->window_shows_prompt());
  ASSERT_TRUE(answer_prompt_key(ws->window_handle(), "close"));
  EXPECT_FALSE(ws->window_shows_prompt());
}

// On the real session service: the document follows a folder rename on disk and saves there.
class RenameSaveTest : public test::WorkspaceFixture {
 protected:
  void SetUp() override {
    WorkspaceFixture::SetUp();
    framework::App::get().start();
  }
  // Moves the clock in steps of 100 ms and settles after each, so that a timer started by one
  // step's work can fire in a later one; a single jump would give it no such chance. A time that
  // is not a multiple of 100 is rounded up.
  void advance(int64_t ms) {
    for (int64_t done = 0; done < ms; done += 100) {
      foreground().advance(framework::Millis(100));
      settle();
    }
  }
  test::TempDir dir_{"kova-rename-save"};
};

TEST_F(RenameSaveTest, ARenamedFolderKeepsTheTabAndTheSaveLandsUnderTheNewName) {
  auto* ws = open({dir_.write("notes/a.md", "# A\n")});
  settle();
  advance(1000);
  ASSERT_EQ(ws->tabs_record().tabs.size(), 1u);
  auto* host = ws->tabs_record().tabs[0].host.get();
  test::type_text(ws->tabs_record().tabs[0].view.get(), "x");
  settle();
  ASSERT_TRUE(host->status().dirty);
  const fs::path from = dir_ / "notes", to = dir_ / "ideas";
  // The service moves the folder on disk first. What it returns on success is the list of
  // warnings, which is handed on to the upkeep together with the pair of paths.
  auto moved = markdown_session::rename_file(*ws->identity().session->service, from, to);
  ASSERT_TRUE(moved) << moved.message();
  ws->upkeep().on_tree_rename_finished({{from, to}}, *moved);
  // The document has its new path before anything is saved; the save below relies on that to land
  // in the renamed folder.
  EXPECT_EQ(fs::path(*host->status().path), to / "a.md");
  ws->save_active_document(host, false);
  advance(2000);
  EXPECT_FALSE(host->status().dirty);
  // A save under the old path would bring the old file back, so its absence matters as much as the
  // new file's content.
  EXPECT_FALSE(fs::exists(from / "a.md"));
  const std::string saved = test::read_file(to / "a.md");
  EXPECT_NE(saved.find('x'), std::string::npos) << saved;
  EXPECT_EQ(ws->window_handle()->windowTitle().toStdString(), "a.md — Kova");
}

// Stands in for the system's dialog and answers inside prompt(), before it returns. A test
// therefore has to fill `next` before the step that asks.
class CopyPathDialog final : public platform::SaveDialog {
 public:
  void prompt(const fs::path&, const std::string&, std::function<void(platform::SaveDialogAnswer)> answer) override {
    ++prompts;
    answer(next);
  }
  platform::SaveDialogAnswer next;
  int prompts = 0;
};

// The three buttons give three outcomes. Cancel keeps the folder and both tabs; saving copies
// writes the changed text to the dialog's path and then deletes; discarding deletes without a
// copy. notes2/b.md survives each time, as its folder only shares letters with the deleted one.
TEST_F(RenameSaveTest, DeletingAFolderWithAChangedDocumentWaitsForTheUsersChoice) {
  struct Case {
    const char* button;
    bool copy_saved;
    bool deleted;
  } cases[] = {
      {"cancel", false, false},
      {"dialog_delete_save_copies", true, true},
      {"dialog_delete_discard", false, true},
  };
  for (const auto& c : cases) {
    // Each case gets a folder of its own, since two of the three delete files from it.
    test::TempDir dir("kova-tree-delete");
    auto* ws = open({dir.write("notes/a.md", "# A\n"), dir.write("notes2/b.md", "# B\n")});
    CopyPathDialog dialog;
    dialog.next.path = dir / "copy of a.md";
    // The window is given a plain pointer to a local of this loop, so close_all() has to run
    // before the case ends and the dialog is destroyed.
    ws->dialogs_record().save_dialog = &dialog;
    settle();
    advance(1000);
    ws->explorer().set_root(dir.path());
    settle();
    ASSERT_EQ(ws->tabs_record().tabs.size(), 2u);
    ws->activate_tab(0, ++ws->tabs_record().activation_generation, workspace::ActivateOptions{});
    settle();
    // The unsaved character makes the document a changed one, and it is also what the saved copy
    // is searched for below.
    test::type_text(ws->tabs_record().tabs[0].view.get(), "x");
    settle();
    explorer_panel::start_tree_delete(ws->explorer_window(), dir / "notes");
    settle();
    // Nothing is removed before the user chose.
    EXPECT_TRUE(fs::exists(dir / "notes/a.md")) << c.button;
    ASSERT_TRUE(answer_prompt_key(ws->window_handle(), c.button)) << c.button;
    advance(500);
    EXPECT_EQ(fs::exists(dir / "notes"), !c.deleted) << c.button;
    EXPECT_TRUE(fs::exists(dir / "notes2/b.md")) << c.button;
    EXPECT_EQ(fs::exists(dir / "copy of a.md"), c.copy_saved) << c.button;
    if (c.copy_saved) EXPECT_NE(test::read_file(dir / "copy of a.md").find('x'), std::string::npos);
    EXPECT_EQ(ws->tabs_record().tabs.size(), c.deleted ? 1u : 2u) << c.button;
    // The record of the running deletion must be gone after each of the choices, cancelling
    // included.
    EXPECT_FALSE(ws->folder_record().explorer_delete) << c.button;
    close_all();
  }
}

TEST(WorkspaceTool, AScriptFollowsARenameAndSavesUnderTheNewName) {
  test::TempDir dir("kova-tool-workspace");
  dir.write("notes/a.md", "# A\n");
  dir.write("notes2/b.md", "# B\n");
  const std::string a = (dir / "notes").string(), b = (dir / "ideas").string();
  test::ProcessOptions options;
  // Six commands, each answered by one line: 0 is the tab, 1 the typing, 2 the rename, 3 the save,
  // 4 the removal and 5 the list of tabs. The checks below index the answers by these positions.
  options.stdin_data = "tab 0\ntype X\nrename " + a + " " + b + "\nsave\nremove " + (dir / "notes2").string() + "\ntabs\n";
  auto run = test::run_process(test::kova_tool_binary(),
                               {"workspace", (dir / "notes/a.md").string(), (dir / "notes2/b.md").string(), "--script"},
                               options);
  ASSERT_EQ(run.exit_code, 0) << run.err << run.out;
  std::vector<nlohmann::json> lines;
  std::istringstream in(run.out);
  // Every output line has to be a JSON value of its own; parse() throws on anything else, which
  // fails the test.
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(lines.size(), 6u) << run.out;
  EXPECT_EQ(lines[2]["tabs"][0]["path"], (dir / "ideas/a.md").string());
  // The rename moves the path but does not save: the typed X is still unsaved here, and only the
  // next command clears the flag.
  EXPECT_EQ(lines[2]["tabs"][0]["modified"], true);
  EXPECT_EQ(lines[3]["modified"], false);
  const auto& tabs = lines[5]["tabs"];
  // Removing notes2 closed the tab of b.md, so the renamed document is the only one left.
  ASSERT_EQ(tabs.size(), 1u);
  EXPECT_EQ(tabs[0]["path"], (dir / "ideas/a.md").string());
  EXPECT_EQ(tabs[0]["title"], "a.md");
  EXPECT_EQ(lines[5]["title"], "a.md — Kova");
  EXPECT_NE(test::read_file(dir / "ideas/a.md").find('X'), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "notes"));
}

TEST(WorkspaceTool, MiniHoldStopsTheTransitionAtItsMidpointForTheShot) {
  test::TempDir dir("kova-tool-mini-hold");
  dir.write("a.md", "# A\n\nSome text.\n");
  const std::string first = (dir / "first.png").string(), second = (dir / "second.png").string();
  test::ProcessOptions options;
  // Seven commands with one answer each: a hold, two shots, a hover, the hold on the way back, and
  // two holds with arguments that are refused.
  options.stdin_data = "mini-hold 0.5\nshot " + first + "\nshot " + second +
                       "\nmini-hover\nmini-hold 0.5\nmini-hold 1\nmini-hold x\n";
  auto run = test::run_process(test::kova_tool_binary(),
                               {"workspace", (dir / "a.md").string(), "--script", "--window-ops", "recording"}, options);
  EXPECT_EQ(run.exit_code, 1) << run.err << run.out;  // the last two lines are refused
  std::vector<nlohmann::json> lines;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(lines.size(), 7u) << run.out;
  // Entering: held at the first step past half way, the window between its two sizes.
  const auto& enter = lines[0];
  ASSERT_EQ(enter["running"], true) << enter;
  // The progress is held at a step of the clock and not exactly at the requested value, so the
  // check allows a range above one half.
  EXPECT_GE(enter["progress"].get<double>(), 0.5);
  EXPECT_LT(enter["progress"].get<double>(), 0.6);
  EXPECT_EQ(enter["mini"], true);
  EXPECT_GT(enter["width"].get<int>(), 460);
  EXPECT_LT(enter["width"].get<int>(), 1280);
  // Both shots are the held frame: the clock did not move between them, nor the fades with it.
  const QImage a(QString::fromStdString(first)), b(QString::fromStdString(second));
  // Two images that failed to load would compare equal, so the first must be shown to hold a
  // picture before the comparison means anything.
  ASSERT_FALSE(a.isNull());
  EXPECT_TRUE(a == b);
  // The next command runs the transition on to Mini.
  EXPECT_EQ(lines[3]["shown"], true) << lines[3];
  // Leaving: held just past half way back.
  const auto& leave = lines[4];
  ASSERT_EQ(leave["running"], true) << leave;
  // On the way back the progress falls, so the first step past half way lies at or just below 0.5,
  // where on the way in it lay at or above it.
  EXPECT_LE(leave["progress"].get<double>(), 0.5);
  EXPECT_GT(leave["progress"].get<double>(), 0.4);
  EXPECT_GT(leave["width"].get<int>(), 460);
  EXPECT_LT(leave["width"].get<int>(), 1280);
  // A hold at 1 is refused just like one that is not a number.
  EXPECT_TRUE(lines[5].contains("error"));
  EXPECT_TRUE(lines[6].contains("error"));
}

TEST(WorkspaceTool, APairIsOneStripEntryTitledByBothAndChangedByEither) {
  test::TempDir dir("kova-tool-strip");
  dir.write("a.md", "# A\n");
  dir.write("b.md", "# B\n");
  test::ProcessOptions options;
  // The strip is asked for twice, before and after typing into the second tab, as answers 1 and 4.
  // The last command pairs a tab with itself, which is an error and makes the exit code 1.
  options.stdin_data = "pair 0 1\nstrip\ntab 1\ntype x\nstrip\npair 0 0\n";
  auto run = test::run_process(test::kova_tool_binary(),
                               {"workspace", (dir / "a.md").string(), (dir / "b.md").string(), "--script"}, options);
  EXPECT_EQ(run.exit_code, 1) << run.err << run.out;  // the last line is refused
  std::vector<nlohmann::json> lines;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(lines.size(), 6u) << run.out;
  EXPECT_EQ(lines[0]["groups"][0]["Pair"]["left"], "a.md");
  // The escape stands in a raw string, so the JSON parser decodes it and not the compiler. In the
  // ordinary literal further down the compiler does; both give the same character between the two
  // names.
  const nlohmann::json clean = nlohmann::json::parse(
      R"([{"title":"a.md\uFF5Cb.md","changed":false,"in_library":false,"open":true}])");
  EXPECT_EQ(lines[1]["entries"], clean);
  EXPECT_EQ(lines[4]["entries"][0]["title"], "a.md\uFF5Cb.md");
  // Only b.md was typed into, yet the shared entry counts as changed.
  EXPECT_EQ(lines[4]["entries"][0]["changed"], true);
  EXPECT_TRUE(lines[5].contains("error"));
}

// The pair commands of the script: combine, swap and ungroup by tab index, each answered with the
// window's groups; a combine of a tab with itself changes nothing.
TEST(WorkspaceTool, CombineSwapAndUngroupAnswerTheGroups) {
  test::TempDir dir("kova-tool-groups");
  dir.write("a.md", "# A\n");
  dir.write("b.md", "# B\n");
  test::ProcessOptions options;
  // Combining tab 1 with tab 0 puts a.md on the left and b.md on the right, with b.md focused. The
  // swap exchanges the sides but leaves the focus on b.md. Ungrouping then keeps the order of the
  // sides, so b.md comes first.
  options.stdin_data = "combine 1 0\ngroups\nswap 0\nungroup 1\ncombine 0 0\nlock\n";
  auto run = test::run_process(test::kova_tool_binary(),
                               {"workspace", (dir / "a.md").string(), (dir / "b.md").string(), "--script"}, options);
  // Combining a tab with itself is accepted here and the exit code stays 0, whereas `pair 0 0` in
  // the test above is refused.
  EXPECT_EQ(run.exit_code, 0) << run.err << run.out;
  std::vector<nlohmann::json> lines;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  const auto pair_ab = R"([{"Pair":{"left":"a.md","right":"b.md","focused":"b.md","ratio":0.5}}])";
  const auto pair_ba = R"([{"Pair":{"left":"b.md","right":"a.md","focused":"b.md","ratio":0.5}}])";
  const auto singles = R"([{"Single":"b.md"},{"Single":"a.md"}])";
  const struct {
    const char* command;
    const char* groups;
  } expected[] = {{"combine", pair_ab}, {"groups", pair_ab}, {"swap", pair_ba},
                  {"ungroup", singles}, {"combine", singles}, {"lock", singles}};
  // Asserted before the loop, which uses the number of answers to index the expectations.
  ASSERT_EQ(lines.size(), std::size(expected)) << run.out;
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i]["command"], expected[i].command) << i;
    EXPECT_EQ(lines[i]["groups"], nlohmann::json::parse(expected[i].groups)) << i << " " << lines[i];
  }
}

}  // namespace
