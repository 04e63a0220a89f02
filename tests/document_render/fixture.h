// Rendering Markdown on the fake text system (ASCII 10 px, wide characters 16 px) at
// zoom 1, font size 16, line height 1.5: em 16, body lines 24 px.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "document_render/render.h"
#include "text_layout/fake_text_system.h"

namespace kova::markdown_render {
// GoogleTest finds these printers by argument-dependent lookup, so they stay in the namespace of
// the types they print; a failed comparison then shows coordinates instead of raw bytes.
inline std::ostream& operator<<(std::ostream& o, const CaretRect& r) { return o << "caret(" << r.x << "," << r.y << "," << r.height << ")"; }
inline std::ostream& operator<<(std::ostream& o, const Rect& r) {
  return o << "rect(" << r.x << "," << r.y << "," << r.width << "," << r.height << ")";
}
inline std::ostream& operator<<(std::ostream& o, const Box& r) {
  return o << "box(" << r.x << "," << r.y << "," << r.width << "," << r.height << ")";
}
inline std::ostream& operator<<(std::ostream& o, const VerticalTarget& t) { return o << "target(" << t.offset << "," << t.y << ")"; }
inline std::ostream& operator<<(std::ostream& o, const OffsetSpan& s) {
  return o << "span(" << s.text_start << "," << s.text_end << "," << s.source_start << "," << s.source_end << ","
           << s.verbatim << ")";
}
}  // namespace kova::markdown_render

namespace kova::markdown_render::test {

struct Fixture {
  // Declared before window, which is constructed from it: members initialise in declaration order.
  layout::FakeTextSystem fake;
  RenderOptions options;
  RenderWindow window{fake, 800, 600};
  Fixture() {
    options.zoom = 1;
    options.font_size = 16;
    options.line_height = 1.5f;
  }
  // Tests change options between calls to vary a render. The keys of details are source offsets: a
  // details block opening the document has key 0.
  RenderTree render(const std::string& markdown, float width, const Ranges& reveal = {},
                    const std::map<uint64_t, bool>& details = {}) {
    WindowIdentity identity;
    // The window ends at the last byte, so the whole text is parsed as one window.
    identity.window_end = markdown.size();
    const parse::ParsedWindow w =
        parse::parse_window(identity, std::make_shared<const std::string>(markdown), ParseContext{});
    // Overwrites any width a test put in options, keeping it equal to the width argument.
    options.width = width;
    return render_window(w, reveal, details, width, options, window);
  }
};

// Looks at the top-level nodes only; for text inside a scroll area, pass its content's body. The
// pointers refer into tree.nodes, so they must not outlive the tree or a change to that vector.
template <typename T>
std::vector<const T*> nodes_of(const RenderTree& tree) {
  std::vector<const T*> out;
  for (const RenderNode& n : tree.nodes)
    if (const T* t = std::get_if<T>(&n)) out.push_back(t);
  return out;
}

// The first text box whose text is `text`.
inline const TextBox* box_with(const RenderTree& t, const std::string& text) {
  // Null when no top-level text box matches exactly, so assert before dereferencing.
  for (const TextBox* b : nodes_of<TextBox>(t))
    if (b->layout->text == text) return b;
  return nullptr;
}

inline std::vector<std::string> texts(const RenderTree& tree) {
  std::vector<std::string> out;
  for (const TextBox* t : nodes_of<TextBox>(tree)) out.push_back(t->layout->text);
  return out;
}

}  // namespace kova::markdown_render::test
