// What every window shares of the process: the document session service in its session folder
// (made by the first window, reused by every later one) and the saved tab layouts, read once.
//
//   auto shared = workspace::shared_session_service();     // the first call creates it
//   if (!shared) notice = render(session_failed(shared.error()));
//
// Runs on the UI thread; the service itself is locked inside.
#pragma once

#include <memory>
#include <string>

#include "common/result.h"
#include "comparison/layout_file.h"
#include "document_session/session_folder.h"

namespace kova::workspace {

using comparison::load_layout_store;
using comparison::LayoutStore;
using markdown_session::SessionServiceRecord;

// The installed service, or a new one in a new session folder, installed application-wide.
// The error is the text of the failure (the folder lock or the service).
BasicResult<std::shared_ptr<SessionServiceRecord>, std::string> shared_session_service();

}  // namespace kova::workspace
