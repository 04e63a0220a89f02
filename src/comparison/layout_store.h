// Saving window layouts into the application's layout store and its file, and choosing the one
// an empty window brings back. The store lives on the UI thread; the book is serialised there
// and written on the blocking pool, one write at a time, the newest book waiting behind it.
//
//   if (auto error = comparison::store_layouts({layout}, on_write_failed)) show(*error);
//   if (auto* closed = comparison::latest_closed_layout(store)) restore(*closed);
#pragma once

#include <QObject>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "i18n/i18n_message.h"
#include "records/layout.h"

namespace kova::comparison {

// A write that failed on the pool, told on the UI thread.
using LayoutWriteFailed = std::function<void(const LocalizedMessage&)>;

// The writes of one layouts file: at most one in flight, the newest book waiting behind it.
struct LayoutWriteQueue;

// Application-wide: the saved layouts of every window, open and closed (the comparison layout
// store), as the first window read them and as windows save them since.
struct LayoutStore {
  records::LayoutBook book;
  std::filesystem::path path;
  // Set when the file could not be read and could not be moved aside either: nothing is
  // written over it for the life of the process.
  std::optional<LocalizedMessage> load_error;
  // Layout id -> the window showing it; a layout without a live window here is a closed one.
  std::map<uint64_t, QPointer<QObject>> open;
  // While the earlier generation's layouts are being imported.
  bool legacy_pending = false;
  // The book in memory was not written (its write failed): the next save writes even when
  // nothing changed.
  bool unwritten = false;
  std::shared_ptr<LayoutWriteQueue> writes;
};

// At most this many documents in one layout, and this many closed layouts kept.
inline constexpr size_t kLayoutDocumentLimit = 512;
inline constexpr size_t kClosedLayoutLimit = 16;

// Merges the layouts into the store (a layout without items and folder only removes its id),
// trims the oldest closed layouts and writes the file when the list changed. Refused while the
// file could not be read at start. The write itself ends later; its failure goes to `failed`.
std::optional<LocalizedMessage> save_windows(LayoutStore& store, const std::vector<records::SavedLayout>& layouts,
                                             LayoutWriteFailed failed = {});
// Serialises the list with the store's `legacy_imported` (refusing more than 2 MiB), makes both
// the store's and hands the bytes to the file's writer.
std::optional<LocalizedMessage> write_book(LayoutStore& store, std::vector<records::SavedLayout> windows,
                                           LayoutWriteFailed failed = {});
// A window takes another layout id: its old one is no longer an open layout.
void unregister_layout(LayoutStore& store, uint64_t layout_id);
// The one way windows save: `layout.directory` without a store; the error rendered.
std::optional<std::string> store_layouts(const std::vector<records::SavedLayout>& layouts,
                                         LayoutWriteFailed failed = {});
// Blocks until the store's last write has ended (the quit waits here). Only where the blocking
// pool runs by itself.
void wait_for_layout_writes(const LayoutStore& store);
// For tests: runs on the pool before each write (a write held there holds the queue).
void set_layout_write_hook(LayoutStore& store, std::function<void()> before_write);
// How many books the store's writer has written.
uint64_t layout_writes_done(const LayoutStore& store);

// A live window shows the layout of this id.
bool is_open_layout(const LayoutStore& store, uint64_t id);
// The newest layout with items or a folder that no live window shows; none otherwise.
const records::SavedLayout* latest_closed_layout(const LayoutStore& store);
// The newest saved layout of `folder` (compared by path key) that no live window shows.
const records::SavedLayout* latest_closed_layout_of(const LayoutStore& store, const std::filesystem::path& folder);

// Every document in exactly one item: duplicates (same session or path) go, pairs keep only
// Markdown or untitled members, the rest become singles.
void normalize(records::SavedLayout& layout);

// The layouts the earlier generation left, each normalised, with a warning when only part of
// its records could be read; or the import's error text.
struct LegacyLayouts {
  std::vector<records::SavedLayout> layouts;
  std::optional<std::string> warning;
};
using LegacyImportResult = std::variant<std::string, LegacyLayouts>;
// Application-wide, installed by the import of earlier records: reads the data folder's
// earlier workspaces (on the background pool). Without it there is nothing to import.
struct LegacyLayoutImporter {
  std::function<LegacyImportResult(const std::filesystem::path& data_folder)> run;
};
// What the windows are told when the import ended.
struct LegacyImportOutcome {
  std::optional<std::string> error;    // `layout.legacyFailed`
  std::optional<std::string> warning;  // `layout.legacyPartial`
  bool limited = false;                // `layout.legacyLimited`
};
// Merges the imported layouts behind the stored ones (ids already stored are dropped, room for
// 16, the oldest dropped while the book is over 2 MiB) and writes the book with
// `legacy_imported`. A failed import writes nothing, so it runs again at the next start.
LegacyImportOutcome finish_legacy_import(LayoutStore& store, LegacyImportResult result);

}  // namespace kova::comparison
