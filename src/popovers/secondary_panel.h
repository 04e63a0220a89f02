// The panel of a secondary prompt inside its Confirmation: header, note, release notes,
// option cards, the button grid or the update footer, and the remember row.
#pragma once

#include <QRectF>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/element.h"
#include "popovers/panel_paint.h"
#include "popovers/release_notes.h"
#include "popovers/secondary.h"

class QPainter;

namespace kova::dialogs {
class Confirmation;
}

namespace kova::secondary {

// Lays the panel out at (x0, y0) in `panel_width`; paints when the canvas paints. Returns the
// content height.
double render_panel(dialogs::Confirmation& view, const SecondaryPrompt& prompt, const Theme& theme,
                    float window_width, float window_height, dialogs::paint::Canvas& canvas, double x0,
                    double y0, double panel_width);
// One action button in `rect`; its natural size comes from action_size().
void render_action(dialogs::Confirmation& view, const SecondaryPrompt& prompt, std::size_t index,
                   const Theme& theme, dialogs::paint::Canvas& canvas, const QRectF& rect);
QSizeF action_size(const SecondaryPrompt& prompt, std::size_t index, const dialogs::paint::Canvas& canvas);
void on_action_hover(dialogs::Confirmation& view, std::size_t index, bool hovered);
// The highlights of one release-note paragraph, one per run in run order (byte ranges of its
// text): weight 600 when bold, italic, the code background, the accent for a link, and for the
// hovered link (`hovered`: its index among the paragraph's links) the accent at 18 % behind it in
// place of a code background. A plain run gets an empty highlight. The links' ranges and targets
// are listed in order for the pointer.
struct ReleaseNoteHighlight {
  std::size_t start = 0, end = 0;
  int weight = 0;  // 0: the text's
  bool italic = false;
  std::optional<color::Hsla> color, background;
};
struct ReleaseNoteRichText {
  std::vector<ReleaseNoteHighlight> highlights;
  std::vector<std::pair<std::size_t, std::size_t>> link_ranges;
  std::vector<std::shared_ptr<const std::string>> link_targets;
};
ReleaseNoteRichText release_note_highlights(const links::ReleaseNoteBlock& block, const Theme& theme,
                                            std::optional<std::size_t> hovered);
// One release-note block at (x, y) in `width`; its height. `focused_link`: the link run of this
// block that holds the focus ring; the hovered link comes from the view.
double release_note_block(dialogs::Confirmation& view, std::size_t block_index, const Theme& theme,
                          dialogs::paint::Canvas& canvas, double x, double y, double width,
                          std::optional<std::size_t> focused_link, std::size_t first_link_number);
// The whole secondary dialog over the backdrop: panel size, clip, scroll, opacity.
void paint_secondary(dialogs::Confirmation& view, const SecondaryPrompt& prompt, const Theme& theme,
                     QPainter& painter, framework::HitBoxList& boxes, const QRectF& area);

}  // namespace kova::secondary
