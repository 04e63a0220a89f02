// Link targets and image sources in their exported forms: the target a link points to (or
// none when it must not become a link), whether an image source names a web resource, and
// whether a parsed URL may be downloaded. Pure text functions over the WHATWG URL parser.
//
//   document_export::resolve_link_target(" #Intro ", std::nullopt)           // "#Intro"
//   document_export::resolve_link_target("img\\pic.png", "C:\\notes\\doc.md")  // "img/pic.png": stays
//   relative document_export::resolve_link_target("\\x.md", "C:\\notes\\doc.md")       // "file:///C:/x.md":
//   rooted remote::parse_remote_image_url("//cdn.example/a.png")                      // https URL
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/url.h"

namespace kova::document_export {

// `text` with each byte that `escaped` picks written as %XX (upper-case hex).
template <class Pick>
std::string percent_escape(std::string_view text, Pick escaped) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (escaped(b)) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// A relative target is rewritten to reach the same file from `output_folder` when that is not
// the document's folder; without one it stays as written.
std::optional<std::string> resolve_link_target(std::string_view target, const std::optional<std::string>& document_path,
                                               const std::optional<std::filesystem::path>& output_folder = std::nullopt);

// The file URL of an absolute local path (a Windows drive, UNC or verbatim path, or a path of
// the system Kova runs on); none when the path cannot be one.
std::optional<url::Url> file_url_of_path(std::string_view path);

}  // namespace kova::document_export

namespace kova::remote {

std::optional<url::Url> parse_remote_image_url(std::string_view source);
bool is_fetchable_url(const url::Url& url);

}  // namespace kova::remote
