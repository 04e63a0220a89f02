/*
 * Independent helpers that keep no state between calls. changed_file_entry compares a file's
 * present identity with a recorded one. find_program settles words that need no lookup and passes
 * bare names to command_on_path, which tests each absolute folder on disk. html_outside_body is
 * pure interval arithmetic on the spans and containers it is given.
 */
#include "themes/small_helpers.h"

#include <sys/stat.h>
#include <unistd.h>

#include "document_session/external.h"

namespace kova {

std::optional<legacy_records::ChangedFile> legacy_records::changed_file_entry(
    const std::string& path, uint8_t flag, bool force, const std::optional<records::BaselineIdentity>& recorded,
    uint64_t number) {
  // Two levels of optional: an empty outer one means the identity could not be read, an empty
  // inner one that the file is missing.
  auto current = external::file_identity_at(path);
  if (!current) return std::nullopt;
  // Two missing files compare equal here and give no entry. `force` skips this comparison but not
  // the read failure above.
  if (!force && *current == recorded) return std::nullopt;
  return ChangedFile{path, flag, external::identity_json(*current), number, !current->has_value()};
}

namespace {
// The extension of a last component: the text after its last dot, unless that dot opens it.
bool has_extension(const std::filesystem::path& p) {
  // "a.txt" and "a." count as having an extension, ".profile" does not. ".." does, since its last
  // dot is at position 1.
  const std::string name = p.filename().string();
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && dot != 0;
}

bool executable_file(const std::filesystem::path& p) {
  struct stat st;
  // Folders often carry the execute bit too, so the regular file test is needed. stat follows
  // symbolic links, so a link to a program passes.
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}
}  // namespace

std::vector<std::filesystem::path> image_upload::candidate_paths(const std::filesystem::path& base,
                                                                 const std::vector<std::string>& extensions) {
  std::vector<std::filesystem::path> out;
  const std::string name = base.filename().string();
  for (const auto& ext : extensions) {
    // Such a path has no file name to extend, so the base is repeated and the result still has one
    // entry per extension.
    if (name.empty() || name == "..") {
      out.push_back(base);
      continue;
    }
    std::filesystem::path p = base;
    if (has_extension(base)) {
      p.replace_extension(ext);
    } else {
      // Extensions are expected without their dot: with "sh", "bin/tool" becomes "bin/tool.sh" and
      // "bin/tool.py" also becomes "bin/tool.sh".
      p += "." + ext;
    }
    out.push_back(p);
  }
  return out;
}

std::optional<std::filesystem::path> image_upload::command_on_path(std::string_view command,
                                                                   const std::optional<std::string>& path_env) {
  if (command.empty() || !path_env) return std::nullopt;
  std::string_view rest = *path_env;
  for (;;) {
    const size_t colon = rest.find(':');
    // Without a further colon this takes the rest of the text, so the last entry is tested before
    // the loop ends.
    const std::string_view entry = rest.substr(0, colon);
    // An empty or relative entry would search the current folder: never.
    if (!entry.empty() && entry.front() == '/') {
      // Joining with an absolute command would discard the entry; find_program passes on only
      // words without a folder part.
      std::filesystem::path candidate = std::filesystem::path(entry) / command;
      if (executable_file(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

std::filesystem::path image_upload::find_program(std::string_view word, const std::optional<std::string>& path_env) {
  const std::filesystem::path program(word);
  if (program.empty() || has_extension(program) || word.ends_with('.')) return program;
  if (program.has_parent_path()) return program;
  return command_on_path(word, path_env).value_or(program);
}

bool table_insert::html_outside_body(const std::vector<NamedSpan>& spans, const std::vector<HtmlContainer>& containers,
                                     uint64_t range_start, uint64_t range_end) {
  // An empty or reversed range is treated as a caret at range_start.
  const bool caret = range_start >= range_end;
  if (caret) range_end = range_start;
  for (const auto& span : spans) {
    if (span.name != "html") continue;
    // Spans are half-open: for a span 10..20 a caret at 10 meets it and one at 20 does not, nor
    // does a range 5..10.
    const bool meets = caret ? span.start <= range_start && range_start < span.end
                             : span.start < range_end && range_start < span.end;
    if (!meets) continue;
    bool covered = false;
    for (const auto& c : containers) {
      // Only a container with exactly the span's bounds counts. Its body includes both ends, so a
      // caret at body_end is still inside.
      if (c.start == span.start && c.end == span.end && c.body_start <= range_start && range_end <= c.body_end) {
        covered = true;
        break;
      }
    }
    if (!covered) return true;
  }
  return false;
}

}  // namespace kova
