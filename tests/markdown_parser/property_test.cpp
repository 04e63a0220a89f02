// Random and mutated documents: no crash, no sanitizer report, every range
// inside the text, start/end events properly nested.
#include <random>

#include "support.h"
#include "commonmark_examples.h"

namespace md = kova::markdown_parser;
using md::testing::check_structure;

namespace {

using kova::test::CommonMarkExample;

// Both lists are parsed during static initialisation and dereferenced straight away, so each name
// in them must be one that parse_extension_list accepts.
const md::Extension kAll = *md::parse_extension_list("all");
const md::Extension kOld = *md::parse_extension_list("all,old-footnotes");

// Openers appear without their closers and the reverse, so joined fragments give half-finished
// constructs. "\xC3" is a UTF-8 lead byte with no continuation, and "\xFF" is never valid in
// UTF-8.
const char* const kFragments[] = {
    "# ", "## ", "\n", "\n\n", "> ", ">", "- ", "* ", "+ ", "1. ", "2) ", "    ", "\t", "  ", "```", "~~~",
    "```js\n", "---", "===", "***", "___", "*", "**", "_", "__", "~", "~~", "^", "$", "$$", "`", "``", "[",
    "]", "[^1]", "[^1]: ", "[x]: /u \"t\"", "[x]", "[x][]", "[a][x]", "![i](/s)", "](", ")", "(", "<",
    ">", "<div>", "</div>", "<!--", "-->", "<a href=\"x\">", "<?", "?>", "<![CDATA[", "]]>", "&amp;",
    "&#x41;", "&#9;", "\\", "\\*", "|", "| a | b |\n|---|:-:|\n", ":-", "[ ] ", "[x] ", "[!NOTE]",
    "[[w|l]]", "[[", "]]", "word", "é", "数", "\xF0\x9F\x98\x80", "\r\n", "\r", " ", "\xC3", "\xFF", "\0",
    "<http://a.b>", "<a@b.c>", "  \n", "\\\n", "1.", "10) ", "<pre>", "</pre>", "<script>", "<!X "};

// Joins 0 to 59 fragments, so the empty document is one of the possible results.
std::string random_document(std::mt19937& rng) {
  std::string s;
  std::size_t n = rng() % 60;
  for (std::size_t i = 0; i < n; ++i) {
    const char* f = kFragments[rng() % std::size(kFragments)];
    // As a C string the "\0" fragment is empty and += would append nothing; pushing the byte puts
    // a real NUL into the document.
    if (f[0] == '\0') s.push_back('\0');
    else s += f;
  }
  return s;
}

// Applies one to six edits in turn, each on the result of the one before. The position may equal
// the size, which is valid for an insert but leaves nothing to erase.
std::string mutate(std::string s, std::mt19937& rng) {
  std::size_t n = 1 + rng() % 6;
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (rng() % 4) {
      case 0:
        s.insert(pos, 1, static_cast<char>(rng() % 128));
        break;
      case 1:
        if (!s.empty() && pos < s.size()) s.erase(pos, 1 + rng() % 4);
        break;
      case 2:
        s.insert(pos, kFragments[rng() % std::size(kFragments)]);
        break;
      default:
        if (!s.empty()) {
          std::size_t from = rng() % s.size();
          s.insert(pos, s.substr(from, 1 + rng() % 12));
        }
    }
  }
  return s;
}

// A failed ASSERT_TRUE returns from this function only, so callers test HasFatalFailure to stop at
// the first bad document. The parser stays alive here while its events are checked.
void check(const std::string& doc, md::Extension ext) {
  md::Parser parser(doc, ext);
  auto events = md::parse_all(parser);
  std::string problem = check_structure(doc, events);
  ASSERT_TRUE(problem.empty()) << problem << "\n--- document\n" << doc;
  // Rendering walks the same events; it must not trip either.
  (void)md::render_html(doc, ext);
}

// The seed is fixed and the standard defines the mt19937 sequence, so a failure comes back on the
// next run.
TEST(MarkdownProperty, RandomDocuments) {
  std::mt19937 rng(20240601);
  for (int i = 0; i < 3000; ++i) {
    std::string doc = random_document(rng);
    for (md::Extension ext : {md::Extension::none, kAll, kOld}) {
      check(doc, ext);
      if (HasFatalFailure()) return;
    }
  }
}

// Each example gets 13 checks: one unchanged, then four mutants under three extension sets.
TEST(MarkdownProperty, MutatedCommonMarkExamples) {
  std::mt19937 rng(7);
  for (const CommonMarkExample& c : kova::test::kCommonMarkExamples) {
    check(c.markdown, kAll);
    if (HasFatalFailure()) return;
    for (int i = 0; i < 4; ++i) {
      std::string doc = mutate(c.markdown, rng);
      for (md::Extension ext : {md::Extension::none, kAll, kOld}) {
        check(doc, ext);
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST(MarkdownProperty, CommonMarkExamplesAreWellNested) {
  for (const CommonMarkExample& c : kova::test::kCommonMarkExamples) {
    check(c.markdown, md::Extension::none);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
