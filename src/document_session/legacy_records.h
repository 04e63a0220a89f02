// The earlier generation's records in the data folder: its `config.json` (settings held as JSON
// text, workspace records with their tabs), its `drafts` folder of unsaved texts, and the
// handled markers ("<staging name>.done" in `kova-legacy-records`) of drafts already restored
// or discarded. The earlier files are only read, never changed; every input is bounded before
// it is used.
//
//   auto config = legacy_records::read_legacy_config(data_folder);
//   auto records = legacy_records::read_legacy_workspace(*config);
//   for (tab of each record) legacy_records::tab_draft(data_folder, record.key, index, tab);
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/outcome.h"
#include "i18n/i18n_message.h"

namespace kova::legacy_records {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

inline constexpr uint64_t kConfigBudget = 16ULL << 20;   // 16 MiB
inline constexpr uint64_t kRestoreBudget = 256ULL << 20;  // 256 MiB
inline constexpr size_t kWorkspaceRecords = 512;
inline constexpr size_t kWorkspaceTabs = 512;
inline constexpr size_t kDraftFiles = 512;

struct LegacyWorkspaceRecord {
  std::string key;  // "workspaceTabs" or "workspaceTabs:..."
  Json value;
  uint64_t updated_at = 0;
};

// A tab text held in the configuration itself.
struct InlineSource {
  std::string record_key;
  std::string digest;  // SHA-256 hex of the text when listed
  size_t tab_index = 0;
  bool operator==(const InlineSource&) const = default;
};
// A file in `drafts`, as it was when listed.
struct FileSource {
  fs::path path;
  uint64_t size = 0;
  int64_t modified_ns = 0;
  bool operator==(const FileSource&) const = default;
};

struct LegacyDraft {
  fs::path data_folder;
  std::string folder_name;  // staging name: the recovery folder an import creates
  std::string title;
  std::optional<fs::path> native_path;
  std::variant<InlineSource, FileSource> source;
  std::chrono::system_clock::time_point modified;
  bool operator==(const LegacyDraft&) const = default;
};

// `config.json` of the data folder; JSON null when it does not exist.
Expected<Json> read_legacy_config(const fs::path& data_folder);
// The same with the refusal as a message in the reader's words: a file that is not valid JSON
// names the line and column a reader of the file counts (characters, from 1), a special file
// is refused unread, never a reader library's own text.
BasicResult<Json, LocalizedMessage> read_legacy_config_message(const fs::path& data_folder);
// Where the text stops being JSON, given the 0-based byte offset of the first byte that does not
// fit: the line and the column in characters, both from 1.
std::pair<size_t, size_t> text_position(std::string_view text, size_t offset);
// app.settings.<key>.value_json parsed; JSON null when any step is absent or not text.
Expected<Json> setting_value(const Json& config, std::string_view key);
// The workspace records, ascending by key, then stably by `updated_at`.
Expected<std::vector<LegacyWorkspaceRecord>> read_legacy_workspace(const Json& config);
// An absolute path of at most 8192 bytes, made canonical when it resolves.
std::optional<fs::path> native_path(const Json& value);
// An absolute path ("/" first) of at most 8192 bytes, kept as written: a link in it is never
// resolved away, and the library's path key folds "//" and "/./" itself.
std::optional<fs::path> legacy_path(const Json& value);
// 1 to 96 ASCII letters, digits, '-' and '_': never a path outside `drafts`.
bool valid_draft_id(std::string_view id);
std::string staging_name(std::string_view key);

// The draft a workspace tab holds: none, inline text, or its draft file.
Expected<std::optional<LegacyDraft>> tab_draft(const fs::path& data_folder, const std::string& record_key,
                                               size_t tab_index, const Json& tab);
Expected<LegacyDraft> read_legacy_draft(const fs::path& data_folder, std::string_view id,
                                        std::optional<fs::path> native, std::string title);

fs::path records_folder(const fs::path& data_folder);
fs::path record_path(const LegacyDraft& draft);
// Writes "1\n" to the draft's marker through the atomic writer; a marker is never removed.
Outcome write_handled_marker(const LegacyDraft& draft);

// Writes the draft's text to `sink_fd` after checking it is still what was listed; the bytes
// written, or the message.
Expected<uint64_t> restore_legacy_draft(const LegacyDraft& draft, int sink_fd, const std::atomic<bool>& cancel);
// Copies in 64 KiB chunks, refusing more than 256 MiB in all.
Expected<uint64_t> copy_bounded(int source_fd, int sink_fd, const std::atomic<bool>& cancel);
Expected<uint64_t> copy_inline_draft(std::string_view text, int sink_fd, const std::atomic<bool>& cancel);

}  // namespace kova::legacy_records
