/*
 * Converts between link destinations, file URLs and local paths by string work alone, with one
 * rule set for POSIX and one for Windows. Both take a path apart, answer nullopt for what has no
 * counterpart, and rebuild the rest in the other form. The Windows class first sorts a local path
 * by its prefix, and its URL and attachment methods branch on that result. File-system questions
 * go to a separate probe, which uses realpath and lstat on POSIX. The shared rule and probe
 * objects are built on first use and never destroyed, so references to them stay good during
 * program exit.
 */
#include "platform/link_paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/ascii.h"

namespace kova::platform {

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Escapes decoded as they stand; the caller checked them strictly before.
std::optional<std::string> decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // A digit past the end counts as a bad one, so a closing "%2" is refused; "%20" gives 2 * 16 +
    // 0 = 32, a space.
    const int a = i + 1 < s.size() ? ascii::hex_value(s[i + 1]) : -1;
    const int b = i + 2 < s.size() ? ascii::hex_value(s[i + 2]) : -1;
    if (a < 0 || b < 0) return std::nullopt;
    out += static_cast<char>(a * 16 + b);
    // Lands on the second digit; the loop's own ++i then moves past it.
    i += 2;
  }
  // A NUL would cut the path short at the system call.
  if (out.find('\0') != std::string::npos) return std::nullopt;
  return out;
}

// Keeps empty parts: "/a//b" gives "", "a", "", "b", and an empty string gives one empty part, so
// the result is never empty. The parts are views into the text of s and must not outlive it.
std::vector<std::string_view> split(std::string_view s, std::string_view separators) {
  std::vector<std::string_view> parts;
  size_t from = 0;
  while (true) {
    const size_t at = s.find_first_of(separators, from);
    parts.push_back(s.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) break;
    from = at + 1;
  }
  return parts;
}

std::string system_error_text(int code) {
  char buf[256];
  // The GNU strerror_r returns the text, which need not lie in buf, so the returned pointer is
  // used and not the buffer.
  return strerror_r(code, buf, sizeof buf);
}

class PosixProbe final : public FileProbe {
 public:
  BasicResult<std::string, std::string> canonical(const std::string& path) override {
    char buf[PATH_MAX];
    // realpath needs the whole path to exist, and a buffer of PATH_MAX bytes. Value and error are
    // both std::string here, so the index says which of the two is meant.
    if (!::realpath(path.c_str(), buf)) return BasicResult<std::string, std::string>(std::in_place_index<1>, system_error_text(errno));
    return BasicResult<std::string, std::string>(std::in_place_index<0>, std::string(buf));
  }
  BasicResult<FileKind, std::string> kind(const std::string& path) override {
    struct stat st {};
    // With lstat a symbolic link reports as the link itself, so it is NotAFile even when its
    // target is a regular file.
    if (::lstat(path.c_str(), &st) != 0) return system_error_text(errno);
    return S_ISREG(st.st_mode) ? FileKind::Regular : FileKind::NotAFile;
  }
};

// No Windows volume is reachable from here.
class NoWindowsVolumes final : public FileProbe {
 public:
  BasicResult<std::string, std::string> canonical(const std::string&) override {
    return BasicResult<std::string, std::string>(std::in_place_index<1>, system_error_text(ENOENT));
  }
  BasicResult<FileKind, std::string> kind(const std::string&) override { return system_error_text(ENOENT); }
};

class PosixRules final : public LinkPathRules {
 public:
  std::optional<std::string> absolute_path_url(std::string_view destination) const override {
    // "//x" is a network-path reference, resolved like any relative one.
    if (destination.empty() || destination[0] != '/' || destination.starts_with("//")) return std::nullopt;
    return "file://" + std::string(destination);
  }
  std::optional<FileUrlParts> file_url_of(std::string_view path) const override {
    if (path.empty() || path[0] != '/') return std::nullopt;
    return FileUrlParts{"", std::string(path)};
  }
  std::optional<std::string> local_path_of(std::string_view host, std::string_view encoded_path) const override {
    // Only an empty host or "localhost" means this machine; a share on another host has no POSIX
    // path.
    if (!host.empty() && !ascii::iequal(host, "localhost")) return std::nullopt;
    auto path = decode(encoded_path);
    if (!path || path->empty() || path->front() != '/') return std::nullopt;
    return path;
  }
  // Checks that the path is absolute, then its root, then its extension. Each root ends in "/", so
  // "/devices/a.pdf" is not taken for something under "/dev/".
  std::optional<std::string> validate_attachment_path(std::string_view path) const override {
    if (path.empty() || path[0] != '/') return kAttachmentDevicePath;
    // Device and kernel trees, and the per-user mounts of network shares.
    for (std::string_view root : {"/dev/", "/proc/", "/sys/", "/run/user/"})
      if (path.starts_with(root)) return kAttachmentDevicePath;
    if (!is_attachment_extension(path_extension(path, '/', '/'))) return kAttachmentType;
    return std::nullopt;
  }
  FileProbe& files() const override {
    static auto& probe = *new PosixProbe;
    return probe;
  }
};

class WindowsRules final : public LinkPathRules {
 public:
  explicit WindowsRules(FileProbe& probe) : probe_(probe) {}

  std::optional<std::string> absolute_path_url(std::string_view d) const override {
    // "C:\d" passes, but "C:d" is refused: without the separator it is relative to the drive's
    // current directory.
    if (d.size() < 3 || !is_letter(d[0]) || d[1] != ':' || (d[2] != '\\' && d[2] != '/')) return std::nullopt;
    std::string url = "file:///" + std::string(d);
    std::replace(url.begin(), url.end(), '\\', '/');
    return url;
  }

  // "C:\d\a" gives an empty host and "/C:/d/a"; "\\srv\share\a" gives the host "srv" and
  // "/share/a". Device paths, other "\\?\" forms and paths without a prefix have no URL.
  std::optional<FileUrlParts> file_url_of(std::string_view path) const override {
    const Prefix p = prefix(path);
    std::string rest(path.substr(p.length));
    if (p.kind == PrefixKind::VerbatimDisk) {
      if (rest.find('/') != std::string::npos) return std::nullopt;  // "/" is no separator there
    }
    std::replace(rest.begin(), rest.end(), '\\', '/');
    switch (p.kind) {
      case PrefixKind::Disk:
      case PrefixKind::VerbatimDisk:
        if (!p.rooted) return std::nullopt;
        return FileUrlParts{"", "/" + p.drive + rest};
      case PrefixKind::Unc:
      case PrefixKind::VerbatimUnc:
        if (p.host.empty()) return std::nullopt;
        // A bare "\\srv" leaves nothing after the prefix, and the URL path still needs its leading
        // "/".
        return FileUrlParts{p.host, rest.empty() ? "/" : rest};
      default:
        return std::nullopt;
    }
  }

  // Splits first and decodes each segment by itself: "/C:/d/a%20b" gives "C:\d\a b", and the host
  // "srv" with "/share/a" gives "\\srv\share\a".
  std::optional<std::string> local_path_of(std::string_view host, std::string_view encoded_path) const override {
    std::vector<std::string_view> segments = split(encoded_path, "/");
    // The leading "/" yields an empty first part, dropped so that the drive or the share comes
    // first.
    if (!segments.empty() && segments.front().empty()) segments.erase(segments.begin());
    std::string out;
    const bool local = host.empty() || ascii::iequal(host, "localhost");
    if (local) {
      if (segments.empty()) return std::nullopt;
      const std::string_view drive = segments.front();
      if (drive.size() != 2 || !is_letter(drive[0]) || drive[1] != ':') return std::nullopt;
      out = std::string(drive);
      segments.erase(segments.begin());
      // "/C:" has to become "C:\", as "C:" alone would mean the current directory on that drive.
      if (segments.empty()) return out + "\\";
    } else {
      out = "\\\\" + std::string(host);
    }
    for (std::string_view segment : segments) {
      auto decoded = decode(segment);
      if (!decoded) return std::nullopt;
      out += '\\';
      out += *decoded;
    }
    return out;
  }

  std::optional<std::string> validate_attachment_path(std::string_view path) const override {
    const Prefix p = prefix(path);
    if ((p.kind != PrefixKind::Disk && p.kind != PrefixKind::VerbatimDisk) || !p.rooted) return kAttachmentDevicePath;
    // After "\\?\" only the backslash separates and "/" is part of a name; the split and the
    // extension search below both follow this.
    const std::string_view separators = p.kind == PrefixKind::VerbatimDisk ? "\\" : "\\/";
    // The drive's own colon lies in the prefix and is cut off first, so a colon found here, as in
    // "C:\a.pdf:x", marks a data stream.
    for (std::string_view component : split(path.substr(p.length), separators))
      if (component.find(':') != std::string_view::npos) return kAttachmentDataStream;
    if (!is_attachment_extension(path_extension(path, '\\', p.kind == PrefixKind::VerbatimDisk ? '\\' : '/')))
      return kAttachmentType;
    return std::nullopt;
  }

  FileProbe& files() const override { return probe_; }

 private:
  // Verbatim forms start with exactly "\\?\"; plain Verbatim is one followed by neither a drive
  // nor "UNC\". Device covers "\\.\" and spellings of "\\?\" that use a forward slash.
  enum class PrefixKind { None, Disk, VerbatimDisk, Unc, VerbatimUnc, Device, Verbatim };
  // Look at kind first: for None, Device and Verbatim the other fields keep their defaults.
  struct Prefix {
    PrefixKind kind = PrefixKind::None;
    size_t length = 0;  // through the drive's ":" or the share name
    std::string drive;  // "C:"
    std::string host;
    bool rooted = false;  // a separator follows the drive
  };

  static bool sep(char c) { return c == '\\' || c == '/'; }

  static Prefix prefix(std::string_view s) {
    Prefix p;
    // Has to come before the test for two separators, which would class "\\?\C:\a" as Device.
    if (s.starts_with("\\\\?\\")) {
      const std::string_view rest = s.substr(4);
      if (rest.size() >= 2 && is_letter(rest[0]) && rest[1] == ':') {
        p.kind = PrefixKind::VerbatimDisk;
        // Four characters of "\\?\" and two of the drive.
        p.length = 6;
        p.drive = std::string(rest.substr(0, 2));
        p.rooted = rest.size() > 2 && rest[2] == '\\';
        return p;
      }
      if (rest.size() >= 4 && ascii::iequal(rest.substr(0, 4), "UNC\\")) {
        p.kind = PrefixKind::VerbatimUnc;
        const std::string_view after = rest.substr(4);
        const size_t end = after.find('\\');
        p.host = std::string(after.substr(0, end));
        // "\\?\UNC\" is 8 characters long. For "\\?\UNC\srv\x" end is 3 and the length 11, just
        // before the separator in front of the share.
        p.length = end == std::string_view::npos ? s.size() : 8 + end;
        return p;
      }
      p.kind = PrefixKind::Verbatim;
      return p;
    }
    if (s.size() >= 2 && sep(s[0]) && sep(s[1])) {
      if (s.size() >= 3 && (s[2] == '.' || s[2] == '?') && (s.size() == 3 || sep(s[3]))) {
        p.kind = PrefixKind::Device;
        return p;
      }
      p.kind = PrefixKind::Unc;
      const std::string_view after = s.substr(2);
      const size_t end = after.find_first_of("\\/");
      p.host = std::string(after.substr(0, end));
      // For "\\srv\share\a" end is 3 and the length 5, so the text after the prefix starts with
      // the separator before the share.
      p.length = end == std::string_view::npos ? s.size() : 2 + end;
      return p;
    }
    if (s.size() >= 2 && is_letter(s[0]) && s[1] == ':') {
      p.kind = PrefixKind::Disk;
      p.length = 2;
      p.drive = std::string(s.substr(0, 2));
      p.rooted = s.size() > 2 && sep(s[2]);
    }
    return p;
  }

  // Borrowed, so the probe must outlive these rules.
  FileProbe& probe_;
};

}  // namespace

// Looks at the last component only: "a.b/c" has no extension with "/" as separator, "x.tar.gz"
// gives "gz" and "a." gives an empty view. The result points into path.
std::string_view path_extension(std::string_view path, char separator_a, char separator_b) {
  const size_t slash = path.find_last_of(std::string{separator_a, separator_b});
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  // ".pdf" alone is a hidden file's name, not an extension.
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

// Takes the extension without its dot and compares it whole, so "pdfx" does not match.
bool is_attachment_extension(std::string_view extension) {
  static constexpr std::string_view kinds[] = {"pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "csv",
                                               "png", "jpg", "jpeg", "gif", "webp", "bmp", "svg", "avif"};
  if (extension.empty() || extension.size() >= 16) return false;
  return std::any_of(std::begin(kinds), std::end(kinds), [&](std::string_view k) { return ascii::iequal(k, extension); });
}

const LinkPathRules& posix_link_rules() {
  static const auto& rules = *new PosixRules;
  return rules;
}

const LinkPathRules& windows_link_rules() {
  // Built before the rules, which keep a reference to it.
  static auto& probe = *new NoWindowsVolumes;
  static const auto& rules = *new WindowsRules(probe);
  return rules;
}

std::unique_ptr<LinkPathRules> windows_link_rules_with(FileProbe& probe) { return std::make_unique<WindowsRules>(probe); }

const LinkPathRules& native_link_rules() { return posix_link_rules(); }

}  // namespace kova::platform
