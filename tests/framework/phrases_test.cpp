// Chinese and Japanese text wraps between phrases: the phrase model's answers match the
// reference parser's on its own sentences and the interface's, wrapped lines never start inside
// a phrase nor hold one character at any width, and Latin text is laid out as it was.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>
#include <QLabel>
#include <QRectF>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "framework/phrases.h"

namespace kova::framework {
namespace {

constexpr QChar kJoiner(0x2060);

QStringList phrases(const QString& text, PhraseModel model) {
  QStringList out;
  qsizetype from = 0;
  for (const qsizetype start : phrase_starts(text, model)) {
    out << text.mid(from, start - from);
    from = start;
  }
  if (!text.isEmpty()) out << text.mid(from);
  return out;
}

struct Reference {
  PhraseModel model;
  const char* text;  // the reference parser's phrases, split by "|"
};

// What the package's own parser (budoux 0.9.2) answers for its README's sentences and for
// the interface texts that wrapped badly.
const Reference kReferences[] = {
    {PhraseModel::Japanese, "今日は|天気です。"},
    {PhraseModel::Japanese, "今日は|天気です"},
    {PhraseModel::Japanese, "対応プラットフォーム"},
    {PhraseModel::Japanese, "新しい|バージョンが|あるか|今すぐ|確認します。"},
    {PhraseModel::Japanese, "Kova の|起動時に|新しい|バージョンを|確認します。"},
    {PhraseModel::Japanese, "「保存」と|競合しています。|別の|組み合わせを|選んでください。"},
    {PhraseModel::Japanese,
     "ホームの|履歴ファイルが|破損していた|ため、|/tmp/a.json と|して|保存し、|新しい|履歴を|作成しました。"},
    {PhraseModel::Japanese, "Kova は、|大きな|文書も|なめらかに|書いて|読める|レンダリング型の| Markdown エディターです。"},
    {PhraseModel::SimplifiedChinese, "是|今天|的|天气。"},
    {PhraseModel::SimplifiedChinese, "今天|是|晴天。"},
    {PhraseModel::SimplifiedChinese, "与|“保存”|冲突，|请|换|一|个|组合。"},
    {PhraseModel::SimplifiedChinese, "主页|记录|文件|已|损坏，|已|保留|为| /|tmp/a.json，|并|新建|了|主页|记录。"},
    {PhraseModel::TraditionalChinese, "是|今天|的|天氣。"},
    {PhraseModel::TraditionalChinese, "今天|是|晴天。"},
    {PhraseModel::TraditionalChinese, "與|「儲存」|衝突，|請換|一|個|組合。"},
    {PhraseModel::TraditionalChinese, "首頁|記錄檔|已|損毀，|已|保留為| /|tmp/a.json，|並|新建|了|首頁|記錄。"},
    {PhraseModel::TraditionalChinese, "查|看|原始碼、|發行|版本|和|更|新|記錄。"},
};

TEST(Phrases, MatchTheReferenceParser) {
  for (const auto& ref : kReferences) {
    const QString expected = QString::fromUtf8(ref.text);
    const QString text = QString(expected).remove('|');
    EXPECT_EQ(phrases(text, ref.model).join('|'), expected) << ref.text;
  }
  EXPECT_TRUE(phrase_starts(u"", PhraseModel::Japanese).empty());
  EXPECT_TRUE(phrase_starts(u"今", PhraseModel::Japanese).empty());
}

TEST(Phrases, ModelFollowsKanaThenLanguage) {
  struct Case {
    const char16_t* text;
    const char* language;
    PhraseModel model;
  } cases[] = {
      {u"今日は天気です。", "zh-TW", PhraseModel::Japanese},  // kana decide
      {u"対応", "ja-JP", PhraseModel::Japanese},
      {u"記錄", "zh-TW", PhraseModel::TraditionalChinese},
      {u"记录", "zh-CN", PhraseModel::SimplifiedChinese},
      {u"记录", "en-US", PhraseModel::SimplifiedChinese},
  };
  for (const auto& c : cases)
    EXPECT_EQ(phrase_model_for(QString::fromUtf16(c.text), c.language), c.model) << c.language;
}

TEST(Phrases, LatinTextComesBackUnchanged) {
  const char* const texts[] = {
      "Conflicts with “Save”. Choose another shortcut.",
      "The home history file was damaged. It was kept as /home/a/b\u200b/c.json and a new home history was started.",
      "Kova is a rendered Markdown editor for writing and reading large documents smoothly…",
      "Ünïcödé façade — naïve résumé, Ελληνικά, русский, עברית, العربية",
      "",
  };
  for (const char* t : texts) {
    const QString text = QString::fromUtf8(t);
    EXPECT_EQ(phrase_wrapped(text), text) << t;
  }
}

// Where the joined text differs from the stored one: only joiners were added, never beside a
// space, a format character or inside a surrogate pair, and never where a phrase starts.
TEST(Phrases, JoinersOnlyInsidePhrases) {
  set_phrase_language("ja-JP");
  const char* const texts[] = {
      "Kova は、大きな文書もなめらかに書いて読めるレンダリング型の Markdown エディターです。",
      "ホームの履歴ファイルが破損していたため、/tmp/a\u200b/b.json として保存し、新しい履歴を作成しました。",
      "𠮷野家で𠮷田さんと会いました。",
      "か\u3099な",
  };
  for (const char* t : texts) {
    const QString text = QString::fromUtf8(t);
    const QString wrapped = phrase_wrapped(text);
    EXPECT_EQ(QString(wrapped).remove(kJoiner), text) << t;
    EXPECT_NE(wrapped, text) << t;
    qsizetype plain = 0;
    for (qsizetype i = 0; i < wrapped.size(); ++i) {
      if (wrapped[i] != kJoiner) {
        ++plain;
        continue;
      }
      ASSERT_GT(i, 0);
      ASSERT_LT(i + 1, wrapped.size());
      const QChar before = wrapped[i - 1], after = wrapped[i + 1];
      EXPECT_FALSE(before.isSpace() || after.isSpace()) << t << " at " << plain;
      EXPECT_FALSE(before.isHighSurrogate() || after.isLowSurrogate()) << t << " at " << plain;
      EXPECT_NE(after.category(), QChar::Mark_NonSpacing) << t << " at " << plain;
      EXPECT_NE(before.unicode(), 0x200B) << t << " at " << plain;
    }
  }
  set_phrase_language("");
}

// The offsets in `text` where each line of `shown` laid out at `width` starts, with the number
// of characters (joiners aside) on each line.
struct Line {
  qsizetype start;
  qsizetype chars;
};
std::vector<Line> lines_of(const QString& shown, const QFont& font, double width, QTextOption::WrapMode mode) {
  QTextLayout layout(shown, font);
  QTextOption option;
  option.setWrapMode(mode);
  layout.setTextOption(option);
  std::vector<Line> lines;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    const QString part = shown.mid(line.textStart(), line.textLength());
    const qsizetype start = QStringView(shown).left(line.textStart()).count(kJoiner);
    qsizetype chars = 0;
    for (qsizetype i = 0; i < part.size(); ++i)
      if (part[i] != kJoiner && !part[i].isLowSurrogate() && !part[i].isSpace()) ++chars;
    lines.push_back({line.textStart() - start, chars});
  }
  layout.endLayout();
  return lines;
}

struct Wrapped {
  const char* language;
  const char* text;  // the phrases a line may start at, split by "|"
};

// The interface texts that broke inside words, at every width from their widest phrase to
// their whole length.
const Wrapped kWrapped[] = {
    {"ja-JP", "対応プラットフォーム"},
    {"ja-JP", "新しい|バージョンが|あるか|今すぐ|確認します。"},
    {"ja-JP", "「保存」と|競合しています。|別の|組み合わせを|選んでください。"},
    {"zh-TW", "首頁|記錄檔|已損毀，|已保留為| /|tmp/a.json，|並新建|了首頁|記錄。"},
    {"zh-TW", "與「儲存」|衝突，|請換|一個|組合。"},
};

TEST(Phrases, WrappedLinesStartAtPhrases) {
  QFont font;
  font.setPixelSize(14);
  const QFontMetricsF metrics(font);
  for (const auto mode : {QTextOption::WordWrap, QTextOption::WrapAtWordBoundaryOrAnywhere}) {
    for (const auto& w : kWrapped) {
      set_phrase_language(w.language);
      const QStringList parts = QString::fromUtf8(w.text).split('|');
      const QString text = parts.join(QString());
      std::vector<qsizetype> allowed{0};
      double widest = 0;
      for (const QString& part : parts) {
        allowed.push_back(allowed.back() + part.size());
        widest = std::max(widest, metrics.horizontalAdvance(part.trimmed()));
      }
      const QString shown = phrase_wrapped(text);
      bool plain_broke = false;
      const double whole = metrics.horizontalAdvance(text);
      for (double width = std::ceil(widest) + 1; width <= whole + 2; width += 1) {
        for (const Line& line : lines_of(shown, font, width, mode)) {
          // Between two Latin characters (after a space, a path's "/") a line breaks as before.
          const bool at_phrase = std::find(allowed.begin(), allowed.end(), line.start) != allowed.end() ||
                                 (!is_cjk_char(text[line.start - 1].unicode()) && !is_cjk_char(text[line.start].unicode()));
          EXPECT_TRUE(at_phrase) << w.text << " width " << width << " line at " << line.start;
          EXPECT_GT(line.chars, 1) << w.text << " width " << width << " line at " << line.start;
        }
        for (const Line& line : lines_of(text, font, width, mode))
          if (std::find(allowed.begin(), allowed.end(), line.start) == allowed.end() || line.chars == 1)
            plain_broke = true;
      }
      // The texts of several phrases broke inside one when laid out as they are stored.
      if (parts.size() > 1) {
        EXPECT_TRUE(plain_broke) << w.text;
      }
    }
  }
  set_phrase_language("");
}

TEST(Phrases, WrappedLabelTextIsTheTextGiven) {
  QLabel label;
  label.setWordWrap(true);
  const QString japanese = QString::fromUtf8("別の組み合わせを選んでください。");
  set_wrapped_text(&label, japanese);
  EXPECT_NE(label.text(), japanese);
  EXPECT_EQ(wrapped_text_of(&label), japanese);
  set_wrapped_text(&label, "Reload");
  EXPECT_EQ(wrapped_text_of(&label), "Reload");
  set_wrapped_text(&label, japanese);
  label.setText(QString::fromUtf8("記錄"));  // set another way: the label's own text
  EXPECT_EQ(wrapped_text_of(&label), QString::fromUtf8("記錄"));
  QLabel plain(QString::fromUtf8("今日は天気です。"));
  EXPECT_EQ(wrapped_text_of(&plain), QString::fromUtf8("今日は天気です。"));
}

// Each offset of the text lands on the same character of the joined text, so a range of the
// text (a link, a highlight) covers the same characters once laid out.
TEST(Phrases, OffsetsCarryOverToTheJoinedText) {
  set_phrase_language("ja-JP");
  const char* const texts[] = {
      "「保存」と競合しています。別の組み合わせを選んでください。",
      "𠮷野家で𠮷田さんと会いました。",
      "Kova は、大きな文書も\u2060なめらかに書いて読める。",  // a joiner of its own
      "Choose another shortcut.",
      "",
  };
  for (const char* t : texts) {
    const QString text = QString::fromUtf8(t);
    const QString shown = phrase_wrapped(text);
    const std::vector<qsizetype> at = wrapped_offsets(text, shown);
    ASSERT_EQ(at.size(), static_cast<std::size_t>(text.size()) + 1) << t;
    EXPECT_EQ(at.back(), shown.size()) << t;
    for (qsizetype i = 0; i < text.size(); ++i) {
      EXPECT_EQ(shown[at[static_cast<std::size_t>(i)]], text[i]) << t << " at " << i;
      EXPECT_EQ(shown.mid(at[static_cast<std::size_t>(i)]).remove(kJoiner), QString(text.mid(i)).remove(kJoiner))
          << t << " at " << i;
      if (i > 0) {
        EXPECT_GT(at[static_cast<std::size_t>(i)], at[static_cast<std::size_t>(i - 1)]) << t << " at " << i;
      }
    }
  }
  set_phrase_language("");
}

// The height of `shown` laid out in lines `width` wide.
double layout_height(const QString& shown, const QFont& font, double width, QTextOption::WrapMode mode) {
  QTextLayout layout(shown, font);
  QTextOption option;
  option.setWrapMode(mode);
  layout.setTextOption(option);
  double height = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    height += line.height();
  }
  layout.endLayout();
  return height;
}

// Painted wrapped text is measured as it is laid out: the height wrapped_text_rect gives is that
// of the lines broken between phrases, at every width that holds the widest phrase, which at
// some widths is another number of lines than the text broken anywhere.
TEST(Phrases, WrappedTextIsMeasuredByItsPhrases) {
  QFont font;
  font.setPixelSize(14);
  const QFontMetricsF metrics(font);
  const double half_line = metrics.height() / 2;
  int differed = 0;
  for (const auto& w : kWrapped) {
    set_phrase_language(w.language);
    const QStringList parts = QString::fromUtf8(w.text).split('|');
    const QString text = parts.join(QString());
    double widest = 0;
    for (const QString& part : parts) widest = std::max(widest, metrics.horizontalAdvance(part.trimmed()));
    const double whole = metrics.horizontalAdvance(text);
    for (double width = std::ceil(widest) + 1; width <= whole + 2; width += 1) {
      const QRectF box(0, 0, width, 10000);
      const double lines = layout_height(phrase_wrapped(text), font, width, QTextOption::WordWrap);
      EXPECT_NEAR(wrapped_text_rect(metrics, box, Qt::TextWordWrap, text).height(), lines, half_line)
          << w.text << " width " << width;
      if (std::abs(metrics.boundingRect(box, Qt::TextWordWrap, text).height() - lines) > half_line) ++differed;
    }
  }
  EXPECT_GT(differed, 0);
  set_phrase_language("");
}

TEST(Phrases, JoinersAddNoWidth) {
  QFont font;
  font.setPixelSize(14);
  const QFontMetricsF metrics(font);
  set_phrase_language("zh-TW");
  const QString text = QString::fromUtf8("首頁記錄檔已損毀，已保留為 /tmp/a.json，並新建了首頁記錄。");
  EXPECT_NEAR(metrics.horizontalAdvance(phrase_wrapped(text)), metrics.horizontalAdvance(text), 0.5);
  set_phrase_language("");
}

TEST(Phrases, LabelReadsOutTheStoredText) {
  QLabel label;
  set_wrapped_text(&label, QString::fromUtf8("別の組み合わせを選んでください。"));
  EXPECT_TRUE(label.text().contains(kJoiner));
  EXPECT_EQ(label.accessibleName(), QString::fromUtf8("別の組み合わせを選んでください。"));
  set_wrapped_text(&label, "Choose another shortcut.");
  EXPECT_EQ(label.text(), "Choose another shortcut.");
  EXPECT_TRUE(label.accessibleName().isEmpty());
  QLabel named;
  named.setAccessibleName("Status");
  set_wrapped_text(&named, QString::fromUtf8("記錄。"));
  EXPECT_EQ(named.accessibleName(), "Status");
}

}  // namespace
}  // namespace kova::framework
