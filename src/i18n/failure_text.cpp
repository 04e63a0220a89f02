/*
 * Puts a Chinese text written by a lower layer into the interface language by finding the
 * catalogue key behind it and filling that key's text in the target language. The search tries
 * whole texts, then templates, then engine failures, and gives the text back unchanged when
 * nothing fits. What a placeholder captured goes through the same search, so a reason nested in a
 * failure is put into the language too. The reverse index behind the search is built once, on
 * first use, and is only read afterwards.
 */
#include "i18n/failure_text.h"

#include <algorithm>
#include <vector>

#include "i18n/engine_failures.h"
#include "i18n/interface_texts.h"

namespace kova::i18n {

namespace {

// The application keys by their "zh-CN" text: texts without placeholders, and templates
// matched piece by piece (the fixed pieces in order, each placeholder taking what lies between).
struct ChineseIndex {
  // The views here and in the templates point into the catalogue's document, so they hold only
  // while that document stays in place unchanged.
  std::vector<std::pair<std::string_view, std::string_view>> exact;  // text, key; sorted
  struct Template {
    std::string_view key;
    std::vector<std::string_view> pieces;  // fixed text around the placeholders: names + 1
    std::vector<std::string_view> names;
    // Bytes, not characters: the fullwidth colon is three bytes in UTF-8, so a template with
    // nothing else fixed counts 3 and falls under the limit of 6 in chinese_index.
    size_t fixed = 0;  // bytes of fixed text
  };
  std::vector<Template> templates;  // most fixed text first
};

// Splits "a{x}b{y}" into pieces "a", "b", "" and names "x", "y"; false without placeholders.
bool split_template(std::string_view text, ChineseIndex::Template& out) {
  size_t at = 0;
  while (true) {
    const size_t open = text.find('{', at);
    // A "{" without a closing "}" ends the loop too, and the rest of the text becomes the last
    // fixed piece.
    const size_t close = open == std::string_view::npos ? open : text.find('}', open);
    if (close == std::string_view::npos) break;
    out.pieces.push_back(text.substr(at, open - at));
    out.names.push_back(text.substr(open + 1, close - open - 1));
    at = close + 1;
  }
  out.pieces.push_back(text.substr(at));
  for (std::string_view piece : out.pieces) out.fixed += piece.size();
  return !out.names.empty();
}

// The placeholders' values when `text` is the template filled in, each value non-empty.
bool match_template(const ChineseIndex::Template& t, std::string_view text, std::vector<std::string_view>& values) {
  values.clear();
  if (!text.starts_with(t.pieces.front())) return false;
  size_t at = t.pieces.front().size();
  for (size_t i = 1; i < t.pieces.size(); ++i) {
    const std::string_view piece = t.pieces[i];
    const bool last = i + 1 == t.pieces.size();
    size_t found;
    if (last) {
      // The last piece is anchored at the end, so the value before it may contain the same
      // characters. The `+ 1` demands a non-empty value: "a{x}b" on "ab" needs 1 + 1 + 1 = 3 bytes
      // and has 2.
      if (text.size() < at + 1 + piece.size() || !text.ends_with(piece)) return false;
      found = text.size() - piece.size();
    } else {
      // Searching from `at + 1` keeps the value at least one byte long. The first occurrence
      // leaves the most text for later pieces, so no other split needs trying: "a{x}b{y}" on
      // "a1b2" finds "b" at 2 and takes "1".
      found = piece.empty() ? std::string_view::npos : text.find(piece, at + 1);
      if (found == std::string_view::npos) return false;
    }
    values.push_back(text.substr(at, found - at));
    at = found + piece.size();
  }
  return true;
}

const ChineseIndex& chinese_index() {
  // Allocated and never deleted, so no destructor runs at exit; the initialiser runs once even
  // when several threads arrive together.
  static const ChineseIndex& index = *new ChineseIndex([] {
    ChineseIndex built;
    const auto& texts = catalogue(Catalogue::Application).document().at("zh-CN");
    for (auto it = texts.begin(); it != texts.end(); ++it) {
      if (!it.value().is_string() || it.key() == "app.raw") continue;
      const std::string_view key = it.key();
      const std::string_view text = it.value().get_ref<const std::string&>();
      ChineseIndex::Template t;
      t.key = key;
      if (!split_template(text, t)) {
        built.exact.emplace_back(text, key);
        continue;
      }
      // Only enough fixed text identifies a template ("{name}：{reason}" would match anything).
      if (t.fixed < 6) continue;
      bool adjacent = false;  // two placeholders with nothing between cannot be told apart
      for (size_t i = 1; i + 1 < t.pieces.size(); ++i) adjacent = adjacent || t.pieces[i].empty();
      if (!adjacent) built.templates.push_back(std::move(t));
    }
    // lower_bound needs this order. The sort is stable, so when two keys share one Chinese text,
    // the one the document lists first is found.
    std::stable_sort(built.exact.begin(), built.exact.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // The first template that matches wins, so the more specific ones must come before those with
    // little fixed text.
    std::stable_sort(built.templates.begin(), built.templates.end(),
                     [](const auto& a, const auto& b) { return a.fixed > b.fixed; });
    return built;
  }());
  return index;
}

}  // namespace

std::string session_text(std::string_view language, std::string_view text) {
  // The session's texts are application keys like any other: the catalogue finds them.
  return interface_text_of(language, text);
}

std::string interface_text_of(std::string_view language, std::string_view chinese) {
  const ChineseIndex& index = chinese_index();
  const auto exact = std::lower_bound(index.exact.begin(), index.exact.end(), chinese,
                                      [](const auto& entry, std::string_view text) { return entry.first < text; });
  if (exact != index.exact.end() && exact->first == chinese) return std::string(app_text(language, exact->second));
  std::vector<std::string_view> values;
  for (const auto& t : index.templates) {
    if (!match_template(t, chinese, values)) continue;
    std::vector<std::string> inner;
    inner.reserve(values.size());
    // The recursion ends because each value is shorter than the text it came from: an indexed
    // template has at least 6 fixed bytes.
    for (std::string_view v : values) inner.push_back(session_text(language, v));
    std::vector<Arg> args;
    for (size_t i = 0; i < inner.size(); ++i) args.push_back({t.names[i], inner[i]});
    return fill_placeholders(app_text(language, t.key), args);
  }
  // Tried after the catalogue because an engine text is recognised by its ending alone: a sentence
  // that closes with "Permission denied (os error 13)" would otherwise lose its beginning.
  if (auto shown = engine_failure_text(language, chinese, {})) return *shown;
  return std::string(chinese);
}

std::string catalogue_text(std::string_view language, const CatalogueRef& failure) {
  std::vector<std::string> values;
  values.reserve(failure.args.size());
  // A value that is neither a key nor a reason stays verbatim, so a file name that happens to
  // equal a catalogue text is not translated.
  for (const auto& a : failure.args) {
    if (!a.key.empty()) values.emplace_back(app_text(language, a.key));
    else if (a.name == "reason" || a.name == "error") values.push_back(interface_text_of(language, a.text));
    else values.push_back(a.text);
  }
  std::vector<Arg> args;
  args.reserve(values.size());
  for (size_t i = 0; i < values.size(); ++i) args.push_back({failure.args[i].name, values[i]});
  return fill_placeholders(app_text(language, failure.key), args);
}

namespace {

// A Host error's own words in `language`.
std::string host_detail_text(std::string_view language, const EditWindowError& error) {
  // The key names the sentence directly, while the search by text depends on the wording still
  // matching the "zh-CN" entry.
  if (!error.catalogue.empty()) return catalogue_text(language, error.catalogue);
  return session_text(language, error.detail);
}

}  // namespace

// Only whole texts count: a filled-in template gives false although interface_text_of could
// translate it.
bool is_catalogue_text(std::string_view chinese) {
  const ChineseIndex& index = chinese_index();
  const auto exact = std::lower_bound(index.exact.begin(), index.exact.end(), chinese,
                                      [](const auto& entry, std::string_view text) { return entry.first < text; });
  return exact != index.exact.end() && exact->first == chinese;
}

std::string failure_reason(std::string_view language, const EditWindowError& error) {
  if (error.kind == EditWindowError::Kind::Host) return host_detail_text(language, error);
  return localized_error_text(language, error);
}

std::string localized_error_text(std::string_view language, const EditWindowError& error) {
  // Works on a copy, so the caller's error keeps its original detail for records.
  EditWindowError shown = error;
  shown.detail = error.kind == EditWindowError::Kind::Host ? host_detail_text(language, error)
                                                           : session_text(language, error.detail);
  return edit_error_text(language, shown);
}

std::string shown_text(std::string_view language, std::string_view text) {
  // Without this return, an engine text such as "database is locked" would be reworded in Chinese
  // as well.
  if (language == "zh-CN") return std::string(text);
  return interface_text_of(language, text);
}

std::string message_text(std::string_view language, const LocalizedMessage& failure) {
  if (failure.key() == "app.raw" && failure.cause() == nullptr) {
    // Rendering comes first because it can name the message's "place", which the search by text
    // does not know. The "app.raw" template is the same in every language, so a difference from
    // the written text means an engine failure was recognised.
    const std::string shown = i18n_message::render(failure, language);
    if (shown != failure.to_zh_cn_text()) return shown;  // an engine failure, in the catalogue's words
    return interface_text_of(language, shown);
  }
  return i18n_message::render(failure, language);
}

std::string file_failure_text(std::string_view language, std::string_view file_name, const EditWindowError& error) {
  return fill_placeholders(app_text(language, "document.failure"),
                           {{"name", std::string(file_name)}, {"reason", failure_reason(language, error)}});
}

std::string open_failure_text(std::string_view language, const std::filesystem::path& path,
                              const EditWindowError& error) {
  // The detail is tried even when the error carries a key, because the listed failure's sentence
  // can name the whole path.
  if (error.kind == EditWindowError::Kind::Host)
    if (auto text = file_failure_text_of(language, error.detail, path.string())) return *text;
  // A path that ends in a separator, such as "/home/a/", has an empty filename; the whole path is
  // shown then.
  const std::string name = path.filename().string();
  return file_failure_text(language, name.empty() ? path.string() : name, error);
}

}  // namespace kova::i18n
