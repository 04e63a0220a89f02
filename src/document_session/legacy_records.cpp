/*
 * Lists unsaved texts recorded by an earlier generation of the data folder and later copies a
 * chosen one to a descriptor. Control runs from the parsed configuration to its workspace records,
 * then from each tab to an optional LegacyDraft. That value carries no text, only where the text
 * lies and a fingerprint of it: a digest for inline text, size and modification time for a file.
 * Restoring therefore reads the source again and refuses it when the fingerprint no longer
 * matches. The same fingerprint goes into the staging name, which also names the handled marker,
 * so changed text counts as a new draft.
 */
#include "document_session/legacy_records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <system_error>

#include <unicode/utf8.h>

#include "common/utf8_char.h"
#include "common/white_space.h"
#include "app/atomic_file.h"
#include "platform/files.h"
#include "records/digest.h"
#include "records/recovery.h"

namespace kova::legacy_records {

namespace {

constexpr size_t kPathBytes = 8192;
constexpr size_t kTitleChars = 256;
constexpr size_t kDraftIdChars = 96;
constexpr size_t kChunk = 65536;
constexpr const char* kUntitled = "旧版未命名草稿";
constexpr const char* kDraftChanged = "旧草稿已变化，请重启后重新检查恢复记录";

std::string errno_text(int err) { return std::generic_category().message(err); }

// Whole nanoseconds, so two stamps compare exactly: 2 s and 5 ns give 2000000005.
int64_t mtime_ns(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

std::chrono::system_clock::time_point time_of(int64_t ns) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(ns)));
}

// Inline drafts have no file of their own, so the configuration's modification time stands in for
// theirs. A failed stat yields the clock's epoch, not an error.
std::chrono::system_clock::time_point config_time(const fs::path& data_folder) {
  struct stat st {};
  if (::stat((data_folder / "config.json").c_str(), &st) != 0) return {};
  return time_of(mtime_ns(st));
}

Expected<Json> parse(std::string_view text) {
  try {
    return Json::parse(text);
  } catch (const Json::parse_error& e) {
    return Expected<Json>::fail(e.what());
  }
}

// Accepts null and returns null for a non-object or an absent key, so calls can be nested along a
// path and checked once at the end. The pointer refers into the given object and lives only as
// long as it does.
const Json* member(const Json* object, std::string_view key) {
  if (!object || !object->is_object()) return nullptr;
  auto it = object->find(key);
  return it == object->end() ? nullptr : &*it;
}

// The unsigned test comes first so that a value above the int64_t range is accepted without being
// read as a signed number.
bool non_negative_integer(const Json& v) {
  return v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0);
}

// The first `count` code points (JSON strings are valid UTF-8).
std::string first_chars(const std::string& text, size_t count) {
  int32_t i = 0;
  const auto len = static_cast<int32_t>(text.size());
  for (size_t n = 0; n < count && i < len; ++n) {
    UChar32 c;
    // Moves i past one whole code point, so the cut below never splits a multi-byte character.
    // Text shorter than the count is returned whole.
    U8_NEXT(text.data(), i, len, c);
  }
  return text.substr(0, static_cast<size_t>(i));
}

// The loop behind both copy functions. `next` fills the buffer and returns the byte count, with 0
// meaning the end. Cancellation is looked at before each chunk, so a chunk already being written
// is finished first. On failure, whatever was written earlier stays in the sink; discarding it is
// up to the caller.
Expected<uint64_t> copy_chunks(const std::atomic<bool>& cancel, int sink_fd,
                               const std::function<Expected<size_t>(char*, size_t)>& next) {
  std::string buf(kChunk, '\0');
  uint64_t total = 0;
  for (;;) {
    if (cancel.load()) return Expected<uint64_t>::fail("旧草稿恢复已取消，原记录仍保留");
    auto n = next(buf.data(), buf.size());
    if (!n) return Expected<uint64_t>::fail(n.message());
    if (*n == 0) return total;
    total += *n;
    // Checked before the write, so the sink never receives more than the budget. Exactly 256 MiB
    // passes; the chunk that brings the first byte beyond it is refused whole.
    if (total > kRestoreBudget) return Expected<uint64_t>::fail("旧草稿或磁盘保存点超过 256 MiB，原文件已保留");
    if (auto w = platform::write_all(sink_fd, std::string_view(buf.data(), *n)); !w) {
      return Expected<uint64_t>::fail(w.error().message);
    }
  }
}

}  // namespace

Expected<Json> read_legacy_config(const fs::path& data_folder) {
  auto read = read_legacy_config_message(data_folder);
  if (!read) return Expected<Json>::fail(read.error().to_zh_cn_text());
  return std::move(read).value();
}

BasicResult<Json, LocalizedMessage> read_legacy_config_message(const fs::path& data_folder) {
  using Out = BasicResult<Json, LocalizedMessage>;
  // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO; the type check on
  // the open descriptor then refuses it.
  platform::UniqueFd fd(::open((data_folder / "config.json").c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) {
    // A missing file is a normal state and gives JSON null, which the readers below treat as
    // having no settings and no records.
    if (errno == ENOENT) return Json();
    return Out(LocalizedMessage::raw(errno_text(errno)));
  }
  // A FIFO would read as empty and a folder not at all: neither is a settings file.
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Out(LocalizedMessage::raw(errno_text(errno)));
  if (!S_ISREG(st.st_mode)) return Out(LocalizedMessage::make("session.legacyConfigNotFile"));
  // Asking for one byte more than the budget tells a file of exactly 16 MiB, which is accepted,
  // from a larger one without reading the rest.
  auto bytes = platform::read_up_to(fd.get(), kConfigBudget + 1);
  if (!bytes) return Out(LocalizedMessage::raw(bytes.error().message));
  if (bytes->size() > kConfigBudget) return Out(LocalizedMessage::make("session.legacyConfigLarge"));
  if (bytes->empty()) return Out(LocalizedMessage::make("session.legacyConfigEmpty"));
  try {
    return Json::parse(*bytes);
  } catch (const Json::parse_error& e) {
    // The reader's byte count includes the byte it stopped on.
    const size_t offset = e.byte > 0 ? std::min<size_t>(e.byte - 1, bytes->size()) : 0;
    const auto [line, column] = text_position(*bytes, offset);
    return Out(LocalizedMessage::make("session.legacyConfigNotJson")
                   .with_count_arg("line", line)
                   .with_count_arg("column", column));
  }
}

std::pair<size_t, size_t> text_position(std::string_view text, size_t offset) {
  // An offset past the end reports the position just after the last character.
  offset = std::min(offset, text.size());
  size_t line = 1, column = 1;
  for (size_t i = 0; i < offset; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++line;
      column = 1;
    } else if (!utf8::is_continuation(c)) {  // a UTF-8 continuation byte adds no character
      ++column;
    }
  }
  return {line, column};
}

// The setting is JSON stored as text inside JSON, hence the second parse. Callers must tell the
// two outcomes apart: null means nothing usable is stored, a failure means text is there but does
// not parse.
Expected<Json> setting_value(const Json& config, std::string_view key) {
  const Json* text = member(member(member(member(&config, "app"), "settings"), key), "value_json");
  if (!text || !text->is_string()) return Json();
  auto json = parse(text->get_ref<const std::string&>());
  if (!json) return Expected<Json>::fail("旧版 " + std::string(key) + " 记录无效：" + json.message());
  return json;
}

// Merges two places that hold workspace records into one map by key, then checks and orders them.
// One bad record fails the whole read, so a caller never gets a partial list.
Expected<std::vector<LegacyWorkspaceRecord>> read_legacy_workspace(const Json& config) {
  using Out = Expected<std::vector<LegacyWorkspaceRecord>>;
  std::map<std::string, LegacyWorkspaceRecord> by_key;
  if (const Json* settings = member(member(&config, "app"), "settings"); settings && settings->is_object()) {
    for (auto it = settings->begin(); it != settings->end(); ++it) {
      const std::string& key = it.key();
      if (key != "workspaceTabs" && !key.starts_with("workspaceTabs:")) continue;
      auto value = setting_value(config, key);
      if (!value) return Out::fail(value.message());
      const Json* stamp = member(&it.value(), "updated_at");
      // A missing or unusable stamp becomes 0, which sorts the record before the stamped ones.
      const uint64_t updated = stamp && non_negative_integer(*stamp) ? stamp->get<uint64_t>() : 0;
      by_key[key] = LegacyWorkspaceRecord{key, std::move(*value), updated};
    }
  }
  if (const Json* stored = member(member(&config, "workspace"), "settings"); stored && stored->is_object()) {
    for (auto it = stored->begin(); it != stored->end(); ++it) {
      const std::string key = "workspaceTabs:" + it.key();
      // A record already found under app.settings wins over one with the same key here. These
      // records take stamp 0, and their value is used directly, without a second parse.
      if (!by_key.count(key)) by_key[key] = LegacyWorkspaceRecord{key, it.value(), 0};
    }
  }
  if (by_key.size() > kWorkspaceRecords) return Out::fail("旧版工作区记录过多，原记录已保留");
  std::vector<LegacyWorkspaceRecord> records;
  size_t tabs = 0;
  for (auto& [key, record] : by_key) {
    const Json* list = member(&record.value, "tabs");
    if (!list || !list->is_array()) return Out::fail("旧版工作区缺少标签列表，原记录已保留");
    if (const Json* version = member(&record.value, "version"); version && non_negative_integer(*version)) {
      const uint64_t v = version->get<uint64_t>();
      // Versions 1 to 4 are accepted, so 0 and 5 both stop the read; a record without a version
      // passes.
      if (v < 1 || v > 4) return Out::fail("无法识别旧版工作区版本，原记录已保留");
    }
    // The limit covers the tabs of all records together: 300 in one and 213 in another make 513
    // and are refused. `list` points into the record, so it must be used before the move below.
    tabs += list->size();
    if (tabs > kWorkspaceTabs) return Out::fail("旧版工作区超过 512 个标签记录，原记录已保留");
    records.push_back(std::move(record));
  }
  // The map yields records in key order and the sort is stable, so equal stamps stay in key order
  // and the result is the same on every run.
  std::stable_sort(records.begin(), records.end(),
                   [](const auto& a, const auto& b) { return a.updated_at < b.updated_at; });
  return records;
}

std::optional<fs::path> native_path(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string_view text = white_space::trim(value.get_ref<const std::string&>());
  // A NUL would cut the path short at every system call: another file than the one named.
  if (text.size() > kPathBytes || text.find('\0') != std::string_view::npos) return std::nullopt;
  const fs::path path(text);
  if (!path.is_absolute()) return std::nullopt;
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  // A path that does not resolve, such as that of a deleted file, is kept as written, so the tab
  // still counts as having a native path.
  return ec ? path : canonical;
}

// Unlike native_path, this neither trims the text nor touches the disk, so a leading space makes
// the path invalid.
std::optional<fs::path> legacy_path(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  // A NUL would cut the path short at every system call: another file than the one named.
  if (text.size() > kPathBytes || text.find('\0') != std::string::npos) return std::nullopt;
  if (text.empty() || text.front() != '/') return std::nullopt;
  return fs::path(text);
}

// Without '.' and '/' in the alphabet, the id plus ".md" can only name a direct child of the
// drafts folder.
bool valid_draft_id(std::string_view id) {
  if (id.empty() || id.size() > kDraftIdChars) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// Hashing turns a key with any characters or length into a name of fixed length that is usable as
// a single path component.
std::string staging_name(std::string_view key) { return "md-legacy-" + records::sha256_hex(key); }

// Inline text is considered first, and the draft file only when the inline text does not qualify.
// A dirty tab qualifies even with empty text, since clearing a document is an edit too; a clean
// tab qualifies only with non-empty text and no native path. A clean tab with a path and no draft
// id yields no draft.
Expected<std::optional<LegacyDraft>> tab_draft(const fs::path& data_folder, const std::string& record_key,
                                               size_t tab_index, const Json& tab) {
  using Out = Expected<std::optional<LegacyDraft>>;
  const Json* path_value = member(&tab, "nativePath");
  std::optional<fs::path> native = path_value ? native_path(*path_value) : std::nullopt;
  const Json* name = member(&tab, "fileName");
  std::string title = name && name->is_string() && !name->get_ref<const std::string&>().empty()
                          ? first_chars(name->get<std::string>(), kTitleChars)
                          : std::string(kUntitled);
  const Json* markdown = member(&tab, "markdown");
  const Json* dirty = member(&tab, "dirty");
  const bool is_dirty = dirty && dirty->is_boolean() && dirty->get<bool>();
  if (markdown && markdown->is_string() &&
      (is_dirty || (!native && !markdown->get_ref<const std::string&>().empty()))) {
    const std::string digest = records::sha256_hex(markdown->get_ref<const std::string&>());
    const Json* id = member(&tab, "id");
    const std::string tab_id =
        id && id->is_string() ? id->get<std::string>() : record_key + ":" + std::to_string(tab_index);
    LegacyDraft draft;
    draft.data_folder = data_folder;
    draft.folder_name = staging_name("inline:" + tab_id + ":" + digest);
    draft.title = std::move(title);
    draft.native_path = std::move(native);
    draft.source = InlineSource{record_key, digest, tab_index};
    draft.modified = config_time(data_folder);
    return std::optional<LegacyDraft>(std::move(draft));
  }
  const Json* draft_id = member(&tab, "draftId");
  if (draft_id && draft_id->is_string() && !draft_id->get_ref<const std::string&>().empty()) {
    auto draft = read_legacy_draft(data_folder, draft_id->get_ref<const std::string&>(), std::move(native),
                                   std::move(title));
    if (!draft) return Out::fail(draft.message());
    return std::optional<LegacyDraft>(std::move(*draft));
  }
  return std::optional<LegacyDraft>();
}

// Takes only the file's metadata; the content is first read by restore_legacy_draft. The id is
// checked before any path is built from it.
Expected<LegacyDraft> read_legacy_draft(const fs::path& data_folder, std::string_view id,
                                        std::optional<fs::path> native, std::string title) {
  using Out = Expected<LegacyDraft>;
  if (!valid_draft_id(id)) return Out::fail("旧草稿标识无效，未读取目录外文件");
  const fs::path drafts = data_folder / "drafts";
  struct stat st {};
  // lstat on the draft file declines to follow only the last path component, so a link in place of
  // the folder needs its own check.
  if (::lstat(drafts.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return Out::fail("旧草稿目录是符号链接，原资料已保留");
  const fs::path file = drafts / (std::string(id) + ".md");
  if (::lstat(file.c_str(), &st) != 0) {
    return Out::fail("旧草稿 " + std::string(id) + " 无法读取：" + errno_text(errno));
  }
  // Only a regular file: a link may lead anywhere, and a FIFO would block the restore.
  if (!S_ISREG(st.st_mode)) return Out::fail("旧草稿不是普通文件");
  // Times before 1970 are clamped to 0 for the staging name only. The source below keeps the exact
  // value, because the restore compares it for equality.
  const int64_t ns = std::max<int64_t>(mtime_ns(st), 0);
  LegacyDraft draft;
  draft.data_folder = data_folder;
  draft.folder_name =
      staging_name("draft:" + std::string(id) + ":" + std::to_string(st.st_size) + ":" + std::to_string(ns));
  draft.title = std::move(title);
  draft.native_path = std::move(native);
  draft.source = FileSource{file, static_cast<uint64_t>(st.st_size), mtime_ns(st)};
  draft.modified = time_of(mtime_ns(st));
  return draft;
}

fs::path records_folder(const fs::path& data_folder) { return data_folder / "kova-legacy-records"; }

fs::path record_path(const LegacyDraft& draft) {
  return records_folder(draft.data_folder) / (draft.folder_name + ".done");
}

// May be repeated: an existing folder is no error for create_directories, and the marker's content
// is the same each time.
Outcome write_handled_marker(const LegacyDraft& draft) {
  const fs::path marker = record_path(draft);
  if (!marker.has_parent_path()) return Outcome("旧记录标记目录无效");
  std::error_code ec;
  fs::create_directories(marker.parent_path(), ec);
  if (ec) return Outcome(ec.message());
  return atomic_file::write_atomically(marker, "1\n");
}

Expected<uint64_t> copy_bounded(int source_fd, int sink_fd, const std::atomic<bool>& cancel) {
  return copy_chunks(cancel, sink_fd, [&](char* dst, size_t cap) -> Expected<size_t> {
    for (;;) {
      const ssize_t n = ::read(source_fd, dst, cap);
      if (n >= 0) return static_cast<size_t>(n);
      // A read interrupted by a signal is tried again; other errors end the copy.
      if (errno != EINTR) return Expected<size_t>::fail(errno_text(errno));
    }
  });
}

Expected<uint64_t> copy_inline_draft(std::string_view text, int sink_fd, const std::atomic<bool>& cancel) {
  size_t at = 0;
  return copy_chunks(cancel, sink_fd, [&](char* dst, size_t cap) -> Expected<size_t> {
    // Once `at` reaches the end, n is 0, which copy_chunks takes as the end. Empty text thus
    // succeeds with 0 bytes written.
    const size_t n = std::min(cap, text.size() - at);
    std::copy_n(text.data() + at, n, dst);
    at += n;
    return n;
  });
}

// The descriptor stays the caller's and is not closed here. On a failure it may already hold part
// of the text, since the last checks on a file run after the copy, so its content counts only when
// this returns a value.
Expected<uint64_t> restore_legacy_draft(const LegacyDraft& draft, int sink_fd, const std::atomic<bool>& cancel) {
  using Out = Expected<uint64_t>;
  if (const auto* in = std::get_if<InlineSource>(&draft.source)) {
    auto config = read_legacy_config(draft.data_folder);
    if (!config) return Out::fail(config.message());
    auto records = read_legacy_workspace(*config);
    if (!records) return Out::fail(records.message());
    const Json* text = nullptr;
    for (const auto& r : *records) {
      if (r.key != in->record_key) continue;
      const Json* tabs = member(&r.value, "tabs");
      // The index was taken at listing time, so it is checked against the present list. If tabs
      // have moved since, another tab's text may be picked up here, and the digest comparison
      // below catches that.
      if (tabs && in->tab_index < tabs->size()) text = member(&(*tabs)[in->tab_index], "markdown");
    }
    if (!text || !text->is_string()) return Out::fail("旧内嵌草稿已不存在");
    const std::string& markdown = text->get_ref<const std::string&>();
    if (records::sha256_hex(markdown) != in->digest) return Out::fail("旧内嵌草稿已变化，请重启后重新检查恢复记录");
    return copy_inline_draft(markdown, sink_fd, cancel);
  }
  const auto& file = std::get<FileSource>(draft.source);
  struct stat before {};
  if (::lstat(file.path.c_str(), &before) != 0) return Out::fail(errno_text(errno));
  struct stat folder {};
  const bool linked_folder = ::lstat(file.path.parent_path().c_str(), &folder) == 0 && S_ISLNK(folder.st_mode);
  // Compares with the listing, so a draft edited since then is refused before it is opened.
  if (linked_folder || !S_ISREG(before.st_mode) || static_cast<uint64_t>(before.st_size) != file.size ||
      mtime_ns(before) != file.modified_ns) {
    return Out::fail(kDraftChanged);
  }
  if (file.size > kRestoreBudget) return Out::fail("旧草稿超过 256 MiB，原文件已保留");
  // The name may have been replaced since the lstat above: O_NOFOLLOW refuses a link and
  // O_NONBLOCK keeps a FIFO from blocking the open.
  platform::UniqueFd fd(::open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.valid()) return Out::fail(errno_text(errno));
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) return Out::fail(errno_text(errno));
  // Ties the open descriptor to the state just checked by name; the bytes below are read through
  // this descriptor.
  if (opened.st_size != before.st_size || mtime_ns(opened) != mtime_ns(before)) {
    return Out::fail("旧草稿在打开时发生变化，原记录仍保留");
  }
  auto copied = copy_bounded(fd.get(), sink_fd, cancel);
  if (!copied) return copied;
  struct stat after {};
  if (::lstat(file.path.c_str(), &after) != 0) return Out::fail(errno_text(errno));
  // The byte count catches a file that shrank while it was read, and the second lstat catches a
  // rewrite of the same length through its modification time.
  if (*copied != file.size || after.st_size != before.st_size || mtime_ns(after) != mtime_ns(before)) {
    return Out::fail("旧草稿在读取期间变化，未导入不完整内容");
  }
  return copied;
}

}  // namespace kova::legacy_records
