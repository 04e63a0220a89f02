// Interface texts for the editor's widgets and painted surfaces, in the interface language
// of the moment they are drawn.
//
//   painter.drawText(r, ui_text("editor.mode.readable"));    // an application key
//   box.text = ui_text_of(status.message);                    // a lower layer's Chinese text
#pragma once

#include <QString>

#include <string_view>

#include "i18n/failure_text.h"
#include "i18n/interface_texts.h"

namespace kova::editor_view {

inline QString ui_text(std::string_view key) {
  const std::string_view text = i18n::interface_text(key);
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A text a lower layer wrote in Chinese: the catalogue's text in the interface language when
// it is one, else as it is.
inline QString ui_text_of(std::string_view text) {
  return QString::fromStdString(i18n::session_text(i18n::interface_language(), text));
}

}  // namespace kova::editor_view
