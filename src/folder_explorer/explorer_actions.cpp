/*
 * Turns typed names, titles and paths into entries on disk and into text for the user and the
 * clipboard. A creation checks the name first, then resolves the parent inside the root, then
 * tries numbered names until one can be made. A change to an existing entry goes through the same
 * parent check but leaves the final component unresolved, so that a link is seen as a link. The
 * functions keep no state between calls, and most failures come back as localized messages.
 */
#include "folder_explorer/explorer_actions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/utf8.h>

#include <algorithm>
#include <array>

#include "common/ascii.h"
#include "common/path_form.h"
#include "common/white_space.h"
#include "i18n/failure_text.h"
#include "platform/clipboard.h"
#include "platform/files.h"

namespace kova::explorer_actions {

namespace {

// U8_NEXT gives a negative value for malformed bytes; the test for c >= 0 keeps those from
// counting as control characters.
bool is_name_control(UChar32 c) { return (c >= 0 && c < 0x20) || (c >= 0x7F && c <= 0x9F); }
bool is_forbidden_char(UChar32 c) {
  return c == '<' || c == '>' || c == ':' || c == '"' || c == '/' || c == '\\' || c == '|' || c == '?' || c == '*';
}

// Strips every dot at either end but none inside: "..a.b." gives "a.b", and a name of dots alone
// gives an empty view.
std::string_view trim_dots(std::string_view s) {
  while (!s.empty() && s.front() == '.') s.remove_prefix(1);
  while (!s.empty() && s.back() == '.') s.remove_suffix(1);
  return s;
}

bool ends_with_md(std::string_view name) {
  return name.size() >= 3 && ascii::iequal(name.substr(name.size() - 3), ".md");
}

// CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-9 / LPT1-9 and COM¹²³ / LPT¹²³, by the part before
// the first dot with its trailing blanks dropped, in any ASCII case.
bool is_device_name(std::string_view name) {
  // Without a dot, find returns npos and the whole name is the stem. "con .txt" gives "con ",
  // which becomes "CON" after the two steps below.
  std::string stem(name.substr(0, name.find('.')));
  for (char& c : stem)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  stem.resize(stem.size() - white_space::trailing_bytes(stem));
  static constexpr std::array<std::string_view, 6> fixed{"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  if (std::find(fixed.begin(), fixed.end(), stem) != fixed.end()) return true;
  if (!stem.starts_with("COM") && !stem.starts_with("LPT")) return false;
  const std::string_view digit = std::string_view(stem).substr(3);
  // One byte can be a plain digit; the superscripts take two bytes in UTF-8 and are compared
  // below. "COM10" leaves "10" and matches neither.
  if (digit.size() == 1) return digit[0] >= '1' && digit[0] <= '9';
  return digit == "\u00B9" || digit == "\u00B2" || digit == "\u00B3";
}

}  // namespace

std::optional<std::string> file_name_from_title(std::string_view title) {
  const std::string_view in = white_space::trim(title);
  std::string name;
  name.reserve(std::min<size_t>(in.size(), 200));
  const auto n = static_cast<int32_t>(in.size());
  for (int32_t i = 0; i < n;) {
    const int32_t at = i;
    UChar32 c;
    U8_NEXT(in.data(), i, n, c);
    // Malformed bytes are neither control nor forbidden, so they are copied as they stand.
    const bool replaced = is_name_control(c) || is_forbidden_char(c);
    const size_t width = replaced ? 1 : static_cast<size_t>(i - at);
    // The limit is tested before a character is added, so none is split: at 199 bytes a three-byte
    // character ends the name. The '_' and ".md" added later can bring the result to 204 bytes.
    if (name.size() + width > 200) break;
    if (replaced) {
      name.push_back('_');
    } else {
      name.append(in.substr(static_cast<size_t>(at), width));
    }
  }
  // The second trim is needed because taking the dots off can bare more blanks: ". a ." becomes "
  // a " and then "a".
  const std::string_view trimmed = white_space::trim(trim_dots(white_space::trim(name)));
  if (trimmed.empty()) return std::nullopt;
  std::string out(trimmed);
  if (is_device_name(out)) out.insert(out.begin(), '_');
  if (!ends_with_md(out)) out += ".md";
  return out;
}

}  // namespace kova::explorer_actions

namespace kova::rename {

EditWindowError map_revision_conflict(const text_document::SessionError& error) {
  const std::string& c = error.code;
  // The code decides, not the message; for these four the session's message is dropped.
  if (c == "revision-conflict" || c == "document-closed" || c == "search-expired" || c == "task-cancelled")
    return EditWindowError::stale();
  return EditWindowError::host(error.message);
}

}  // namespace kova::rename

namespace kova::explorer_actions {

namespace fs = std::filesystem;

namespace {

// The path's components without empty and "." ones, so "a/b/" and "a/./b" name "a/b".
fs::path normalized_components(const fs::path& path) {
  // ".." parts are kept, since dropping one by text alone could name another folder when the part
  // before it is a link.
  fs::path out;
  for (const auto& part : path) {
    if (part.empty() || part == ".") continue;
    out /= part;
  }
  return out;
}

}  // namespace

MessageResult<fs::path> resolve_folder_in_root(const fs::path& root, const fs::path& folder) {
  std::error_code ec;
  // Both paths must exist for canonical to succeed. Resolving both means that a link inside the
  // root leading to a folder elsewhere is compared by where it really leads.
  const fs::path resolved_root = fs::canonical(root, ec);
  if (ec) return LocalizedMessage::make("tree.rootAccess").with_io_error_arg("error", ec);
  const fs::path resolved = fs::canonical(folder, ec);
  if (ec) return LocalizedMessage::make("tree.directoryAccess").with_io_error_arg("error", ec);
  // Component-wise: "/a/bc" is not inside "/a/b".
  auto r = resolved_root.begin();
  auto f = resolved.begin();
  for (; r != resolved_root.end(); ++r, ++f) {
    if (r->empty()) continue;  // a trailing separator of the root
    // The end test must come first: a folder above the root runs out of components before the root
    // does.
    if (f == resolved.end() || *f != *r) return LocalizedMessage::make("tree.outsideRoot");
  }
  return resolved;
}

MessageResult<fs::path> check_target_path(const fs::path& root, const fs::path& target) {
  const fs::path target_parts = normalized_components(target);
  if (target_parts == normalized_components(root)) return LocalizedMessage::make("tree.rootMutation");
  // A bare "notes" has an empty parent and "/" has no relative part, so neither names an entry
  // within a folder.
  if (!target_parts.has_relative_path() || target_parts.parent_path().empty()) {
    return LocalizedMessage::make("tree.noParent");
  }
  auto parent = resolve_folder_in_root(root, target_parts.parent_path());
  if (!parent) return std::move(parent).error();
  const fs::path name = target_parts.filename();
  // A final ".." would step back out of the parent just checked: for "root/a/.." the parent
  // "root/a" passes, yet the joined path means the root.
  if (name.empty() || name == "..") return LocalizedMessage::make("tree.invalidTarget");
  fs::path candidate = *parent / name;
  auto entry = platform::entry_attributes(candidate);
  if (!entry) return LocalizedMessage::make("tree.targetAccess").with_io_error_arg("error", entry.error());
  if (entry->link) return LocalizedMessage::make("tree.symlink");
  return candidate;
}

}  // namespace kova::explorer_actions

namespace kova::explorer_actions {

namespace fs = std::filesystem;

std::optional<LocalizedMessage> validate_name(std::string_view name) {
  if (name.empty()) return std::nullopt;
  const auto refused = [] { return LocalizedMessage::make("tree.invalidName"); };
  if (name == "." || name == "..") return refused();
  const auto n = static_cast<int32_t>(name.size());
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(name.data(), i, n, c);
    // Refusing '/' here is what keeps a name a single component when create_entry joins it to the
    // folder.
    if (is_name_control(c) || is_forbidden_char(c)) return refused();
  }
  // Testing the last byte is enough, as a blank or a dot never occurs inside a multi-byte UTF-8
  // character.
  if (name.back() == ' ' || name.back() == '.') return refused();
  return std::nullopt;
}

namespace {

// Creates exactly `path`; EEXIST tells the caller to try the next name.
platform::Status create_one(const fs::path& path, InlineEditKind kind, std::string_view candidate) {
  if (kind == InlineEditKind::NewFolder) {
    if (::mkdir(path.c_str(), 0777) != 0) return platform::SysError::from_errno(errno);
    return {};
  }
  auto fd = platform::create_new_file(path);
  if (!fd) return fd.error();
  std::string heading = "# ";
  // Relies on a file's candidate ending in a three-byte ".md", which create_entry sees to. "Plan
  // (1).md" gives the heading "# Plan (1)", number included.
  heading.append(candidate.substr(0, candidate.size() - 3));
  heading.append("\n\n");
  // Any failure from here on ends the create (even one reading EEXIST); the file stays.
  const auto ended = [](const platform::SysError& e) {
    // create_entry reads EEXIST as a taken name and would go on to make a second file, so the code
    // is swapped for EIO and the message kept.
    return e.code == EEXIST ? platform::SysError{EIO, e.message} : e;
  };
  if (auto written = platform::write_all(fd->get(), heading); !written) return ended(written.error());
  // Closing is checked too, because some file systems report a failed write only then.
  if (auto closed = fd->close(); !closed) return ended(closed.error());
  return {};
}

}  // namespace

MessageResult<fs::path> create_entry(const fs::path& root, const fs::path& parent, InlineEditKind kind,
                                     std::string_view name) {
  if (auto refused = validate_name(name)) return std::move(*refused);
  if (kind == InlineEditKind::Rename) return LocalizedMessage::make("tree.renameSession");
  auto folder = resolve_folder_in_root(root, parent);
  if (!folder) return std::move(folder).error();
  const bool file = kind == InlineEditKind::NewFile;
  std::string first(name);
  std::string stem(name);
  if (file) {
    // A typed extension keeps its case on the first try, while numbered names get a lower-case
    // one: "Plan.MD", then "Plan (1).md".
    if (ends_with_md(name)) {
      stem.resize(stem.size() - 3);
    } else {
      first += ".md";
    }
  }
  // Names are tried by creating them, not by looking first, so one taken in the meantime just
  // leads to the next. The last number tried is 9999.
  for (int attempt = 0; attempt < 10000; ++attempt) {
    const std::string candidate =
        attempt == 0 ? first : stem + " (" + std::to_string(attempt) + ")" + (file ? ".md" : "");
    const fs::path path = *folder / candidate;
    auto made = create_one(path, kind, candidate);
    if (made) return path;
    // Just a taken name goes on; any other error, such as a missing permission, would meet the
    // next names as well.
    if (made.error().code == EEXIST) continue;
    return LocalizedMessage::make("tree.createFailed").with_io_error_arg("error", made.error());
  }
  return LocalizedMessage::make("tree.tooManyNames");
}

LocalizedMessage move_failed_message(LocalizedMessage session_error) {
  return LocalizedMessage::with_cause("home.moveFailed", std::move(session_error));
}

std::string rename_warning_text(std::string_view language, const std::vector<LocalizedMessage>& warnings) {
  std::string joined;
  for (const auto& warning : warnings) {
    // The separator goes in before every notice but the first, provided the text so far is not
    // empty.
    if (!joined.empty()) joined += "；";
    joined += i18n::message_text(language, warning);
  }
  return i18n::message_text(language, LocalizedMessage::make("tree.renameWarning").with_arg("error", joined));
}

std::string display_path(const fs::path& path) {
  const std::string& raw = path.native();
  std::string out;
  out.reserve(raw.size());
  const auto n = static_cast<int32_t>(raw.size());
  for (int32_t i = 0; i < n;) {
    const int32_t at = i;
    UChar32 c;
    U8_NEXT(raw.data(), i, n, c);
    // Each malformed sequence U8_NEXT steps over becomes one U+FFFD. Different paths can therefore
    // show alike, and the result is for reading, not for opening the file.
    if (c < 0) {
      out += "\uFFFD";
    } else {
      out.append(raw, static_cast<size_t>(at), static_cast<size_t>(i - at));
    }
  }
  return out;
}

std::string file_uri(const fs::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path.native()) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::optional<LocalizedMessage> copy_file_to_clipboard(const fs::path& path) {
  struct stat st;
  // stat follows links, so a link to a regular file is accepted, while folders and dangling links
  // are refused.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return LocalizedMessage::make("tree.fileUnavailable");
  const std::string uri = file_uri(path.is_absolute() ? path : fs::absolute(path));
  // A true result means failure here. The URI list ends its line with CRLF; the second format puts
  // the operation, "copy", on a line before the URI.
  if (platform::clipboard().write_formats({{"text/uri-list", uri + "\r\n"},
                                            {"x-special/gnome-copied-files", "copy\n" + uri}})) {
    return LocalizedMessage::make("tree.clipboardCopy");
  }
  return std::nullopt;
}

void rebase_path(fs::path& path, const std::vector<PathChange>& changes) {
  // With no matching change there is no value, and the path is left untouched.
  if (auto moved = path_form::rebased_by_pairs(path.native(), changes)) path = fs::path(std::move(*moved));
}

}  // namespace kova::explorer_actions
