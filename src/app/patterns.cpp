#include "app/patterns.h"

#include <unicode/regex.h>
#include <unicode/utext.h>

#include <memory>
#include <mutex>
#include <string>

#include "app/policies.h"

namespace kova::patterns {
namespace {

constexpr std::array<Info, kCount> kTable = {{
    {Id::ExtendedPictographic, "extended_pictographic", "text_document/writing_stats/count",
     R"re(\p{Extended_Pictographic})re"},
    {Id::GraphemeExtend, "grapheme_extend", "text_document/writing_stats/count", R"re(\p{gcb=Extend})re"},
    {Id::ReversedLink, "reversed_link", "text_document/markdown_lint/rules",
     R"re(\([^\r\n)]+\)\[[^\r\n\]^][^\r\n\]]*\])re"},
    {Id::EntityOrShortcodeAtEnd, "entity_or_shortcode_at_end", "text_document/markdown_lint/rules",
     R"re((?:&(?:#[0-9]+|#[xX][0-9a-fA-F]+|[a-zA-Z][a-zA-Z0-9]*);|:[a-zA-Z0-9_+-]+:)$)re"},
    {Id::HtmlOpenTag, "html_open_tag", "text_document/markdown_lint/rules",
     R"re((?s)<([A-Za-z][A-Za-z0-9-]*)(?:\s+(?:[^>"']|"[^"]*"|'[^']*')*)?\s*/?>)re"},
    {Id::AriaHiddenAttribute, "aria_hidden_attribute", "text_document/markdown_lint/rules",
     R"re((?i)\s+aria-hidden\s*=\s*(?:"true"|'true'|true(?:\s|/?>)))re"},
    {Id::AltAttribute, "alt_attribute", "text_document/markdown_lint/rules", R"re((?i)\s+alt\s*=)re"},
    {Id::TerminalEscape, "terminal_escape", "text_document/markdown_lint/width",
     R"re(\x1b(?:\[[0-?]*[ -/]*[@-~]|\][^\x07]*(?:\x07|\x1b\\))|\x{9b}[0-?]*[ -/]*[@-~])re"},
    {Id::InvisibleOnly, "invisible_only", "text_document/markdown_lint/width",
     R"re(^[\p{Default_Ignorable_Code_Point}\p{Cc}\p{Cf}\p{M}]+$)re"},
    {Id::BareUrlOrEmail, "bare_url_or_email", "text_document/markdown_lint/advanced",
     R"re((?i)(?:https?://|www\.)[^\s<>]+|[a-z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-z0-9](?:[a-z0-9_-]*[a-z0-9])?(?:\.[a-z0-9](?:[a-z0-9_-]*[a-z0-9])?)+)re"},
    {Id::EntityAtEnd, "entity_at_end", "text_document/markdown_lint/advanced",
     R"re(&(?:#[xX]?[0-9a-fA-F]+|[a-zA-Z][a-zA-Z0-9]*);$)re"},
    {Id::ElementOpenTag, "element_open_tag", "text_document/markdown_lint/advanced",
     R"re((?s)<([a-zA-Z][a-zA-Z0-9-]*)(?:\s+(?:[^>"']|"[^"]*"|'[^']*')*)?\s*/?>)re"},
    {Id::IdOrNameAttribute, "id_or_name_attribute", "text_document/markdown_lint/advanced",
     R"re((?i)\s+(id|name)\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re"},
    {Id::NotSlugCharacter, "not_slug_character", "text_document/markdown_lint/advanced",
     R"re([^\p{L}\p{M}\p{N}\p{Pc}\- ])re"},
    {Id::HeadingIdAttribute, "heading_id_attribute", "text_document/markdown_lint/advanced",
     R"re(\{(#[a-z\d]+(?:[-_][a-z\d]+)*)\})re"},
    {Id::LineFragment, "line_fragment", "text_document/markdown_lint/advanced",
     R"re(^#(?:L\d+(?:C\d+)?-L\d+(?:C\d+)?|L\d+)$)re"},
    {Id::HanScript, "han_script", "text_document/writing_stats/count", R"re(\p{Script=Han})re"},
    {Id::WordCharacter, "word_character", "text_document/markdown_search/matcher", R"re(^[\p{L}\p{N}_]$)re"},
}};

size_t index_of(Id id) { return static_cast<size_t>(id) - 1; }

struct Slot {
  std::once_flag once;
  std::unique_ptr<icu::RegexPattern> pattern;
};

std::array<Slot, kCount>& pattern_slots() {
  static std::array<Slot, kCount> s;
  return s;
}

struct UTextCloser {
  void operator()(UText* t) const { utext_close(t); }
};

}  // namespace

const std::array<Info, kCount>& table() { return kTable; }

const Info& info(Id id) { return kTable[index_of(id)]; }

std::optional<Id> find_id(std::string_view name) {
  for (const Info& i : kTable) {
    if (i.name == name || std::to_string(static_cast<int>(i.id)) == name) return i.id;
  }
  return std::nullopt;
}

const icu::RegexPattern& compiled(Id id) {
  Slot& slot = pattern_slots()[index_of(id)];
  std::call_once(slot.once, [&] {
    const Info& i = info(id);
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse{};
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(
        icu::StringPiece(i.source.data(), static_cast<int32_t>(i.source.size())));
    slot.pattern.reset(icu::RegexPattern::compile(source, 0, parse, status));
    if (U_FAILURE(status) || !slot.pattern) {
      std::string error = std::string("regex parse error: ") + u_errorName(status) + " at offset " +
                          std::to_string(parse.offset) + " of " + std::string(i.source);
      policies::fatal(id == Id::WordCharacter ? "constant word class" : i.name, error);
    }
  });
  return *slot.pattern;
}

std::vector<std::pair<size_t, size_t>> find_all(Id id, std::string_view utf8) {
  std::vector<std::pair<size_t, size_t>> out;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, UTextCloser> text(
      utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status));
  if (U_FAILURE(status)) return out;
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

bool search(Id id, std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, UTextCloser> text(
      utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status));
  if (U_FAILURE(status)) return false;
  std::unique_ptr<icu::RegexMatcher> m(compiled(id).matcher(status));
  if (U_FAILURE(status)) return false;
  m->reset(text.get());
  return m->find(status) && U_SUCCESS(status);
}

bool is_word_char(char32_t c) {
  icu::UnicodeString s(static_cast<UChar32>(c));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(compiled(Id::WordCharacter).matcher(s, status));
  return U_SUCCESS(status) && m->matches(status) && U_SUCCESS(status);
}

}  // namespace kova::patterns
