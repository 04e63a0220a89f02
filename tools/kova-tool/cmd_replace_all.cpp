// replace-all FILE QUERY REPLACEMENT: replaces every match of the literal, case-insensitive
// QUERY in a document session and writes the resulting text to standard output. The file itself
// is left as it is; the count of replacements goes to standard error.
#include <iostream>
#include <thread>

#include "document_session/search.h"
#include "text_document/chunk_reader.h"
#include "tool.h"
#include "tool_session.h"

namespace {

namespace ms = kova::markdown_session;
namespace msr = kova::markdown_search;
using kova::tool::fail;

int run_replace_all(const std::vector<std::string>& args) {
  if (args.size() != 3) {
    std::cerr << "usage: kova-tool replace-all FILE QUERY REPLACEMENT\n";
    return 2;
  }
  kova::tool::ToolSession session;
  auto doc = session.open(args[0]);
  if (!doc) return fail(doc.error());
  auto& svc = session.service();
  msr::ReplaceAllRequest req;
  req.search = {doc->document_id, "1", args[1], doc->revision, false, false};
  req.replacement = args[2];
  req.operation_id = "kova-tool-replace-all";
  auto ident = msr::start_replace_all(svc, session.owner(), req);
  if (!ident) return fail(ident.error());
  for (;;) {
    auto s = msr::search_status(svc, session.owner(), ident->search_id);
    if (!s) return fail(s.error());
    if (s->phase == "prepared") break;
    if (s->phase != "queued" && s->phase != "running") {
      return fail(s->error.value_or(kova::text_document::SessionError::make("task-cancelled", s->phase)));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  auto done = msr::commit_replace_all(svc, session.owner(), doc->document_id, ident->search_id, req.operation_id);
  if (!done) return fail(done.error());
  auto cell = ms::find_document(svc, doc->document_id);
  if (!cell) return fail(cell.error());
  const auto tree = (*cell)->doc.tree;
  for (uint64_t at = 0; at < tree.length();) {
    auto chunk = kova::chunk_reader::read_range(tree, at, 1 << 20);
    if (!chunk) return fail(chunk.error());
    std::cout << *chunk;
    at += chunk->size();
  }
  std::cout.flush();
  std::cerr << done->replacement_count << " replaced\n";
  return 0;
}

const kova::tool::Registration replace_all_reg{"replace-all", "FILE QUERY REPLACEMENT", run_replace_all};

}  // namespace
