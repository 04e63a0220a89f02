// The diagram kinds' renderers behind render(); each throws Abort on an error.
#pragma once

#include <cmath>
#include <string>

#include "mermaid/mermaid.h"
#include "mermaid/svg.h"
#include "mermaid/text_block.h"
#include "mermaid/theme.h"

namespace kova::mermaid {

// What a renderer hands back: the finished SVG text, the page size as begin_document() rounded it,
// and the layout records that describe what was placed where.
struct DiagramOutput {
  std::string svg;
  double width = 0, height = 0;
  std::vector<LayoutItem> layout;
};

// Begins the document at whole units (rasterisers differ in how they round a fractional
// size) and notes that size in `out`.
inline void begin_document(SvgWriter& w, DiagramOutput& out, double width, double height) {
  // The small subtraction absorbs floating-point noise before rounding up: 200.0000001 stays 200,
  // while 200.3 becomes 201.
  out.width = std::ceil(width - 1e-6);
  out.height = std::ceil(height - 1e-6);
  // The writer gets the rounded size, not the raw arguments, so the document and `out` agree.
  w.begin(out.width, out.height);
}

// The diagram's title group and its layout record.
inline void write_title(SvgWriter& w, DiagramOutput& out, const std::string& title, const TextBlock& text,
                        const Box& box, const Color& color, const TextSizer& sizer) {
  w.open_group("title");
  // The title is parsed again from its string, so `text` must be the measurement of this same
  // parse_label(title, false) result, as the sequence layout makes it.
  w.text(parse_label(title, false), text, box, color, sizer);
  w.close_group();
  // The record keeps the title as written, not its parsed form.
  out.layout.push_back({"title", "title", title, box, "", {}, false, "", "", {}});
}

// The renderers share one signature. `detected` must come from this same `source`, since parsing
// starts at the position it holds. `budget` is passed by reference, so steps spent in parsing,
// layout and drawing add up in one place.
DiagramOutput render_flowchart(std::string_view source, const Detected& detected, const Config& config,
                               const TextSizer& sizer, std::string_view prefix, StepBudget& budget);
DiagramOutput render_pie(std::string_view source, const Detected& detected, const Config& config,
                         const TextSizer& sizer, std::string_view prefix, StepBudget& budget);

DiagramOutput render_sequence(std::string_view source, const Detected& detected, const Config& config,
                              const TextSizer& sizer, std::string_view prefix, StepBudget& budget);
DiagramOutput render_gantt(std::string_view source, const Detected& detected, const Config& config,
                           const TextSizer& sizer, std::string_view prefix, StepBudget& budget);
DiagramOutput render_class(std::string_view source, const Detected& detected, const Config& config,
                           const TextSizer& sizer, std::string_view prefix, StepBudget& budget);
DiagramOutput render_state(std::string_view source, const Detected& detected, const Config& config,
                           const TextSizer& sizer, std::string_view prefix, StepBudget& budget);
DiagramOutput render_er(std::string_view source, const Detected& detected, const Config& config,
                        const TextSizer& sizer, std::string_view prefix, StepBudget& budget);

}  // namespace kova::mermaid
