/*
 * Captures what an export needs at its start, reads the frozen document text in windows and hands
 * the snapshot back to its session. A snapshot is taken by request_snapshot, read to its end by
 * read_export_snapshot and released there; the guard and the destructor release it on the other
 * paths. They all go through release_snapshot, whose atomic flag lets one caller at a time do the
 * work. The cancel flag is shared with the job and polled between steps.
 */
#include "document_export/snapshot.h"

#include <iostream>

#include "app/fonts.h"
#include "app/settings.h"
#include "i18n/interface_texts.h"

namespace kova::document_export {

namespace ms = markdown_session;

// Copies the values, so later changes to the settings or theme do not reach a running export. The
// output folder stays unset here, and links stay as written unless the caller fills it in.
ExportRequest prepare_export_request(const Settings& settings, const Theme& theme) {
  ExportRequest r;
  r.text_font_family = fonts::resolve_font(fonts::FontRole::Document, false, false).family;
  r.code_font_family = fonts::resolve_font(fonts::FontRole::Code, false, false).family;
  r.theme = theme;
  r.font_size = settings.font_size;
  r.line_height = settings.line_height;
  r.content_width = settings.content_width;
  r.typography_enabled = settings.typography_enabled;
  r.code_block_line_numbers = settings.code_line_numbers_visible;
  r.language = std::string(i18n::interface_language());
  return r;
}

namespace {

// Binds one owner and document to the service's snapshot calls. The shared pointer keeps the
// service alive for as long as a snapshot still holds this session.
class ServiceSnapshots final : public SnapshotSession {
 public:
  ServiceSnapshots(std::shared_ptr<ms::MarkdownSessionService> service, std::string owner, std::string document_id)
      : service_(std::move(service)), owner_(std::move(owner)), document_id_(std::move(document_id)) {}
  text_document::Result<ms::SnapshotInfo> take() override {
    return ms::take_snapshot(*service_, owner_, document_id_, false);
  }
  text_document::Result<ms::SourceWindow> read(const std::string& id, uint64_t from, uint64_t to) override {
    return ms::read_snapshot_window(*service_, owner_, id, from, to);
  }
  text_document::Result<void> release(const std::string& id) override {
    return ms::release_snapshot(*service_, owner_, id);
  }

 private:
  std::shared_ptr<ms::MarkdownSessionService> service_;
  std::string owner_;
  std::string document_id_;
};

}  // namespace

std::shared_ptr<SnapshotSession> session_snapshots(std::shared_ptr<ms::MarkdownSessionService> service,
                                                   std::string owner, std::string document_id) {
  return std::make_shared<ServiceSnapshots>(std::move(service), std::move(owner), std::move(document_id));
}

// A destructor cannot return the failure, so it is only logged. After an earlier release this does
// nothing.
ExportSnapshot::~ExportSnapshot() {
  if (auto r = release_snapshot(*this); !r) std::cerr << "释放导出快照失败：" << r.message() << "\n";
}

KeyedExpected<std::shared_ptr<ExportSnapshot>> request_snapshot(std::shared_ptr<SnapshotSession> session,
                                                                uint64_t expected_revision,
                                                                std::optional<std::filesystem::path> source_path) {
  auto info = session->take();
  if (!info) return LocalizedMessage::raw(info.error().message);
  // Wrapped directly after it is taken, so that each later return gives it back.
  auto snap = std::make_shared<ExportSnapshot>(std::move(session), info->snapshot_id, info->revision, info->length,
                                               std::move(source_path));
  // Failing here drops `snap`, whose destructor hands the snapshot back.
  if (snap->revision != expected_revision) return LocalizedMessage::make("export.failure.documentChanged");
  if (snap->length > kSnapshotLimit) return LocalizedMessage::make("export.failure.snapshotTooLarge");
  return snap;
}

Expected<std::string> read_export_snapshot(ExportSnapshot& snapshot, const std::atomic<bool>& cancelled,
                                           Clock::time_point started) {
  return read_export_snapshot(snapshot, cancelled, started, [] { return Clock::now(); });
}

Expected<std::string> read_export_snapshot(ExportSnapshot& snapshot, const std::atomic<bool>& cancelled,
                                           Clock::time_point started, const std::function<Clock::time_point()>& now) {
  std::string text;
  text.reserve(snapshot.length);
  uint64_t position = 0;
  while (position < snapshot.length) {
    // Both limits are tested before each window; a read already under way is not interrupted.
    if (cancelled.load()) return Expected<std::string>::fail(kStaleWindow);
    if (now() - started > kReadTimeLimit) return Expected<std::string>::fail(kReadTimeout);
    // A length of 100000 asks for 0 to 65536, then 65536 to 100000.
    auto window = read_snapshot_text(snapshot, position, std::min(position + kSnapshotWindow, snapshot.length));
    if (!window) return Expected<std::string>::fail(window.message());
    text.append(*window);
    // Moves on by the bytes received, not those asked for, so a short window is continued where it
    // ended. Empty windows were refused by read_snapshot_text, so the loop cannot stall.
    position += window->size();
  }
  // A failed release fails the whole read, even though the text is complete.
  if (auto r = release_snapshot(snapshot); !r) return Expected<std::string>::fail(r.message());
  return text;
}

Expected<std::string> read_snapshot_text(ExportSnapshot& snapshot, uint64_t from, uint64_t to) {
  auto window = snapshot.session->read(snapshot.snapshot_id, from, to);
  if (!window) return Expected<std::string>::fail(window.error().message);
  // The window must start where asked, hold at least one byte, carry the snapshot's revision,
  // match its own text size and end inside the snapshot. Otherwise pieces of different places or
  // revisions could be joined unnoticed.
  if (window->from != from || window->to <= from || window->revision != snapshot.revision ||
      window->to - window->from != window->text.size() || window->to > snapshot.length)
    return Expected<std::string>::fail(kSnapshotIncomplete);
  return std::move(window->text);
}

Outcome release_snapshot(ExportSnapshot& snapshot) {
  // The exchange picks a single winner when job, guard and destructor arrive together; the others
  // report success at once.
  if (snapshot.released.exchange(true)) return {};
  auto r = snapshot.session->release(snapshot.snapshot_id);
  if (r) return {};
  // Clears the claim after a failure, so that a later holder can try again.
  snapshot.released.store(false);
  return Outcome(r.error().message);
}

std::optional<std::string> check_export_deadline(const ExportDeadline& deadline) {
  return check_export_deadline(deadline, Clock::now());
}

std::optional<std::string> check_export_deadline(const ExportDeadline& deadline, Clock::time_point now) {
  if (deadline.cancelled && deadline.cancelled->load()) return std::string(kStaleWindow);
  // The limit grows with the scale: 3 allows 360 seconds, and 0 counts as 1. A cancelled export
  // reports that first, even when it is also late.
  if (now - deadline.started > kExportTimeLimit * std::max<uint64_t>(deadline.scale, 1)) return std::string(kExportTimeout);
  return std::nullopt;
}

void ExportSnapshotGuard::reset() {
  if (!snapshot_) return;
  // The flag goes up before the snapshot goes back, so a job that checks it next stops instead of
  // asking for more windows.
  if (cancelled_) cancelled_->store(true);
  if (auto r = release_snapshot(*snapshot_); !r) std::cerr << "取消导出时释放快照失败：" << r.message() << "\n";
  snapshot_.reset();
  cancelled_.reset();
}

}  // namespace kova::document_export
