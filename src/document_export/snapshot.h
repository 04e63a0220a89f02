// What an export works on: the appearance of the moment it started (`ExportRequest`) and a
// frozen revision of the document (`ExportSnapshot`), read in 64 KiB windows and handed back
// to the session exactly once, whichever of the job, the guard and the last reference gets
// there first.
//
//   auto snap = document_export::request_snapshot(session, host_revision, path);  // UI thread
//   ExportSnapshotGuard guard(snap, cancel);                                        // cancels on drop
//   auto text = document_export::read_export_snapshot(*snap, *cancel, started);    // job thread
//   if (auto e = document_export::check_export_deadline({cancel.get(), started})) return *e;
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/outcome.h"
#include "document_session/service.h"
#include "i18n/i18n_message.h"
#include "themes/theme.h"

namespace kova {
struct Settings;
}

namespace kova::document_export {

using Clock = std::chrono::steady_clock;

// Whatever the editor opens can be exported: the writers work piece by piece.
inline constexpr uint64_t kSnapshotLimit = markdown_session::kOpenBudget;  // 1 GiB
inline constexpr uint64_t kSnapshotWindow = 65536;
inline constexpr std::chrono::seconds kReadTimeLimit{60};
inline constexpr std::chrono::seconds kExportTimeLimit{120};

// A cancelled export: its window was closed or another export replaced it.
inline constexpr const char* kStaleWindow = "窗口映射已过期";
inline constexpr const char* kReadTimeout = "读取导出快照超时，已取消。";
inline constexpr const char* kSnapshotIncomplete = "导出快照不完整，请重新导出。";
inline constexpr const char* kExportTimeout = "导出超过时限（每 16 MiB 原文 120 秒），已取消；已有输出文件未改动。";

struct ExportRequest {
  std::string text_font_family;
  std::string code_font_family;
  Theme theme = Theme::builtin_default();
  float font_size = 16.0f;
  float line_height = 1.75f;
  float content_width = 0.6f;
  bool typography_enabled = false;
  bool code_block_line_numbers = true;
  std::string language = "zh-CN";  // the interface's, for the texts the export writes into the document
  // The folder the exported file goes to: relative links are rewritten to reach from there the
  // files they reach from the document's folder. Unset, they stay as written.
  std::optional<std::filesystem::path> output_folder;
};

// The settings and theme as cached; the fonts of the document and code roles.
ExportRequest prepare_export_request(const Settings& settings, const Theme& theme);

// The snapshot calls of one document of one session; tests give their own.
class SnapshotSession {
 public:
  virtual ~SnapshotSession() = default;
  virtual text_document::Result<markdown_session::SnapshotInfo> take() = 0;
  virtual text_document::Result<markdown_session::SourceWindow> read(const std::string& snapshot_id, uint64_t from,
                                                                       uint64_t to) = 0;
  virtual text_document::Result<void> release(const std::string& snapshot_id) = 0;
};

// The document `document_id` of `service` as `owner` sees it.
std::shared_ptr<SnapshotSession> session_snapshots(std::shared_ptr<markdown_session::MarkdownSessionService> service,
                                                   std::string owner, std::string document_id);

struct ExportSnapshot {
  ExportSnapshot(std::shared_ptr<SnapshotSession> session, std::string snapshot_id, uint64_t revision,
                 uint64_t length, std::optional<std::filesystem::path> source_path)
      : session(std::move(session)),
        snapshot_id(std::move(snapshot_id)),
        revision(revision),
        length(length),
        source_path(std::move(source_path)) {}
  // The last reference hands the snapshot back when nobody did.
  ~ExportSnapshot();
  ExportSnapshot(const ExportSnapshot&) = delete;
  ExportSnapshot& operator=(const ExportSnapshot&) = delete;

  std::shared_ptr<SnapshotSession> session;
  std::string snapshot_id;
  uint64_t revision = 0;
  uint64_t length = 0;
  std::optional<std::filesystem::path> source_path;
  std::atomic<bool> released{false};
};

// How far a running export is through its document, in thousandths: written by the writer as
// it takes each piece, read by the window that shows it.
using ExportProgress = std::atomic<uint32_t>;
inline constexpr uint32_t kProgressDone = 1000;

struct ExportDeadline {
  const std::atomic<bool>* cancelled = nullptr;
  Clock::time_point started;
  // The time limits hold per started 16 MiB of the document, so that a long document is not
  // refused for its length alone.
  uint64_t scale = 1;
  ExportProgress* progress = nullptr;  // none: nobody watches
};

// The writer starts on byte `done` of the document's `total`; only a finished export reaches
// `kProgressDone`.
inline void report_export_progress(const ExportDeadline& deadline, uint64_t done, uint64_t total) {
  if (!deadline.progress) return;
  const uint64_t share = total == 0 ? 0 : std::min<uint64_t>(done, total - 1) * kProgressDone / total;
  deadline.progress->store(static_cast<uint32_t>(share), std::memory_order_relaxed);
}

// The scale of the time limits for a document of `length` bytes.
inline uint64_t time_limit_scale(uint64_t length) { return length == 0 ? 1 : (length + 16777215) / 16777216; }

// The snapshot of `expected_revision`, or why not: a changed or too long document by its key
// ("export.failure.documentChanged", "export.failure.snapshotTooLarge"), the session's refusal
// as its text.
KeyedExpected<std::shared_ptr<ExportSnapshot>> request_snapshot(std::shared_ptr<SnapshotSession> session,
                                                                uint64_t expected_revision,
                                                                std::optional<std::filesystem::path> source_path);
Expected<std::string> read_export_snapshot(ExportSnapshot& snapshot, const std::atomic<bool>& cancelled,
                                           Clock::time_point started);
// The clock read through `now` (tests move it).
Expected<std::string> read_export_snapshot(ExportSnapshot& snapshot, const std::atomic<bool>& cancelled,
                                           Clock::time_point started, const std::function<Clock::time_point()>& now);
// One session window from `from`, asked to end at `to`: it may end sooner, never past the
// snapshot; a misplaced or stale one fails as incomplete.
Expected<std::string> read_snapshot_text(ExportSnapshot& snapshot, uint64_t from, uint64_t to);
Outcome release_snapshot(ExportSnapshot& snapshot);
std::optional<std::string> check_export_deadline(const ExportDeadline& deadline);
std::optional<std::string> check_export_deadline(const ExportDeadline& deadline, Clock::time_point now);

// Kept by the front end while a job runs: dropping it cancels the job and hands the snapshot
// back. A default-constructed guard holds nothing.
class ExportSnapshotGuard {
 public:
  ExportSnapshotGuard() = default;
  ExportSnapshotGuard(std::shared_ptr<ExportSnapshot> snapshot, std::shared_ptr<std::atomic<bool>> cancelled)
      : snapshot_(std::move(snapshot)), cancelled_(std::move(cancelled)) {}
  ~ExportSnapshotGuard() { reset(); }
  ExportSnapshotGuard(ExportSnapshotGuard&& o) noexcept = default;
  ExportSnapshotGuard& operator=(ExportSnapshotGuard&& o) noexcept {
    if (this != &o) {
      reset();
      snapshot_ = std::move(o.snapshot_);
      cancelled_ = std::move(o.cancelled_);
    }
    return *this;
  }
  void reset();
  bool empty() const { return !snapshot_; }

 private:
  std::shared_ptr<ExportSnapshot> snapshot_;
  std::shared_ptr<std::atomic<bool>> cancelled_;
};

}  // namespace kova::document_export
