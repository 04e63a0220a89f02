// What the embed store renders and how it is keyed: the request of one formula or diagram,
// its 64-bit key and its scale-free key, and the one mapping from the editor's three request
// forms to it.
//
//   EmbedRequest r{"x^2", EmbedKind::formula(true), 16, false, {0x20, 0x24, 0x28}};
//   uint64_t key = embeds::render_key_hash(r);          // equal requests, equal keys
//   std::optional<uint64_t> k = embeds::render_key_hash_opt(r);  // none for formulas
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "document_host/records.h"
#include "document_render/options.h"
#include "kova_mark/resources.h"

namespace kova::embeds {

struct MermaidThemeColors {
  std::array<uint32_t, 9> colors{};  // in the order theme::mermaid_theme_variables takes them
  uint8_t theme = 0;                 // 0 "default", 1 "dark", 2 "base"
  bool operator==(const MermaidThemeColors&) const = default;
};

struct EmbedKind {
  enum class Tag : uint8_t { Formula = 0, Mermaid = 1, MermaidThemed = 2 };
  Tag tag = Tag::Formula;
  bool display = false;          // Formula
  MermaidThemeColors theme;      // MermaidThemed

  static EmbedKind formula(bool display) { return {Tag::Formula, display, {}}; }
  static EmbedKind mermaid() { return {Tag::Mermaid, false, {}}; }
  static EmbedKind mermaid_themed(MermaidThemeColors c) { return {Tag::MermaidThemed, false, c}; }
  bool is_formula() const { return tag == Tag::Formula; }
  bool operator==(const EmbedKind&) const = default;
};

struct Rgb {
  uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const Rgb&) const = default;
};

struct EmbedRequest {
  std::string source;  // as written in the document
  EmbedKind kind;
  float font_size = 16;  // logical pixels of the surrounding text; the render scale is font_size / 16
  bool dark = false;
  Rgb text_color;
  bool operator==(const EmbedRequest&) const = default;
};

// The source without the Unicode White_Space around it.
std::string_view trim_white_space(std::string_view source);

uint64_t render_key_hash(const EmbedRequest& request);
std::optional<uint64_t> render_key_hash_opt(const EmbedRequest& request);

// What the view knows about the text around an object when it asks for it.
struct RenderContext {
  float font_size = 16;
  bool dark = false;
  Rgb text_color;
  // The active theme's diagram block: diagrams are drawn with it when it is given.
  std::optional<MermaidThemeColors> diagram_theme;
};

// The editor's three request forms:
// - resources::EmbedRequest: kind 0 formula, 1 diagram; flags bit 0 display, bits 8..31 the
//   text colour 0xRRGGBB; theme "dark" is dark; scale × 16 is the font size.
// - markdown_render::EmbedKind: the layout's kind and display flag; the rest from the context,
//   whose diagram theme makes a diagram a themed one.
// - host::ev::EmbedResourceRequest: kind 0 inline formula, 1 display formula, 2 diagram (themed
//   when it carries a diagram theme); theme_color the text colour 0xRRGGBB with bit 24 dark;
//   width the font size (0: 16).
using EditorRequest =
    std::variant<resources::EmbedRequest, markdown_render::EmbedKind, host::ev::EmbedResourceRequest>;

// The store's request for one of them; `source` is ignored for the host's form, which carries
// its own. The context fills what a form leaves out.
EmbedRequest embed_request(const EditorRequest& form, std::string_view source, const RenderContext& context);

// The host's form of a request, as the view sends it.
host::ev::EmbedResourceRequest host_request(const EmbedRequest& request);

}  // namespace kova::embeds
