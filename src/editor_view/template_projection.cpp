/*
 * Builds a host window model from a source window, returning an error at the first check of
 * template context, byte range or inline template marks that does not hold.
 */
#include "editor_view/template_projection.h"

#include <algorithm>

namespace kova::template_projection {

host::EditResult<std::shared_ptr<const host::WindowModel>> parse_fragment(markdown_session::SourceWindow window,
                                                                          std::string label, uint64_t generation,
                                                                          ProjectionTemplate context,
                                                                          session_window::WindowMetadata metadata) {
  using State = ProjectionTemplate::State;
  if (context.state == State::Failed) return EditWindowError::context(context.reason);
  // A present template passes if it has an independent boundary or is raw; one of the two is
  // enough.
  if (context.state == State::Present && !context.independent_boundary && !context.raw)
    return EditWindowError::context(kNotIndependentMessage);
  // Offsets count bytes: 100 to 105 needs exactly 5 bytes of text. The order test comes first
  // because the unsigned subtraction would wrap on a reversed range.
  if (window.to < window.from || window.to - window.from != window.text.size()) return EditWindowError::range();
  const bool raw = (context.state == State::Present && context.raw) || metadata.source_range;
  if (!raw) {
    const auto& marks = window.inline_templates;
    const bool agree = host::templates_coalesce(marks) &&
                       std::all_of(marks.begin(), marks.end(), [&](const auto& t) {
                         return host::delimiters_present(t, window.text, window.from);
                       });
    if (!agree) return EditWindowError::context(kTemplatesMismatchMessage);
  }
  // The window is moved from here on, so checks that read its text or marks must stay above.
  host::WindowIdentity id{std::move(window.document_id), std::move(label), window.revision, generation, 0,
                          window.from, window.to};
  return host::make_model(std::move(id), std::move(window.text), std::move(window.inline_templates),
                          std::move(metadata));
}

}  // namespace kova::template_projection
