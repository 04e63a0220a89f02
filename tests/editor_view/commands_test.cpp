// The view's command dispatch (window edge, labels, layers), the host's commands to the view
// (install, structure, suspension, resend, read-only) and tables, Tab and copy in the view.
#include <gtest/gtest.h>

#include "app/settings.h"
#include "document_host/harness.h"
#include "drivers.h"
#include "editor_view/kova_mark.h"
#include "hand_window.h"
#include "editing/template_projection.h"
#include "framework/app.h"
#include "temp_dir.h"

namespace kova::editor_view {
namespace {

using host::KovaMarkEvent;
namespace ev = host::ev;
namespace cmd = host::cmd;

// A view over one window of `text` starting at document offset `from`, recording its events.
struct CmdView {
  // Each test talks to this widget directly with no host behind it, so an edit made here stays
  // unconfirmed unless the test itself plays the host.
  KovaMark view;
  std::vector<KovaMarkEvent> events;
  // The sink is set before the window goes in, so events sent during installation are recorded
  // too; tests that count or rule out events afterwards clear the list first. A failed
  // installation is reported with EXPECT because gtest's ASSERT macros return from the function
  // and cannot be used in a constructor.
  explicit CmdView(std::string text, uint64_t from = 0) {
    view.resize(600, 400);
    view.set_event_sink([this](host::HostedView&, KovaMarkEvent e) { events.push_back(std::move(e)); });
    EXPECT_TRUE(view.install_host_window(hand_window(std::move(text), from), 1, true, std::nullopt));
  }
  const host::LocalProjection& p() const { return view.record().projection; }
  // Goes through the projection at each call, so after an edit it shows the text of whichever
  // window model is current then.
  const std::string& text() const { return *p().window_model->text; }
  template <class E>
  std::vector<E> all() const {
    // Copies the events of one type in the order they arrived and skips the others, so a test can
    // count one kind without caring what was sent in between.
    std::vector<E> out;
    for (const auto& e : events)
      if (auto* v = std::get_if<E>(&e)) out.push_back(*v);
    return out;
  }
  // Counts plain messages and errors together, so zero means the view reported nothing of either
  // kind.
  size_t statuses() const { return all<ev::StatusText>().size() + all<ev::StatusError>().size(); }
};

// Answers every command with a fixed insertion at the selection start, and a rule plan at the edges.
struct CmdsFixedLayer : CommandLayer {
  // While false, the layer answers that it has no rule, which leaves a deletion at the window's
  // edge to the host.
  bool rule = false;
  host::EditResult<host::EditPlan> apply_command(const host::WindowModel&, uint64_t anchor, uint64_t head,
                                                 const host::EditorCommand&, bool) override {
    // The head may lie before the anchor, so the lower of the two is the selection's start.
    const uint64_t at = std::min(anchor, head);
    // The replaced range at..at is empty, so a selection is not deleted, and the caret lands after
    // the one-byte "$". With the selection at 0 in "a$$b" the text becomes "$a$$b" and the caret
    // goes to 1.
    return host::EditPlan{{{"$", at, at}}, std::nullopt, at + 1, at + 1};
  }
  RuleAnswer apply_rule_command(const host::WindowModel&, uint64_t anchor, uint64_t, const host::EditorCommand&) override {
    if (!rule) return std::nullopt;
    // Puts "R" at the anchor and leaves the caret in front of it. The letter differs from the "$"
    // above, so the text shows which of the two methods answered.
    return host::EditResult<host::EditPlan>(host::EditPlan{{{"R", anchor, anchor}}, std::nullopt, anchor, anchor});
  }
};

// Installs settings for the test's lifetime.
struct CmdsSettingsScope {
  // The global is put in place when the scope is built and taken out by the destructor, so the
  // scope has to outlive the views that read it and settings do not leak into the next test.
  Settings& settings = framework::App::get().set_global<Settings>();
  ~CmdsSettingsScope() { framework::App::get().remove_global<Settings>(); }
};

// A window from 100 holding "hello" covers 100 to 105. A command is handed over when it needs
// bytes outside that: backspace with a bare caret at 100 would remove what precedes the window,
// while over the selection 100 to 102 it removes just those two bytes and stays local. At document
// offset 0 nothing precedes the window, so there is nothing to hand over.
TEST(EditorCommands, EditsReachingPastTheWindowGoToTheHost) {
  struct Case {
    const char* name;
    uint64_t from, anchor, head;
    host::EditorCommand command;
    bool handed_over;
  } cases[] = {
      {"backspace at a mid-document window's start", 100, 100, 100, cmd::DeleteBackward{}, true},
      {"backspace at the document's first window start", 0, 0, 0, cmd::DeleteBackward{}, false},
      {"backspace one byte in", 100, 101, 101, cmd::DeleteBackward{}, false},
      {"delete at the window's end", 100, 105, 105, cmd::DeleteForward{}, true},
      {"delete before the end", 100, 104, 104, cmd::DeleteForward{}, false},
      {"a selection from before the window", 100, 50, 102, cmd::InsertText{"x"}, true},
      {"a selection past the window", 100, 102, 900, cmd::ToggleInline{0}, true},
      {"backspace over a selection at the start", 100, 100, 102, cmd::DeleteBackward{}, false},
  };
  for (const auto& c : cases) {
    CmdView v("hello", c.from);
    // The host may set ends that lie outside the window, such as 50 or 900, and the view keeps
    // them as given; the cases with far selections depend on that.
    v.view.set_selection_from_host(c.anchor, c.head);
    v.view.run_edit_command(c.command);
    const auto beyond = v.all<ev::EditBeyondWindow>();
    // Fatal on purpose: the checks below index the first event and must not run on an empty list.
    ASSERT_EQ(beyond.size(), c.handed_over ? 1u : 0u) << c.name;
    if (c.handed_over) {
      // The event names the window it was made against, so the receiver can tell which text and
      // revision the range belongs to.
      EXPECT_EQ(beyond[0].identity, v.view.identity()) << c.name;
      EXPECT_EQ(beyond[0].start, std::min(c.anchor, c.head)) << c.name;
      EXPECT_EQ(beyond[0].end, std::max(c.anchor, c.head)) << c.name;
      // Compares just which command alternative was sent, not its payload.
      EXPECT_EQ(beyond[0].command.index(), c.command.index()) << c.name;
      // Start and end above are put in ascending order, while the selection keeps anchor and head
      // as they were, so its direction survives the hand-over.
      EXPECT_EQ(beyond[0].selection, (host::Selection{c.anchor, c.head})) << c.name;
      EXPECT_EQ(v.text(), "hello") << c.name;
      // A command handed over must leave no trace in the view: a local history entry as well would
      // mean the same edit is recorded in two places.
      EXPECT_TRUE(v.p().edit_history.empty()) << c.name;
    }
    EXPECT_TRUE(v.all<ev::ContinueAcrossWindow>().empty()) << c.name;
  }
}

// At the window's first byte the layer's rule is asked before the host. With a rule its plan is
// applied locally and no event goes out; without one the deletion is handed over and the text
// stays "hello".
TEST(EditorCommands, AnEdgeRuleKeepsTheDeletionInTheWindow) {
  for (bool rule : {false, true}) {
    CmdView v("hello", 100);
    CmdsFixedLayer layer;
    layer.rule = rule;
    v.view.set_command_layer(layer);
    v.view.set_selection_from_host(100, 100);
    v.view.run_edit_command(cmd::DeleteBackward{});
    EXPECT_EQ(v.all<ev::EditBeyondWindow>().size(), rule ? 0u : 1u);
    EXPECT_EQ(v.text(), rule ? "Rhello" : "hello");
  }
}

// Five commands give five history entries: "a", "ab", then the deletion back to "a", then "ac" and
// "acd". Grouping shows in the labels alone, as the entries themselves are not merged.
TEST(EditorCommands, TypingSharesALabelAndEveryOtherCommandStartsOne) {
  CmdView v("");
  for (const char* t : {"a", "b"}) v.view.run_edit_command(cmd::InsertText{t});
  v.view.run_edit_command(cmd::DeleteBackward{});
  v.view.run_edit_command(cmd::InsertText{"c"});
  v.view.run_edit_command(cmd::InsertText{"d"});
  const auto& h = v.p().edit_history;
  ASSERT_EQ(h.size(), 5u);
  EXPECT_EQ(v.text(), "acd");
  EXPECT_EQ(h[0].group_label, h[1].group_label);
  EXPECT_NE(h[1].group_label, h[2].group_label);
  EXPECT_EQ(h[2].group_label, h[3].group_label);  // typing after it joins the deletion's label
  EXPECT_EQ(h[3].group_label, h[4].group_label);
  // ":typing:" is eight characters long, so finding it nine from the end means exactly one
  // character follows it.
  EXPECT_EQ(h[0].group_label.rfind(":typing:"), h[0].group_label.size() - 9);
}

TEST(EditorCommands, AReadOnlyViewDropsCommandsSilently) {
  CmdView v("hello");
  v.view.set_read_only(true);
  v.view.set_selection_from_host(0, 5);
  // Installing the window, the read-only switch and the selection may have sent events of their
  // own; they are dropped so that the empty list below speaks for the two commands alone.
  v.events.clear();
  for (const host::EditorCommand& c : {host::EditorCommand{cmd::ToggleInline{0}}, host::EditorCommand{cmd::InsertText{"x"}}})
    v.view.run_edit_command(c);
  EXPECT_EQ(v.text(), "hello");
  EXPECT_EQ(v.statuses(), 0u);
  EXPECT_TRUE(v.events.empty());
}

TEST(EditorCommands, ALayerRefusalIsReportedAndAMathBlockOpensAfterLayout) {
  CmdView v("a$$b");
  v.view.set_selection_from_host(0, 4);
  v.view.run_edit_command(cmd::InsertMathBlock{});  // a selection holding "$$" cannot become one
  ASSERT_EQ(v.all<ev::StatusError>().size(), 1u);
  EXPECT_EQ(v.text(), "a$$b");
  // The request to open the block must not be left behind by a refused command, or the next layout
  // would open an object that was not inserted.
  EXPECT_FALSE(v.view.record().open_object_after_layout);
  CmdsFixedLayer layer;
  // Replaces the layer that refused with one that accepts, so the same command now goes through.
  v.view.set_command_layer(layer);
  v.view.set_selection_from_host(0, 0);
  v.view.run_edit_command(cmd::InsertMathBlock{});
  EXPECT_EQ(v.text(), "$a$$b");
  // The fixed layer inserted a bare "$" and not a math block, yet the request is set: it follows
  // from the command having been accepted, not from what the new text holds.
  EXPECT_EQ(v.view.record().open_object_after_layout, std::optional<bool>(true));
}

// A refused window must leave the old text in place, whatever the reason. The view starts at epoch
// 1, and the cases that are not about the epoch offer 2, so it cannot be the cause of their
// refusal.
TEST(EditorHostCommands, InstallAnswersBusyStaleRangeAndContext) {
  struct Case {
    const char* name;
    session_window::SessionWindow window;
    uint64_t epoch;
    EditWindowError::Kind kind;
  } cases[] = {
      {"another document", hand_window("x", 0, 2, 1, "other"), 2, EditWindowError::Kind::Stale},
      {"an older revision", hand_window("x", 0, 0), 2, EditWindowError::Kind::Stale},
      {"an older structure generation", hand_window("x", 0, 2, 0), 2, EditWindowError::Kind::Stale},
      {"a lower epoch", hand_window("x", 0, 2), 0, EditWindowError::Kind::Stale},
      {"a range not the text's length", [] {
         auto w = hand_window("x", 0, 2);
         // The text is one byte long but the range now claims 0 to 5, and the two must agree.
         w.source.to = 5;
         return w;
       }(), 2, EditWindowError::Kind::Range},
      {"a mark whose delimiters are gone", [] {
         auto w = hand_window("abcdef", 0, 2);
         w.source.inline_templates.push_back({InlineFormat::Strong, 0, 2, 4, 6, false});  // "**" expected at 0 and 4
         return w;
       }(), 2, EditWindowError::Kind::Context},
  };
  for (auto& c : cases) {
    CmdView v("hello");
    // Every case has its own view, so an earlier refusal cannot influence a later one.
    auto st = v.view.install_host_window(std::move(c.window), c.epoch, true, std::nullopt);
    ASSERT_FALSE(st) << c.name;
    EXPECT_EQ(st.error().kind, c.kind) << c.name;
    EXPECT_EQ(v.text(), "hello") << c.name;
  }
  // While a typed group awaits its confirmation the view keeps its text.
  CmdView v("hello");
  // A fresh window has its caret at its start, hence "xhello". No host confirms the edit here, so
  // the group stays open and the newer window is turned away as busy instead of overwriting the
  // typed text.
  v.view.run_edit_command(cmd::InsertText{"x"});
  auto st = v.view.install_host_window(hand_window("other", 0, 2), 2, true, std::nullopt);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().kind, EditWindowError::Kind::Busy);
  EXPECT_EQ(v.text(), "xhello");
  // Marks that still stand are accepted.
  CmdView ok("hello");
  auto w = hand_window("**ab**", 0, 2);
  // The same mark as in the refused case: its delimiters are expected at 0 to 2 and 4 to 6, and in
  // "**ab**" both places really hold "**".
  w.source.inline_templates.push_back({InlineFormat::Strong, 0, 2, 4, 6, false});
  EXPECT_TRUE(ok.view.install_host_window(std::move(w), 2, true, std::nullopt));
  EXPECT_EQ(ok.text(), "**ab**");
}

TEST(EditorHostCommands, AFragmentIsCheckedBeforeItIsParsed) {
  namespace tp = template_projection;
  using State = tp::ProjectionTemplate::State;
  auto source = [](std::string text, uint64_t from, int64_t length_change = 0) {
    markdown_session::SourceWindow w;
    w.document_id = "doc";
    w.revision = 3;
    w.from = from;
    // The end is worked out before the text is moved away on the next line; in the other order the
    // size would be read from a moved-from string. A length change of 1 makes "abc" at 10 claim 10
    // to 14, one more than its three bytes reach.
    w.to = from + text.size() + length_change;
    w.text = std::move(text);
    return w;
  };
  // Marks are given in document offsets, not offsets into the window. In a window from 10, the
  // mark at 10 has its opening delimiter at the text's first byte.
  const records::InlineTemplate stale_mark{InlineFormat::Strong, 10, 12, 14, 16, false};  // "**" at 10 and 14
  struct Case {
    const char* name;
    markdown_session::SourceWindow window;
    tp::ProjectionTemplate context;
    bool source_only;
    std::optional<std::string> refusal;  // "range" or a Context text
  } cases[] = {
      {"an empty window", source("", 40), {}, false, std::nullopt},
      {"one byte short", source("abc", 10, 1), {}, false, "range"},
      {"a mark gone from the text", [&] {
         auto w = source("abcdefgh", 10);
         w.inline_templates = {stale_mark};
         return w;
       }(), {}, false, tp::kTemplatesMismatchMessage},
      {"a raw window keeps its marks unchecked", [&] {
         auto w = source("abcdefgh", 10);
         w.inline_templates = {stale_mark};
         return w;
       }(), {State::Present, false, true, ""}, false, std::nullopt},
      {"a source-only window is raw", [&] {
         auto w = source("abcdefgh", 10);
         w.inline_templates = {stale_mark};
         return w;
       }(), {}, true, std::nullopt},
      {"a present context with neither flag, before the range", source("abc", 10, 1), {State::Present, false, false, ""},
       false, tp::kNotIndependentMessage},
      {"a failed context", source("abc", 10), {State::Failed, false, false, "上下文失败"}, false, "上下文失败"},
  };
  for (auto& c : cases) {
    session_window::WindowMetadata metadata;
    // Marking the window as source-only has the same effect on the checks as a raw context: its
    // marks are not compared with the text.
    metadata.source_range = c.source_only;
    auto model = tp::parse_fragment(std::move(c.window), "v1", 7, c.context, metadata);
    // The order of the checks shows in the case whose context has neither flag: its range is wrong
    // as well, yet the context's refusal is the one that comes back.
    ASSERT_EQ(model.ok(), !c.refusal) << c.name;
    if (!c.refusal) {
      // The syntax version and the index generation are taken from the caller's arguments, and a
      // freshly parsed window starts at local version 0.
      EXPECT_EQ((*model)->identity.syntax_version, "v1") << c.name;
      EXPECT_EQ((*model)->identity.index_generation, 7u) << c.name;
      EXPECT_EQ((*model)->identity.local_version, 0u) << c.name;
      continue;
    }
    // A range refusal is recognised by its kind alone; a context refusal also has to carry the
    // exact text, since a failed context hands its own reason on.
    if (*c.refusal == "range") {
      EXPECT_EQ(model.error().kind, EditWindowError::Kind::Range) << c.name;
    } else {
      EXPECT_EQ(model.error().kind, EditWindowError::Kind::Context) << c.name;
      EXPECT_EQ(model.error().detail, *c.refusal) << c.name;
    }
  }
  auto empty = tp::parse_fragment(source("", 40), "v1", 0, {}, {});
  ASSERT_TRUE(empty);
  // An empty window is a valid one: it parses to a model with no nodes instead of being refused.
  EXPECT_TRUE((*empty)->parsed->nodes.empty());
}

// The steps build on each other in one view, each starting from the text and caret the one before
// left, so a changed result early on shifts those after it.
TEST(EditorCommands, TheSemanticSurfaceEditsThroughTheCommandLayer) {
  CmdView v("- item");
  v.view.set_selection_from_host(6, 6);
  v.view.run_edit_command(cmd::SplitBlock{});  // Enter continues the list item
  EXPECT_EQ(v.text(), "- item\n- ");
  // "- item" is six bytes; the line break and the new marker "- " add three, which puts the caret
  // at 9, ready for the next item's text.
  EXPECT_EQ(v.p().head, 9u);
  v.view.run_edit_command(cmd::DeleteBackward{});  // the empty item joins the one before
  EXPECT_EQ(v.text(), "- item");
  v.view.run_edit_command(cmd::InsertText{"x"});
  EXPECT_EQ(v.text(), "- itemx");
  v.view.run_edit_command(cmd::InsertRule{});  // a rule block after the list
  EXPECT_EQ(v.text(), "- itemx\n\n---\n\n");
  // Checked once at the end, which covers the whole run: none of the four kinds of command
  // reported a message or an error.
  EXPECT_EQ(v.statuses(), 0u);
  // The source surface runs the block commands on the source: a line break after a bullet
  // item's text goes on with the item's marker.
  CmdView source("- item");
  ASSERT_TRUE(source.view.set_semantic(false));
  source.view.set_selection_from_host(6, 6);
  source.view.run_edit_command(cmd::InsertNewline{});
  EXPECT_EQ(source.text(), "- item\n- ");
}

TEST(EditorHostCommands, OpenReparseAndRebase) {
  namespace tp = template_projection;
  auto source = [](std::string text, std::vector<records::InlineTemplate> marks) {
    markdown_session::SourceWindow w;
    w.document_id = "doc";
    w.revision = 9;
    w.from = 100;
    // As with the text's move below, the order matters: the size is needed while the string still
    // holds its bytes.
    w.to = 100 + text.size();
    w.text = std::move(text);
    w.inline_templates = std::move(marks);
    return w;
  };
  // An HTML mark is looked for in its HTML form, not as Markdown markers.
  const records::InlineTemplate html_bold{InlineFormat::Strong, 100, 108, 110, 119, true};
  EXPECT_TRUE(tp::reparse_window(source("<strong>ab</strong>", {html_bold}), "toolbar-format", 0, {}, {}));
  // The offsets fit the "**" markers exactly; the last flag alone, which says HTML, makes the
  // check fail.
  const records::InlineTemplate html_over_markers{InlineFormat::Strong, 100, 102, 104, 106, true};
  auto refused = tp::reparse_window(source("**ab**", {html_over_markers}), "toolbar-format", 0, {}, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), EditWindowError::context(tp::kTemplatesMismatchMessage));

  // The label passed as the second argument becomes the new window's syntax version.
  auto op = tp::reparse_window(source("# t\n", {}), "keyboard-delete", 0, {}, {});
  ASSERT_TRUE(op);
  EXPECT_EQ((*op)->identity.syntax_version, "keyboard-delete");

  auto opened = tp::open_window(source("# t\n", {}), "workspace-window-1", 0, {}, {});
  ASSERT_TRUE(opened);
  host::LocalProjection& p = *opened;
  // Opening puts the caret at the window's first byte, given in document offsets, so it is 100 and
  // not 0.
  EXPECT_EQ(p.anchor, 100u);
  EXPECT_EQ(p.head, 100u);
  EXPECT_EQ(p.base_revision, 9u);
  EXPECT_TRUE(p.edit_history.empty());
  EXPECT_FALSE(p.awaiting_host);
  EXPECT_EQ(p.window_model->identity.syntax_version, "workspace-window-1");
  EXPECT_EQ(tp::open_window(source("abc", {}), "x", 0, {tp::ProjectionTemplate::State::Failed, false, false, "r"}, {})
                .error(),
            EditWindowError::context("r"));

  // Starts from a projection that already waits for another reason and has a sealed group, to show
  // that the rebase error replaces the first and undoes the second.
  p.awaiting_host = "earlier";
  p.group_sealed = true;
  tp::rebase_error(p);
  EXPECT_EQ(p.awaiting_host, "宿主确认正文与局部投影不一致，保留输入并等待显式重基");
  EXPECT_FALSE(p.group_sealed);
  EXPECT_EQ(p.status, host::ProjectionStatus::WaitingForHost);
}

// Follows one view through its states: suspended, installed, editable after a layout, then waiting
// for the host and installed again after a resend. Several calls are refused in one state and
// accepted in another, so the order of the steps is part of the test.
TEST(EditorHostCommands, SuspensionResumeStructureAndResend) {
  CmdView v("hello");
  EXPECT_EQ(v.view.resume_layout().error().kind, EditWindowError::Kind::Stale);  // not suspended
  ASSERT_TRUE(v.view.suspend_layout());
  EXPECT_EQ(v.p().status, host::ProjectionStatus::Suspended);
  // Suspending lets go of the render tree, which is why a resumed view is merely installed and
  // needs a new layout before it can be edited.
  EXPECT_FALSE(v.view.record().render_tree);
  EXPECT_EQ(v.view.apply_structure_update({}).error().kind, EditWindowError::Kind::ReadOnly);
  ASSERT_TRUE(v.view.resume_layout());
  EXPECT_EQ(v.p().status, host::ProjectionStatus::Installed);

  // The same structure changes nothing; a new one takes the next generation.
  const uint64_t generation = v.view.identity().index_generation;
  EXPECT_EQ(*v.view.apply_structure_update({}), false);
  session_window::WindowMetadata other;
  other.references = {"a"};
  EXPECT_EQ(*v.view.apply_structure_update(other), true);
  EXPECT_EQ(v.view.identity().index_generation, generation + 1);
  EXPECT_EQ(v.text(), "hello");

  // Nothing has been typed yet, so there is no group to send again.
  EXPECT_EQ(v.view.resend_edit_group().error().kind, EditWindowError::Kind::Stale);
  EXPECT_EQ(v.p().status, host::ProjectionStatus::Installed);  // editable again once laid out
  v.view.ensure_layout();
  EXPECT_EQ(v.p().status, host::ProjectionStatus::Editable);
  v.view.run_edit_command(cmd::InsertText{"x"});
  ASSERT_EQ(v.p().edit_history.size(), 1u);
  v.view.await_host("宿主提交失败：x");
  // A view that waits for the host holds input that is not confirmed, so it may not be suspended.
  EXPECT_EQ(v.view.suspend_layout().error().kind, EditWindowError::Kind::Busy);
  // Typing may already have sent the group, so the resend is measured against this count and not
  // against zero.
  const size_t sent = v.all<ev::EditGroupReady>().size();
  ASSERT_TRUE(v.view.resend_edit_group());
  EXPECT_EQ(v.all<ev::EditGroupReady>().size(), sent + 1);
  EXPECT_FALSE(v.p().awaiting_host);
  // Resending ends the wait but does not make the view editable by itself; as after resuming, that
  // takes a layout.
  EXPECT_EQ(v.p().status, host::ProjectionStatus::Installed);
}

// Read-only and host-ahead are independent, and either one blocks editing. Clearing read-only in
// the third step therefore changes nothing while the host is still ahead; the view is editable
// again when both are off.
TEST(EditorHostCommands, HostFlagAndReadOnlyChooseTheStatus) {
  CmdView v("hello");
  ASSERT_EQ(v.p().status, host::ProjectionStatus::Editable);
  struct Step {
    bool read_only, host_ahead;
    host::ProjectionStatus status;
  } steps[] = {{true, false, host::ProjectionStatus::NotEditable},
               {true, true, host::ProjectionStatus::NotEditable},
               {false, true, host::ProjectionStatus::NotEditable},
               {false, false, host::ProjectionStatus::Editable}};
  for (const auto& s : steps) {
    v.view.set_read_only(s.read_only);
    v.view.set_read_only(s.read_only);  // a second call changes nothing
    v.view.set_host_ahead(s.host_ahead);
    EXPECT_EQ(v.p().status, s.status) << s.read_only << s.host_ahead;
  }
}

TEST(EditorHostCommands, TheSurfaceSwitchWaitsForMarkedText) {
  CmdView v("hello");
  // The last argument marks the text as still being composed by an input method, so "ni" stays
  // marked until it is committed or unmarked.
  v.view.replace_text_in_range(std::nullopt, "ni", std::nullopt, true);
  ASSERT_TRUE(v.p().marked);
  EXPECT_EQ(v.view.set_semantic(false).error().kind, EditWindowError::Kind::Busy);
  // The refused switch must leave the surface as it was, not half changed.
  EXPECT_TRUE(v.view.record().semantic);
  v.view.unmark_text();
  ASSERT_TRUE(v.view.set_semantic(false));
  EXPECT_FALSE(v.view.record().semantic);
  // The cached layout was made for the other surface, so it may not be used again until a new
  // layout has run.
  EXPECT_FALSE(v.view.layout_cache_matches_model());
}

TEST(EditorHostCommands, APressIntoAnEmptyDocumentPutsTheCaretAtItsStart) {
  CmdView empty("");
  ASSERT_EQ(empty.p().status, host::ProjectionStatus::Editable);
  EXPECT_TRUE(empty.view.place_caret_in_empty_document());
  // The list was not cleared, so a count of one also shows that installing the window sent no
  // selection event.
  ASSERT_EQ(empty.all<ev::SelectionChanged>().size(), 1u);
  CmdView full("x");
  EXPECT_FALSE(full.view.place_caret_in_empty_document());
  // This window is empty too, but it begins at 10, so the document has text before it and the
  // caret may not be placed as in an empty document.
  CmdView later("", 10);
  EXPECT_FALSE(later.view.place_caret_in_empty_document());
}

const std::string kCmdsTable = "| a | b |\n| --- | --- |\n| c | d |\n";

// Inside a table Tab moves the caret and leaves the text alone, going on from a row's last cell to
// the next row's first and skipping the delimiter line. Elsewhere it types a tab, and outdenting
// removes one that stands right before the caret.
TEST(EditorTables, TabMovesBetweenCellsAndTypesATabElsewhere) {
  struct Case {
    std::string text;
    uint64_t caret;
    bool outdent;
    std::string text_after;
    uint64_t head_after;
  } cases[] = {
      {kCmdsTable, 2, false, kCmdsTable, 6},               // a → b
      {kCmdsTable, 6, false, kCmdsTable, kCmdsTable.find("c")},  // b → c, the next row
      {kCmdsTable, 6, true, kCmdsTable, 2},                // b → a
      {kCmdsTable, 2, true, kCmdsTable, 2},                // the first cell: nothing
      {"ab", 1, false, "a\tb", 2},
      {"a\tb", 2, true, "ab", 1},
      {"ab", 1, true, "ab", 1},  // no tab before the caret
  };
  for (const auto& c : cases) {
    CmdView v(c.text);
    v.view.set_selection_from_host(c.caret, c.caret);
    v.view.indent(c.outdent);
    EXPECT_EQ(v.text(), c.text_after) << c.caret << c.outdent;
    EXPECT_EQ(v.p().head, c.head_after) << c.text << c.caret << c.outdent;
  }
  // In the last cell Tab grows the table by a row and puts the caret in its first cell.
  CmdView last(kCmdsTable);
  const uint64_t d = kCmdsTable.find("d");
  last.view.set_selection_from_host(d, d);
  last.view.indent(false);
  EXPECT_TRUE(last.all<ev::StatusError>().empty());
  EXPECT_EQ(last.text(), kCmdsTable + "|  |  |\n");
  // The new row starts at 34 and its opening "| " takes two bytes, so the caret is at 36.
  EXPECT_EQ(last.p().head, kCmdsTable.size() + 2);  // between the cell's two blanks
}

TEST(EditorTables, TableActionsAndParagraphsAroundTables) {
  struct Case {
    const char* name;
    std::string text;
    uint64_t caret;
    std::optional<TableAction> action;  // none: ParagraphAfter
    std::optional<std::string> status;
  } cases[] = {
      {"deleting the only column", "| a |\n| --- |\n", 2, TableAction{4, 0, 0, 0}, std::nullopt},
      {"no table", "text", 1, TableAction{0, 0, 0, 0}, std::nullopt},
      {"a row past the table", kCmdsTable, 2, TableAction{0, 0, 5, 0}, "窗口或编辑范围无效"},
      {"turning the header row off with a short row", "| a | b |\n| --- | --- |\n| c |\n", 2, TableAction{7, 0, 0, 0},
       "窗口或编辑范围无效"},
  };
  for (const auto& c : cases) {
    CmdView v(c.text);
    v.view.set_selection_from_host(c.caret, c.caret);
    // Keeps the error count below to what the action itself reports.
    v.events.clear();
    if (c.action)
      v.view.run_table_action(*c.action);
    else
      v.view.insert_paragraph(false);
    const auto errors = v.all<ev::StatusError>();
    ASSERT_EQ(errors.size(), c.status ? 1u : 0u) << c.name;
    if (c.status) {
      EXPECT_EQ(errors[0].text, *c.status) << c.name;
    }
    // Text and caret stay put in each of these cases, whether the action is refused with a message
    // or simply finds nothing to do.
    EXPECT_EQ(v.text(), c.text) << c.name;
    EXPECT_EQ(v.p().head, c.caret) << c.name;
  }
  {
    // Turning the header row off writes the semantic table, the caret before its first text.
    CmdView off(kCmdsTable);
    off.view.set_selection_from_host(2, 2);
    off.view.run_table_action(TableAction{7, 0, 0, 0});
    const std::string table = "<table data-kova-table=\"semantic\"><tbody><tr><td><p>a</p></td><td><p>b</p></td></tr>"
                              "<tr><td><p>c</p></td><td><p>d</p></td></tr></tbody></table>\n";
    EXPECT_EQ(off.text(), table);
    // Steps over the three bytes of "<p>", so the caret stands right before "a" inside the cell's
    // paragraph.
    EXPECT_EQ(off.p().head, table.find("<p>a") + 3);
  }
  {
    // Outside a table the paragraph goes after the block, the caret into it.
    CmdView after("text");
    after.view.set_selection_from_host(1, 1);
    after.view.insert_paragraph(false);
    EXPECT_EQ(after.text(), "text\n\n");
    // The new paragraph is still empty: four bytes of text and two line breaks put the caret at 6,
    // the end of the document.
    EXPECT_EQ(after.p().head, 6u);
  }
  CmdView v(kCmdsTable);
  v.view.set_selection_from_host(kCmdsTable.find("d"), kCmdsTable.find("d"));
  // Row and column count from zero with the header as row 0. The delimiter line is not counted, so
  // "d" on the third line is in row 1.
  EXPECT_EQ(v.view.table_block_at(), (std::optional<std::pair<uint64_t, uint64_t>>{{1, 1}}));
  // Behind the table's last line break the caret is no longer in a cell.
  v.view.set_selection_from_host(kCmdsTable.size(), kCmdsTable.size());
  EXPECT_FALSE(v.view.table_block_at());
}

TEST(EditorTables, TabAndParagraphAfterGrowASemanticTableWithAMergedCell) {
  const std::string open = "<table data-kova-table=\"semantic\"><tbody>", close = "</tbody></table>\n";
  const std::string merged = open +
                             "<tr><td rowspan=\"2\"><p>m</p></td><td><p>one</p></td></tr>"
                             "<tr><td><p>two</p></td></tr>" + close;
  {
    // Tab in the last cell: a new last row, the caret in its first cell.
    CmdView v(merged);
    // Three bytes past the word's start is the end of "two", so Tab is pressed at the end of the
    // last cell's text.
    const uint64_t two = merged.find("two") + 3;
    v.view.set_selection_from_host(two, two);
    v.view.indent(false);
    EXPECT_TRUE(v.all<ev::StatusError>().empty());
    // The merged cell covers the first two rows and ends above the new one, so the new row needs
    // two cells of its own and the span stays 2.
    const std::string grown = open +
                              "<tr><td rowspan=\"2\"><p>m</p></td><td><p>one</p></td></tr>"
                              "<tr><td><p>two</p></td></tr><tr><td><p></p></td><td><p></p></td></tr>" + close;
    EXPECT_EQ(v.text(), grown);
    // The search finds the new row because the other rows open with a span or hold text.
    // "<tr><td><p>" is 11 bytes, which puts the caret inside the empty paragraph.
    EXPECT_EQ(v.p().head, grown.find("<tr><td><p></p>") + 11);
  }
  {
    // ParagraphAfter beside the merged cell: the new row lies inside its span, and the caret
    // goes to the new row's own cell.
    CmdView v(merged);
    const uint64_t one = merged.find("one");
    v.view.set_selection_from_host(one, one);
    v.view.insert_paragraph(false);
    EXPECT_TRUE(v.all<ev::StatusError>().empty());
    // The row goes in below "one", between the two rows the merged cell covers. The span therefore
    // grows from 2 to 3, and the new row has a single cell, since its first column is already
    // taken.
    const std::string grown = open +
                              "<tr><td rowspan=\"3\"><p>m</p></td><td><p>one</p></td></tr>"
                              "<tr><td><p></p></td></tr><tr><td><p>two</p></td></tr>" + close;
    EXPECT_EQ(v.text(), grown);
    // "<tr><td>" is 8 bytes, so here the caret stands before the "<p>", unlike after Tab, where it
    // is inside it.
    EXPECT_EQ(v.p().head, grown.find("<tr><td><p></p>") + 8);  // the cell's content start
    // A size past the limits is refused and reported; the text stays.
    v.events.clear();
    v.view.run_table_action(TableAction{6, 0, 513, 2});
    const auto errors = v.all<ev::StatusError>();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, "窗口或编辑范围无效");
    EXPECT_EQ(v.text(), grown);
  }
}

TEST(EditorTables, ACellRectangleIsCopiedInPipeOrTabForm) {
  host::RecordingClipboard clipboard;
  // The clipboard is a global pointer to a local object, so it has to be reset before this test
  // returns.
  platform::set_clipboard(&clipboard);
  CmdsSettingsScope scope;
  for (bool pipe : {true, false}) {
    // Set before the copy, since the copy reads the setting at that moment to choose its form.
    scope.settings.copy_markdown_syntax = pipe;
    CmdView v(kCmdsTable);
    // The selection carries the view's identity, which ties it to this version of the text; it
    // spans the four cells of the table.
    v.view.set_cell_selection(view_tables::CellSelection{v.view.identity(), 0, 0, 0, 1, 1});
    v.view.copy_selection(false);
    ASSERT_FALSE(clipboard.writes.empty());
    // The last write is the one to look at, as both passes use the same clipboard. The tab form
    // has no delimiter line, and neither form ends with a line break.
    EXPECT_EQ(clipboard.writes.back().text, pipe ? "| a | b |\n| --- | --- |\n| c | d |" : "a\tb\nc\td");
    EXPECT_TRUE(clipboard.writes.back().html);
  }
  platform::set_clipboard(nullptr);
}

// The blocks share one clipboard and their order counts: the first three must leave it without a
// write, and the last expects exactly one.
TEST(EditorTables, CopyAndCut) {
  host::RecordingClipboard clipboard;
  platform::set_clipboard(&clipboard);
  {
    // A selection that leaves the window is the host's to copy.
    CmdView v("hello", 100);
    v.view.set_selection_from_host(50, 103);
    v.view.copy_selection(true);
    ASSERT_EQ(v.all<ev::CopyRequested>().size(), 1u);
    const auto r = v.all<ev::CopyRequested>()[0];
    EXPECT_EQ(r.identity, v.view.identity());
    EXPECT_EQ(std::pair(r.anchor, r.head), std::pair(uint64_t{50}, uint64_t{103}));
    EXPECT_EQ(r.cut, 1);
    EXPECT_TRUE(clipboard.writes.empty());
    // The view only asks here, even for a cut; deleting the text is left to whoever handles the
    // request.
    EXPECT_EQ(v.text(), "hello");
  }
  {
    // A cut on a read-only view neither copies nor deletes.
    CmdView v("hello");
    v.view.set_read_only(true);
    v.view.set_selection_from_host(0, 2);
    v.view.copy_selection(true);
    EXPECT_TRUE(clipboard.writes.empty());
    EXPECT_EQ(v.text(), "hello");
  }
  {
    // A refused clipboard write reports and cuts nothing.
    CmdView v("hello");
    // The refusal lasts until it is reset below; left in place it would make the next block's cut
    // fail too.
    clipboard.refuse = "剪贴板不可用";
    v.view.set_selection_from_host(0, 2);
    v.view.copy_selection(true);
    ASSERT_EQ(v.all<ev::StatusError>().size(), 1u);
    EXPECT_EQ(v.all<ev::StatusError>()[0].text, "剪贴板不可用");
    // The deletion comes after a successful write, so a failed cut does not lose the text.
    EXPECT_EQ(v.text(), "hello");
    clipboard.refuse.reset();
  }
  {
    CmdView v("hello");
    v.view.set_selection_from_host(1, 3);
    v.view.copy_selection(true);
    ASSERT_EQ(clipboard.writes.size(), 1u);
    EXPECT_EQ(clipboard.writes[0].text, "el");
    // Bytes 1 to 3 of "hello" are "el"; the end is exclusive, so the second "l" stays.
    EXPECT_EQ(v.text(), "hlo");
  }
  platform::set_clipboard(nullptr);
}

// A real view in an offscreen window, driven by its host.
struct HostedCopyEditor : ::testing::Test {
  // Members are built in this order and destroyed in reverse: the path needs the directory to
  // exist, and the harness, which holds a pointer to the view, goes away before the view does.
  test::TempDir dir;
  std::filesystem::path path = dir.write("doc.md", "# Title\n\nSome text.\n");
  KovaMark view;
  std::unique_ptr<host::HostHarness> h;
  void SetUp() override {
    view.resize(640, 480);
    view.show();
    h = std::make_unique<host::HostHarness>(path, std::nullopt, host::HostOptions{}, &view);
    // Checked in SetUp, where a fatal failure also keeps the test body from running on a host that
    // did not open the document.
    ASSERT_TRUE(h->ok()) << h->error();
    view.setFocus();
    // An installed window becomes editable with its layout, so it is laid out before a test sends
    // it commands.
    view.ensure_layout();
  }
  // Reads the document from the host and not from the view, so a check on it shows what was really
  // committed.
  std::string source() { return *h->source(0, UINT64_MAX); }
};

TEST_F(HostedCopyEditor, CopyAndCutReachTheClipboardAndTheDocument) {
  view.set_selection(9, 14, true);  // "Some "
  view.copy_selection(false);
  ASSERT_EQ(h->clipboard().writes.size(), 1u);
  EXPECT_EQ(h->clipboard().writes[0].text, "Some ");
  // Copying left the selection in place, so the cut takes the same five bytes and the clipboard
  // gets a second write.
  view.copy_selection(true);
  // The cut reaches the document through the host, so its source is read after the wait has
  // finished.
  ASSERT_TRUE(h->wait());
  ASSERT_EQ(h->clipboard().writes.size(), 2u);
  EXPECT_EQ(source(), "# Title\n\ntext.\n");
  // Tab in the paragraph types a tab character, committed like typing.
  test::type_text(&view, "x");
  // The cut left the caret at 9 and the "x" moved it to 10, so the tab goes between "x" and
  // "text.".
  view.indent(false);
  ASSERT_TRUE(h->wait());
  EXPECT_EQ(source(), "# Title\n\nx\ttext.\n");
}

}  // namespace
}  // namespace kova::editor_view
