// Confirmation: the view of every window prompt. It covers the window with a dimmed backdrop,
// shows a panel with a badge, a title, a message and the action buttons, holds the keyboard
// focus, and answers once with the chosen index (plus 65,536 with the remember box ticked)
// after its closing animation.
//
//   auto* view = new Confirmation(Plain{}, ConfirmationLevel::Info, "Title", std::nullopt, actions, handle);
//   view->choose_action(0);     // the handle gets 0 after 120 ms (90 ms with reduced motion)
//
// Built only by dialogs::build_prompt; callers ask the window for a prompt.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "components/motion.h"
#include "framework/clock.h"
#include "framework/dispatch.h"
#include "framework/prompt.h"
#include "framework/surface.h"
#include "framework/task.h"
#include "popovers/dialogs.h"
#include "popovers/release_notes.h"

namespace kova::dialogs {

class Confirmation : public framework::Surface {
  Q_OBJECT

 public:
  Confirmation(ConfirmationKind kind, ConfirmationLevel level, std::string title,
               std::optional<std::string> message, std::vector<ConfirmationAction> actions,
               framework::PromptHandle handle, QWidget* parent = nullptr);

  // Starts closing with that answer; the first choice wins.
  void choose_action(std::size_t index);
  // The key handling of the dialog; every key is taken.
  void on_key_down(const framework::KeyDown& key);
  // A prompt the window raised on its own: it leaves the focus where it is until the user
  // clicks or tabs into it, and for its first half second typing keys (printable keys, Space,
  // Enter) do nothing, so a user who was typing answers nothing by accident.
  void set_unasked(bool unasked);
  bool engaged() const { return engaged_; }

  const ConfirmationKind& kind() const { return kind_; }
  ConfirmationLevel level() const { return level_; }
  const std::vector<ConfirmationAction>& actions() const { return actions_; }
  std::size_t action_count() const { return actions_.size(); }
  std::optional<std::size_t> focused_action() const { return focused_; }
  bool focus_ring_visible() const { return ring_visible_ && focused_.has_value(); }
  bool closing() const { return closing_since_.has_value(); }
  bool remember() const { return remember_; }
  void toggle_remember();
  // The answer that stands for no choice (escape, the backdrop), if the dialog has one.
  std::optional<std::size_t> cancel_answer() const;
  // The action drawn as the default (a secondary prompt's first primary one): the first Tab
  // lands on it (the arrows still start from the first) and Return with no button focused
  // chooses it.
  std::optional<std::size_t> default_action() const;
  // Focus positions in the order the keys walk them.
  std::vector<std::size_t> focus_order() const;
  const std::vector<links::ReleaseNoteBlock>& release_note_links() const { return release_note_links_; }
  // Secondary prompts: the action's hover fade.
  float hover_value(std::size_t index) const;
  void set_hover(std::size_t index, bool hovered);
  // The release-note link under the pointer (numbered across the notes), if any.
  std::optional<std::size_t> hovered_note_link() const { return hovered_note_link_; }
  void set_note_link_hover(std::size_t number, bool hovered);
  const secondary::SecondaryPrompt* secondary_prompt() const;
  // The margin the window reports around its content.
  void set_client_inset(double inset) {
    client_inset_ = inset;
    update();
  }
  double client_inset() const { return client_inset_; }
  // Where the panel was last painted (surface coordinates).
  QRectF panel_rect() const { return panel_rect_; }
  // The unsaved-changes buttons stand in a column.
  bool stacked() const;
  // The release notes' scroll offset and its block tops (for the focus to scroll to).
  double notes_scroll() const { return notes_scroll_; }
  void scroll_notes_to_block(std::size_t block);
  // Also told the answer (the kova-tool preview has no window prompt).
  void on_response(std::function<void(int)> fn) { response_ = std::move(fn); }

  // Painting state shared with the secondary panel.
  double panel_opacity() const;
  double backdrop_strength() const;
  std::vector<double> notes_block_tops;  // block tops inside the notes, set while painting
  struct NotesHeights {
    double width = -1;
    QString family;
    std::vector<double> heights;
  } notes_heights;
  double notes_viewport = 0;  // visible notes height, set while painting
  double notes_content = 0;
  double panel_scroll = 0;
  double panel_content = 0;
  double panel_visible = 0;

 protected:
  void paint(QPainter& painter, framework::HitBoxList& boxes) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  void activate(std::size_t position);
  // `tab`: the first Tab enters at the default action; the arrows start from the first.
  void move_focus(bool forward, bool tab = false);
  void paint_own(QPainter& p, framework::HitBoxList& boxes, const Theme& theme, const QRectF& area);
  void respond(int answer);

  ConfirmationKind kind_;
  ConfirmationLevel level_;
  std::string title_;
  std::optional<std::string> message_;
  std::vector<ConfirmationAction> actions_;
  std::vector<components::motion::Fade> action_hover_;
  std::optional<std::size_t> hovered_note_link_;
  std::optional<std::size_t> focused_;
  bool ring_visible_ = false;
  bool unasked_ = false;
  bool engaged_ = true;  // has held the focus (an unasked prompt waits for the user)
  framework::Instant opened_at_;
  std::optional<framework::Instant> closing_since_;
  framework::Timer close_task_;
  bool remember_ = false;
  std::vector<links::ReleaseNoteBlock> release_note_links_;
  double notes_scroll_ = 0;
  double client_inset_ = 0;
  QRectF panel_rect_;
  framework::PromptHandle handle_;
  std::function<void(int)> response_;
};

}  // namespace kova::dialogs
