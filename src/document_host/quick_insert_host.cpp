// The host's side of a quick-insert option that opens a popover: the request it captures from
// the primary view's panel, checked again on every render while the popover is open.
#include "common/utf8_char.h"
#include "document_host/document_host.h"

namespace kova::host {

namespace {

// The size test comes first so that text[at] is not read past the end. In "é/" (bytes C3 A9 2F)
// offsets 0, 2 and 3 pass and 1 fails.
bool on_boundary(std::string_view text, uint64_t at) {
  return at <= text.size() &&
         (at == text.size() || !utf8::is_continuation(static_cast<unsigned char>(text[at])));
}

}  // namespace

// The panel's range is taken as it stands; request_context_valid tests it later against the window
// text.
EditResult<QuickInsertRequest> DocumentHost::capture_quick_insert_request() const {
  auto identity = capture_request();
  if (!identity) return identity.error();
  const auto* panel = primary().quick_insert_panel();
  if (!panel) return EditWindowError::stale();
  return QuickInsertRequest{*identity, panel->typed, panel->trigger_start, panel->trigger_end, session_.active_pane};
}

// Order and bounds are tested first, because a reversed range would wrap the unsigned length and a
// start past the end makes substr throw. In "a/ta" the range 1 to 4 holds for "/ta".
bool request_range_holds(std::string_view text, const QuickInsertRequest& r) {
  if (r.range_start > r.range_end || r.range_end > text.size() || !on_boundary(text, r.range_start) ||
      !on_boundary(text, r.range_end))
    return false;
  return text.substr(r.range_start, r.range_end - r.range_start) == r.trigger_text;
}

bool DocumentHost::quick_insert_context_valid(const QuickInsertRequest& r) const {
  return request_context_valid(r, true);
}

bool DocumentHost::request_context_valid(const QuickInsertRequest& r, bool rendered_only) const {
  if (session_.source_mode || session_.resetting || !session_.primary_view) return false;
  if (session_.active_pane != r.pane_id) return false;
  const LocalProjection& p = primary().projection();
  if (!p.window_model || !p.window_model->text) return false;
  // A window with a source_range counts as surface 0 whatever the editor mode, so rendered_only
  // then refuses it.
  const uint8_t surface = p.window_model->metadata.source_range ? 0 : primary().editor_mode();
  if (!(request_identity(p.window_model->identity, p.anchor, p.head, surface) == r.identity)) return false;
  if (rendered_only && surface != 1) return false;
  return request_range_holds(*p.window_model->text, r);
}

}  // namespace kova::host
