// A window as the host would answer it, made by hand for views without a host.
//
//   view.install_host_window(hand_window("# a\n", 100), 1, true, std::nullopt);
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "document_host/session_window.h"

namespace kova::editor_view {

// `text` as the window [from, from + size) of `document` at `revision`.
inline session_window::SessionWindow hand_window(std::string text, uint64_t from = 0, uint64_t revision = 1,
                                                 uint64_t generation = 1, std::string document = "doc") {
  session_window::SessionWindow w;
  w.source.document_id = document;
  w.source.revision = revision;
  w.source.from = from;
  w.source.to = from + text.size();
  w.source.text = std::move(text);
  w.identity = {std::move(document), revision, generation};
  w.metadata = session_window::WindowMetadata{};
  return w;
}

}  // namespace kova::editor_view
