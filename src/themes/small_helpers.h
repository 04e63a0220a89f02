// Three small checks that other subsystems call: whether a draft's document file changed
// since the draft was written, the file names tried for the image uploader's program, and
// whether a table insertion range lies in raw HTML outside a container's body.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/recovery.h"

namespace kova::legacy_records {

struct ChangedFile {
  std::string path;
  uint8_t flag = 0;
  std::string identity;  // fingerprint of the current identity (of "null" when missing)
  uint64_t number = 0;
  bool missing = false;
  bool operator==(const ChangedFile&) const = default;
};

// Nothing when the file still has the recorded identity (or both are missing), or when its
// identity cannot be read; otherwise the entry for the recovery list.
std::optional<ChangedFile> changed_file_entry(const std::string& path, uint8_t flag, bool force,
                                              const std::optional<records::BaselineIdentity>& recorded,
                                              uint64_t number);

}  // namespace kova::legacy_records

namespace kova::image_upload {

// The base path with its last component's extension set to each of the three extensions.
std::vector<std::filesystem::path> candidate_paths(const std::filesystem::path& base,
                                                   const std::vector<std::string>& extensions);
// The program the uploader command's first word names: a word with an extension as written;
// a bare name looked up along the absolute entries of `path_env` (":"-separated; empty and
// relative entries are never searched); otherwise the word itself. Programs here have no
// extension, so each base is tried as it is; the first regular, executable file wins, and
// without one the word is used as written.
std::filesystem::path find_program(std::string_view word, const std::optional<std::string>& path_env);
// The uploader command on the search path: the first absolute entry of `path_env` holding a
// regular, executable file of that name; none when no entry holds one.
std::optional<std::filesystem::path> command_on_path(std::string_view command,
                                                     const std::optional<std::string>& path_env);

}  // namespace kova::image_upload

namespace kova::table_insert {

struct NamedSpan {
  std::string name;
  uint64_t start = 0, end = 0;
};
struct HtmlContainer {
  uint64_t start = 0, end = 0, body_start = 0, body_end = 0;
};

// True when the range meets an "html" span that no container's body holds.
bool html_outside_body(const std::vector<NamedSpan>& spans, const std::vector<HtmlContainer>& containers,
                       uint64_t range_start, uint64_t range_end);

}  // namespace kova::table_insert
