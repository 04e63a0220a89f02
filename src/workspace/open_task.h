// The background half of opening a document: the session open, the first status snapshot
// and the first structure window, run off the UI thread and handed back as one outcome.
#pragma once

namespace kova::workspace {}  // namespace kova::workspace
