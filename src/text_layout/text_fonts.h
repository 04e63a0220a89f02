// The text faces a first frame asks for, matched ahead of it.
#pragma once

namespace kova::layout {

// Matches the faces of each role's plain, bold and italic text once for the process (as the
// first layout of such a run would), so that a thread can do it before the first frame asks.
void match_text_fonts();

}  // namespace kova::layout
