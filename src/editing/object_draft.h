// The snapshot an object editor takes of the object it opens, and the one check its commit goes
// through: a draft is written only over the very text it was made from, in the very window.
//
//   auto draft = ObjectDraft::capture(*view_model, start, end, ObjectKind::MathBlock);
//   if (!draft) return;                                  // not a character-boundary range
//   draft->draft_text = edited;
//   auto plan = ObjectDraft::plan_commit(*draft, *current_model, draft->draft_text);
//   if (!plan) report(plan.error());                     // Stale: the window or the text moved
//   else view.commit_object_draft(std::move(*plan), label);
//
// A draft is never refreshed: once its window changes in any way every commit is Stale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "document_host/projection.h"
#include "document_host/records.h"
#include "kova_mark/parse.h"
#include "objects/object_kind.h"
#include "objects/window_identity.h"

namespace kova {

struct ObjectDraft {
  WindowIdentity identity;
  std::string draft_text;     // being edited; starts as the captured text
  std::string captured_text;  // the source range's text at capture, never changed
  uint64_t start = 0;         // window offsets of the object's source
  uint64_t end = 0;
  ObjectKind kind = ObjectKind::CodeBlock;

  // None unless start <= end <= the text length, both on character boundaries.
  static std::optional<ObjectDraft> capture(const host::WindowModel& window, uint64_t start, uint64_t end,
                                            ObjectKind kind);
  // One replacement of the range by `new_text` (none when it is the captured text), the caret
  // after it; Stale when the identity differs or the range no longer holds the captured text.
  static host::EditResult<host::EditPlan> plan_commit(const ObjectDraft& draft, const host::WindowModel& window,
                                                      const std::string& new_text);
  // Whether a table cell or heading node encloses [start, end), or `start` lies in a cell of one
  // of the window's semantic tables (both ends included).
  static bool in_cell_or_heading(uint64_t start, uint64_t end, const parse::ParsedWindow& window);
};

}  // namespace kova
