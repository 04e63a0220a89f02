#include "editing/toolbar_commands.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "document_session/toc.h"

namespace kova::toolbar_commands {
namespace {

using structure_index::StructureQuery;
using toolbar_global::CommandEdit;
using toolbar_global::EditResult;
using Json = nlohmann::ordered_json;

std::string repeated(std::string_view s, uint64_t n) {
  std::string out;
  for (uint64_t i = 0; i < n; ++i) out += s;
  return out;
}

bool digits_only(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Decimal labels without leading zeros: the longer is larger, equal lengths compare bytewise.
bool larger(std::string_view a, std::string_view b) {
  return a.size() != b.size() ? a.size() > b.size() : a > b;
}

std::optional<uint64_t> unsigned_level(const Json& item) {
  auto it = item.find("level");
  if (it == item.end() || !it->is_number_integer()) return std::nullopt;
  if (!it->is_number_unsigned() && it->get<int64_t>() < 0) return std::nullopt;
  return it->get<uint64_t>();
}

// A table indented by absolute level renders as a code block when every heading is deep, and a
// heading two levels below its parent as text of the parent's entry: each entry sits one step
// below the nearest earlier heading of a smaller level, so the shallowest level present is at
// the margin. A heading without a level starts again at the margin.
class TocDepth {
 public:
  uint64_t next(std::optional<uint64_t> level) {
    if (!level || *level == 0) {
      open_.clear();
      return 0;
    }
    const uint64_t l = std::min<uint64_t>(*level, 6);
    while (!open_.empty() && open_.back() >= l) open_.pop_back();
    open_.push_back(l);
    return open_.size() - 1;
  }

 private:
  std::vector<uint64_t> open_;
};

// Where the top-level block holding `at` begins, by the index; `at` itself when no block holds it.
EditResult<uint64_t> selection_block_start(const toolbar_global::SessionContext& ctx,
                                           const toolbar_global::CancelToken& token, uint64_t revision,
                                           uint64_t at) {
  auto id = session_window::locate_target(ctx, token, revision, false, 0);
  if (!id) return id.error();
  StructureQuery q;
  q.kind = StructureQuery::Kind::BlocksInRange;
  q.from = at;
  q.to = at + 1;
  if (token.cancelled()) return EditWindowError::stale();
  auto page = session_calls::query_structure(ctx, *id, q);
  if (!page) return EditWindowError::from_session_error(page.error());
  if (page->state != "ready") return EditWindowError::context(kHeadingsIncomplete);
  std::vector<Json> items = std::move(page->items);
  // An oversized block comes in pieces; its first piece holds its range.
  if (items.empty() && page->fragment) {
    const std::string& f = *page->fragment;
    for (const char* key : {"\"fromByte\":", "\"toByte\":"}) {
      const size_t k = f.find(key);
      if (k == std::string::npos) return at;
      items.resize(1);
      size_t i = k + std::string_view(key).size();
      uint64_t n = 0;
      while (i < f.size() && f[i] >= '0' && f[i] <= '9' && n < (uint64_t{1} << 60)) n = n * 10 + (f[i++] - '0');
      items[0][key[1] == 'f' ? "fromByte" : "toByte"] = n;
    }
  }
  for (const Json& item : items) {
    auto from = item.find("fromByte"), to = item.find("toByte");
    if (from == item.end() || to == item.end() || !from->is_number_unsigned() || !to->is_number_unsigned()) continue;
    if (from->get<uint64_t>() <= at && at < to->get<uint64_t>()) return from->get<uint64_t>();
  }
  return at;
}

}  // namespace

std::string increment_decimal(std::string_view digits) {
  std::string out(digits);
  for (auto it = out.rbegin(); it != out.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return out;
    }
    *it = '0';
  }
  return "1" + out;
}

std::string toc_entry(std::string_view title, std::string_view id, uint64_t depth) {
  // Slugs hold letters, digits and "-" only, so the target needs no escaping.
  // "\[" and a later "\]" would read back as display math: that "]" is a character reference.
  const std::string escaped = toc::escape_heading_text(title);
  std::string text;
  bool opened = false;
  for (size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] != '\\' || i + 1 >= escaped.size()) {
      text += escaped[i];
      continue;
    }
    const char next = escaped[++i];
    opened = opened || next == '[';
    text += next == ']' && opened ? std::string("&#93;") : std::string{'\\', next};
  }
  return repeated("  ", depth) + "- [" + text + "](#" + std::string(id) + ")";
}

EditResult<CommandEdit> update_toc_and_footnotes(const toolbar_global::SessionContext& ctx,
                                                 const toolbar_global::CancelToken& token, uint64_t revision,
                                                 uint64_t anchor, uint64_t head, uint8_t kind,
                                                 const std::string& eol) {
  const uint64_t start = std::min(anchor, head), end = std::max(anchor, head);
  // 1. The document as the host expects it.
  auto status = session_calls::snapshot(ctx);
  if (!status) return status.error();
  if (status->revision != revision) return EditWindowError::stale();
  const uint64_t length = status->length;
  if (end > length) return EditWindowError::range();
  const bool toc = kind == 1;
  std::string body;
  TocDepth depth;
  std::string largest = "0";
  // A table of contents over a selection goes before the block the selection starts in.
  std::optional<uint64_t> selected_block;
  // 2-5. The index, page by page; an empty document has none.
  if (length > 0) {
    auto id = session_window::locate_target(ctx, token, revision, false, 0);
    if (!id) return id.error();
    StructureQuery q;
    q.kind = toc ? StructureQuery::Kind::AllHeadings : StructureQuery::Kind::BlocksInRange;
    q.from = 0;
    q.to = length;
    std::string fragment;  // one oversized block's record, arriving in pieces
    for (;;) {
      if (token.cancelled()) return EditWindowError::stale();
      auto page = session_calls::query_structure(ctx, *id, q);
      if (!page) return EditWindowError::from_session_error(page.error());
      if (page->state != "ready") return EditWindowError::context(toc ? kHeadingsIncomplete : kFootnotesIncomplete);
      std::vector<Json> items = std::move(page->items);
      if (page->fragment) {
        fragment += *page->fragment;
        if (!page->cursor || page->cursor->offset == 0) {
          Json whole = Json::parse(fragment, nullptr, false);
          if (whole.is_discarded()) return EditWindowError::context(kFootnotesIncomplete);
          items.push_back(std::move(whole));
          fragment.clear();
        }
      }
      for (const Json& item : items) {
        if (toc) {
          auto title = item.find("title");
          auto slug = item.find("id");
          if (title == item.end() || !title->is_string() || slug == item.end() || !slug->is_string())
            return EditWindowError::range();
          if (!body.empty()) body += eol;
          body += toc_entry(title->get_ref<const std::string&>(), slug->get_ref<const std::string&>(),
                            depth.next(unsigned_level(item)));
          if (body.size() > kTocBudget) return EditWindowError::context(kTocBudgetMessage);
          continue;
        }
        auto complete = item.find("semanticComplete");
        if (complete == item.end() || !complete->is_boolean() || !complete->get<bool>())
          return EditWindowError::context(kBlockIncomplete);
        auto notes = item.find("footnotes");
        if (notes == item.end() || !notes->is_array()) continue;
        for (const Json& note : *notes) {
          auto label = note.is_object() ? note.find("label") : note.end();
          if (!note.is_object() || label == note.end() || !label->is_string()) continue;
          std::string_view l = label->get_ref<const std::string&>();
          if (l.empty()) continue;
          if (l.size() > kLabelBudget) return EditWindowError::context(kLabelBudgetMessage);
          if (!digits_only(l)) continue;
          const size_t nonzero = l.find_first_not_of('0');
          l = nonzero == std::string_view::npos ? std::string_view("0") : l.substr(nonzero);
          if (larger(l, largest)) largest = std::string(l);
        }
      }
      if (!page->cursor) break;
      q.cursor = page->cursor;
    }
  }
  auto read = [&](uint64_t from, uint64_t to) { return toolbar_global::read_range(ctx, revision, from, to); };
  if (toc) {
    // 6. The block with its blank lines. Over a selection it goes before the selected block and
    // keeps the selected text.
    uint64_t at = start, to = end;
    if (start < end) {
      auto block = selection_block_start(ctx, token, revision, start);
      if (!block) return block.error();
      at = to = *block;
    }
    std::string before_break, after_break;
    if (at > 0) {
      auto before = read(at >= 8 ? at - 8 : 0, at);
      if (!before) return before.error();
      const uint64_t lfs = toolbar_global::trailing_line_feeds(*before);
      before_break = repeated(eol, lfs >= 2 ? 0 : 2 - lfs);
    }
    if (to < length) {
      auto after = read(to, std::min(to + 8, length));
      if (!after) return after.error();
      uint64_t lfs = 0;
      for (char c : *after) {
        if (c == '\n') ++lfs;
        else if (c != '\r') break;
      }
      after_break = repeated(eol, lfs >= 2 ? 0 : 2 - lfs);
    }
    std::string text = before_break + "<!-- toc -->" + eol + body + (body.empty() ? "" : eol) + "<!-- /toc -->" +
                       after_break;
    const uint64_t caret = at + text.size();
    if (token.cancelled()) return EditWindowError::stale();
    return CommandEdit{{{std::move(text), at, to}}, {caret, caret}};
  }
  // 7. The reference after the selection, which it keeps (it is what the note is about), the
  // definition at the document's end.
  const std::string label = increment_decimal(largest);
  const std::string reference = "[^" + label + "]";
  std::string breaks;
  uint64_t lfs = 0;
  if (length > 0) {
    auto tail = read(length >= 8 ? length - 8 : 0, length);
    if (!tail) return tail.error();
    lfs = toolbar_global::trailing_line_feeds(*tail);
  }
  breaks = end == length ? repeated(eol, 2) : repeated(eol, lfs >= 2 ? 0 : 2 - lfs);
  const std::string definition = breaks + reference + ": ";
  const uint64_t caret = length + reference.size() + definition.size();
  // A file that ended with a line ending still does: the definition takes it over.
  const std::string ending = lfs > 0 ? eol : std::string();
  if (token.cancelled()) return EditWindowError::stale();
  if (end == length) return CommandEdit{{{reference + definition + ending, end, end}}, {caret, caret}};
  return CommandEdit{{{reference, end, end}, {definition + ending, length, length}}, {caret, caret}};
}

}  // namespace kova::toolbar_commands
