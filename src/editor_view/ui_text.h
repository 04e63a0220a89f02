// A lower layer's Chinese text for the editor's widgets and painted surfaces, in the interface
// language of the moment it is drawn (keys go through i18n::ui_qtext).
//
//   box.text = ui_text_of(status.message);
#pragma once

#include <QString>

#include <string_view>

#include "i18n/failure_text.h"
#include "i18n/interface_texts.h"
#include "i18n/ui_qtext.h"

namespace kova::editor_view {

// A text a lower layer wrote in Chinese: the catalogue's text in the interface language when
// it is one, else as it is.
inline QString ui_text_of(std::string_view text) {
  return QString::fromStdString(i18n::session_text(i18n::interface_language(), text));
}

}  // namespace kova::editor_view
