/*
 * Turns image references into remote addresses or local paths, and reads widths, list markers and
 * comment markup out of window text. A reference is trimmed, then sorted by its scheme; one that
 * names a file is percent-decoded before it is joined to the document folder and normalised. The
 * parsers work on the text they are given, keep no state between calls, and report input they do
 * not accept as an empty optional or, for widths, as the default spec.
 */
#include "document_render/image_source.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "structure/syntax.h"
#include "text_layout/utf8.h"

namespace kova::markdown_render {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Accepts strict UTF-8 only: overlong forms, surrogates, values above 0x10FFFF and sequences cut
// off by the end of the text are refused. Empty text passes.
bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The high bits of the lead byte give the sequence length. A stray continuation byte, or a
    // lead of 0xF8 and above, gives 0 and is refused.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < n; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d >> 6) != 2) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Smallest code point each length may hold: the bytes C0 AF decode to 0x2F, below the 0x80
    // needed for two bytes, so they fail as overlong.
    static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

// Folds only s, so the prefix has to be passed in lower case.
bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A cut-off or non-hex escape is copied as it stands, so "100%" stays "100%".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  // All or nothing: "%20%FF" decodes to an invalid byte, so even its good escape comes back
  // undecoded.
  return valid_utf8(out) ? out : std::string(text);
}

std::optional<ImageSource> resolve_image_source(std::string_view reference,
                                                const std::optional<std::string>& document_folder) {
  const std::string_view ref = trim_ascii(reference);
  if (ref.empty()) return std::nullopt;
  if (starts_with_ci(ref, "http://") || starts_with_ci(ref, "https://")) {
    if (ref.find('\0') != std::string_view::npos) return std::nullopt;
    std::string address(ref);
    const size_t scheme_end = address.find(':');
    for (size_t i = 0; i < scheme_end; ++i) address[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(address[i])));
    return ImageSource{true, std::move(address)};
  }
  std::string path;
  if (starts_with_ci(ref, "file://")) {
    std::string_view rest = ref.substr(7);
    const size_t slash = rest.find('/');
    const std::string_view host = rest.substr(0, slash == std::string_view::npos ? rest.size() : slash);
    if (!host.empty() && !starts_with_ci(host, "localhost")) return std::nullopt;
    path = percent_decode(slash == std::string_view::npos ? std::string_view() : rest.substr(slash));
  } else {
    // Any other scheme (two or more letters before ":") or a data address is not a file.
    const size_t colon = ref.find(':');
    // A single letter before the colon is left to be a drive, as in "C:\pic.png". "my pic: a.png"
    // is a path too, because a blank cannot occur in a scheme.
    if (colon != std::string_view::npos && colon >= 2) {
      bool scheme = std::isalpha(static_cast<unsigned char>(ref[0])) != 0;
      for (size_t i = 1; i < colon && scheme; ++i) {
        const char c = ref[i];
        scheme = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
      }
      if (scheme) return std::nullopt;
    }
    path = percent_decode(ref);
  }
  // A NUL would cut the path short at the file API: such a reference names no file.
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  std::filesystem::path p(path);
  if (p.is_relative()) {
    // With no folder to join, the decoded relative path is returned as written, not normalised.
    if (!document_folder) return ImageSource{false, path};
    p = std::filesystem::path(*document_folder) / p;
  }
  // Purely textual, with no disk access: "/docs" joined with "img/../a.png" gives "/docs/a.png"
  // whether or not "img" exists.
  return ImageSource{false, p.lexically_normal().string()};
}

WidthSpec parse_width(std::string_view text) {
  std::string_view t = trim_ascii(text);
  uint32_t mode = 0;
  if (!t.empty() && t.back() == '%') {
    mode = 1;
    t.remove_suffix(1);
  } else if (t.size() >= 2 && starts_with_ci(t.substr(t.size() - 2), "px")) {
    t.remove_suffix(2);
  }
  t = trim_ascii(t);
  // The default spec has mode 2, so a refused width reads the same as no width given.
  if (t.empty()) return {};
  std::string s(t);
  char* end = nullptr;
  const float v = std::strtof(s.c_str(), &end);
  // The number must fill the whole text: "50 %" gives 50 percent, while "12abc", "nan", "-3" and
  // "120%" give no width. Pixels have no upper limit here.
  if (end != s.c_str() + s.size() || !std::isfinite(v) || v < 0 || (mode == 1 && v > 100)) return {};
  return {mode, v};
}

// Counts leading blanks, marker, task box and the blanks after each: "1. [x] buy" returns 7, the
// offset of "buy". A marker that ends the line is accepted.
std::optional<size_t> list_marker_end(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i >= line.size()) return std::nullopt;
  size_t j = i;
  if (line[j] == '-' || line[j] == '*' || line[j] == '+') {
    ++j;
  } else {
    while (j < line.size() && j - i < 9 && std::isdigit(static_cast<unsigned char>(line[j]))) ++j;
    // At most nine digits are read, so a tenth stands where "." or ")" is required and the line is
    // refused.
    if (j == i || j >= line.size() || (line[j] != '.' && line[j] != ')')) return std::nullopt;
    ++j;
  }
  if (j < line.size() && line[j] != ' ' && line[j] != '\t') return std::nullopt;
  size_t end = j;
  while (end < line.size() && (line[end] == ' ' || line[end] == '\t')) ++end;
  // A task box directly after the marker belongs to it.
  if (end + 3 <= line.size() && line[end] == '[' && line[end + 2] == ']' &&
      (line[end + 1] == ' ' || line[end + 1] == 'x' || line[end + 1] == 'X')) {
    end += 3;
    while (end < line.size() && (line[end] == ' ' || line[end] == '\t')) ++end;
  }
  return end;
}

std::optional<std::string> parse_comment_block(std::string_view text) {
  const std::string_view t = syntax::trim_unicode_space(text);
  // The length test keeps opener and closer from sharing dashes: "<!-->" is refused, "<!---->"
  // gives an empty comment.
  if (t.size() <= 6 || t.substr(0, 4) != "<!--" || t.substr(t.size() - 3) != "-->") return std::nullopt;
  const std::string_view inner = t.substr(4, t.size() - 7);
  const std::string lowered = syntax::ascii_lowercase(syntax::trim_unicode_space(inner));
  if (lowered == "toc" || lowered == "/toc") return std::nullopt;
  std::string r;
  for (size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '\r' && i + 1 < inner.size() && inner[i + 1] == '\n') continue;
    r.push_back(inner[i]);
  }
  // Strips one layer of padding: either the newline pair of a block comment or at most one blank
  // at each side. The size test keeps a lone newline from counting as both ends.
  if (r.size() > 1 && r.front() == '\n' && r.back() == '\n') return r.substr(1, r.size() - 2);
  if (!r.empty() && (r.front() == ' ' || r.front() == '\t')) r.erase(0, 1);
  if (!r.empty() && (r.back() == ' ' || r.back() == '\t')) r.pop_back();
  return r;
}

std::optional<CommentSpan> parse_span_atom(std::string_view text, uint64_t offset) {
  // Cheap prefix test before the full parse; "<spanner" passes it and is refused by the name check
  // below.
  if (offset + 5 > text.size() || !starts_with_ci(text.substr(offset), "<span")) return std::nullopt;
  const auto tag = syntax::parse_html_tag(text, offset);
  if (!tag || tag->closing || tag->name != "span") return std::nullopt;
  const auto cls = tag->attributes.find("class");
  const auto data = tag->attributes.find("data-comment");
  if (cls == tag->attributes.end() || data == tag->attributes.end() || cls->second != "comment-inline")
    return std::nullopt;
  uint64_t end = tag->end;
  if (!tag->self_closing) {
    const auto close = syntax::find_closing_tag(text, "span", tag->end);
    // Only blanks may stand between the tags: the comment's text comes from the data-comment
    // attribute, so other content would be lost.
    if (!close || !syntax::is_blank(text.substr(tag->end, close->first - tag->end))) return std::nullopt;
    end = close->second;
  }
  return CommentSpan{offset, end, data->second};
}

}  // namespace kova::markdown_render
