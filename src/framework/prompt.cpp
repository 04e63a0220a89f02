#include "framework/prompt.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>

#include "framework/overlay.h"
#include "framework/window.h"

namespace kova::framework {

namespace prompt_detail {
struct Slot {
  QPointer<Window> window;
  QPointer<QWidget> view;
  QPointer<QWidget> focus_before;
  OneShotSender<int> sender;
  bool done = false;
  bool unasked = false;
  bool entered = false;  // the keyboard has been inside the view
};
}  // namespace prompt_detail

namespace {
PromptBuilder& builder() {
  static PromptBuilder b;
  return b;
}

// Swallows the pointer and key input aimed into the held areas while their window's prompt
// holds the keyboard.
class PromptInputHold : public QObject {
 public:
  PromptInputHold() { qApp->installEventFilter(this); }
  std::vector<QPointer<QWidget>> areas;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride: break;
      default: return false;
    }
    auto* target = qobject_cast<QWidget*>(watched);
    if (!target) return false;
    for (const QPointer<QWidget>& area : areas) {
      if (!area || (area != target && !area->isAncestorOf(target))) continue;
      auto* window = qobject_cast<Window*>(area->window());
      QWidget* view = window ? window->prompt_view() : nullptr;
      if (!view || view->isAncestorOf(target) || !window->prompt_holds_keyboard()) return false;
      // The keyboard belongs to the prompt: it goes back there, and the key with it.
      if (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress) {
        view->setFocus(Qt::OtherFocusReason);
      }
      if (event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        QKeyEvent copy(QEvent::KeyPress, k->key(), k->modifiers(), k->nativeScanCode(), k->nativeVirtualKey(),
                       k->nativeModifiers(), k->text(), k->isAutoRepeat(), static_cast<ushort>(k->count()));
        QWidget* to = QApplication::focusWidget();
        if (to && to != target && (to == view || view->isAncestorOf(to))) QApplication::sendEvent(to, &copy);
      }
      event->accept();
      return true;
    }
    return false;
  }
};

PromptInputHold& input_hold() {
  static auto* hold = new PromptInputHold;
  return *hold;
}

}  // namespace

void hold_input_under_prompt(QWidget* area) {
  auto& areas = input_hold().areas;
  std::erase_if(areas, [](const QPointer<QWidget>& w) { return w.isNull(); });
  areas.emplace_back(area);
}

bool Window::prompt_holds_keyboard() const {
  if (!shows_prompt()) return false;
  QWidget* focus = QApplication::focusWidget();
  return !prompt_->unasked || prompt_->entered ||
         (focus && (focus == prompt_->view || prompt_->view->isAncestorOf(focus)));
}

// Takes the prompt off its window: the view goes and the focus returns.
void PromptHandle::take_down(const std::shared_ptr<prompt_detail::Slot>& slot) {
  slot->done = true;
  QPointer<QWidget> view = slot->view;
  if (slot->window && slot->window->prompt_.get() == slot.get()) slot->window->prompt_.reset();
  if (view) {
    // Out of the window at once (finders and focus chains no longer see it), deleted later:
    // the answer may come from inside the view.
    view->hide();
    if (slot->window) slot->window->overlays().remove(view);
    view->setParent(nullptr);
    view->deleteLater();
  }
  if (slot->focus_before) {
    slot->focus_before->setFocus(Qt::OtherFocusReason);
  } else if (slot->window) {
    slot->window->setFocus(Qt::OtherFocusReason);
  }
}

void set_prompt_builder(PromptBuilder b) {
  builder() = std::move(b);
}
bool has_prompt_builder() {
  return static_cast<bool>(builder());
}

bool PromptHandle::respond(int answer) const {
  if (!slot_ || slot_->done) return false;
  auto slot = slot_;
  slot->done = true;
  slot->sender.send(answer);
  take_down(slot);
  return true;
}

bool PromptHandle::live() const {
  return slot_ && !slot_->done && slot_->view;
}

std::optional<OneShotReceiver<int>> Window::prompt(PromptRequest request) {
  if (shows_prompt() || !builder()) return std::nullopt;
  auto slot = std::make_shared<prompt_detail::Slot>();
  slot->window = this;
  slot->unasked = request.unasked;
  QWidget* focused = QApplication::focusWidget();
  if (focused && focused->window() == this) slot->focus_before = focused;
  auto [sender, receiver] = oneshot<int>();
  slot->sender = std::move(sender);
  prompt_ = slot;
  auto build = builder();  // copy: the builder may be replaced while it runs
  QWidget* view = build(request, PromptHandle(slot), *this);
  if (!view) {
    prompt_.reset();
    return std::nullopt;
  }
  slot->view = view;
  std::weak_ptr<prompt_detail::Slot> weak = slot;
  // A view destroyed without an answer sends nothing: the receiver sees the sender go.
  QObject::connect(view, &QObject::destroyed, [weak] {
    auto s = weak.lock();
    if (!s || s->done) return;
    s->done = true;
    s->sender.close();
    if (s->window && s->window->prompt_.get() == s.get()) s->window->prompt_.reset();
  });
  overlays_.add(view, OverlayLayer::Prompt, true);
  view->show();
  view->raise();
  if (!request.unasked) view->setFocus(Qt::OtherFocusReason);
  // An unasked prompt holds the keyboard from the moment the user goes to it (a click outside
  // moves Qt's focus before any filter sees the press).
  QObject::connect(qApp, &QApplication::focusChanged, view, [weak](QWidget*, QWidget* now) {
    auto s = weak.lock();
    if (s && s->view && now && (now == s->view || s->view->isAncestorOf(now))) s->entered = true;
  });
  return std::move(receiver);
}

bool Window::shows_prompt() const {
  return prompt_ && !prompt_->done && prompt_->view;
}

void Window::dismiss_prompt() {
  if (!prompt_ || prompt_->done) return;
  auto slot = prompt_;  // take_down resets prompt_
  PromptHandle::take_down(slot);
}

QWidget* Window::prompt_view() const {
  return shows_prompt() ? prompt_->view.data() : nullptr;
}

Window::~Window() {
  // Closing with a prompt up: it goes unanswered.
  if (prompt_) {
    prompt_->done = true;
    prompt_->sender.close();
    prompt_.reset();
  }
}

}  // namespace kova::framework
