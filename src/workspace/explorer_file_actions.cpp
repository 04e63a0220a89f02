// The explorer's file actions in a window: the inline name editor and its commit (create a
// file or folder, rename), moves by drag and drop, the busy paths that keep other actions off a
// running operation, and the path changes that every window and the library follow.
#include <QApplication>

#include <iostream>

#include "common/white_space.h"
#include "components/text_field_view.h"
#include "document_host/document_host.h"
#include "document_session/tree_rename.h"
#include "framework/app.h"
#include "framework/window.h"
#include "i18n/toolbar_i18n.h"
#include "library/library.h"
#include "workspace/explorer_panel.h"
#include "workspace/file_actions.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace fs = std::filesystem;
using explorer_actions::InlineEditKind;
using explorer_actions::MoveResult;
using explorer_actions::PathChange;
using folder_tree::is_at_or_below;
using folder_tree::path_key;

namespace {

std::shared_ptr<library::Library> file_actions_library() {
  if (auto* installed = framework::App::get().try_global<std::shared_ptr<library::Library>>()) return *installed;
  return library::shared_library();
}

// Continuations that must run after the starting window is gone hang on the application.
QObject* application_owner() { return QCoreApplication::instance(); }

}  // namespace

// An editor can be dropped from inside its own submit or focus_lost handler, so deleting the field
// at once would destroy an object whose code is still on the stack. Hiding takes it off the screen
// now; deleteLater frees it once control is back in the event loop.
void InlineEdit::DeleteLater::operator()(components::text_field::TextFieldView* field) const {
  if (!field) return;
  field->hide();
  field->deleteLater();
}

// Gives the part of a file name that a rename selects, in bytes: the text before the last dot.
// "notes.txt" gives 0 to 5, "archive.tar.gz" 0 to 11. A name without a dot, or whose last dot
// comes first as in ".profile", gives nothing.
std::optional<components::text_field::ByteRange> rename_stem_range(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return components::text_field::ByteRange{0, dot};
}

// ---- busy paths ----

bool Workspace::tree_path_busy(const fs::path& path) const {
  // Tested both ways: with /a/b busy, /a/b/c is busy as well, and so is /a, because changing a
  // parent would move the busy entry along with it. /a/c stays free.
  for (const auto& b : model_.explorer.busy_paths) {
    if (is_at_or_below(path, b) || is_at_or_below(b, path)) return true;
  }
  return false;
}

// The one-way form of tree_path_busy: with /a/b busy, /a/b and /a/b/c are held, but the parent /a
// is not.
bool Workspace::explorer_holds(const fs::path& path) const {
  for (const auto& b : model_.explorer.busy_paths) {
    if (is_at_or_below(path, b)) return true;
  }
  return false;
}

// The entry itself comes first, then the path its node points at when that has another key.
// Without a root, a tree or a matching row, the entry stands alone.
std::vector<fs::path> Workspace::rename_busy_paths(const fs::path& target) const {
  std::vector<fs::path> out{target};
  const auto& e = model_.explorer;
  if (!model_.explorer_root || !e.tree) return out;
  const std::string key = path_key(target);
  for (const auto& r : *e.tree->rows) {
    if (path_key(r.node->path) != key) continue;
    if (r.node->target && path_key(*r.node->target) != key) out.push_back(*r.node->target);
    break;
  }
  return out;
}

namespace {

// Erases one entry per held path, not every equal one: if two operations hold the same path, the
// first to finish must not free it for the other. A path no longer listed is skipped.
void release_busy(std::vector<fs::path>& busy, const std::vector<fs::path>& held) {
  for (const auto& p : held) {
    auto it = std::find(busy.begin(), busy.end(), p);
    if (it != busy.end()) busy.erase(it);
  }
}

}  // namespace

// ---- the inline editor ----

std::optional<size_t> Workspace::inline_create_row() const {
  // Gives the create field's place in the list as shown, where the root takes 0 and rows[i] takes
  // i + 1. The field goes right below its folder: 1 for the root, i + 2 for an expanded folder, so
  // 5 for rows[3]. A rename, or a collapsed folder, gets no place.
  const auto& e = model_.explorer;
  if (!e.inline_edit || e.inline_edit->kind == InlineEditKind::Rename || !model_.explorer_root || !e.tree) {
    return std::nullopt;
  }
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

void Workspace::begin_tree_inline_edit(InlineEditKind kind, const fs::path& target) {
  auto& e = model_.explorer;
  const std::string language(toolbar_i18n::interface_language());
  // The folder must be open, or inline_create_row finds no place for the field. On a refusal no
  // new editor starts, and one already open stays, since it is replaced only further down.
  if (kind != InlineEditKind::Rename && e.tree) {
    if (auto refused = e.tree->ensure_expanded(target)) {
      set_notice_primary(render_message(*refused));
      model_.notify();
      return;
    }
    queue_tree_load(target, false);
  }
  QWidget* parent = explorer_panel_ ? static_cast<QWidget*>(explorer_panel_) : static_cast<QWidget*>(this);
  auto* field = new components::text_field::TextFieldView(
      std::string(toolbar_i18n::app_text(language, "tree.name")), parent);
  framework::set_element_id(field, "tree-inline-field");
  InlineEdit edit;
  edit.target = target;
  edit.kind = kind;
  edit.field.reset(field);
  std::optional<size_t> row_index;
  if (e.tree) {
    const std::string key = path_key(target);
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
    // A dot in a folder's name starts no extension, so "v1.2" does not get just "v1" selected.
    if (!folder_row) {
      if (auto stem = rename_stem_range(name)) field->field().set_selected_range(*stem);
    }
    edit.opened_with = name;
  }
  QPointer<Workspace> weak(this);
  // Both handlers act only for the editor still in the model: the window may be gone, or another
  // field may have taken over. The captured field is compared here and not dereferenced. Besides
  // Changed and Submit, any other event drops the edit.
  edit.events = field->field().events.subscribe(this, [weak, field](const components::text_field::TextFieldEvent& ev) {
    if (!weak || !weak->model_.explorer.inline_edit || weak->model_.explorer.inline_edit->field.get() != field) return;
    using K = components::text_field::TextFieldEvent;
    if (ev.kind == K::Changed) return;
    if (ev.kind == K::Submit) {
      weak->commit_tree_inline_edit();
    } else {
      weak->drop_tree_inline_edit();
    }
  });
  // Cancels without asking for the focus back, unlike drop_tree_inline_edit: the keyboard has
  // already gone elsewhere, and the tree must not pull it back.
  edit.focus = field->focus_lost.observe(this, [weak, field] {
    if (!weak || !weak->model_.explorer.inline_edit || weak->model_.explorer.inline_edit->field.get() != field) return;
    weak->model_.explorer.inline_edit.reset();
    weak->model_.notify();
  });
  // A previous editor goes first, with its subscriptions: that cancels it.
  e.inline_edit.reset();
  // Stored before the field is shown and focused, so an event raised by those steps finds this
  // editor in the model.
  e.inline_edit = std::move(edit);
  if (e.tree) {
    // Counts as inline_create_row does. For rows[3] the base is 4: a rename scrolls there, a
    // create to 5. The root has base 0, so a create in it scrolls to 1.
    const size_t base = row_index ? *row_index + 1 : 0;
    e.scroll_request = kind == InlineEditKind::Rename ? base : base + 1;
  }
  model_.explorer_inline_field = field;
  field->show();
  field->setFocus(Qt::OtherFocusReason);
  model_.notify();
}

// Cancels the edit and discards its text. The focus is read before the reset, because the field is
// given up there.
void Workspace::drop_tree_inline_edit() {
  auto& e = model_.explorer;
  if (!e.inline_edit) return;
  const bool had_focus = e.inline_edit->field && e.inline_edit->field->hasFocus();
  e.inline_edit.reset();
  // The tree keeps the keyboard.
  if (had_focus) model_.explorer.focus_requested = true;
  model_.notify();
}

void Workspace::commit_tree_inline_edit() {
  auto& e = model_.explorer;
  if (!e.inline_edit) return;
  // Moving the value out leaves the optional engaged, so the reset is needed too. From here a
  // second submit or a focus loss finds no editor and does nothing, while the local edit keeps the
  // field alive until this method returns or puts it back.
  InlineEdit edit = std::move(*e.inline_edit);
  e.inline_edit.reset();
  if (edit.field && edit.field->hasFocus()) e.focus_requested = true;
  const std::string text = edit.field ? edit.field->field().text() : std::string();
  // The field shows a name as text; committing it unchanged must not rename the file to that text.
  if (edit.kind == InlineEditKind::Rename && text == edit.opened_with) {
    model_.notify();
    return;
  }
  const std::string name(white_space::trim(text));
  if (name.empty()) {
    model_.notify();
    return;
  }
  // The same editor goes back with its text, so the name can be corrected. The focus request made
  // above is withdrawn, or the tree would take the keyboard from the field.
  if (auto refused = explorer_actions::validate_name(name)) {
    set_notice_primary(render_message(*refused));
    e.focus_requested = false;
    e.inline_edit = std::move(edit);
    model_.notify();
    return;
  }
  if (!model_.explorer_root) {
    model_.notify();
    return;
  }
  const fs::path root = *model_.explorer_root;
  QPointer<Workspace> weak(this);
  if (edit.kind != InlineEditKind::Rename) {
    const uint64_t generation = e.explorer_generation;
    const InlineEditKind kind = edit.kind;
    auto task = framework::spawn_blocking([root, folder = edit.target, kind, name](framework::CancelToken) {
      return explorer_actions::create_entry(root, folder, kind, name);
    });
    // Hung on the window, unlike the rename below: a new entry changes no existing path, so no
    // other window has to follow. If explorer_generation has changed since the start, the result
    // brings no reload, opening or notice.
    task.then_on(this, [weak, generation, kind](framework::TaskResult<explorer_actions::MessageResult<fs::path>> got) {
      if (!weak || weak->model_.explorer.explorer_generation != generation) return;
      if (!got.ok()) return;
      auto made = std::move(got).value();
      if (made) {
        weak->reload_expanded_folders();
        if (kind == InlineEditKind::NewFile) weak->open_paths({*made});
      } else {
        weak->set_notice_primary(render_message(made.error()));
      }
      weak->model_.notify();
    });
    task.detach();
    model_.notify();
    return;
  }
  if (!model_.session || !model_.session->service) {
    set_notice_primary(render_message(LocalizedMessage::make("tree.sessionUnavailable")));
    model_.notify();
    return;
  }
  // Held before the task starts, and the same list is captured for the release. Working it out
  // again afterwards could give other paths, as the rows may have changed, and leave some busy.
  std::vector<fs::path> held = rename_busy_paths(edit.target);
  e.busy_paths.insert(e.busy_paths.end(), held.begin(), held.end());
  auto task = framework::spawn_blocking(
      [root, target = edit.target, name, service = model_.session->service](framework::CancelToken) {
        return rename::rename_tree_entry(root, target, name, *service);
      });
  // Hung on the application: the rename may finish after this window has closed, and the other
  // windows and the library must still learn the new paths.
  task.then_on(application_owner(),
               [weak, held](framework::TaskResult<explorer_actions::MessageResult<MoveResult>> got) {
                 std::optional<MoveResult> done;
                 std::optional<LocalizedMessage> failure;
                 if (!got.ok()) {
                   failure = LocalizedMessage::with_cause("tree.renameFailed", LocalizedMessage::raw(got.error().message));
                 } else if (auto r = std::move(got).value()) {
                   done = std::move(*r);
                 } else {
                   failure = std::move(r).error();
                 }
                 // The window first (its paths free again), then every window and the library.
                 if (weak) {
                   release_busy(weak->model_.explorer.busy_paths, held);
                   if (failure) weak->set_notice_primary(render_message(*failure));
                   weak->model_.notify();
                 }
                 if (done) explorer_actions::sync_moved_paths(done->changes, done->warning);
               });
  task.detach();
  model_.notify();
}

// ---- moves ----

bool Workspace::move_tree_entry(const fs::path& source, const tree_drag::DropPlan& plan) {
  auto& e = model_.explorer;
  if (!e.tree || source.empty()) return false;
  const fs::path folder = plan.target.empty() ? e.tree->root : plan.target;
  auto library = file_actions_library();
  const auto order_request = [&](const fs::path& item) {
    library::LibraryRequest request{.kind = library::LibraryRequest::Kind::FolderOrder, .path = item.native()};
    request.order = library::LibraryRequest::Order{folder, plan.siblings, plan.before};
    return request;
  };
  // 1. Into its own folder: only the order changes.
  if (path_key(source.parent_path()) == path_key(folder)) {
    // The path does not change, so no file work, busy path or sync is needed: /a/x.md dropped into
    // /a sends just the new order to the library.
    if (library) library->enqueue_request(order_request(source));
    return true;
  }
  // 2, 3, 4.
  std::optional<LocalizedMessage> refused;
  // Three conflicts: the source inside a busy path, the source above one, the destination inside
  // one. A busy entry below the destination is none: with /b/c busy, /a/x.md may go into /b but
  // not into /b/c.
  for (const auto& b : e.busy_paths) {
    if (is_at_or_below(source, b) || is_at_or_below(b, source) || is_at_or_below(folder, b)) {
      refused = LocalizedMessage::make("tree.busy");
      break;
    }
  }
  if (!refused && (!model_.session || !model_.session->service)) {
    refused = LocalizedMessage::make("tree.sessionUnavailable");
  }
  if (refused) {
    set_notice_primary(render_message(*refused));
    model_.notify();
    return false;
  }
  // 5, 6.
  e.busy_paths.push_back(source);
  const explorer_actions::TreeEntry entry{source, e.tree->root};
  auto task = framework::spawn_blocking(
      [entry, root = e.tree->root, folder, service = model_.session->service](framework::CancelToken) {
        return explorer_actions::move_entry(entry, root, folder, *service);
      });
  QPointer<Workspace> weak(this);
  // The order request is built now, while plan is still alive, and carried by value. The lambda is
  // mutable because it later replaces the request's path and moves the request out.
  task.then_on(application_owner(), [weak, source, folder, library, order = order_request(source)](
                                        framework::TaskResult<explorer_actions::MessageResult<MoveResult>> got) mutable {
    std::optional<MoveResult> done;
    std::optional<LocalizedMessage> failure;
    if (!got.ok()) {
      failure = explorer_actions::move_failed_message(got.error().message);
    } else if (auto r = std::move(got).value()) {
      done = std::move(*r);
    } else {
      failure = std::move(r).error();
    }
    // Every window and the library first (this one too), then this window finishes.
    if (done) explorer_actions::sync_moved_paths(done->changes, done->warning);
    // Tested after the sync, which must run even when this window has closed. In that case the
    // rest is skipped, the order request included.
    if (!weak) return;
    release_busy(weak->model_.explorer.busy_paths, {source});
    // A source ending in a separator has no file name, and appending nothing would name the folder
    // instead of the entry. For /a/x.md moved into /b the order is sent for /b/x.md, after the
    // remap was queued.
    if (done && source.has_filename()) {
      // The moved entry keeps its drop position among its new siblings.
      order.path = (folder / source.filename()).native();
      if (library) library->enqueue_request(std::move(order));
    }
    if (failure) {
      if (weak->explorer_panel_) weak->explorer_panel_->abandon_drop();
      weak->set_notice_primary(render_message(*failure));
    }
    // Runs after a failure too, so the tree is read again whatever became of the move.
    weak->reload_expanded_folders();
    weak->model_.notify();
  });
  task.detach();
  model_.notify();
  return true;
}

// ---- every window follows ----

void Workspace::apply_moved_paths(const std::vector<PathChange>& changes, const std::optional<std::string>& warning) {
  if (changes.empty()) return;
  auto& e = model_.explorer;
  // The tree's own marks follow first; the tabs, loads, queue, tree and title follow below.
  const auto follow = [&](std::optional<fs::path>& p) {
    if (p) explorer_actions::rebase_path(*p, changes);
  };
  follow(e.tree_cursor);
  follow(e.tree_hover);
  follow(model_.tree_menu_target);
  if (e.inline_edit) explorer_actions::rebase_path(e.inline_edit->target, changes);
  // Favourites are path_key strings, and elements of a set cannot be changed in place, so a new
  // set is built from keys that are rebased and keyed again. Two that end on the same key become
  // one.
  std::set<std::string> favorites;
  for (const auto& f : model_.favorite_folders) {
    fs::path p(f);
    explorer_actions::rebase_path(p, changes);
    favorites.insert(path_key(p));
  }
  model_.favorite_folders = std::move(favorites);
  RenamePairs pairs;
  for (const auto& c : changes) pairs.emplace_back(c.from, c.to);
  on_tree_rename_finished(pairs, warning);
}

}  // namespace kova::workspace

namespace kova::explorer_actions {

// The library gets one request holding all the moves, queued before any window updates itself. An
// empty list does nothing.
void sync_moved_paths(const std::vector<PathChange>& changes, const std::optional<std::string>& warning) {
  if (changes.empty()) return;
  if (auto library = workspace::file_actions_library()) {
    library::LibraryRequest request{.kind = library::LibraryRequest::Kind::RemapMovedPaths};
    for (const auto& c : changes) request.moves.emplace_back(c.from, c.to);
    library->enqueue_request(std::move(request));
  }
  // Collected first as weak pointers, then called: if one window's update closes another, the loop
  // neither walks a changing list nor calls a deleted window. Windows with another kind of root
  // are left out.
  std::vector<QPointer<workspace::Workspace>> windows;
  for (auto* w : framework::windows()) {
    if (auto* ws = w->root_as<workspace::Workspace>()) windows.emplace_back(ws);
  }
  for (auto& ws : windows) {
    if (!ws) {
      std::cerr << "[FileTree] 同步重命名后的窗口失败：窗口已关闭\n";
      continue;
    }
    // A window that throws is logged and passed over, so the ones after it still get the new
    // paths.
    try {
      ws->apply_moved_paths(changes, warning);
    } catch (const std::exception& error) {
      std::cerr << "[FileTree] 同步重命名后的窗口失败：" << error.what() << '\n';
    }
  }
}

}  // namespace kova::explorer_actions
