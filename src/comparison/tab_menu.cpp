// The tab context menu: its rows for a single tab or a pair, its pages, its commands and the
// popup that draws it at the press, driven by pointer or keys.
#include "comparison/tab_menu.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

#include "app/settings.h"
#include "components/file_manager.h"
#include "components/widgets.h"
#include "document_host/document_host.h"
#include "folder_explorer/explorer_actions.h"
#include "framework/element.h"
#include "framework/overlay.h"
#include "i18n/interface_texts.h"
#include "library/library.h"
#include "themes/color.h"
#include "themes/transition.h"

namespace kova::comparison {

namespace {

using Group = ComparisonGroup;

constexpr int kTabMenuWidth = 218;
// Taller menus scroll inside the popup: at 26 pixels a row, about thirteen rows show at once.
constexpr int kTabMenuMaxHeight = 360;
constexpr int kTabMenuPriority = 4;

// A row that opens a page ends in "  ›".
std::string with_arrow(std::string text) { return text + "  \u203A"; }

// One row of the menu: highlighted by the keyboard or the pointer, dimmed when disabled.
class TabMenuRow : public components::Control {
 public:
  // Rows with an index carry it in their element id and are 26 pixels high; the back row has none
  // and gets 24.
  TabMenuRow(const std::string& id, std::optional<size_t> index, const QString& label, bool enabled,
             bool highlighted, QWidget* parent)
      : components::Control(id, parent), enabled_(enabled), highlighted_(highlighted) {
    if (index) framework::set_element_id(this, id, *index);
    setText(label);
    setEnabled(enabled);
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // A click must not take the focus from the body, because the body's keyPressEvent drives the
    // whole menu.
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(index ? 26 : 24);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const Theme t = theme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!enabled_) p.setOpacity(0.45);
    // The keyboard highlight is painted on a dimmed row as well, since Up and Down stop there too;
    // hovering marks enabled rows only.
    if (highlighted_ || (enabled_ && hovered())) {
      QPainterPath path;
      path.addRoundedRect(QRectF(rect()), 4, 4);
      p.fillPath(path, color::to_qcolor(t.hover_background));
    }
    QFont f = font();
    f.setPixelSize(13);
    p.setFont(f);
    p.setPen(color::to_qcolor(t.foreground));
    const QRect box = rect().adjusted(8, 0, -8, 0);
    p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft, QFontMetrics(f).elidedText(text(), Qt::ElideRight, box.width()));
  }

 private:
  bool enabled_;
  bool highlighted_;
};

// The menu's body and its focus: made when the menu opens, it holds the keyboard while the
// menu is open and carries the rows once the popup is drawn.
class TabMenuBody : public QWidget {
 public:
  explicit TabMenuBody(std::function<bool(int)> on_key) : on_key_(std::move(on_key)) {
    framework::set_element_id(this, "comparison-tab-context");
    setFocusPolicy(Qt::StrongFocus);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(4, 4, 4, 4);
    column_->setSpacing(0);
  }
  void set_on_key(std::function<bool(int)> on_key) { on_key_ = std::move(on_key); }
  QVBoxLayout* column() const { return column_; }
  // Empties the column for the next page. takeAt hands over the layout item but not its widget, so
  // both are disposed of here. The widget is hidden at once and deleted later, so that a row whose
  // click is still being delivered is not destroyed under its own signal.
  void clear_rows() {
    while (QLayoutItem* item = column_->takeAt(0)) {
      if (QWidget* w = item->widget()) {
        w->hide();
        w->deleteLater();
      }
      delete item;
    }
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    // A key the menu doesn't consume goes on to QWidget, which leaves it unaccepted so that it can
    // reach the parent widget.
    if (on_key_ && on_key_(e->key())) {
      e->accept();
      return;
    }
    QWidget::keyPressEvent(e);
  }

 private:
  std::function<bool(int)> on_key_;
  QVBoxLayout* column_ = nullptr;
};

}  // namespace

// Closes the popup without its closing listener, which would close the menu as well.
void TabMenuSteps::drop_popup() {
  if (!popup_) return;
  popup_->on_closed({});
  popup_->close_popover();
  popup_ = nullptr;
}

// An open tab answers through its host alone, with no path when the host is missing or has none.
// For a tab not open yet the pending restore is asked; its result is an optional inside an
// optional, and value_or folds "nothing pending" and "pending without a path" into the same empty
// answer.
std::optional<std::filesystem::path> tab_document_path(const PairStepsHost& window, uint64_t tab_id) {
  if (window.has_tab(tab_id)) {
    const auto* host = window.tab_host(tab_id);
    return host ? window.document_path(*host) : std::nullopt;
  }
  return window.pending_restore_path(tab_id).value_or(std::nullopt);
}

// Opens the menu state and its focus only; the rows and the popup are built by render_popup. When
// menus are blocked it returns before touching anything, so a menu already open stays as it is.
void TabMenuSteps::open(const ComparisonGroup& target, QPointF at) {
  if (host_.menu_blocked()) return;
  cells_.hidden_tabs_menu_open = false;
  // 1, 2. The menu's own focus, focused at once; the previous menu goes with its popup.
  drop_popup();
  auto& menu = cells_.menu;
  if (menu && menu->focus) menu->focus->deleteLater();
  // The body starts without a key handler and gets one once the menu state is stored, because
  // on_key does nothing without that state. Until the popup takes it as content it sits in the
  // root with no size, there only to hold the keyboard.
  auto* focus = new TabMenuBody({});
  focus->setParent(host_.root());
  focus->setGeometry(0, 0, 0, 0);
  focus->show();
  focus->setFocus(Qt::PopupFocusReason);
  // 3, 4.
  menu = TabMenu{target, focus, static_cast<float>(at.x()), static_cast<float>(at.y()), 0, 0};
  // The handler may outlive this object, as the body is a widget with its own lifetime; a cleared
  // pointer makes it report the key as unconsumed.
  QPointer<TabMenuSteps> weak(this);
  focus->set_on_key([weak](int key) { return weak && weak->on_key(key); });
  services_.redraw();
}

// Gives no row when the tab has no path, or when the file name is wanted and the path ends without
// one.
std::optional<TabMenuItem> TabMenuSteps::favorite_item(uint64_t tab_id, bool with_file_name) const {
  // 1.
  const auto path = tab_document_path(window_, tab_id);
  if (!path) return std::nullopt;
  // 2. Document favourites only, paths compared by components.
  const library::Library* library = host_.library();
  bool favorite = false;
  if (library) {
    if (const auto& snapshot = library->snapshot()) {
      for (const auto& entry : snapshot->favorites) {
        // The four-iterator form also requires equal length, so "/docs" does not match
        // "/docs/a.md". Comparing components lets "/docs//a.md" match "/docs/a.md"; links and ".."
        // are not resolved.
        if (!entry.folder && std::equal(entry.path.begin(), entry.path.end(), path->begin(), path->end())) {
          favorite = true;
          break;
        }
      }
    }
  }
  // 3, 4.
  std::string label(i18n::ui_text(favorite ? "home.unfavorite" : "home.favorite"));
  if (with_file_name) {
    if (path->filename().empty()) return std::nullopt;
    label += " \u00B7 " + settings::document_display_name(*path);
  }
  // 5. Enabled once the library has read its favourites.
  const bool enabled = library && library->loaded();
  // The middle value is the state to set, not the present one: 0 for a document already marked, 1
  // otherwise. run turns it into the request's favorite flag.
  return TabMenuItem{std::move(label), {10, static_cast<uint8_t>(favorite ? 0 : 1), tab_id}, enabled};
}

// Builds the rows of the current page from the live groups on each call. on_key and render_popup
// both call it, so the highlighted index means the same row to each. A command's first value picks
// the action in run, with 0 for changing page; the second is the page or a variant, the third a
// tab id. With no menu open the list is empty.
std::vector<TabMenuItem> TabMenuSteps::items() const {
  std::vector<TabMenuItem> rows;
  if (!cells_.menu) return rows;
  const TabMenu& menu = *cells_.menu;
  const Group& target = menu.target;
  const auto& groups = window_.groups();
  const bool single = target.kind == Group::Kind::Single;
  const uint64_t own = single ? target.left : target.focused;
  const auto index = group_index(groups, own);
  const bool several = groups.size() > 1;
  // Stays false when the group is gone. With three groups, index 1 gives 2 < 3 and the close-right
  // row is enabled; index 2 gives 3 < 3 and it is dimmed.
  const bool not_last = index && *index + 1 < groups.size();
  // An open tab whose host has a path (a tab still to be restored has none here).
  auto open_with_path = [&](uint64_t id) -> const host::DocumentHost* {
    const auto* host = window_.tab_host(id);
    return host && window_.document_path(*host) ? host : nullptr;
  };
  auto close_rows = [&] {
    rows.push_back({std::string(i18n::ui_text("tab_close", i18n::Catalogue::Toolbar)), {5, 0, 0}, true});
    rows.push_back({std::string(i18n::ui_text("tab_close_others", i18n::Catalogue::Toolbar)), {6, 0, 0}, several});
    rows.push_back({std::string(i18n::ui_text("tab_close_right", i18n::Catalogue::Toolbar)), {7, 0, 0}, not_last});
    rows.push_back({std::string(i18n::ui_text("tab_close_all", i18n::Catalogue::Toolbar)), {8, 0, 0}, true});
  };
  // A group moves to a new window while the tab operations are allowed.
  const bool move_available = window_.tab_operations_allowed();
  auto candidates = [&](uint64_t tab) {
    std::vector<uint64_t> out;
    for (const auto& g : groups) {
      // Each group is offered through its left tab only, so a group appears at most once.
      if (pairs_.can_combine_tabs(tab, g.left)) out.push_back(g.left);
    }
    return out;
  };
  if (single) {
    const uint64_t tab = target.left;
    switch (menu.page) {
      case 0: {
        // 1-6.
        if (pairs_.tab_is_markdown_file(tab)) {
          // The row stays visible but dimmed when no other tab can be combined, so the page behind
          // it is not opened empty from here.
          rows.push_back({with_arrow(std::string(i18n::ui_text("tab_combine", i18n::Catalogue::Toolbar))), {0, 1, 0}, !candidates(tab).empty()});
          rows.push_back({std::string(i18n::ui_text("tab_move_window", i18n::Catalogue::Toolbar)), {4, 0, 0}, move_available});
        }
        close_rows();
        // 7.
        if (auto favorite = favorite_item(tab, false)) rows.push_back(std::move(*favorite));
        // 8, 9.
        if (open_with_path(tab)) {
          // A single tab is acted on directly. A pair's rows of the same name open page 2 or 3
          // instead, where the member is chosen.
          rows.push_back({std::string(i18n::ui_text("tab_copy_path", i18n::Catalogue::Toolbar)), {9, 0, tab}, true});
          rows.push_back({std::string(i18n::ui_text("tab_reveal", i18n::Catalogue::Toolbar)), {9, 1, tab}, true});
        }
        break;
      }
      case 1:
        for (uint64_t id : candidates(tab)) {
          std::string label;
          // A candidate may still be waiting to be restored and have no host; its label then comes
          // from the pending path.
          if (const auto* host = window_.tab_host(id)) {
            label = host->display_title();
          } else if (auto pending = window_.pending_restore_path(id)) {
            label = settings::document_display_name(*pending);
          }
          rows.push_back({label, {1, 0, id}, true});
        }
        break;
      default:
        break;
    }
    return rows;
  }
  const uint64_t members[] = {target.left, target.right};
  switch (menu.page) {
    case 0: {
      // 1-7.
      rows.push_back({std::string(i18n::ui_text("tab_swap", i18n::Catalogue::Toolbar)), {2, 0, 0}, true});
      rows.push_back({std::string(i18n::ui_text("tab_ungroup", i18n::Catalogue::Toolbar)), {3, 0, 0}, true});
      if (pairs_.tab_is_markdown_file(target.focused))
        rows.push_back({std::string(i18n::ui_text("tab_move_window", i18n::Catalogue::Toolbar)), {4, 0, 0}, move_available});
      close_rows();
      // 8.
      if (tab_document_path(window_, target.left) || tab_document_path(window_, target.right)) {
        rows.push_back({with_arrow(std::string(i18n::ui_text("tab.favorites"))), {0, 4, 0}, true});
      }
      // 9, 10.
      if (open_with_path(target.left) || open_with_path(target.right)) {
        rows.push_back({std::string(i18n::ui_text("tab_copy_path", i18n::Catalogue::Toolbar)), {0, 2, 0}, true});
        rows.push_back({std::string(i18n::ui_text("tab_reveal", i18n::Catalogue::Toolbar)), {0, 3, 0}, true});
      }
      break;
    }
    case 2:
    case 3:
      for (uint64_t id : members) {
        const auto* host = open_with_path(id);
        if (!host) continue;
        // Pages 2 and 3 share this loop and differ only in the variant: 0 copies the path, 1
        // reveals the file. Members without an open document are skipped, so the page can hold a
        // single row.
        rows.push_back({host->display_title(), {9, static_cast<uint8_t>(menu.page == 2 ? 0 : 1), id}, true});
      }
      break;
    case 4:
      for (uint64_t id : members) {
        // The file name is part of the label here, as the two members' rows could otherwise read
        // the same.
        if (auto favorite = favorite_item(id, true)) rows.push_back(std::move(*favorite));
      }
      break;
    default:
      break;
  }
  return rows;
}

void TabMenuSteps::close() {
  drop_popup();
  auto& menu = cells_.menu;
  // Without an open menu the keyboard focus is left where it is.
  if (!menu) return;
  // The state goes with its focus; the keyboard returns to the active document.
  QPointer<QWidget> focus = menu->focus;
  // The reset destroys the stored focus pointer, so the copy above is what remains to delete the
  // body with. It is a guarded pointer and reads null if the body already went with the popup.
  menu.reset();
  if (focus) focus->deleteLater();
  services_.focus_editor();
  services_.redraw();
}

// Carries out a row's command. Changing page keeps the menu open; every other command closes it
// first and then acts on the group the menu was opened for.
void TabMenuSteps::run(const TabMenuCommand& command) {
  auto& menu = cells_.menu;
  if (!menu) return;
  // 1.
  if (command.kind == 0) {
    menu->page = command.sub;
    // The pages differ in length, so the old index could point past the new page's rows.
    menu->highlighted = 0;
    services_.redraw();
    return;
  }
  // 2. The group must still be the one the menu was opened for.
  const Group target = menu->target;
  // Closing resets the menu state, which is why the target was copied out beforehand.
  close();
  const auto now = group_containing(window_.groups(), target.left);
  // If the group was changed or closed while the menu was open, the command is dropped and the
  // menu stays closed.
  if (!now || !(*now == target)) return;
  switch (command.kind) {
    case 1:
      pairs_.combine_tabs_side_by_side(target.left, command.tab);
      break;
    case 2:
    case 3:
      // Swapping and ungrouping are one call; the flag is true for the swap.
      pairs_.ungroup_comparison(target.current_tab(), command.kind == 2);
      break;
    case 4:
      host_.move_to_new_window(target);
      break;
    case 5:
      host_.close_group(target);
      break;
    case 6:
    case 7:
    case 8: {
      // 7. The groups to close replace the queue; the next closes once this one has.
      const auto& groups = window_.groups();
      const size_t at = *group_index(groups, target.left);
      std::vector<uint64_t> closing;
      for (size_t i = 0; i < groups.size(); ++i) {
        // With four groups and the target at index 1, kind 6 collects groups 0, 2 and 3, kind 7
        // collects 2 and 3, and kind 8 collects all four. Left tab ids are gathered rather than
        // indexes, since indexes shift as groups close.
        const bool keep = command.kind == 6 ? i != at : command.kind == 7 ? i > at : true;
        if (keep) closing.push_back(groups[i].left);
      }
      host_.close_groups(std::move(closing));
      break;
    }
    case 9: {
      // 8.
      const auto* host = window_.tab_host(command.tab);
      if (!host) return;
      const auto path = window_.document_path(*host);
      if (!path) return;
      if (command.sub == 1) {
        QPointer<TabMenuSteps> weak(this);
        components::file_manager::reveal_path(*path, host_.root(), [weak](const std::string& message) {
          if (!weak) return;
          weak->services_.notice(framework::Notice::Secondary, message);
        });
      } else {
        QGuiApplication::clipboard()->setText(QString::fromStdString(explorer_actions::display_path(*path)));
      }
      break;
    }
    case 10: {
      // 9. The library writes the mark; its snapshot brings the row's new label.
      const auto path = tab_document_path(window_, command.tab);
      library::Library* library = host_.library();
      if (!path || !library) return;
      library->enqueue_request({.kind = library::LibraryRequest::Kind::SetDocumentFavorite,
                                           .path = *path,
                                           .favorite = command.sub == 1});
      break;
    }
    default:
      break;
  }
  services_.redraw();
}

// Returns whether the key was consumed. The rows are computed anew for each key, so a row that has
// since become dimmed or vanished is not run.
bool TabMenuSteps::on_key(int key) {
  if (!cells_.menu) return false;
  const auto rows = items();
  TabMenu& menu = *cells_.menu;
  const uint64_t count = rows.size();
  switch (key) {
    case Qt::Key_Up:
      if (!count) return false;
      // Adding the count first keeps the unsigned value from wrapping below zero: from row 0 of 5
      // it gives (0 + 5 - 1) % 5 = 4, the last row. Dimmed rows are not skipped.
      menu.highlighted = (menu.highlighted + count - 1) % count;
      services_.redraw();
      return true;
    case Qt::Key_Down:
      if (!count) return false;
      menu.highlighted = (menu.highlighted + 1) % count;
      services_.redraw();
      return true;
    case Qt::Key_Left:
      // On the first page this just puts the highlight back on the top row.
      run({0, 0, 0});
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Right:
      // Consumed also on a missing or dimmed row.
      if (menu.highlighted < count && rows[menu.highlighted].enabled) run(rows[menu.highlighted].command);
      return true;
    case Qt::Key_Escape:
      close();
      return true;
    default:
      return false;
  }
}

// Brings the popup in line with the menu state: drops it when no menu is open, leaves it alone
// when nothing shown has changed, refills it for a new page or highlight, and otherwise creates it
// at the press point.
void TabMenuSteps::render_popup() {
  if (!cells_.menu) {
    drop_popup();
    return;
  }
  const TabMenu menu = *cells_.menu;
  const auto rows = items();
  // The rows are computed every frame; the popup changes only when what it shows does.
  std::string signature = std::to_string(menu.page) + ":" + std::to_string(menu.highlighted);
  // Two rows on the first page with the second highlighted give a text such as "0:1|Close+|Close
  // others-", so a label, a dimmed state, the page or the highlight each forces a rebuild.
  for (const auto& row : rows) signature += "|" + row.label + (row.enabled ? "+" : "-");
  auto* body = dynamic_cast<TabMenuBody*>(menu.focus.data());
  if (popup_ && body && signature == signature_) return;
  signature_ = signature;
  QPointer<TabMenuSteps> weak(this);
  if (!body) {
    // The focus went with its popup: a new popup gets a new one.
    drop_popup();
    body = new TabMenuBody([weak](int key) { return weak && weak->on_key(key); });
    // Written to the live state, because the local menu is a copy and the next call must find this
    // body.
    cells_.menu->focus = body;
  }
  body->clear_rows();
  auto* column = body->column();
  // The back row is not among the items, so it has no index and the highlight never lands on it;
  // the keyboard goes back with Left.
  if (menu.page != 0) {
    auto* back = new TabMenuRow("comparison-menu-back", std::nullopt,
                                QString::fromStdString("\u2039 " + std::string(i18n::ui_text("tab_menu_back", i18n::Catalogue::Toolbar))), true, false, body);
    framework::set_element_id(back, "comparison-menu-back");
    QObject::connect(back, &QAbstractButton::clicked, this, [weak] {
      if (weak) weak->run({0, 0, 0});
    });
    column->addWidget(back);
    back->show();  // the body may already be shown: a late child is not shown with it
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    auto* row = new TabMenuRow("comparison-action", i, QString::fromStdString(rows[i].label), rows[i].enabled,
                               i == menu.highlighted, body);
    // Dimmed rows get no click handler at all. The command is captured by value, as the rows
    // vanish when this call returns.
    if (rows[i].enabled) {
      const TabMenuCommand command = rows[i].command;
      QObject::connect(row, &QAbstractButton::clicked, this, [weak, command] {
        if (weak) weak->run(command);
      });
    }
    column->addWidget(row);
    row->show();
  }
  // The body was made before its rows (or holds another page's): it takes their size.
  column->activate();
  body->adjustSize();
  // An open popup is kept across pages: it is placed again for the body's new size, and the body
  // takes the keyboard back.
  if (popup_) {
    popup_->place();
    body->setFocus();
    return;
  }
  // The popup hangs from an empty rectangle at the press, so the point itself is the anchor.
  const QPointF at(menu.x, menu.y);
  QWidget* top = host_.root()->window();
  auto* pop = new framework::Popover(top, top, QRectF(at, QSizeF(0, 0)));
  framework::set_element_id(pop, "comparison-menu-popup");
  pop->set_placement(framework::Placement::BelowLeft);
  pop->set_fallback_point(at.toPoint());
  pop->set_box_width(kTabMenuWidth);
  pop->set_box_max_height(kTabMenuMaxHeight);
  pop->set_vertical_scroll(true);
  pop->set_frame(components::floating_menu_frame());
  pop->set_layer(framework::deferred_layer(kTabMenuPriority));
  pop->set_entrance(cells_.reduced_motion);
  pop->set_content(body);
  body->show();
  // A press outside or Escape on the popup itself: the menu closes.
  pop->on_closed([weak] {
    if (!weak) return;
    // Cleared before close, whose drop_popup then finds no popup and does not close this one a
    // second time.
    weak->popup_ = nullptr;
    weak->close();
  });
  popup_ = pop;
  pop->open();
  // The arrow keys work only while the body has the focus, so it is claimed again now that the
  // body sits in the open popup.
  body->setFocus();
}

}  // namespace kova::comparison
