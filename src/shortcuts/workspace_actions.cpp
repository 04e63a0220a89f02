/*
 * Keeps one fixed table of workspace action names and feeds it to an action registry. The same
 * table backs both the read-only view handed to callers and the registration loop, so the two
 * cannot disagree. Registration adds names only and attaches no handlers; on_launch sets the
 * global ones for Quit and OpenSettings afterwards.
 */
#include "shortcuts/workspace_actions.h"

#include <string>

#include "framework/actions.h"

namespace kova::shortcuts {

namespace {

// The array's size comes from its entries, and their order here is the order callers of
// workspace_action_names see.
constexpr std::string_view kActionNames[] = {
    "workspace::ExportWord",       "workspace::Find",
    "workspace::FindReplace",      "workspace::ToggleFind",
    "workspace::ToggleReplace",    "workspace::PrintDocument",
    "workspace::CloseTab",         "workspace::NextTab",
    "workspace::PrevTab",          "workspace::FindNext",
    "workspace::ModeSplit",        "workspace::ToggleEditLock",
    "workspace::ToggleOutline",    "workspace::ToggleSidebar",
    "workspace::FindPrev",         "workspace::ToggleSource",
    "workspace::ModeSemantic",     "workspace::ModeSource",
    "workspace::ToggleToolbar",    "workspace::ToggleWritingStats",
    "workspace::ToggleLintIndicator", "workspace::ToggleEditLockButton",
    "workspace::ResetOutlinePosition", "workspace::ToggleSplitGuide",
    "workspace::ToggleCodeLineNumbers", "workspace::ToggleZoomControl",
    "workspace::ToggleTheme",      "workspace::FollowSystemTheme",
    "workspace::ZoomOut",          "workspace::ZoomReset",
    "workspace::Bold",             "workspace::ToggleTypography",
    "workspace::Underline",        "workspace::Highlight",
    "workspace::ZoomIn",           "workspace::Italic",
    "workspace::Strike",           "workspace::Heading2",
    "workspace::Heading3",         "workspace::Heading4",
    "workspace::Heading5",         "workspace::InlineCode",
    "workspace::Link",             "workspace::Heading1",
    "workspace::Heading6",         "workspace::ClearFormatting",
    "workspace::OrderedList",      "workspace::TaskList",
    "workspace::CodeBlock",        "workspace::Table",
    "workspace::Paragraph",        "workspace::Quote",
    "workspace::BulletList",       "workspace::MathBlock",
    "workspace::InsertDetails",    "workspace::BlockComment",
    "workspace::EditFrontMatter",  "workspace::Rule",
    "workspace::InsertImage",      "workspace::InsertFootnote",
    "workspace::InsertToc",        "workspace::InsertCallout",
    "workspace::PromoteHeading",   "workspace::ToggleMini",
    "workspace::Quit",             "workspace::DemoteHeading",
    "workspace::OpenSettings",     "workspace::ShowHome",
    "workspace::RecoverDocuments", "workspace::Save",
    "workspace::SaveAs",           "workspace::ExportHtml",
    "workspace::ExportPdf",        "workspace::NewFile",
    "workspace::NewWindow",        "workspace::OpenFile",
    "workspace::OpenFolder",
};
// Adding or removing a name without changing the header's count stops the build here. Only the
// number is compared, not the spelling or uniqueness of the names.
static_assert(std::size(kActionNames) == kWorkspaceActionCount);

}  // namespace

// The span points into static storage, so it stays valid for the whole run and callers need not
// copy it.
std::span<const std::string_view> workspace_action_names() { return kActionNames; }

// An empty registry ends up with 79 names: the 77 of the table and the two editor ones.
void register_workspace_actions(framework::ActionRegistry& registry) {
  for (std::string_view name : kActionNames) {
    // The check before each insert lets a second call add nothing.
    if (!registry.contains(std::string(name))) registry.register_action(std::string(name));
  }
  // Kept out of the table, so workspace_action_names does not list these two and the count of 77
  // leaves them out.
  for (const char* name : {"editor::Undo", "editor::Redo"}) {
    if (!registry.contains(name)) registry.register_action(name);
  }
}

}  // namespace kova::shortcuts
