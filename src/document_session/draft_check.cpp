// The check of a recovery folder left by an ended session: does it hold unsaved text?
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "document_session/ids.h"
#include "document_session/service.h"
#include "platform/files.h"
#include "text_document/chunk_reader.h"
#include "text_document/source_bytes.h"

namespace kova::markdown_session {

namespace {

// Sizes and reads go through open_regular: a link, FIFO or device planted in a recovery folder
// (or named by its intent) is an error for this draft, never a wait or a read through to
// another file.
Result<uint64_t> size_of(const fs::path& p) {
  auto fd = platform::open_regular(p, O_RDONLY);
  if (!fd) return SessionError::make("io-error", fd.error().message);
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return SessionError::from_errno(errno);
  return static_cast<uint64_t>(st.st_size);
}

SessionError budget(const char* message) { return SessionError::make("recovery-budget", message); }

}  // namespace

namespace {

// A single-link regular file of at most `limit` bytes, open for reading.
Result<platform::UniqueFd> open_within(const fs::path& p, uint64_t limit, const char* message) {
  auto fd = platform::open_single_link(p, O_RDONLY);
  if (!fd) return SessionError::make("io-error", fd.error().message);
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return SessionError::from_errno(errno);
  if (static_cast<uint64_t>(st.st_size) > limit) return budget(message);
  return std::move(*fd);
}

}  // namespace

Result<std::string> read_recovery_file(const fs::path& p, uint64_t limit, const char* message) {
  auto fd = open_within(p, limit, message);
  if (!fd) return std::move(fd).error();
  auto text = platform::read_up_to(fd->get(), limit < SIZE_MAX ? static_cast<size_t>(limit) + 1 : SIZE_MAX);
  if (!text) return SessionError::make("io-error", text.error().message);
  if (text->size() > limit) return budget(message);
  return std::move(*text);
}

Result<void> check_recovery_file(const fs::path& p, uint64_t limit, const char* message) {
  auto fd = open_within(p, limit, message);
  if (!fd) return std::move(fd).error();
  return {};
}

Result<std::optional<NodeRef>> completed_save_point(const fs::path& folder, const Manifest& manifest,
                                                    const records::PendingSave& intent, const PieceTree& text,
                                                    uint64_t target_budget) {
  using Out = std::optional<NodeRef>;
  if (!is_save_point_name(intent.saved_tree)) {
    return SessionError::make("save-recovery-corrupt", "保存意图的片段引用无效");
  }
  // Only a save of the document's own file, of which the manifest holds an identity: planted
  // recovery data must not move the document (and its next save) to another file.
  if (!manifest.path || !same_path(intent.path, *manifest.path)) return Out();
  if (!manifest.identity || manifest.identity->path != external::path_text(intent.path)) return Out();
  auto target_size = size_of(intent.path);
  if (!target_size) return Out();  // cannot be hashed: the save did not complete
  if (*target_size > target_budget) return budget("待确认保存文件较大，请手动恢复检查");
  auto digest = digest::sha256_file(intent.path);
  if (!digest || *digest != intent.digest) return Out();
  // The digest must also be that of the save point's own text, as the save encoded it.
  auto root = read_save_point(folder, intent.saved_tree, kSavePointBudget);
  if (!root) return std::move(root).error();
  PieceTree saved{text.original, text.added, 0, *root};
  text_document::Sha256Sink hasher;
  if (auto d = source_digest(saved, manifest.source_map, hasher); !d) {
    return SessionError::make("save-recovery-corrupt", "保存意图的片段引用无效");
  }
  if (hasher.finish() != intent.digest) return Out();
  return Out(std::move(*root));
}

Result<NodeRef> read_save_point(const fs::path& folder, const std::string& name, uint64_t budget) {
  if (!is_save_point_name(name)) return SessionError::make("recovery-corrupt", "保存点引用无效");
  auto text = read_recovery_file(folder / name, budget, "保存点较大，请手动恢复检查");
  if (!text) return std::move(text).error();
  auto pieces = records::from_json<std::vector<records::Piece>>(*text);
  if (!pieces) return SessionError::recovery_corrupt(pieces.message());
  return PieceTree::apply_edits(nullptr, {records::TreeEdit{0, 0, std::move(*pieces)}});
}

Result<bool> check_recovery_draft(const fs::path& folder, const Manifest& manifest, const std::atomic<bool>& cancel) {
  if (manifest.legacy_unconfirmed) return true;
  const auto& map = manifest.source_map;
  auto original = document_files::open_original(folder / "raw", folder / "working", map);
  if (!original) return std::move(original).error();
  auto added = text_document::AddedStore::open_existing(folder / "added");
  if (!added) return std::move(added).error();
  if (auto c = check_recovery_file(folder / "history", kHistoryBudget, "恢复历史较大，请手动恢复检查"); !c) {
    return std::move(c).error();
  }
  auto journal = history::HistoryJournal::open(folder / "history", 0, history::kInspectionRecordLimit, true);
  if (!journal) return std::move(journal).error();
  auto current = (*journal)->replay_to(piece_tree::new_root(map.utf8_len), manifest.event, &cancel);
  if (!current) return std::move(current).error();

  const PieceTree original_text{*original, *added, 0, nullptr};
  std::optional<NodeRef> saved_root;
  const fs::path pending = folder / "pending-save.json";
  if (struct stat st {}; ::lstat(pending.c_str(), &st) == 0) {
    auto text = read_recovery_file(pending, kIntentBudget, "保存意图较大，请手动恢复检查");
    if (!text) return std::move(text).error();
    auto intent = records::from_json<records::PendingSave>(*text);
    if (!intent) return SessionError::recovery_corrupt(intent.message());
    auto completed = completed_save_point(folder, manifest, *intent, original_text, kTargetBudget);
    if (!completed) return std::move(completed).error();
    saved_root = std::move(*completed);
  }
  if (!saved_root && manifest.saved_tree) {
    auto root = read_save_point(folder, *manifest.saved_tree, kSavePointBudget);
    if (!root) return std::move(root).error();
    saved_root = std::move(*root);
  }
  if (!saved_root) saved_root = piece_tree::new_root(map.utf8_len);
  PieceTree now{*original, *added, 0, std::move(*current)};
  PieceTree saved{*original, *added, 0, std::move(*saved_root)};
  auto same = PieceTree::same_text(now, saved, cancel);
  if (!same) return std::move(same).error();
  return !*same;
}

}  // namespace kova::markdown_session
