// Stand-ins for the explorer's window: `StandInHost` answers what the explorer asks and records
// what it reports, `StandInWindow` answers what the file flows ask of a window, so the explorer
// and its delete run over a real folder with no workspace around them.
//
//   test::StandInHost host;
//   explorer_panel::Explorer explorer(state, host.services, host, nullptr, host.motion());
//   explorer.set_root(folder);            // host.root, host.fresh_roots follow
#pragma once

#include <QPointF>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "explorer_panel/explorer.h"
#include "explorer_panel/explorer_steps.h"
#include "fake_window_services.h"
#include "platform/save_dialog.h"

namespace kova::test {

namespace fs = std::filesystem;

// Two implementations of the explorer's interfaces that replace a real workspace with public
// fields: a test sets some to choose the answers and reads others to see what was reported. The
// first serves the explorer itself with its root, rows and opened files; the second serves the
// file flows with documents, favourites and the follow-up of moves. Both own the services and the
// Qt object they hand out, so they must outlive whoever keeps a pointer or reference to those.
class StandInHost final : public explorer_panel::ExplorerHost {
 public:
  bool on_screen = true;
  // Motion is reduced by default, so a test that wants slides has to clear this.
  bool reduced_motion = true;
  std::optional<fs::path> root;
  // The window's services the explorer goes through: its notices and frames.
  FakeWindowServices services;
  // Three callbacks share this list: open_explorer_path passes its own preview flag on,
  // open_created_file records false and open_clicked_file records true. An entry alone doesn't
  // tell which of them was called.
  std::vector<std::pair<fs::path, bool>> opened;  // path, preview
  std::vector<fs::path> deleted;
  std::vector<std::pair<fs::path, bool>> favourites;
  std::optional<fs::path> menu_target;
  int fresh_roots = 0;
  int rows_changed = 0;
  uint64_t motions = 0;
  QWidget widget;
  // The motion cells an explorer over this host reads and numbers.
  explorer_panel::ExplorerMotionCells motion() { return {reduced_motion, motions}; }

  bool explorer_on_screen() const override { return on_screen; }
  std::optional<fs::path> explorer_root() const override { return root; }
  // Writes the field that explorer_root reads, so the new folder is the answer to the next
  // question about the root. Calls without the fresh flag change the root but leave fresh_roots as
  // it was.
  void explorer_root_changed(const fs::path& folder, bool fresh) override {
    root = folder;
    fresh_roots += fresh ? 1 : 0;
  }
  void explorer_rows_changed() override { ++rows_changed; }
  void open_explorer_path(const fs::path& path, bool preview) override { opened.emplace_back(path, preview); }
  void open_created_file(const fs::path& path) override { opened.emplace_back(path, false); }
  void open_clicked_file(const fs::path& path, uint32_t) override { opened.emplace_back(path, true); }
  void cancel_clicked_open() override {}
  void prompt_open_folder() override {}
  // Only records the request; the entry stays on disk.
  void delete_explorer_entry(const fs::path& path) override { deleted.push_back(path); }
  bool is_favorite_folder(const fs::path&) const override { return false; }
  // Has no effect on is_favorite_folder, which keeps answering false.
  void set_favorite_folder(const fs::path& path, bool favorite) override { favourites.emplace_back(path, favorite); }
  void set_tree_menu_target(std::optional<fs::path> path) override { menu_target = std::move(path); }
  void set_inline_field(QWidget*) override {}
  std::shared_ptr<markdown_session::MarkdownSessionService> explorer_session_service() const override {
    return nullptr;
  }
  std::optional<fs::path> active_document_path() const override { return std::nullopt; }
  std::optional<fs::path> preview_document_path() const override { return std::nullopt; }
  std::optional<QPointF> sliding_tree_marker(framework::Instant) const override { return std::nullopt; }
  QWidget* explorer_window_widget() override { return &widget; }
};

class StandInWindow final : public explorer_panel::ExplorerWindow {
 public:
  // Keeps a reference, so the explorer has to be built first and must outlive this window.
  explicit StandInWindow(explorer_panel::Explorer& explorer) : explorer_(explorer) {}
  uint64_t generation = 0;
  bool closing = false;
  std::optional<fs::path> root;
  // The window's own answer about its documents, and the targets it was asked about.
  explorer_panel::DeleteCheck documents = explorer_panel::DeleteCheck::ready();
  std::vector<fs::path> asked;
  std::set<std::string> favourites;
  // Handed out by reference through tree_delete_slot, so whatever a flow stores or clears there is
  // visible to the test. A shared_ptr<void> still destroys the object it holds by that object's
  // own type.
  std::shared_ptr<void> delete_slot;
  // The moves the window followed; `fail_moves` makes its follow-up throw.
  std::vector<std::vector<explorer_actions::PathChange>> moved;
  bool fail_moves = false;
  QObject object;

  QObject* window_object() override { return &object; }
  framework::Window* window_handle() const override { return nullptr; }
  // The window lists only itself, so a walk over the windows visits exactly this one.
  std::vector<explorer_panel::ExplorerWindow*> explorer_windows() override { return {this}; }
  uint64_t window_generation() const override { return generation; }
  bool window_is_closing() const override { return closing; }
  std::optional<fs::path> explorer_root() const override { return root; }
  // Gives the preset answer whatever the target is and leaves the set argument untouched. Targets
  // are kept in the order they were asked about, including those that get a refusal.
  explorer_panel::DeleteCheck check_documents_before_delete(const fs::path& target, std::set<uint64_t>&) override {
    asked.push_back(target);
    return documents;
  }
  std::vector<host::DocumentHost*> document_hosts() const override { return {}; }
  std::vector<fs::path> restoring_paths() const override { return {}; }
  bool holds_host(const host::DocumentHost&) const override { return false; }
  framework::WindowServices& window_services() override { return services; }
  void cancel_export_for(const host::DocumentHost*) override {}
  bool stop_auto_save(host::DocumentHost&) override { return false; }
  void schedule_auto_save(host::DocumentHost*) override {}
  // The caller gets the test's own set to edit, so its changes land in favourites directly.
  std::set<std::string>& favorite_folders() override { return favourites; }
  void on_removed_paths(const explorer_panel::RemovedPaths&) override {}
  void on_entry_operation_done(explorer_panel::EntryOperationOutcome) override {}
  void apply_moved_paths(const std::vector<explorer_actions::PathChange>& changes,
                         const std::vector<LocalizedMessage>&) override {
    // Throws before recording, so a failed follow-up leaves no entry in moved.
    if (fail_moves) throw std::runtime_error("window gone");
    moved.push_back(changes);
  }
  std::shared_ptr<void>& tree_delete_slot() override { return delete_slot; }
  explorer_panel::Explorer& explorer() override { return explorer_; }
  std::shared_ptr<markdown_session::MarkdownSessionService> explorer_session_service() const override {
    return nullptr;
  }
  platform::SaveDialog& copy_save_dialog() override { return platform::system_save_dialog(); }
  library::Library* window_library() override { return nullptr; }

  FakeWindowServices services;

 private:
  explorer_panel::Explorer& explorer_;
};

}  // namespace kova::test
