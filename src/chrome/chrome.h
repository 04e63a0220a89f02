// The title-bar state of a window, as a model that the title row mirrors. A first form: the
// window's title; the caption buttons and menus come with the chrome itself.
#pragma once

#include <optional>
#include <string>

#include "framework/model.h"
#include "chrome/workspace_command.h"

#include <functional>
#include <vector>

namespace kova::chrome {

// "<document title> — Kova" for a window that shows a document, "Kova" alone otherwise.
std::string window_title(const std::optional<std::string>& document_title);

class Chrome : public framework::Model {
 public:
  // The shown document's display title, or none while no document is shown.
  void set_document_title(const std::optional<std::string>& document_title);
  const std::string& title() const { return title_; }

  // A menu item holding a command was activated: every subscriber runs it.
  using CommandHandler = std::function<void(const WorkspaceCommand&)>;
  void subscribe_commands(CommandHandler handler) { command_handlers_.push_back(std::move(handler)); }
  void emit_command(const WorkspaceCommand& command) const;

 private:
  std::vector<CommandHandler> command_handlers_;
  std::string title_ = window_title(std::nullopt);
};

}  // namespace kova::chrome
