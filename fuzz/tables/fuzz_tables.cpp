// libFuzzer target: HTML read as a run of HTML blocks and as one semantic table, then one table
// operation on every table that reads. The first four bytes choose the operation (code, index,
// second size, flag or alignment), the rest is the text. An operation on a table the reader took
// must either refuse with Range or write a table that reads back: a Host refusal here means an
// operation made an invalid grid, and aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "tables/html_block.h"
#include "tables/table_operation.h"

namespace {

namespace ht = kova::html_table;

void operate(const ht::SemanticTable& table, std::string_view text, const uint8_t* head) {
  // Indexes stay near the table so that most operations apply; sizes stay small.
  const uint64_t reach = std::max(table.rows, table.columns) + 2;
  auto operation = ht::table_operation_from_code(head[0] % 7, head[1] % reach, head[2] % 16 + (head[2] >> 6),
                                                 head[3] % 4);
  if (!operation) return;
  if (auto* resize = std::get_if<ht::op::Resize>(&*operation)) resize->rows %= 24;
  auto out = ht::apply_table_operation(table, text, 1000, *operation);
  if (!out) {
    if (out.error().kind == kova::EditWindowError::Kind::Range) return;
    std::fprintf(stderr, "operation %zu refused with a detail: %s\n", operation->index(), out.error().detail.c_str());
    std::abort();
  }
  if (out->start != 1000 + table.start || out->end != 1000 + table.end || out->caret < out->start ||
      out->caret > out->start + out->text.size()) {
    std::fprintf(stderr, "operation %zu: the rewrite is not where the table was\n", operation->index());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 4, size - 4);
  if (auto table = ht::read_semantic_table(text, 0, text.size())) operate(*table, text, data);
  if (auto blocks = ht::parse_tag_run(text, 0, text.size())) {
    for (const ht::HtmlBlock& b : *blocks) {
      for (const ht::SemanticTable& t : b.tables) operate(t, text, data);
    }
  }
  return 0;
}
