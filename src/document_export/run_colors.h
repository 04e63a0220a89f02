// The plain RGB colours PDF and Word draw a run with: its background over the page, its text
// over its background (or the page), palette colours taken from the export's theme.
//
//   auto text = document_export::run_text_rgb(run.style, request.theme);  // none: the writer's default
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "document_export/model.h"
#include "themes/theme.h"

namespace kova::document_export {

using Rgb = std::array<uint8_t, 3>;

std::optional<Rgb> run_background_rgb(const model::RunStyle& style, const Theme& theme);
std::optional<Rgb> run_text_rgb(const model::RunStyle& style, const Theme& theme);

}  // namespace kova::document_export
