#include "comparison/saved_tab.h"

#include <algorithm>
#include <filesystem>

#include "document_host/document_host.h"

namespace kova::comparison {

records::SavedDocument saved_tab(host::DocumentHost& host, uint8_t editor_mode, host::PaneDriver* panes) {
  records::SavedDocument doc;
  if (const auto& path = host.status().path) doc.path = std::filesystem::path(*path);
  doc.session = host.session().context.document_id;
  doc.mode = static_cast<records::EditorMode>(std::min<uint8_t>(editor_mode, 2));
  doc.dirty = host.status().dirty || host.primary_has_pending_input() || host.any_view_awaiting_host();
  doc.revision = host.revision();
  const host::Selection selection = host.primary_selection();
  doc.selection = records::DocumentSelection{selection.anchor, selection.head};
  // Where the pane is heading when a scroll is still to be applied; else the byte at 30 % of
  // its height and where that byte stands; the caret when the pane cannot tell.
  doc.byte = selection.head;
  doc.fraction = 0.3f;
  const viewport::ScrollState& heading = host.active_pane().scroll_state;
  if (heading.kind == viewport::ScrollState::Kind::Animate) {
    doc.byte = heading.offset;
    doc.fraction = std::clamp(heading.fraction, 0.0f, 1.0f);
  } else if (panes) {
    const viewport::ScrollState at = panes->pane_reveal_caret(host, host.session().active_pane);
    if (at.kind == viewport::ScrollState::Kind::Anchor) {
      doc.byte = at.offset;
      doc.fraction = std::clamp(at.fraction, 0.0f, 1.0f);
    }
  }
  return doc;
}

}  // namespace kova::comparison
