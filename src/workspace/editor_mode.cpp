// The editor mode of the shown document (semantic, source, split), kept in its tab and in the
// `editorMode` setting; a side-by-side pair switches both members together and has no split.
#include "workspace/editor_mode.h"
#include "app/settings.h"
#include "document_host/document_host.h"
#include "editor_view/kova_mark.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace {

// Any value other than 1 and 2 reads as semantic, so the setting gets one of three names whatever
// comes in.
const char* editor_mode_name(uint8_t mode) {
  if (mode == 1) return "source";
  if (mode == 2) return "split";
  return "semantic";
}

void store_editor_mode_setting(uint8_t mode) {
  if (auto* s = installed_settings())
    s->set_value("editorMode", Json(editor_mode_name(mode)), true);
}

}  // namespace

host::EditStatus EditorModes::arrange_panes(host::DocumentHost& host, uint8_t mode) {
  // A hook set with set_pane_layout_fn replaces the host's own layout completely, also during a
  // pair's rollback.
  return pane_layout_ ? pane_layout_(host, mode) : host.set_pane_layout(mode);
}

void EditorModes::toggle_source() {
  // Starts from source and drops to 0 just when the shown tab is already in source, so split goes
  // to source too. With home shown the 1 stays, and set_editor_mode turns it away.
  uint8_t mode = 1;
  if (!cells_.tab_state.home_shown && cells_.tab_state.active_tab < cells_.tab_state.tabs.size() &&
      cells_.tab_state.tabs[cells_.tab_state.active_tab].editor_mode == 1) {
    mode = 0;
  }
  set_editor_mode(mode);
}

void EditorModes::set_editor_mode(uint8_t mode) {
  // set_single_editor_mode indexes the tabs with active_tab unchecked, so this test has to come
  // first.
  if (mode > 2 || cells_.tab_state.home_shown || cells_.tab_state.active_tab >= cells_.tab_state.tabs.size())
    return;
  auto group = comparison::group_containing(cells_.tab_state.groups,
                                            cells_.tab_state.tabs[cells_.tab_state.active_tab].tab_id);
  if (group && group->kind == comparison::ComparisonGroup::Kind::Pair) {
    set_pair_editor_mode(mode, *group);
  } else {
    set_single_editor_mode(mode);
  }
}

void EditorModes::set_single_editor_mode(uint8_t mode) {
  host::DocumentHost* host = cells_.tab_state.tabs[cells_.tab_state.active_tab].host.get();
  QPointer<Workspace> weak(&ws_);
  QPointer<host::DocumentHost> captured(host);
  // The retry goes back through set_editor_mode, not this method, so a tab that joined a pair in
  // the meantime is switched as a pair.
  auto again = [weak, captured, mode] {
    // Same document, or none: a switch with no document shown does nothing by itself.
    if (!weak || weak->active_document_host() != captured.data()) return;
    weak->editor_modes().set_editor_mode(mode);
  };
  if (!services_.ready(*host, std::move(again))) return;
  if (!services_.leave_mini()) return;
  // Panes are arranged before anything is recorded: on an error the tab's mode and the setting
  // keep their old values.
  if (auto arranged = arrange_panes(*host, mode); !arranged) {
    services_.notice(framework::Notice::Primary, Workspace::error_text(arranged.error()));
    return;
  }
  cells_.tab_state.tabs[cells_.tab_state.active_tab].editor_mode = mode;
  store_editor_mode_setting(mode);
  ws_.schedule_layout_save();
  if (QWidget* view = ws_.keyboard_view(cells_.tab_state.active_tab)) view->setFocus();
  services_.redraw();
}

void EditorModes::set_pair_editor_mode(uint8_t mode, comparison::ComparisonGroup pair) {
  if (mode == 2) return;
  QPointer<Workspace> weak(&ws_);
  auto again = [weak, pair, mode] {
    // The same pair must still be the shown one.
    if (!weak || !weak->active_document_host()) return;
    const auto& record = weak->tabs_record();
    auto now = comparison::group_containing(record.groups, record.tabs[record.active_tab].tab_id);
    if (!now || now->kind != comparison::ComparisonGroup::Kind::Pair || now->left != pair.left ||
        now->right != pair.right) {
      return;
    }
    weak->editor_modes().set_editor_mode(mode);
  };
  std::vector<host::DocumentHost*> members;
  // Both members must be found and ready before any pane is touched; one missing tab or host ends
  // the switch for the pair.
  for (uint64_t id : {pair.left, pair.right}) {
    auto it = std::find_if(cells_.tab_state.tabs.begin(), cells_.tab_state.tabs.end(),
                           [&](const WorkspaceTab& t) { return t.tab_id == id; });
    if (it == cells_.tab_state.tabs.end() || !it->host) return;
    if (!services_.ready(*it->host, again)) return;
    members.push_back(it->host.get());
  }
  // Both switch, or neither: a failure rolls the first member back.
  std::vector<uint8_t> before;
  // Collected in the same left, right order as members, so before[j] is the old mode of
  // members[j].
  for (uint64_t id : {pair.left, pair.right}) {
    for (const auto& t : cells_.tab_state.tabs) {
      if (t.tab_id == id) before.push_back(t.editor_mode);
    }
  }
  for (size_t i = 0; i < members.size(); ++i) {
    if (auto arranged = arrange_panes(*members[i], mode); !arranged) {
      // If the right member fails, i is 1 and the left one gets before[0] back; if the left fails,
      // there is nothing to undo. The modes in the tabs are still the old ones at this point.
      for (size_t j = 0; j < i; ++j) (void)arrange_panes(*members[j], before[j]);
      services_.notice(framework::Notice::Primary, Workspace::error_text(arranged.error()));
      return;
    }
  }
  for (auto& t : cells_.tab_state.tabs) {
    if (t.tab_id == pair.left || t.tab_id == pair.right) t.editor_mode = mode;
  }
  // One stored value serves the pair, written after both records agree.
  store_editor_mode_setting(mode);
  ws_.schedule_layout_save();
  if (!cells_.tab_state.home_shown && cells_.tab_state.active_tab < cells_.tab_state.tabs.size()) {
    if (QWidget* view = ws_.keyboard_view(cells_.tab_state.active_tab)) view->setFocus();
  }
  services_.redraw();
}

}  // namespace kova::workspace
