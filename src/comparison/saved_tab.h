// One tab as its window's saved layout keeps it: the document, its editor mode, whether it holds
// unsaved input, the selection and where the pane is scrolled.
//
//   records::SavedDocument doc = comparison::saved_tab(host, tab.editor_mode, tab.panes.get());
#pragma once

#include <cstdint>

#include "records/layout.h"

namespace kova::host {
class DocumentHost;
class PaneDriver;
}  // namespace kova::host

namespace kova::comparison {

// `panes` is the tab's pane driver, none before its view is built.
records::SavedDocument saved_tab(host::DocumentHost& host, uint8_t editor_mode, host::PaneDriver* panes);

}  // namespace kova::comparison
