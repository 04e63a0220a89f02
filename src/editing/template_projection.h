// Window projection of new window text for a view: checks that the window can be parsed on its
// own and that the inline marks recorded for it still stand in its text, then parses it.
//
//   auto model = template_projection::parse_fragment(source, "kova-markdown-v1", generation, {}, metadata);
//   if (!model) return model.error();     // Range, or a Context refusal with its reason
//   auto p = template_projection::open_window(source, "workspace-window-1", 0, {}, metadata);  // a view's start
//   auto op = template_projection::reparse_window(source, "keyboard-delete", 0, {}, metadata); // no view changes
//
// Offsets of the source window and its marks are document offsets.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "document_host/projection.h"
#include "document_host/session_window.h"

namespace kova::template_projection {

inline constexpr const char* kNotIndependentMessage = "片段不在可独立解析的结构边界";
inline constexpr const char* kTemplatesMismatchMessage = "空模板范围或来源与窗口正文不一致";

// The parse context a window carries: absent (an independent window), present with its two
// flags, or failed with its reason.
struct ProjectionTemplate {
  enum class State : uint8_t { Absent, Present, Failed };
  State state = State::Absent;
  bool independent_boundary = false;
  bool raw = false;  // kept as unparsed text: its marks are not checked
  std::string reason;
};

// The window's model under `label` (the identity's syntax text) and `generation`, local edit
// count 0; a source-only window is raw whatever the template says.
host::EditResult<std::shared_ptr<const host::WindowModel>> parse_fragment(markdown_session::SourceWindow window,
                                                                          std::string label, uint64_t generation,
                                                                          ProjectionTemplate context,
                                                                          session_window::WindowMetadata metadata);
// parse_fragment, then a projection in its first state: the caret at the window's start, the
// window's revision, nothing pending, idle.
host::EditResult<host::LocalProjection> open_window(markdown_session::SourceWindow window, std::string label,
                                                    uint64_t generation, ProjectionTemplate context,
                                                    session_window::WindowMetadata metadata);
// parse_fragment for one operation on a window (`label` names the operation).
host::EditResult<std::shared_ptr<const host::WindowModel>> reparse_window(markdown_session::SourceWindow window,
                                                                          std::string_view label, uint64_t generation,
                                                                          ProjectionTemplate context,
                                                                          session_window::WindowMetadata metadata);
// The host confirmed text that disagrees with the projection: keep the input and wait for an
// explicit rebase with the conflict message.
void rebase_error(host::LocalProjection& p);

}  // namespace kova::template_projection
