// The explorer's file actions: the inline name editor and its commit (create a file or folder,
// rename), moves by drag and drop, the busy paths that keep other actions off a running
// operation, and the tree's marks that follow moved paths.
#include <QApplication>
#include <QPointer>

#include <iostream>

#include "common/white_space.h"
#include "components/text_field_view.h"
#include "document_session/tree_rename.h"
#include "explorer_panel/explorer.h"
#include "explorer_panel/explorer_panel.h"
#include "explorer_panel/explorer_steps.h"
#include "explorer_panel/favorite_folders.h"
#include "explorer_panel/file_actions.h"
#include "framework/app.h"
#include "i18n/interface_texts.h"
#include "library/library.h"
#include "tree_drag/tree_drag.h"

namespace kova::explorer_panel {

namespace fs = std::filesystem;
using explorer_actions::InlineEditKind;
using explorer_actions::MoveResult;
using explorer_actions::PathChange;
using folder_tree::is_at_or_below;
using folder_tree::path_key;

// An installed library global wins over the shared one. The result may be null, so the callers in
// this file test it before they queue a request.
std::shared_ptr<library::Library> file_actions_library() {
  if (auto* installed = framework::App::get().try_global<std::shared_ptr<library::Library>>()) return *installed;
  return library::shared_library();
}

void sync_moved_paths(const std::vector<ExplorerWindow*>& windows, const std::vector<PathChange>& changes,
                      const std::vector<LocalizedMessage>& warnings) {
  // With no changes nothing is passed on, so warnings reach the windows only together with at
  // least one change.
  if (changes.empty()) return;
  if (auto library = file_actions_library()) {
    // The library gets one request carrying all moves, queued before the window loop, so it
    // doesn't depend on how many windows follow or fail.
    library::LibraryRequest request{.kind = library::LibraryRequest::Kind::RemapMovedPaths};
    for (const auto& c : changes) request.moves.emplace_back(c.from, c.to);
    library->enqueue_request(std::move(request));
  }
  // One window's follow-up may close another.
  std::vector<std::pair<QPointer<QObject>, ExplorerWindow*>> alive;
  // The raw window pointer says nothing about its own lifetime. The QPointer beside it turns null
  // when the window's object is destroyed, and the loop checks that before it touches the window.
  for (auto* window : windows) alive.emplace_back(window->window_object(), window);
  for (auto& [object, window] : alive) {
    if (!object) {
      std::cerr << "[FileTree] 同步重命名后的窗口失败：窗口已关闭\n";
      continue;
    }
    // The catch sits inside the loop, so one window that throws is logged and the remaining
    // windows still follow the move.
    try {
      window->explorer().follow_moved_paths(changes);
      favorite_folders::rebase(window->favorite_folders(), changes);
      window->apply_moved_paths(changes, warnings);
    } catch (const std::exception& error) {
      std::cerr << "[FileTree] 同步重命名后的窗口失败：" << error.what() << '\n';
    }
  }
}

namespace {

// Continuations that must run after the starting window is gone hang on the application.
QObject* application_owner() { return QCoreApplication::instance(); }

}  // namespace

// ---- busy paths ----

bool Explorer::path_busy(const fs::path& path) const {
  // Overlap counts in both directions. With /a/b busy, both /a and /a/b/c are reported busy, while
  // the sibling /a/c is free.
  for (const auto& b : e_.busy_paths) {
    if (is_at_or_below(path, b) || is_at_or_below(b, path)) return true;
  }
  return false;
}

bool Explorer::holds(const fs::path& path) const {
  // One direction only, unlike path_busy: with /a/b busy this is true for /a/b and /a/b/c but
  // false for the parent /a.
  for (const auto& b : e_.busy_paths) {
    if (is_at_or_below(path, b)) return true;
  }
  return false;
}

std::vector<fs::path> Explorer::rename_busy_paths(const fs::path& target) const {
  // The renamed path is held in every case. If its row is listed and its node carries a target
  // with a different key, that second path is held too, so work that reaches the same entry by its
  // other path is also kept off.
  std::vector<fs::path> out{target};
  const auto& e = e_;
  if (!host_.explorer_root() || !e.tree) return out;
  const std::string key = path_key(target);
  for (const auto& r : *e.tree->rows) {
    if (path_key(r.node->path) != key) continue;
    if (r.node->target && path_key(*r.node->target) != key) out.push_back(*r.node->target);
    break;
  }
  return out;
}

namespace {

void release_busy(std::vector<fs::path>& busy, const std::vector<fs::path>& held) {
  for (const auto& p : held) {
    // One equal entry is erased per held path, so if two operations hold the same path, finishing
    // one leaves the other's entry in place. The match is exact path equality, not path_key, so
    // callers must pass the very paths they put in.
    auto it = std::find(busy.begin(), busy.end(), p);
    if (it != busy.end()) busy.erase(it);
  }
}

// A background move's answer: what moved, or why not (a task that failed to run at all is told
// by `failed`).
struct MoveOutcome {
  // move_outcome fills exactly one of the two fields, so a caller may treat an empty `failure` as
  // success.
  std::optional<MoveResult> done;
  std::optional<LocalizedMessage> failure;
};
template <typename Failed>
MoveOutcome move_outcome(framework::TaskResult<explorer_actions::MessageResult<MoveResult>> got, Failed failed) {
  MoveOutcome out;
  // Three cases become two here: the task itself failed (worded by `failed`), the operation ran
  // and returned a move, or it ran and returned its own message.
  if (!got.ok()) {
    out.failure = failed(got.error().message);
  } else if (auto r = std::move(got).value()) {
    out.done = std::move(*r);
  } else {
    out.failure = std::move(r).error();
  }
  return out;
}

}  // namespace

// ---- the inline editor ----

std::optional<size_t> Explorer::inline_create_row() const {
  const auto& e = e_;
  if (!e.inline_edit || e.inline_edit->kind == InlineEditKind::Rename || !host_.explorer_root() || !e.tree) {
    return std::nullopt;
  }
  // The result is an item number in the panel, where item 0 is the root row and rows[i] is item i
  // + 1. The create row sits right below its folder, so a folder at rows[3], item 4, gives 5, and
  // the root gives 1. A collapsed or unlisted folder gives nothing, because there is no place to
  // draw the row.
  const std::string key = path_key(e.inline_edit->target);
  if (key == path_key(e.tree->root)) {
    if (!e.tree->is_root_expanded()) return std::nullopt;
    return 1;
  }
  const auto& rows = *e.tree->rows;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].node->is_folder && rows[i].expanded && path_key(rows[i].node->path) == key) return i + 2;
  }
  return std::nullopt;
}

void Explorer::begin_inline_edit(InlineEditKind kind, const fs::path& target) {
  auto& e = e_;
  const std::string language(i18n::interface_language());
  if (kind != InlineEditKind::Rename && e.tree) {
    // A new entry needs its folder open, or inline_create_row finds no row for it. A refusal
    // returns before any field is built, so an editor that is already open stays untouched.
    if (auto refused = e.tree->ensure_expanded(target)) {
      services_.notice(framework::Notice::Primary, render_message(*refused));
      services_.redraw();
      return;
    }
    queue_tree_load(target, false);
  }
  QWidget* parent = panel_ ? static_cast<QWidget*>(panel_) : host_.explorer_window_widget();
  auto* field = new components::text_field::TextFieldView(
      std::string(i18n::app_text(language, "tree.name")), parent);
  framework::set_element_id(field, "tree-inline-field");
  InlineEdit edit;
  edit.target = target;
  edit.kind = kind;
  // The edit owns the field from here. The lambdas below keep the bare pointer, but mainly to
  // compare it with the current edit's field.
  edit.field.reset(field);
  std::optional<size_t> row_index;
  if (e.tree) {
    const std::string key = path_key(target);
    // The root isn't among the rows, so a target equal to the root leaves row_index empty, and the
    // scroll request further down then counts from item 0.
    for (size_t i = 0; i < e.tree->rows->size(); ++i) {
      if (path_key((*e.tree->rows)[i].node->path) == key) {
        row_index = i;
        break;
      }
    }
  }
  if (kind == InlineEditKind::Rename) {
    const bool folder_row = row_index && (*e.tree->rows)[*row_index].node->is_folder;
    const std::string name = explorer_actions::display_path(target.filename());
    field->field().set_text(name);
    // For a file only the range from rename_stem_range is selected, so typing replaces that part
    // of the name and keeps the rest. A folder's name gets no such selection.
    if (!folder_row) {
      if (auto stem = rename_stem_range(name)) field->field().set_selected_range(*stem);
    }
    // commit_inline_edit compares the field's text with this to tell an untouched name from an
    // edited one.
    edit.opened_with = name;
  }
  QPointer<Explorer> weak(this);
  edit.events = field->field().events.subscribe(this, [weak, field](const components::text_field::TextFieldEvent& ev) {
    // An event counts only while this field still belongs to the current edit; a late event from a
    // replaced field must not commit or cancel the editor that took its place.
    if (!weak || !weak->e_.inline_edit || weak->e_.inline_edit->field.get() != field) return;
    using K = components::text_field::TextFieldEvent;
    // Typing alone changes nothing outside the field. Submit commits, and the remaining kinds of
    // event cancel.
    if (ev.kind == K::Changed) return;
    if (ev.kind == K::Submit) {
      weak->commit_inline_edit();
    } else {
      weak->drop_inline_edit();
    }
  });
  edit.focus = field->focus_lost.observe(this, [weak, field] {
    if (!weak || !weak->e_.inline_edit || weak->e_.inline_edit->field.get() != field) return;
    // Losing the focus cancels the edit. Unlike drop_inline_edit this makes no focus request,
    // since the keyboard has already gone elsewhere and must not be pulled back to the tree.
    weak->e_.inline_edit.reset();
    weak->services_.redraw();
  });
  // A previous editor goes first, with its subscriptions: that cancels it.
  e.inline_edit.reset();
  // The edit is stored before the field is shown and focused, so the handlers above already
  // recognise the field when its first events arrive.
  e.inline_edit = std::move(edit);
  if (e.tree) {
    // scroll_request takes an item number. For a target at rows[3] base is 4: a rename scrolls to
    // item 4, a creation to item 5, where the new row appears. For the root base is 0 and the
    // create row is item 1.
    const size_t base = row_index ? *row_index + 1 : 0;
    e.scroll_request = kind == InlineEditKind::Rename ? base : base + 1;
  }
  host_.set_inline_field(field);
  field->show();
  field->setFocus(Qt::OtherFocusReason);
  services_.redraw();
}

void Explorer::drop_inline_edit() {
  auto& e = e_;
  if (!e.inline_edit) return;
  // The focus has to be read before the reset, which takes the field away.
  const bool had_focus = e.inline_edit->field && e.inline_edit->field->hasFocus();
  e.inline_edit.reset();
  // The tree keeps the keyboard.
  if (had_focus) e_.focus_requested = true;
  services_.redraw();
}

void Explorer::commit_inline_edit() {
  auto& e = e_;
  if (!e.inline_edit) return;
  // The edit is moved out first, so a focus loss during the commit finds no current edit and
  // cancels nothing. Every early return below therefore leaves the editor closed, except the
  // refused name, which moves the edit back.
  InlineEdit edit = std::move(*e.inline_edit);
  e.inline_edit.reset();
  if (edit.field && edit.field->hasFocus()) {
    e.focus_requested = true;
    // The keyboard goes back to the tree on the renamed row, drawn as the tree's cursor (the
    // row follows the new name when the rename lands).
    if (edit.kind == InlineEditKind::Rename) {
      e.tree_cursor = edit.target;
      e.tree_cursor_shown = true;
    }
  }
  const std::string text = edit.field ? edit.field->field().text() : std::string();
  // The field shows a name as text; committing it unchanged must not rename the file to that text.
  if (edit.kind == InlineEditKind::Rename && text == edit.opened_with) {
    services_.redraw();
    return;
  }
  const std::string name(white_space::trim(text));
  // A name of nothing but white space counts as a cancel: the editor closes without a notice and
  // nothing on disk changes.
  if (name.empty()) {
    services_.redraw();
    return;
  }
  if (auto refused = explorer_actions::validate_name(name)) {
    services_.notice(framework::Notice::Primary, render_message(*refused));
    // The editor comes back with the typed text for correction. The focus request made above is
    // withdrawn, or the next panel sync would move the keyboard to the tree and thereby close the
    // field again.
    e.focus_requested = false;
    e.inline_edit = std::move(edit);
    services_.redraw();
    return;
  }
  const std::optional<fs::path> explorer_root = host_.explorer_root();
  if (!explorer_root) {
    services_.redraw();
    return;
  }
  const fs::path root = *explorer_root;
  QPointer<Explorer> weak(this);
  if (edit.kind != InlineEditKind::Rename) {
    // The answer is compared with this value when it arrives. If the explorer has moved on to
    // another generation meanwhile, the result is dropped rather than applied to a different tree.
    const uint64_t generation = e.explorer_generation;
    const InlineEditKind kind = edit.kind;
    // The work runs off this thread, so it takes copies of the root, folder and name and touches
    // no explorer state.
    auto task = framework::spawn_blocking([root, folder = edit.target, kind, name](framework::CancelToken) {
      return explorer_actions::create_entry(root, folder, kind, name);
    });
    task.then_on(this, [weak, generation, kind](framework::TaskResult<explorer_actions::MessageResult<fs::path>> got) {
      if (!weak || weak->e_.explorer_generation != generation) return;
      if (!got.ok()) return;
      auto made = std::move(got).value();
      if (made) {
        // The expanded folders are read again so that the new entry shows up. Only a new file is
        // then opened; a new folder just appears.
        weak->reload_expanded_folders();
        if (kind == InlineEditKind::NewFile) weak->host_.open_created_file(*made);
      } else {
        weak->services_.notice(framework::Notice::Primary, render_message(made.error()));
      }
      weak->services_.redraw();
    });
    task.detach();
    services_.redraw();
    return;
  }
  auto service = host_.explorer_session_service();
  if (!service) {
    services_.notice(framework::Notice::Primary, render_message(LocalizedMessage::make("tree.sessionUnavailable")));
    services_.redraw();
    return;
  }
  // The same list is inserted here and copied into the continuation, because release_busy has to
  // find exactly these paths again.
  std::vector<fs::path> held = rename_busy_paths(edit.target);
  // The paths are marked before the task starts, so a drop made right after the commit already
  // sees them as busy.
  e.busy_paths.insert(e.busy_paths.end(), held.begin(), held.end());
  auto task = framework::spawn_blocking(
      [root, target = edit.target, name, service](framework::CancelToken) {
        return rename::rename_tree_entry(root, target, name, *service);
      });
  // Other windows and the library must learn of the rename even if this explorer is gone by then.
  // So the continuation belongs to the application, holds its own copy of sync_moved_, and reaches
  // the explorer only through the weak pointer.
  task.then_on(application_owner(),
               [weak, held, sync = sync_moved_](framework::TaskResult<explorer_actions::MessageResult<MoveResult>> got) {
                 auto [done, failure] = move_outcome(std::move(got), [](const std::string& message) {
                   return LocalizedMessage::with_cause("tree.renameFailed", LocalizedMessage::raw(message));
                 });
                 // The window first (its paths free again), then every window and the library.
                 if (weak) {
                   release_busy(weak->e_.busy_paths, held);
                   if (failure) weak->services_.notice(framework::Notice::Primary, render_message(*failure));
                   weak->services_.redraw();
                 }
                 if (done && sync) sync(done->changes, done->warnings);
               });
  task.detach();
  services_.redraw();
}

// ---- moves ----

bool Explorer::move_tree_entry(const fs::path& source, const tree_drag::DropPlan& plan) {
  // True means the drop was accepted, not that the move has succeeded: the disk work ends later in
  // the continuation. False means it was refused, with a notice unless there was no tree or no
  // source.
  auto& e = e_;
  if (!e.tree || source.empty()) return false;
  // An empty plan target stands for the tree's root.
  const fs::path folder = plan.target.empty() ? e.tree->root : plan.target;
  auto library = file_actions_library();
  const auto order_request = [&](const fs::path& item) {
    library::LibraryRequest request{.kind = library::LibraryRequest::Kind::MoveInOrder};
    request.order = library::OrderMove{folder, plan.siblings, plan.before, std::nullopt, item};
    return request;
  };
  // 1. Into its own folder: only the order changes.
  if (path_key(source.parent_path()) == path_key(folder)) {
    if (library) library->enqueue_request(order_request(source));
    return true;
  }
  // 2, 3, 4.
  std::optional<LocalizedMessage> refused;
  for (const auto& b : e.busy_paths) {
    // The source must not overlap a busy path in either direction, but the destination only must
    // not lie at or below one. With /p/x busy, a drop into /p/x/sub is refused while a drop into
    // /p is allowed.
    if (is_at_or_below(source, b) || is_at_or_below(b, source) || is_at_or_below(folder, b)) {
      refused = LocalizedMessage::make("tree.busy");
      break;
    }
  }
  auto service = host_.explorer_session_service();
  if (!refused && !service) {
    refused = LocalizedMessage::make("tree.sessionUnavailable");
  }
  if (refused) {
    services_.notice(framework::Notice::Primary, render_message(*refused));
    services_.redraw();
    return false;
  }
  // 5, 6.
  e.busy_paths.push_back(source);
  const explorer_actions::TreeEntry entry{source, e.tree->root};
  auto task = framework::spawn_blocking(
      [entry, root = e.tree->root, folder, service](framework::CancelToken) {
        return explorer_actions::move_entry(entry, root, folder, *service);
      });
  QPointer<Explorer> weak(this);
  // The order request is built now, because `plan` is a reference that may not outlive this call.
  // The lambda is mutable so that it can change that copy once the move has landed.
  task.then_on(application_owner(), [weak, source, folder, library, sync = sync_moved_, order = order_request(source)](
                                        framework::TaskResult<explorer_actions::MessageResult<MoveResult>> got) mutable {
    auto [done, failure] = move_outcome(std::move(got), [](const std::string& message) {
      return explorer_actions::move_failed_message(LocalizedMessage::raw(message));
    });
    // Every window and the library first (this one too), then this window finishes.
    if (done && sync) sync(done->changes, done->warnings);
    if (!weak) return;
    release_busy(weak->e_.busy_paths, {source});
    // A path without a last component, such as one ending in a separator, has no name to join to
    // the new folder. Moving /p/a.txt into /q gives /q/a.txt.
    if (done && source.has_filename()) {
      // The moved entry keeps its drop position among its new siblings.
      order.path = (folder / source.filename()).native();
      if (library) library->enqueue_request(std::move(order));
    }
    if (failure) {
      if (weak->panel_) weak->panel_->abandon_drop();
      weak->services_.notice(framework::Notice::Primary, render_message(*failure));
    }
    // This runs after a failure as well, so the tree goes back to showing what is on disk.
    weak->reload_expanded_folders();
    weak->services_.redraw();
  });
  task.detach();
  services_.redraw();
  return true;
}

bool Explorer::move_home_entry(const fs::path& source, const tree_drag::DropPlan& plan, MoveReport report) {
  auto& e = e_;
  if (source.empty()) return false;
  auto library = file_actions_library();
  // An empty target means a reorder within the home list: the request names no folder and carries
  // both neighbours of the gap, where the tree's own request carries only `before`.
  if (plan.target.empty()) {
    library::LibraryRequest request{.kind = library::LibraryRequest::Kind::MoveInOrder};
    request.order = library::OrderMove{{}, plan.siblings, plan.before, plan.after, source};
    if (library) library->enqueue_request(std::move(request));
    return true;
  }
  const fs::path folder = plan.target;
  std::optional<LocalizedMessage> refused;
  for (const auto& b : e.busy_paths) {
    if (is_at_or_below(source, b) || is_at_or_below(b, source) || is_at_or_below(folder, b)) {
      refused = LocalizedMessage::make("tree.busy");
      break;
    }
  }
  auto service = host_.explorer_session_service();
  if (!refused && !service) refused = LocalizedMessage::make("tree.sessionUnavailable");
  if (refused) {
    // A refusal is reported at once, before this call returns. After an accepted disk move the
    // report comes from the continuation instead, with no message on success. A pure reorder
    // reports nothing.
    if (report) report(std::move(refused));
    return false;
  }
  e.busy_paths.push_back(source);
  // The entry is checked inside its own folder and the target is its own root: nothing else
  // on disk is in reach of a home drop.
  const explorer_actions::TreeEntry entry{source, source.parent_path()};
  auto task = framework::spawn_blocking([entry, folder, service](framework::CancelToken) {
    return explorer_actions::move_entry(entry, folder, folder, *service);
  });
  QPointer<Explorer> weak(this);
  task.then_on(application_owner(), [weak, source, report = std::move(report), sync = sync_moved_](
                                        framework::TaskResult<explorer_actions::MessageResult<MoveResult>> got) {
    auto [done, failure] = move_outcome(std::move(got), [](const std::string& message) {
      return explorer_actions::move_failed_message(LocalizedMessage::raw(message));
    });
    if (done && sync) sync(done->changes, done->warnings);
    if (weak) {
      release_busy(weak->e_.busy_paths, {source});
      weak->reload_expanded_folders();
      weak->services_.redraw();
    }
    // The report is outside the weak check, so whoever started the drop gets its answer even when
    // this explorer is already gone.
    if (report) report(std::move(failure));
  });
  task.detach();
  return true;
}

// ---- every window follows ----

void Explorer::follow_moved_paths(const std::vector<PathChange>& changes) {
  // Paths that are set are rewritten in place and empty ones stay empty. The busy paths are
  // deliberately not touched here: release_busy later looks for them exactly as they were
  // inserted.
  const auto follow = [&](std::optional<fs::path>& p) {
    if (p) explorer_actions::rebase_path(*p, changes);
  };
  follow(e_.tree_cursor);
  follow(e_.tree_hover);
  // Without this an editor left open on a moved entry would commit against the old path.
  if (e_.inline_edit) explorer_actions::rebase_path(e_.inline_edit->target, changes);
}

}  // namespace kova::explorer_panel
