/*
 * Keeps the manual order of tree children as rows of a parent and a JSON array of paths, and
 * rewrites stored paths after files move. Each change loads the whole order into a map, edits it
 * and writes it all back, with the size limits checked on both ways. The home list is stored under
 * the empty parent, together with a time stamp. No transaction is opened here, so undoing a change
 * that fails half-way is left to the caller's.
 */
#include <algorithm>
#include <nlohmann/json.hpp>

#include "common/path_form.h"
#include "library/store.h"
#include "library/store_sql.h"

namespace kova::library_order {

namespace fs = std::filesystem;
using library::kOrderBytes;
using library::kOrderParents;

namespace {

LocalizedMessage order_budget() {
  return LocalizedMessage::make("tree.orderBudget");
}

uint64_t add_saturating(uint64_t a, uint64_t b) {
  // A sum that would wrap stays at the maximum instead, so it still compares as over the limit.
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace

LibResult<TreeOrder> load_tree_order(Db& db) {
  auto s = db.prepare("SELECT parent,paths FROM tree_order ORDER BY parent LIMIT 257");
  if (!s) return library::sql::failure(s.error());
  TreeOrder order;
  uint64_t total = 0;
  for (;;) {
    auto row = s->step();
    if (!row) return library::sql::failure(row.error());
    if (!*row) break;
    const std::string parent = s->text(0);
    const std::string paths = s->text(1);
    // Checked before parsing, so an oversized text is not parsed. It also keeps the plain addition
    // to `total` below from wrapping. The second test refuses a further row once the map holds
    // `kOrderParents` parents.
    if (add_saturating(total, parent.size() + paths.size()) > kOrderBytes ||
        order.size() > kOrderParents - 1) {
      return order_budget();
    }
    std::vector<std::string> children;
    try {
      // The parser allows only white space after the array.
      children = nlohmann::json::parse(paths).get<std::vector<std::string>>();
    } catch (const nlohmann::json::exception& e) {
      return LocalizedMessage::raw(e.what());
    }
    total += parent.size() + paths.size();
    auto key = library::path_key_of_text(parent);
    if (!key) return std::move(key).error();
    // Parents that give the same key share one list, and a child whose key is already in it keeps
    // its first place.
    auto& list = order[*key];
    for (const std::string& child : children) {
      auto child_key = library::path_key_of_text(child);
      if (!child_key) return std::move(child_key).error();
      if (std::none_of(list.begin(), list.end(), [&](const fs::path& p) { return p.native() == *child_key; }))
        list.emplace_back(std::move(child_key).value());
    }
  }
  return order;
}

LibResult<void> save_tree_order(Db& db, const TreeOrder& order) {
  if (order.size() > kOrderParents) return order_budget();
  std::vector<std::pair<std::string, std::string>> rows;
  uint64_t total = 0;
  for (const auto& [parent, children] : order) {
    auto key = library::path_key_of_text(parent);
    if (!key) return std::move(key).error();
    nlohmann::json list = nlohmann::json::array();
    for (const fs::path& child : children) {
      // Computed only to refuse a path without a key; the path is stored as given and turned into
      // a key when loaded.
      if (auto k = library::path_key(child); !k) return std::move(k).error();
      list.push_back(child.native());
    }
    std::string text = list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    total = add_saturating(total, add_saturating(key->size(), text.size()));
    if (total > kOrderBytes) return order_budget();
    rows.emplace_back(std::move(key).value(), std::move(text));
  }
  // By now each row has passed its checks, so an order refused by them leaves the table untouched.
  // Clearing it first also drops parents that are no longer in the map.
  if (auto r = library::sql::run(db, "DELETE FROM tree_order"); !r) return r;
  for (const auto& [parent, text] : rows) {
    if (auto r = library::sql::run(db, "INSERT INTO tree_order(parent,paths) VALUES (?1,?2)", parent, text);
        !r)
      return r;
  }
  return {};
}

LibResult<void> move_in_tree_order(Db& db, const fs::path& parent, const std::vector<fs::path>& visible,
                                   const std::optional<fs::path>& before,
                                   const std::optional<fs::path>& after, const fs::path& item) {
  auto loaded = load_tree_order(db);
  if (!loaded) return std::move(loaded).error();
  TreeOrder order = std::move(loaded).value();
  // The loaded map is keyed by path keys; the parent finds its list in the same form.
  auto& list = order[path_form::normal(parent.native())];
  // A given visible order replaces the stored list; with none given, the stored list is edited.
  if (!visible.empty()) list = visible;
  auto same_as = [](const fs::path& a) {
    return [&a](const fs::path& b) { return path_form::same(a.native(), b.native()); };
  };
  // Removed before the position is worked out, so the index counts the list without the item.
  // Moving a before d in a, b, c, d leaves b, c, d, gives index 2 and ends as b, c, a, d.
  std::erase_if(list, same_as(item));
  std::size_t at = list.size();
  auto found_before = before ? std::find_if(list.begin(), list.end(), same_as(*before)) : list.end();
  // `before` wins over `after`. An anchor that is not in the list, such as the item itself, falls
  // through, in the end to the last place. With b, c, d left and only `after` = b, the index is 0
  // + 1 and the result b, a, c, d.
  if (before && found_before != list.end()) {
    at = static_cast<std::size_t>(found_before - list.begin());
  } else if (after && !list.empty()) {
    auto found = std::find_if(list.begin(), list.end(), same_as(*after));
    at = found == list.end() ? list.size() : static_cast<std::size_t>(found - list.begin()) + 1;
  }
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), item);
  return save_tree_order(db, order);
}

}  // namespace kova::library_order

namespace kova::library {

namespace fs = std::filesystem;

namespace {

// When two favourites meet on one path, equal kinds keep the later time and different kinds take
// the incoming time and kind. SQLite evaluates the right-hand sides against the stored row, so
// CASE still sees the old `folder`. Stored time 5 and incoming 3 give 5 for the same kind, 3
// otherwise.
constexpr const char* kRemapFavorite =
    "INSERT INTO favorites(path,added,folder) VALUES (?1,?2,?3)\n"
    "                         ON CONFLICT(path) DO UPDATE SET\n"
    "                         added=CASE WHEN folder=excluded.folder THEN MAX(added,excluded.added) ELSE "
    "excluded.added END,\n"
    "                         folder=excluded.folder";

// The first move whose old path holds `path` carries it along.
std::optional<std::string> remapped_path(const std::vector<PathMove>& moves, const fs::path& path) {
  // Moves are not chained: with /a to /b and /b to /c, a path under /a ends under /b, which lets
  // two names be exchanged.
  for (const PathMove& m : moves) {
    if (auto moved = path_form::rebased(path.native(), m.from.native(), m.to.native())) return moved;
  }
  return std::nullopt;
}

}  // namespace

LibResult<void> remap_moved_paths(Db& db, const std::vector<PathMove>& moves) {
  auto loaded = library_order::load_tree_order(db);
  if (!loaded) return std::move(loaded).error();
  TreeOrder order;
  for (const auto& [parent, children] : *loaded) {
    const std::string moved_parent = remapped_path(moves, parent).value_or(parent);
    std::vector<fs::path> list;
    for (const fs::path& child : children) {
      fs::path moved(remapped_path(moves, child).value_or(child.native()));
      if (std::none_of(list.begin(), list.end(),
                       [&](const fs::path& p) { return path_form::same(p.native(), moved.native()); }))
        list.push_back(std::move(moved));
    }
    if (!list.empty()) order[path_form::normal(moved_parent)] = std::move(list);
  }
  if (auto r = library_order::save_tree_order(db, order); !r) return r;

  for (const EntryKind kind : {EntryKind::Document, EntryKind::Folder}) {
    auto entries = list_entries(db, kind);
    if (!entries) return std::move(entries).error();
    for (const LibraryEntry& e : *entries) {
      auto moved = remapped_path(moves, e.path);
      if (!moved) continue;
      auto old_key = sql::key_as_raw(e.path);
      if (!old_key) return std::move(old_key).error();
      auto new_key = sql::key_as_raw(*moved);
      if (!new_key) return std::move(new_key).error();
      if (auto r = sql::run(db, "DELETE FROM entries WHERE path=?1 AND folder=?2", *old_key,
                            sql::kind_value(kind));
          !r)
        return r;
      if (auto r = sql::run(
              db,
              "INSERT INTO entries(path,folder,opened) VALUES (?1,?2,?3) ON CONFLICT(path,folder) DO "
              "UPDATE SET opened=MAX(opened,excluded.opened)",
              *new_key, sql::kind_value(kind), static_cast<int64_t>(e.opened));
          !r)
        return r;
    }
  }

  auto favorites = list_favorites(db);
  if (!favorites) return std::move(favorites).error();
  // All deletions first, so that exchanged names keep both favourites.
  std::vector<FavoriteEntry> landed;
  for (const FavoriteEntry& f : *favorites) {
    auto moved = remapped_path(moves, f.path);
    if (!moved) continue;
    auto old_key = sql::key_as_raw(f.path);
    if (!old_key) return std::move(old_key).error();
    if (auto r = sql::run(db, "DELETE FROM favorites WHERE path=?1", *old_key); !r) return r;
    landed.push_back({fs::path(*moved), f.added, f.folder});
  }
  for (const FavoriteEntry& f : landed) {
    auto new_key = sql::key_as_raw(f.path);
    if (!new_key) return std::move(new_key).error();
    if (auto r = sql::run(db, kRemapFavorite, *new_key, f.added, f.folder ? int64_t{1} : int64_t{0}); !r)
      return r;
  }
  return {};
}

LibResult<void> set_home_order_stamp(Db& db, int64_t stamp) {
  return sql::run(
      db,
      "INSERT INTO home_order(id,opened) VALUES (1,?1) ON CONFLICT(id) DO UPDATE SET opened=excluded.opened",
      stamp);
}

LibResult<void> move_in_order(Db& db, const OrderMove& move) {
  if (!move.parent.empty()) {
    return library_order::move_in_tree_order(db, move.parent, move.visible, move.before, move.after,
                                             move.item);
  }
  auto snap = load_snapshot(db);
  if (!snap) return std::move(snap).error();
  const auto shown = ordered_entries(*snap);
  const bool listed = std::any_of(shown.begin(), shown.end(), [&](const auto& e) {
    return path_form::same(e.first->path.native(), move.item.native());
  });
  // An item that is not shown, perhaps removed while the request waited, leaves the order as it is
  // and counts as success.
  if (!listed) return {};
  uint64_t largest = 0;
  std::vector<fs::path> visible;
  visible.reserve(shown.size());
  for (const auto& [entry, folder] : shown) {
    // The stamp becomes the newest opened time among the shown entries: 100, 250 and 180 give 250.
    largest = std::max(largest, entry->opened);
    visible.push_back(entry->path);
  }
  // `visible` holds at least the item here, so the shown order replaces what was stored under the
  // empty parent.
  if (auto r = library_order::move_in_tree_order(db, fs::path(), visible, move.before, move.after, move.item);
      !r)
    return r;
  return set_home_order_stamp(db, static_cast<int64_t>(largest));
}

}  // namespace kova::library
