/*
 * Finds grapheme, word and line-break boundaries in UTF-8 text with ICU, and measures clusters and
 * white space from Unicode properties. Word breaking uses ICU's root rules after a textual edit,
 * compiled once. Each cursor or boundary list clones an iterator from a shared prototype and runs
 * it over a UText that reads the caller's bytes in place, so those bytes must outlive a cursor.
 * When ICU cannot supply an iterator, the ends of the text serve as the only boundaries.
 */
#include "text_layout/segmentation.h"

#include <unicode/brkiter.h>
#include <unicode/rbbi.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "text_layout/utf8_steps.h"

namespace kova::layout {

// Replaces the first occurrence of each pattern in turn. If one is absent, the result is empty,
// even when an earlier edit had succeeded, and `error` names the pattern. Success leaves `error`
// untouched, so callers pass in an empty string and test it afterwards; null is accepted.
std::u16string dictionary_free_word_rules(std::u16string rules, std::string* error) {
  // Keep ideographs and kana away from the dictionary and do not join them: each
  // one is a word of its own (the complex-context scripts keep their dictionary).
  static constexpr std::pair<std::u16string_view, std::u16string_view> kEdits[] = {
      {u"$dictionary=[$ComplexContext$dictionaryCJK];", u"$dictionary=[$ComplexContext];"},
      {u"$KanaKanji$KanaKanji{400};", u""},
  };
  for (const auto& [from, to] : kEdits) {
    const size_t at = rules.find(from);
    if (at == std::u16string::npos) {
      if (error) {
        std::string ascii;  // the edits are ASCII
        for (char16_t c : from) ascii.push_back(static_cast<char>(c));
        *error = "the word rules have no \"" + ascii + "\"";
      }
      return {};
    }
    rules.replace(at, from.size(), to);
  }
  return rules;
}

namespace {

// Word rules without the dictionary: ICU's default word rules with the dictionary
// rule for ideographs and kana removed, built once; null when the patch does not apply.
const icu::RuleBasedBreakIterator* word_prototype() {
  // The holder is allocated and never freed, so the prototype stays valid through static
  // destruction. A null result is kept too: a failed build is not tried again.
  static auto& proto = *new std::unique_ptr<icu::RuleBasedBreakIterator>([] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> base(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    auto* rbbi = dynamic_cast<icu::RuleBasedBreakIterator*>(base.get());
    if (U_FAILURE(status) || !rbbi) return std::unique_ptr<icu::RuleBasedBreakIterator>();
    // This reference points into the iterator owned by `base`, which must stay alive until the
    // rules have been copied into a string.
    const icu::UnicodeString& icu_rules = rbbi->getRules();
    std::string error;
    const std::u16string rules = dictionary_free_word_rules(
        std::u16string(reinterpret_cast<const char16_t*>(icu_rules.getBuffer()), static_cast<size_t>(icu_rules.length())), &error);
    if (!error.empty()) return std::unique_ptr<icu::RuleBasedBreakIterator>();
    UParseError parse{};
    status = U_ZERO_ERROR;
    auto custom = std::make_unique<icu::RuleBasedBreakIterator>(
        icu::UnicodeString(rules.data(), static_cast<int32_t>(rules.size())), parse, status);
    if (U_FAILURE(status)) return std::unique_ptr<icu::RuleBasedBreakIterator>();
    return custom;
  }());
  return proto.get();
}

}  // namespace

// Tests only that both patterns occur in the rules of the ICU in use, without compiling the
// result. An empty string means success.
std::string check_word_rule_edit() {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> base(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
  auto* rbbi = dynamic_cast<icu::RuleBasedBreakIterator*>(base.get());
  if (U_FAILURE(status) || !rbbi) return "ICU has no rule-based word iterator";
  const icu::UnicodeString& icu_rules = rbbi->getRules();
  std::string error;
  dictionary_free_word_rules(
      std::u16string(reinterpret_cast<const char16_t*>(icu_rules.getBuffer()), static_cast<size_t>(icu_rules.length())), &error);
  return error;
}

std::string check_word_rules() {
  // The edit is checked first because word_prototype() returns null for a missing pattern as well
  // as for a compile failure; this order lets the message tell them apart.
  if (std::string error = check_word_rule_edit(); !error.empty()) return error;
  if (!word_prototype()) return "the patched word rules do not compile";
  return {};
}

namespace {

// A fresh iterator of the kind, cloned from one built once per kind.
std::unique_ptr<icu::BreakIterator> make_iterator(Segments kind) {
  static const auto& graphemes = *new std::unique_ptr<icu::BreakIterator>([] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    return U_SUCCESS(status) ? std::move(it) : nullptr;
  }());
  static const auto& lines = *new std::unique_ptr<icu::BreakIterator>([] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status));
    return U_SUCCESS(status) ? std::move(it) : nullptr;
  }());
  // If the edited rules are unusable, ICU's own word iterator takes over: words can still be
  // found, but ideographs and kana may then be grouped by the dictionary.
  static const auto& words = *new std::unique_ptr<icu::BreakIterator>([]() -> std::unique_ptr<icu::BreakIterator> {
    if (const icu::RuleBasedBreakIterator* proto = word_prototype()) return std::unique_ptr<icu::BreakIterator>(proto->clone());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    return U_SUCCESS(status) ? std::move(it) : nullptr;
  }());
  // An iterator holds its text and position, so callers get a clone and the shared prototype is
  // never moved. The result is null when the prototype could not be built.
  const icu::BreakIterator* proto = kind == Segments::Graphemes ? graphemes.get() : kind == Segments::Lines ? lines.get() : words.get();
  return std::unique_ptr<icu::BreakIterator>(proto ? proto->clone() : nullptr);
}

}  // namespace

// `it` stays null if any setup step fails, and both queries check for that. `text` is owned here
// and closed by the destructor.
struct BoundaryCursor::State {
  size_t length = 0;
  UText* text = nullptr;
  std::unique_ptr<icu::BreakIterator> it;
};

BoundaryCursor::BoundaryCursor(std::string_view text, Segments kind) : state_(std::make_unique<State>()) {
  state_->length = text.size();
  UErrorCode status = U_ZERO_ERROR;
  state_->text = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status)) return;
  state_->it = make_iterator(kind);
  if (!state_->it) return;
  state_->it->setText(state_->text, status);
  if (U_FAILURE(status)) state_->it.reset();
}

BoundaryCursor::~BoundaryCursor() {
  state_->it.reset();
  utext_close(state_->text);
}

// Gives the first boundary strictly after `offset`, or the text length when there is none. For an
// offset inside the text the result is always larger, which lets loops that feed it back in come
// to an end.
size_t BoundaryCursor::following(size_t offset) {
  if (offset >= state_->length) return state_->length;
  if (!state_->it) return state_->length;
  const int32_t b = state_->it->following(static_cast<int32_t>(offset));
  return b == icu::BreakIterator::DONE ? state_->length : static_cast<size_t>(b);
}

// The mirror of following(): the last boundary strictly before `offset`, with offsets past the end
// treated as the end, and 0 when there is none.
size_t BoundaryCursor::preceding(size_t offset) {
  if (offset == 0 || !state_->it) return 0;
  const int32_t b = state_->it->preceding(static_cast<int32_t>(std::min(offset, state_->length)));
  return b == icu::BreakIterator::DONE ? 0 : static_cast<size_t>(b);
}

std::vector<size_t> boundaries(std::string_view text, Segments kind) {
  std::vector<size_t> out;
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  std::unique_ptr<icu::BreakIterator> it;
  if (U_SUCCESS(status)) it = make_iterator(kind);
  if (U_SUCCESS(status) && it) {
    it->setText(ut, status);
    for (int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next()) out.push_back(static_cast<size_t>(b));
  }
  utext_close(ut);
  // Both ends are guaranteed whatever ICU delivered: with no iterator, a 5-byte text gives {0, 5}.
  // Empty text gives the single entry 0, so the list is never empty.
  if (out.empty() || out.front() != 0) out.insert(out.begin(), 0);
  if (out.back() != text.size()) out.push_back(text.size());
  return out;
}

// Takes the widest code point of the cluster, not the sum: "e" with U+0301 is max(1, 0) = 1, and
// two wide emoji joined by U+200D are max(2, 0, 2) = 2. An empty cluster is 0.
int display_width(std::string_view cluster) {
  int width = 0;
  char32_t previous = 0;
  for (size_t i = 0; i < cluster.size();) {
    size_t len = 1;
    const char32_t c = utf8::decode(cluster, i, &len);
    i += len;
    const auto cp = static_cast<UChar32>(c);
    const auto type = u_charType(cp);
    int w;
    // This test must come before the mark test, since U+FE0F is itself a non-spacing mark and
    // would count as 0. After a character with the Emoji property it asks for emoji display:
    // U+2764 alone is 1, with U+FE0F it is 2.
    if (c == 0xFE0F && previous && u_hasBinaryProperty(static_cast<UChar32>(previous), UCHAR_EMOJI)) {
      w = 2;
    } else if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_FORMAT_CHAR || c == 0 ||
               (c >= 0x1160 && c <= 0x11FF) || c == 0x200B) {
      w = 0;
    } else {
      // Vowel and final jamo were given 0 above, so a Hangul syllable spelled in jamo takes its
      // width from the wide leading consonant: 2 + nothing more.
      const int eaw = u_getIntPropertyValue(cp, UCHAR_EAST_ASIAN_WIDTH);
      w = (eaw == U_EA_WIDE || eaw == U_EA_FULLWIDTH || u_hasBinaryProperty(cp, UCHAR_EMOJI_PRESENTATION)) ? 2 : 1;
    }
    if (w > width) width = w;
    previous = c;
  }
  return width;
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

// Stops at the first character that is not white space; empty text counts as white space only.
bool white_space_only(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t len = 1;
    if (!is_white_space(utf8::decode(text, i, &len))) return false;
    i += len;
  }
  return true;
}

}  // namespace kova::layout
