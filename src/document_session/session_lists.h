// List steps shared by the session's multi-document operations: locking documents together,
// taking their operation locks, checking the copy paths of a delete and moving anchors onto
// valid cuts of a text. Each returns its list in input order, or the first error.
//
//   auto locks = markdown_session::lock_documents(cells);   // sorted by document id
//   if (!locks) return locks.error();
//   ... every document stays locked while `locks` lives ...
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "document_session/document.h"

namespace kova::explorer_delete {
// Where a copy requested before deleting `target` is written: the copy's parent folder resolved
// to its canonical path, joined with its file name. Fails with "delete-copy-failed" (no parent,
// no file name, unresolvable parent), "delete-copy-inside" (inside the delete target) or
// "delete-copy-exists" (something is already there).
text_document::Result<std::filesystem::path> check_copy_path(const std::filesystem::path& copy,
                                                             const std::filesystem::path& target);
}  // namespace kova::explorer_delete

namespace kova::markdown_session {

using CellRef = std::shared_ptr<DocumentCell>;

// Locks each document in list order and keeps every lock; on a failure the locks taken so far
// are released. Callers pass documents sorted by id so every such operation locks in one order.
Result<std::vector<PoisonGuard>> lock_documents(const std::vector<CellRef>& cells);

// The operation lock of each document, read under its lock (never two document locks at once).
Result<std::vector<std::shared_ptr<PoisonMutex>>> shared_handles(const std::vector<CellRef>& cells);

struct CopyPathRequest {
  CellRef cell;
  std::optional<fs::path> copy_path;
};
// Documents without a copy path are skipped; two documents may not share a checked path.
Result<std::vector<std::pair<CellRef, fs::path>>> check_copy_paths(const std::vector<CopyPathRequest>& kept,
                                                                   const fs::path& deleted);

// An anchor already placed in the new text, or a position in the old text.
struct AnchorRecord {
  bool mapped = false;
  uint64_t position = 0;
};
// Open anchors move by `delta` (saturating), then forward to the next valid cut of `text`.
Result<std::vector<uint64_t>> move_anchors(const std::vector<AnchorRecord>& anchors, int64_t delta,
                                           const PieceTree& text);

}  // namespace kova::markdown_session
