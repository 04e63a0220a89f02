/*
 * Builds a checked list from a list of documents, copy paths or anchors, and stops at the first
 * error without handing back a partial list. Document locks come back as guards that the caller
 * has to keep, while operation locks come back as shared handles that outlive the document lock
 * they were read under. Copy paths are first checked one by one against the delete target and the
 * disk, then against each other.
 */
#include "document_session/session_lists.h"

#include <limits>
#include <set>

#include "document_session/external.h"

namespace kova::explorer_delete {

using text_document::SessionError;

text_document::Result<std::filesystem::path> check_copy_path(const std::filesystem::path& copy,
                                                             const std::filesystem::path& target) {
  namespace fs = std::filesystem;
  auto failed = [](std::string text) { return SessionError::make("delete-copy-failed", std::move(text)); };
  if (!copy.has_parent_path()) return failed("副本路径缺少父目录");
  if (!copy.has_filename() || copy.filename() == "." || copy.filename() == "..") return failed("副本路径缺少文件名");
  std::error_code ec;
  // Only the parent is resolved through links, because the copy itself must not exist yet; its
  // file name is joined on unresolved.
  const fs::path parent = fs::canonical(copy.parent_path(), ec);
  if (ec) return failed(ec.message());
  const fs::path resolved = parent / copy.filename();
  fs::path scope = fs::weakly_canonical(target, ec);
  if (ec) scope = target;
  // Compares whole path components, not characters: with the root /a/b, the path /a/b/c and /a/b
  // itself are inside, but /a/bc is not.
  auto inside = [&](const fs::path& root) {
    auto r = resolved.begin();
    for (auto t = root.begin(); t != root.end(); ++t, ++r) {
      if (t->empty()) continue;  // a trailing separator
      if (r == resolved.end() || *r != *t) return false;
    }
    return true;
  };
  // Both spellings of the target are tested, as the given path may reach the folder through a
  // link.
  if (inside(scope) || inside(target)) return SessionError::make("delete-copy-inside", "副本须保存到删除范围之外");
  // Looks at the entry itself and not at what it links to, so a link to nowhere also counts as
  // taken.
  const auto st = fs::symlink_status(resolved, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return failed(ec.message());
  if (fs::exists(st)) return SessionError::make("delete-copy-exists", "副本路径已存在");
  return resolved;
}

}  // namespace kova::explorer_delete

namespace kova::markdown_session {

Result<std::vector<PoisonGuard>> lock_documents(const std::vector<CellRef>& cells) {
  std::vector<PoisonGuard> guards;
  guards.reserve(cells.size());
  for (const auto& c : cells) {
    auto g = lock_document(c->mutex);
    if (!g) return std::move(g).error();
    guards.push_back(std::move(*g));
  }
  return guards;
}

Result<std::vector<std::shared_ptr<PoisonMutex>>> shared_handles(const std::vector<CellRef>& cells) {
  std::vector<std::shared_ptr<PoisonMutex>> handles;
  handles.reserve(cells.size());
  for (const auto& c : cells) {
    auto g = lock_document(c->mutex);
    if (!g) return std::move(g).error();
    handles.push_back(c->doc.operation_lock);
  }
  return handles;
}

Result<std::vector<std::pair<CellRef, fs::path>>> check_copy_paths(const std::vector<CopyPathRequest>& kept,
                                                                   const fs::path& deleted) {
  std::vector<std::pair<CellRef, fs::path>> out;
  std::set<std::string> used;
  for (const auto& k : kept) {
    if (!k.copy_path) continue;
    auto checked = explorer_delete::check_copy_path(*k.copy_path, deleted);
    if (!checked) return std::move(checked).error();
    // The resolved path is compared, so two spellings of one parent folder still clash.
    if (!used.insert(checked->string()).second) {
      return SessionError::make("delete-copy-exists", "多个副本使用了同一个文件名");
    }
    out.emplace_back(k.cell, std::move(*checked));
  }
  return out;
}

Result<std::vector<uint64_t>> move_anchors(const std::vector<AnchorRecord>& anchors, int64_t delta,
                                           const PieceTree& text) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  const uint64_t len = text.length();
  std::vector<uint64_t> out;
  out.reserve(anchors.size());
  for (const auto& a : anchors) {
    if (a.mapped) {
      out.push_back(a.position);
      continue;
    }
    uint64_t p = a.position;
    if (delta < 0) {
      // Negating the smallest int64_t would overflow, so one is added before the negation and
      // again after it: -5 gives 4, then 5.
      const uint64_t d = static_cast<uint64_t>(-(delta + 1)) + 1;
      p = p > d ? p - d : 0;
    } else {
      const uint64_t d = static_cast<uint64_t>(delta);
      p = p > kMax - d ? kMax : p + d;
    }
    // A position inside the text steps forward byte by byte to a valid cut; one at or past the end
    // stays as it is.
    while (p < len) {
      auto cut = text.is_valid_cut(p);
      if (!cut) return std::move(cut).error();
      if (*cut) break;
      ++p;
    }
    out.push_back(p);
  }
  return out;
}

}  // namespace kova::markdown_session
