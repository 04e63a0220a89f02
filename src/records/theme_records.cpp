/*
 * Describes the JSON form of colour themes and the viewport policy, measures a theme's stored
 * size, and looks up built-in themes by id.
 */
#include "records/record_list.h"

namespace kova::records {

uint64_t color_theme_json_size(const ColorTheme& theme) {
  // Writing a theme cannot fail today; the fallback keeps the budget safe if it ever does.
  try {
    // Builds the whole text just to measure it, so each call costs as much as writing the theme.
    return to_json(theme).size();
  } catch (...) {
    // A failed write counts as a large size; returning 0 would let the theme pass as free in a
    // budget.
    return 2097152;
  }
}

// Scans in order, so the first of several equal ids wins, and gives nullptr when none matches. The
// result shares ownership and stays valid after the span's entries are gone.
std::shared_ptr<const ColorTheme> find_builtin_theme(std::span<const std::shared_ptr<const ColorTheme>> themes,
                                                     std::string_view id) {
  for (const auto& theme : themes) {
    if (!theme) continue;
    // Skipped before the ids are compared, so asking for "user-x" gives nullptr even if the span
    // holds it. On an id shorter than five characters substr returns what there is and doesn't
    // throw.
    if (std::string_view(theme->id).substr(0, 5) == "user-") continue;
    if (theme->id == id) return theme;
  }
  return nullptr;
}

}  // namespace kova::records

using namespace kova::records;

KOVA_RECORD_DESC(Mermaid, "struct Mermaid", field<&Mermaid::theme>("theme"))

KOVA_RECORD_DESC(Variant, "struct Variant",
                 field<&Variant::tokens>("tokens"),
                 field<&Variant::style_tokens>("styleTokens"),
                 field<&Variant::shiki_theme>("shikiTheme"),
                 field<&Variant::mermaid>("mermaid"))

KOVA_RECORD_DESC(ColorTheme, "struct ColorTheme",
                 field<&ColorTheme::schema_version>("schemaVersion"),
                 field<&ColorTheme::id>("id"),
                 field<&ColorTheme::version>("version"),
                 field<&ColorTheme::author>("author"),
                 field<&ColorTheme::localized_names>("localizedNames"),
                 field<&ColorTheme::style_profile>("styleProfile"),
                 field<&ColorTheme::variants>("variants"))

KOVA_RECORD_DESC(ViewportPolicy, "struct ViewportPolicy",
                 field_as<&ViewportPolicy::base_screens>(kUsize, "baseScreens"),
                 field_as<&ViewportPolicy::forward_screens>(kUsize, "forwardScreens"),
                 field_as<&ViewportPolicy::retain_screens>(kUsize, "retainScreens"),
                 field<&ViewportPolicy::quiet_ms>("quietMs"),
                 field<&ViewportPolicy::batch_ms>("batchMs"),
                 field<&ViewportPolicy::group_bytes>("groupBytes"),
                 field_as<&ViewportPolicy::group_blocks>(kUsize, "groupBlocks"))

KOVA_RECORD_READ_IMPL(ColorTheme);
KOVA_RECORD_WRITE_IMPL(ColorTheme);
KOVA_RECORD_READ_IMPL(std::vector<ColorTheme>);
KOVA_RECORD_READ_IMPL(Variant);
KOVA_RECORD_WRITE_IMPL(Variant);
KOVA_RECORD_READ_IMPL(VariantMap);
// Mermaid and ViewportPolicy get no write function here; Mermaid is written inside a Variant.
KOVA_RECORD_READ_IMPL(Mermaid);
KOVA_RECORD_READ_IMPL(ViewportPolicy);
