// The diagram kinds' renderers behind render(); each throws Abort on an error.
#pragma once

#include "mermaid/mermaid.h"
#include "mermaid/text_block.h"
#include "mermaid/theme.h"

namespace kova::mermaid {

struct DiagramOutput {
  std::string svg;
  double width = 0, height = 0;
  std::vector<LayoutItem> layout;
};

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
