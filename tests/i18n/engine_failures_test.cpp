// The common engine failures in the interface languages: which code means which failure, that
// the table's texts are the engines' own, and that every way a failure reaches the screen shows it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include <curl/curl.h>
#include <sqlite3.h>

#include "i18n/engine_failures.h"
#include "i18n/failure_text.h"
#include "i18n/i18n_message.h"
#include "i18n/interface_texts.h"

namespace t = kova::i18n;
using kova::LocalizedMessage;
using t::EngineFailure;
using t::EngineSource;

namespace {

// Builds a system failure as its text followed by the code: for EACCES on Linux, "Permission
// denied (os error 13)".
std::string os_text(int code) { return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"; }

// Every code a person meets often, its failure, and the key shown for it.
TEST(EngineFailures, CodesMapToTheirFailure) {
  // The key is the form that names a place. The form without one is the same key with ".bare"
  // added, so each row checks both. Two rows may share a failure, as SQLITE_NOTADB and
  // SQLITE_CANTOPEN do.
  struct Case {
    EngineSource source;
    int code;
    EngineFailure failure;
    const char* key;
  };
  const Case cases[] = {
      {EngineSource::System, ENOENT, EngineFailure::NotFound, "failure.notFound"},
      {EngineSource::System, EACCES, EngineFailure::PermissionDenied, "failure.permissionDenied"},
      {EngineSource::System, EROFS, EngineFailure::ReadOnlyFileSystem, "failure.readOnlyFileSystem"},
      {EngineSource::System, ENOSPC, EngineFailure::NoSpace, "failure.noSpace"},
      {EngineSource::System, ENOTDIR, EngineFailure::NotADirectory, "failure.notADirectory"},
      {EngineSource::System, EISDIR, EngineFailure::IsADirectory, "failure.isADirectory"},
      {EngineSource::System, ENAMETOOLONG, EngineFailure::NameTooLong, "failure.nameTooLong"},
      {EngineSource::Network, CURLE_COULDNT_CONNECT, EngineFailure::CannotConnect, "failure.cannotConnect"},
      {EngineSource::Network, CURLE_COULDNT_RESOLVE_HOST, EngineFailure::CannotResolveHost, "failure.cannotResolveHost"},
      {EngineSource::Network, CURLE_OPERATION_TIMEDOUT, EngineFailure::TimedOut, "failure.timedOut"},
      {EngineSource::Database, SQLITE_BUSY, EngineFailure::DatabaseLocked, "failure.databaseLocked"},
      {EngineSource::Database, SQLITE_READONLY, EngineFailure::ReadOnlyDatabase, "failure.readOnlyDatabase"},
      {EngineSource::Database, SQLITE_NOTADB, EngineFailure::NotADatabase, "failure.notADatabase"},
      {EngineSource::Database, SQLITE_CANTOPEN, EngineFailure::NotADatabase, "failure.notADatabase"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(t::failure_of(c.source, c.code), c.failure);
    EXPECT_EQ(t::failure_key(c.failure, true), c.key);
    EXPECT_EQ(t::failure_key(c.failure, false), std::string(c.key) + ".bare");
  }
  // These are real codes that have no entry of their own. They must give no failure instead of a
  // near match, so that the engine's text can be shown as it is.
  EXPECT_EQ(t::failure_of(EngineSource::System, EIO), std::nullopt);
  EXPECT_EQ(t::failure_of(EngineSource::Database, SQLITE_CORRUPT), std::nullopt);
}

// The listed texts are what the engines write for their codes, so the engines' failures are found.
TEST(EngineFailures, TableTextsAreTheEnginesOwn) {
  // Walks the table itself, so a new row is checked without touching this test. Each text is asked
  // from the installed library by code, which shows when a library's wording no longer matches the
  // row.
  for (const t::EngineCode& c : t::engine_codes()) {
    std::string text;
    if (c.source == EngineSource::System) text = os_text(c.code);
    if (c.source == EngineSource::Network) text = curl_easy_strerror(static_cast<CURLcode>(c.code));
    if (c.source == EngineSource::Database) text = sqlite3_errstr(c.code);
    SCOPED_TRACE(text);
    if (c.text == "file is encrypted or is not a database") continue;  // older SQLite's text
    // System rows are left out of this comparison because os_text adds the "(os error N)" part.
    // They are still checked below, where the full text has to be recognised.
    if (c.source != EngineSource::System) {
      EXPECT_EQ(c.text, text);
    }
    // Goes the other way, from text to failure, and must arrive at the failure that the row gives
    // for its code.
    EXPECT_EQ(t::recognise_engine_text(text), c.failure);
  }
}

// Each failure's text in every language says what happened, names the place, and is not English
// outside en-US; a text that reports none of them is not taken for one.
TEST(EngineFailures, TextsInEveryLanguage) {
  // The raw texts come with the code suffix, without it, and after another sentence's opening, as
  // in "Could not write: " before the ENOSPC text. All of these forms have to be recognised.
  struct Case {
    std::string raw;
    const char* place;
    const char* en_us;
  };
  const Case cases[] = {
      {os_text(ENOTDIR), "/tmp/file/out.html", "Part of the path /tmp/file/out.html is a file, not a folder."},
      {os_text(EACCES), "/srv/ro", "Kova has no permission to use /srv/ro."},
      {os_text(EISDIR), "/tmp/out.html", "/tmp/out.html is a folder, not a file."},
      {std::strerror(EROFS), "/media/cd", "/media/cd is on a read-only disk."},
      {std::string("Could not write: ") + std::strerror(ENOSPC), "/tmp/x", "The disk holding /tmp/x is full."},
      {"Couldn't connect to server", "api.example.org", "Could not connect to api.example.org."},
      {"Couldn't resolve host name", "api.example.org", "Could not find api.example.org; check the network connection."},
      {"database is locked", "/d/document-library.sqlite3", "/d/document-library.sqlite3 is in use by another program."},
      {"attempt to write a readonly database", "/d/l.sqlite3", "/d/l.sqlite3 cannot be written to."},
      {"unable to open database file", "/d/l.sqlite3", "/d/l.sqlite3 could not be opened as a database."},
  };
  // Holds each language joined to its placeless text, so equal wording in two languages is no
  // clash but two failures sharing one sentence in a language is.
  std::set<std::string> seen;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(t::engine_failure_text("en-US", c.raw, c.place), c.en_us);
    for (std::string_view language : t::kLanguages) {
      const auto placed = t::engine_failure_text(language, c.raw, c.place);
      const auto bare = t::engine_failure_text(language, c.raw, "");
      // Both results are optional and are dereferenced below, so the test stops here if either is
      // empty.
      ASSERT_TRUE(placed && bare) << language;
      EXPECT_NE(placed->find(c.place), std::string::npos) << language;
      // With no place given, a leftover brace would mean that the placed sentence was used and its
      // placeholder left unfilled.
      EXPECT_EQ(bare->find('{'), std::string::npos) << language;
      EXPECT_EQ(placed->find(c.raw), std::string::npos) << language;
      if (language != "en-US") {
        EXPECT_NE(*placed, t::engine_failure_text("en-US", c.raw, c.place)) << language;
      }
      // The insert runs first, so every sentence is recorded. A repeat is let through only for raw
      // texts starting with "unable" or "Couldn't".
      EXPECT_TRUE(seen.insert(std::string(language) + *bare).second || c.raw.starts_with("unable") ||
                  c.raw.starts_with("Couldn't"))
          << "two failures share one text: " << *bare;
    }
  }
  // Near misses: real engine errors outside the table, a sentence that merely begins like a listed
  // one, and a plain file name. Each must give nothing, so that the caller keeps the original
  // text.
  for (const char* other : {"Input/output error (os error 5)", "database disk image is malformed", "SSL connect error",
                            "permission denied by the policy", "notes.md"}) {
    EXPECT_EQ(t::engine_failure_text("en-US", other, ""), std::nullopt) << other;
  }
}

// Raw failures, failures inside the session's Chinese texts and failure arguments all read in
// the interface language; what is stored and logged keeps the engine's text.
TEST(EngineFailures, ReachEveryShownText) {
  // The place travels beside the engine's text instead of inside it. Rendering can therefore name
  // the host, while the text for records below stays exactly what the engine wrote.
  const LocalizedMessage raw = LocalizedMessage::raw_at("Couldn't resolve host name", "api.example.org");
  EXPECT_EQ(kova::i18n_message::render(raw, "ja-JP"),
            "api.example.org が見つかりませんでした。ネットワーク接続を確認してください。");
  EXPECT_EQ(t::message_text("zh-TW", raw), "找不到 api.example.org，請檢查網路連線。");
  EXPECT_EQ(raw.to_zh_cn_text(), "Couldn't resolve host name");

  // The cause has no place, so its bare sentence fills the {error} of home.failed. The stored
  // Chinese text takes the same template but keeps "database is locked" as written.
  const LocalizedMessage home = LocalizedMessage::with_cause("home.failed", LocalizedMessage::raw("database is locked"));
  EXPECT_EQ(kova::i18n_message::render(home, "en-US"),
            "Could not save or load home history: The database is in use by another program.");
  EXPECT_EQ(home.to_zh_cn_text(), t::fill_placeholders(t::app_text("zh-CN", "home.failed"), {{"error", "database is locked"}}));

  // A fixed Chinese opening followed by the system's text. Both halves have to change language:
  // translating only the opening would leave an English reason at the end.
  const std::string session = "创建临时保存文件失败：" + os_text(ENOTDIR);
  EXPECT_EQ(t::interface_text_of("ja-JP", session),
            "一時保存ファイルを作成できませんでした：パスの途中にフォルダーではなくファイルがあります。");

  // Here the system's text is a plain argument and not a cause, and it must be reworded all the
  // same.
  const LocalizedMessage preview = LocalizedMessage::make("preview.failed").with_arg("error", os_text(EACCES));
  EXPECT_EQ(kova::i18n_message::render(preview, "en-US"),
            "Preview unavailable: Kova has no permission to use the file or folder.");
}

}  // namespace
