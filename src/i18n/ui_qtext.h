// ui_text for Qt widgets and painters: the same lookup, as a QString.
//
//   label->setText(i18n::ui_qtext("home.title"));
//   painter.drawText(r, i18n::ui_qtext("status_stats", i18n::Catalogue::Toolbar));
#pragma once

#include <QString>

#include <string_view>

#include "i18n/interface_texts.h"

namespace kova::i18n {

inline QString ui_qtext(std::string_view key, Catalogue from = Catalogue::Application) {
  const std::string_view text = ui_text(key, from);
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace kova::i18n
