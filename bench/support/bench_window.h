// The document window the view benchmarks install: the whole text as one window at
// revision 1, with empty metadata.
//
//   view.install_host_window(kova::bench::whole_window(std::move(text)), 1, true, host::Selection{0, 0});
#pragma once

#include <string>
#include <utility>

#include "document_host/session_window.h"

namespace kova::bench {

inline session_window::SessionWindow whole_window(std::string text) {
  session_window::SessionWindow w;
  w.source.document_id = "bench";
  w.source.revision = 1;
  w.source.to = text.size();
  w.source.text = std::move(text);
  w.identity = {"bench", 1, 1};
  w.metadata = session_window::WindowMetadata{};
  return w;
}

}  // namespace kova::bench
