// The one guarded output every byte of an HTML export passes through (cancel flag, 60 s and
// 128 MiB checked before each append, the clock every 256th), the escaping and data URLs written through it, and the
// notes list all writers of one export share.
//
//   HtmlOutput out(writer, deadline);
//   if (auto e = document_export::escape_html_into(out, title, EscapeMode::Text)) return e;
//   document_export::push_notice(notes, kSomeNote);     // each text once, in first-added order
//   document_export::quote_css_string("A,B")            // "\"A\\2c B\""
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/atomic_file.h"
#include "document_export/snapshot.h"

namespace kova::document_export {

inline constexpr uint64_t kHtmlOutputLimit = 134217728;  // 128 MiB
inline constexpr size_t kEscapeChunk = 65536;
inline constexpr size_t kBase64Piece = 12288;
inline constexpr size_t kCssStringChars = 256;
inline constexpr std::chrono::seconds kHtmlTimeLimit{60};

inline constexpr const char* kHtmlTimeout = "HTML 导出超过时限（每 16 MiB 原文 60 秒），已取消；已有输出文件未改动。";
inline constexpr const char* kHtmlTooLarge = "HTML 输出超过 128 MiB 加原文 4 倍的上限，已取消；已有输出文件未改动。";

// A note is its application catalogue key ("export.note.*"), a literal: the reader sees it in
// the language of the moment it is shown.
using ExportNotes = std::vector<const char*>;

struct HtmlOutput {
  HtmlOutput(atomic_file::BufferedWriter& file, ExportDeadline deadline) : file(file), deadline(deadline) {}
  atomic_file::BufferedWriter& file;
  ExportDeadline deadline;
  uint64_t written = 0;
  // The page grows with its document: 128 MiB over four times the Markdown's size, which the
  // entry sets; the bound only keeps a small document from filling the disk.
  uint64_t limit = kHtmlOutputLimit;
  // Each successful append's size; tests read how a text was cut.
  std::vector<size_t>* append_log = nullptr;
  // Checks since the clock was last read (check_html_deadline_often).
  uint32_t unclocked = 0;
};

enum class EscapeMode : uint8_t { Text, Attribute };

std::optional<std::string> check_html_deadline(const HtmlOutput& out);
std::optional<std::string> check_html_deadline(const HtmlOutput& out, std::chrono::steady_clock::time_point now);
// The check made at every append and event: the cancel flag each time, the clock once per 256
// checks, since reading it costs more than most appends. Work that may take long between two
// checks (pictures, code, downloads) checks with check_html_deadline.
std::optional<std::string> check_html_deadline_often(HtmlOutput& out);
std::optional<std::string> check_html_size(HtmlOutput& out, std::string_view bytes);
std::optional<std::string> escape_html_into(HtmlOutput& out, std::string_view text, EscapeMode mode);
std::optional<std::string> push_data_url(HtmlOutput& out, std::string_view mime, std::string_view bytes);
void push_notice(ExportNotes& notes, const char* note);
std::string quote_css_string(std::string_view text);

}  // namespace kova::document_export

namespace kova::html_text {
// HTML character references decoded into an owned copy.
std::string decode_entities_owned(std::string_view text);
}  // namespace kova::html_text

namespace kova::html_export {
// For the text after an opening "{": the length of the block through the first "}" (its offset
// plus 2), or none when no "}" follows. Braces do not nest.
std::optional<size_t> find_closing_brace(std::string_view after_brace);
}  // namespace kova::html_export
