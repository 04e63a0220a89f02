// The library's statements over structure_index::Db, failures turned into "app.raw" messages.
#pragma once

#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "library/store.h"

namespace kova::library::sql {

inline LocalizedMessage failure(const text_document::SessionError& e) {
  return LocalizedMessage::raw(e.message);
}

inline LibResult<void> exec(Db& db, const char* text) {
  if (auto r = db.exec(text); !r) return failure(r.error());
  return {};
}

template <class... A>
LibResult<void> run(Db& db, std::string_view text, const A&... args) {
  if (auto r = db.run(text, args...); !r) return failure(r.error());
  return {};
}

template <class... A>
LibResult<std::optional<int64_t>> scalar(Db& db, std::string_view text, const A&... args) {
  auto r = db.scalar(text, args...);
  if (!r) return failure(r.error());
  return *r;
}

inline int64_t kind_value(EntryKind kind) {
  return kind == EntryKind::Folder ? 1 : 0;
}

// A key, its failure as "app.raw" holding the zh-CN text.
inline LibResult<std::string> key_as_raw(const std::filesystem::path& path) {
  auto key = path_key_text(path);
  if (!key) return LocalizedMessage::raw(key.error());
  return std::move(key).value();
}

// Bookkeeping after the data is safe: its failure is only logged.
inline void log_bookkeeping(std::string_view what, std::string_view error) {
  std::cerr << "[Home] " << what << error << '\n';
}

// "PRAGMA incremental_vacuum(64);" after a commit; a failure is logged, the data stays safe.
void vacuum_after_commit(Db& db);
// The tests' hook, when one is set.
void before_bookkeeping(Db& db);

}  // namespace kova::library::sql
