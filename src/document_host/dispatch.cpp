/*
 * Receives the events of the hosted views and routes each to the session action, pane update or
 * resource store that serves it. Handlers for events tied to a window first compare the identity
 * in the event with the window shown now, so a late event cannot act on a window that replaced its
 * own. Size events end in the pane driver, which stores the height on the mounted window. Resource
 * requests are recorded as bounded keys and then passed to the host's services. request_render
 * also keeps a waiting image save moving.
 */
#include "document_host/dispatch.h"

#include <algorithm>

#include "document_host/document_host.h"

namespace kova::host {

// A known key returns before the budget test, so asking again for a recorded embed never raises
// the exceeded flag. Images and embeds share the key limit: with 500 images and 12 embeds
// recorded, the next new embed is refused.
bool ResourceKeys::add_embed(uint64_t key) {
  if (embeds_.count(key)) return false;
  if (charged_ + kEmbedKeyCost > kMaxBytes || images_.size() + embeds_.size() >= kMaxKeys) {
    exceeded_ = true;
    return false;
  }
  embeds_.insert(key);
  charged_ += kEmbedKeyCost;
  return true;
}

// The order of the fields is part of the key: moving a mix call gives the same request another
// key. An absent diagram theme adds no bytes.
uint64_t HostServices::render_key(const ev::EmbedResourceRequest& r) const {
  // FNV-1a over the fields: stable across runs, like the render cache's own keys.
  uint64_t h = 1469598103934665603ull;
  auto mix = [&](const void* data, size_t n) {
    const auto* b = static_cast<const unsigned char*>(data);
    // Unsigned overflow wraps here by definition, and the hash relies on it.
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  };
  mix(&r.kind, 1);
  mix(r.source.data(), r.source.size());
  mix(&r.theme_color, sizeof r.theme_color);
  mix(&r.width, sizeof r.width);
  if (r.diagram_theme) {
    mix(&r.diagram_theme->theme, 1);
    mix(r.diagram_theme->colors.data(), sizeof r.diagram_theme->colors);
  }
  mix(&r.height, sizeof r.height);
  return h;
}

void PaneDriver::update_window_height(DocumentHost& host, size_t pane, HostedView& view,
                                      const WindowGeometry& geometry, float value) {
  (void)host;
  // Written as a negated comparison so that NaN is rejected along with heights below 1.
  if (!(value >= 1.0f)) return;
  const auto& m = view.projection().window_model;
  // A measurement of the window the view showed earlier must not overwrite the height of the
  // present one.
  if (!m || !(m->identity == geometry.identity)) return;
  if (MountedWindow* w = host.session().panes[pane].find_mounted(&view)) w->height = value;
}

void DocumentHost::request_render() {
  ++render_requests_;
  Q_EMIT render_requested();
  // A waiting save-first is looked at again with every render.
  if (session_.quick_insert.pending_save && !save_first_queued_) {
    save_first_queued_ = true;
    QPointer<DocumentHost> self(this);
    // The host may be destroyed before the executor gets here; the QPointer is then null. The flag
    // is cleared before the step, so a render requested within the step can queue the next one.
    framework::foreground_executor().post([self] {
      if (!self) return;
      self->save_first_queued_ = false;
      self->image_save_first_step();
    });
  }
}

// Doubles as a gate for other handlers: true only if the view is mounted in a pane and the session
// is not busy, saving or in source mode. It has a side effect too, since a primary view that is
// still scrolling gets its pane reset and its viewport scheduled.
bool DocumentHost::view_layout_changed(HostedView& view) {
  if (session_.session_busy || session_.saving || session_.source_mode) return false;
  for (size_t i = 0; i < session_.panes.size(); ++i) {
    WindowPane& pane = session_.panes[i];
    const bool holds = std::any_of(pane.mounted.begin(), pane.mounted.end(),
                                   [&](const MountedWindow& w) { return w.view == &view; });
    if (!holds) continue;
    if (&view == session_.primary_view && !pane.scroll_state.is_idle()) {
      panes_->reset_pane(*this, i);
      panes_->schedule_pane_viewport(*this, i, 16);
    }
    return true;
  }
  return false;
}

namespace {

bool view_shows(const HostedView& view, const WindowIdentity& id) {
  const auto& m = view.projection().window_model;
  return m && m->identity == id;
}

}  // namespace

bool DocumentHost::on(HostedView& view, ev::ContextMenuOpened&) {
  if (view_layout_changed(view)) view.set_history_state(status_.can_undo, status_.can_redo);
  return true;
}

bool DocumentHost::on(HostedView&, ev::VerticalExit&) { return true; }
bool DocumentHost::on(HostedView&, ev::QuickInsertChanged&) { return true; }
bool DocumentHost::on(HostedView&, ev::WindowReset&) { return true; }

bool DocumentHost::on(HostedView& view, ev::DeferredViewRequest& e) {
  preview_footnote(view, e);
  return true;
}

bool DocumentHost::on(HostedView&, ev::QuickInsertChosen& e) {
  session_.quick_insert_trigger = std::move(e);
  return true;
}

bool DocumentHost::on(HostedView& view, ev::ImagesChosen& e) {
  // view_layout_changed stands last because it can reset a scrolling pane, which a refused event
  // should not do. view_shows has by then proved that the window model used below exists.
  if (status_.read_only || session_.locked || !view_shows(view, e.identity) || !view_layout_changed(view)) return false;
  const auto& m = view.projection().window_model;
  const uint8_t surface = m->metadata.source_range ? 0 : view.editor_mode();
  const RequestIdentity request = request_identity(e.identity, e.target.anchor, e.target.head, surface);
  std::vector<image_import::ImageImportItem> items;
  for (const auto& path : e.paths) items.push_back(image_import::ImageImportItem::file(path));
  // The image bytes are moved out of the event, so its pasted entries are spent afterwards.
  for (auto& image : e.pasted) items.push_back(image_import::ImageImportItem::data(image.name, std::move(image.bytes)));
  insert_chosen_images(request, std::move(items), e.own_line);
  return true;
}

bool DocumentHost::on(HostedView&, ev::ContinueAcrossWindow& e) {
  if (!primary_shows(e.identity)) return false;
  // The values 1 and 2 each set one of the last two flags; any other value sets neither.
  keyboard_delete_at_window_edge(e.unit, e.direction != 0, e.extend_or_delete == 1, e.extend_or_delete == 2);
  return true;
}

bool DocumentHost::on(HostedView&, ev::EditBeyondWindow& e) {
  if (!primary_shows(e.identity)) return false;
  run_cross_window_command(e.selection.anchor, e.selection.head, std::move(e.command));
  return true;
}

bool DocumentHost::on(HostedView&, ev::UndoRequested&) {
  undo_redo(false);
  return true;
}

bool DocumentHost::on(HostedView&, ev::RedoRequested&) {
  undo_redo(true);
  return true;
}

bool DocumentHost::on(HostedView&, ev::LinkActivated& e) {
  activate_link(e.target);
  return true;
}

bool DocumentHost::on(HostedView&, ev::CopyRequested& e) {
  if (!primary_shows(e.identity)) return false;
  copy_across_windows(e.anchor, e.head, e.cut != 0);
  return true;
}

bool DocumentHost::on(HostedView&, ev::PageBeyondWindow& e) {
  if (!primary_shows(e.identity)) return false;
  keyboard_vertical_move(e.down != 0, e.extend != 0, e.page != 0);
  return true;
}

bool DocumentHost::on(HostedView&, ev::EmojiIndexWanted& e) {
  const auto& m = primary().projection().window_model;
  // Compares the document only, so a request still counts after the view has moved to another
  // window of the same document.
  if (!m || m->identity.document_id != e.identity.document_id) return false;
  start_emoji_load(primary());
  return true;
}

bool DocumentHost::on(HostedView& view, ev::MemoryReport&) {
  if (session_.resetting) return false;
  view.collect_resources(session_.resource_keys);
  // Each pane is accounted for before the first viewport is scheduled, hence two loops.
  for (size_t i = 0; i < session_.panes.size(); ++i) panes_->account_pane_memory(*this, i);
  for (size_t i = 0; i < session_.panes.size(); ++i) panes_->schedule_pane_viewport(*this, i, 16);
  return true;
}

bool DocumentHost::on(HostedView& view, ev::RenderRequests& e) {
  if (session_.resetting || !view_shows(view, e.identity)) return false;
  record_resources(view, e);
  return true;
}

bool DocumentHost::on(HostedView& view, ev::WindowGeometry& e) { return window_resized(view, e.geometry, e.height); }

bool DocumentHost::on(HostedView& view, ev::ContentHeightChanged& e) {
  // Wrapped as a geometry so that a bare height passes the same identity check as a full
  // measurement.
  return window_resized(view, WindowGeometry{e.identity, e.resources_generation, e.style_generation, 0, e.height},
                        e.height);
}

// The first pane that holds the view gets the height. The result is true even if no pane holds it
// or the height is rejected.
bool DocumentHost::window_resized(HostedView& view, const WindowGeometry& geometry, float height) {
  for (size_t i = 0; i < session_.panes.size(); ++i) {
    auto& mounted = session_.panes[i].mounted;
    if (std::any_of(mounted.begin(), mounted.end(), [&](const MountedWindow& w) { return w.view == &view; })) {
      panes_->update_window_height(*this, i, view, geometry, height);
      break;
    }
  }
  return true;
}

bool DocumentHost::on(HostedView& view, ev::ViewportReport& e) {
  // Without caret following or transient state in the primary view, a report is turned down
  // whichever view sent it.
  if (!active_pane().follow_caret && !primary().has_transient_state()) return false;
  return &view == session_.primary_view && view_shows(view, e.identity);
}

void DocumentHost::record_resources(HostedView& view, const ev::RenderRequests& event) {
  (void)view;
  std::vector<std::pair<std::string, uint8_t>> images;
  std::vector<ev::EmbedResourceRequest> embeds;
  auto* services = options_.services.get();
  // Supplies the default key function when the host has no services, so embed keys are recorded
  // either way.
  HostServices fallback;
  const HostServices& keys_of = services ? *services : fallback;
  for (const auto& request : event.requests) {
    if (const auto* image = std::get_if<ev::ImageResourceRequest>(&request)) {
      session_.resource_keys.add_image(image->path);
      images.emplace_back(image->path, image->byte);
    } else {
      // std::get throws for any other alternative, so a new kind of request needs its own branch.
      const auto& embed = std::get<ev::EmbedResourceRequest>(request);
      // Over the budget the key is not recorded, but the rendering is still asked for.
      session_.resource_keys.add_embed(keys_of.render_key(embed));
      embeds.push_back(embed);
    }
  }
  // Sent as two batches after the loop; without services the requests end as recorded keys.
  if (services) {
    services->request_images(images);
    services->request_embeds(embeds);
  }
}

}  // namespace kova::host
