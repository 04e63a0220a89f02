/*
 * Turns one folder into a sorted, filtered listing, or into a message or a cancelled result.
 * read_directory first collects the rules, built-in ones before those of the ignore files, then
 * enumerates the folder, classifies and filters its entries, and charges a size estimate as it
 * goes. A second pass looks into each kept folder for a listable child, and only then are the
 * nodes sorted and frozen behind shared pointers. Paths are compared by component as text, and
 * realpath is used where links could hide the real location. The cancel flag is polled between
 * entries in both passes.
 */
#include "folder_explorer/folder_snapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/normalizer2.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "common/utf8_char.h"
#include "common/white_space.h"

namespace kova::folder_snapshot {

namespace fs = std::filesystem;

namespace {

// Splits on runs of slashes and keeps a leading "/" as a component of its own, so "/a//b/" gives
// "/", "a", "b" and an absolute path never equals a relative one. The views point into `path`,
// which must outlive them.
std::vector<std::string_view> snapshot_components(std::string_view path) {
  std::vector<std::string_view> out;
  if (!path.empty() && path[0] == '/') out.emplace_back("/");
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    std::size_t j = i;
    while (j < path.size() && path[j] != '/') ++j;
    if (j > i) out.push_back(path.substr(i, j - i));
    i = j;
  }
  return out;
}

// Textual only: repeated and trailing slashes don't count, but "." and ".." are ordinary
// components and links are not followed. Callers that need the real location resolve first.
bool snapshot_same_path(std::string_view a, std::string_view b) {
  return snapshot_components(a) == snapshot_components(b);
}

// The test runs before the addition, so a sum that would wrap stays at the maximum and still
// exceeds a limit.
uint64_t add_saturating(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

std::string errno_text(int error) { return std::system_category().message(error) + " (os error " + std::to_string(error) + ")"; }

LocalizedMessage io_failure(std::string_view key, int error) {
  return LocalizedMessage::make(key).with_arg("error", errno_text(error));
}

// Closes a descriptor or a directory stream when it goes out of scope.
struct SnapshotDir {
  DIR* dir = nullptr;
  explicit SnapshotDir(DIR* d) : dir(d) {}
  SnapshotDir(const SnapshotDir&) = delete;
  SnapshotDir& operator=(const SnapshotDir&) = delete;
  ~SnapshotDir() {
    if (dir) ::closedir(dir);
  }
};
struct SnapshotFd {
  int fd = -1;
  explicit SnapshotFd(int f) : fd(f) {}
  SnapshotFd(const SnapshotFd&) = delete;
  SnapshotFd& operator=(const SnapshotFd&) = delete;
  ~SnapshotFd() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens `name` relative to `parent`, or to the working directory with AT_FDCWD. On success the
// stream owns the descriptor, so closedir alone releases both; null leaves the reason in errno.
DIR* open_dir_at(int parent, const char* name) {
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    // close may overwrite errno, and the caller reports the fdopendir failure from it.
    const int e = errno;
    ::close(fd);
    errno = e;
  }
  return dir;
}

enum class EntryKind { Folder, File, Neither };
struct Classified {
  EntryKind kind = EntryKind::Neither;
  bool link = false;
};

// The entry's kind from the enumeration, links classified by what they point to.
Classified classify_entry(int dir_fd, const dirent& entry) {
  Classified out;
  unsigned char type = entry.d_type;
  // Some file systems don't fill in d_type, so the entry itself is read without following a link.
  // If that fails, the kind stays Neither and the entry is not listed.
  if (type == DT_UNKNOWN) {
    struct stat st {};
    if (::fstatat(dir_fd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return out;
    type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
  }
  if (type == DT_LNK) {
    out.link = true;
    struct stat st {};
    // Flag 0 follows the link. A dangling link fails here and stays Neither, though `link` is
    // already set.
    if (::fstatat(dir_fd, entry.d_name, &st, 0) != 0 || S_ISLNK(st.st_mode)) return out;
    out.kind = S_ISDIR(st.st_mode) ? EntryKind::Folder : EntryKind::File;
    return out;
  }
  // Anything that is not a folder counts as a file here, with the extension check still to come in
  // keeps_entry.
  out.kind = type == DT_DIR ? EntryKind::Folder : EntryKind::File;
  return out;
}

// None when the path can't be resolved, for example because a component is missing. With a null
// buffer realpath allocates the result, which has to go back through free.
std::optional<fs::path> resolve(const fs::path& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return std::nullopt;
  fs::path out(resolved);
  std::free(resolved);
  return out;
}

// The instance is a shared one owned by ICU and must not be deleted.
const icu::Normalizer2* nfc_normalizer() {
  UErrorCode status = U_ZERO_ERROR;
  return icu::Normalizer2::getNFCInstance(status);
}

// If normalising fails, the text is converted as it stands, so a name is still shown.
std::string to_nfc_utf8(const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString normal = nfc_normalizer()->normalize(text, status);
  std::string out;
  (U_SUCCESS(status) ? normal : text).toUTF8String(out);
  return out;
}

// The byte offset of the first sequence that is not valid UTF-8, or none.
std::optional<std::size_t> first_invalid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    const std::size_t len = utf8::sequence_length(c);
    // ASCII was handled above, so length 1 here means a byte that can't start a sequence. The
    // second test catches a sequence cut off by the end of the text before the loop reads past it.
    if (len == 1 || i + len > s.size()) return i;  // not a lead byte
    // Keeps the payload bits of the lead byte; each continuation byte then adds six more.
    uint32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < len; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if (!utf8::is_continuation(d)) return i;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Rejects well-formed byte patterns that are still not UTF-8: overlong forms, surrogates and
    // values past U+10FFFF. E0 80 80, for instance, would decode to 0, which is below 0x800.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return i;
    }
    i += len;
  }
  return std::nullopt;
}

const std::vector<IgnoreRule>& builtin_rules() {
  // Built on first use and never destroyed, so the reference stays valid even during program exit.
  static const std::vector<IgnoreRule>& rules = *new std::vector<IgnoreRule>([] {
    std::vector<IgnoreRule> out;
    for (const char* p : {".git/", ".hg/", ".svn/", "node_modules/", "target/", "dist/", "build/", "out/",
                          "coverage/", ".next/", ".svelte-kit/", ".turbo/", ".cache/"}) {
      // The dereference relies on each literal above leaving a pattern once its slash is stripped;
      // a blank or "#" entry would parse to none.
      out.push_back(*parse_ignore_line(p));
    }
    return out;
  }());
  return rules;
}

// Whether an enumerated entry is one the tree lists (steps 6.3 to 6.6).
bool keeps_entry(const std::vector<IgnoreRule>& rules, const fs::path& root, const fs::path& path,
                 std::string_view name, EntryKind kind) {
  if (kind == EntryKind::Neither) return false;
  const bool folder = kind == EntryKind::Folder;
  // The rules come before the extension check and apply to folders too; a folder that passes them
  // needs no extension.
  if (is_ignored(rules, root.native(), path.native(), name, folder)) return false;
  return folder || is_listed_file(path);
}

}  // namespace

// The result is for display and comparison only: different raw names can give the same text, so
// paths must be built from the raw bytes.
std::string display_name(std::string_view bytes) {
  return to_nfc_utf8(icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size()))));
}

std::string sort_key_of(std::string_view name) {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  // The root locale keeps keys the same on each machine; under a Turkish locale "I" would lower to
  // a different letter. Lowering can leave text that is not normalised, so NFC comes last.
  text.toLower(icu::Locale::getRoot());
  return to_nfc_utf8(text);
}

// Lets FolderTree::apply_listing recognise an unchanged folder by comparing one pointer. `base`
// stays as it was when either list is missing or the lists differ in length.
void TreeListing::reuse_if_unchanged(const SharedNodes& previous) {
  if (!previous || !entries || previous->size() != entries->size()) return;
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const auto& a = (*entries)[i];
    const auto& b = (*previous)[i];
    // The same pointer, or both null, is equal at once; otherwise both nodes must exist and match
    // by value.
    if (a != b && !(a && b && *a == *b)) return;
  }
  base = previous;
}

// The steps depend on their order: the marks are read while still in place, then stripped.
// "!/build/" becomes negated, directory_only and pattern "build".
std::optional<IgnoreRule> parse_ignore_line(std::string_view line) {
  std::string_view s = white_space::trim(line);
  if (s.empty() || s.front() == '#') return std::nullopt;
  IgnoreRule rule;
  rule.negated = s.front() == '!';
  if (rule.negated) {
    while (!s.empty() && s.front() == '!') s.remove_prefix(1);
    s = white_space::trim(s);
    if (s.empty()) return std::nullopt;
  }
  // Must be read before the slashes go. `s` is not empty here, so back() is valid.
  rule.directory_only = s.back() == '/';
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  // A line of slashes alone, such as "/", ends here and gives no rule.
  if (s.empty()) return std::nullopt;
  rule.pattern.assign(s);
  std::replace(rule.pattern.begin(), rule.pattern.end(), '\\', '/');
  return rule;
}

// Matches greedily and remembers only the last "*", so there is no recursion. With "*.md" on
// "a.md.md" the star first takes "a"; ".md" then matches too early, and the star grows to "a.md"
// before the end fits. The whole text must match, not just a part of it.
bool wildcard_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0;
  std::optional<std::size_t> star, star_text;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && pattern[p] == text[t]))) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // The star starts out taking nothing; its position and the text position are kept for a
      // later retry.
      star = p++;
      star_text = t;
    } else if (star) {
      // Back to the last "*", which takes one byte more.
      p = *star + 1;
      t = ++*star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // True only when nothing but stars was left of the pattern, since the text is used up by now.
  return p == pattern.size();
}

bool is_ignored(const std::vector<IgnoreRule>& rules, std::string_view root, std::string_view path,
                std::string_view name, bool is_folder) {
  // Unlike snapshot_components, this also splits on backslashes, in line with the patterns, where
  // they have become slashes.
  auto split = [](std::string_view s) {
    std::vector<std::string_view> out;
    if (!s.empty() && (s[0] == '/' || s[0] == '\\')) out.emplace_back("/");
    std::size_t i = 0;
    while (i < s.size()) {
      while (i < s.size() && (s[i] == '/' || s[i] == '\\')) ++i;
      std::size_t j = i;
      while (j < s.size() && s[j] != '/' && s[j] != '\\') ++j;
      if (j > i) out.push_back(s.substr(i, j - i));
      i = j;
    }
    return out;
  };
  std::string relative;
  const auto r = split(root), q = split(path);
  // The path below the root, joined with "/": root "/notes" and path "/notes/a/b" give "a/b". A
  // path outside the root falls back to its bare name.
  if (r.size() <= q.size() && std::equal(r.begin(), r.end(), q.begin())) {
    for (std::size_t i = r.size(); i < q.size(); ++i) {
      if (!relative.empty()) relative += '/';
      relative += q[i];
    }
  } else {
    relative.assign(name);
    std::replace(relative.begin(), relative.end(), '\\', '/');
  }
  bool ignored = false;
  // All rules are run through, since a later one may overturn an earlier one: "*.md" followed by
  // "!keep.md" hides "a.md" and shows "keep.md".
  for (const auto& rule : rules) {
    if (rule.directory_only && !is_folder) continue;
    bool matched;
    // A pattern with a slash is matched against the relative path, any other against the name
    // alone, at whatever depth. The prefix test lets "a/b" cover "a/b/c" as well but not "a/bc",
    // which has no slash right after the prefix.
    if (rule.pattern.find('/') != std::string::npos) {
      matched = wildcard_match(rule.pattern, relative) ||
                (relative.size() > rule.pattern.size() && relative.starts_with(rule.pattern) &&
                 relative[rule.pattern.size()] == '/');
    } else {
      matched = wildcard_match(rule.pattern, name);
    }
    if (matched) ignored = !rule.negated;
  }
  return ignored;
}

bool is_listed_file(const fs::path& path) {
  const std::string name = path.filename().native();
  const auto dot = name.rfind('.');
  // Position 0 is the dot of a hidden file, so ".md" is not listed while "a.md" is.
  if (dot == std::string::npos || dot == 0) return false;
  std::string ext = name.substr(dot + 1);
  // Only ASCII letters are folded, which is enough for the four extensions: "A.MD" is listed.
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext == "md" || ext == "markdown" || ext == "txt" || ext == "json";
}

// Rules are appended only after the whole file has been read and checked, so a failure leaves
// `rules` untouched.
std::optional<LocalizedMessage> read_ignore_file(const fs::path& folder, std::vector<IgnoreRule>& rules) {
  const fs::path file = folder / ".gitignore";
  // Non-blocking, so that a FIFO in its place cannot hold the read; it is refused below.
  SnapshotFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.fd < 0) {
    // Only a missing file counts as no rules; other errors, such as denied access, are reported.
    if (errno == ENOENT) return std::nullopt;
    return io_failure("tree.readIgnore", errno);
  }
  struct stat st {};
  // Checks the open descriptor rather than the path, so the file tested is the file read.
  if (::fstat(fd.fd, &st) != 0) return io_failure("tree.readIgnore", errno);
  if (!S_ISREG(st.st_mode)) {
    return LocalizedMessage::make("tree.readIgnore").with_arg("error", "not a regular file");
  }
  std::string bytes;
  // One byte more than the limit tells a file of exactly 262144 bytes, which is accepted, from a
  // longer one, and bounds the read even if the file grows meanwhile.
  bytes.resize(kIgnoreFileLimit + 1);
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd.fd, bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      // A read interrupted by a signal is tried again; short reads just continue the loop.
      if (errno == EINTR) continue;
      return io_failure("tree.readIgnore", errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  if (got > kIgnoreFileLimit) return LocalizedMessage::make("tree.ignoreBudget").with_arg("size", "256 KiB");
  if (auto bad = first_invalid_utf8(bytes)) {
    return LocalizedMessage::make("tree.ignoreEncoding")
        .with_arg("error", "invalid utf-8 sequence from index " + std::to_string(*bad));
  }
  std::string_view text = bytes;
  while (true) {
    // With no newline left, `nl` is npos and substr takes the rest, so a last line without a line
    // end is parsed too.
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto rule = parse_ignore_line(line)) rules.push_back(std::move(*rule));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return std::nullopt;
}

ReadOutcome read_directory(const fs::path& root, const fs::path& folder, const std::atomic<bool>& cancel) {
  if (cancel.load()) return Cancelled{};
  // A copy of the built-in rules goes in first, so a line such as "!build/" in an ignore file can
  // bring a folder back. The listed folder's own rules come last and win over the root's.
  std::vector<IgnoreRule> rules = builtin_rules();
  if (auto failed = read_ignore_file(root, rules)) return *failed;
  // When the root itself is listed, its file has been read already.
  if (!snapshot_same_path(root.native(), folder.native())) {
    if (auto failed = read_ignore_file(folder, rules)) return *failed;
  }

  SnapshotDir dir(open_dir_at(AT_FDCWD, folder.c_str()));
  if (!dir.dir) return io_failure("tree.readDirectory", errno);
  const int dir_fd = ::dirfd(dir.dir);

  const std::optional<fs::path> resolved_folder = resolve(folder);
  // True when the folder was reached through a link. Its entries then have a real path other than
  // the listed one, so each gets a `target`, link or not.
  const bool folder_differs = resolved_folder && !snapshot_same_path(resolved_folder->native(), folder.native());
  // The resolved forms of the listed folder and its ancestors inside the root, for cycles.
  std::optional<std::vector<fs::path>> ancestors;
  // Resolved at the first link to a folder and kept for later ones, so a listing without such
  // links pays nothing. For root "/notes" and folder "/notes/a/b" it holds the real paths of
  // "/notes/a/b", "/notes/a" and "/notes".
  auto resolved_ancestors = [&]() -> const std::vector<fs::path>& {
    if (!ancestors) {
      ancestors.emplace();
      fs::path at = folder;
      const auto root_parts = snapshot_components(root.native());
      while (true) {
        const auto parts = snapshot_components(at.native());
        if (parts.size() < root_parts.size() || !std::equal(root_parts.begin(), root_parts.end(), parts.begin())) break;
        if (auto r = resolve(at)) ancestors->push_back(std::move(*r));
        // Stops after the root has been added, or where there is no parent left to climb to.
        if (parts.size() == root_parts.size() || !at.has_parent_path() || at.parent_path() == at) break;
        at = at.parent_path();
      }
    }
    return *ancestors;
  };

  // The estimate starts with the folder's own path: "/notes" has 6 bytes and costs 2 * 6 + 96 =
  // 108.
  uint64_t size = add_saturating(2 * static_cast<uint64_t>(folder.native().size()), 96);
  struct Kept {
    TreeNode node;
    bool cycle = false;
  };
  std::vector<Kept> kept;
  while (true) {
    if (cancel.load()) return Cancelled{};
    // readdir returns null both at the end and on failure; only errno tells them apart, so it must
    // be cleared first.
    errno = 0;
    const dirent* entry = ::readdir(dir.dir);
    if (!entry) {
      if (errno != 0) return io_failure("tree.readEntry", errno);
      break;
    }
    // A view into the stream's buffer, valid until the next readdir; the path below takes its own
    // copy.
    const std::string_view raw = entry->d_name;
    if (raw == "." || raw == "..") continue;
    const fs::path path = folder / fs::path(std::string(raw));
    const Classified c = classify_entry(dir_fd, *entry);
    if (!keeps_entry(rules, root, path, raw, c.kind)) continue;
    Kept k;
    k.node.path = path;
    k.node.is_folder = c.kind == EntryKind::Folder;
    if (c.link || folder_differs) k.node.target = resolve(path);
    if (c.link && k.node.is_folder && k.node.target) {
      for (const auto& a : resolved_ancestors()) {
        // The link leads back to the folder or one of its ancestors. It is still listed, but the
        // probe below skips it, so has_children stays false.
        if (snapshot_same_path(a.native(), k.node.target->native())) {
          k.cycle = true;
          break;
        }
      }
    }
    k.node.name = display_name(raw);
    k.node.sort_key = sort_key_of(k.node.name);
    size = add_saturating(size, add_saturating(2 * static_cast<uint64_t>(path.native().size()), 96));
    if (k.node.target) {
      size = add_saturating(size, add_saturating(2 * static_cast<uint64_t>(k.node.target->native().size()), 96));
    }
    // For "/notes/a.md" without a target: 2 * 11 + 96 = 118 for the path, then 4 + 4 + 232 = 240,
    // so 358 in all.
    size = add_saturating(size, k.node.name.size() + k.node.sort_key.size() + 232);
    // Checked for each entry, so a huge folder is refused while it is being read and not after it
    // has filled memory.
    if (size > kListingLimit) return LocalizedMessage::make("tree.snapshotBudget").with_arg("size", "16 MiB");
    kept.push_back(std::move(k));
  }

  // Whether each folder holds anything the tree would list; the first such child ends the probe.
  for (auto& k : kept) {
    if (!k.node.is_folder || k.cycle) continue;
    const std::string name = k.node.path.filename().native();
    // Opened relative to the directory already held open, by its raw name.
    SnapshotDir child(open_dir_at(dir_fd, name.c_str()));
    if (!child.dir) {
      // A folder that can't be opened or fully read counts as having children.
      k.node.has_children = true;
      continue;
    }
    const int child_fd = ::dirfd(child.dir);
    while (true) {
      if (cancel.load()) return Cancelled{};
      errno = 0;
      const dirent* entry = ::readdir(child.dir);
      if (!entry) {
        if (errno != 0) k.node.has_children = true;
        break;
      }
      const std::string_view raw = entry->d_name;
      if (raw == "." || raw == "..") continue;
      const Classified c = classify_entry(child_fd, *entry);
      if (keeps_entry(rules, root, k.node.path / fs::path(std::string(raw)), raw, c.kind)) {
        k.node.has_children = true;
        break;
      }
    }
  }

  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
    // Folders come first, then keys in byte order; equal keys keep the order of enumeration.
    // FolderTree::find_folder_node does a binary search on this order, so the two must change
    // together.
    if (a.node.is_folder != b.node.is_folder) return a.node.is_folder;
    return a.node.sort_key < b.node.sort_key;
  });
  if (cancel.load()) return Cancelled{};
  auto entries = std::make_shared<NodeList>();
  entries->reserve(kept.size());
  for (auto& k : kept) entries->push_back(std::make_shared<const TreeNode>(std::move(k.node)));
  TreeListing listing;
  listing.entries = std::move(entries);
  listing.size = size;
  return listing;
}

}  // namespace kova::folder_snapshot
