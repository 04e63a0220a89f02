#include "chrome/chrome.h"

namespace kova::chrome {

std::string window_title(const std::optional<std::string>& document_title) {
  if (!document_title) return "Kova";
  return *document_title + " — Kova";
}

void Chrome::set_document_title(const std::optional<std::string>& document_title) {
  std::string title = window_title(document_title);
  if (title == title_) return;
  title_ = std::move(title);
  notify();
}

void Chrome::emit_command(const WorkspaceCommand& command) const {
  // A handler may subscribe another one; the copy keeps this round to the ones there now.
  auto handlers = command_handlers_;
  for (const auto& handler : handlers) handler(command);
}

}  // namespace kova::chrome
