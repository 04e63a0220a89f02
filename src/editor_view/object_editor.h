// The open object editor of a view: the draft and what opening captured, the nested editor over
// its text, the image form's fields, the panel that holds them, the preview's keys and view
// state, and a finish asked for while input was still pending.
//
//   view.open_object_draft(4, 9, ObjectKind::InlineMath);
//   view.object_editor()->nested->...                    // a child KovaMark over the inner text
//   view.finish_object_edit(true);                       // one labelled edit, or a refusal
#pragma once

#include <QPointer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "editor_view/embed_preview.h"
#include "editor_view/object_commit.h"
#include "framework/task.h"
#include "kova_mark/resources.h"

namespace kova::components::text_field {
class TextFieldView;
}

namespace kova::editor_view {

class KovaMark;

struct ObjectEditor {
  std::optional<uint64_t> preview_key;  // the render key of the newest preview request
  object_editor::Opened opened;         // the draft and what its opening captured
  // The panel the form or slot draws (a child of the view), the nested editor in it, and the
  // image form's fields: source, alternative text, title, width, alignment.
  QPointer<QWidget> panel;
  QPointer<KovaMark> nested;
  const QObject* nested_id = nullptr;  // compared only, never used: it may be going already
  std::array<QPointer<components::text_field::TextFieldView>, 5> fields{};
  bool image_form = false;
  uint64_t nested_bytes = 0, form_bytes = 0;
  std::optional<uint64_t> last_rendered;
  float pan_x = 0, pan_y = 0, preview_zoom = 1.0f;
  bool dragging = false;
  uint8_t view_mode = 0;  // fit 0, readable 1, original 2, custom 3
  bool mode_menu_open = false;        // the view-mode list of the full view or the embed editor
  std::optional<QPointF> last_drag;   // window point of a full-view drag's last press or move
  framework::Timer pending_preview;   // the pause before a preview request; dropped with the editor
  QPointer<QWidget> preview_box;      // the inline formula's preview under or above its slot
  QPointer<QWidget> full_view;        // the full view's layer over the window
  QPointF preview_scroll;             // the embed editor's preview pane, scrolled this far
  std::optional<object_editor::FinishRequest> pending_finish;
  bool preview_shown = false;
  bool preview_over_editor = false;
  object_editor::ParagraphSide side = object_editor::ParagraphSide::None;

  ObjectKind kind() const { return opened.draft.kind; }
  object_editor::PreviewMode mode() const { return static_cast<object_editor::PreviewMode>(view_mode); }
  // Only a diagram's full view stands open, without an editor under it.
  bool standalone_full_view() const { return preview_shown && !preview_over_editor && !image_form; }
  // The editor sits inside the document: the inline kinds in their paragraph, the block kinds
  // between the blocks unless only a standalone full view is shown.
  bool in_document() const {
    return object_editor::inline_in_document(kind()) ||
           (object_editor::block_in_document(kind()) && !standalone_full_view());
  }
};

// The embed editor's toolbar and preview pane, which `owner` paints.
QWidget* new_embed_preview_pane(KovaMark& owner, QWidget* parent);

// The five fields' resident bytes: three times each text plus 128 per field.
uint64_t form_resident_bytes(const ObjectEditor& editor);

}  // namespace kova::editor_view
