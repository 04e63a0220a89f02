/*
 * Sorts error texts and codes from the operating system, libcurl and SQLite into a small set of
 * failures, and words a failure in the interface language. Two constant tables carry the data: the
 * first leads from a source and code, or from a text, to a failure, and the second from that
 * failure to a catalogue key. A text that is not recognised gives nullopt, so the caller can tell
 * it apart from a translated one. Nothing is remembered between calls.
 */
#include "i18n/engine_failures.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <system_error>

#include "i18n/interface_texts.h"

namespace kova::i18n {

namespace {

using enum EngineFailure;
using enum EngineSource;

// Network codes are libcurl's, database codes SQLite's primary result codes; the texts are
// what curl_easy_strerror and sqlite3_errstr write for them.
constexpr std::array<EngineCode, 25> kCodes = {{
    {System, ENOENT, "", NotFound},
    {System, EACCES, "", PermissionDenied},
    {System, EPERM, "", PermissionDenied},
    {System, EROFS, "", ReadOnlyFileSystem},
    {System, ENOSPC, "", NoSpace},
    {System, EDQUOT, "", NoSpace},
    {System, ENOTDIR, "", NotADirectory},
    {System, EISDIR, "", IsADirectory},
    {System, ENAMETOOLONG, "", NameTooLong},
    {System, ECONNREFUSED, "", CannotConnect},
    {System, EHOSTUNREACH, "", CannotConnect},
    {System, ENETUNREACH, "", CannotConnect},
    {System, ETIMEDOUT, "", TimedOut},
    {Network, 5, "Couldn't resolve proxy name", CannotResolveHost},
    {Network, 6, "Couldn't resolve host name", CannotResolveHost},
    {Network, 7, "Couldn't connect to server", CannotConnect},
    {Network, 28, "Timeout was reached", TimedOut},
    {Database, 3, "access permission denied", PermissionDenied},
    {Database, 5, "database is locked", DatabaseLocked},
    {Database, 6, "database table is locked", DatabaseLocked},
    {Database, 8, "attempt to write a readonly database", ReadOnlyDatabase},
    {Database, 13, "database or disk is full", NoSpace},
    {Database, 14, "unable to open database file", NotADatabase},
    {Database, 26, "file is not a database", NotADatabase},
    // Older SQLite's text for the same code.
    {Database, 26, "file is encrypted or is not a database", NotADatabase},
}};

// Each key names the place ("{place}"); the same key with ".bare" is the form without one, and
// with ".file" (where `file_form` is set) the form that names a file's path.
struct Keys {
  EngineFailure failure;
  std::string_view key;
  bool file_form = false;
};
// Every failure used in kCodes needs a row here: without one, failure_key returns an empty key and
// file_failure_text_of returns nullopt.
constexpr std::array<Keys, 13> kKeys = {{
    {NotFound, "failure.notFound", true},
    {PermissionDenied, "failure.permissionDenied", true},
    {ReadOnlyFileSystem, "failure.readOnlyFileSystem"},
    {NoSpace, "failure.noSpace"},
    {NotADirectory, "failure.notADirectory"},
    {IsADirectory, "failure.isADirectory"},
    {NameTooLong, "failure.nameTooLong"},
    {CannotConnect, "failure.cannotConnect"},
    {CannotResolveHost, "failure.cannotResolveHost"},
    {TimedOut, "failure.timedOut"},
    {DatabaseLocked, "failure.databaseLocked"},
    {ReadOnlyDatabase, "failure.readOnlyDatabase"},
    {NotADatabase, "failure.notADatabase"},
}};

// "… (os error N)" → N.
std::optional<int> os_error_code(std::string_view text) {
  constexpr std::string_view kOpen = " (os error ";
  if (!text.ends_with(')')) return std::nullopt;
  // The last marker counts, so "a (os error 5): b (os error 2)" gives 2.
  const size_t at = text.rfind(kOpen);
  if (at == std::string_view::npos) return std::nullopt;
  const char* first = text.data() + at + kOpen.size();
  const char* last = text.data() + text.size() - 1;
  int code = 0;
  auto [end, ec] = std::from_chars(first, last, code);
  // Parsing must stop exactly at the closing bracket: "2x" leaves `end` short of it, while no
  // digits or a number too big for int sets `ec`.
  if (ec != std::errc() || end != last) return std::nullopt;
  return code;
}

}  // namespace

std::span<const EngineCode> engine_codes() { return kCodes; }

// The source has to match too, since numbers overlap: 5 is CannotResolveHost for Network but
// DatabaseLocked for Database.
std::optional<EngineFailure> failure_of(EngineSource source, int code) {
  for (const EngineCode& c : kCodes)
    if (c.source == source && c.code == code) return c.failure;
  return std::nullopt;
}

std::string failure_key(EngineFailure failure, bool with_place) {
  for (const Keys& k : kKeys)
    if (k.failure == failure) return with_place ? std::string(k.key) : std::string(k.key) + ".bare";
  return {};
}

std::optional<EngineFailure> recognise_engine_text(std::string_view text) {
  // A code in the text settles the answer: if it is not in the table, the result is nullopt and
  // the wording is not tried.
  if (auto code = os_error_code(text)) return failure_of(System, *code);
  for (const EngineCode& c : kCodes) {
    // These texts must match whole; a prefix such as "sync: " before "database is locked" stops
    // the match.
    if (c.source != System && text == c.text) return c.failure;
  }
  // The C library's own text, alone or after a caller's "…: ".
  for (const EngineCode& c : kCodes) {
    if (c.source != System) continue;
    const std::string words = std::system_category().message(c.code);
    // The ": " is part of the match, so a sentence that merely ends in the same words is not taken
    // for the error.
    if (text == words || (text.ends_with(": " + words))) return c.failure;
  }
  return std::nullopt;
}

// The comparison uses the zh-CN wording whatever language is shown later, so a lower layer's text
// is recognised only if it was made in zh-CN.
std::optional<EngineFailure> recognise_failure_text(std::string_view text) {
  if (auto failure = recognise_engine_text(text)) return failure;
  // A lower layer that already put the failure in the catalogue's words, without a place.
  for (const Keys& k : kKeys)
    if (text == app_text("zh-CN", std::string(k.key) + ".bare")) return k.failure;
  return std::nullopt;
}

std::optional<std::string> file_failure_text_of(std::string_view language, std::string_view text,
                                                std::string_view path) {
  const auto failure = recognise_failure_text(text);
  if (!failure || path.empty()) return std::nullopt;
  for (const Keys& k : kKeys) {
    if (k.failure != *failure) continue;
    // NotFound becomes "failure.notFound.file", while NoSpace has no file form and uses
    // "failure.noSpace"; either way the path fills {place}.
    const std::string key = k.file_form ? std::string(k.key) + ".file" : std::string(k.key);
    return fill_placeholders(app_text(language, key), {{"place", path}});
  }
  return std::nullopt;
}

std::optional<std::string> engine_failure_text(std::string_view language, std::string_view text,
                                               std::string_view place) {
  // Only engine wording is accepted here, unlike file_failure_text_of: a text already in the
  // catalogue's words gives nullopt.
  const auto failure = recognise_engine_text(text);
  if (!failure) return std::nullopt;
  const std::string key = failure_key(*failure, !place.empty());
  if (place.empty()) return std::string(app_text(language, key));
  return fill_placeholders(app_text(language, key), {{"place", place}});
}

}  // namespace kova::i18n
