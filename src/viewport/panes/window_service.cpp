/*
 * Turns the viewport's load requests into calls on the document session and converts the answers
 * into the pane's own slots. A window load first locates its target and then builds or reads the
 * window, while a tail load maps the index's geometry entries to slots. A failing session call
 * ends the request with its error, with no partial result.
 */
#include "viewport/panes/window_service.h"

namespace kova::viewport {

WindowSlot slot_from_geometry(const session_window::GeometryEntry& entry) {
  // The values fill WindowSlot by position, so their order must match its member order; the last
  // one is 0 for a source entry and 1 for any other.
  return WindowSlot{entry.id, static_cast<double>(entry.layout_units), entry.start, entry.end, 1, entry.height,
                    static_cast<uint8_t>(entry.source ? 0 : 1)};
}

EditResult<session_window::SessionWindow> SessionWindowService::load_window(const WindowLoad& load,
                                                                            const framework::CancelToken& cancel) {
  // The lookup comes first because either call below takes over its result.
  auto id = session_window::locate_target(load.context, cancel, load.revision, true, load.end);
  if (!id) return id.error();
  if (load.full)
    return session_window::build_window(load.context, cancel, load.revision, load.start, true, load.end,
                                        std::move(*id));
  return session_window::read_range_window(load.context, cancel, load.revision, load.start, load.end,
                                           std::move(*id));
}

EditResult<session_window::SessionWindow> WindowService::locate_window(const WindowLoad& load,
                                                                      const framework::CancelToken& cancel) {
  return session_window::locate_and_build(load.context, cancel, load.revision, load.start, false, 0);
}

EditResult<TailWindows> SessionWindowService::extend_tail(const TailLoad& load, const framework::CancelToken& cancel) {
  auto tail = session_window::extend_window_tail(load.context, cancel, load.revision, load.from, load.from + 1,
                                                 load.mounted);
  if (!tail) return tail.error();
  TailWindows out;
  out.windows.reserve(tail->geometry.size());
  // Slots keep the order of the geometry entries, one for each.
  for (const auto& g : tail->geometry) out.windows.push_back(slot_from_geometry(g));
  out.end_reached = tail->complete;
  out.document_length = tail->end;
  return out;
}

}  // namespace kova::viewport
