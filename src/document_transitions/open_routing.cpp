/*
 * Works out routing decisions from paths, a setting and an answer, without touching a window.
 * request_absolute gives the requested form of a path and request_forms adds the resolved one,
 * ready for comparing with tabs and folders. folder_open_question and folder_open_choice share one
 * button order, so a change to either needs the same change in the other.
 */
#include "document_transitions/open_routing.h"

#include "common/path_form.h"
#include "components/icons.h"
#include "i18n/interface_texts.h"

namespace kova::document_transitions {

namespace fs = std::filesystem;

namespace {

}  // namespace

std::string display_path(const fs::path& path) { return path.lexically_normal().string(); }

// The folder goes first into is_prefix, the reverse of this function's own order.
bool path_inside(const fs::path& path, const fs::path& folder) {
  return path_form::is_prefix(folder.string(), path.string());
}

// A relative path is taken from the process's working folder, and "x/../a.md" folds to "a.md" by
// text alone. On an error the path comes back unchanged.
fs::path request_absolute(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  return ec ? path : absolute.lexically_normal();
}

std::vector<fs::path> request_forms(const fs::path& absolute, const fs::path& canonical) {
  std::vector<fs::path> forms{absolute};
  // An empty canonical path adds no form, so the result holds one or two entries, the requested
  // one first.
  if (!canonical.empty() && canonical != absolute) forms.push_back(canonical);
  return forms;
}

RouteChoice route_choice(std::string_view behaviour) {
  if (behaviour == "new-window") return RouteChoice::NewWindow;
  if (behaviour == "current-window") return RouteChoice::CurrentWindow;
  // An empty or unknown setting value also ends up asking.
  return RouteChoice::Ask;
}

secondary::SecondaryPrompt folder_open_question(const fs::path& path,
                                                const std::vector<std::string>& candidate_folders) {
  // A path that ends in a separator has no file name, so the whole path stands in.
  std::string name = path.filename().string();
  if (name.empty()) name = path.string();
  secondary::SecondaryPrompt p;
  p.title = LocalizedMessage::raw(i18n::fill_placeholders(std::string(i18n::ui_text("folderOpenQuestion", i18n::Catalogue::Toolbar)),
                                                                  {{"folderName", name}}));
  p.message = LocalizedMessage::raw(display_path(path));
  for (const auto& folder : candidate_folders) {
    p.actions.push_back({LocalizedMessage::toolbar("openInDirectoryWindow"), 0,
                         static_cast<std::uint8_t>(components::Icon::FolderOpen)});
    p.descriptions.push_back(LocalizedMessage::raw(folder));
  }
  const auto icon = [](components::Icon i) { return static_cast<std::uint8_t>(i); };
  p.actions.push_back({LocalizedMessage::toolbar("openInCurrentWindow"), 0, icon(components::Icon::FileText)});
  p.actions.push_back({LocalizedMessage::toolbar("openInNewWindow"), 0, icon(components::Icon::ExternalLink)});
  p.actions.push_back({LocalizedMessage::toolbar("cancel"), 0, icon(components::Icon::X)});
  p.remember_label = LocalizedMessage::toolbar("rememberDefaultWindowChoice");
  // Index of the cancel button: with 2 candidates the buttons are 0 and 1 for windows, 2 here, 3
  // new window, 4 cancel.
  p.dismiss_answer = candidate_folders.size() + 2;
  p.style = static_cast<std::uint8_t>(secondary::PromptStyle::Question);
  return p;
}

FolderOpenChoice folder_open_choice(int answer, size_t candidates) {
  // With 2 candidates, 0 and 1 pick a window, 2 is here and 3 a new window; 4 or -1 drops. With
  // none, 0 is already here.
  const int b = static_cast<int>(candidates);
  if (answer >= 0 && answer < b) return {FolderOpenChoice::Kind::Window, static_cast<size_t>(answer)};
  if (answer == b) return {FolderOpenChoice::Kind::Here, 0};
  if (answer == b + 1) return {FolderOpenChoice::Kind::NewWindow, 0};
  return {};
}

}  // namespace kova::document_transitions
