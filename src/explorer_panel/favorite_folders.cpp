/*
 * Keeps the folders a window marks as favourites in step with the library. A toggle changes the
 * shown set at once and goes out as a queued request; later publications are compared with the
 * keys last published before the shown set is touched. Moved folders have their shown keys
 * rewritten.
 */
#include "explorer_panel/favorite_folders.h"

#include <QPointer>

#include "folder_explorer/folder_tree.h"
#include "library/library.h"

namespace kova::explorer_panel::favorite_folders {

using folder_tree::path_key;

Keys keys_of(const library::LibrarySnapshot& snapshot) {
  Keys keys;
  for (const auto& f : snapshot.favorites) {
    if (f.folder) keys.insert(path_key(f.path));
  }
  return keys;
}

void set(Keys& shown, library::Library* library, const std::filesystem::path& folder, bool favorite) {
  if (favorite) {
    shown.insert(path_key(folder));
  } else {
    shown.erase(path_key(folder));
  }
  if (library) {
    library->enqueue_request(
        {.kind = library::LibraryRequest::Kind::SetFolderFavorite, .path = folder, .favorite = favorite});
  }
}

bool follow(const std::shared_ptr<const library::LibrarySnapshot>& publication,
            std::shared_ptr<const library::LibrarySnapshot>& seen, Keys& published, Keys& shown) {
  Keys keys = keys_of(*publication);
  // With published {a} and shown {a, b} after a toggle, a new publication still holding {a} leaves
  // b marked, while the same handle again resets shown to {a}.
  const bool failed = publication == seen;
  seen = publication;
  if (!failed && keys == published) return false;
  published = keys;
  if (shown == keys) return false;
  shown = std::move(keys);
  return true;
}

void follow_library(library::Library& library, QObject* owner, LibraryFollow state, std::function<void()> changed) {
  state.seen = library.snapshot();
  state.generation = library.generation();
  state.published = keys_of(*state.seen);
  state.shown = state.published;
  QPointer<QObject> weak(owner);
  // The copied state holds references, so the callback writes the caller's own variables. They
  // must live as long as owner, which is why weak is tested first.
  library.add_mirror(owner, [weak, &library, state, changed = std::move(changed)] {
    if (!weak || library.generation() == state.generation) return;
    state.generation = library.generation();
    if (follow(library.snapshot(), state.seen, state.published, state.shown)) changed();
  });
}

void rebase(Keys& shown, const std::vector<explorer_actions::PathChange>& changes) {
  Keys moved;
  for (const auto& f : shown) {
    std::filesystem::path p(f);
    explorer_actions::rebase_path(p, changes);
    moved.insert(path_key(p));
  }
  shown = std::move(moved);
}

}  // namespace kova::explorer_panel::favorite_folders
