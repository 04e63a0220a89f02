#include "framework/phrases.h"

#include <QFontMetricsF>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QRectF>
#include <QVariant>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "framework/phrase_model_data.h"

namespace kova::framework {

namespace {

constexpr char16_t kPhraseJoiner = 0x2060;

// The model's feature groups, in the order a gap's score reads them: unigrams of the three
// characters on each side (UW1..UW6), bigrams ending before, across and starting after the
// gap (BW1..BW3), trigrams at the four places that touch it (TW1..TW4).
constexpr std::array<const char*, 13> kFeatureGroups = {"UW1", "UW2", "UW3", "UW4", "UW5", "UW6", "BW1",
                                                 "BW2", "BW3", "TW1", "TW2", "TW3", "TW4"};
// Each group's window [i + from, i + to) around the gap before unit i.
struct FeatureWindow {
  int from;
  int to;
};
constexpr std::array<FeatureWindow, 13> kFeatureWindows = {{{-3, -2},
                                              {-2, -1},
                                              {-1, 0},
                                              {0, 1},
                                              {1, 2},
                                              {2, 3},
                                              {-2, 0},
                                              {-1, 1},
                                              {0, 2},
                                              {-3, 0},
                                              {-2, 1},
                                              {-1, 2},
                                              {0, 3}}};

struct PhraseWeights {
  std::array<std::unordered_map<std::u16string, int64_t>, 13> groups;
  // Twice the base score: minus the sum of every weight, so that a gap with no feature
  // scores minus half the total and scores stay whole numbers.
  int64_t twice_base = 0;
};

PhraseWeights parse_phrase_weights(std::string_view json) {
  PhraseWeights model;
  const auto doc = nlohmann::json::parse(json.begin(), json.end(), nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return model;
  int64_t total = 0;
  for (std::size_t g = 0; g < kFeatureGroups.size(); ++g) {
    const auto it = doc.find(kFeatureGroups[g]);
    if (it == doc.end() || !it->is_object()) continue;
    for (const auto& [key, value] : it->items()) {
      if (!value.is_number_integer()) continue;
      const int64_t weight = value.get<int64_t>();
      model.groups[g].emplace(QString::fromStdString(key).toStdU16String(), weight);
      total += weight;
    }
  }
  model.twice_base = -total;
  return model;
}

const PhraseWeights& phrase_weights_of(PhraseModel which) {
  static const std::array<PhraseWeights, 3> models = {parse_phrase_weights(detail::phrase_model_json(PhraseModel::Japanese)),
                                              parse_phrase_weights(detail::phrase_model_json(PhraseModel::SimplifiedChinese)),
                                              parse_phrase_weights(detail::phrase_model_json(PhraseModel::TraditionalChinese))};
  return models[static_cast<std::size_t>(which)];
}

bool is_kana_char(char32_t c) {
  return (c >= 0x3041 && c <= 0x309F) || (c >= 0x30A0 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) ||
         (c >= 0xFF66 && c <= 0xFF9F);
}

// Characters a joiner must not touch: spaces and breaks (the break there stays) and format
// characters (a path's zero-width space among them).
bool keeps_its_break(char32_t c) {
  if (c == ' ' || c == '\t' || c == '\n' || c == '\r') return true;
  const auto category = QChar::category(c);
  return category == QChar::Separator_Space || category == QChar::Separator_Line ||
         category == QChar::Separator_Paragraph || category == QChar::Other_Format ||
         category == QChar::Other_Control;
}

// Marks and variation selectors belong to the character before them.
bool attaches_before(char32_t c) {
  const auto category = QChar::category(c);
  return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
         category == QChar::Mark_Enclosing;
}

char32_t unit_code_point(QStringView text, qsizetype i) {
  const QChar c = text[i];
  if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
    return QChar::surrogateToUcs4(c, text[i + 1]);
  if (c.isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate()) return QChar::surrogateToUcs4(text[i - 1], c);
  return c.unicode();
}

// The interface language the phrases follow and the texts already joined in it.
struct PhraseCache {
  std::mutex mutex;
  std::string language;
  QHash<QString, QString> wrapped;
};
PhraseCache& phrase_cache() {
  static auto& c = *new PhraseCache;
  return c;
}
// Labels show a few hundred distinct texts; a full cache starts again rather than growing.
constexpr qsizetype kPhraseCacheLimit = 2048;

// One character alone is no phrase to wrap at: it stays with the phrase after it (the last
// one with the phrase before it), so no line holds a single character.
std::vector<qsizetype> wrap_starts(const QString& text, PhraseModel model) {
  const std::vector<qsizetype> starts = phrase_starts(text, model);
  auto one_char = [&](qsizetype from, qsizetype to) {
    return to - from == 1 || (to - from == 2 && text[from].isHighSurrogate());
  };
  std::vector<qsizetype> kept;
  qsizetype from = 0;
  for (const qsizetype start : starts) {
    if (one_char(from, start)) continue;  // the phrase at `from` runs on
    kept.push_back(start);
    from = start;
  }
  if (!kept.empty() && one_char(kept.back(), text.size())) kept.pop_back();
  return kept;
}

QString join_phrases(const QString& text, PhraseModel model) {
  const std::vector<qsizetype> starts = wrap_starts(text, model);
  std::size_t next_start = 0;
  qsizetype run_start = 0;  // where the current run of joinable gaps began in `text`
  std::vector<qsizetype> joins;  // gaps of `text` that get a joiner
  auto close_run = [&](qsizetype end, std::vector<qsizetype>& run) {
    // A run too long to fit a narrow line keeps its breaks.
    if (end - run_start <= kLongestKeptPhrase) joins.insert(joins.end(), run.begin(), run.end());
    run.clear();
  };
  std::vector<qsizetype> run;
  for (qsizetype i = 1; i < text.size(); ++i) {
    while (next_start < starts.size() && starts[next_start] < i) ++next_start;
    const bool phrase_start = next_start < starts.size() && starts[next_start] == i;
    if (text[i].isLowSurrogate() && text[i - 1].isHighSurrogate()) continue;  // inside one character
    const char32_t before = unit_code_point(text, i - 1);  // the one ending just before the gap
    const char32_t after = unit_code_point(text, i);
    if (attaches_before(after)) continue;  // no break there, and the character goes on
    const bool joinable = !phrase_start && !keeps_its_break(before) && !keeps_its_break(after) &&
                          (is_cjk_char(before) || is_cjk_char(after));
    if (joinable) {
      run.push_back(i);
    } else {
      close_run(i, run);
      run_start = i;
    }
  }
  close_run(text.size(), run);
  if (joins.empty()) return text;
  QString out;
  out.reserve(text.size() + static_cast<qsizetype>(joins.size()));
  qsizetype from = 0;
  for (const qsizetype gap : joins) {
    out.append(QStringView(text).mid(from, gap - from));
    out.append(QChar(kPhraseJoiner));
    from = gap;
  }
  out.append(QStringView(text).mid(from));
  return out;
}

}  // namespace

bool is_cjk_char(char32_t c) {
  if (is_kana_char(c)) return true;
  if ((c >= 0x2E80 && c <= 0x2FDF) ||    // radicals
      (c >= 0x3000 && c <= 0x303F) ||    // CJK symbols and punctuation
      (c >= 0x3100 && c <= 0x312F) ||    // Bopomofo
      (c >= 0x31A0 && c <= 0x31BF) ||    // Bopomofo extended
      (c >= 0x3200 && c <= 0x33FF) ||    // enclosed letters, compatibility
      (c >= 0x3400 && c <= 0x4DBF) ||    // extension A
      (c >= 0x4E00 && c <= 0x9FFF) ||    // unified ideographs
      (c >= 0xF900 && c <= 0xFAFF) ||    // compatibility ideographs
      (c >= 0xFE30 && c <= 0xFE4F) ||    // compatibility forms
      (c >= 0xFF01 && c <= 0xFF65) ||    // fullwidth forms, halfwidth CJK punctuation
      (c >= 0xFFE0 && c <= 0xFFE6) ||    // fullwidth signs
      (c >= 0x20000 && c <= 0x3FFFF))    // supplementary ideographic planes
    return true;
  return false;
}

std::vector<qsizetype> phrase_starts(QStringView text, PhraseModel which) {
  std::vector<qsizetype> starts;
  const PhraseWeights& model = phrase_weights_of(which);
  const qsizetype n = text.size();
  std::u16string key;
  for (qsizetype i = 1; i < n; ++i) {
    int64_t twice_score = model.twice_base;
    for (std::size_t g = 0; g < kFeatureWindows.size(); ++g) {
      const auto& group = model.groups[g];
      if (group.empty()) continue;
      // A window that runs past either end is cut there, as the model was trained.
      const qsizetype from = std::clamp<qsizetype>(i + kFeatureWindows[g].from, 0, n);
      const qsizetype to = std::clamp<qsizetype>(i + kFeatureWindows[g].to, 0, n);
      key.assign(reinterpret_cast<const char16_t*>(text.data()) + from, static_cast<std::size_t>(to - from));
      const auto it = group.find(key);
      if (it != group.end()) twice_score += 2 * it->second;
    }
    if (twice_score > 0) starts.push_back(i);
  }
  return starts;
}

PhraseModel phrase_model_for(QStringView text, std::string_view lang) {
  for (qsizetype i = 0; i < text.size(); ++i)
    if (is_kana_char(text[i].unicode())) return PhraseModel::Japanese;
  if (lang.starts_with("ja")) return PhraseModel::Japanese;
  if (lang == "zh-TW" || lang == "zh-HK" || lang == "zh-MO" || lang.starts_with("zh-Hant"))
    return PhraseModel::TraditionalChinese;
  return PhraseModel::SimplifiedChinese;
}

void set_phrase_language(std::string_view lang) {
  auto& c = phrase_cache();
  std::lock_guard lock(c.mutex);
  if (c.language == lang) return;
  c.language = std::string(lang);
  c.wrapped.clear();
}

QString phrase_wrapped(const QString& text) {
  bool any = false;
  for (qsizetype i = 0; i < text.size() && !any; ++i) any = is_cjk_char(unit_code_point(text, i));
  if (!any) return text;
  auto& c = phrase_cache();
  std::string lang;
  {
    std::lock_guard lock(c.mutex);
    const auto it = c.wrapped.constFind(text);
    if (it != c.wrapped.constEnd()) return *it;
    lang = c.language;
  }
  QString wrapped = join_phrases(text, phrase_model_for(text, lang));
  std::lock_guard lock(c.mutex);
  if (c.wrapped.size() >= kPhraseCacheLimit) c.wrapped.clear();
  if (c.language == lang) c.wrapped.insert(text, wrapped);
  return wrapped;
}

namespace {
constexpr const char* kStoredText = "kova-phrase-text";
}  // namespace

std::vector<qsizetype> wrapped_offsets(const QString& text, const QString& shown) {
  std::vector<qsizetype> at(static_cast<std::size_t>(text.size()) + 1);
  qsizetype j = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    // Every unit of `shown` that is not the next of `text` is a joiner put in.
    while (j < shown.size() && shown[j] != text[i] && shown[j] == QChar(kPhraseJoiner)) ++j;
    at[static_cast<std::size_t>(i)] = j;
    if (j < shown.size()) ++j;
  }
  at.back() = shown.size();
  return at;
}

void set_wrapped_text(QLabel* label, const QString& text) {
  const QString shown = phrase_wrapped(text);
  label->setProperty(kStoredText, shown != text ? QVariant(text) : QVariant());
  // The name is ours only while it stands for joined text; a name set elsewhere stays.
  static const char* const kOwnName = "kova-phrase-name";
  const bool own = label->property(kOwnName).toBool();
  if (shown != text) {
    if (own || label->accessibleName().isEmpty()) {
      label->setAccessibleName(text);
      label->setProperty(kOwnName, true);
    }
  } else if (own) {
    label->setAccessibleName({});
    label->setProperty(kOwnName, false);
  }
  label->setText(shown);
}

QString wrapped_text_of(const QLabel* label) {
  const QVariant stored = label->property(kStoredText);
  // A later setText of other text leaves the stored one behind.
  if (stored.isValid() && phrase_wrapped(stored.toString()) == label->text()) return stored.toString();
  return label->text();
}

void draw_wrapped_text(QPainter& painter, const QRectF& box, int flags, const QString& text) {
  painter.drawText(box, flags, phrase_wrapped(text));
}

QRectF wrapped_text_rect(const QFontMetricsF& metrics, const QRectF& box, int flags, const QString& text) {
  return metrics.boundingRect(box, flags, phrase_wrapped(text));
}

}  // namespace kova::framework
