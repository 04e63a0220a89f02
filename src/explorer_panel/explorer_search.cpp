// The explorer's speed search: the query, the background match over the shared rows with its
// stale checks, the keys of the field, the cursor row and the activation of a match.
#include <QApplication>
#include <QString>

#include <algorithm>

#include "explorer_panel/explorer.h"
#include "explorer_panel/explorer_panel.h"
#include "folder_explorer/explorer_search.h"
#include "framework/app.h"
#include "framework/task.h"

namespace kova::explorer_panel {

namespace fs = std::filesystem;
using folder_tree::path_key;

namespace {

// The visual index of `path`: 0 for the root, row i + 1; none when not listed.
std::optional<size_t> search_visual_index(const ExplorerState& e, const std::optional<fs::path>& path) {
  if (!path || !e.tree) return std::nullopt;
  const std::string key = path_key(*path);
  if (key == path_key(e.tree->root)) return 0;
  for (size_t i = 0; i < e.tree->rows->size(); ++i) {
    if (path_key((*e.tree->rows)[i].node->path) == key) return i + 1;
  }
  return std::nullopt;
}

}  // namespace

// Stores the field's text and restarts the match at once. None counts as empty text, which leaves
// no query and no matches.
void Explorer::set_tree_search_text(std::optional<std::string> text) {
  e_.tree_search_text = text.value_or("");
  run_tree_search();
}

// Drops the old result before a new match starts, so no index made for an earlier query or earlier
// rows stays in use. The answer comes back through `apply_tree_search_matches`, which selects the
// first match.
void Explorer::run_tree_search() {
  auto& e = e_;
  e.tree_search_query = compile_tree_query(e.tree_search_text);
  // Cancelling alone does not stop an answer: the background function ignores its token. The new
  // generation is what makes a late one be refused.
  ++e.tree_generation;
  e.tree_search_task.cancel();
  e.tree_search_matches.clear();
  e.tree_search_index = 0;
  if (e.tree_search_query.empty()) {
    services_.redraw();
    return;
  }
  host_.cancel_clicked_open();
  if (!e.tree) return;
  // The callback holds this list too, so its address cannot pass to a newer list while the match
  // runs, and comparing the two pointers on arrival tells whether the tree still shows these rows.
  folder_tree::Rows rows = e.tree->rows;
  const uint64_t generation = e.tree_generation;
  std::string query = e.tree_search_query;
  // The match runs over the keys of the shared rows; only indices come back.
  auto keys = std::make_shared<std::vector<std::string>>();
  keys->reserve(rows->size());
  // Copied here in row order: key i belongs to row i, and the background work never reads a tree
  // node.
  for (const auto& r : *rows) keys->push_back(r.node->sort_key);
  e.tree_search_task = framework::spawn_background(
      [keys = std::shared_ptr<const std::vector<std::string>>(keys), query](framework::CancelToken) {
        return explorer_search::match_entries_task(keys, query);
      });
  QPointer<Explorer> weak(this);
  e.tree_search_task.then_on(this, [weak, generation, rows](std::vector<size_t> matches) {
    if (weak) weak->apply_tree_search_matches(generation, rows, std::move(matches));
  });
  services_.redraw();
}

void Explorer::apply_tree_search_matches(uint64_t generation, const folder_tree::Rows& rows,
                                          std::vector<size_t> matches) {
  auto& e = e_;
  // The indices mean something only for the rows they were computed from. An answer for another
  // generation or a replaced list is dropped whole.
  if (generation != e.tree_generation || !e.tree || e.tree->rows != rows) return;
  e.tree_search_matches = std::move(matches);
  select_tree_search_match();
  services_.redraw();
}

// Turns the current match into the cursor and a scroll request; without matches both stay as they
// were. Matches count rows, while scroll requests count items with the root first, so match 3 asks
// for item 4.
void Explorer::select_tree_search_match() {
  auto& e = e_;
  if (e.tree_search_index >= e.tree_search_matches.size() || !e.tree) return;
  const size_t r = e.tree_search_matches[e.tree_search_index];
  e.scroll_request = r + 1;
  if (r < e.tree->rows->size()) {
    e.tree_cursor = (*e.tree->rows)[r].node->path;
  } else {
    e.tree_cursor.reset();
  }
}

// Ends the search and hides the cursor, but keeps the cursor's path. The generation rises here as
// well, so a match still running cannot bring its result back.
void Explorer::clear_tree_search() {
  auto& e = e_;
  ++e.tree_generation;
  e.tree_search_task.cancel();
  e.tree_search_query.clear();
  e.tree_search_matches.clear();
  e.tree_search_index = 0;
  e.speed_search_engaged = false;
  e.tree_cursor_shown = false;
  if (!e.tree_search_text.empty()) {
    // The text is emptied before the rerun, which then compiles an empty query and returns without
    // starting a match.
    e.tree_search_text.clear();
    run_tree_search();
  }
  services_.redraw();
}

// Ends a reveal and the search, then moves the cursor. The cursor stays hidden, since
// `clear_tree_search` turned it off; `show_tree_cursor` or an arrow key shows it.
void Explorer::set_tree_cursor(std::optional<fs::path> path, bool take_keyboard) {
  auto& e = e_;
  e.reveal = {};
  clear_tree_search();
  e.tree_cursor = std::move(path);
  // The panel hands the field the keyboard on its next frame.
  if (take_keyboard) e.focus_requested = true;
  services_.redraw();
}

void Explorer::leave_keyboard_for_open() {
  QWidget* focus = QApplication::focusWidget();
  // An open must not take the keyboard from a widget outside the panel, so only focus within the
  // panel is given up.
  if (!panel_ || !focus || !panel_->isAncestorOf(focus)) return;
  if (!host_.focus_active_document()) focus->clearFocus();
}

void Explorer::show_tree_cursor() {
  auto& e = e_;
  if (!e.tree) return;
  if (!e.tree_cursor) {
    const auto active = host_.active_document_path();
    const bool listed = active && std::any_of(e.tree->rows->begin(), e.tree->rows->end(), [&](const auto& r) {
                          return path_key(r.node->path) == path_key(*active);
                        });
    // A document inside a collapsed folder has no row, so the cursor falls back to the root. A
    // cursor already set is kept without this check.
    e.tree_cursor = listed ? *active : e.tree->root;
  }
  e.tree_cursor_shown = true;
  services_.redraw();
}

// Answers true for a key used up here and false for one that goes on, such as a typed letter.
// Shift alone does not stop a key from being handled; Ctrl, Alt and Meta do.
bool Explorer::handle_tree_search_key(const std::string& key, Qt::KeyboardModifiers modifiers) {
  auto& e = e_;
  if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  const bool query = !e.tree_search_query.empty();
  const size_t row_count = e.tree ? e.tree->rows->size() : 0;
  if (key == "tab") {
    clear_tree_search();
    return false;  // the focus chain moves on
  }
  // Escape ends a search; with none to end, the keyboard goes back to the document.
  if (key == "escape" && !query && e.tree_search_text.empty() && !e.speed_search_engaged &&
      host_.focus_active_document()) {
    clear_tree_search();
    return true;
  }
  if (key == "down" || key == "up") {
    const bool down = key == "down";
    // During a query the arrows step through the matches only, and are used up even while there
    // are none.
    if (query) {
      const size_t n = e.tree_search_matches.size();
      if (n > 0) {
        // Wraps at both ends. The index is unsigned, so n is added before 1 is taken off: with 3
        // matches, up from 0 gives (0 + 3 - 1) % 3 = 2.
        e.tree_search_index = down ? (e.tree_search_index + 1) % n : (e.tree_search_index + n - 1) % n;
        select_tree_search_match();
      }
      services_.redraw();
      return true;
    }
    if (!e.tree) return false;
    // Counts items, 0 being the root; a cursor that is missing or not listed counts as the root.
    // The ends do not wrap: with 5 rows, down from 5 stays at 5.
    const size_t g = search_visual_index(e, e.tree_cursor).value_or(0);
    const size_t h = down ? std::min(g + 1, row_count) : (g == 0 ? 0 : g - 1);
    e.tree_cursor = h == 0 ? e.tree->root : (*e.tree->rows)[h - 1].node->path;
    e.tree_cursor_shown = true;
    e.scroll_request = h;
    services_.redraw();
    return true;
  }
  if (key == "left" || key == "right") {
    if (query || !e.tree || !e.tree_cursor) return false;
    const std::string cursor = path_key(*e.tree_cursor);
    for (const auto& r : *e.tree->rows) {
      if (!r.node->is_folder || path_key(r.node->path) != cursor) continue;
      if (!(r.node->has_children || r.expanded)) return false;
      // Left only collapses and right only expands. A folder already in the wanted state stays as
      // it is, yet the key is used up.
      if ((key == "left") == r.expanded) toggle_tree_folder(r.node->path);
      return true;
    }
    return false;
  }
  if (key == "delete" || key == "f2") {
    // With a query the key goes on, so Delete pressed while editing the search text does not
    // remove an entry. The root can be neither deleted nor renamed here.
    if (query || !e.tree || !e.tree_cursor || path_key(*e.tree_cursor) == path_key(e.tree->root)) return false;
    run_tree_action(key == "delete" ? TreeAction::Delete : TreeAction::Rename, *e.tree_cursor);
    return true;
  }
  // The length is taken in UTF-16 units, so "ä" counts as one character despite its two UTF-8
  // bytes, while names such as "f2" do not. The key still goes on after the search is marked as
  // engaged.
  if (key == "backspace" || QString::fromStdString(key).size() == 1) {
    if (!e.speed_search_engaged) {
      e.speed_search_engaged = true;
      services_.redraw();
    }
  }
  return false;
}

void Explorer::activate_tree_cursor() {
  auto& e = e_;
  std::optional<fs::path> target;
  if (!e.tree_search_query.empty()) {
    // With no match, or an answer still pending, nothing opens and the search stays.
    if (e.tree_search_index >= e.tree_search_matches.size() || !e.tree) return;
    const size_t r = e.tree_search_matches[e.tree_search_index];
    if (r >= e.tree->rows->size()) return;
    // Copied out before the search is cleared below, since clearing empties the matches this index
    // came from.
    target = (*e.tree->rows)[r].node->path;
  } else {
    if (!e.tree_cursor) return;
    target = e.tree_cursor;
  }
  if (e.tree && path_key(*target) == path_key(e.tree->root)) {
    clear_tree_search();
    return;
  }
  if (e.tree) {
    for (const auto& r : *e.tree->rows) {
      if (r.node->is_folder && path_key(r.node->path) == path_key(*target)) {
        clear_tree_search();
        toggle_tree_folder(r.node->path);
        return;
      }
    }
  }
  clear_tree_search();
  // Whatever is not a listed folder goes to the host, including a cursor whose row is no longer
  // listed.
  host_.open_explorer_path(*target, true);
}

}  // namespace kova::explorer_panel
