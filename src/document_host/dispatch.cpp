#include "document_host/dispatch.h"

#include <algorithm>

#include "document_host/document_host.h"

namespace kova::host {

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

uint64_t HostServices::render_key(const ev::EmbedResourceRequest& r) const {
  // FNV-1a over the fields: stable across runs, like the render cache's own keys.
  uint64_t h = 1469598103934665603ull;
  auto mix = [&](const void* data, size_t n) {
    const auto* b = static_cast<const unsigned char*>(data);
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
  if (!(value >= 1.0f)) return;
  const auto& m = view.projection().window_model;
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
    framework::foreground_executor().post([self] {
      if (!self) return;
      self->save_first_queued_ = false;
      self->image_save_first_step();
    });
  }
}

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

bool DocumentHost::dispatch_more(HostedView& view, KovaMarkEvent& event) {
  auto matches = [&](const WindowIdentity& id) {
    const auto& m = primary().projection().window_model;
    return session_.session_ready && m && m->identity == id;
  };
  auto view_matches = [&](const WindowIdentity& id) {
    const auto& m = view.projection().window_model;
    return m && m->identity == id;
  };
  bool handled = true;
  std::visit(
      [&](auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, ev::ContextMenuOpened>) {
          if (view_layout_changed(view)) view.set_history_state(status_.can_undo, status_.can_redo);
          request_render();
        } else if constexpr (std::is_same_v<E, ev::VerticalExit> || std::is_same_v<E, ev::QuickInsertChanged> ||
                             std::is_same_v<E, ev::WindowReset>) {
          request_render();
        } else if constexpr (std::is_same_v<E, ev::DeferredViewRequest>) {
          preview_footnote(view, e);
          request_render();
        } else if constexpr (std::is_same_v<E, ev::QuickInsertChosen>) {
          session_.quick_insert_trigger = std::move(e);
          request_render();
        } else if constexpr (std::is_same_v<E, ev::ImagesChosen>) {
          if (status_.read_only || session_.locked || !view_matches(e.identity) || !view_layout_changed(view)) return;
          const auto& m = view.projection().window_model;
          const uint8_t surface = m->metadata.source_range ? 0 : view.editor_mode();
          const RequestIdentity request = request_identity(e.identity, e.target.anchor, e.target.head, surface);
          std::vector<image_import::ImageImportItem> items;
          for (const auto& path : e.paths) items.push_back(image_import::ImageImportItem::file(path));
          for (auto& image : e.pasted) items.push_back(image_import::ImageImportItem::data(image.name, std::move(image.bytes)));
          insert_chosen_images(request, std::move(items), e.own_line);
          request_render();
        } else if constexpr (std::is_same_v<E, ev::ContinueAcrossWindow>) {
          if (!matches(e.identity)) return;
          keyboard_delete_at_window_edge(e.unit, e.direction != 0, e.extend_or_delete == 1, e.extend_or_delete == 2);
          request_render();
        } else if constexpr (std::is_same_v<E, ev::EditBeyondWindow>) {
          if (!matches(e.identity)) return;
          run_cross_window_command(e.selection.anchor, e.selection.head, std::move(e.command));
          request_render();
        } else if constexpr (std::is_same_v<E, ev::UndoRequested> || std::is_same_v<E, ev::RedoRequested>) {
          undo_redo(std::is_same_v<E, ev::RedoRequested>);
          request_render();
        } else if constexpr (std::is_same_v<E, ev::LinkActivated>) {
          activate_link(e.target);
          request_render();
        } else if constexpr (std::is_same_v<E, ev::CopyRequested>) {
          if (!matches(e.identity)) return;
          copy_across_windows(e.anchor, e.head, e.cut != 0);
          request_render();
        } else if constexpr (std::is_same_v<E, ev::PageBeyondWindow>) {
          if (!matches(e.identity)) return;
          keyboard_vertical_move(e.down != 0, e.extend != 0, e.page != 0);
          request_render();
        } else if constexpr (std::is_same_v<E, ev::EmojiIndexWanted>) {
          const auto& m = primary().projection().window_model;
          if (!m || m->identity.document_id != e.identity.document_id) return;
          start_emoji_load(primary());
          request_render();
        } else if constexpr (std::is_same_v<E, ev::MemoryReport>) {
          if (session_.resetting) return;
          view.collect_resources(session_.resource_keys);
          for (size_t i = 0; i < session_.panes.size(); ++i) panes_->account_pane_memory(*this, i);
          for (size_t i = 0; i < session_.panes.size(); ++i) panes_->schedule_pane_viewport(*this, i, 16);
          request_render();
        } else if constexpr (std::is_same_v<E, ev::RenderRequests>) {
          if (session_.resetting || !view_matches(e.identity)) return;
          record_resources(view, e);
          request_render();
        } else if constexpr (std::is_same_v<E, ev::WindowGeometry> || std::is_same_v<E, ev::ContentHeightChanged>) {
          WindowGeometry geometry;
          if constexpr (std::is_same_v<E, ev::WindowGeometry>)
            geometry = e.geometry;
          else
            geometry = WindowGeometry{e.identity, e.resources_generation, e.style_generation, 0, e.height};
          for (size_t i = 0; i < session_.panes.size(); ++i) {
            auto& mounted = session_.panes[i].mounted;
            if (std::any_of(mounted.begin(), mounted.end(), [&](const MountedWindow& w) { return w.view == &view; })) {
              panes_->update_window_height(*this, i, view, geometry, e.height);
              break;
            }
          }
          request_render();
        } else if constexpr (std::is_same_v<E, ev::ViewportReport>) {
          if (!active_pane().follow_caret && !primary().has_transient_state()) return;
          if (&view == session_.primary_view && view_matches(e.identity)) request_render();
        } else {
          handled = false;
        }
      },
      event);
  return handled;
}

void DocumentHost::record_resources(HostedView& view, const ev::RenderRequests& event) {
  (void)view;
  std::vector<std::pair<std::string, uint8_t>> images;
  std::vector<ev::EmbedResourceRequest> embeds;
  auto* services = options_.services.get();
  HostServices fallback;
  const HostServices& keys_of = services ? *services : fallback;
  for (const auto& request : event.requests) {
    if (const auto* image = std::get_if<ev::ImageResourceRequest>(&request)) {
      session_.resource_keys.add_image(image->path);
      images.emplace_back(image->path, image->byte);
    } else {
      const auto& embed = std::get<ev::EmbedResourceRequest>(request);
      // Over the budget the key is not recorded, but the rendering is still asked for.
      session_.resource_keys.add_embed(keys_of.render_key(embed));
      embeds.push_back(embed);
    }
  }
  if (services) {
    services->request_images(images);
    services->request_embeds(embeds);
  }
}

}  // namespace kova::host
