#include "document_export/link_targets.h"

#include <algorithm>

#include "common/syntax.h"
#include "common/utf8_char.h"
#include "platform/link_paths.h"

namespace kova::document_export {

namespace {

bool link_has_control(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) return true;
    // U+0080..U+009F are C2 80..C2 9F.
    if (b == 0xC2 && i + 1 < text.size()) {
      const auto n = static_cast<unsigned char>(text[i + 1]);
      if (n >= 0x80 && n <= 0x9F) return true;
    }
  }
  return false;
}

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// C:\dir, C:/dir, \\server\share, \\?\..., \\.\...
bool is_absolute_windows_path(std::string_view t) {
  if (t.size() >= 3 && is_drive_letter(t[0]) && t[1] == ':' && (t[2] == '\\' || t[2] == '/')) return true;
  return t.starts_with("\\\\");
}

std::optional<url::Url> url_of_parts(const platform::FileUrlParts& parts) {
  std::string text = "file://" + parts.host;
  for (char c : parts.path) {
    if (c == '%') text += "%25";
    else if (c == '#') text += "%23";
    else if (c == '?') text += "%3F";
    else text += c;
  }
  return url::parse(text);
}

// A relative link stays relative, so the exported file points at its neighbours wherever it is
// read and never spells out the author's folders; bytes a URL cannot hold are escaped, an
// escape already written is kept.
std::string relative_reference(std::string_view path) {
  return percent_escape(path, [](unsigned char b) {
    return b <= 0x20 || b >= 0x7F ||
           std::string_view("\"<>\\^`{|}").find(static_cast<char>(b)) != std::string_view::npos;
  });
}

// `relative` (a reference from the document's folder, already escaped) as seen from `output`:
// the way from the output folder back to the document's folder goes in front, and "." and ".."
// segments fold. A way that cannot be written (another drive) keeps the reference as it was.
std::string rebased_reference(const std::string& relative, const std::filesystem::path& document,
                              const std::filesystem::path& output) {
  const std::filesystem::path from = std::filesystem::absolute(document).parent_path().lexically_normal();
  const std::filesystem::path to = std::filesystem::absolute(output).lexically_normal();
  if (from == to || from.string() + "/" == to.string() || to.string() + "/" == from.string()) return relative;
  const std::filesystem::path way = from.lexically_relative(to);
  if (way.empty()) return relative;
  const size_t cut = relative.find_first_of("?#");
  const std::string path = relative.substr(0, cut), rest = cut == std::string::npos ? "" : relative.substr(cut);
  const std::string escaped_way = percent_escape(way.generic_string(), [](unsigned char b) {
    return b <= 0x20 || b >= 0x7F ||
           std::string_view("\"<>\\^`{|}%?#").find(static_cast<char>(b)) != std::string_view::npos;
  });
  if (path.empty()) return relative;  // "?x" alone names the document itself
  std::string joined = (std::filesystem::path(escaped_way) / path).lexically_normal().generic_string();
  if (path.ends_with('/') && !joined.ends_with('/')) joined += '/';
  return joined + rest;
}

}  // namespace

std::optional<url::Url> file_url_of_path(std::string_view path) {
  const platform::LinkPathRules& rules =
      is_absolute_windows_path(path) ? platform::windows_link_rules() : platform::native_link_rules();
  auto parts = rules.file_url_of(path);
  if (!parts) return std::nullopt;
  return url_of_parts(*parts);
}

std::optional<std::string> resolve_link_target(std::string_view target, const std::optional<std::string>& document_path,
                                               const std::optional<std::filesystem::path>& output_folder) {
  const std::string_view t = syntax::trim_unicode_space(target);
  if (link_has_control(t)) return std::nullopt;                       // 1
  if (t.empty()) return std::string();                                // 2
  if (t.starts_with('#')) return std::string(t);                      // 3
  if (t.starts_with("//")) return "https:" + std::string(t);          // 4
  const bool windows_path = is_absolute_windows_path(t);
  if (auto u = url::parse(t)) {
    if (u->scheme == "mailto" || u->scheme == "https" || u->scheme == "http" || u->scheme == "file")
      if (!windows_path) return u->href();                            // 5
    if (!windows_path) return std::nullopt;                           // 6
  }
  if (windows_path) {                                                 // 7
    auto parts = platform::windows_link_rules().file_url_of(t);
    if (!parts) return std::nullopt;
    auto u = url_of_parts(*parts);
    if (!u) return std::nullopt;
    return u->href();
  }
  if (!document_path) return std::nullopt;                            // 9
  std::string relative(t);                                            // 8
  std::replace(relative.begin(), relative.end(), '\\', '/');
  if (!relative.starts_with('/')) {
    std::string reference = relative_reference(relative);
    if (output_folder) return rebased_reference(reference, *document_path, *output_folder);
    return reference;
  }
  // A rooted path names the author's disk on purpose: it stays absolute.
  auto base = file_url_of_path(*document_path);
  if (!base) return std::nullopt;
  auto resolved = url::parse(relative, &*base);
  if (!resolved) return std::nullopt;
  return resolved->href();
}

}  // namespace kova::document_export

namespace kova::remote {

std::optional<url::Url> parse_remote_image_url(std::string_view source) {
  for (size_t i = 0; i < source.size(); ++i) {
    const auto b = static_cast<unsigned char>(source[i]);
    if (b < 0x20 || b == 0x7F) return std::nullopt;
    if (b == 0xC2 && i + 1 < source.size() && static_cast<unsigned char>(source[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(source[i + 1]) <= 0x9F)
      return std::nullopt;
  }
  auto u = source.starts_with("//") ? url::parse("https:" + std::string(source)) : url::parse(source);
  if (!u || (u->scheme != "https" && u->scheme != "http")) return std::nullopt;
  return u;
}

bool is_fetchable_url(const url::Url& url) {
  return (url.scheme == "https" || url.scheme == "http") && url.host && !url.host->empty() && url.username.empty() &&
         url.password.empty();
}

}  // namespace kova::remote
