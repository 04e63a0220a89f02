#include "document_session/recovery_catalogue.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <set>
#include <iostream>

#include "app/app_data.h"
#include "document_session/cache_sweep.h"
#include "document_session/ids.h"
#include "app/settings.h"
#include "document_session/search.h"
#include "platform/files.h"

namespace kova::fs_util {

std::chrono::system_clock::time_point modified_or_epoch(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                      std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

}  // namespace kova::fs_util

namespace kova::legacy_records {

namespace {

using markdown_session::RecoveryEntry;
using text_document::Result;
using text_document::SessionError;

constexpr size_t kRootEntries = 4096;
constexpr size_t kSessionEntries = 256;
constexpr size_t kDrafts = 32;
constexpr uint64_t kManifestBudget = 1 << 20;

SessionError io(const std::error_code& ec) { return SessionError::make("io-error", ec.message()); }

// "pid-nanos": two groups of decimal digits; the process id must fit 32 bits.
std::optional<pid_t> session_pid(const std::string& name) {
  const auto dash = name.find('-');
  if (dash == std::string::npos || dash == 0 || dash + 1 == name.size()) return std::nullopt;
  for (size_t i = 0; i < name.size(); ++i) {
    if (i != dash && (name[i] < '0' || name[i] > '9')) return std::nullopt;
  }
  uint32_t pid = 0;
  auto [p, ec] = std::from_chars(name.data(), name.data() + dash, pid);
  if (ec != std::errc() || p != name.data() + dash || pid == 0 || pid > INT32_MAX) return std::nullopt;
  return static_cast<pid_t>(pid);
}

using Listing = platform::FolderListing;

std::string errno_text(int err) { return platform::SysError::from_errno(err).message; }

// One unreadable thing below the root hides nothing else: it is logged and passed over.
void log_skipped(const std::string& what, const std::string& reason) {
  std::cerr << "[Recovery] 恢复资料无法读取，已跳过：" << what << ": " << reason << "\n";
}

// The kind of `name` in the folder `dir`, links not followed; 0 when it cannot be read.
mode_t entry_kind(int dir, const char* name, int& err) {
  struct stat st;
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    err = errno;
    return 0;
  }
  err = 0;
  return st.st_mode & S_IFMT;
}

struct ManifestRead {
  markdown_session::Manifest manifest;
  std::chrono::system_clock::time_point modified;
};

// The manifest of the recovery folder `name` in `dir`, or nothing when it is missing, not a
// regular file, too large, unreadable or invalid. Links are never followed, a FIFO never
// waited on, and the size is checked on the open descriptor before a byte is read.
std::optional<ManifestRead> read_manifest(int dir, const char* name, const std::filesystem::path& folder) {
  const int draft = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (draft < 0) {
    log_skipped(folder.string(), errno_text(errno));
    return std::nullopt;
  }
  platform::UniqueFd draft_fd(draft);
  const int file = ::openat(draft, "manifest.json", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) {
    if (errno != ENOENT) std::cerr << "[Recovery] 恢复元数据无法读取，已保留：" << errno_text(errno) << "\n";
    return std::nullopt;
  }
  platform::UniqueFd fd(file);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) {
    log_skipped((folder / "manifest.json").string(), errno_text(errno));
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kManifestBudget) return std::nullopt;
  auto text = platform::read_up_to(fd.get(), kManifestBudget + 1);
  if (!text) {
    log_skipped((folder / "manifest.json").string(), text.error().message);
    return std::nullopt;
  }
  if (text->size() > kManifestBudget) return std::nullopt;  // grew since the check
  auto m = records::from_json<markdown_session::Manifest>(*text);
  if (!m) {
    std::cerr << "[Recovery] 恢复元数据无效，已保留：" << m.message() << "\n";
    return std::nullopt;
  }
  return ManifestRead{std::move(*m), std::chrono::system_clock::time_point(
                                         std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                             std::chrono::seconds(st.st_mtim.tv_sec) +
                                             std::chrono::nanoseconds(st.st_mtim.tv_nsec)))};
}

// What the disk holds now, when that is no longer the draft's baseline.
std::optional<markdown_session::DiskState> disk_change(const markdown_session::Manifest& m) {
  if (!m.path) return std::nullopt;
  auto now = external::file_identity_at(*m.path);
  if (!now) return std::nullopt;
  if (now->has_value() && m.identity && **now == *m.identity && !m.legacy_unconfirmed) return std::nullopt;
  return markdown_session::DiskState{*m.path, external::identity_json(*now), m.revision, !now->has_value()};
}

// Removes a claimed session folder of a gone process when nothing in it is left to recover:
// besides its lock file it holds only recovery folders that record no unsaved edit (none ever
// committed, or everything committed was saved). Anything else, a draft that cannot be read or
// verified included, keeps the whole folder. True when the folder went.
bool remove_handled_session(int root_fd, const char* name, const std::filesystem::path& session,
                            const std::atomic<bool>& cancel) {
  auto fd = platform::open_folder(session);
  if (!fd) return false;
  Listing entries(std::move(*fd));
  if (entries.error()) return false;
  std::vector<std::string> handled;
  bool lock_file = false;
  size_t seen = 0;
  while (const char* entry = entries.next()) {
    if (++seen > kSessionEntries || cancel.load()) return false;
    int err = 0;
    const mode_t kind = entry_kind(entries.fd(), entry, err);
    if (err) return false;
    if (std::string_view(entry) == ".active" && kind == S_IFREG) {
      lock_file = true;
      continue;
    }
    if (kind != S_IFDIR || !markdown_session::is_document_id(entry)) return false;
    const std::filesystem::path folder = session / entry;
    auto read = read_manifest(entries.fd(), entry, folder);
    if (!read) return false;
    if (read->manifest.event) {
      auto changed = markdown_session::check_recovery_draft(folder, read->manifest, cancel);
      if (!changed || *changed) return false;
    }
    handled.push_back(entry);
  }
  if (entries.error() || !lock_file) return false;
  for (const auto& entry : handled) {
    if (!app_data::remove_tree(session / entry)) return false;
  }
  // The lock stays held on the open handle until the caller lets it go; a second instance that
  // meets the folder meanwhile finds it empty.
  if (::unlinkat(entries.fd(), ".active", 0) != 0) return false;
  return ::unlinkat(root_fd, name, AT_REMOVEDIR) == 0;
}

}  // namespace

Result<std::vector<RecoveryEntry>> scan_recovery_root(const std::filesystem::path& root,
                                                      const std::filesystem::path& own_session,
                                                      const std::atomic<bool>& cancel) {
  namespace fs = std::filesystem;
  std::vector<RecoveryEntry> found;
  std::error_code ec;
  const auto root_status = fs::symlink_status(root, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return io(ec);
  if (!fs::exists(root_status)) return found;
  if (!fs::is_directory(root_status)) return SessionError::make("recovery-root", "恢复目录不是普通目录");
  auto root_fd = platform::open_folder(root);
  if (!root_fd) {
    const int err = root_fd.error().code;
    if (err == ENOENT) return found;
    // Replaced by a link or a file since its status was read.
    if (err == ELOOP || err == ENOTDIR) return SessionError::make("recovery-root", "恢复目录不是普通目录");
    return SessionError::make("io-error", root_fd.error().message);
  }
  Listing sessions(std::move(*root_fd));
  if (sessions.error()) return SessionError::from_errno(sessions.error());
  size_t taken = 0;
  uint64_t budget = app_cache::kSweepBudget;
  while (const char* name = sessions.next()) {
    if (taken++ == kRootEntries) {
      std::cerr << "[Recovery] 旧会话目录达到扫描上限，剩余资料已保留\n";
      break;
    }
    if (cancel.load()) return markdown_search::task_cancelled_error();
    const fs::path session = root / name;
    int err = 0;
    const mode_t kind = entry_kind(sessions.fd(), name, err);
    if (err) {
      log_skipped(session.string(), errno_text(err));
      continue;
    }
    if (kind != S_IFDIR || markdown_session::same_path(session, own_session)) continue;
    // Named by its process, but alive only while that process holds the lock: the lock goes
    // when the process dies, also while it waits as a zombie or its process id is reused.
    if (!session_pid(name)) continue;
    auto lock = settings::check_session_directory(session);
    if (!lock) continue;
    auto guard = std::make_shared<platform::UniqueFd>(std::move(*lock));
    // A folder that cannot be listed is neither swept nor read: one line, and the rest goes on.
    auto session_fd = platform::open_folder(session);
    if (!session_fd) {
      log_skipped(session.string(), session_fd.error().message);
      continue;
    }
    if (budget > 0) {
      if (auto swept = app_cache::sweep_stale_indexes(session, budget, cancel); !swept) {
        if (cancel.load()) return markdown_search::task_cancelled_error();
        std::cerr << "[CacheCleanup] 旧索引未能完全清理，已保留剩余文件：" << swept.message() << "\n";
      }
    }
    // A crashed session with every draft handled goes, and no longer counts toward the limit:
    // folders of past crashes never pile up in front of the drafts still waiting.
    if (remove_handled_session(sessions.fd(), name, session, cancel)) {
      --taken;
      continue;
    }
    if (cancel.load()) return markdown_search::task_cancelled_error();
    if (found.size() >= kDrafts) continue;
    Listing drafts(std::move(*session_fd));
    size_t seen = 0;
    while (seen < kSessionEntries) {
      const char* draft_name = drafts.next();
      if (!draft_name) break;
      ++seen;
      if (cancel.load()) return markdown_search::task_cancelled_error();
      const fs::path folder = session / draft_name;
      const mode_t draft_kind = entry_kind(drafts.fd(), draft_name, err);
      if (err) {
        log_skipped(folder.string(), errno_text(err));
        continue;
      }
      if (draft_kind != S_IFDIR || !markdown_session::is_document_id(draft_name)) continue;
      auto read = read_manifest(drafts.fd(), draft_name, folder);
      if (!read || !read->manifest.event) continue;
      const auto& m = read->manifest;
      RecoveryEntry entry;
      auto changed = markdown_session::check_recovery_draft(folder, m, cancel);
      if (changed && !*changed) continue;
      entry.verified = changed.ok();
      if (!changed) {
        if (cancel.load()) return markdown_search::task_cancelled_error();
        std::cerr << "[Recovery] 无法完整核实草稿，保留手动恢复入口：" << changed.error().message << "\n";
      }
      entry.session_folder = session;
      entry.folder_name = draft_name;
      entry.document_path = m.path;
      entry.disk = disk_change(m);
      entry.disk_known = entry.disk.has_value();
      entry.modified = read->modified;
      entry.session_guard = guard;
      found.push_back(std::move(entry));
      if (found.size() >= kDrafts) break;
    }
    if (drafts.error()) log_skipped(session.string(), errno_text(drafts.error()));
  }
  // The root's own listing failing is the scan's failure.
  if (sessions.error()) return SessionError::from_errno(sessions.error());
  std::stable_sort(found.begin(), found.end(),
                   [](const RecoveryEntry& a, const RecoveryEntry& b) { return a.modified > b.modified; });
  return found;
}

Outcome discard_entry(const RecoveryEntry& entry) {
  namespace fs = std::filesystem;
  if (entry.legacy_draft) {
    auto lock = settings::check_session_directory(records_folder(entry.legacy_draft->data_folder));
    if (!lock) return Outcome(lock.error().message);
    return write_handled_marker(*entry.legacy_draft);
  }
  std::error_code ec;
  const fs::path root = fs::canonical(entry.session_folder, ec);
  if (ec) return Outcome(ec.message());
  const fs::path folder = fs::canonical(entry.session_folder / entry.folder_name, ec);
  if (ec) return Outcome(ec.message());
  if (!markdown_session::same_path(folder.parent_path(), root) || folder.filename() != entry.folder_name) {
    return Outcome("恢复目录身份不匹配，未清理任何资料");
  }
  if (auto s = app_data::remove_tree(folder); !s) return Outcome(s.error().message);
  return {};
}

// The earlier generation's drafts not yet handled, each staging name once; the first problem
// met goes to `note` (a drafts folder that is a link or cannot be listed replaces it).
std::vector<LegacyDraft> list_legacy_drafts(const fs::path& data_folder, std::optional<std::string>& note) {
  std::vector<LegacyDraft> kept;
  std::set<std::string> referenced, listed;
  auto problem = [&](const std::string& text) {
    if (!note) note = text;
  };
  auto keep = [&](LegacyDraft draft) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(legacy_records::record_path(draft), ec))) return;
    if (!listed.insert(draft.folder_name).second) return;
    kept.push_back(std::move(draft));
  };
  auto config = legacy_records::read_legacy_config(data_folder);
  auto records = config ? legacy_records::read_legacy_workspace(*config)
                        : Expected<std::vector<legacy_records::LegacyWorkspaceRecord>>::fail(config.message());
  if (!records) {
    problem(records.message());
  } else {
    for (const auto& record : *records) {
      const auto& tabs = record.value.at("tabs");  // an array: the reader checked it
      for (size_t i = 0; i < tabs.size(); ++i) {
        const auto& tab = tabs[i];
        if (tab.is_object()) {
          auto id = tab.find("draftId");
          if (id != tab.end() && id->is_string()) referenced.insert(id->get<std::string>());
        }
        auto draft = legacy_records::tab_draft(data_folder, record.key, i, tab);
        if (!draft) {
          problem(draft.message());
        } else if (*draft) {
          keep(std::move(**draft));
        }
      }
    }
  }
  const fs::path folder = data_folder / "drafts";
  std::error_code ec;
  const auto status = fs::symlink_status(folder, ec);
  if (fs::is_symlink(status)) {
    note = "旧草稿目录是符号链接，原资料已保留";
    return {};
  }
  fs::directory_iterator it(folder, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return kept;
    note = ec.message();
    return {};
  }
  size_t seen = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) {
      problem(ec.message());
      break;
    }
    if (seen++ == legacy_records::kDraftFiles) {
      problem("旧草稿目录超过 512 项，超出部分仍在原目录保留");
      break;
    }
    const std::string name = it->path().filename().string();
    if (!name.ends_with(".md")) continue;
    // A valid stem is ASCII, so the whole name is valid text.
    const std::string stem = name.substr(0, name.size() - 3);
    if (!legacy_records::valid_draft_id(stem) || referenced.count(stem)) continue;
    auto draft = legacy_records::read_legacy_draft(data_folder, stem, std::nullopt, stem);
    if (!draft) {
      problem(draft.message());
      continue;
    }
    keep(std::move(*draft));
  }
  return kept;
}

}  // namespace kova::legacy_records

namespace kova::markdown_session {

Result<RecoveryListing> list_recovery(MarkdownSessionService& svc, const std::atomic<bool>& cancel) {
  const fs::path root = svc.session_folder.parent_path();
  if (root.empty() || root == svc.session_folder) return SessionError::make("recovery-root", "会话目录缺少父目录");
  return list_recovery_root(root, svc.session_folder, cancel);
}

Result<RecoveryListing> list_recovery_root(const fs::path& root, const fs::path& own_session,
                                           const std::atomic<bool>& cancel) {
  auto found = legacy_records::scan_recovery_root(root, own_session, cancel);
  if (!found) return std::move(found).error();
  RecoveryListing listing;
  listing.found = std::move(*found);
  if (root.filename() != "kova-sessions" || !root.has_parent_path()) return listing;
  const fs::path data_folder = root.parent_path();
  auto drafts = legacy_records::list_legacy_drafts(data_folder, listing.legacy_note);
  const size_t current = listing.found.size();
  for (auto& draft : drafts) {
    if (cancel.load()) return SessionError::make("task-cancelled", "搜索替换任务已取消");
    // An import that got as far as its recovery folder is listed as that folder.
    const bool imported = std::any_of(listing.found.begin(), listing.found.begin() + current,
                                      [&](const RecoveryEntry& e) { return e.folder_name == draft.folder_name; });
    if (imported) continue;
    RecoveryEntry entry;
    entry.session_folder = data_folder;
    entry.folder_name = draft.folder_name;
    entry.document_path = draft.native_path;
    if (draft.native_path) {
      if (auto now = external::file_identity_at(*draft.native_path)) {
        entry.disk = DiskState{*draft.native_path, external::identity_json(*now), 1, !now->has_value()};
      }
    }
    entry.disk_known = draft.native_path.has_value();
    entry.verified = true;
    entry.modified = draft.modified;
    entry.legacy_draft = std::move(draft);
    listing.found.push_back(std::move(entry));
  }
  std::stable_sort(listing.found.begin(), listing.found.end(),
                   [](const RecoveryEntry& a, const RecoveryEntry& b) { return a.modified > b.modified; });
  return listing;
}

Result<DocumentStatus> open_recovery(MarkdownSessionService& svc, std::string_view owner, const RecoveryEntry& entry,
                                     bool as_new_file, const std::atomic<bool>& cancel) {
  auto service = lock_document(svc.service_lock);
  if (!service) return std::move(service).error();
  if (cancel.load()) return SessionError::make("request-cancelled", "恢复已取消");
  if (entry.legacy_draft) return import_legacy_draft(svc, owner, *entry.legacy_draft, as_new_file, cancel);
  if (!is_document_id(entry.folder_name)) return SessionError::make("invalid-recovery", "恢复文档身份无效");
  const fs::path here = svc.session_folder / entry.folder_name;
  struct stat st;
  if (::lstat(here.c_str(), &st) != 0) {
    if (errno != ENOENT) return SessionError::from_errno(errno);
    std::error_code ec;
    fs::create_directories(svc.session_folder, ec);
    if (ec) return SessionError::make("io-error", ec.message());
    // One rename: the draft is either still in the ended session or wholly here.
    if (auto s = platform::rename_no_replace(entry.session_folder / entry.folder_name, here); !s) {
      return SessionError::make("io-error", s.error().message);
    }
  }
  return restore(svc, owner, entry.folder_name, as_new_file);
}

Result<void> dismiss_recovery(MarkdownSessionService& svc, const RecoveryEntry& entry) {
  auto service = lock_document(svc.service_lock);
  if (!service) return std::move(service).error();
  {
    auto g = lock_registry(svc.documents_mutex);
    if (!g) return std::move(g).error();
    if (svc.documents.count(entry.folder_name)) {
      return SessionError::make("recovery-active", "草稿正在文档中使用，未删除恢复资料");
    }
  }
  if (auto r = legacy_records::discard_entry(entry); !r) {
    return SessionError::make("recovery-dismiss", r.message());
  }
  return {};
}

}  // namespace kova::markdown_session
