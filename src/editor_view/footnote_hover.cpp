// The hover areas of footnote references ("footnote-{start}-{n}", one a drawn rectangle): the
// pointer resting on one opens the reference's card with the text the window holds, and asks
// the host for the definition's text, which the card takes when it comes.
#include <QPointer>
#include <algorithm>

#include "document_host/footnote_preview.h"
#include "document_render/paint_links.h"
#include "editor_view/footnote_card.h"
#include "editor_view/kova_mark.h"
#include "i18n/interface_texts.h"

namespace kova::editor_view {

void KovaMark::add_footnote_boxes(framework::HitBoxList& boxes) {
  const auto& model = r_.projection.window_model;
  if (!model || !model->parsed || !r_.render_tree || !r_.bounds || !r_.visible_bounds) return;
  if (r_.projection.read_only || !semantic_editing() || !layout_cache_matches_model()) return;
  auto refs = paint::window_footnote_references(*model->parsed, i18n::interface_language());
  if (refs.empty()) return;
  // The rectangles come from the link geometry, which takes targets sorted by start.
  std::stable_sort(refs.begin(), refs.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
  std::vector<paint::LinkTarget> targets;
  targets.reserve(refs.size());
  for (const auto& r : refs) targets.push_back({"#fn-" + r.label, r.start, r.end});
  const ViewRect& v = *r_.visible_bounds;
  std::vector<size_t> numbered(refs.size(), 0);
  const host::WindowIdentity drawn = identity();
  for (const paint::LinkRect& lr : paint::link_rects(*r_.render_tree, targets, r_.bounds->x, r_.bounds->y,
                                                     {v.x, v.y, v.width, v.height})) {
    if (!(lr.rect.width > 0) || !(lr.rect.height > 0)) continue;
    const auto& ref = refs[lr.target];
    framework::HitBox box{QRectF(lr.rect.x, lr.rect.y, lr.rect.width, lr.rect.height),
                          "footnote-" + std::to_string(ref.start) + "-" + std::to_string(numbered[lr.target]++),
                          Qt::PointingHandCursor};
    box.hover_only = true;
    box.tooltip_view = [view = QPointer<KovaMark>(this), label = ref.label, text = ref.preview, drawn]() -> QWidget* {
      auto preview = std::make_shared<host::FootnotePreview>(text);
      auto* card = new FootnoteCard(preview);
      // The card shows the window's text at once; the host's answer replaces it. A view that
      // is gone asks nothing and the card stays as it is.
      if (view) view->send(host::ev::DeferredViewRequest{drawn, label, preview});
      return card;
    };
    boxes.add(std::move(box));
  }
}

}  // namespace kova::editor_view
