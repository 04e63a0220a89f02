/*
 * Answers json_extract calls in two tiers. payload_extract takes the SQL arguments and asks
 * payload_element for a direct answer; that reads the path, walks the text once with PlainJson and
 * returns a view into the caller's text. When a step declines with nullopt, the same two arguments
 * go to Fallback, which runs SQLite's built-in function on a separate connection kept for the
 * thread. Declining is how doubt is handled: the reader may refuse valid input, but must not
 * accept input that it would answer differently.
 */
#include "structure_index/payload_extract.h"

#include <cstddef>

namespace kova::structure_index {

namespace {

// A strict reader of the payload's kind of JSON: no whitespace, no objects, no signs, fractions
// or exponents. Whatever it refuses goes to SQLite's own parser, which accepts more.
class PlainJson {
 public:
  explicit PlainJson(std::string_view text) : t_(text) {}

  // The top-level array's element `want`, if the whole text is plain JSON and it has one.
  std::optional<std::string_view> element(std::size_t want) {
    if (at_ >= t_.size() || t_[at_] != '[') return std::nullopt;
    ++at_;
    std::optional<std::string_view> found;
    std::size_t index = 0;
    if (at_ < t_.size() && t_[at_] == ']') {
      ++at_;
    } else {
      for (;;) {
        const std::size_t from = at_;
        if (!value(1)) return std::nullopt;
        // The scan goes on after the wanted element, so bad text behind it still causes a refusal:
        // element 1 of [1,2,x] gives nullopt, not 2.
        if (index++ == want) found = t_.substr(from, at_ - from);
        if (at_ >= t_.size()) return std::nullopt;
        if (t_[at_] == ']') {
          ++at_;
          break;
        }
        if (t_[at_] != ',') return std::nullopt;
        ++at_;
      }
    }
    if (at_ != t_.size()) return std::nullopt;
    return found;
  }

 private:
  // Counts the top-level array, so up to 16 arrays may be nested in all. This bounds the recursion
  // of value(); deeper text is refused.
  static constexpr int kMaxDepth = 16;

  // Consumes one value and leaves at_ just past it. After false, at_ has no meaning, because the
  // callers give up on the whole text.
  bool value(int depth) {
    if (at_ >= t_.size()) return false;
    const char c = t_[at_];
    if (c == '"') return string();
    if (c >= '0' && c <= '9') return number();
    if (c == 'n') {
      if (t_.substr(at_, 4) != "null") return false;
      at_ += 4;
      return true;
    }
    if (c != '[' || depth >= kMaxDepth) return false;
    ++at_;
    if (at_ < t_.size() && t_[at_] == ']') {
      ++at_;
      return true;
    }
    for (;;) {
      if (!value(depth + 1)) return false;
      if (at_ >= t_.size()) return false;
      if (t_[at_] == ']') {
        ++at_;
        return true;
      }
      if (t_[at_] != ',') return false;
      ++at_;
    }
  }

  bool number() {
    if (t_[at_] == '0') {
      ++at_;
    } else {
      while (at_ < t_.size() && t_[at_] >= '0' && t_[at_] <= '9') ++at_;
    }
    // "01", "1.5", "1e3": left to SQLite.
    return at_ >= t_.size() || (t_[at_] != '.' && t_[at_] != 'e' && t_[at_] != 'E' && (t_[at_] < '0' || t_[at_] > '9'));
  }

  bool string() {
    ++at_;
    while (at_ < t_.size()) {
      // Unsigned, because UTF-8 bytes from 0x80 up would be negative in a signed char and fail the
      // control character test below.
      const auto c = static_cast<unsigned char>(t_[at_]);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        if (at_ + 1 >= t_.size()) return false;
        const char e = t_[at_ + 1];
        if (e == 'u') {
          if (at_ + 6 > t_.size()) return false;
          for (std::size_t k = at_ + 2; k < at_ + 6; ++k) {
            const char h = t_[k];
            if (!((h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F'))) return false;
          }
          at_ += 6;
          continue;
        }
        if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't') return false;
        at_ += 2;
        continue;
      }
      ++at_;
    }
    return false;
  }

  std::string_view t_;
  std::size_t at_ = 0;
};

// "$[N]" with N of one digit.
std::optional<std::size_t> element_path(std::string_view path) {
  if (path.size() != 4 || path[0] != '$' || path[1] != '[' || path[3] != ']' || path[2] < '0' || path[2] > '9')
    return std::nullopt;
  return static_cast<std::size_t>(path[2] - '0');
}

// SQLite's own json_extract, on a connection of this thread's own.
class Fallback {
 public:
  ~Fallback() {
    sqlite3_finalize(stmt_);
    sqlite3_close(db_);
  }
  void answer(sqlite3_context* ctx, sqlite3_value** argv) {
    if (!stmt_) {
      // install_payload_extract is not run on this connection, so json_extract here is the
      // built-in one and the call cannot come back to payload_extract.
      if (sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
              SQLITE_OK ||
          sqlite3_prepare_v2(db_, "SELECT json_extract(?1,?2)", -1, &stmt_, nullptr) != SQLITE_OK) {
        // The message belongs to the connection, so it is handed over before the close. Clearing
        // both pointers lets the next call try again from the start.
        sqlite3_result_error(ctx, db_ ? sqlite3_errmsg(db_) : "out of memory", -1);
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        sqlite3_close(db_);
        db_ = nullptr;
        return;
      }
    }
    sqlite3_bind_value(stmt_, 1, argv[0]);
    sqlite3_bind_value(stmt_, 2, argv[1]);
    if (sqlite3_step(stmt_) == SQLITE_ROW) {
      // The result is copied before the reset below, which ends the life of the column value.
      sqlite3_result_value(ctx, sqlite3_column_value(stmt_, 0));
    } else {
      sqlite3_result_error(ctx, sqlite3_errmsg(db_), -1);
    }
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

void payload_extract(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // The types are tested first because sqlite3_value_text converts other types to text, and the
  // fallback must see the arguments as they were passed.
  if (sqlite3_value_type(argv[0]) == SQLITE_TEXT && sqlite3_value_type(argv[1]) == SQLITE_TEXT) {
    const auto* json = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const auto* path = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    if (json && path) {
      const std::string_view j(json, static_cast<std::size_t>(sqlite3_value_bytes(argv[0])));
      const std::string_view p(path, static_cast<std::size_t>(sqlite3_value_bytes(argv[1])));
      if (auto e = payload_element(j, p)) {
        if (*e == "null") {
          sqlite3_result_null(ctx);
        } else if ((*e)[0] == '"') {
          // Drops the quotes: "ab" with them is 4 bytes, so 2 are taken from offset 1. SQLite
          // copies them, as the view points into the argument's memory.
          sqlite3_result_text(ctx, e->data() + 1, static_cast<int>(e->size() - 2), SQLITE_TRANSIENT);
        } else {
          int64_t v = 0;
          // payload_element lets through at most 18 digits, so v stays below 10^18 and cannot
          // overflow.
          for (char c : *e) v = v * 10 + (c - '0');
          sqlite3_result_int64(ctx, v);
        }
        return;
      }
    }
  }
  thread_local Fallback fallback;
  fallback.answer(ctx, argv);
}

}  // namespace

std::optional<std::string_view> payload_element(std::string_view json, std::string_view path) {
  const auto want = element_path(path);
  if (!want) return std::nullopt;
  auto e = PlainJson(json).element(*want);
  if (!e || e->empty()) return std::nullopt;
  // A string with escapes, or a number that may not fit 64 bits, is SQLite's to decode.
  if ((*e)[0] == '[') return std::nullopt;
  if ((*e)[0] == '"') {
    if (e->find('\\') != std::string_view::npos) return std::nullopt;
  } else if ((*e)[0] != 'n' && e->size() > 18) {
    return std::nullopt;
  }
  return e;
}

int install_payload_extract(sqlite3* db) {
  // The same name and argument count override the built-in on this connection only. An index
  // condition may call only functions marked deterministic.
  return sqlite3_create_function_v2(db, "json_extract", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                    nullptr, payload_extract, nullptr, nullptr, nullptr);
}

}  // namespace kova::structure_index
