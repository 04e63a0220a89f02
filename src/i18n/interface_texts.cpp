/*
 * Picks the interface language, looks up translated texts for it and builds finished strings from
 * them. A lookup goes through catalogue(), which on first use turns one embedded JSON text into a
 * CatalogueIndex of sorted keys: PlainReader tries a quick reading, and the general parser takes
 * over when that declines. The language comes from a shared atomic setting or, when that is 0,
 * from environment variables examined once. The indexes stay alive until the process ends, so the
 * views handed out point into them, at a literal, or at the caller's own key.
 */
#include "i18n/interface_texts.h"

#include "i18n/failure_text.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

#include "common/utf8_char.h"

namespace kova::i18n {

namespace data {
// The arrays are declared without a bound, so sizeof cannot be used here and each needs its
// separate size. The readers go by that size and do not look for a terminating zero.
extern const unsigned char k_context_menu_json[];
extern const std::size_t k_context_menu_json_size;
extern const unsigned char k_toolbar_json[];
extern const std::size_t k_toolbar_json_size;
extern const unsigned char k_application_json[];
extern const std::size_t k_application_json_size;
extern const unsigned char k_markdown_lint_json[];
extern const std::size_t k_markdown_lint_json_size;
}  // namespace data

namespace {

constexpr std::string_view kFallbackLanguage = "zh-CN";

// ---- parsed catalogues ----

std::string_view source_text(Catalogue c) {
  // The view copies nothing. The arrays have static storage, which meets the rule that a source
  // must outlive the CatalogueIndex built on it.
  auto view = [](const unsigned char* p, std::size_t n) {
    return std::string_view(reinterpret_cast<const char*>(p), n);
  };
  switch (c) {
    case Catalogue::ContextMenu: return view(data::k_context_menu_json, data::k_context_menu_json_size);
    case Catalogue::Toolbar: return view(data::k_toolbar_json, data::k_toolbar_json_size);
    case Catalogue::Application: return view(data::k_application_json, data::k_application_json_size);
    case Catalogue::MarkdownLint: return view(data::k_markdown_lint_json, data::k_markdown_lint_json_size);
  }
  return {};
}

// Both texts are printed with an explicit length because a string_view need not end in a zero
// byte. The flush comes before abort(), which is not required to write out buffered streams.
[[noreturn]] void stop(Catalogue c, std::string_view error) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(catalogue_label(c).size()), catalogue_label(c).data(),
               static_cast<int>(error.size()), error.data());
  std::fflush(stderr);
  std::abort();
}

nlohmann::ordered_json parse_document(std::string_view source, Catalogue c) {
  nlohmann::ordered_json document;
  try {
    document = nlohmann::ordered_json::parse(source);
  } catch (const nlohmann::json::exception& e) {
    stop(c, e.what());
  }
  // Valid JSON can still be an array or a plain value, and the CatalogueIndex constructor would
  // turn that into an empty index whose lookups just echo their keys. Stopping here makes a wrong
  // document visible.
  if (!document.is_object()) stop(c, "the document is not a JSON object");
  return document;
}

// ---- the plain reading ----
// The catalogues are an object of languages, each an object of key to text. Read as such
// they index in a fraction of a general parse (the application catalogue's parse was most
// of the time its first interface text waited for). The reader takes exactly what the JSON
// parser takes for that shape and nothing else: any other value, a duplicate language, a
// broken escape, a control character or ill-formed UTF-8 sends the whole text to the parser.

struct PlainReader {
  std::string_view in;
  // Stays at or below in.size(): each advance follows a check that the bytes are there. hex4() and
  // the surrogate test rely on this, since in.size() - at would wrap around otherwise.
  std::size_t at = 0;
  std::deque<std::string>& store;

  bool end() const { return at >= in.size(); }
  // Needs !end() from the caller. The cast makes bytes from 0x80 up compare as 128 to 255 even
  // where char is signed, which the range tests in string() depend on.
  unsigned char peek() const { return static_cast<unsigned char>(in[at]); }
  void skip_space() {
    while (!end() && (in[at] == ' ' || in[at] == '\t' || in[at] == '\n' || in[at] == '\r')) ++at;
  }
  // Skips white space even when it then fails, but leaves any other character in place, so a
  // caller can try ',' and then '}' on the same spot. After an opening quote nothing calls this,
  // so spaces inside a string are kept.
  bool take(char c) {
    skip_space();
    if (end() || in[at] != c) return false;
    ++at;
    return true;
  }
  bool next_is(char c) {
    skip_space();
    return !end() && in[at] == c;
  }

  // The length of the well-formed UTF-8 sequence at `at` (a lead byte of 0x80 or more), or 0.
  std::size_t utf8_length() const {
    // Reads past the end as 0, which is no continuation byte, so a sequence cut off by the end of
    // the text yields length 0 without a separate bounds check.
    auto byte = [&](std::size_t i) -> unsigned { return at + i < in.size() ? static_cast<unsigned char>(in[at + i]) : 0u; };
    auto cont = [&](std::size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) { return byte(i) >= lo && byte(i) <= hi; };
    const unsigned b = byte(0);
    // The narrowed second-byte ranges below reject what a plain bit-pattern test would let
    // through: overlong forms after 0xE0 and 0xF0, surrogates after 0xED, and values above
    // U+10FFFF after 0xF4. The leads 0xC0, 0xC1 and 0xF5 upwards match no case and give 0.
    if (b >= 0xC2 && b <= 0xDF) return cont(1) ? 2 : 0;
    if (b == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) return cont(1) && cont(2) ? 3 : 0;
    if (b == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (b == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (b >= 0xF1 && b <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (b == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
  }

  // Reads exactly four digits, most significant first: "00e9" goes 0x0, 0x0, 0xE, 0xE9. On a bad
  // digit `at` has already moved, which does no harm because a failure abandons the whole plain
  // reading.
  bool hex4(unsigned& out) {
    if (in.size() - at < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = in[at++];
      out <<= 4;
      if (c >= '0' && c <= '9') out |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') out |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') out |= static_cast<unsigned>(c - 'A' + 10);
      else return false;
    }
    return true;
  }

  // A string; `view` is the text in the source when it has no escapes, else it is in `owned`.
  bool string(std::string_view& view, std::string& owned, bool& escaped) {
    if (!take('"')) return false;
    const std::size_t start = at;
    escaped = false;
    while (true) {
      // Running out of text before the closing quote is a failure, not the end of the string.
      if (end()) return false;
      const unsigned char c = peek();
      if (c == '"') break;
      if (c < 0x20) return false;
      if (c >= 0x80) {
        const std::size_t n = utf8_length();
        if (n == 0) return false;
        // Until the first escape nothing is copied, as the result can be a slice of the source.
        // Afterwards every piece has to be appended to `owned`, here and for single characters
        // below.
        if (escaped) owned.append(in.substr(at, n));
        at += n;
        continue;
      }
      if (c != '\\') {
        if (escaped) owned += static_cast<char>(c);
        ++at;
        continue;
      }
      // The first escape switches from slicing to copying, and the run read so far must be carried
      // over. For a\nb in the source, `owned` becomes "a" here, gains a line feed in the switch,
      // and then "b" from the loop.
      if (!escaped) {
        escaped = true;
        owned.assign(in.substr(start, at - start));
      }
      ++at;
      if (end()) return false;
      const char e = in[at++];
      switch (e) {
        case '"': owned += '"'; break;
        case '\\': owned += '\\'; break;
        case '/': owned += '/'; break;
        case 'b': owned += '\b'; break;
        case 'f': owned += '\f'; break;
        case 'n': owned += '\n'; break;
        case 'r': owned += '\r'; break;
        case 't': owned += '\t'; break;
        case 'u': {
          unsigned cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            unsigned low = 0;
            if (in.size() - at < 2 || in[at] != '\\' || in[at + 1] != 'u') return false;
            at += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          char bytes[4];
          owned.append(bytes, utf8::put(static_cast<char32_t>(cp), bytes));
          break;
        }
        default: return false;
      }
    }
    if (!escaped) view = in.substr(start, at - start);
    ++at;  // the closing quote
    return true;
  }

  // A key: kept in the source when it can be, else in the store.
  bool key(std::string_view& out) {
    std::string owned;
    bool escaped = false;
    if (!string(out, owned, escaped)) return false;
    // A std::deque does not move its elements when it grows at the end, so this view stays valid
    // while later keys and texts are added. A std::vector would break short strings stored inside
    // their own objects.
    if (escaped) out = store.emplace_back(std::move(owned));
    return true;
  }

  // A text: always in the store, as the index hands out std::string pointers.
  bool text(const std::string*& out) {
    std::string owned;
    std::string_view view;
    bool escaped = false;
    if (!string(view, owned, escaped)) return false;
    out = escaped ? &store.emplace_back(std::move(owned)) : &store.emplace_back(view);
    return true;
  }
};

}  // namespace

// Returns true only if the whole source was consumed. A false result may leave languages_ and
// texts_ partly filled, so the object must then be thrown away, as from_source does.
bool CatalogueIndex::read_plain(std::string_view source) {
  PlainReader r{source, 0, texts_};
  if (!r.take('{')) return false;
  if (!r.next_is('}')) {
    while (true) {
      Language language;
      if (!r.key(language.code) || !r.take(':') || !r.take('{')) return false;
      for (const Language& l : languages_) {
        if (l.code == language.code) return false;  // the parser keeps the last one only
      }
      if (!r.next_is('}')) {
        while (true) {
          std::string_view key;
          const std::string* value = nullptr;
          if (!r.key(key) || !r.take(':') || !r.text(value)) return false;
          language.entries.emplace_back(key, value);
          // After a comma another key is required, so a trailing comma such as {"a":"b",} fails in
          // key() and the text goes to the parser.
          if (r.take(',')) continue;
          break;
        }
      }
      if (!r.take('}')) return false;
      // A key given twice keeps its last text, as the parser does.
      std::stable_sort(language.entries.begin(), language.entries.end(),
                       [](const auto& x, const auto& y) { return x.first < y.first; });
      auto& e = language.entries;
      std::size_t kept = 0;
      for (std::size_t i = 0; i < e.size(); ++i) {
        // The stable sort leaves equal keys in source order, so skipping each entry whose
        // successor has the same key keeps the last. With a:1, a:2, b:3 the first is skipped, the
        // others move to slots 0 and 1, and `kept` ends at 2.
        if (i + 1 < e.size() && e[i + 1].first == e[i].first) continue;
        e[kept++] = e[i];
      }
      e.resize(kept);
      languages_.push_back(std::move(language));
      if (r.take(',')) continue;
      break;
    }
  }
  if (!r.take('}')) return false;
  // Only white space may follow the closing brace; anything else makes the reading fail.
  r.skip_space();
  return r.end();
}

std::unique_ptr<CatalogueIndex> CatalogueIndex::from_source(std::string_view source, Catalogue catalogue) {
  // The default constructor is private, so std::make_unique cannot call it and a plain new is
  // used.
  std::unique_ptr<CatalogueIndex> index(new CatalogueIndex());
  if (index->read_plain(source)) {
    // Set only after a successful plain reading, because a non-empty source_ is what tells
    // read_plainly() and document() that the JSON parser has not run.
    index->source_ = source;
    index->catalogue_ = catalogue;
    return index;
  }
  return std::make_unique<CatalogueIndex>(parse_document(source, catalogue));
}

// After a plain reading the document is built here on demand, and the entries are unaffected since
// they point at texts_ or the source. After a full parse source_ is empty and document_ must stay
// untouched, because the entries then point into it.
const nlohmann::ordered_json& CatalogueIndex::document() const {
  std::call_once(document_once_, [&] {
    if (!source_.empty()) document_ = parse_document(source_, catalogue_);
  });
  return document_;
}

namespace {

std::unique_ptr<CatalogueIndex> parse(Catalogue c) { return CatalogueIndex::from_source(source_text(c), c); }

// ---- interface language ----

// 0 follows the system; 1..4 are kLanguages[0..3].
std::atomic<int> g_setting{0};

// Also turns '_' into '-', so the POSIX form "zh_TW" and the tag "zh-TW" both become "zh-tw" and
// need one set of comparisons.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (ch == '_') ch = '-';
  }
  return out;
}

// substr() clamps its length, so an `s` shorter than the prefix simply compares unequal.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// "zh_TW.UTF-8@euro" -> "zh_TW"; "C" and "POSIX" -> "".
std::string locale_language(std::string_view value) {
  value = value.substr(0, value.find_first_of(".@"));
  if (value == "C" || value == "POSIX") return {};
  return std::string(value);
}

}  // namespace

bool is_language(std::string_view code) {
  return std::find(kLanguages.begin(), kLanguages.end(), code) != kLanguages.end();
}

void set_interface_language(std::string_view setting_value) {
  // A value that matches no code leaves 0, the system language. "en-US" sits at position 2 and is
  // stored as 3, which interface_language() maps back by subtracting 1.
  int index = 0;
  for (std::size_t i = 0; i < kLanguages.size(); ++i) {
    if (kLanguages[i] == setting_value) index = static_cast<int>(i) + 1;
  }
  g_setting.store(index, std::memory_order_relaxed);
}

std::string_view interface_language() {
  const int index = g_setting.load(std::memory_order_relaxed);
  if (index > 0) return kLanguages[static_cast<std::size_t>(index - 1)];
  return system_language();
}

std::string_view system_language() {
  // Later changes to the environment have no effect. Caching a view is sound because
  // system_language_from returns string literals, not parts of the local list that dies with the
  // lambda.
  static const std::string_view cached = [] {
    const std::vector<std::string> preferred = preferred_ui_languages();
    return system_language_from(preferred);
  }();
  return cached;
}

std::string_view system_language_from(std::span<const std::string> preferred) {
  for (const std::string& raw : preferred) {
    const std::string tag = ascii_lower(raw);
    if (tag.empty()) continue;
    // Has to precede the general "zh-" test, which would claim these tags as well. "zh_Hant_HK"
    // becomes "zh-hant-hk" and gives "zh-TW", while "zh-SG" passes this test and gives "zh-CN".
    if (starts_with(tag, "zh-hant") || starts_with(tag, "zh-tw") || starts_with(tag, "zh-hk") ||
        starts_with(tag, "zh-mo")) {
      return "zh-TW";
    }
    // The bare code is compared whole and the longer form with its hyphen, so a tag that merely
    // begins with the same letters is not taken. A tag in another language matches nothing and the
    // next one is tried: "fr-FR", "ja" gives "ja-JP".
    if (tag == "zh" || starts_with(tag, "zh-")) return "zh-CN";
    if (tag == "ja" || starts_with(tag, "ja-")) return "ja-JP";
    if (tag == "en" || starts_with(tag, "en-")) return "en-US";
  }
  return "en-US";
}

std::vector<std::string> preferred_ui_languages() {
  std::vector<std::string> out;
  auto add = [&](std::string_view value) {
    std::string tag = locale_language(value);
    if (!tag.empty()) out.push_back(std::move(tag));
  };
  if (const char* language = std::getenv("LANGUAGE")) {
    std::string_view rest(language);
    // "ja_JP::en" adds "ja_JP", then an empty part that add() drops, then "en". Without a colon
    // the remainder is the last entry; a trailing colon leaves `rest` empty and ends the loop.
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      add(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* value = std::getenv(name)) add(value);
  }
  return out;
}

// ---- catalogues ----

CatalogueIndex::CatalogueIndex(nlohmann::ordered_json document) : document_(std::move(document)) {
  // The index stores views and pointers into document_, so it is built from the member after the
  // move and not from the parameter.
  if (!document_.is_object()) return;
  for (auto it = document_.begin(); it != document_.end(); ++it) {
    if (!it.value().is_object()) continue;
    Language language;
    language.code = it.key();
    for (auto e = it.value().begin(); e != it.value().end(); ++e) {
      if (!e.value().is_string()) continue;  // falls through to "zh-CN" at lookup
      language.entries.emplace_back(e.key(), &e.value().get_ref<const std::string&>());
    }
    std::stable_sort(language.entries.begin(), language.entries.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    languages_.push_back(std::move(language));
  }
}

const std::string* CatalogueIndex::find(std::string_view language, std::string_view key) const {
  for (const Language& l : languages_) {
    // Codes are unique within an index, so once the language matches, a missing key is a final
    // nullptr. The binary search needs the entries sorted by the same byte order used when they
    // were filled.
    if (l.code != language) continue;
    auto it = std::lower_bound(l.entries.begin(), l.entries.end(), key,
                               [](const auto& entry, std::string_view k) { return entry.first < k; });
    if (it == l.entries.end() || it->first != key) return nullptr;
    return it->second;
  }
  return nullptr;
}

std::string_view CatalogueIndex::text(std::string_view language, std::string_view key) const {
  if (const std::string* t = find(language, key)) return *t;
  if (const std::string* t = find(kFallbackLanguage, key)) return *t;
  return key;
}

std::string_view CatalogueIndex::lint_text(std::string_view language, std::string_view key) const {
  if (const std::string* t = find(language, key)) return *t;
  if (const std::string* t = find("en-US", key)) return *t;
  return "Markdown";
}

const CatalogueIndex& catalogue(Catalogue c) {
  // One guard per catalogue: a catalogue that is never consulted is never parsed.
  static std::once_flag flags[4];
  // Allocated once and never deleted, so texts handed out stay valid even while other static
  // objects are being destroyed at exit.
  static auto& indexes = *new std::array<std::unique_ptr<CatalogueIndex>, 4>;
  // The enumerator's value is the slot, so a new Catalogue value needs both arrays enlarged and a
  // case in source_text and catalogue_label.
  const auto i = static_cast<std::size_t>(c);
  std::call_once(flags[i], [&] { indexes[i] = parse(c); });
  return *indexes[i];
}

std::string_view catalogue_label(Catalogue catalogue) {
  switch (catalogue) {
    case Catalogue::ContextMenu: return "bundled context menu translations";
    case Catalogue::Toolbar: return "bundled toolbar translations";
    case Catalogue::Application: return "bundled application translations";
    case Catalogue::MarkdownLint: return "bundled Markdown lint translations";
  }
  return {};
}

std::string_view app_text(std::string_view language, std::string_view key) {
  return catalogue(Catalogue::Application).text(language, key);
}

std::string_view toolbar_text(std::string_view language, std::string_view key) {
  return catalogue(Catalogue::Toolbar).text(language, key);
}

std::string_view context_menu_text(std::string_view language, std::string_view key) {
  return catalogue(Catalogue::ContextMenu).text(language, key);
}

namespace {

std::string_view count_text(Catalogue which, std::string_view language, std::string_view key, uint64_t count) {
  const CatalogueIndex& index = catalogue(which);
  if (count == 1) {
    const std::string one = std::string(key) + "_one";
    // Checking both languages first guarantees that text() finds an entry. Otherwise it would
    // return its key argument, here the local `one`, and the view would outlive that string. The
    // second code must therefore stay equal to kFallbackLanguage.
    if (index.find(language, one) || index.find("zh-CN", one)) return index.text(language, one);
  }
  return index.text(language, key);
}

}  // namespace

std::string_view toolbar_count_text(std::string_view language, std::string_view key, uint64_t count) {
  return count_text(Catalogue::Toolbar, language, key, count);
}

std::string_view app_count_text(std::string_view language, std::string_view key, uint64_t count) {
  return count_text(Catalogue::Application, language, key, count);
}

std::string_view markdown_lint_text(std::string_view language, std::string_view key) {
  return catalogue(Catalogue::MarkdownLint).lint_text(language, key);
}

std::string_view ui_text(std::string_view key, Catalogue from) {
  const std::string_view language = interface_language();
  // The lint catalogue has its own order of fall-backs, so it cannot share the general text()
  // call.
  if (from == Catalogue::MarkdownLint) return markdown_lint_text(language, key);
  return catalogue(from).text(language, key);
}

// ---- text functions ----

std::string fill_placeholders(std::string_view tmpl, std::span<const Arg> pairs) {
  std::string out;
  out.reserve(tmpl.size());
  std::size_t pos = 0;
  while (pos < tmpl.size()) {
    const std::size_t open = tmpl.find('{', pos);
    if (open == std::string_view::npos) break;
    out.append(tmpl.substr(pos, open - pos));
    const std::size_t close = tmpl.find('}', open + 1);
    if (close == std::string_view::npos) {
      // The text before the brace has already been appended, so the tail must start at the brace.
      // With name = Ann, "Hi {name}{" yields "Hi Ann" in the loop, and the last "{" is added after
      // it.
      pos = open;
      break;
    }
    // The name runs to the first closing brace and may itself hold an opening one: in "{{x}" it is
    // "{x", so a pair named "x" does not match and the four characters are copied as written.
    const std::string_view name = tmpl.substr(open + 1, close - open - 1);
    const auto match = std::find_if(pairs.begin(), pairs.end(), [&](const Arg& a) { return a.name == name; });
    if (match != pairs.end()) {
      out.append(match->value);
    } else {
      out.append(tmpl.substr(open, close - open + 1));
    }
    pos = close + 1;
  }
  if (pos < tmpl.size()) out.append(tmpl.substr(pos));
  return out;
}

std::string edit_error_text(std::string_view language, const EditWindowError& error) {
  using Kind = EditWindowError::Kind;
  std::string_view key;
  bool with_detail = false;
  switch (error.kind) {
    case Kind::Range: key = "error_range"; break;
    case Kind::Utf8: key = "error_utf8"; break;
    case Kind::Context: key = "error_context"; with_detail = true; break;
    case Kind::Stale: key = "error_stale"; break;
    case Kind::ReadOnly: key = "error_readonly"; break;
    case Kind::Busy: key = "error_busy"; break;
    case Kind::Detached: key = "error_detached"; break;
    case Kind::Host: key = "error_host"; with_detail = true; break;
    case Kind::Unsupported: key = "error_unsupported"; with_detail = true; break;
  }
  std::string text(toolbar_text(language, key));
  if (with_detail) {
    text += ": ";
    // The detail is the lower layer's text; a catalogue text reads in the language too.
    text += session_text(language, error.detail);
  }
  return text;
}

std::string shortcut_text(std::string_view language, std::string_view key, std::string_view chord) {
  const std::string_view label = toolbar_text(language, key);
  std::size_t start = chord.find("\u2318");
  // find() gives npos, the largest value, for a missing text, so the minimum picks whichever
  // modifier is present, or the earlier of two. What stands before it in the chord is dropped.
  if (start == std::string_view::npos) start = std::min(chord.find("Ctrl+"), chord.find("Alt+"));
  if (start == std::string_view::npos) return std::string(label);
  std::string converted(chord.substr(start));
  auto replace_all = [&](std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = converted.find(from, at)) != std::string::npos) {
      converted.replace(at, from.size(), to);
      // Continues behind the inserted text, so a replacement is not searched again.
      at += to.size();
    }
  };
  replace_all("\u2318\u2325", "Ctrl+Alt+");
  replace_all("\u2318\u21e7", "Ctrl+Shift+");
  replace_all("\u2318", "Ctrl+");
  replace_all("\u21e7", "Shift+");
  std::string out(label);
  out += ' ';
  out += converted;
  return out;
}

}  // namespace kova::i18n
