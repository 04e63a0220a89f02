/*
 * Puts saved documents, HTML pages, PDF and Word exports on disk by filling a temporary file next
 * to the target and renaming it into place once its content is flushed. Each writer follows the
 * same path: `TempFile::create`, write through its descriptor, `sync_and_close`, then one of the
 * commits. An early return at any step destroys the `TempFile`, which deletes the temporary file
 * and leaves the target as it was. Failures travel up as text, with a prefix for the step in most
 * cases. The state shared between calls is the clock record in `temp_sibling_name`, guarded by a
 * mutex.
 */
#include "app/document_export.h"

#include <cerrno>
#include <ctime>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "common/utf8.h"

namespace kova::document_export {

namespace {

// `std::to_string` has no overload for 128-bit integers, so the digits are taken from the low end
// and put in front: 105 gives "5", "05", "105". Zero needs its own case because the loop would
// leave the text empty.
std::string u128_text(unsigned __int128 v) {
  if (v == 0) return "0";
  std::string out;
  while (v > 0) {
    out.insert(out.begin(), char('0' + int(v % 10)));
    v /= 10;
  }
  return out;
}

// A clock set before 1970 gives 0, since a negative second count would wrap to a huge unsigned
// value.
unsigned __int128 now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  if (ts.tv_sec < 0) return 0;
  return static_cast<unsigned __int128>(ts.tv_sec) * 1000000000u +
         static_cast<unsigned __int128>(ts.tv_nsec);
}

std::string with_error(const char* prefix, const std::string& message) {
  return std::string(prefix) + message;
}

// Each prefix ends with its own colon, so `with_error` appends the reason with no separator.
constexpr const char* kCreateFailed = "创建临时保存文件失败：";
constexpr const char* kWriteFailed = "写入临时保存文件失败：";
constexpr const char* kSyncFailed = "同步临时保存文件失败：";
constexpr const char* kSaveFailed = "保存文件失败：";

// The temporary sibling from creation to rename; deleted unless committed.
class TempFile {
 public:
  static Expected<TempFile> create(const fs::path& target) {
    TempFile t;
    t.target_ = resolve_write_target(target);
    fs::path folder = t.target_.parent_path();
    if (folder.empty()) folder = ".";
    // The temporary file shares the resolved target's folder, because a rename can't cross file
    // systems.
    t.path_ = temp_sibling_path(folder, t.target_);
    auto fd = platform::create_new_file(t.path_, 0666);
    if (!fd) return Expected<TempFile>::fail(with_error(kCreateFailed, fd.error().message));
    t.fd_ = std::move(fd).value();
    // Set only once the file exists, so a failed creation never deletes a file of that name made
    // by someone else.
    t.created_ = true;
    // The new file keeps the permission bits of the file it replaces.
    struct stat st;
    // Without a regular file at the target there are no bits to copy, and the new file keeps the
    // mode it was created with.
    if (::stat(t.target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (::fchmod(t.fd_.get(), st.st_mode & 07777) != 0) {
        return Expected<TempFile>::fail(
            with_error(kWriteFailed, platform::SysError::from_errno(errno).message));
      }
    }
    return t;
  }

  TempFile() = default;
  TempFile(TempFile&&) = default;
  TempFile& operator=(TempFile&&) = default;
  ~TempFile() { discard(); }

  int fd() const { return fd_.get(); }
  const fs::path& target() const { return target_; }
  const fs::path& path() const { return path_; }

  void discard() {
    fd_.reset();
    if (created_) ::unlink(path_.c_str());
    created_ = false;
  }

  // Flush to the disk and close.
  Outcome sync_and_close() {
    // The sync must come before the rename; otherwise a crash could leave the target's name on
    // content that never reached the disk. `fd()` is of no use after this call, so all writing has
    // to be finished.
    if (auto s = platform::sync_file(fd_.get()); !s) {
      return with_error(kSyncFailed, s.error().message);
    }
    if (auto s = fd_.close(); !s) return with_error(kSyncFailed, s.error().message);
    return {};
  }

  Outcome commit_replace() {
    if (auto s = replace_file(path_, target_); !s) return with_error(kSaveFailed, s.error().message);
    // After the rename the temporary name is gone, so the destructor has nothing to delete. On
    // failure the flag stays set and the file is removed.
    created_ = false;
    return {};
  }

  Outcome commit_no_replace() {
    if (auto s = move_file(path_, target_); !s) return with_error(kSaveFailed, s.error().message);
    created_ = false;
    return {};
  }

 private:
  fs::path target_;
  fs::path path_;
  platform::UniqueFd fd_;
  // True while a file at `path_` still has to be deleted by `discard`.
  bool created_ = false;
};

}  // namespace

// With pid 42, "notes.md" at time 500 gives ".notes.md.42.500.tmp", and a second call at 500 gives
// ".notes.md.42.500.1.tmp". `repeats` is never reset and `last_ns` never goes down, so names stay
// distinct within the process even when the clock steps back.
std::string temp_sibling_name(const fs::path& target, uint64_t pid, unsigned __int128 ns) {
  static std::mutex mutex;
  static unsigned __int128 last_ns = 0;
  static uint64_t repeats = 0;
  std::string name = target.filename().string();
  if (name.empty() || !utf8::is_valid(name)) name = "document.md";
  std::string counter;
  {
    std::lock_guard lock(mutex);
    if (ns <= last_ns) {
      counter = "." + std::to_string(++repeats);
    } else {
      last_ns = ns;
    }
  }
  return "." + name + "." + std::to_string(pid) + "." + u128_text(ns) + counter + ".tmp";
}

fs::path temp_sibling_path(const fs::path& folder, const fs::path& target) {
  return folder / temp_sibling_name(target, static_cast<uint64_t>(::getpid()), now_ns());
}

platform::Status replace_file(const fs::path& from, const fs::path& to) {
  return platform::replace_file(from, to);
}

platform::Status move_file(const fs::path& from, const fs::path& to) {
  return platform::rename_no_replace(from, to);
}

fs::path resolve_write_target(const fs::path& target) {
  fs::path p = target;
  // The hop limit ends a cycle of links; the path reached by then is returned.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(p, ec)) || ec) return p;
    fs::path next = fs::read_symlink(p, ec);
    if (ec) return p;
    // A relative link counts from the folder holding the link: /a/x pointing to ../b/y becomes
    // /a/../b/y.
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
  return p;
}

Outcome write_atomically(const fs::path& target, std::string_view bytes) {
  auto temp = TempFile::create(target);
  if (!temp) return Outcome(temp.message());
  if (auto s = platform::write_all(temp->fd(), bytes); !s) {
    return with_error(kWriteFailed, s.error().message);
  }
  if (auto r = temp->sync_and_close(); !r) return r;
  return temp->commit_replace();
}

Outcome write_document_source(const fs::path& target, const SourceWriter& write_text,
                              const SourceChecks& checks) {
  auto temp = TempFile::create(target);
  if (!temp) return Outcome(temp.message());
  if (auto e = write_text(temp->fd())) return with_error(kWriteFailed, *e);
  // The checks run after the text is written and before the target is touched, so a change
  // made meanwhile by another program still stops the save.
  if (checks.external_change) {
    if (auto e = checks.external_change(target)) return with_error(kWriteFailed, *e);
  }
  if (checks.identity_matches && !checks.skip_identity_check) {
    auto fd = platform::open_file(target, O_RDONLY);
    // A target that can't be opened, for example because it was deleted, is reported as changed
    // too.
    if (!fd || !checks.identity_matches(fd->get(), target)) {
      return with_error(kWriteFailed, kChangedOnDisk);
    }
  }
  if (auto r = temp->sync_and_close(); !r) return r;
  return temp->commit_replace();
}

Outcome write_source_copy(const fs::path& target, const SourceWriter& write_text) {
  auto temp = TempFile::create(target);
  if (!temp) return Outcome(temp.message());
  if (auto e = write_text(temp->fd())) return with_error(kWriteFailed, *e);
  if (auto r = temp->sync_and_close(); !r) return r;
  // An existing target is refused only here, by the rename itself, so no file created during the
  // writing can be overwritten.
  return temp->commit_no_replace();
}

platform::Status BufferedWriter::write(std::string_view bytes) {
  constexpr size_t kCapacity = 8192;
  if (buffer_.size() + bytes.size() > kCapacity) {
    if (auto s = flush(); !s) return s;
  }
  // A block this large has already forced out whatever was buffered, so writing it directly keeps
  // the byte order. With 8000 bytes held, 300 more cause a flush and are then buffered.
  if (bytes.size() >= kCapacity) return platform::write_all(fd_, bytes);
  buffer_.append(bytes);
  return {};
}

platform::Status BufferedWriter::flush() {
  if (buffer_.empty()) return {};
  auto s = platform::write_all(fd_, buffer_);
  // The buffer is emptied even after a failed write, so the error is returned once and the caller
  // must stop on it.
  buffer_.clear();
  return s;
}

Outcome write_html_file(const fs::path& target, const HtmlExport& job) {
  auto temp = TempFile::create(target);
  if (!temp) return Outcome(temp.message());
  BufferedWriter writer(temp->fd());
  if (job.write_page) {
    if (auto e = job.write_page(writer)) return with_error(kWriteFailed, *e);
  }
  if (job.check_deadline) {
    if (auto e = job.check_deadline()) return with_error(kWriteFailed, *e);
  }
  // The last bytes of the page may still be in the buffer, so this must precede the sync. The
  // deadline is checked on both sides because the write itself takes time.
  if (auto s = writer.flush(); !s) return with_error(kWriteFailed, s.error().message);
  if (job.check_deadline) {
    if (auto e = job.check_deadline()) return with_error(kWriteFailed, *e);
  }
  if (auto r = temp->sync_and_close(); !r) return r;
  // The last chance to stop: a cancellation seen here still leaves the old file in place.
  if (job.cancelled && job.cancelled->load()) return Outcome(kStaleWindow);
  return temp->commit_replace();
}

Outcome write_export_file(const fs::path& target, const ExportJob& job) {
  auto temp = TempFile::create(target);
  if (!temp) return Outcome(temp.message());
  auto deadline = [&]() -> std::optional<std::string> {
    return job.check_deadline ? job.check_deadline() : std::nullopt;
  };
  if (job.kind == ExportJob::Kind::Pdf) {
    if (!job.assemble_pdf) return with_error(kWriteFailed, "PDF 生成器不可用");
    auto pdf = job.assemble_pdf();
    if (!pdf) return with_error(kWriteFailed, pdf.message());
    // The size is checked before the first byte is written.
    if (pdf->size() > kPdfBudget) {
      return with_error(kWriteFailed, "PDF 超过 128 MiB，已有输出文件未改动。");
    }
    std::string_view rest = *pdf;
    while (!rest.empty()) {
      if (auto e = deadline()) return with_error(kWriteFailed, *e);
      // `substr` shortens the last piece to what is left, so a body of two and a half pieces takes
      // three writes, with a deadline check before each.
      auto piece = rest.substr(0, kExportPiece);
      if (auto s = platform::write_all(temp->fd(), piece); !s) {
        return with_error(kWriteFailed, s.error().message);
      }
      rest.remove_prefix(piece.size());
    }
  } else {
    if (!job.write_docx) return with_error(kWriteFailed, "Word 生成器不可用");
    // The Word writer fills the descriptor by itself, so the deadline is checked only once it
    // returns.
    if (auto e = job.write_docx(temp->fd())) return with_error(kWriteFailed, *e);
    if (auto e = deadline()) return with_error(kWriteFailed, *e);
  }
  if (auto r = temp->sync_and_close(); !r) return r;
  if (auto e = deadline()) return Outcome(*e);
  return temp->commit_replace();
}

}  // namespace kova::document_export
