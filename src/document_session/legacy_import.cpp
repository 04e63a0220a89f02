// Importing a draft of the earlier generation: everything is built in a staging folder of this
// session and moved to the draft's recovery folder name in one rename, so a crash leaves either
// nothing or a complete recovery folder (which the next open of the same entry picks up).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "app/app_data.h"
#include "document_session/ids.h"
#include "document_session/recovery_catalogue.h"
#include "platform/files.h"
#include "app/settings.h"
#include "text_document/chunk_reader.h"
#include "text_document/markdown_codec.h"

namespace kova::markdown_session {

namespace {

SessionError import_error(int err) { return SessionError::from_errno(err); }
SessionError import_error(const platform::SysError& e) { return SessionError::make("io-error", e.message); }

// Uses lstat, so a dangling symbolic link counts as existing. Any lstat failure, not just a
// missing entry, gives false.
bool entry_exists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string random_suffix() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device rd;
  // The bounds are inclusive and sizeof counts the terminating zero, so minus 2 is the index of
  // the last character: 61 for 62 characters.
  std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
  std::string out;
  for (int i = 0; i < 6; ++i) out += kAlphabet[pick(rd)];
  return out;
}

// Removes the staging folder on every way out unless it was moved.
struct StagingFolder {
  fs::path path;
  ~StagingFolder() {
    // An empty path means the folder was moved and nothing is left to remove. The result is
    // dropped because a destructor cannot report it.
    if (!path.empty()) (void)app_data::remove_tree(path);
  }
};

Result<fs::path> create_staging(const fs::path& session_folder) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    fs::path p = session_folder / ("legacy-staging-" + random_suffix());
    // mkdir both tests and claims the name in one step. Only a name collision is retried, with a
    // new suffix; other errors return at once, and 16 collisions give up with EEXIST.
    if (::mkdir(p.c_str(), 0700) == 0) return p;
    if (errno != EEXIST) return import_error(errno);
  }
  return import_error(EEXIST);
}

// Copies the document's disk file into `raw` when it exists, checking it stayed the same file.
Result<void> copy_disk_file(const fs::path& native, int raw_fd, const std::atomic<bool>& cancel) {
  auto baseline = [](const std::string& text) {
    return SessionError::make("legacy-baseline", "无法读取磁盘保存点，请使用另存草稿：" + text);
  };
  auto opened = platform::open_regular(native, O_RDONLY);
  if (!opened) {
    // A document whose file no longer exists is still imported; raw then stays empty.
    if (opened.error().code == ENOENT) return {};
    return baseline(opened.error().message);
  }
  platform::UniqueFd src = std::move(*opened);
  auto first = external::read_file_identity(native, src.get());
  if (!first) return std::move(first).error();
  // Checked before copying, so an oversized file fails without filling the staging folder.
  if (first->physical_len > legacy_records::kRestoreBudget) {
    return SessionError::make("legacy-budget", "磁盘文件超过 256 MiB，请使用另存草稿恢复");
  }
  auto copied = legacy_records::copy_bounded(src.get(), raw_fd, cancel);
  if (!copied) return SessionError::make("legacy-baseline", copied.message());
  auto again = external::read_file_identity(native, src.get());
  if (!again) return std::move(again).error();
  auto reopened = external::read_file_identity_at(native);
  if (!reopened) return std::move(reopened).error();
  // Reading the identity again from the open descriptor shows changes made to the file during the
  // copy. Reopening by path also shows that another file was put in its place, which the old
  // descriptor would not notice.
  if (*copied != first->physical_len || !(*again == *first) || !(*reopened == *first)) {
    return SessionError::make("source-changed", "磁盘文件在恢复时发生变化，旧草稿已保留");
  }
  return {};
}

Result<void> sync_and_close(platform::UniqueFd& fd) {
  if (auto s = platform::sync_file(fd.get()); !s) return import_error(s.error());
  if (auto s = fd.close(); !s) return import_error(s.error());
  return {};
}

// Builds the whole recovery folder in `staging`; returns nothing on success.
Result<void> build_import(const fs::path& staging, const legacy_records::LegacyDraft& draft, bool as_new_file,
                          const std::atomic<bool>& cancel) {
  const fs::path raw = staging / "raw";
  auto raw_fd = platform::create_new_file(raw, 0600);
  if (!raw_fd) return import_error(raw_fd.error());
  // Importing as a new file drops the path, so nothing is copied from disk and the manifest names
  // no file.
  const std::optional<fs::path> path = as_new_file ? std::nullopt : draft.native_path;
  if (path) {
    if (auto c = copy_disk_file(*path, raw_fd->get(), cancel); !c) return c;
  }
  if (auto s = sync_and_close(*raw_fd); !s) return s;
  auto map = markdown_codec::detect_encoding(raw, staging / "working");
  if (!map) return std::move(map).error();

  const fs::path added = staging / "added";
  auto added_fd = platform::create_new_file(added, 0600);
  if (!added_fd) return import_error(added_fd.error());
  auto written = legacy_records::restore_legacy_draft(draft, added_fd->get(), cancel);
  if (!written) return SessionError::make("legacy-draft", written.message());
  if (auto s = sync_and_close(*added_fd); !s) return s;
  {
    auto reader = text_document::FileReader::open(added);
    if (!reader) return std::move(reader).error();
    // Only a failure matters here: it stops the import before the journal is created.
    if (auto c = markdown_codec::encode_for_write(**reader, nullptr, map->encoding); !c) return c;
  }

  auto journal = history::HistoryJournal::open(staging / "history");
  if (!journal) return std::move(journal).error();
  records::HistoryRecord record;
  record.group = "legacy-import";
  // One edit replaces the whole base text with the draft. With a 120-byte base and an 80-byte
  // draft, it covers 0 to 120 and inserts one piece of 80 added bytes. An empty draft has no
  // piece, so the edit just deletes the base.
  records::TreeEdit edit{0, map->utf8_len, {}};
  if (*written > 0) edit.pieces.push_back(records::Piece{{records::PieceBuffer::Added, 0, *written}, std::nullopt});
  record.edits.push_back(std::move(edit));
  auto event = (*journal)->append(record);
  if (!event) return std::move(event).error();

  Manifest m;
  m.version = 1;
  m.document_id = draft.folder_name;
  m.path = path;
  m.source_map = *map;
  m.revision = 1;
  // Points at the import record, so replaying from this event turns the base text into the draft.
  m.event = *event;
  m.legacy_unconfirmed = path.has_value();
  // Written last, once the files and the journal record it refers to have been synced.
  if (auto w = MarkdownDocument::write_manifest(staging, m); !w) {
    return SessionError::make("legacy-manifest", w.error().message);
  }
  return {};
}

}  // namespace

Result<DocumentStatus> import_legacy_draft(MarkdownSessionService& svc, std::string_view owner,
                                           const legacy_records::LegacyDraft& draft, bool as_new_file,
                                           const std::atomic<bool>& cancel) {
  // The folder name becomes part of the target path below, so it is checked before any path is
  // built from it.
  if (!is_document_id(draft.folder_name)) return SessionError::make("invalid-recovery", "恢复文档身份无效");
  // Two windows or processes never import or retire legacy drafts at once.
  auto records_lock = settings::check_session_directory(legacy_records::records_folder(draft.data_folder));
  // The lock is held until this function returns, which covers the marker and the restore as well.
  if (!records_lock) return std::move(records_lock).error();
  const fs::path target = svc.session_folder / draft.folder_name;
  // An existing target means an earlier call got past the rename, so building is skipped and only
  // the marker and the restore remain.
  if (!entry_exists(target)) {
    // A marker without a target folder means the draft was already dealt with, and importing it
    // again would bring it back.
    if (entry_exists(legacy_records::record_path(draft))) {
      return SessionError::make("legacy-handled", "旧草稿已处理，请重新打开恢复列表");
    }
    std::error_code ec;
    fs::create_directories(svc.session_folder, ec);
    if (ec) return SessionError::make("io-error", ec.message());
    auto created = create_staging(svc.session_folder);
    if (!created) return std::move(created).error();
    StagingFolder staging{*created};
    if (auto b = build_import(staging.path, draft, as_new_file, cancel); !b) return std::move(b).error();
    // The last point at which cancelling has an effect; after the rename the import runs to its
    // end.
    if (cancel.load()) return SessionError::make("request-cancelled", "旧草稿恢复已取消，原记录仍保留");
    // Does not replace a target that has appeared in the meantime. On failure the staging folder
    // is removed when the function returns.
    if (auto s = platform::rename_no_replace(staging.path, target); !s) return import_error(s.error());
    // Tells the destructor that the folder now lives at the target.
    staging.path.clear();
  }
  // Written only after the rename. If this fails or the process stops in between, the next call
  // finds the target and tries the marker again; the opposite order could mark a draft as handled
  // with no recovery folder to show for it.
  if (auto w = legacy_records::write_handled_marker(draft); !w) {
    return SessionError::make("legacy-receipt", w.message());
  }
  return restore(svc, owner, draft.folder_name, as_new_file);
}

}  // namespace kova::markdown_session
