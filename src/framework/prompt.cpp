#include "framework/prompt.h"

#include <QApplication>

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
};
}  // namespace prompt_detail

namespace {
PromptBuilder& builder() {
  static PromptBuilder b;
  return b;
}

}  // namespace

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
