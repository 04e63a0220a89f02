// The Mermaid library as the process's diagram renderer: installed at start-up and by the
// tools, it renders with the embed layer's font measurer when one is given.
//
//   embeds::install_mermaid_renderer();
#pragma once

#include <memory>

#include "embeds/diagram_renderer.h"
#include "mermaid/measure.h"

namespace kova::embeds {

// The library's measurer over the embed layer's: what the installed renderer measures with.
std::unique_ptr<mermaid::TextMeasurer> library_measurer(const TextMeasurer& fonts);

std::shared_ptr<const DiagramRenderer> mermaid_library_renderer();
void install_mermaid_renderer();

}  // namespace kova::embeds
