// The title-bar state of a window, as a model that the title row mirrors. A first form: the
// window's title; the caption buttons and menus come with the chrome itself.
#pragma once

#include <optional>
#include <string>

#include "framework/model.h"

namespace kova::ui {

// "<document title> — Kova" for a window that shows a document, "Kova" alone otherwise.
std::string window_title(const std::optional<std::string>& document_title);

class Chrome : public framework::Model {
 public:
  // The shown document's display title, or none while no document is shown.
  void set_document_title(const std::optional<std::string>& document_title);
  const std::string& title() const { return title_; }

 private:
  std::string title_ = window_title(std::nullopt);
};

}  // namespace kova::ui
