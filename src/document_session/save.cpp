// Saving a snapshot of a document: checks, a copy of the old file, the save point and intent,
// the file written through a temporary sibling, then the new baseline in the manifest.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <system_error>
#include <iostream>
#include <mutex>

#include "app/atomic_file.h"
#include "document_session/ids.h"
#include "document_session/service.h"
#include "app/snapshots.h"
#include "app/settings.h"
#include "text_document/source_bytes.h"

namespace kova::markdown_session {

namespace {

constexpr const char* kFolderGone = "文档所在的文件夹已被移动或删除，请将当前内容另存为新文件。";

std::mutex g_observer_mutex;
std::function<void(SaveStage)> g_observer;

void reached(SaveStage stage) {
  std::function<void(SaveStage)> f;
  {
    std::lock_guard lock(g_observer_mutex);
    f = g_observer;
  }
  if (f) f(stage);
}

// Buffered writes of encoded text into the temporary file, hashed on the way when asked.
class FdSink : public text_document::ByteSink {
 public:
  explicit FdSink(int fd, text_document::Sha256Sink* hasher = nullptr) : writer_(fd), hasher_(hasher) {}
  Result<void> write(std::string_view bytes) override {
    if (hasher_) {
      if (auto h = hasher_->write(bytes); !h) return h;
    }
    if (auto s = writer_.write(bytes); !s) {
      write_failed_ = true;
      return SessionError::make("io-error", s.error().message);
    }
    return {};
  }
  // Whether a failure came from the file rather than from reading or encoding the text.
  bool write_failed() const { return write_failed_; }
  Result<void> flush() {
    if (auto s = writer_.flush(); !s) return SessionError::make("io-error", s.error().message);
    return {};
  }

 private:
  atomic_file::BufferedWriter writer_;
  text_document::Sha256Sink* hasher_;
  bool write_failed_ = false;
};

// The document's bytes into the file and the hasher at once: the text is read once. A text that
// cannot be read or encoded fails with its own error in `failed`, as it would before any write.
std::optional<std::string> write_hashed_bytes(int fd, const PieceTree& tree, const records::MarkdownSourceMap& map,
                                              text_document::Sha256Sink& hasher, std::optional<SessionError>& failed) {
  FdSink sink(fd, &hasher);
  if (auto w = write_source_bytes(tree, map, sink); !w) {
    if (!sink.write_failed()) failed = w.error();
    return w.error().message;
  }
  if (auto f = sink.flush(); !f) return f.error().message;
  return std::nullopt;
}

Result<fs::path> resolve_target(const fs::path& path) {
  std::error_code ec;
  if (fs::exists(path, ec)) {
    auto c = fs::canonical(path, ec);
    if (ec) return SessionError::make("io-error", ec.message());
    return c;
  }
  if (!path.has_parent_path()) return SessionError::make("invalid-save-path", "保存路径缺少父目录");
  if (!path.has_filename()) return SessionError::make("invalid-save-path", "保存路径缺少文件名");
  auto parent = fs::canonical(path.parent_path(), ec);
  // The document's folder was renamed or deleted under it: say so, not only "no such file".
  if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) {
    return SessionError::make("io-error", kFolderGone);
  }
  if (ec) return SessionError::make("io-error", ec.message());
  return parent / path.filename();
}

}  // namespace

std::optional<std::string> write_document_bytes(int fd, const PieceTree& tree, const records::MarkdownSourceMap& map) {
  FdSink sink(fd);
  if (auto w = write_source_bytes(tree, map, sink); !w) return w.error().message;
  if (auto f = sink.flush(); !f) return f.error().message;
  return std::nullopt;
}

void set_save_stage_observer(std::function<void(SaveStage)> observer) {
  std::lock_guard lock(g_observer_mutex);
  g_observer = std::move(observer);
}

namespace {

Result<DocumentStatus> save_once(MarkdownSessionService& svc, std::string_view owner, const SaveRequest& req) {
  auto service = lock_document(svc.service_lock);
  if (!service) return std::move(service).error();
  std::optional<MarkdownSnapshot> snap;
  {
    auto r = lock_registry(svc.snapshots_mutex);
    if (!r) return std::move(r).error();
    auto it = svc.snapshots.find(req.snapshot_id);
    if (it == svc.snapshots.end()) return SessionError::make("snapshot-released", "文档快照已经释放");
    snap = it->second;
  }
  auto found = find_document(svc, snap->document_id);
  if (!found) return std::move(found).error();
  DocumentCell& cell = **found;
  // A save replaces the file that a copy behind the open is still checking.
  if (auto copied = await_source_copy(svc, owner, snap->document_id); !copied) return std::move(copied).error();
  fs::path path;
  if (req.target) {
    path = *req.target;
  } else {
    auto g = lock_document(cell.mutex);
    if (!g) return std::move(g).error();
    if (auto c = cell.doc.check_open_owner(owner); !c) return std::move(c).error();
    if (!cell.doc.manifest.path) return SessionError::make("invalid-save-path", "文档尚未指定保存路径");
    path = *cell.doc.manifest.path;
  }
  auto resolved = resolve_target(path);
  if (!resolved) return std::move(resolved).error();
  const fs::path target = std::move(*resolved);
  {
    auto cells = registered_documents(svc);
    if (!cells) return std::move(cells).error();
    for (auto& c : *cells) {
      auto g = lock_document(c->mutex);
      if (!g) return std::move(g).error();
      if (c->doc.manifest.document_id != snap->document_id && c->doc.manifest.path &&
          same_path(*c->doc.manifest.path, target)) {
        return SessionError::make("target-in-use", "目标文件正在另一个文档会话中编辑");
      }
    }
  }
  std::shared_ptr<PoisonMutex> op;
  {
    auto g = lock_document(cell.mutex);
    if (!g) return std::move(g).error();
    op = cell.doc.operation_lock;
  }
  auto op_guard = lock_document(*op);
  if (!op_guard) return std::move(op_guard).error();
  std::optional<BaselineIdentity> baseline;
  // The document's own file without a recorded identity (a restored manifest that lost it):
  // whatever is on disk now was never seen, so it counts as an external change.
  bool unseen_file = false;
  fs::path recovery;  // the document's recovery folder now (it may have moved since the snapshot)
  {
    auto g = lock_document(cell.mutex);
    if (!g) return std::move(g).error();
    MarkdownDocument& doc = cell.doc;
    recovery = doc.folder;
    if (auto c = doc.check_open_owner(owner); !c) return std::move(c).error();
    if (auto r = doc.restore_folder(); !r) return std::move(r).error();
    if (auto r = clear_rename_intent(doc); !r) return std::move(r).error();
    if (!req.target || (doc.manifest.path && same_path(*doc.manifest.path, target))) {
      if (doc.manifest.legacy_unconfirmed && !req.overwrite_confirmed && !req.expected_file_state) {
        return SessionError::make("external-change", "旧草稿的磁盘版本尚未确认，请确认覆盖或另存为新文件");
      }
      baseline = doc.manifest.identity;
      if (baseline && !req.target) baseline->path = external::path_text(target);
      unseen_file = !baseline && doc.manifest.path && !req.overwrite_confirmed && !req.expected_file_state;
    }
  }
  auto check_target = [&]() -> Result<void> {
    if (auto c = external::check_target_unchanged(req.expected_file_state, target, baseline, req.overwrite_confirmed);
        !c) {
      return c;
    }
    if (unseen_file) {
      auto now = external::file_identity_at(target);
      if (!now || now->has_value()) return SessionError::make("external-change", external::kChangedOnDisk);
    }
    return {};
  };
  if (auto c = check_target(); !c) return std::move(c).error();
  // The copy of the file as it stands is made while the new text is written beside it: the
  // file is replaced only once the copy is there, and a failed copy still stops the save.
  std::future<Outcome> copied;
  std::error_code ec;
  if (req.copy_before_save && fs::exists(target, ec)) {
    auto dir = svc.snapshots_dir ? svc.snapshots_dir : settings::snapshots_dir();
    if (!dir) return SessionError::make("snapshot-failed", "创建保存前快照失败：" + std::string("无法确定快照目录"));
    // A data folder that cannot take the copy (full, read-only) leaves it in the spare folder.
    auto copy = [dir = *dir, target, spare = svc.spare_folder] {
      Outcome made = snapshots::copy_before_save_in(dir, target);
      if (made || !spare) return made;
      auto folder = spare();
      if (!folder) return made;
      Outcome again = snapshots::copy_before_save_in(*folder / "kova-snapshots", target);
      return again ? again : made;
    };
    try {
      copied = std::async(std::launch::async, copy);
    } catch (const std::system_error&) {
      copied = std::async(std::launch::deferred, copy);  // no thread to be had: made when waited for
    }
  }
  auto copy_failure = [&]() -> std::optional<SessionError> {
    if (!copied.valid()) return std::nullopt;
    Outcome c = copied.get();
    if (c) return std::nullopt;
    return SessionError::make("snapshot-failed", "创建保存前快照失败：" + c.message());
  };
  // What an earlier save of this file left when its process died.
  atomic_file::remove_stale_temp_siblings(target);
  // The text is hashed as it is written. The intent that names its digest still comes before
  // the file is replaced, which is all a restore needs of it.
  text_document::Sha256Sink hasher;
  const std::string saved_name = unique_name("saved");
  std::optional<SessionError> failed;
  auto fail = [&](SessionError e) -> std::optional<std::string> {
    failed = std::move(e);
    return failed->message;
  };
  atomic_file::SourceChecks checks;
  checks.after_write = [&]() -> std::optional<std::string> {
    if (auto c = copy_failure()) return fail(std::move(*c));
    const auto digest = hasher.finish();
    reached(SaveStage::BeforeIntent);
    if (auto w = write_saved_baseline(snap->tree, recovery / saved_name); !w) return fail(std::move(w).error());
    auto intent = records::try_to_json(records::PendingSave{target, saved_name, digest});
    if (!intent) return fail(SessionError::make("save-intent", intent.message()));
    if (auto w = atomic_file::write_atomically(recovery / "pending-save.json", *intent); !w) {
      return fail(SessionError::keyed("save-intent", w.message(), w.catalogue()));
    }
    reached(SaveStage::AfterIntent);
    return std::nullopt;
  };
  checks.external_change = [&](const fs::path&) -> std::optional<std::string> {
    if (auto c = check_target(); !c) return c.error().message;
    return std::nullopt;
  };
  auto written = atomic_file::write_document_source(
      target, [&](int fd) { return write_hashed_bytes(fd, snap->tree, snap->source_map, hasher, failed); }, checks);
  if (!written) {
    if (failed) return std::move(*failed);
    if (auto c = copy_failure()) return std::move(*c);
    return SessionError::keyed("save-failed", written.message(), written.catalogue());
  }
  reached(SaveStage::AfterWrite);

  auto identity = external::read_file_identity_at(target);
  if (!identity) return std::move(identity).error();
  auto g = lock_document(cell.mutex);
  if (!g) return std::move(g).error();
  MarkdownDocument& doc = cell.doc;
  if (auto c = doc.check_open_owner(owner); !c) return std::move(c).error();
  Manifest m = doc.manifest;
  const std::optional<std::string> old_saved = m.saved_tree;
  m.path = target;
  m.identity = std::move(*identity);
  m.saved_tree = saved_name;
  m.legacy_unconfirmed = false;
  auto manifest_written = MarkdownDocument::write_manifest(doc.folder, m);
  doc.manifest = std::move(m);
  if (manifest_written) reached(SaveStage::AfterManifest);
  doc.saved_tree = snap->tree;
  std::atomic<bool> never{false};
  auto same = PieceTree::same_text(doc.tree, doc.saved_tree, never);
  if (!same) return std::move(same).error();
  doc.dirty = !*same;
  doc.notice.reset();
  if (manifest_written) {
    if (::unlink((doc.folder / "pending-save.json").c_str()) != 0 && errno != ENOENT) {
      doc.notice = std::string("文件已保存，保存意图清理待重试：") + std::strerror(errno);
    }
  } else {
    doc.notice = "文件已完整保存，保存点将从持久化意图恢复：" + manifest_written.error().message;
  }
  if (old_saved && !doc.notice && is_save_point_name(*old_saved)) {
    if (::unlink((doc.folder / *old_saved).c_str()) != 0 && errno != ENOENT) {
      std::cerr << "[MarkdownDocument] 清理已替换保存点失败：" << std::strerror(errno) << "\n";
    }
  }
  return doc.status();
}

}  // namespace

Result<DocumentStatus> save(MarkdownSessionService& svc, std::string_view owner, const SaveRequest& req) {
  auto saved = save_once(svc, owner, req);
  if (saved || (saved.error().code != "save-baseline" && saved.error().code != "save-intent")) return saved;
  // The recovery folder could not take the save point or the intent (a full or read-only data
  // folder): it moves to the spare folder and the save runs again, the file untouched so far.
  std::string document_id;
  {
    auto r = lock_registry(svc.snapshots_mutex);
    if (!r) return saved;
    auto it = svc.snapshots.find(req.snapshot_id);
    if (it == svc.snapshots.end()) return saved;
    document_id = it->second.document_id;
  }
  auto found = find_document(svc, document_id);
  if (!found) return saved;
  {
    auto g = lock_document((*found)->mutex);
    if (!g) return saved;
    if (auto moved = (*found)->doc.move_to_spare(saved.error()); !moved) return saved;
  }
  return save_once(svc, owner, req);
}

}  // namespace kova::markdown_session
