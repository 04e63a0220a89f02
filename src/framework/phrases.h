// Where Chinese and Japanese text may wrap: between phrases (bunsetsu in Japanese, words in
// Chinese), not between any two ideographs as the standard line-breaking rules allow. A phrase
// model (resources/phrases/, with its notice) scores every gap between two characters; a gap
// whose score is positive starts a phrase.
//
//   framework::phrase_starts(u"今日は天気です。", PhraseModel::Japanese)  -> {3}
//   label->setText(framework::phrase_wrapped(text));                       // laid out, never stored
//
// phrase_wrapped puts U+2060 WORD JOINER between the characters of each phrase, so Qt's own
// line breaking (QTextLayout, drawText with Qt::TextWordWrap, QLabel) breaks only between
// phrases, at spaces and after a path's separators. Text with no CJK character comes back
// unchanged, so Latin text wraps exactly as before.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <string_view>
#include <vector>

class QFontMetricsF;
class QLabel;
class QPainter;
class QRectF;

namespace kova::framework {

enum class PhraseModel : uint8_t { Japanese, SimplifiedChinese, TraditionalChinese };

// The offsets (UTF-16 units, ascending, each in 1..size-1) where a new phrase starts.
std::vector<qsizetype> phrase_starts(QStringView text, PhraseModel model);

// The model for text in the interface language `language` ("ja-JP", "zh-TW", "zh-CN", ...):
// text with kana is Japanese whatever the language; other Han text follows the language,
// Simplified Chinese when it names neither Japanese nor Traditional Chinese.
PhraseModel phrase_model_for(QStringView text, std::string_view language);

// The language phrase_wrapped picks its model by; use_toolkit_language sets it. Thread-safe.
void set_phrase_language(std::string_view language);

// True for the characters between which the standard rules allow a break inside a word:
// ideographs, kana, Bopomofo, CJK punctuation and the fullwidth forms.
bool is_cjk_char(char32_t c);

// `text` with U+2060 between the characters of each phrase (see the top of this file; a
// one-character phrase stays with its neighbour, so no line holds one character), for
// layout only: what a label stores, copies and reads out stays `text`. A joined run longer
// than kLongestKeptPhrase units keeps its inner breaks, so a narrow label cannot overflow.
// Answers are cached per text. Thread-safe.
inline constexpr qsizetype kLongestKeptPhrase = 16;
QString phrase_wrapped(const QString& text);

// For each offset 0..text.size() in `text`, the same place in `shown` (phrase_wrapped(text)):
// where a format range or a caret of `text` falls in the laid-out text.
std::vector<qsizetype> wrapped_offsets(const QString& text, const QString& shown);

// Shows `text` in a wrapped label: the label lays out phrase_wrapped(text), and reads out
// `text` as its accessible name when the two differ.
void set_wrapped_text(QLabel* label, const QString& text);

// The text set_wrapped_text last gave `label` (its text() when set another way): what a test
// or a reader compares, without the joiners.
QString wrapped_text_of(const QLabel* label);

// QPainter::drawText and QFontMetricsF::boundingRect for wrapped text (Qt::TextWordWrap among
// `flags`): both lay out phrase_wrapped(text), so what is measured is what is painted.
void draw_wrapped_text(QPainter& painter, const QRectF& box, int flags, const QString& text);
QRectF wrapped_text_rect(const QFontMetricsF& metrics, const QRectF& box, int flags, const QString& text);

}  // namespace kova::framework
