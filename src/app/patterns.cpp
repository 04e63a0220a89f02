/*
 * Matches a fixed set of regular expressions against UTF-8 text, with the engine chosen by each
 * pattern's table entry. find_all and search look up the entry and go to RE2, to ICU or to the
 * property test invisible_only; the two regex engines take their compiled pattern from a per-id
 * slot filled on first use under a once flag. Table and slots share the order of the ids, which
 * index_of turns into an array index. Compiled patterns are shared between calls, while ICU
 * matchers, which hold state, are made anew for each call.
 */
#include "app/patterns.h"

#include <re2/re2.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <memory>
#include <mutex>
#include <string>

#include "app/policies.h"
#include "common/utf8_char.h"

namespace kova::patterns {
namespace {

// info picks rows by position, so the rows must follow the id values without gaps; a new Id needs
// its row in the matching place and a larger kCount. Rows that name no engine take the default,
// Icu. The InvisibleOnly source is never compiled: both compile functions refuse its engine, and
// invisible_only does the test in code.
constexpr std::array<Info, kCount> kTable = {{
    {Id::ExtendedPictographic, "extended_pictographic", "text_document/writing_stats/count",
     R"re(\p{Extended_Pictographic})re"},
    {Id::GraphemeExtend, "grapheme_extend", "text_document/writing_stats/count", R"re(\p{gcb=Extend})re"},
    {Id::ReversedLink, "reversed_link", "text_document/markdown_lint/rules",
     R"re(\([^\r\n)]+\)\[[^\r\n\]^][^\r\n\]]*\])re", Engine::Re2},
    {Id::EntityOrShortcodeAtEnd, "entity_or_shortcode_at_end", "text_document/markdown_lint/rules",
     R"re((?:&(?:#[0-9]+|#[xX][0-9a-fA-F]+|[a-zA-Z][a-zA-Z0-9]*);|:[a-zA-Z0-9_+-]+:)$)re", Engine::Re2},
    {Id::HtmlOpenTag, "html_open_tag", "text_document/markdown_lint/rules",
     R"re((?s)<([A-Za-z][A-Za-z0-9-]*)(?:\s+(?:[^>"']|"[^"]*"|'[^']*')*)?\s*/?>)re", Engine::Re2},
    {Id::AriaHiddenAttribute, "aria_hidden_attribute", "text_document/markdown_lint/rules",
     R"re((?i)\s+aria-hidden\s*=\s*(?:"true"|'true'|true(?:\s|/?>)))re", Engine::Re2},
    {Id::AltAttribute, "alt_attribute", "text_document/markdown_lint/rules", R"re((?i)\s+alt\s*=)re", Engine::Re2},
    {Id::TerminalEscape, "terminal_escape", "text_document/markdown_lint/width",
     R"re(\x1b(?:\[[0-?]*[ -/]*[@-~]|\][^\x07]*(?:\x07|\x1b\\))|\x{9b}[0-?]*[ -/]*[@-~])re", Engine::Re2},
    {Id::InvisibleOnly, "invisible_only", "text_document/markdown_lint/width",
     R"re(^[\p{Default_Ignorable_Code_Point}\p{Cc}\p{Cf}\p{M}]+$)re", Engine::Property},
    {Id::BareUrlOrEmail, "bare_url_or_email", "text_document/markdown_lint/advanced",
     R"re((?i)(?:https?://|www\.)[^\s<>]+|[a-z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-z0-9](?:[a-z0-9_-]*[a-z0-9])?(?:\.[a-z0-9](?:[a-z0-9_-]*[a-z0-9])?)+)re", Engine::Re2},
    {Id::EntityAtEnd, "entity_at_end", "text_document/markdown_lint/advanced",
     R"re(&(?:#[xX]?[0-9a-fA-F]+|[a-zA-Z][a-zA-Z0-9]*);$)re", Engine::Re2},
    {Id::ElementOpenTag, "element_open_tag", "text_document/markdown_lint/advanced",
     R"re((?s)<([a-zA-Z][a-zA-Z0-9-]*)(?:\s+(?:[^>"']|"[^"]*"|'[^']*')*)?\s*/?>)re", Engine::Re2},
    {Id::IdOrNameAttribute, "id_or_name_attribute", "text_document/markdown_lint/advanced",
     R"re((?i)\s+(id|name)\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re", Engine::Re2},
    {Id::NotSlugCharacter, "not_slug_character", "text_document/markdown_lint/advanced",
     R"re([^\p{L}\p{M}\p{N}\p{Pc}\- ])re", Engine::Re2},
    {Id::HeadingIdAttribute, "heading_id_attribute", "text_document/markdown_lint/advanced",
     R"re(\{(#[a-z\d]+(?:[-_][a-z\d]+)*)\})re", Engine::Re2},
    {Id::LineFragment, "line_fragment", "text_document/markdown_lint/advanced",
     R"re(^#(?:L\d+(?:C\d+)?-L\d+(?:C\d+)?|L\d+)$)re", Engine::Re2},
    {Id::HanScript, "han_script", "text_document/writing_stats/count", R"re(\p{Script=Han})re"},
    {Id::WordCharacter, "word_character", "text_document/markdown_search/matcher", R"re(^[\p{L}\p{N}_]$)re"},
}};

// Ids start at 1, so ExtendedPictographic gives index 0 and WordCharacter, id 18, gives 17.
size_t index_of(Id id) { return static_cast<size_t>(id) - 1; }

// Just the pointer for the entry's own engine gets filled; once guards that single build.
struct Slot {
  std::once_flag once;
  std::unique_ptr<icu::RegexPattern> pattern;
  std::unique_ptr<re2::RE2> re2;
};

// Unicode White_Space, the class "\s" stands for in every pattern of the table.
constexpr std::string_view kWhiteSpaceClass =
    R"(\t\n\v\f\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000})";

// Never returns, because fatal aborts, so the compile functions can dereference their slot after
// the checks.
[[noreturn]] void pattern_compile_failed(const Info& i, const std::string& error) {
  policies::fatal(i.id == Id::WordCharacter ? "constant word class" : i.name, error);
}

// Allocated once and never destroyed, so references handed out by compiled and compiled_re2 stay
// valid even while static objects are torn down at exit.
std::array<Slot, kCount>& pattern_slots() {
  static auto& s = *new std::array<Slot, kCount>;
  return s;
}

struct UTextCloser {
  void operator()(UText* t) const { utext_close(t); }
};

}  // namespace

const std::array<Info, kCount>& table() { return kTable; }

const Info& info(Id id) { return kTable[index_of(id)]; }

// A number must be in plain decimal form: "7" finds AltAttribute, "07" finds nothing.
std::optional<Id> find_id(std::string_view name) {
  for (const Info& i : kTable) {
    if (i.name == name || std::to_string(static_cast<int>(i.id)) == name) return i.id;
  }
  return std::nullopt;
}

// RE2's own \s covers ASCII only, hence the rewriting. The loop tracks whether it is inside a
// bracket class: in \s+alt the ranges get brackets of their own, while in [^\s<>] they go in bare,
// since a nested bracket would be read as a member of the class.
std::string re2_source(std::string_view source) {
  std::string out;
  bool in_class = false;
  for (size_t k = 0; k < source.size(); ++k) {
    const char c = source[k];
    // An escape is consumed as a pair, so \[ and \] neither open nor close a class. A lone
    // backslash at the very end falls through and is copied.
    if (c == '\\' && k + 1 < source.size()) {
      if (source[k + 1] == 's') {
        out += in_class ? std::string(kWhiteSpaceClass) : "[" + std::string(kWhiteSpaceClass) + "]";
      } else {
        out += source.substr(k, 2);
      }
      ++k;
      continue;
    }
    if (!in_class && c == '[') {
      in_class = true;
      out += c;
      // A "]" right after "[" or "[^" is a member, not the end.
      if (k + 1 < source.size() && source[k + 1] == '^') out += source[++k];
      if (k + 1 < source.size() && source[k + 1] == ']') out += source[++k];
      continue;
    }
    if (in_class && c == ']') in_class = false;
    out += c;
  }
  return out;
}

const re2::RE2& compiled_re2(Id id) {
  Slot& slot = pattern_slots()[index_of(id)];
  // Concurrent first callers wait here until one of them has built the pattern.
  std::call_once(slot.once, [&] {
    const Info& i = info(id);
    if (i.engine != Engine::Re2) pattern_compile_failed(i, "not an RE2 pattern");
    re2::RE2::Options options;
    // A parse error is reported by pattern_compile_failed, so RE2's own log line would only repeat
    // it.
    options.set_log_errors(false);
    slot.re2 = std::make_unique<re2::RE2>(re2_source(i.source), options);
    if (!slot.re2->ok()) pattern_compile_failed(i, "regex parse error: " + slot.re2->error() + " in " + std::string(i.source));
  });
  return *slot.re2;
}

const icu::RegexPattern& compiled(Id id) {
  Slot& slot = pattern_slots()[index_of(id)];
  std::call_once(slot.once, [&] {
    const Info& i = info(id);
    if (i.engine != Engine::Icu) pattern_compile_failed(i, "not an ICU pattern");
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse{};
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(
        icu::StringPiece(i.source.data(), static_cast<int32_t>(i.source.size())));
    slot.pattern.reset(icu::RegexPattern::compile(source, 0, parse, status));
    if (U_FAILURE(status) || !slot.pattern) {
      pattern_compile_failed(i, std::string("regex parse error: ") + u_errorName(status) + " at offset " +
                                    std::to_string(parse.offset) + " of " + std::string(i.source));
    }
  });
  return *slot.pattern;
}

namespace {

// Collects matches from left to right; the next search starts where the last match ended, so they
// do not overlap.
std::vector<std::pair<size_t, size_t>> re2_find_all(Id id, std::string_view utf8, bool first_only) {
  std::vector<std::pair<size_t, size_t>> out;
  const re2::RE2& re = compiled_re2(id);
  re2::StringPiece text(utf8.data(), utf8.size());
  re2::StringPiece m;
  size_t pos = 0;
  // The whole text is passed with a start offset, not a cut-off tail, so ^ keeps meaning the start
  // of the text. pos may equal the size, which still allows a match at the very end.
  while (pos <= utf8.size() && re.Match(text, pos, utf8.size(), re2::RE2::UNANCHORED, &m, 1)) {
    const size_t b = static_cast<size_t>(m.data() - utf8.data());
    const size_t e = b + m.size();
    out.emplace_back(b, e);
    if (first_only) break;
    if (e > pos) {
      pos = e;
      continue;
    }
    // An empty match: go on after the character at it.
    pos = utf8::start_at_or_after(utf8, e + 1);
  }
  return out;
}

}  // namespace

// A Property entry gives at most one range, the whole text, because its pattern is anchored at
// both ends. ICU errors are not reported: a failed setup gives an empty list, and a failure during
// the search keeps the matches found before it.
std::vector<std::pair<size_t, size_t>> find_all(Id id, std::string_view utf8) {
  std::vector<std::pair<size_t, size_t>> out;
  if (info(id).engine == Engine::Re2) return re2_find_all(id, utf8, false);
  if (info(id).engine == Engine::Property) {
    if (invisible_only(utf8)) out.emplace_back(0, utf8.size());
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, UTextCloser> text(
      utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status));
  if (U_FAILURE(status)) return out;
  // Declared after text and so destroyed before it: the matcher must not outlive the UText it
  // reads.
  std::unique_ptr<icu::RegexMatcher> m(compiled(id).matcher(status));
  if (U_FAILURE(status)) return out;
  // On UTF-8 text the matcher's native indices are byte offsets.
  m->reset(text.get());
  while (m->find(status) && U_SUCCESS(status)) {
    int64_t b = m->start64(status), e = m->end64(status);
    out.emplace_back(static_cast<size_t>(b), static_cast<size_t>(e));
  }
  return out;
}

// Stops at the first match instead of collecting them all. An ICU error counts as no match.
bool search(Id id, std::string_view utf8) {
  if (info(id).engine == Engine::Re2) return !re2_find_all(id, utf8, true).empty();
  if (info(id).engine == Engine::Property) return invisible_only(utf8);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, UTextCloser> text(
      utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status));
  if (U_FAILURE(status)) return false;
  std::unique_ptr<icu::RegexMatcher> m(compiled(id).matcher(status));
  if (U_FAILURE(status)) return false;
  m->reset(text.get());
  return m->find(status) && U_SUCCESS(status);
}

// The class has letters, numbers and the underscore but no marks, so the combining accent U+0301
// is not a word character. s must outlive m, which refers to the string without copying it.
bool is_word_char(char32_t c) {
  icu::UnicodeString s(static_cast<UChar32>(c));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(compiled(Id::WordCharacter).matcher(s, status));
  return U_SUCCESS(status) && m->matches(status) && U_SUCCESS(status);
}

bool is_default_ignorable(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

// Unicode gives this property to the ASCII digits, # and * as well, so a true result does not mean
// the character looks like an emoji by itself.
bool has_emoji(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI); }

// Narrower than has_emoji: U+1F600 has both properties, while U+2764 is an emoji shown as text by
// default and gives false here.
bool has_emoji_presentation(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_PRESENTATION);
}

bool is_extended_pictographic(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EXTENDED_PICTOGRAPHIC);
}

// Empty text fails because the pattern's + needs at least one character. A lone U+200B passes, and
// the first visible character, such as "a", ends the loop with false.
bool invisible_only(std::string_view utf8) {
  if (utf8.empty()) return false;
  int32_t i = 0;
  const auto n = static_cast<int32_t>(utf8.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(utf8.data(), i, n, c);
    // U8_NEXT gives a negative value for ill-formed UTF-8, so a text with broken bytes is not
    // counted as invisible.
    if (c < 0) return false;
    const int32_t mask = U_GET_GC_MASK(c);
    // The mask has one bit set, for the character's general category, so a single AND covers
    // controls, format characters and all three kinds of mark. The first test is still needed for
    // default-ignorable letters such as U+3164.
    if (!is_default_ignorable(static_cast<char32_t>(c)) && (mask & (U_GC_CC_MASK | U_GC_CF_MASK | U_GC_M_MASK)) == 0)
      return false;
  }
  return true;
}

}  // namespace kova::patterns
