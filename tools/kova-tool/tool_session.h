// A throw-away document session for one-shot subcommands: a session folder under the temporary
// folder, removed with everything in it when the object goes.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "app/app_data.h"
#include "document_session/service.h"

namespace kova::tool {

// Returns 1 so that a subcommand can end with `return fail(e)` and have it serve as the exit code.
inline int fail(const text_document::SessionError& e) {
  std::cerr << e.code << ": " << e.message << "\n";
  return 1;
}

class ToolSession {
 public:
  ToolSession() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kova-tool-XXXXXX").string();
    // mkdtemp replaces the six X's inside tmpl itself, so the path is copied only afterwards; on
    // failure folder_ stays empty and the destructor removes nothing.
    if (::mkdtemp(tmpl.data())) folder_ = tmpl;
    auto svc = markdown_session::service_new(folder_ / "session");
    // A failure here leaves svc_ null without throwing; open() then reports it as io-error.
    if (svc) svc_ = std::move(*svc);
  }
  ~ToolSession() {
    // Members are destroyed only after this body, so without the reset the service would outlive
    // its folder.
    svc_.reset();
    if (!folder_.empty()) (void)app_data::remove_tree(folder_);
  }
  ToolSession(const ToolSession&) = delete;
  ToolSession& operator=(const ToolSession&) = delete;

  // Call only once open() has succeeded, which proves svc_ is set.
  markdown_session::MarkdownSessionService& service() { return *svc_; }
  std::string_view owner() const { return "kova-tool"; }

  text_document::Result<markdown_session::DocumentStatus> open(const std::filesystem::path& file) {
    if (!svc_) return text_document::SessionError::make("io-error", "cannot create a session folder");
    return markdown_session::open(*svc_, owner(), std::filesystem::absolute(file), std::nullopt, false);
  }

 private:
  std::filesystem::path folder_;
  std::unique_ptr<markdown_session::MarkdownSessionService> svc_;
};

}  // namespace kova::tool
