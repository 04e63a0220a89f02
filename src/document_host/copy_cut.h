// Copy and cut of a selection that spans windows. The copy reads the range from the session
// (rich: Markdown and HTML through the editing commands; plain: the source text of a snapshot)
// and writes the clipboard; a cut is two session actions in a row: the copy, then, only once
// the clipboard took the text, the deletion through the cross-window dispatcher.
//
//   host.copy_across_windows(anchor, head, /*cut=*/true);
#pragma once

#include "document_host/cross_window.h"
