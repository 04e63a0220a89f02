// Interface language, catalogue lookups and the small text helpers built on them.
//
// Every interface text is a key in one of four compiled-in catalogues, each holding
// the same keys in "zh-CN", "zh-TW", "en-US" and "ja-JP". Lookups fall back to the
// "zh-CN" text and then to the key itself; they never fail and never allocate once the
// catalogue is parsed (on its first lookup).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "i18n/edit_window_error.h"

namespace kova::i18n {

// The four interface languages, in catalogue order.
inline constexpr std::array<std::string_view, 4> kLanguages = {"zh-CN", "zh-TW", "en-US", "ja-JP"};

// True for exactly one of the four codes (case-sensitive).
bool is_language(std::string_view code);

// ---- interface language ----------------------------------------------------------

// Takes the current value of the setting `interfaceLanguage`, as the settings store
// reads it as text (a non-text value is the empty text). The store calls this when it
// loads and from the setting's side effect; until then the language follows the system.
void set_interface_language(std::string_view setting_value);

// The language to use now: the setting when it is one of the four codes, else the
// system language. Safe from any thread, but background work should take the code on
// the UI thread (or return a LocalizedMessage) so one job renders in one language.
std::string_view interface_language();

// The language derived from the user's preferred display languages; computed once.
std::string_view system_language();

// The matching rules of system_language over an ordered list of language tags
// ("zh-Hant-HK", "ja_JP", ...): the first entry in one of the four languages decides,
// else "en-US".
std::string_view system_language_from(std::span<const std::string> preferred);

// The user's preferred display languages on this system, most preferred first:
// LANGUAGE (a colon-separated list), then LC_ALL, LC_MESSAGES and LANG, each without
// codeset and modifier; "C" and "POSIX" are skipped.
std::vector<std::string> preferred_ui_languages();

// ---- catalogues -------------------------------------------------------------------

enum class Catalogue { ContextMenu, Toolbar, Application, MarkdownLint };

// A parsed catalogue document (an object of languages, each an object of key to text)
// with a sorted index per language, so lookups are binary searches that allocate nothing.
class CatalogueIndex {
 public:
  explicit CatalogueIndex(nlohmann::ordered_json document);
  // Reads `source` (which must outlive the index) straight into the index when it has the
  // plain shape every catalogue has (languages of key to text); anything else goes through
  // the full parse, which stops the process on a broken document. The document is parsed
  // on its first call then.
  static std::unique_ptr<CatalogueIndex> from_source(std::string_view source, Catalogue catalogue);
  CatalogueIndex(const CatalogueIndex&) = delete;
  CatalogueIndex& operator=(const CatalogueIndex&) = delete;

  const nlohmann::ordered_json& document() const;
  // True when the index was read from its source without the JSON parser.
  bool read_plainly() const { return !source_.empty(); }

  // The text of `key` in `language`; nullptr when the language, the key or a string
  // value is missing.
  const std::string* find(std::string_view language, std::string_view key) const;
  // With the fall-back to "zh-CN" and then to the key itself.
  std::string_view text(std::string_view language, std::string_view key) const;
  // With the lint popup's fall-back: "en-US", then the text "Markdown".
  std::string_view lint_text(std::string_view language, std::string_view key) const;

 private:
  CatalogueIndex() = default;
  bool read_plain(std::string_view source);

  struct Language {
    std::string_view code;
    std::vector<std::pair<std::string_view, const std::string*>> entries;  // sorted by key
  };
  std::string_view source_;  // what document() parses when it was not parsed up front
  Catalogue catalogue_ = Catalogue::Application;
  mutable std::once_flag document_once_;
  mutable nlohmann::ordered_json document_;
  std::deque<std::string> texts_;  // the plain reading's keys and texts
  std::vector<Language> languages_;
};

// The compiled-in catalogue, parsed on first use (once, under a guard); a document that
// does not parse stops the process with a message naming the catalogue.
const CatalogueIndex& catalogue(Catalogue catalogue);

// The name used in the process-stopping message, e.g. "bundled toolbar translations".
std::string_view catalogue_label(Catalogue catalogue);

// Lookups with the fall-back to "zh-CN" and then to the key (returned as given).
std::string_view app_text(std::string_view language, std::string_view key);
std::string_view toolbar_text(std::string_view language, std::string_view key);
std::string_view context_menu_text(std::string_view language, std::string_view key);

// The text of `key` in the interface language of this moment, from the application catalogue
// unless another is named, with that catalogue's fall-back:
//   ui_text("home.title");  ui_text("status_stats", Catalogue::Toolbar);
// The key itself may come back, so keep the result no longer than the key.
std::string_view ui_text(std::string_view key, Catalogue from = Catalogue::Application);

// The Markdown lint popup's lookup: the language's text, else "en-US", else "Markdown".
std::string_view markdown_lint_text(std::string_view language, std::string_view key);

// A text that counts something: for a count of exactly one, the key's "_one" form where the
// catalogue holds one ("1 word", "2 words"); else the key's own text.
std::string_view toolbar_count_text(std::string_view language, std::string_view key, uint64_t count);
std::string_view app_count_text(std::string_view language, std::string_view key, uint64_t count);

// ---- text functions ---------------------------------------------------------------

struct Arg {
  std::string_view name;
  std::string_view value;
};

// Fills "{name}" placeholders in one left-to-right pass. The first pair with a matching
// name wins; unknown placeholders and an unclosed "{" stay as written; inserted values
// are never scanned again; there is no escape.
std::string fill_placeholders(std::string_view tmpl, std::span<const Arg> pairs);
inline std::string fill_placeholders(std::string_view tmpl, std::initializer_list<Arg> pairs) {
  return fill_placeholders(tmpl, std::span<const Arg>(pairs.begin(), pairs.size()));
}

// The interface text of an editing error; Context, Host and Unsupported append ": " and
// their detail.
std::string edit_error_text(std::string_view language, const EditWindowError& error);

// A toolbar label followed by its chord in "Ctrl+"/"Alt+"/"Shift+" form ("⌘⇧B" reads
// "Ctrl+Shift+B"); the label alone when the chord has no modifier.
std::string shortcut_text(std::string_view language, std::string_view key, std::string_view chord);

// A theme's display name: its localised name for `language`, else its "en-US" name,
// else its id. `names` is any map from language code to text (std::map, JSON object).
template <class Names>
std::string_view theme_display_name(const Names& names, std::string_view id, std::string_view language) {
  for (std::string_view code : {language, std::string_view("en-US")}) {
    auto it = names.find(std::string(code));
    if (it != names.end()) {
      if constexpr (requires { it.value(); }) {
        if (it.value().is_string()) return it.value().template get_ref<const std::string&>();
      } else {
        return std::string_view(it->second);
      }
    }
  }
  return id;
}

}  // namespace kova::i18n
