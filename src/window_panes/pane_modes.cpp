// Pane layout by editor mode. Splitting adds a second pane over the window the user looks at
// (and at most two more visible windows, each charged to the resident budget first) and never
// resets the first; going back to one pane keeps the active pane and drops the other.
#include <algorithm>
#include <cmath>
#include <string>

#include "viewport/pane_layout.h"
#include "window_panes/pane_ops.h"

namespace kova::window_panes {

using viewport::WindowPane;

namespace {

// At most this many visible windows besides the chosen one are opened with a new split pane.
constexpr size_t kSplitExtraWindows = 2;

// A window read again for the new pane, ready to install into a new view.
struct SplitWindow {
  session_window::SessionWindow window;
  uint64_t bytes = 0;
};

// Re-reads [start, end) at `revision` and dresses it with the identity and definitions of the
// window a view of the first pane shows. The session answers from memory (one window, at most
// 1 MiB), so the layout switch can answer at once.
host::EditResult<SplitWindow> split_read_window(host::DocumentHost& host, const HostedView& like, uint64_t start,
                                                uint64_t end, uint64_t revision) {
  auto read = session_calls::window_query(host.session().context, revision, start, end);
  if (!read) return read.error();
  const auto& model = like.projection().window_model;
  SplitWindow out;
  out.bytes = read->to - read->from;
  out.window.source = std::move(*read);
  out.window.identity.document_id = model->identity.document_id;
  out.window.identity.revision = out.window.source.revision;
  out.window.identity.index_generation = model->identity.index_generation;
  out.window.identity.syntax_version = model->identity.syntax_version;
  out.window.metadata = model->metadata;
  out.window.document_length = host.session().document_length;
  return out;
}

host::EditResult<std::unique_ptr<HostedView>> split_open_view(PaneServices& s, SplitWindow window, bool semantic) {
  host::DocumentHost& host = s.host();
  auto view = s.create_view(semantic, host.status().read_only || host.session().locked);
  if (!view) return EditWindowError::unsupported("split panes");
  view->set_primary(false);
  if (host.session().context.service) view->set_session(host.session().context);
  view->set_find_highlights(host.find_highlights());
  (void)view->set_semantic(semantic);
  const Selection sel = host::DocumentHost::map_mount_selection(window.window.source, host.primary_selection());
  if (auto r = view->install_host_window(std::move(window.window), 1, host.session().session_ready, sel); !r)
    return r.error();
  return view;
}

// Whether the laid-out extent [top, top + height) meets the visible [from, to).
bool split_extent_visible(float top, float height, float from, float to) {
  return std::isgreater(top + height, from) && std::isless(top, to);
}

EditStatus split_pane(PaneServices& s, const ScrollState& anchor) {
  host::DocumentHost& host = s.host();
  PaneList& panes = s.panes();
  if (panes.size() == 2) return {};
  const size_t active = host.session().active_pane;
  const bool semantic = !panes[0].semantic;
  HostedView& primary = host.primary();
  const uint64_t length = host.session().document_length;
  const uint64_t primary_revision = primary.projection().base_revision;

  // The window under the anchor, else the primary view's.
  HostedView* chosen = nullptr;
  if (!anchor.is_idle()) {
    for (const auto& m : panes[active].mounted) {
      auto w = m.view ? shown_range(*m.view) : std::nullopt;
      if (w && w->revision == primary_revision && holds_offset(*w, anchor.offset, length)) {
        chosen = m.view;
        break;
      }
    }
  }
  if (!chosen) chosen = &primary;
  auto chosen_range = shown_range(*chosen);
  if (!chosen_range) return EditWindowError::stale();
  auto first = split_read_window(host, *chosen, chosen_range->start, chosen_range->end, chosen_range->revision);
  if (!first) return first.error();
  auto view = split_open_view(s, std::move(*first), semantic);
  if (!view) return view.error();
  HostedView& shown = **view;
  WindowPane pane = WindowPane::make(&shown, s.subscribe(std::move(*view), shown), semantic, host.now());

  const WindowPane& from = panes[active];
  std::vector<SplitWindow> extra;
  if (!from.needs_measure && !from.slots.empty()) {
    pane.slots = from.slots;
    pane.model = viewport_model::pane_layout(pane.slots);
    pane.listed_revision = from.listed_revision;
    pane.needs_measure = false;
    if (!resident_budget::over_limits(from.budget)) {
      const auto& b = from.scroll_handle.bounds;
      size_t accepted = 0;
      for (size_t k = 0; k < from.mounted.size() && accepted < kSplitExtraWindows; ++k) {
        const HostedView* v = from.mounted[k].view;
        if (!v || v == chosen || !layout_current(*v)) continue;
        const float top = mounted_view_top(from, k);
        if (!split_extent_visible(top, from.mounted[k].height, b.y, b.bottom())) continue;
        ++accepted;
        auto w = shown_range(*v);
        if (!w || w->revision != primary_revision) continue;
        auto read = split_read_window(host, *v, w->start, w->end, w->revision);
        if (!read) return read.error();
        extra.push_back(std::move(*read));
      }
    }
  }

  panes.push_back(std::move(pane));
  const size_t row = panes.size() - 1;
  s.account_pane_memory(row);
  for (auto& w : extra) {
    const resident_budget::ResidentUsage delta{1, w.bytes, w.bytes};
    if (!resident_budget::charge(panes[row].budget, delta, false)) break;
    auto v = split_open_view(s, std::move(w), semantic);
    if (!v) {
      // A failed view aborts the split: the first pane stays as it was.
      panes.pop_back();
      return v.error();
    }
    HostedView& ref = **v;
    panes[row].mounted.push_back(viewport::MountedWindow{&ref, s.subscribe(std::move(*v), ref),
                                                         viewport::kProvisionalHeight});
    s.account_pane_memory(row);
  }
  return {};
}

EditStatus split_collapse_to_one(PaneServices& s, bool semantic) {
  host::DocumentHost& host = s.host();
  PaneList& panes = s.panes();
  for (size_t i = 0; i < panes.size(); ++i) s.reset_pane(i);
  const size_t active = host.session().active_pane;
  for (size_t i = 0; i < panes.size(); ++i) {
    if (i == active) continue;
    for (auto& m : panes[i].mounted)
      if (m.view) {
        if (auto r = m.view->reset_window(false); !r) return r;
      }
  }
  WindowPane kept = std::move(panes[active]);
  panes.clear();
  panes.push_back(std::move(kept));
  host.session().active_pane = 0;
  WindowPane& p = panes[0];
  p.semantic = semantic;
  for (auto& m : p.mounted)
    if (m.view) {
      if (auto r = m.view->set_semantic(semantic); !r) return r;
    }
  return {};
}

}  // namespace

EditStatus set_pane_layout(PaneServices& s, uint8_t mode) {
  if (mode > 2) return EditWindowError::unsupported("editor mode " + std::to_string(mode));
  host::DocumentHost& host = s.host();
  if (auto r = host.edit_blocker(false); !r) return r;
  PaneList& panes = s.panes();
  for (auto& p : panes)
    if (p.scroll_state.started_animation()) p.scroll_state = ScrollState::idle();
  const ScrollState anchor = pane_reveal_caret(s, host.session().active_pane);
  std::vector<float> widths;
  for (const auto& p : panes) widths.push_back(p.scroll_handle.bounds.width);
  const float total = total_pane_width(widths);

  if (mode == 2) {
    if (panes.size() == 2) return {};
    if (auto r = split_pane(s, anchor); !r) return r;
  } else if (auto r = split_collapse_to_one(s, mode == 0); !r) {
    return r;
  }

  WindowPane& active = panes[host.session().active_pane];
  active.scroll_state = anchor;
  active.follow_caret = false;
  if (total > 0) {
    if (panes.size() == 2) {
      const auto w = split_widths(total, host.session().split_ratio, s.source_semantic_layout());
      for (auto& p : panes) p.width = p.semantic ? w.semantic : w.source;
    } else {
      panes[0].width = total;
    }
  }
  for (size_t i = 0; i < panes.size(); ++i) s.schedule_pane_viewport(i, kRecheckDelayMs);
  s.request_render();
  return {};
}

}  // namespace kova::window_panes
