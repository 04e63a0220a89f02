// kova-tool view FILE --script [--width PX] [--dark] [--mode semantic|source|split] [--emoji-list FILE]: the host's
// document area (panes of editor views, scrollbars, the edit bar, the split divider) over a
// document host, offscreen, driven by commands from standard input, one JSON line out per
// command (once every pane has listed its windows; "status" the view's refusals, "notice" what the
// host reported, in the interface's language): type TEXT, press KEYS, compose PREEDIT [COMMIT], click X Y, dblclick X Y, tripleclick X Y,
// right X Y (a right-button press and release, as the context menu opens on it),
// drag X1 Y1 X2 Y2, wheel DX DY [MODS] (pixels at the last pointer position; MODS as "shift",
// "ctrl-shift"), wait MS, mode semantic|source|split, caret, source, clipboard (the last write's text/plain and text/html;
// with --png OUT the last image written, as a PNG file),
// clip TEXT (another program copies TEXT, as a JSON string for line breaks), clipboard-set TEXT
// [HTML] (another program copies TEXT and the HTML beside it, each a JSON string),
// save, footnote, toc (the insert commands at the selection), step NAME (a menu's or the toolbar's
// editing step: bold, heading-2, code-block, toc, ...), image-form size|alt OFFSET (the
// size or alternative-text form of the image at a document offset, as its context menu opens it), table ROWS COLUMNS (the size
// popover's insertion at the selection), shot OUT.png [ID [N]] (the whole area, or only the
// rectangle of that element, floating layers over the window included),
// elements [PREFIX] (the shown widgets and painted hit boxes whose id starts with PREFIX:
// {"id","n","rect":[x,y,w,h],"tooltip","text"}), element ID [N] (a click on it; the first
// without N), hover ID [N] (the pointer moved onto it), goto OFFSET (the caret at a document
// offset), point OFFSET (the caret box drawn there, {"rect"}, the pointer moved onto it),
// scroll PANE DY (pixels down), zoom PANE PERCENT, panes (each pane's id, its view's surface,
// mounted windows with their byte ranges, the loads it shows as failed, scroll offset, height and
// width). TEXT is the rest of the line or a JSON string; offsets are document bytes. A command
// after "quick " is not waited for: the next one follows at once, as a fast user's does.
// --emoji-list FILE gives the host an emoji catalogue of "shortcode<TAB>emoji" lines, in their
// order, for the emoji completion (without it every catalogue load fails and the menu waits).
// --embeds renders formulas and diagrams as the application does (on background threads:
// `wait` lets them land, the object editor's pending previews too).
// Pointer commands are real mouse events at coordinates of the document area, sent to the widget
// under the point (a view, a scrollbar, the split divider), on a clock of the script's own; typed
// text and keys go to the area's focused widget (the primary view unless, say, the divider or
// another pane's view took the focus).
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "document_host/emoji.h"
#include "document_host/harness.h"
#include "document_host/session_calls.h"
#include "editor_view/kova_mark.h"
#include "embeds/embed_store.h"
#include "embeds/mermaid_renderer.h"
#include "editor_view/context_menu.h"
#include "images/image_store.h"
#include "framework/app.h"
#include "framework/element.h"
#include "framework/clock.h"
#include "framework/keyboard.h"
#include "framework/keymap.h"
#include "framework/surface.h"
#include "shortcuts/shortcut_registry.h"
#include "app/settings.h"
#include "themes/theme.h"
#include "pane_view/host_view.h"
#include "pane_view/viewport_services.h"
#include "window_panes/pane_viewport.h"
#include "editing/editing_steps.h"
#include "editing/key_bindings.h"
#include "editing/toolbar_global.h"
#include "kova_mark/table_inline.h"
#include "tool.h"

namespace {

using Json = nlohmann::ordered_json;
using kova::editor_view::KovaMark;

// The host's requests for pictures go to the image store, and for formulas and diagrams (with
// --embeds) to the application's embed store.
class ViewEmbedServices final : public kova::host::HostServices {
 public:
  void request_images(const std::vector<std::pair<std::string, uint8_t>>& paths) override {
    auto* store = kova::framework::App::get().try_global<kova::ImageStore>();
    if (!store || paths.empty()) return;
    std::vector<kova::ImageSource> keys;
    for (const auto& [path, kind] : paths) keys.emplace_back(path);
    store->request_paths(keys);
  }
  void request_embeds(const std::vector<kova::host::ev::EmbedResourceRequest>& embeds) override {
    auto* store = kova::framework::App::get().try_global<kova::embeds::EmbedStore>();
    if (!store) return;
    std::vector<kova::embeds::EmbedRequest> requests;
    for (const auto& e : embeds) requests.push_back(kova::embeds::embed_request(e, {}, {}));
    store->request(std::move(requests));
  }
  uint64_t render_key(const kova::host::ev::EmbedResourceRequest& request) const override {
    return kova::embeds::render_key_hash(kova::embeds::embed_request(request, {}, {}));
  }
};

// The editing steps the menus and the toolbar run, by name (step NAME).
struct ViewStep {
  const char* name;
  kova::editing_steps::Step run;
};
constexpr ViewStep kViewSteps[] = {
    {"bold", kova::editing_steps::bold},
    {"italic", kova::editing_steps::italic},
    {"inline-code", kova::editing_steps::inline_code},
    {"strike", kova::editing_steps::strikethrough},
    {"underline", kova::editing_steps::underline},
    {"highlight", kova::editing_steps::highlight},
    {"superscript", kova::editing_steps::superscript},
    {"subscript", kova::editing_steps::subscript},
    {"clear-formatting", kova::editing_steps::clear_formatting},
    {"paragraph", kova::editing_steps::paragraph},
    {"heading-1", kova::editing_steps::heading_1},
    {"heading-2", kova::editing_steps::heading_2},
    {"heading-3", kova::editing_steps::heading_3},
    {"heading-4", kova::editing_steps::heading_4},
    {"heading-5", kova::editing_steps::heading_5},
    {"heading-6", kova::editing_steps::heading_6},
    {"promote-heading", kova::editing_steps::promote_heading},
    {"demote-heading", kova::editing_steps::demote_heading},
    {"quote", kova::editing_steps::quote},
    {"bullet-list", kova::editing_steps::bullet_list},
    {"task-list", kova::editing_steps::task_list},
    {"ordered-list", kova::editing_steps::ordered_list},
    {"callout", kova::editing_steps::callout},
    {"details", kova::editing_steps::details},
    {"rule", kova::editing_steps::horizontal_rule},
    {"code-block", kova::editing_steps::code_block},
    {"display-math", kova::editing_steps::display_math},
    {"footnote", kova::editing_steps::footnote},
    {"toc", kova::editing_steps::table_of_contents},
};

// The rest of the line after one blank, or a JSON string.
std::optional<std::string> view_script_text(std::istringstream& in) {
  std::string rest;
  std::getline(in, rest);
  if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
  if (rest.empty() || rest.front() != '"') return rest;
  try {
    return Json::parse(rest).get<std::string>();
  } catch (...) {
    return std::nullopt;
  }
}

// A word, or a JSON string when it starts with a quote; none at the end of the line.
std::optional<std::string> view_script_word(std::istringstream& in) {
  in >> std::ws;
  if (in.peek() != '"') {
    std::string w;
    if (!(in >> w)) return std::nullopt;
    return w;
  }
  std::string rest;
  std::getline(in, rest);
  size_t end = 1;
  while (end < rest.size() && rest[end] != '"') end += rest[end] == '\\' ? 2 : 1;
  if (end >= rest.size()) return std::nullopt;
  try {
    auto word = Json::parse(rest.substr(0, end + 1)).get<std::string>();
    in.clear();
    in.str(rest.substr(end + 1));
    return word;
  } catch (...) {
    return std::nullopt;
  }
}

bool view_script_press(QWidget* widget, const std::string& keys, std::string& error) {
  kova::framework::ParseError parse_error;
  auto seq = kova::framework::parse_keystrokes(keys, &parse_error);
  if (!seq) {
    error = parse_error.message;
    return false;
  }
  for (const auto& stroke : *seq) {
    Qt::KeyboardModifiers mods;
    if (stroke.ctrl) mods |= Qt::ControlModifier;
    if (stroke.alt) mods |= Qt::AltModifier;
    if (stroke.shift) mods |= Qt::ShiftModifier;
    if (stroke.super) mods |= Qt::MetaModifier;
    const int key = kova::framework::qt_key(stroke.key);
    QString text;
    if (!(stroke.ctrl || stroke.alt || stroke.super)) {
      if (stroke.key.size() == 1) text = QString::fromStdString(stroke.shift ? std::string(1, static_cast<char>(std::toupper(stroke.key[0]))) : stroke.key);
      else if (stroke.key == "space") text = " ";
      else if (stroke.key == "enter") text = "\r";
    }
    QKeyEvent down(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(widget, &down);
    QKeyEvent up(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(widget, &up);
  }
  return true;
}

// Modifier names joined by "-" ("shift", "ctrl-shift"); none for an unknown name.
std::optional<Qt::KeyboardModifiers> view_script_modifiers(const std::string& text) {
  Qt::KeyboardModifiers mods;
  std::istringstream parts(text);
  std::string part;
  while (std::getline(parts, part, '-')) {
    if (part == "shift") mods |= Qt::ShiftModifier;
    else if (part == "ctrl") mods |= Qt::ControlModifier;
    else if (part == "alt") mods |= Qt::AltModifier;
    else if (part == "super" || part == "meta") mods |= Qt::MetaModifier;
    else if (!part.empty()) return std::nullopt;
  }
  return mods;
}

void view_script_mouse(QWidget* view, QEvent::Type type, QPointF at, Qt::MouseButtons held,
                       Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QMouseEvent e(type, at, view->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                mods);
  QApplication::sendEvent(view, &e);
}

// `count` presses and releases at one point, the second reported as Qt's double click. The
// script's clock moves a second first, so a new command never continues an earlier one's clicks.
void view_script_clicks(QWidget* view, kova::framework::ManualClock& clock, QPointF at, int count) {
  clock.advance(std::chrono::seconds(1));
  for (int i = 0; i < count; ++i) {
    view_script_mouse(view, i == 1 ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, at, Qt::LeftButton);
    view_script_mouse(view, QEvent::MouseButtonRelease, at, Qt::NoButton);
  }
}

// The widget under an area point and the point in its coordinates.
std::pair<QWidget*, QPointF> view_script_at(QWidget* area, QPointF at) {
  QWidget* w = area->childAt(at.toPoint());
  if (!w) w = area;
  if (auto* surface = dynamic_cast<kova::framework::Surface*>(w)) surface->rebuild_hit_boxes();
  return {w, QPointF(w->mapFrom(area, at.toPoint())) + (at - QPointF(at.toPoint()))};
}

// A wheel at an area point: to the widget under it, then outward while nobody used it (events a
// script sends do not bubble on their own).
bool view_script_wheel(QWidget* area, QPointF at, QPoint pixels, Qt::KeyboardModifiers mods) {
  for (auto [w, local] = view_script_at(area, at); w; w = w == area ? nullptr : w->parentWidget()) {
    const QPointF here = w->mapFrom(area, at);
    QWheelEvent e(here, w->mapToGlobal(here), pixels, QPoint(), Qt::NoButton, mods, Qt::NoScrollPhase, false);
    e.setAccepted(false);
    QApplication::sendEvent(w, &e);
    if (e.isAccepted()) return true;
  }
  return false;
}

// ---- Elements: the painted hit boxes and shown widgets of the window, found by id ----

// One element as the script lists it: its id (a box's id or a widget's objectName), its index,
// its rectangle in document-area coordinates, its tooltip and the text it shows.
struct ScriptElement {
  std::string id;
  uint64_t n = 0;
  QRectF rect;
  QString tooltip, text;
  QWidget* owner = nullptr;  // the widget, or the surface that painted the box
};

QRectF view_script_rect_in(QWidget* area, QWidget* w, const QRectF& r) {
  const QPointF origin = QPointF(area->mapFrom(w->window(), w->mapTo(w->window(), QPoint(0, 0))));
  return r.translated(origin);
}

// Every shown widget and painted box of the window whose id starts with `prefix`, widgets first
// (in creation order), then each surface's boxes in paint order.
std::vector<ScriptElement> view_script_elements(QWidget* area, const std::string& prefix) {
  std::vector<ScriptElement> out;
  QWidget* root = area->window();
  const QString wanted = QString::fromStdString(prefix);
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  widgets.prepend(root);
  for (QWidget* w : widgets) {
    if (!w->isVisible() || w->objectName().isEmpty() || !w->objectName().startsWith(wanted)) continue;
    QString text;
    const QVariant t = w->property("text");
    if (t.isValid()) text = t.toString();
    out.push_back({w->objectName().toStdString(), 0, view_script_rect_in(area, w, QRectF(w->rect())), w->toolTip(), text,
                   w});
  }
  for (QWidget* w : widgets) {
    auto* source = dynamic_cast<kova::framework::HitBoxSource*>(w);
    if (!source || !w->isVisible()) continue;
    if (auto* surface = dynamic_cast<kova::framework::Surface*>(w)) surface->rebuild_hit_boxes();
    for (const auto& box : source->hit_boxes().boxes()) {
      if (box.id.rfind(prefix, 0) != 0) continue;
      out.push_back({box.id, box.index, view_script_rect_in(area, w, box.rect), box.tooltip, box.text, w});
    }
  }
  return out;
}

Json view_script_element_json(const ScriptElement& e) {
  return Json{{"id", e.id},
              {"n", e.n},
              {"rect", Json::array({e.rect.x(), e.rect.y(), e.rect.width(), e.rect.height()})},
              {"tooltip", e.tooltip.toStdString()},
              {"text", e.text.toStdString()}};
}

// The element with `id` (and index `n` when given; the first otherwise).
std::optional<ScriptElement> view_script_find(QWidget* area, const std::string& id, std::optional<uint64_t> n) {
  for (auto& e : view_script_elements(area, id))
    if (e.id == id && (!n || e.n == *n)) return e;
  return std::nullopt;
}

// The widget under a point of the document area, popovers over the area included, and the point
// in its coordinates.
std::pair<QWidget*, QPointF> view_script_top_widget_at(QWidget* area, QPointF at) {
  QWidget* root = area->window();
  const QPoint in_root = area->mapTo(root, at.toPoint());
  QWidget* w = root->childAt(in_root);
  if (!w) w = area;
  if (auto* surface = dynamic_cast<kova::framework::Surface*>(w)) surface->rebuild_hit_boxes();
  return {w, QPointF(w->mapFrom(root, in_root)) + (at - QPointF(at.toPoint()))};
}

// Whether a global point lies on the widget inside every one of its parents' rectangles (the part
// of it that scrolling or a parent's edge has not clipped away).
bool view_script_shown_at(QWidget* widget, QPoint global) {
  for (QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget())
    if (!QRect(w->mapToGlobal(QPoint(0, 0)), w->size()).contains(global)) return false;
  return true;
}

// `element ID [N]` and `hover ID [N]`: a click at the element's centre, or the pointer moved there.
std::vector<KovaMark*> view_script_views(QWidget* area);

bool view_script_element(QWidget* area, kova::framework::ManualClock& clock, std::istringstream& words, bool click,
                         QPointF& pointer, Json& out, std::string& error) {
  auto id = view_script_word(words);
  uint64_t n = 0;
  const bool has_n = static_cast<bool>(words >> n);
  if (!id) {
    error = std::string("usage: ") + (click ? "element" : "hover") + " ID [N]";
    return false;
  }
  auto found = view_script_find(area, *id, has_n ? std::optional(n) : std::nullopt);
  if (!found) {
    error = "no element " + *id + (has_n ? " " + std::to_string(n) : "");
    return false;
  }
  out["element"] = view_script_element_json(*found);
  // A centre clipped away (a table's toolbar scrolled above the pane) is not where a hand can
  // point: the press would land on whatever lies there, so the step fails instead of passing.
  // The document area takes the presses on what its views draw (the row buttons left of the text
  // column included); a floating surface takes its own.
  const QPoint centre = area->mapToGlobal(found->rect.center().toPoint());
  if (!view_script_shown_at(area, centre) && !(found->owner && view_script_shown_at(found->owner, centre))) {
    error = "element " + *id + " is out of view";
    return false;
  }
  pointer = found->rect.center();
  auto [target, local] = view_script_top_widget_at(area, pointer);
  if (click) {
    // As a hand does: the pointer comes to rest over the element, and what shows on hover shows,
    // before the press.
    view_script_mouse(target, QEvent::MouseMove, local, Qt::NoButton);
    clock.advance(std::chrono::seconds(1));
    for (KovaMark* v : view_script_views(area)) v->rebuild_hit_boxes();
    if (auto* surface = dynamic_cast<kova::framework::Surface*>(target)) surface->rebuild_hit_boxes();
    view_script_clicks(target, clock, local, 1);
  } else {
    view_script_mouse(target, QEvent::MouseMove, local, Qt::NoButton);
    if (auto* surface = dynamic_cast<kova::framework::Surface*>(target)) out["hovered"] = surface->hovered_id();
  }
  return true;
}

// Every editor view of the area (a pane shows a view per mounted window).
std::vector<KovaMark*> view_script_views(QWidget* area) {
  std::vector<KovaMark*> views;
  for (auto* v : area->window()->findChildren<KovaMark*>())
    if (v->isVisible()) views.push_back(v);
  return views;
}

// `point OFFSET`: the caret box drawn at a document offset, in area coordinates, by the view
// that shows it; none when no shown view draws it.
std::optional<QRectF> view_script_point(QWidget* area, uint64_t offset) {
  for (KovaMark* v : view_script_views(area)) {
    v->ensure_layout();
    const auto& id = v->identity();
    if (offset < id.window_start || offset > id.window_end) continue;
    if (auto box = v->caret_rect_at(offset))
      return view_script_rect_in(area, v, QRectF(box->x, box->y, 1.5, box->height));
  }
  return std::nullopt;
}

// `goto OFFSET`: the caret at a document offset, in the primary view's window when it holds the
// offset, else in the window the host mounts around it.
void view_script_goto(KovaMark& view, kova::host::DocumentHost& host, uint64_t offset) {
  const auto& id = view.identity();
  if (offset >= id.window_start && offset <= id.window_end)
    view.set_selection(offset, offset, true);
  else
    host.request_window_at(offset, kova::host::Selection{offset, offset}, true);
}

// ---- end of elements ----

// --emoji-list: a catalogue of "shortcode<TAB>emoji" lines, in their order, for the views' emoji
// completion (the host loads it as it would the shared index).
kova::Expected<std::shared_ptr<const kova::host::EmojiCatalogue>> view_emoji_list(const std::string& path) {
  using R = kova::Expected<std::shared_ptr<const kova::host::EmojiCatalogue>>;
  std::ifstream in(path, std::ios::binary);
  if (!in) return R::fail("cannot read the emoji list " + path);
  auto index = std::make_shared<kova::host::EmojiCatalogue>();
  std::string line;
  for (uint64_t n = 1; std::getline(in, line); ++n) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const auto tab = line.find('\t');
    if (tab == std::string::npos || tab == 0 || tab + 1 == line.size())
      return R::fail("emoji list line " + std::to_string(n) + ": expected a shortcode, a tab and its emoji");
    kova::emoji_index::EmojiEntry e;
    const std::string code = line.substr(0, tab);
    e.key = line.substr(tab + 1);
    e.names = {code};
    e.keywords = {kova::emoji_index::normalize_shortcode(code)};
    e.order = n;
    e.label = e.localized_label = code;
    index->entries.push_back(std::move(e));
  }
  return std::shared_ptr<const kova::host::EmojiCatalogue>(std::move(index));
}

class ListEmojiSource final : public kova::host::EmojiCatalogueSource {
 public:
  explicit ListEmojiSource(std::shared_ptr<const kova::host::EmojiCatalogue> list) : list_(std::move(list)) {}
  kova::Expected<std::shared_ptr<const kova::host::EmojiCatalogue>> load() override { return list_; }

 private:
  std::shared_ptr<const kova::host::EmojiCatalogue> list_;
};

// Runs a script's commands over the view, its area and the harness that runs the host, with the
// script's clock and pointer. Each step answers false when the command is none of its own.
struct ViewScript {
  KovaMark& view;
  kova::window_panes::HostView* area;
  kova::host::HostHarness& harness;
  kova::window_panes::ViewportPaneServices& services;
  kova::framework::ManualClock& clock;
  QPointF& pointer;
  std::function<void()> settle;
  std::function<kova::host::EditStatus(const std::string&)> switch_mode;
  // The pane at a script's index; none with an error.
  std::function<std::optional<kova::window_panes::PaneRef>(std::istringstream&, std::string&)> script_pane;

  // One line: its command, the words after it, the answer being written, where keys go.
  struct Line {
    const std::string& cmd;
    std::istringstream& words;
    Json& out;
    QWidget* keys_to;
    std::function<void(std::string)> fail;
  };
  bool input(Line& line);
  bool clipboard(Line& line);
  bool panes(Line& line);
  bool document(Line& line);
  bool elements(Line& line);
};

// Keys, text and the pointer.
bool ViewScript::input(Line& line) {
  [[maybe_unused]] const std::string& cmd = line.cmd;
  [[maybe_unused]] std::istringstream& words = line.words;
  [[maybe_unused]] Json& out = line.out;
  [[maybe_unused]] const auto& fail = line.fail;
  if (cmd == "type") {
    auto text = view_script_text(words);
    if (!text) fail("bad text");
    else {
      view.ensure_layout();
      const QString typed = QString::fromStdString(*text);
      for (qsizetype i = 0; i < typed.size(); ++i) {
        // One key event per character, as a keyboard sends them (a pair above U+FFFF in one).
        const qsizetype units = typed[i].isHighSurrogate() && i + 1 < typed.size() ? 2 : 1;
        QKeyEvent down(QEvent::KeyPress, 0, Qt::NoModifier, typed.mid(i, units));
        QApplication::sendEvent(line.keys_to, &down);
        i += units - 1;
      }
      settle();
    }
  } else if (cmd == "press") {
    std::string keys, error;
    std::getline(words, keys);
    if (!view_script_press(line.keys_to, keys.empty() ? keys : keys.substr(1), error)) fail(error);
    settle();
  } else if (cmd == "compose") {
    auto preedit = view_script_word(words);
    auto commit = view_script_word(words);  // none: the pre-edit stays open
    if (!preedit) fail("usage: compose PREEDIT [COMMIT]");
    else {
      QList<QInputMethodEvent::Attribute> attrs{QInputMethodEvent::Attribute(
          QInputMethodEvent::Cursor, static_cast<int>(QString::fromStdString(*preedit).size()), 1)};
      QInputMethodEvent open(QString::fromStdString(*preedit), attrs);
      QApplication::sendEvent(&view, &open);
      if (commit) {
        QInputMethodEvent done;
        done.setCommitString(QString::fromStdString(*commit));
        QApplication::sendEvent(&view, &done);
      }
      settle();
    }
  } else if (cmd == "click" || cmd == "dblclick" || cmd == "tripleclick") {
    double x = 0, y = 0;
    if (!(words >> x >> y)) fail("usage: " + cmd + " X Y");
    else {
      pointer = QPointF(x, y);
      auto [target, local] = view_script_at(area, pointer);
      view_script_clicks(target, clock, local, cmd == "click" ? 1 : cmd == "dblclick" ? 2 : 3);
      settle();
    }
  } else if (cmd == "right") {
    double x = 0, y = 0;
    if (!(words >> x >> y)) fail("usage: right X Y");
    else {
      pointer = QPointF(x, y);
      clock.advance(std::chrono::seconds(1));
      // Floating layers over the area (an open menu's shield) take the press first.
      auto [target, local] = view_script_top_widget_at(area, pointer);
      QMouseEvent press(QEvent::MouseButtonPress, local, target->mapToGlobal(local), Qt::RightButton, Qt::RightButton,
                        Qt::NoModifier);
      QApplication::sendEvent(target, &press);
      if (target) {
        QMouseEvent release(QEvent::MouseButtonRelease, local, target->mapToGlobal(local), Qt::RightButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
      }
      settle();
      out["menu"] = view.context_menu() != nullptr;
    }
  } else if (cmd == "drag") {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (!(words >> x1 >> y1 >> x2 >> y2)) fail("usage: drag X1 Y1 X2 Y2");
    else {
      clock.advance(std::chrono::seconds(1));
      const QPointF from(x1, y1), to(x2, y2);
      // The widget pressed keeps the pointer until the release, as Qt's implicit grab does.
      auto [target, local] = view_script_at(area, from);
      auto in_target = [&, target = target](QPointF p) { return QPointF(target->mapFrom(area, p)); };
      view_script_mouse(target, QEvent::MouseButtonPress, local, Qt::LeftButton);
      for (int step = 1; step <= 4; ++step)
        view_script_mouse(target, QEvent::MouseMove, in_target(from + (to - from) * step / 4.0), Qt::LeftButton);
      view_script_mouse(target, QEvent::MouseButtonRelease, in_target(to), Qt::NoButton);
      pointer = to;
      settle();
    }
  } else if (cmd == "wheel") {
    double dx = 0, dy = 0;
    std::string mods_text;
    const bool read = static_cast<bool>(words >> dx >> dy);
    words >> mods_text;
    const auto mods = view_script_modifiers(mods_text);
    if (!read) fail("usage: wheel DX DY [MODS]");
    else if (!mods) fail("unknown modifier: " + mods_text);
    else {
      out["scrolled"] =
          view_script_wheel(area, pointer, QPoint(static_cast<int>(dx), static_cast<int>(dy)), *mods);
      settle();
    }
  } else {
    return false;
  }
  return true;
}

// The clipboard, as the harness stands in for it.
bool ViewScript::clipboard(Line& line) {
  [[maybe_unused]] const std::string& cmd = line.cmd;
  [[maybe_unused]] std::istringstream& words = line.words;
  [[maybe_unused]] Json& out = line.out;
  [[maybe_unused]] const auto& fail = line.fail;
  if (cmd == "clipboard") {
    std::string flag;
    words >> flag;
    const auto& writes = harness.clipboard().writes;
    if (flag == "--png") {
      auto target = view_script_word(words);
      const auto& pngs = harness.clipboard().pngs;
      if (!target || target->empty()) fail("usage: clipboard [--png OUT]");
      else if (pngs.empty()) fail("no image on the clipboard");
      else {
        // The bytes as the clipboard holds them.
        QImage image;
        QFile file(QString::fromStdString(*target));
        if (!image.loadFromData(QByteArray::fromStdString(pngs.back()), "PNG") || !file.open(QIODevice::WriteOnly) ||
            file.write(pngs.back().data(), static_cast<qint64>(pngs.back().size())) !=
                static_cast<qint64>(pngs.back().size()))
          fail("cannot write the image");
        else {
          out["width"] = image.width();
          out["height"] = image.height();
        }
      }
    } else if (!flag.empty()) {
      fail("usage: clipboard [--png OUT]");
    } else if (writes.empty()) {
      out["text/plain"] = nullptr;
      out["text/html"] = nullptr;
    } else {
      out["text/plain"] = writes.back().text;
      out["text/html"] = writes.back().html ? Json(*writes.back().html) : Json(nullptr);
    }
  } else if (cmd == "clip") {
    auto text = view_script_text(words);
    if (!text) fail("bad text");
    else harness.clipboard().offered = *text;
  } else if (cmd == "clipboard-set") {
    // Another program copies TEXT, with HTML beside it when given (each a JSON string).
    auto text = view_script_word(words);
    auto html = view_script_word(words);
    if (!text) fail("usage: clipboard-set TEXT [HTML]");
    else harness.clipboard().offer(*text, html);
  } else {
    return false;
  }
  return true;
}

// Time, the caret, the editor mode and the panes.
bool ViewScript::panes(Line& line) {
  [[maybe_unused]] const std::string& cmd = line.cmd;
  [[maybe_unused]] std::istringstream& words = line.words;
  [[maybe_unused]] Json& out = line.out;
  [[maybe_unused]] const auto& fail = line.fail;
  if (cmd == "wait") {
    uint64_t ms = 0;
    words >> ms;
    settle();
    clock.advance(std::chrono::milliseconds(ms));
    if (ms > 0 && !harness.advance(ms)) fail("timed out");
    settle();
    // The view's own background work (code highlighting) counts too, up to MS of real time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (view.highlighter().pending() > 0 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      settle();
    }
    // So do the previews of an open object editor: the pause, then the rendering.
    auto previews_pending = [&] {
      for (KovaMark* v : view_script_views(area))
        if (v->preview_renders_pending()) return true;
      return false;
    };
    // And a copied image's encoding.
    auto copies_pending = [&] {
      for (KovaMark* v : view_script_views(area))
        if (v->image_copies_pending() > 0) return true;
      return false;
    };
    while (copies_pending() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      settle();
    }
    while (previews_pending() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      settle();
    }
  } else if (cmd == "caret") {
    out["anchor"] = view.record().projection.anchor;
    out["head"] = view.record().projection.head;
  } else if (cmd == "mode") {
    std::string which;
    words >> which;
    if (which != "semantic" && which != "source" && which != "split") fail("mode is semantic, source or split");
    else if (auto r = switch_mode(which); !r)
      fail(kova::host::display_text(r.error()));
    else settle();
  } else if (cmd == "scroll") {
    std::string error;
    auto ref = script_pane(words, error);
    double dy = 0;
    if (!ref || !(words >> dy)) fail(ref ? "usage: scroll PANE DY" : error);
    else {
      settle();
      // As a wheel over the pane: the pane stops following anything, then the container moves.
      kova::window_panes::PaneWidget* pane_widget = nullptr;
      for (size_t i = 0; i < 2; ++i)
        if (!area->pane_widget(i)->isHidden() &&
            kova::framework::element_id(area->pane_widget(i)->container()) == "document-pane-" + std::to_string(ref->id))
          pane_widget = area->pane_widget(i);
      if (!pane_widget) fail("the pane is not shown");
      else {
        auto* box = pane_widget->container();
        kova::window_panes::pane_wheel(services, *ref);
        box->set_offset(static_cast<float>(std::max(static_cast<double>(box->offset()) - dy, -1e30)));
        settle();
      }
    }
  } else if (cmd == "zoom") {
    std::string error;
    auto ref = script_pane(words, error);
    uint32_t percent = 0;
    if (!ref || !(words >> percent)) fail(ref ? "usage: zoom PANE PERCENT" : error);
    else if (percent < 80 || percent > 160) fail("zoom is 80..160");
    else {
      const auto& b = harness.host().session().panes[ref->row].scroll_handle.bounds;
      kova::window_panes::zoom_change(services, *ref, b.x + b.width / 2, b.y + b.height / 2, percent);
      settle();
    }
  } else if (cmd == "panes") {
    settle();
    Json list = Json::array();
    for (const auto& p : harness.host().session().panes) {
      Json windows = Json::array();
      for (const auto& m : p.mounted) {
        auto shown = m.view ? kova::window_panes::shown_range(*m.view) : std::nullopt;
        if (shown) windows.push_back({{"start", shown->start}, {"end", shown->end}});
      }
      // What the pane shows in place of its windows: the failed loads and the pane's own.
      Json failures = Json::array();
      for (const auto& [start, text] : p.window_errors) failures.push_back({{"start", start}, {"text", text}});
      if (p.load_error) failures.push_back({{"text", *p.load_error}});
      const bool rendered = p.view && p.view->editor_mode() == 1;
      list.push_back({{"id", p.id},
                      {"semantic", p.semantic},
                      {"surface", rendered ? "semantic" : "source"},
                      {"windows", windows},
                      {"errors", failures},
                      {"scroll", p.scroll_handle.distance()},
                      {"height", p.scroll_handle.bounds.height},
                      {"width", p.scroll_handle.bounds.width},
                      {"content", p.scroll_handle.max_offset + p.scroll_handle.bounds.height}});
    }
    out["panes"] = list;
  } else {
    return false;
  }
  return true;
}

// The document: its source, saving and structure inserted.
bool ViewScript::document(Line& line) {
  [[maybe_unused]] const std::string& cmd = line.cmd;
  [[maybe_unused]] std::istringstream& words = line.words;
  [[maybe_unused]] Json& out = line.out;
  [[maybe_unused]] const auto& fail = line.fail;
  if (cmd == "source") {
    auto s = harness.source(0, UINT64_MAX);
    if (!s) fail(kova::host::display_text(s.error()));
    else out["source"] = *s;
  } else if (cmd == "save") {
    settle();
    std::optional<kova::host::EditResult<kova::host::SaveJob>> job;
    harness.host().prepare_save([&job](kova::host::EditResult<kova::host::SaveJob> r) { job = std::move(r); });
    harness.wait();
    if (!job) fail("no answer");
    else if (!*job) fail(kova::host::display_text(job->error()));
    else {
      auto saved = kova::session_calls::save_to_path((*job)->context, (*job)->snapshot.snapshot_id,
                                                           std::nullopt, false);
      harness.host().finish_save(saved ? std::nullopt : std::optional(saved.error()));
      if (!saved) fail(kova::host::display_text(saved.error()));
      settle();
    }
  } else if (cmd == "table") {
    uint64_t rows = 0, columns = 0;
    if (!(words >> rows >> columns)) {
      fail("table ROWS COLUMNS");
    } else if (auto id = harness.host().capture_request(); !id) {
      fail(kova::host::display_text(id.error()));
    } else if (auto done = harness.host().insert_table(*id, rows, columns); !done) {
      fail(kova::host::display_text(done.error()));
    }
    settle();
  } else if (cmd == "footnote" || cmd == "toc") {
    harness.host().insert_structure(cmd == "toc" ? 1 : 0);
    settle();
  } else if (cmd == "step") {
    std::string name;
    words >> name;
    const auto found = std::find_if(std::begin(kViewSteps), std::end(kViewSteps),
                                    [&](const ViewStep& s) { return name == s.name; });
    if (found == std::end(kViewSteps)) {
      fail("unknown step");
    } else {
      found->run(harness.host());
      settle();
    }
  } else {
    return false;
  }
  return true;
}

// What the area draws: elements, offsets, forms and screenshots.
bool ViewScript::elements(Line& line) {
  [[maybe_unused]] const std::string& cmd = line.cmd;
  [[maybe_unused]] std::istringstream& words = line.words;
  [[maybe_unused]] Json& out = line.out;
  [[maybe_unused]] const auto& fail = line.fail;
  if (cmd == "elements") {
    std::string prefix;
    words >> prefix;
    settle();
    Json list = Json::array();
    for (const auto& e : view_script_elements(area, prefix)) list.push_back(view_script_element_json(e));
    out["elements"] = list;
  } else if (cmd == "element" || cmd == "hover") {
    settle();
    std::string error;
    if (!view_script_element(area, clock, words, cmd == "element", pointer, out, error)) fail(error);
    settle();
  } else if (cmd == "goto") {
    uint64_t offset = 0;
    if (!(words >> offset)) fail("usage: goto OFFSET");
    else {
      view_script_goto(view, harness.host(), offset);
      settle();
      out["anchor"] = view.record().projection.anchor;
      out["head"] = view.record().projection.head;
    }
  } else if (cmd == "point") {
    uint64_t offset = 0;
    if (!(words >> offset)) fail("usage: point OFFSET");
    else {
      settle();
      if (auto r = view_script_point(area, offset)) {
        out["rect"] = Json::array({r->x(), r->y(), r->width(), r->height()});
        pointer = r->center();
        auto [target, local] = view_script_top_widget_at(area, pointer);
        view_script_mouse(target, QEvent::MouseMove, local, Qt::NoButton);
        settle();
      } else {
        fail("no box drawn at " + std::to_string(offset));
      }
    }
  } else if (cmd == "image-form") {
    // The image's size (or alternative-text) form, as its context menu entry opens it.
    std::string kind;
    uint64_t offset = 0;
    words >> kind >> offset;
    const auto& id = view.identity();
    const auto& model = view.record().projection.window_model;
    std::optional<kova::ImageSpan> image;
    if (model && model->parsed && offset >= id.window_start && offset <= id.window_end)
      image = kova::table_inline::image_at(*model->parsed, offset - id.window_start);
    if (kind != "size" && kind != "alt") fail("usage: image-form size|alt OFFSET");
    else if (!image) fail("no image at " + std::to_string(offset));
    else {
      settle();
      auto caret = view.caret_rect_at(offset);
      const QPointF at = caret ? QPointF(caret->x + 120, caret->y + caret->height) : QPointF(160, 40);
      view.open_image_form(kind == "size" ? 1 : 0, {image->start, image->end}, at);
      settle();
      out["open"] = view.image_form() != nullptr;
    }
  } else if (cmd == "shot") {
    auto target = view_script_word(words);
    std::string id;
    words >> id;
    uint64_t n = 0;
    const bool has_n = static_cast<bool>(words >> n);
    settle();
    if (id.empty()) {
      // The area with what floats over it in the window (an inline editor, a full view).
      QWidget* top = area->window();
      const QPixmap image = top->grab(QRect(area->mapTo(top, QPoint(0, 0)), area->size()));
      if (!target || target->empty() || !image.save(QString::fromStdString(*target), "PNG")) fail("cannot write the image");
    } else if (auto found = view_script_find(area, id, has_n ? std::optional(n) : std::nullopt); !found) {
      fail("no element " + id);
    } else {
      // Only the element's rectangle, cut from the whole window so floating layers show too.
      QWidget* top = area->window();
      const QPixmap whole = top->grab();
      const QRectF in_top = found->rect.translated(QPointF(area->mapTo(top, QPoint(0, 0))));
      const QRect cut = QRectF(in_top.topLeft() * whole.devicePixelRatio(), in_top.size() * whole.devicePixelRatio())
                            .toAlignedRect()
                            .intersected(QRect(QPoint(0, 0), whole.size()));
      out["element"] = view_script_element_json(*found);
      if (!target || target->empty() || cut.isEmpty() || !whole.copy(cut).save(QString::fromStdString(*target), "PNG"))
        fail("cannot write the image");
    }
  } else {
    return false;
  }
  return true;
}

int run_view(const std::vector<std::string>& args) {
  std::string file;
  bool script = false, dark = false, embeds = false;
  int width = 800;
  std::string start_mode = "semantic";
  std::optional<std::string> emoji_list;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--script") script = true;
    else if (args[i] == "--dark") dark = true;
    else if (args[i] == "--embeds") embeds = true;
    else if (args[i] == "--width" && i + 1 < args.size()) width = std::atoi(args[++i].c_str());
    else if (args[i] == "--mode" && i + 1 < args.size()) start_mode = args[++i];
    else if (args[i] == "--emoji-list" && i + 1 < args.size()) emoji_list = args[++i];
    else if (file.empty()) file = args[i];
    else return 2;
  }
  if (file.empty() || width < 100 || width > 10000 ||
      (start_mode != "semantic" && start_mode != "source" && start_mode != "split")) {
    std::cerr << "usage: kova-tool view FILE [--script] [--width PX] [--dark] [--embeds] [--mode semantic|source|split]"
                 " [--emoji-list FILE]\n";
    return 2;
  }
  std::shared_ptr<kova::host::EmojiCatalogueSource> emoji_source;
  if (emoji_list) {
    auto list = view_emoji_list(*emoji_list);
    if (!list) {
      std::cerr << list.message() << "\n";
      return 1;
    }
    emoji_source = std::make_shared<ListEmojiSource>(std::move(*list));
  }
  if (script) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int argc = 1;
  char name[] = "kova-tool";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  // Keys go through the key dispatcher as in the application: a focused field inside a popover
  // (a code block's language panel, an image's size form) gets its Enter and Escape.
  kova::framework::App::get().start();
  // The editor's keys and the default shortcuts, as the application binds them at launch.
  kova::editing::set_user_shortcut_loader(
      [](kova::framework::Keymap& keymap) { kova::shortcuts::load_preferences(keymap, Json::object()); });
  kova::editing::register_builtin_key_bindings();
  kova::framework::App::get().set_global<kova::Theme>(kova::Theme::builtin(dark));
  KovaMark view;
  view.set_theme(dark);
  // Pictures resolve beside the document, as the workspace tells its views.
  const std::string folder = std::filesystem::absolute(std::filesystem::path(file)).parent_path().string();
  view.set_document_folder(folder);
  // The windows around the one the view shows load into views of their own, as in the app.
  kova::viewport::PaneViewport panes(std::make_shared<kova::viewport::SessionWindowService>(),
                                     [dark, folder](bool semantic, bool read_only) -> std::unique_ptr<kova::host::HostedView> {
                                       auto v = std::make_unique<KovaMark>();
                                       v->set_theme(dark);
                                       v->set_document_folder(folder);
                                       v->set_read_only(read_only);
                                       // A source pane shows the window as Markdown source.
                                       (void)v->set_semantic(semantic);
                                       return v;
                                     });
  // The toolbar's commands, as the workspace gives them to its hosts.
  kova::host::HostOptions host_options{.panes = &panes, .commands = &kova::toolbar_global::toolbar_command_functions()};
  // Pictures load as in the application; the context menu shows the shortcut table's labels.
  kova::framework::App::get().set_global<kova::ImageStore>();
  kova::framework::App::get().set_global<kova::context_menu::ShortcutLabels>(
      kova::context_menu::ShortcutLabels{[](std::string_view id) { return kova::shortcuts::shortcut_label(id); }});
  host_options.services = std::make_shared<ViewEmbedServices>();
  host_options.emoji = emoji_source;
  if (embeds) {
    kova::embeds::install_mermaid_renderer();
    kova::embeds::EmbedStore::Services store;
    store.refresh = [] {
      for (QWidget* w : QApplication::allWidgets()) w->update();
    };
    kova::framework::App::get().set_global<kova::embeds::EmbedStore>(std::move(store));
  }
  kova::host::HostHarness harness{std::filesystem::path(file), std::nullopt, std::move(host_options), &view};
  if (!harness.ok()) {
    std::cerr << harness.error() << "\n";
    return 1;
  }
  // The host's document area, as the workspace places it.
  kova::window_panes::ViewportPaneServices services(panes, harness.host(), &harness.settings());
  QWidget frame;
  frame.resize(width, 900);
  auto* area = new kova::window_panes::HostView(services, &frame);
  area->resize(width, 900);
  area->set_view_layout([](kova::host::HostedView& v, float text_width) {
    if (auto* mark = dynamic_cast<KovaMark*>(&v)) mark->layout_in_pane(text_width);
  });
  area->set_edit_retry([](kova::host::HostedView& v) -> kova::host::EditStatus {
    if (auto* mark = dynamic_cast<KovaMark*>(&v)) return mark->resend_edit_group();
    return kova::EditWindowError::unsupported("edit retry");
  });
  frame.show();
  area->render();
  // Switches the editor mode: the panes and the surface of each.
  auto switch_mode = [&](const std::string& which) -> kova::host::EditStatus {
    const uint8_t mode = which == "split" ? 2 : which == "source" ? 1 : 0;
    return harness.host().set_pane_layout(mode);
  };
  if (start_mode != "semantic") {
    harness.wait();
    if (auto r = switch_mode(start_mode); !r) {
      std::cerr << kova::host::display_text(r.error()) << "\n";
      return 1;
    }
  }
  view.setFocus();
  view.activateWindow();
  if (!script) {
    // The harness runs the host on a manual executor; move it in real time from the event loop.
    QTimer pump;
    auto last = std::chrono::steady_clock::now();
    QObject::connect(&pump, &QTimer::timeout, [&harness, &last] {
      const auto now = std::chrono::steady_clock::now();
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - last);
      last += ms;
      harness.foreground().advance(ms);
    });
    pump.start(4);
    return app.exec();
  }
  // Click counts come from this clock, which only the script moves.
  kova::framework::ManualClock clock;
  kova::framework::App::get().set_clock(&clock);
  QPointF pointer(width / 2.0, 450);
  std::vector<std::string> errors;
  size_t notices_seen = harness.events().size();
  view.subscribe([&errors](const kova::host::KovaMarkEvent& e) {
    if (auto* s = std::get_if<kova::host::ev::StatusText>(&e)) errors.push_back(s->text);
    if (auto* s = std::get_if<kova::host::ev::StatusError>(&e)) errors.push_back(s->text);
  });
  // The views read the application's settings; the host reads the harness's: the zoom goes
  // from the one to the other.
  auto& view_settings = kova::framework::App::get().set_global<kova::Settings>(kova::Settings::from_document(std::nullopt));
  bool quick = false;  // this command's effects are not waited for
  auto settle = [&] {
    if (quick) return;
    if (view_settings.zoom != harness.settings().zoom)
      view_settings.set_value("zoomPercent", harness.settings().value("zoomPercent"), false);
    QApplication::processEvents();
    harness.wait();
    QApplication::processEvents();
    area->render();
    QApplication::processEvents();
  };
  // The script starts from the document as it first shows: the host's clock runs (2 s at most)
  // until every pane has listed its windows, as it has before anyone can scroll.
  for (int ms = 0; ms < 2000; ms += 10) {
    const auto& list = harness.host().session().panes;
    if (std::none_of(list.begin(), list.end(), [](const kova::viewport::WindowPane& p) {
          return p.needs_measure || p.busy;
        }))
      break;
    settle();
    if (!harness.advance(10)) break;
  }
  settle();
  // The pane at a script's index; none with an error.
  auto script_pane = [&](std::istringstream& words, std::string& error) -> std::optional<kova::window_panes::PaneRef> {
    size_t row = 0;
    if (!(words >> row)) {
      error = "usage: PANE is a pane index";
      return std::nullopt;
    }
    const auto& list = harness.host().session().panes;
    if (row >= list.size()) {
      error = "no pane " + std::to_string(row);
      return std::nullopt;
    }
    return kova::window_panes::PaneRef{row, list[row].id};
  };
  ViewScript runner{view, area, harness, services, clock, pointer, settle, switch_mode, script_pane};
  std::istringstream in(kova::tool::read_stdin());
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    std::istringstream words(line);
    std::string cmd;
    words >> cmd;
    quick = cmd == "quick";
    if (quick) words >> cmd;
    Json out{{"cmd", cmd}, {"ok", true}};
    auto fail = [&](std::string why) {
      out["ok"] = false;
      out["error"] = std::move(why);
    };
    QWidget* focused = QApplication::focusWidget();
    // Popovers of the area (a code block's language panel) and floating editors over the window
    // (an inline formula's) count as the area's own.
    QWidget* keys_to = focused && area->window()->isAncestorOf(focused) && focused != area ? focused : &view;
    ViewScript::Line step{cmd, words, out, keys_to, fail};
    if (!runner.input(step) && !runner.clipboard(step) && !runner.panes(step) && !runner.document(step) &&
        !runner.elements(step))
      fail("unknown command");
    if (!errors.empty()) out["status"] = errors;
    errors.clear();
    // What the host itself reported (a refused session action), in the interface's language.
    Json notices = Json::array();
    for (; notices_seen < harness.events().size(); ++notices_seen)
      if (auto* n = std::get_if<kova::host::hev::Notice>(&harness.events()[notices_seen])) notices.push_back(n->text);
    if (!notices.empty()) out["notice"] = notices;
    std::cout << out.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
  }
  kova::framework::App::get().set_clock(nullptr);
  return 0;
}

const kova::tool::Registration view_reg{"view",
                                        "view FILE [--script] [--width PX] [--dark] [--mode semantic|source|split]   "
                                        "(the host's document area)",
                                        run_view};

}  // namespace
