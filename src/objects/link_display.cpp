#include "objects/link_display.h"

namespace kova::link_display {
namespace {

std::string escape(std::string_view text, bool quote) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"':
        if (quote) {
          out += "&quot;";
          break;
        }
        [[fallthrough]];
      default: out += c;
    }
  }
  return out;
}

template <class... F>
struct Overload : F... {
  using F::operator()...;
};

}  // namespace

std::string escape_attribute(std::string_view text) { return escape(text, true); }
std::string escape_html_text(std::string_view text) { return escape(text, false); }

std::string object_label(const InlineObject& object) {
  return std::visit(Overload{
                        [](const inline_object::Image& o) { return "[图片：" + o.alt + "]"; },
                        [](const inline_object::MathInline& o) { return o.tex; },
                        [](const inline_object::Comment&) { return std::string("注释"); },
                        [](const inline_object::FootnoteRef& o) { return "[" + o.id + "]"; },
                    },
                    object);
}

std::optional<std::string> inline_object_html(InlineObjectKind kind, std::string_view text) {
  switch (kind) {
    case InlineObjectKind::Image: return std::nullopt;
    case InlineObjectKind::MathInline:
      return "<span class=\"math-inline\" data-tex=\"" + escape_attribute(text) + "\">$" + escape_html_text(text) +
             "$</span>";
    case InlineObjectKind::Comment:
      return "<span class=\"comment-inline\" data-comment=\"" + escape_attribute(text) + "\"></span>";
    case InlineObjectKind::FootnoteRef:
      return "<sup class=\"footnote-ref\" data-footnote-id=\"" + escape_attribute(text) + "\">" +
             escape_html_text(text) + "</sup>";
  }
  return std::nullopt;
}

}  // namespace kova::link_display
