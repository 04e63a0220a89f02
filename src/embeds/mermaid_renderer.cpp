/*
 * Plugs the Mermaid library into the embed layer's renderer interface: source, configuration, id
 * prefix and deadline go into the library, and its outcome comes back as an SVG, a not-a-diagram
 * mark or an error. Text measuring runs the other way, from the library through an adapter to the
 * embed layer's font measurer. The adapter keeps that measurer by reference, so the measurer must
 * outlive it.
 */
#include "embeds/mermaid_renderer.h"

#include <cmath>

#include "mermaid/mermaid.h"

namespace kova::embeds {

namespace {

// The library asks per run of one line, at a size and weight; bold runs get the bold weight.
class MeasurerAdapter final : public mermaid::TextMeasurer {
 public:
  explicit MeasurerAdapter(const embeds::TextMeasurer& fonts) : fonts_(fonts) {}

  mermaid::TextMetrics measure(std::string_view utf8, double size, int weight) const override {
    const float s = static_cast<float>(size);
    // Weights from 600 up count as bold: 500 measures as regular, 700 as bold.
    const embeds::TextMeasurer::Size box = fonts_.measure(utf8, s, weight >= 600);
    const embeds::TextMeasurer::Extents e = fonts_.extents(s);
    // Refused texts come back as not-a-number, which the library replaces by its estimate.
    return {box.width, e.ascent, e.descent};
  }

 private:
  const embeds::TextMeasurer& fonts_;
};

class LibraryRenderer final : public DiagramRenderer {
 public:
  DiagramOutput render(const DiagramInput& in) const override {
    std::optional<MeasurerAdapter> adapter;
    if (in.measurer) adapter.emplace(*in.measurer);
    std::optional<mermaid::Deadline> deadline;
    if (in.deadline) deadline = mermaid::Deadline{*in.deadline, {}};
    // The adapter lives in this stack frame, so the pointer is good only during the call.
    mermaid::RenderResult r = mermaid::render(in.source, in.configuration, adapter ? &*adapter : nullptr,
                                              in.id_prefix, std::move(deadline));
    switch (r.outcome) {
      case mermaid::Outcome::Svg: return DiagramSvg{std::move(r.svg)};
      case mermaid::Outcome::NotDiagram: return NotADiagram{};
      case mermaid::Outcome::Error: break;
    }
    return DiagramError{std::move(r.error)};
  }
};

}  // namespace

std::unique_ptr<mermaid::TextMeasurer> library_measurer(const TextMeasurer& fonts) {
  return std::make_unique<MeasurerAdapter>(fonts);
}

std::shared_ptr<const DiagramRenderer> mermaid_library_renderer() {
  // Never freed, so the renderer outlasts static destruction at exit.
  static const auto& renderer = *new auto(std::make_shared<const LibraryRenderer>());
  return renderer;
}

void install_mermaid_renderer() { set_diagram_renderer(mermaid_library_renderer()); }

}  // namespace kova::embeds
