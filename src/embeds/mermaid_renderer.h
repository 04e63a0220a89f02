// The Mermaid library as the process's diagram renderer: installed at start-up and by the
// tools, it renders with the embed layer's font measurer when one is given.
//
//   embeds::install_mermaid_renderer();
#pragma once

#include <memory>

#include "embeds/diagram_renderer.h"

namespace kova::embeds {

std::shared_ptr<const DiagramRenderer> mermaid_library_renderer();
void install_mermaid_renderer();

}  // namespace kova::embeds
