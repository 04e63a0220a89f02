/*
 * Converts the three forms an embed request arrives in to one EmbedRequest, writes that back as
 * the host's form, and hashes a request into a render key. Keys use the source without its outer
 * white space, so requests that differ only there get the same key. The host conversion and its
 * reverse must agree on kind numbers and color bits.
 */
#include "embeds/request.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>

#include "common/siphash.h"
#include "common/utf8_char.h"

namespace kova::embeds {
namespace {

// Decodes the character at byte i, which must lie inside s, and sets next to the byte after it.
// Ill-formed bytes decode as negative and count as not white. The Unicode property also covers the
// ideographic space U+3000.
bool white_at(std::string_view s, size_t i, size_t& next) {
  UChar32 c = 0;
  int32_t at = static_cast<int32_t>(i);
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), at, static_cast<int32_t>(s.size()), c);
  next = static_cast<size_t>(at);
  return c >= 0 && u_isUWhiteSpace(c);
}

// The order and width of the values fed in define the key, so changing either changes the hashes.
void hash_common(SipHasher13& h, const EmbedRequest& r, bool with_size) {
  h.put(static_cast<uint64_t>(r.kind.tag));
  switch (r.kind.tag) {
    case EmbedKind::Tag::Formula:
      h.put(static_cast<uint8_t>(r.kind.display ? 1 : 0));
      break;
    case EmbedKind::Tag::Mermaid:
      break;
    case EmbedKind::Tag::MermaidThemed:
      h.put(r.kind.theme.theme);
      h.put(uint64_t{9});
      for (uint32_t c : r.kind.theme.colors) h.put(c);
      break;
  }
  h.put_bytes(trim_white_space(r.source));
  // 0xFF never occurs in valid UTF-8, so it marks where the source ends.
  h.put(uint8_t{0xFF});
  if (with_size) {
    uint32_t bits = 0;
    // Hashes the float's exact bits, so sizes that differ at all get different keys.
    std::memcpy(&bits, &r.font_size, 4);
    h.put(bits);
  }
  h.put(uint64_t{3});
  h.put(r.text_color.red);
  h.put(r.text_color.green);
  h.put(r.text_color.blue);
  h.put(static_cast<uint8_t>(r.dark ? 1 : 0));
}

// Red is the high byte here: 0xFF8000 gives 255, 128, 0.
Rgb unpack_rgb(uint32_t v) {
  return Rgb{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

}  // namespace

std::string_view trim_white_space(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    size_t next = start;
    if (!white_at(s, start, next)) break;
    start = next;
  }
  size_t end = s.size();
  while (end > start) {
    // Step back to the start of the last character.
    const size_t begin = std::max(start, utf8::start_at_or_before(s, end - 1));
    size_t next = begin;
    // A character that does not end exactly at end, as with broken bytes, stops the trimming.
    if (!white_at(s, begin, next) || next != end) break;
    end = begin;
  }
  return s.substr(start, end - start);
}

uint64_t render_key_hash(const EmbedRequest& request) {
  SipHasher13 h;
  hash_common(h, request, true);
  return h.finish();
}

std::optional<uint64_t> render_key_hash_opt(const EmbedRequest& request) {
  // Formulas have no key without the size; diagrams get one that is the same at any font size.
  if (request.kind.is_formula()) return std::nullopt;
  SipHasher13 h;
  hash_common(h, request, false);
  return h.finish();
}

EmbedRequest embed_request(const EditorRequest& form, std::string_view source, const RenderContext& context) {
  EmbedRequest r;
  r.source = std::string(source);
  r.font_size = context.font_size;
  r.dark = context.dark;
  r.text_color = context.text_color;
  if (const auto* a = std::get_if<resources::EmbedRequest>(&form)) {
    r.kind = a->kind == 0 ? EmbedKind::formula((a->flags & 1) != 0) : EmbedKind::mermaid();
    // Bit 0 of the flags means display, and the color starts at bit 8. A color of 0 keeps the
    // context's color.
    if (a->flags >> 8) r.text_color = unpack_rgb(a->flags >> 8);
    if (a->theme) r.dark = *a->theme == "dark";
    // A scale of 1.5 gives size 24.
    if (a->scale && *a->scale > 0) r.font_size = *a->scale * 16;
  } else if (const auto* k = std::get_if<markdown_render::EmbedKind>(&form)) {
    if (k->kind == markdown_render::EmbedKind::kFormula)
      r.kind = EmbedKind::formula(k->display);
    else if (context.diagram_theme)
      r.kind = EmbedKind::mermaid_themed(*context.diagram_theme);
    else
      r.kind = EmbedKind::mermaid();
  } else {
    const auto& h = std::get<host::ev::EmbedResourceRequest>(form);
    r.source = h.source;
    if (h.kind <= 1)
      r.kind = EmbedKind::formula(h.kind == 1);
    else if (h.diagram_theme)
      r.kind = EmbedKind::mermaid_themed({h.diagram_theme->colors, h.diagram_theme->theme});
    else
      r.kind = EmbedKind::mermaid();
    r.text_color = unpack_rgb(h.theme_color & 0xFFFFFF);
    r.dark = (h.theme_color >> 24) & 1;
    // The width field carries the font size, with 16 when it is not positive.
    r.font_size = h.width > 0 ? h.width : 16;
  }
  return r;
}

host::ev::EmbedResourceRequest host_request(const EmbedRequest& r) {
  host::ev::EmbedResourceRequest h;
  // Mirrors the host branch of embed_request: 0 is an inline formula, 1 a display formula, 2 a
  // diagram.
  h.kind = r.kind.is_formula() ? (r.kind.display ? 1 : 0) : 2;
  h.source = r.source;
  h.theme_color = (static_cast<uint32_t>(r.text_color.red) << 16) | (static_cast<uint32_t>(r.text_color.green) << 8) |
                  r.text_color.blue | (r.dark ? 1u << 24 : 0u);
  h.width = r.font_size;
  if (r.kind.tag == EmbedKind::Tag::MermaidThemed)
    h.diagram_theme = host::ev::DiagramTheme{r.kind.theme.colors, r.kind.theme.theme};
  return h;
}

}  // namespace kova::embeds
