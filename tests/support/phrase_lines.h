#pragma once

// Where wrapped interface text breaks: a widget that lays out `shown` for its text `text` must
// break Chinese and Japanese lines between phrases only.
//   EXPECT_EQ(test::breaks_inside_phrases(text, label->text(), label->font(), width), std::vector<qsizetype>{});

#include <QFont>
#include <QString>
#include <QTextLayout>
#include <QTextOption>

#include <vector>

#include "framework/phrases.h"

namespace kova::test {

// For each offset of `text`, whether it lies inside a phrase: a gap framework::phrase_wrapped
// joins, where no line may start.
inline std::vector<bool> gaps_inside_phrases(const QString& text) {
  std::vector<bool> joined(static_cast<std::size_t>(text.size()) + 1, false);
  qsizetype at = 0;
  for (const QChar c : framework::phrase_wrapped(text)) {
    if (c == QChar(0x2060)) joined[static_cast<std::size_t>(at)] = true;
    else ++at;
  }
  return joined;
}

// The offsets in `text` where a line of `shown` laid out `width` wide starts inside a phrase;
// none when `shown` breaks as it should.
inline std::vector<qsizetype> breaks_inside_phrases(const QString& text, const QString& shown, const QFont& font,
                                                    double width,
                                                    QTextOption::WrapMode mode = QTextOption::WordWrap) {
  constexpr QChar kJoiner(0x2060);
  const std::vector<bool> joined = gaps_inside_phrases(text);
  QTextLayout layout(shown, font);
  QTextOption option;
  option.setWrapMode(mode);
  layout.setTextOption(option);
  std::vector<qsizetype> inside;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    const qsizetype start = line.textStart() - QStringView(shown).left(line.textStart()).count(kJoiner);
    if (start > 0 && start < text.size() && joined[static_cast<std::size_t>(start)]) inside.push_back(start);
  }
  layout.endLayout();
  return inside;
}

}  // namespace kova::test
