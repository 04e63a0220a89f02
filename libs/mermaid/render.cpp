/*
 * Runs a render from source text to result: it detects the diagram kind, picks the renderer,
 * parses the configuration, checks the id prefix and then calls the renderer with a fresh step
 * budget. A failure at any of these steps comes back in the result's outcome and error, and the
 * renderers report theirs by throwing Abort.
 */
#include "mermaid/mermaid.h"

#include "mermaid/renderers.h"
#include "mermaid/svg.h"

namespace kova::mermaid {

namespace {

using Renderer = DiagramOutput (*)(std::string_view, const Detected&, const Config&, const TextSizer&,
                                   std::string_view, StepBudget&);

Renderer renderer_of(DiagramKind kind) {
  switch (kind) {
    case DiagramKind::Flowchart:
      return render_flowchart;
    case DiagramKind::Pie:
      return render_pie;
    case DiagramKind::Sequence:
      return render_sequence;
    case DiagramKind::Gantt:
      return render_gantt;
    case DiagramKind::Class:
      return render_class;
    case DiagramKind::State:
      return render_state;
    case DiagramKind::Er:
      return render_er;
  }
  // Reached only by a kind with no case above, which render() reports as NotDiagram.
  return nullptr;
}

}  // namespace

RenderResult render(std::string_view source, std::string_view configuration_json,
                    const TextMeasurer* measurer, std::string_view id_prefix,
                    std::optional<Deadline> deadline) {
  RenderResult r;
  auto detected = detect(source);
  if (!detected) {
    r.outcome = Outcome::NotDiagram;
    return r;
  }
  r.kind = detected->kind;
  auto renderer = renderer_of(detected->kind);
  if (!renderer) {
    r.outcome = Outcome::NotDiagram;
    return r;
  }
  auto parsed = parse_config(configuration_json);
  if (auto* e = std::get_if<std::string>(&parsed)) {
    // The outcome is already Error by default, so setting the message is enough.
    r.error = *e;
    return r;
  }
  const Config& config = std::get<Config>(parsed);
  if (!valid_id_prefix(id_prefix)) {
    r.error = "the id prefix is not a valid XML id";
    return r;
  }
  TextSizer sizer{measurer, config.font_size};
  StepBudget budget(std::move(deadline));
  try {
    // Fields are filled only after the renderer returns, so an aborted diagram leaves the SVG and
    // layout empty while the kind stays set.
    DiagramOutput out = renderer(source, *detected, config, sizer, id_prefix, budget);
    r.outcome = Outcome::Svg;
    r.svg = std::move(out.svg);
    r.width = out.width;
    r.height = out.height;
    r.layout = std::move(out.layout);
  } catch (const Abort& a) {
    r.error = a.message;
  } catch (const std::bad_alloc&) {
    r.error = "out of memory";
  }
  // Recorded after success and after a caught failure alike; the early returns above leave it at
  // 0.
  r.steps = budget.steps();
  return r;
}

}  // namespace kova::mermaid
