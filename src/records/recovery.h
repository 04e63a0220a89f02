// Recovery records of a document's recovery folder: the manifest, the save
// intent, the rename intent, the baseline identity and its fingerprint, source
// maps and piece lists (saved-tree files).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/api.h"
#include "records/history.h"
#include "records/piece.h"
#include "records/source_map.h"

namespace kova::records {

// Identity of a file on disk as last read or written.
struct BaselineIdentity {
  std::string path;  // text; invalid units replaced by U+FFFD when taken
  uint64_t physical_len = 0;
  uint64_t modified_nanos = 0;
  std::optional<std::string> file_id;       // key left out when absent
  std::optional<std::string> change_stamp;  // key left out when absent
  bool operator==(const BaselineIdentity&) const = default;
};

// 64 lower-case hex digits of SHA-256 over the identity's compact text ("null" when absent).
std::string identity_fingerprint(const std::optional<BaselineIdentity>& identity);

struct Manifest {
  bool legacy_unconfirmed = false;  // key left out when false
  bool derived = false;
  uint32_t version = 1;
  std::string document_id;
  std::optional<std::filesystem::path> path;
  std::optional<BaselineIdentity> identity;
  MarkdownSourceMap source_map;
  uint64_t revision = 0;
  std::optional<uint64_t> event;
  std::optional<uint64_t> undo;
  std::optional<uint64_t> redo;
  std::optional<MarkdownSelection> selection;
  std::optional<std::string> saved_tree;
  std::vector<InlineTemplate> inline_templates;  // key left out when empty
  bool operator==(const Manifest&) const = default;
};

struct PendingSave {
  std::filesystem::path path;
  std::string saved_tree;
  std::array<uint8_t, 32> digest{};
  bool operator==(const PendingSave&) const = default;
};

struct RenameIntent {
  std::filesystem::path old_path;
  std::filesystem::path new_path;
  BaselineIdentity observed;
  bool baseline_unchanged = false;
  bool operator==(const RenameIntent&) const = default;
};

// The accepted form of a saved-tree file name read back from a record: at
// least 6 bytes, "saved-" first, only ASCII letters, digits and '-'.
bool saved_tree_name_valid(std::string_view name);

}  // namespace kova::records

KOVA_RECORD_READ_API(kova::records::Manifest);
KOVA_RECORD_TRY_WRITE_API(kova::records::Manifest);
KOVA_RECORD_FILE_API(kova::records::Manifest);
KOVA_RECORD_READ_API(kova::records::PendingSave);
KOVA_RECORD_TRY_WRITE_API(kova::records::PendingSave);
KOVA_RECORD_FILE_API(kova::records::PendingSave);
KOVA_RECORD_READ_API(kova::records::RenameIntent);
KOVA_RECORD_TRY_WRITE_API(kova::records::RenameIntent);
KOVA_RECORD_FILE_API(kova::records::RenameIntent);
KOVA_RECORD_READ_API(kova::records::BaselineIdentity);
KOVA_RECORD_WRITE_API(kova::records::BaselineIdentity);
KOVA_RECORD_READ_API(kova::records::MarkdownSourceMap);
KOVA_RECORD_WRITE_API(kova::records::MarkdownSourceMap);
KOVA_RECORD_READ_API(kova::records::SourceEncoding);
KOVA_RECORD_READ_API(kova::records::Piece);
KOVA_RECORD_WRITE_API(kova::records::Piece);
KOVA_RECORD_READ_API(kova::records::PieceSource);
KOVA_RECORD_WRITE_API(kova::records::PieceSource);
KOVA_RECORD_READ_API(std::vector<kova::records::Piece>);
KOVA_RECORD_WRITE_API(std::vector<kova::records::Piece>);
KOVA_RECORD_FILE_API(std::vector<kova::records::Piece>);
