// Saving window layouts into the application's layout store and its file, and choosing the one
// an empty window brings back. Everything runs on the UI thread; the file is bounded by 2 MiB.
//
//   if (auto error = comparison::store_layouts({layout})) show(*error);
//   if (auto* closed = comparison::latest_closed_layout(store)) restore(*closed);
#pragma once

#include <QObject>
#include <QPointer>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "i18n/i18n_message.h"
#include "records/layout.h"

namespace kova::comparison {

// Application-wide: the saved layouts of every window, open and closed (the comparison layout
// store), as the first window read them and as windows save them since.
struct LayoutStore {
  records::LayoutBook book;
  std::filesystem::path path;
  // Set when the file existed but could not be read: nothing is written over it for the life
  // of the process.
  std::optional<LocalizedMessage> load_error;
  // Layout id -> the window showing it; a layout without a live window here is a closed one.
  std::map<uint64_t, QPointer<QObject>> open;
};

// At most this many documents in one layout, and this many closed layouts kept.
inline constexpr size_t kLayoutDocumentLimit = 512;
inline constexpr size_t kClosedLayoutLimit = 16;

// Merges the layouts into the store (a layout without items and folder only removes its id),
// trims the oldest closed layouts and writes the file when the list changed. Refused while the
// file could not be read at start.
std::optional<LocalizedMessage> save_windows(LayoutStore& store, const std::vector<records::SavedLayout>& layouts);
// Writes the list with the store's `legacy_imported`; on success the store holds both.
std::optional<LocalizedMessage> write_book(LayoutStore& store, std::vector<records::SavedLayout> windows);
// The one way windows save: `layout.directory` without a store; the error rendered.
std::optional<std::string> store_layouts(const std::vector<records::SavedLayout>& layouts);

// The newest layout with items or a folder that no live window shows; none otherwise.
const records::SavedLayout* latest_closed_layout(const LayoutStore& store);

// Every document in exactly one item: duplicates (same session or path) go, pairs keep only
// Markdown or untitled members, the rest become singles.
void normalize(records::SavedLayout& layout);

}  // namespace kova::comparison
