// The view's states of its image and code-language overlays: the width presets bar under the
// pointer, the image size (or alternative-text) form and the code language panel. Each keeps
// the window identity it was made for; the view writes through it only while that holds.
#pragma once

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <optional>

#include "components/motion.h"
#include "components/text_field_view.h"
#include "framework/observable.h"
#include "framework/overlay.h"
#include "objects/window_identity.h"

namespace kova::editor_view {

// What the hover pass last found under the pointer (view coordinates).
struct ImageHover {
  WindowIdentity identity;  // the window it was found in
  uint8_t state = 255;      // image_controls::kNoBar
  uint8_t active = 0;
  uint64_t start = 0, end = 0;
  QRectF box, bar;
  components::motion::Fade fade;  // the bar's entrance
};

// The open image form. Dropping it ends the field's subscription and removes its widgets.
struct ContextImageForm {
  WindowIdentity identity;
  bool has_natural_size = false;
  uint32_t natural_width = 0;
  uint64_t image_start = 0, image_end = 0;
  QPointF position;
  uint64_t focus_id = 0;
  bool is_size = true;
  bool percent = false;
  bool updating = false;  // the field is being written by the form itself
  QPointer<components::text_field::TextFieldView> field;
  QPointer<QWidget> shield, frame;
  framework::Subscription subscription;
  ~ContextImageForm() {
    subscription.reset();
    if (frame) frame->deleteLater();
    if (shield) shield->deleteLater();
  }
};

// The open code language panel.
struct CodeLanguagePanel {
  WindowIdentity identity;
  uint64_t block_offset = 0;
  QPointer<components::text_field::TextFieldView> field;
  QPointer<framework::Popover> popup;
  QPointer<QWidget> list;
  framework::Subscription field_subscription;
  framework::Subscription focus_subscription;
  bool closing = false;
  ~CodeLanguagePanel() {
    field_subscription.reset();
    focus_subscription.reset();
    closing = true;
    if (popup) popup->close_popover();
  }
};

}  // namespace kova::editor_view
