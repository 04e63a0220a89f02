/*
 * Passes export bytes to the file through one gate, check_html_size, which tests the deadline,
 * then the size limit, then writes. escape_html_into and push_data_url cut long input into pieces
 * and send each through that gate, so a cancelled or oversized export stops between pieces.
 * Failures travel back as message strings, and nullopt means go on. The other helpers work on
 * plain values and touch no output.
 */
#include "document_export/html_output.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstring>

#include "common/syntax.h"
#include "common/utf8_char.h"

namespace kova::document_export {

std::optional<std::string> check_html_deadline(const HtmlOutput& out) { return check_html_deadline(out, Clock::now()); }

std::optional<std::string> check_html_deadline(const HtmlOutput& out, Clock::time_point now) {
  if (out.deadline.cancelled && out.deadline.cancelled->load()) return std::string(kStaleWindow);
  // A scale of 0 counts as 1, and scale 3 allows 180 seconds. Exactly the limit still passes.
  if (now - out.deadline.started > kHtmlTimeLimit * std::max<uint64_t>(out.deadline.scale, 1))
    return std::string(kHtmlTimeout);
  return std::nullopt;
}

std::optional<std::string> check_html_deadline_often(HtmlOutput& out) {
  if (out.deadline.cancelled && out.deadline.cancelled->load()) return std::string(kStaleWindow);
  // The counter starts at 0, so the first check reads the clock and the next 255 only count down.
  if (out.unclocked > 0) {
    --out.unclocked;
    return std::nullopt;
  }
  out.unclocked = 255;
  return check_html_deadline(out, Clock::now());
}

std::optional<std::string> check_html_size(HtmlOutput& out, std::string_view bytes) {
  if (auto e = check_html_deadline_often(out)) return e;
  // Subtracting from the limit avoids overflow in a sum, and the min keeps the difference from
  // wrapping. With limit 100 and written 90, 10 bytes pass and 11 fail.
  if (bytes.size() > out.limit - std::min(out.written, out.limit)) return std::string(kHtmlTooLarge);
  if (auto s = out.file.write(bytes); !s) return s.error().message;
  out.written += bytes.size();
  if (out.append_log) out.append_log->push_back(bytes.size());
  return std::nullopt;
}

namespace {

// Back from `end` to the start of the character it would cut.
size_t html_output_char_boundary(std::string_view text, size_t end) {
  if (end >= text.size()) return text.size();
  const size_t at = utf8::start_at_or_before(text, end);
  // A cut at 0 would give an empty chunk and the loop in escape_html_into would never advance, so
  // the uncorrected end is used then.
  return at == 0 ? end : at;
}

}  // namespace

std::optional<std::string> escape_html_into(HtmlOutput& out, std::string_view text, EscapeMode mode) {
  const char* specials = mode == EscapeMode::Attribute ? "&<>\"" : "&<>";
  while (!text.empty()) {
    const size_t cut = html_output_char_boundary(text, std::min(text.size(), kEscapeChunk));
    const std::string_view chunk = text.substr(0, cut);
    text.remove_prefix(cut);
    if (chunk.find_first_of(specials) == std::string_view::npos) {
      if (auto e = check_html_size(out, chunk)) return e;
      continue;
    }
    std::string escaped;
    escaped.reserve(chunk.size() + 16);
    for (char c : chunk) {
      switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"':
          if (mode == EscapeMode::Attribute) {
            escaped += "&quot;";
            break;
          }
          [[fallthrough]];
        default: escaped += c;
      }
    }
    if (auto e = check_html_size(out, escaped)) return e;
  }
  return std::nullopt;
}

std::optional<std::string> push_data_url(HtmlOutput& out, std::string_view mime, std::string_view bytes) {
  if (auto e = check_html_size(out, "data:")) return e;
  if (auto e = check_html_size(out, mime)) return e;
  if (auto e = check_html_size(out, ";base64,")) return e;
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string piece;
  // 12288 is a multiple of 3, so a full piece gives 16384 characters without padding and "=" can
  // appear only in the last piece.
  for (size_t at = 0; at < bytes.size(); at += kBase64Piece) {
    const std::string_view in = bytes.substr(at, kBase64Piece);
    piece.clear();
    for (size_t i = 0; i < in.size(); i += 3) {
      const uint32_t b0 = static_cast<unsigned char>(in[i]);
      const uint32_t b1 = i + 1 < in.size() ? static_cast<unsigned char>(in[i + 1]) : 0;
      const uint32_t b2 = i + 2 < in.size() ? static_cast<unsigned char>(in[i + 2]) : 0;
      // Three bytes make 24 bits, read as four 6-bit indexes, with absent bytes as 0. The single
      // byte 0x4D gives indexes 19 and 16, then two pads: "TQ==".
      const uint32_t v = (b0 << 16) | (b1 << 8) | b2;
      piece += kAlphabet[(v >> 18) & 63];
      piece += kAlphabet[(v >> 12) & 63];
      piece += i + 1 < in.size() ? kAlphabet[(v >> 6) & 63] : '=';
      piece += i + 2 < in.size() ? kAlphabet[v & 63] : '=';
    }
    if (auto e = check_html_size(out, piece)) return e;
  }
  return std::nullopt;
}

void push_notice(ExportNotes& notes, const char* note) {
  // Compares the text, since equal literals may have different addresses. The list keeps the
  // pointer, so a note must outlive it.
  for (const char* n : notes)
    if (std::strcmp(n, note) == 0) return;
  notes.push_back(note);
}

std::string quote_css_string(std::string_view text) {
  std::string out = "\"";
  size_t count = 0;
  size_t at = 0;
  while (at < text.size() && count < kCssStringChars) {
    const size_t from = at;
    char32_t c = static_cast<unsigned char>(text[at]);
    const size_t len = utf8::sequence_length(static_cast<unsigned char>(text[at]));
    if (len > 1 && at + len <= text.size() && utf8::is_valid(text.substr(at, len)))
      utf8::get(reinterpret_cast<const unsigned char*>(text.data() + at), &c);
    at += (len > 1 && at + len <= text.size()) ? len : 1;
    ++count;
    if (u_isalnum(static_cast<UChar32>(c)) || c == U' ' || c == U'-') {
      out.append(text.substr(from, at - from));
    } else {
      char hex[16];
      // The trailing space ends the escape, so a hex digit after it is not read as part of it. A
      // quote becomes \22 and a space, which cannot close the string.
      std::snprintf(hex, sizeof hex, "\\%x ", static_cast<unsigned>(c));
      out += hex;
    }
  }
  out += '"';
  return out;
}

}  // namespace kova::document_export

namespace kova::html_text {
std::string decode_entities_owned(std::string_view text) { return syntax::decode_character_references(text); }
}  // namespace kova::html_text

namespace kova::html_export {
std::optional<size_t> find_closing_brace(std::string_view after_brace) {
  const size_t at = after_brace.find('}');
  if (at == std::string_view::npos) return std::nullopt;
  // For "a}b" the brace is at 1 and the result is 3, the length of "{a}".
  return at + 2;
}
}  // namespace kova::html_export
