// Mermaid diagrams: the embed store's answer laid out as picture, placeholder or code.
#include "document_render/mermaid_block.h"

#include <algorithm>

#include "common/syntax.h"
#include "i18n/failure_text.h"

namespace kova::markdown_render {

std::optional<std::string> push_diagram(BlockBuilder& b, const std::string& code, uint64_t content_start,
                                        uint64_t block_start) {
  if (syntax::trim_unicode_space(code).empty()) return std::string("Mermaid");
  const EmbedLookup r = b.options.lookup_embed({EmbedKind::kMermaid, false}, code);
  // The renderer's failure is its own Chinese text; the page shows it in the interface language.
  if (r.state == EmbedLookup::State::Failed)
    return "Mermaid · " + i18n::session_text(b.options.language, r.message);

  const float z = b.zoom();
  const float w = b.right - b.left;
  const uint64_t code_end = content_start + code.size();
  b.nodes.emplace_back(Region{{b.left, b.y, w, 32.0f * z}, block_start, code_end, "diagram-toolbar"});
  b.y += 32.0f * z;
  // After the picture the caret stands at the end of the diagram's last line, not on the fence.
  std::string_view lines = code;
  while (!lines.empty() && (lines.back() == '\n' || lines.back() == '\r')) lines.remove_suffix(1);
  const uint64_t source_end = content_start + lines.size();
  if (r.state == EmbedLookup::State::Ready) {
    const float x = r.width <= w ? b.left + (w - r.width) * 0.5f : b.left;
    const size_t first = b.nodes.size();
    const float top = b.y;
    b.nodes.emplace_back(
        EmbedBox{{x, b.y + 8.0f * z, r.width, r.height}, r.render_key, content_start, source_end});
    b.y += r.height + 16.0f * z;
    b.wrap_overflow(first, content_start, code_end, top, w, r.width);
  } else {
    const float card = 120.0f * z;
    // The placeholder wears a code block's frame; its corner stays 8 px at every zoom.
    b.nodes.emplace_back(StyledRect{{b.left, b.y, w, card}, 8.0f, ColorRef::role(4), ColorRef::role(2)});
    SharedLayout label = layout_label(b.options, b.window, page_text(b.options, "render.mermaidRendering"), 2, w - 32.0f);
    const float lh = static_cast<float>(std::max<size_t>(label->lines.size(), 1)) * label->line_height;
    b.nodes.emplace_back(
        TextBox{b.left + (w - label->outer_width) * 0.5f, b.y + (card - lh) * 0.5f, std::move(label), {}});
    // While the new picture is drawn, keys typed into the source keep going where the caret
    // stood at the old one, in order.
    b.nodes.emplace_back(EmbedBox{{b.left, b.y, w, card}, r.render_key, content_start, source_end, true});
    b.y += card;
  }
  b.request_margin(b.em());
  return std::nullopt;
}

}  // namespace kova::markdown_render
