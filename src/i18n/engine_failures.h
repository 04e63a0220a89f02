// The common failures of the system, the network and the database as a person reads them.
// Lower layers pass these failures on as the engine's own text ("Not a directory (os error 20)",
// "Couldn't connect to server", "database is locked"); what the interface shows is the
// catalogue's text of what happened, naming where when the caller knows it.
//
//   engine_failure_text("en-US", "Is a directory (os error 21)", "/tmp/out.html");
//   // "/tmp/out.html is a folder, not a file."
//   engine_failure_text("ja-JP", "database is locked", "");  // the text without a place
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kova::i18n {

enum class EngineFailure {
  NotFound,
  PermissionDenied,
  ReadOnlyFileSystem,
  NoSpace,
  NotADirectory,
  IsADirectory,
  NameTooLong,
  CannotConnect,
  CannotResolveHost,
  TimedOut,
  DatabaseLocked,
  ReadOnlyDatabase,
  NotADatabase,
};

enum class EngineSource { System, Network, Database };

// One engine code and the failure it means. `text` is the engine's own text for it: empty for
// system codes, whose text comes from the C library at run time (it follows the locale).
struct EngineCode {
  EngineSource source;
  int code;  // errno, CURLcode, SQLite primary result code
  std::string_view text;
  EngineFailure failure;
};
std::span<const EngineCode> engine_codes();

std::optional<EngineFailure> failure_of(EngineSource source, int code);

// The catalogue key of the failure: with "{place}", or the form for an unknown place.
std::string failure_key(EngineFailure failure, bool with_place);

// The failure an engine's text reports: a text ending in " (os error N)" or in the C library's
// text of a listed errno, or exactly a listed network or database text.
std::optional<EngineFailure> recognise_engine_text(std::string_view text);

// `recognise_engine_text`, or a failure's own zh-CN text without a place.
std::optional<EngineFailure> recognise_failure_text(std::string_view text);

// The failure `text` reports (`recognise_failure_text`) as it befell the file at `path`,
// naming the path in full, in `language`; nullopt for none of the listed failures.
//   file_failure_text_of("en-US", "Permission denied (os error 13)", "/home/a/secret.md");
//   // "Kova has no permission to use the file /home/a/secret.md."
std::optional<std::string> file_failure_text_of(std::string_view language, std::string_view text,
                                                std::string_view path);

// The failure in `language`, naming `place` when it is not empty; nullopt for a text that
// reports none of the listed failures.
std::optional<std::string> engine_failure_text(std::string_view language, std::string_view text,
                                               std::string_view place);

}  // namespace kova::i18n
