// The folders a window's tree marks as favourites (by path key): toggled in the tree, queued to
// the library, following the library's publications and the paths that move.
//
//   favorite_folders::set(shown, library, folder, true);
//   if (favorite_folders::follow(library.snapshot(), seen, published, shown)) redraw();
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "folder_explorer/explorer_actions.h"

class QObject;

namespace kova::library {
class Library;
struct LibrarySnapshot;
}  // namespace kova::library

namespace kova::explorer_panel::favorite_folders {

using Keys = std::set<std::string>;

// The path keys of the snapshot's favourite folders.
Keys keys_of(const library::LibrarySnapshot& snapshot);

// Marks or unmarks `folder` here at once and asks the library to store it (none: here only).
void set(Keys& shown, library::Library* library, const std::filesystem::path& folder, bool favorite);

// A new publication of the library: `seen` the last one this window read, `published` its keys.
// A failed request keeps the handle: the window's own toggles are taken back. Otherwise only a
// change of the published favourites replaces `shown`, so a toggle still queued stays shown.
// True when `shown` changed.
bool follow(const std::shared_ptr<const library::LibrarySnapshot>& publication,
            std::shared_ptr<const library::LibrarySnapshot>& seen, Keys& published, Keys& shown);

// What one window keeps of the library's favourites: the last publication it read, its
// generation and keys, and the marks the window shows.
struct LibraryFollow {
  std::shared_ptr<const library::LibrarySnapshot>& seen;
  uint64_t& generation;
  Keys& published;
  Keys& shown;
};
// Every window shows the library's favourite folders: the marks take the library's favourites
// now, then follow each new publication until `owner` goes; `changed` runs when they changed.
void follow_library(library::Library& library, QObject* owner, LibraryFollow state, std::function<void()> changed);

// The marks follow moved folders.
void rebase(Keys& shown, const std::vector<explorer_actions::PathChange>& changes);

}  // namespace kova::explorer_panel::favorite_folders
