#include "folder_explorer/explorer_delete.h"

#include "platform/files.h"

namespace kova::explorer_delete {

explorer_actions::MessageResult<DeleteTarget> check_delete_target(const std::filesystem::path& root,
                                                                  const std::filesystem::path& target) {
  auto checked = explorer_actions::check_target_path(root, target);
  if (!checked) return std::move(checked).error();
  // The entry itself: a link (or anything that replaced the entry meanwhile) is read as it is.
  auto entry = platform::entry_attributes(*checked);
  if (!entry) return LocalizedMessage::make("tree.targetAccess").with_io_error_arg("error", entry.error());
  return DeleteTarget{std::move(checked).value(), entry->directory && !entry->link};
}

}  // namespace kova::explorer_delete
