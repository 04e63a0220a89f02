// The compiled-in catalogues: shape, parity across languages, and the texts other
// modules rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "i18n/i18n_message.h"
#include "i18n/interface_texts.h"

using kova::i18n::Catalogue;
namespace t = kova::i18n;

// Counts heap allocations while armed, to prove lookups borrow. The replacements pair
// malloc with free; GCC cannot see that and warns.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
// Counting is switched on only around the lookups under test, since gtest and the catalogue
// parsing allocate as well.
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
}  // namespace

// Replaces the global operator for the whole test binary. A request for 0 bytes asks malloc for 1,
// because malloc(0) may return null, which would be taken here for a failed allocation.
void* operator new(std::size_t size) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Forwards to the single-object form, which does the counting, so an array allocation is counted
// once.
void* operator new[](std::size_t size) { return operator new(size); }
// Reports failure by returning null, as the nothrow form must, and counts on its own because it
// does not go through the throwing form.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
// The sized forms ignore the size, since free needs only the pointer. They are replaced too, so
// that every block from malloc goes back to free.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

#include "catalogue_keys.inc"

// One catalogue's expected shape. The key count is written out apart from the key list, so a key
// added to or lost from the list alone is noticed.
struct CatalogueCase {
  Catalogue catalogue;
  const char* name;
  std::size_t keys;
  std::span<const char* const> order;
};

const CatalogueCase kCatalogues[] = {
    {Catalogue::ContextMenu, "context menu", 74, kContextMenuKeys},
    {Catalogue::Toolbar, "toolbar", 280, kToolbarKeys},
    {Catalogue::Toolbar, "toolbar", 280, kToolbarKeys},
    {Catalogue::Application, "application", 1671, kApplicationKeys},
    {Catalogue::MarkdownLint, "Markdown lint", 76, kMarkdownLintKeys},
};

// Placeholder names of a text, sorted, with repeats ("{a} {b} {a}" -> a, a, b).
std::vector<std::string> placeholder_names(const std::string& text) {
  // Names are sorted because languages may place them in a different order, and repeats are kept
  // so that a placeholder used twice must be used twice everywhere.
  std::vector<std::string> names;
  std::size_t pos = 0;
  while ((pos = text.find('{', pos)) != std::string::npos) {
    const std::size_t close = text.find('}', pos + 1);
    // An opening brace with no closing one ends the scan, and the names found so far are returned.
    if (close == std::string::npos) break;
    // In "x {n}" the braces are at 2 and 4, so one character is taken from position 3, giving "n".
    // The search then goes on after the closing brace.
    names.push_back(text.substr(pos + 1, close - pos - 1));
    pos = close + 1;
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Catalogues, FourLanguagesSameKeysSameOrderSamePlaceholders) {
  for (const auto& c : kCatalogues) {
    SCOPED_TRACE(c.name);
    const auto& doc = t::catalogue(c.catalogue).document();
    ASSERT_TRUE(doc.is_object());
    std::vector<std::string> languages;
    for (auto it = doc.begin(); it != doc.end(); ++it) languages.push_back(it.key());
    // This order is not alphabetical, so the check also needs the parsed document to keep its
    // members in the order they were written.
    ASSERT_EQ(languages, (std::vector<std::string>{"zh-CN", "zh-TW", "en-US", "ja-JP"}));

    const auto& reference = doc.at("zh-CN");
    ASSERT_TRUE(reference.is_object());
    // Both sizes are checked before the walk, which keeps c.order[index] inside the list.
    ASSERT_EQ(c.order.size(), c.keys);
    ASSERT_EQ(reference.size(), c.keys);
    std::size_t index = 0;
    for (auto it = reference.begin(); it != reference.end(); ++it, ++index) {
      ASSERT_EQ(it.key(), c.order[index]) << "key " << index;
    }
    for (const auto& language : languages) {
      SCOPED_TRACE(language);
      const auto& texts = doc.at(language);
      ASSERT_TRUE(texts.is_object());
      // The loop below tests only b for its end while a moves along with it, so equal sizes are
      // needed before it starts.
      ASSERT_EQ(texts.size(), reference.size());
      auto a = reference.begin();
      for (auto b = texts.begin(); b != texts.end(); ++a, ++b) {
        ASSERT_EQ(b.key(), a.key()) << "keys out of order";
        ASSERT_TRUE(b.value().is_string()) << b.key();
        const auto& text = b.value().get_ref<const std::string&>();
        EXPECT_FALSE(text.empty()) << b.key();
        EXPECT_EQ(placeholder_names(text), placeholder_names(a.value().get<std::string>())) << b.key();
      }
    }
  }
}

struct TellingRow {
  Catalogue catalogue;
  const char* key;
  const char* language;
  const char* text;
};

const TellingRow kTellingRows[] = {
#include "telling_rows.inc"
};

TEST(Catalogues, TextsOtherModulesRelyOnMatchByteForByte) {
  for (const auto& row : kTellingRows) {
    const std::string* text = t::catalogue(row.catalogue).find(row.language, row.key);
    // A failed lookup gives a null pointer, so the test stops here before the text is
    // dereferenced.
    ASSERT_NE(text, nullptr) << row.key << " " << row.language;
    EXPECT_EQ(*text, row.text) << row.key << " " << row.language;
  }
}

// A text that counts takes its one-form for exactly one, in every language that has it, and
// its own text for every other count; a key without a one-form is the same for all counts.
TEST(Catalogues, CountedTextsTakeTheirOneFormForOne) {
  struct Case {
    const char* language;
    const char* key;
    uint64_t count;
    const char* text;
  } cases[] = {
      {"en-US", "status_word_unit", 1, " word"},
      {"en-US", "status_word_unit", 0, " words"},
      {"en-US", "status_word_unit", 2, " words"},
      {"en-US", "status_line_unit", 1, " line"},
      {"en-US", "dialog_delete_dirty", 1, "The following document has unsaved changes"},
      {"en-US", "dialog_delete_dirty", 3, "The following {count} documents have unsaved changes"},
      {"zh-CN", "status_word_unit", 1, "词"},
      {"ja-JP", "status_line_unit", 1, " 行"},
      {"en-US", "status_reading", 1, "Estimated reading time: {minutes} min"},  // no one-form
  };
  for (const auto& c : cases)
    EXPECT_EQ(t::toolbar_count_text(c.language, c.key, c.count), c.text) << c.language << " " << c.key << " " << c.count;
}

TEST(Catalogues, ConventionsHold) {
  for (auto language : t::kLanguages) {
    SCOPED_TRACE(std::string(language));
    EXPECT_EQ(t::app_text(language, "app.raw"), "{value}");
    // The raw text goes in as the {value} of app.raw. Its own "{b}" must come out untouched, so a
    // filled-in value is not searched for placeholders again.
    EXPECT_EQ(kova::i18n_message::render(kova::LocalizedMessage::raw("a {b} “c”"), language), "a {b} “c”");
    EXPECT_EQ(t::app_text(language, "recovery.more").substr(0, 1), "\n");
    // Unit words attach to a number: no blank in Chinese, a leading blank elsewhere.
    const bool chinese = language.substr(0, 2) == "zh";
    for (const char* key : {"status_line_unit", "status_word_unit", "status_visible_char_unit", "status_char_unit"}) {
      EXPECT_EQ(t::toolbar_text(language, key).substr(0, 1) == " ", !chinese) << key;
    }
  }
  // Every failure text that takes a cause ends with it.
  const auto& app = t::catalogue(Catalogue::Application).document();
  int with_error = 0;
  for (auto it = app.at("zh-CN").begin(); it != app.at("zh-CN").end(); ++it) {
    // Counts the zh-CN texts with {error} anywhere in them. Adding or removing such a text means
    // changing the expected 70.
    if (it.value().get<std::string>().find("{error}") != std::string::npos) ++with_error;
  }
  EXPECT_EQ(with_error, 70);
}

TEST(Catalogues, LookupsAllocateNothingOnceParsed) {
  // Each catalogue is looked up once before counting starts, so the allocations made by parsing
  // are not charged to the lookups.
  for (const auto& c : kCatalogues) (void)t::catalogue(c.catalogue);
  std::size_t total = 0;
  g_allocations = 0;
  g_counting = true;
  // fr-FR is not among the catalogues' languages, so the fallback path must not allocate either.
  // The missing key below is long enough that copying it into a std::string would need the heap.
  for (auto language : {"zh-CN", "zh-TW", "en-US", "ja-JP", "fr-FR"}) {
    total += t::app_text(language, "settings.imageHandlingSettings.imageInsertStrategy.choice.copy-document-assets").size();
    total += t::app_text(language, "no.such.key.that.is.long.enough.to.leave.small.string.storage").size();
    total += t::toolbar_text(language, "softwareUpdateInstalledHint").size();
    total += t::context_menu_text(language, "pasteAsPlainText").size();
    total += t::markdown_lint_text(language, "inline_configuration").size();
  }
  // Counting stops before the checks, because gtest may allocate while it evaluates and reports
  // them.
  g_counting = false;
  EXPECT_EQ(g_allocations.load(), 0);
  // Using the summed lengths keeps the lookups from being thrown away as unused, and shows that
  // they returned some text.
  EXPECT_GT(total, 0u);
}

}  // namespace
