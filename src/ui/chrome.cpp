/*
 * Builds the window title from the document's title and notifies only when the resulting text
 * differs, so setting the same title twice stays silent.
 */
#include "ui/chrome.h"

namespace kova::ui {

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

}  // namespace kova::ui
