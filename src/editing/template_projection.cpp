/*
 * Builds a window model from a slice of a document's source, either bare for a reparse or wrapped
 * in a projection for a newly opened window. Both entry points go through parse_fragment, which
 * checks the template context, the range and the inline templates before it moves the text into
 * the model. A failed check comes back as an error and no model is made.
 */
#include "editing/template_projection.h"

#include <algorithm>

namespace kova::template_projection {

host::EditResult<std::shared_ptr<const host::WindowModel>> parse_fragment(markdown_session::SourceWindow window,
                                                                          std::string label, uint64_t generation,
                                                                          ProjectionTemplate context,
                                                                          session_window::WindowMetadata metadata) {
  using State = ProjectionTemplate::State;
  if (context.state == State::Failed) return EditWindowError::context(context.reason);
  if (context.state == State::Present && !context.independent_boundary && !context.raw)
    return EditWindowError::context(kNotIndependentMessage);
  // The text must cover exactly the stated range, because template positions are checked against
  // it with window.from as the origin.
  if (window.to < window.from || window.to - window.from != window.text.size()) return EditWindowError::range();
  // A source range skips the template comparison just as raw does, but it does not lift the
  // refusal above for a template that is neither independent nor raw.
  const bool raw = (context.state == State::Present && context.raw) || metadata.source_range;
  if (!raw) {
    const auto& marks = window.inline_templates;
    // Must run before the text and the templates are moved into the model.
    const bool agree = host::templates_coalesce(marks) &&
                       std::all_of(marks.begin(), marks.end(), [&](const auto& t) {
                         return inline_marks::delimiters_present(t, window.text, window.from);
                       });
    if (!agree) return EditWindowError::context(kTemplatesMismatchMessage);
  }
  host::WindowIdentity id{std::move(window.document_id), std::move(label), window.revision, generation, 0,
                          window.from, window.to};
  return host::make_model(std::move(id), std::move(window.text), std::move(window.inline_templates),
                          std::move(metadata));
}

host::EditResult<host::LocalProjection> open_window(markdown_session::SourceWindow window, std::string label,
                                                    uint64_t generation, ProjectionTemplate context,
                                                    session_window::WindowMetadata metadata) {
  auto model = parse_fragment(std::move(window), std::move(label), generation, std::move(context), std::move(metadata));
  if (!model) return std::move(model).error();
  host::LocalProjection p;
  p.window_model = std::move(*model);
  // The window has been moved from by now, so its start and revision are read from the model. The
  // selection begins as a caret at the window's start.
  p.anchor = p.head = p.window_model->identity.window_start;
  p.base_revision = p.window_model->identity.revision;
  return p;
}

host::EditResult<std::shared_ptr<const host::WindowModel>> reparse_window(markdown_session::SourceWindow window,
                                                                          std::string_view label, uint64_t generation,
                                                                          ProjectionTemplate context,
                                                                          session_window::WindowMetadata metadata) {
  return parse_fragment(std::move(window), std::string(label), generation, std::move(context), std::move(metadata));
}

void rebase_error(host::LocalProjection& p) { host::rebase_error(p, host::kConflictMessage); }

}  // namespace kova::template_projection
