// Opening a file or an initial text into a new recovery folder, and rebuilding a document from
// a recovery folder left behind (with the rename and save intents a crash may have left).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <system_error>
#include <vector>

#include "app/atomic_file.h"
#include "document_session/ids.h"
#include "document_session/service.h"
#include "platform/files.h"
#include "text_document/chunk_reader.h"
#include "text_document/markdown_codec.h"

namespace kova::markdown_session {

namespace {

SessionError io(int err) { return SessionError::from_errno(err); }
SessionError source_changed() { return SessionError::make("source-changed", "文件在读取期间发生变化，请重新打开"); }

// A regular file within the budget; anything else (a FIFO or a device would block the
// service, a huge file would fill the recovery folder) is refused before it is read.
Result<void> check_openable(const struct stat& st, uint64_t budget) {
  if (!S_ISREG(st.st_mode)) return SessionError::make("open-failed", "打开分段文档失败：不是普通文件");
  if (static_cast<uint64_t>(st.st_size) > budget) {
    return SessionError::make("open-failed", "打开分段文档失败：文件超过 " + std::to_string(budget >> 20) +
                                                  " MiB，无法作为文档打开");
  }
  return {};
}

Result<void> write_all_fd(int fd, const char* p, size_t n) {
  if (auto s = platform::write_all(fd, std::string_view(p, n)); !s) {
    return SessionError::make("io-error", s.error().message);
  }
  return {};
}

struct CopiedSource {
  records::BaselineIdentity identity;
  records::MarkdownSourceMap map;
  // Opened while the copy still runs (copy_source_behind): the Original buffer over the opened
  // file, and the copy that moves it onto "raw".
  std::shared_ptr<text_document::SegmentedDocument> original;
  std::shared_ptr<SourceCopy> copy;
};

// The opened file and "raw" once their bytes are copied: the same file throughout, all of it
// copied. Starts the write-back of "raw" (only started: a folder without any edit is never
// offered for recovery, so the copy has to be on the disk only before the first change is
// published, MarkdownDocument::make_source_durable, by which time it has mostly happened).
Result<void> check_copied(const fs::path& canonical, int src, int dst, const records::BaselineIdentity& first,
                          uint64_t copied, uint64_t budget) {
  if (copied > budget) return source_changed();
  (void)::sync_file_range(dst, 0, 0, SYNC_FILE_RANGE_WRITE);
  auto again = external::read_file_identity(canonical, src);
  if (!again) return std::move(again).error();
  auto reopened = external::read_file_identity_at(canonical);
  if (!reopened) return std::move(reopened).error();
  if (!(*again == first) || !(*reopened == first) || copied != first.physical_len) return source_changed();
  return {};
}

// Copies the file into `raw` and checks that it stayed the same file meanwhile. The encoding is
// read from the file itself while the kernel copies it, on a thread of its own: both reads lie
// between the two identity checks, so they saw the same bytes, and the open waits for one pass
// over the file instead of two.
Result<CopiedSource> copy_source(const fs::path& canonical, const fs::path& raw, const fs::path& working,
                                 uint64_t budget) {
  platform::UniqueFd src(::open(canonical.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!src.valid()) return io(errno);
  struct stat st {};
  if (::fstat(src.get(), &st) != 0) return io(errno);
  if (auto c = check_openable(st, budget); !c) return std::move(c).error();
  auto first = external::read_file_identity(canonical, src.get());
  if (!first) return std::move(first).error();
  platform::UniqueFd dst(::open(raw.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!dst.valid()) return io(errno);
  // Every return below waits for the detection: the future of an async launch joins when dropped.
  const auto detect = [&canonical, &working] { return markdown_codec::detect_encoding(canonical, working); };
  std::future<Result<records::MarkdownSourceMap>> detected;
  try {
    detected = std::async(std::launch::async, detect);
  } catch (const std::system_error&) {
    // No thread to spare: the detection runs after the copy.
  }
  // In the kernel (a reflink where the file system shares extents): opening costs about what
  // reading the file once does.
  auto copied_or = platform::copy_file_bytes(src.get(), dst.get(), budget + 1);
  if (!copied_or) return SessionError::make("io-error", copied_or.error().message);
  const uint64_t copied = *copied_or;
  if (copied > budget) return source_changed();
  auto map = detected.valid() ? detected.get() : detect();
  if (auto c = check_copied(canonical, src.get(), dst.get(), *first, copied, budget); !c) return std::move(c).error();
  if (!map) return std::move(map).error();
  if (auto s = dst.close(); !s) return SessionError::make("io-error", s.error().message);
  return CopiedSource{std::move(*first), std::move(*map), nullptr, nullptr};
}

// The copy behind an open: the descriptors and what the checks compare with.
struct CopyBehind {
  fs::path canonical;
  fs::path raw;
  platform::UniqueFd src;
  platform::UniqueFd dst;
  records::BaselineIdentity first;
  uint64_t budget = 0;
  // The buffer that reads the opened file until the copy is done: its descriptor is moved onto
  // "raw" then.
  std::shared_ptr<const text_document::SegmentedDocument> reader;
  std::function<void()> before;
};

Result<void> run_copy_behind(CopyBehind& job) {
  if (job.before) job.before();
  auto copied = platform::copy_file_bytes(job.src.get(), job.dst.get(), job.budget + 1);
  if (!copied) return SessionError::make("io-error", copied.error().message);
  if (auto c = check_copied(job.canonical, job.src.get(), job.dst.get(), job.first, *copied, job.budget); !c) return c;
  // "raw" takes the opened file's last-write time, so the buffer's recorded length and time
  // hold for it too and no read in flight tells the two files apart.
  struct stat st {};
  if (::fstat(job.src.get(), &st) != 0) return io(errno);
  const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
  if (::futimens(job.dst.get(), times) != 0) return io(errno);
  if (auto s = job.dst.close(); !s) return SessionError::make("io-error", s.error().message);
  auto opened = platform::open_single_link(job.raw, O_RDONLY);
  if (!opened) return SessionError::make("io-error", opened.error().message);
  auto stamp = text_document::file_stamp(opened->get());
  if (!stamp) return std::move(stamp).error();
  if (stamp->first != job.reader->file_length() || stamp->second != job.reader->modified()) return source_changed();
  // One step for every reader: a read before it sees the opened file, a read after it "raw",
  // and both hold the same bytes.
  if (::dup3(opened->get(), job.reader->fd(), O_CLOEXEC) < 0) return io(errno);
  return {};
}

// Opens a large file with its copy into `raw` left to run behind the open: the encoding is
// read here (the open waits for that pass over the file), the Original buffer reads the opened
// file, and the returned copy moves it onto `raw` once the copy has been checked. A copy that
// finds no thread runs here, and its failure fails the open.
Result<CopiedSource> copy_source_behind(const fs::path& canonical, const fs::path& raw, const fs::path& working,
                                        uint64_t budget, std::function<void()> before) {
  auto job = std::make_shared<CopyBehind>();
  job->canonical = canonical;
  job->raw = raw;
  job->budget = budget;
  job->before = std::move(before);
  job->src = platform::UniqueFd(::open(canonical.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!job->src.valid()) return io(errno);
  struct stat st {};
  if (::fstat(job->src.get(), &st) != 0) return io(errno);
  if (auto c = check_openable(st, budget); !c) return std::move(c).error();
  auto first = external::read_file_identity(canonical, job->src.get());
  if (!first) return std::move(first).error();
  job->first = *first;
  job->dst = platform::UniqueFd(::open(raw.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!job->dst.valid()) return io(errno);
  auto map = markdown_codec::detect_encoding(canonical, working);
  if (!map) return std::move(map).error();
  // The buffer's own descriptor onto the same file (never the copy's, whose checks read it).
  platform::UniqueFd own(::open(canonical.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!own.valid()) return io(errno);
  struct stat now {};
  if (::fstat(own.get(), &now) != 0) return io(errno);
  if (now.st_dev != st.st_dev || now.st_ino != st.st_ino) return source_changed();
  auto stamp = text_document::file_stamp(own.get());
  if (!stamp) return std::move(stamp).error();
  if (stamp->first != first->physical_len) return source_changed();
  auto reader = std::make_shared<text_document::SegmentedDocument>(own.release(), 0, stamp->first, stamp->second);
  std::shared_ptr<text_document::SegmentedDocument> original;
  if (map->encoding == SourceEncoding::Utf8 || map->encoding == SourceEncoding::Utf8Bom) {
    const int fd = ::fcntl(reader->fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return io(errno);
    original = std::make_shared<text_document::SegmentedDocument>(fd, map->bom_len, stamp->first, stamp->second);
    reader = original;
  } else {
    auto decoded = document_files::open_for_read(working, 0);
    if (!decoded) return std::move(decoded).error();
    (*decoded)->set_source(reader);
    original = *decoded;
  }
  job->reader = reader;
  auto copy = std::make_shared<SourceCopy>();
  if (!copy->start([job] { return run_copy_behind(*job); })) {
    if (auto r = run_copy_behind(*job); !r) return std::move(r).error();
    copy.reset();
  }
  return CopiedSource{std::move(*first), std::move(*map), std::move(original), std::move(copy)};
}

Result<void> write_initial_text(const fs::path& raw, const std::string& text) {
  platform::UniqueFd dst(::open(raw.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!dst.valid()) return io(errno);
  if (auto w = write_all_fd(dst.get(), text.data(), text.size()); !w) return w;
  if (auto s = platform::sync_file(dst.get()); !s) return SessionError::make("io-error", s.error().message);
  if (auto s = dst.close(); !s) return SessionError::make("io-error", s.error().message);
  return {};
}

Result<std::shared_ptr<text_document::SegmentedDocument>> open_original(const fs::path& folder,
                                                                       const records::MarkdownSourceMap& map) {
  return document_files::open_original(folder / "raw", folder / "working", map);
}

// Another document of the same file: its owner check decides, and without allow_duplicate the
// caller's own document is the answer.
Result<std::optional<DocumentStatus>> same_file_document(MarkdownSessionService& svc, std::string_view owner,
                                                         const fs::path& path, bool skip_closed,
                                                         bool allow_duplicate) {
  auto cells = registered_documents(svc);
  if (!cells) return std::move(cells).error();
  for (auto& cell : *cells) {
    auto g = lock_document(cell->mutex);
    if (!g) return std::move(g).error();
    const MarkdownDocument& doc = cell->doc;
    if (skip_closed && doc.closed) continue;
    if (!doc.manifest.path || !same_path(*doc.manifest.path, path)) continue;
    if (auto c = doc.check_open_owner(owner); !c) return std::move(c).error();
    if (!allow_duplicate) return std::optional<DocumentStatus>(doc.status());
  }
  return std::optional<DocumentStatus>();
}

// The files a restore reads besides the records: the source within the open budget, the
// decoded text and the added text within what a text of that budget can grow to.
Result<void> check_text_files(const fs::path& folder, uint64_t open_budget) {
  const uint64_t text_budget = open_budget > UINT64_MAX / 2 ? UINT64_MAX : 2 * open_budget;
  if (auto c = check_recovery_file(folder / "raw", open_budget, kRecoveryFileTooLarge); !c) return c;
  if (struct stat st {}; ::lstat((folder / "working").c_str(), &st) == 0) {
    if (auto c = check_recovery_file(folder / "working", text_budget, kRecoveryFileTooLarge); !c) return c;
  }
  if (struct stat st {}; ::lstat((folder / "added").c_str(), &st) == 0) {
    if (auto c = check_recovery_file(folder / "added", text_budget, kRecoveryFileTooLarge); !c) return c;
  }
  return {};
}

Result<void> write_first_manifest(const fs::path& folder, const Manifest& manifest) {
  auto json = records::try_to_json(manifest);
  if (!json) return SessionError::make("manifest-serialize", json.message());
  auto fd = platform::create_new_file(folder / "manifest.json", 0644);
  if (!fd) return SessionError::make("manifest-write", fd.error().message);
  if (auto w = platform::write_all(fd->get(), *json); !w) return SessionError::make("manifest-write", w.error().message);
  if (auto c = fd->close(); !c) return SessionError::make("manifest-write", c.error().message);
  return {};
}

Result<bool> exists_no_follow(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return io(errno);
}

Result<void> remove_file(const fs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return io(errno);
  return {};
}

Result<DocumentStatus> open_in(MarkdownSessionService& svc, std::string_view owner, const fs::path& base,
                               const fs::path* path, const std::optional<std::string>& initial_text, bool spare);

void attach_spare(MarkdownSessionService& svc, MarkdownDocument& doc) {
  doc.spare_folder = svc.spare_folder;
  doc.moved_to_spare = svc.recovery_moved;
}

}  // namespace

Result<DocumentStatus> open(MarkdownSessionService& svc, std::string_view owner, std::optional<fs::path> path,
                            std::optional<std::string> initial_text, bool allow_duplicate) {
  auto service = lock_document(svc.service_lock);
  if (!service) return std::move(service).error();
  if (path.has_value() == initial_text.has_value()) {
    return SessionError::make("invalid-open", "打开文档必须且只能指定路径或初始正文");
  }
  fs::path canonical;
  if (path) {
    std::error_code ec;
    canonical = fs::canonical(*path, ec);
    if (ec) return SessionError::make("io-error", ec.message());
    struct stat st {};
    if (::stat(canonical.c_str(), &st) != 0) return io(errno);
    if (auto c = check_openable(st, svc.open_budget); !c) return std::move(c).error();
    auto same = same_file_document(svc, owner, canonical, false, allow_duplicate);
    if (!same) return std::move(same).error();
    if (*same) return **same;
    // A save of this file cut short by the end of its process may have left its temporary file.
    atomic_file::remove_stale_temp_siblings(canonical);
  }
  auto opened = open_in(svc, owner, svc.session_folder, path ? &canonical : nullptr, initial_text, false);
  if (opened || !svc.spare_folder || !recovery_write_failure(opened.error())) return opened;
  // The session folder cannot take a new recovery folder (full, read-only): the document
  // opens with its recovery in the spare folder.
  auto spare = svc.spare_folder();
  if (!spare) return opened;
  auto again = open_in(svc, owner, *spare, path ? &canonical : nullptr, initial_text, true);
  if (!again) return opened;
  if (svc.recovery_moved) svc.recovery_moved(opened.error().message);
  return again;
}

namespace {

Result<DocumentStatus> open_in(MarkdownSessionService& svc, std::string_view owner, const fs::path& base,
                               const fs::path* path, const std::optional<std::string>& initial_text, bool spare) {
  const fs::path& canonical = path ? *path : fs::path();
  const std::string id = unique_name("md");
  const fs::path folder = base / id;
  {
    std::error_code ec;
    fs::create_directories(base, ec);
    if (ec) return SessionError::make("io-error", ec.message());
    if (::mkdir(folder.c_str(), 0700) != 0) return io(errno);
  }
  RecoveryFolderGuard armed(folder, true);
  const fs::path raw = folder / "raw";
  std::optional<records::BaselineIdentity> identity;
  std::optional<records::MarkdownSourceMap> source_map;
  std::shared_ptr<text_document::SegmentedDocument> opened_original;
  std::shared_ptr<SourceCopy> source_copy;
  if (path) {
    struct stat st {};
    const bool behind = ::stat(canonical.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) >= svc.copy_behind_from;
    auto copied = behind ? copy_source_behind(canonical, raw, folder / "working", svc.open_budget, svc.before_copy_behind)
                         : copy_source(canonical, raw, folder / "working", svc.open_budget);
    if (!copied) return std::move(copied).error();
    identity = std::move(copied->identity);
    source_map = std::move(copied->map);
    opened_original = std::move(copied->original);
    source_copy = std::move(copied->copy);
  } else {
    if (auto w = write_initial_text(raw, *initial_text); !w) return std::move(w).error();
    auto decoded = markdown_codec::decode_to_utf8(raw, folder / "working", SourceEncoding::Utf8);
    if (!decoded) return std::move(decoded).error();
    source_map = std::move(*decoded);
  }
  const records::MarkdownSourceMap& map = *source_map;
  auto original = opened_original ? Result<std::shared_ptr<text_document::SegmentedDocument>>(opened_original)
                                  : open_original(folder, map);
  if (!original) return std::move(original).error();
  auto added = text_document::AddedStore::open(folder / "added");
  if (!added) return std::move(added).error();
  auto journal = history::HistoryJournal::open(folder / "history");
  if (!journal) return std::move(journal).error();

  auto cell = std::make_shared<DocumentCell>();
  MarkdownDocument& doc = cell->doc;
  doc.manifest.document_id = id;
  doc.manifest.source_map = map;
  if (path) doc.manifest.path = canonical;
  doc.manifest.identity = identity;
  doc.folder = folder;
  doc.owner = std::string(owner);
  doc.journal = std::move(*journal);
  doc.guard.set_folder(folder);
  attach_spare(svc, doc);
  doc.in_spare = spare;
  doc.tree = PieceTree{*original, *added, 0, piece_tree::new_root(map.utf8_len)};
  doc.source_unsynced = path != nullptr;
  doc.source_copy = std::move(source_copy);
  doc.saved_tree = doc.tree;
  // Not flushed: a folder whose manifest names no change is never offered for recovery, and a
  // flush here would wait for the whole copy of the file to reach the disk. The first change
  // replaces it durably (make_source_durable, then the atomic writer).
  if (auto w = write_first_manifest(folder, doc.manifest); !w) return std::move(w).error();
  DocumentStatus status = doc.status();
  status.copy_behind = doc.source_copy != nullptr;
  {
    auto g = lock_registry(svc.documents_mutex);
    if (!g) return std::move(g).error();
    svc.documents[id] = cell;
  }
  armed.set_remove(false);
  return status;
}

}  // namespace

Result<DocumentStatus> restore(MarkdownSessionService& svc, std::string_view owner, const std::string& document_id,
                               bool as_new_file) {
  if (!is_document_id(document_id)) return SessionError::make("invalid-recovery", "恢复文档身份无效");
  if (auto cell = find_document(svc, document_id)) {
    auto g = lock_document((*cell)->mutex);
    if (!g) return std::move(g).error();
    if (auto c = (*cell)->doc.check_open_owner(owner); !c) return std::move(c).error();
    return (*cell)->doc.status();
  }
  const fs::path folder = svc.session_folder / document_id;
  {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
      if (errno == ENOENT) return SessionError::make("recovery-missing", "文档恢复资料已不存在");
      return io(errno);
    }
    if (!S_ISDIR(st.st_mode)) return SessionError::make("recovery-corrupt", "文档恢复资料不是普通目录");
  }
  auto manifest_text = read_recovery_file(folder / "manifest.json", kRecordFileBudget, kRecoveryFileTooLarge);
  if (!manifest_text) return std::move(manifest_text).error();
  auto parsed = records::from_json<Manifest>(*manifest_text);
  if (!parsed) return SessionError::recovery_corrupt(parsed.message());
  Manifest manifest = std::move(*parsed);
  if (manifest.version != 1 || manifest.document_id != document_id) {
    return SessionError::make("recovery-version", "恢复资料版本不匹配");
  }
  auto rename_intent = recover_pending_rename(folder, manifest);
  if (!rename_intent) return std::move(rename_intent).error();

  if (auto c = check_text_files(folder, svc.open_budget); !c) return std::move(c).error();
  auto original = open_original(folder, manifest.source_map);
  if (!original) return std::move(original).error();
  auto added = text_document::AddedStore::open(folder / "added");
  if (!added) return std::move(added).error();

  std::optional<std::string> notice;
  std::optional<NodeRef> saved_root;
  const fs::path pending = folder / "pending-save.json";
  auto has_pending = exists_no_follow(pending);
  if (!has_pending) return std::move(has_pending).error();
  if (*has_pending) {
    auto text = read_recovery_file(pending, kIntentBudget, "保存意图较大，请手动恢复检查");
    if (!text) return std::move(text).error();
    auto intent = records::from_json<records::PendingSave>(*text);
    if (!intent) return SessionError::save_recovery_corrupt(intent.message());
    auto completed =
        completed_save_point(folder, manifest, *intent, PieceTree{*original, *added, 0, nullptr}, svc.open_budget);
    if (!completed) return std::move(completed).error();
    if (*completed) {
      auto id = external::read_file_identity_at(intent->path);
      if (!id) return std::move(id).error();
      manifest.identity = std::move(*id);
      manifest.path = intent->path;
      manifest.saved_tree = intent->saved_tree;
      manifest.legacy_unconfirmed = false;
      saved_root = std::move(**completed);
    } else if (!manifest.path || !same_path(intent->path, *manifest.path)) {
      notice = "保存意图指向的文件不是文档的文件，已忽略：" + external::path_text(intent->path);
    }
  }
  if (as_new_file) {
    manifest.path.reset();
    manifest.identity.reset();
    manifest.legacy_unconfirmed = false;
  }
  if (manifest.path) {
    auto same = same_file_document(svc, owner, *manifest.path, true, true);
    if (!same) return std::move(same).error();
    // A save cut short by the crash that left this folder may have left its temporary file.
    atomic_file::remove_stale_temp_siblings(*manifest.path);
  }
  auto journal = history::HistoryJournal::open(folder / "history");
  if (!journal) return std::move(journal).error();
  // Records of the ended process are held to the budget of a folder left by others; a record
  // over it is a damaged journal, not an allocation of whatever its length field claims.
  if (auto l = (*journal)->limit_earlier_records(history::kInspectionRecordLimit); !l) return std::move(l).error();
  auto working = (*journal)->replay_to(piece_tree::new_root(manifest.source_map.utf8_len), manifest.event);
  if (!working) return std::move(working).error();
  if (!saved_root && manifest.saved_tree) {
    auto root = read_save_point(folder, *manifest.saved_tree, kSavePointBudget);
    if (!root) return std::move(root).error();
    saved_root = std::move(*root);
  }
  if (!saved_root) saved_root = piece_tree::new_root(manifest.source_map.utf8_len);
  PieceTree tree{*original, *added, manifest.revision, std::move(*working)};
  PieceTree saved{*original, *added, 0, std::move(*saved_root)};
  {
    text_document::SnapshotReader reader(tree);
    if (auto c = markdown_codec::encode_for_write(reader, nullptr, SourceEncoding::Utf8); !c) {
      return std::move(c).error();
    }
  }
  if (auto raw = platform::open_regular(folder / "raw", O_RDONLY); !raw) {
    return SessionError::make("io-error", raw.error().message);
  }
  bool dirty = true;
  if (!manifest.legacy_unconfirmed) {
    std::atomic<bool> never{false};
    auto same = PieceTree::same_text(tree, saved, never);
    if (!same) return std::move(same).error();
    dirty = !*same;
  }
  auto cell = std::make_shared<DocumentCell>();
  MarkdownDocument& doc = cell->doc;
  doc.manifest = std::move(manifest);
  doc.folder = folder;
  doc.owner = std::string(owner);
  doc.journal = std::move(*journal);
  doc.guard.set_folder(folder);
  attach_spare(svc, doc);
  doc.notice = notice;
  doc.tree = std::move(tree);
  doc.saved_tree = std::move(saved);
  doc.dirty = dirty;
  if (auto w = doc.write_manifest(); !w) return std::move(w).error();
  if (*rename_intent) {
    if (auto r = remove_file(**rename_intent); !r) return std::move(r).error();
  }
  if (auto r = remove_file(pending); !r) return std::move(r).error();
  DocumentStatus status = doc.status();
  auto g = lock_registry(svc.documents_mutex);
  if (!g) return std::move(g).error();
  svc.documents[document_id] = cell;
  return status;
}

Result<Spelling> rename_spelling_on_disk(const fs::path& old_path, const fs::path& new_path) {
  fs::path prefix;
  auto a = old_path.begin(), b = new_path.begin();
  for (; a != old_path.end() && b != new_path.end() && *a == *b; ++a, ++b) prefix /= *a;
  if (a == old_path.end() || b == new_path.end()) return Spelling::Undetermined;
  std::error_code ec;
  bool has_old = false, has_new = false;
  fs::directory_iterator it(prefix.empty() ? fs::path(".") : prefix, ec);
  if (ec) return SessionError::make("io-error", ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return SessionError::make("io-error", ec.message());
    const auto name = it->path().filename().native();
    if (name == a->native()) has_old = true;
    if (name == b->native()) has_new = true;
  }
  if (has_new && !has_old) return Spelling::New;
  if (has_old && !has_new) return Spelling::Old;
  return Spelling::Undetermined;
}

std::optional<fs::path> rebase_path(const fs::path& path, const fs::path& old_prefix, const fs::path& new_prefix) {
  auto p = path.begin();
  for (auto q = old_prefix.begin(); q != old_prefix.end(); ++q, ++p) {
    if (p == path.end() || *p != *q) return std::nullopt;
  }
  fs::path out = new_prefix;
  for (; p != path.end(); ++p) out /= *p;
  return out;
}

Result<std::optional<fs::path>> recover_pending_rename(const fs::path& folder, Manifest& manifest) {
  using Out = std::optional<fs::path>;
  const fs::path intent_path = folder / "pending-rename.json";
  auto present = exists_no_follow(intent_path);
  if (!present) return std::move(present).error();
  if (!*present) return Out();
  auto text = read_recovery_file(intent_path, kRecordFileBudget, kRecoveryFileTooLarge);
  if (!text) return std::move(text).error();
  auto intent = records::from_json<records::RenameIntent>(*text);
  if (!intent) return SessionError::make("rename-recovery-corrupt", intent.message());
  if (!manifest.path || (!same_path(*manifest.path, intent->old_path) && !same_path(*manifest.path, intent->new_path))) {
    return SessionError::make("rename-recovery-conflict", "重命名意图与文档路径不一致，恢复资料已保留");
  }
  auto probe = [&](const fs::path& p) -> Result<std::optional<BaselineIdentity>> {
    auto e = exists_no_follow(p);
    if (!e) return std::move(e).error();
    if (!*e) return std::optional<BaselineIdentity>();
    auto id = external::read_file_identity_at(p);
    if (!id) return std::move(id).error();
    return std::optional<BaselineIdentity>(std::move(*id));
  };
  auto old_id = probe(intent->old_path);
  if (!old_id) return std::move(old_id).error();
  auto new_id = probe(intent->new_path);
  if (!new_id) return std::move(new_id).error();
  auto matches = [&](const std::optional<BaselineIdentity>& id) {
    return id && id->file_id && intent->observed.file_id && *id->file_id == *intent->observed.file_id;
  };
  const bool old_match = matches(*old_id), new_match = matches(*new_id);
  const SessionError undecided = SessionError::make("rename-recovery-conflict", "无法确定文件重命名状态，恢复资料已保留");
  bool choose_new = false;
  if (old_match && new_match) {
    auto spelling = rename_spelling_on_disk(intent->old_path, intent->new_path);
    if (!spelling) return std::move(spelling).error();
    if (*spelling == Spelling::Undetermined) return undecided;
    choose_new = *spelling == Spelling::New;
  } else if (new_match || old_match) {
    choose_new = new_match;
  } else {
    return undecided;
  }
  const fs::path chosen = choose_new ? intent->new_path : intent->old_path;
  const auto& chosen_id = choose_new ? *new_id : *old_id;
  manifest.path = chosen;
  if (intent->baseline_unchanged && chosen_id && external::same_file(intent->observed, *chosen_id)) {
    manifest.identity = *chosen_id;
  } else if (manifest.identity) {
    manifest.identity->path = external::path_text(chosen);
  }
  return Out(intent_path);
}

Result<void> clear_rename_intent(const MarkdownDocument& doc) {
  const fs::path intent = doc.folder / "pending-rename.json";
  auto present = exists_no_follow(intent);
  if (!present) return std::move(present).error();
  if (!*present) return {};
  if (auto w = doc.write_manifest(); !w) return w;
  return remove_file(intent);
}

}  // namespace kova::markdown_session
