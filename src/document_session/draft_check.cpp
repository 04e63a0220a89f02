// The check of a recovery folder left by an ended session: does it hold unsaved text?
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "document_session/ids.h"
#include "document_session/service.h"
#include "platform/files.h"
#include "text_document/chunk_reader.h"

namespace kova::markdown_session {

namespace {

constexpr uint64_t kHistoryBudget = 33554432;     // 32 MiB
constexpr uint64_t kIntentBudget = 1048576;       // 1 MiB
constexpr uint64_t kTargetBudget = 33554432;      // 32 MiB
constexpr uint64_t kSavePointBudget = 8388608;    // 8 MiB

// Sizes and reads go through open_regular: a link, FIFO or device planted in a recovery folder
// is an error for this draft, never a wait or a read through to another file.
Result<uint64_t> size_of(const fs::path& p) {
  auto fd = platform::open_regular(p, O_RDONLY);
  if (!fd) return SessionError::make("io-error", fd.error().message);
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return SessionError::from_errno(errno);
  return static_cast<uint64_t>(st.st_size);
}

SessionError budget(const char* message) { return SessionError::make("recovery-budget", message); }

// Reads a file refused over `limit` before any byte is read.
Result<std::string> read_within(const fs::path& p, uint64_t limit, const char* message) {
  auto fd = platform::open_regular(p, O_RDONLY);
  if (!fd) return SessionError::make("io-error", fd.error().message);
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return SessionError::from_errno(errno);
  if (static_cast<uint64_t>(st.st_size) > limit) return budget(message);
  auto text = platform::read_up_to(fd->get(), limit < SIZE_MAX ? static_cast<size_t>(limit) + 1 : SIZE_MAX);
  if (!text) return SessionError::make("io-error", text.error().message);
  if (text->size() > limit) return budget(message);
  return std::move(*text);
}

}  // namespace

Result<NodeRef> read_save_point(const fs::path& folder, const std::string& name, uint64_t budget) {
  if (!is_save_point_name(name)) return SessionError::make("recovery-corrupt", "保存点引用无效");
  auto text = read_within(folder / name, budget, "保存点较大，请手动恢复检查");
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
  auto history_size = size_of(folder / "history");
  if (!history_size) return std::move(history_size).error();
  if (*history_size > kHistoryBudget) return budget("恢复历史较大，请手动恢复检查");
  auto journal = history::HistoryJournal::open(folder / "history", 0, history::kInspectionRecordLimit, true);
  if (!journal) return std::move(journal).error();
  auto current = (*journal)->replay_to(piece_tree::new_root(map.utf8_len), manifest.event, &cancel);
  if (!current) return std::move(current).error();

  std::optional<std::string> save_point = manifest.saved_tree;
  const fs::path pending = folder / "pending-save.json";
  if (struct stat st {}; ::lstat(pending.c_str(), &st) == 0) {
    auto text = read_within(pending, kIntentBudget, "保存意图较大，请手动恢复检查");
    if (!text) return std::move(text).error();
    auto intent = records::from_json<records::PendingSave>(*text);
    if (!intent) return SessionError::recovery_corrupt(intent.message());
    // As at restore: an intent settles only a save of the document's own file.
    if (manifest.path && same_path(intent->path, *manifest.path)) {
      auto target_size = size_of(intent->path);
      if (!target_size) return std::move(target_size).error();
      if (*target_size > kTargetBudget) return budget("待确认保存文件较大，请手动恢复检查");
      auto digest = digest::sha256_file(intent->path);
      if (digest && *digest == intent->digest) save_point = intent->saved_tree;
    }
  }
  NodeRef saved_root = piece_tree::new_root(map.utf8_len);
  if (save_point) {
    auto root = read_save_point(folder, *save_point, kSavePointBudget);
    if (!root) return std::move(root).error();
    saved_root = std::move(*root);
  }
  PieceTree now{*original, *added, 0, std::move(*current)};
  PieceTree saved{*original, *added, 0, std::move(saved_root)};
  auto same = PieceTree::same_text(now, saved, cancel);
  if (!same) return std::move(same).error();
  return !*same;
}

}  // namespace kova::markdown_session
