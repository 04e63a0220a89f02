// find FILE QUERY [--regex] [--case]: prints the number of matches, then the first page (at most
// 128) as "START END" byte ranges, one a line. A plain query goes through a document session
// (open, find run, first page); --regex opens it the same way and matches the pattern over the
// document's whole text with RE2.
#include <re2/re2.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <thread>

#include "document_session/search.h"
#include "text_document/chunk_reader.h"
#include "tool.h"
#include "tool_session.h"

namespace {

namespace fs = std::filesystem;
namespace ms = kova::markdown_session;
namespace msr = kova::markdown_search;

// The file is opened as a document, so it meets the session's rules (a regular file within
// the budget, in an encoding the session reads) and the pattern sees the same decoded text.
int find_regex(kova::tool::ToolSession& session, const fs::path& file, const std::string& pattern, bool match_case) {
  auto doc = session.open(file);
  if (!doc) return kova::tool::fail(doc.error());
  auto cell = ms::find_document(session.service(), doc->document_id);
  if (!cell) return kova::tool::fail(cell.error());
  auto read = kova::chunk_reader::read_range((*cell)->doc.tree, 0, (*cell)->doc.tree.length());
  if (!read) return kova::tool::fail(read.error());
  const std::string text = std::move(*read);
  re2::RE2::Options opt;
  opt.set_encoding(re2::RE2::Options::EncodingUTF8);
  opt.set_case_sensitive(match_case);
  opt.set_log_errors(false);
  re2::RE2 re(pattern, opt);
  if (!re.ok()) {
    std::cerr << "search-query-invalid: " << re.error() << "\n";
    return 1;
  }
  std::vector<std::pair<size_t, size_t>> first;
  uint64_t count = 0;
  re2::StringPiece hit;
  for (size_t pos = 0; pos <= text.size() && re.Match(text, pos, text.size(), re2::RE2::UNANCHORED, &hit, 1);) {
    const size_t s = static_cast<size_t>(hit.data() - text.data());
    const size_t e = s + hit.size();
    if (first.size() < msr::kMaxPageSize) first.emplace_back(s, e);
    ++count;
    pos = e > s ? e : e + 1;
  }
  std::cout << count << "\n";
  for (auto [s, e] : first) std::cout << s << " " << e << "\n";
  return 0;
}

int run_find(const std::vector<std::string>& args) {
  std::vector<std::string> pos;
  bool regex = false, match_case = false;
  for (const auto& a : args) {
    if (a == "--regex") {
      regex = true;
    } else if (a == "--case") {
      match_case = true;
    } else {
      pos.push_back(a);
    }
  }
  if (pos.size() != 2) {
    std::cerr << "usage: kova-tool find FILE QUERY [--regex] [--case]\n";
    return 2;
  }
  kova::tool::ToolSession session;
  if (regex) return find_regex(session, pos[0], pos[1], match_case);
  auto doc = session.open(pos[0]);
  if (!doc) return kova::tool::fail(doc.error());
  auto& svc = session.service();
  auto ident = msr::start_search(svc, session.owner(), {doc->document_id, "1", pos[1], doc->revision, match_case, false});
  if (!ident) return kova::tool::fail(ident.error());
  msr::SearchStatus st;
  for (;;) {
    auto s = msr::search_status(svc, session.owner(), ident->search_id);
    if (!s) return kova::tool::fail(s.error());
    st = *s;
    if (st.phase != "queued" && st.phase != "running") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  if (st.phase != "ready") return kova::tool::fail(st.error.value_or(kova::text_document::SessionError::make("task-cancelled", st.phase)));
  auto pending = msr::read_search_page(svc, session.owner(), ident->search_id, 0, msr::kMaxPageSize);
  if (!pending) return kova::tool::fail(pending.error());
  auto page = (*pending)->wait();
  if (!page) return kova::tool::fail(page.error());
  std::cout << page->total_matches << "\n";
  for (const auto& m : page->matches) std::cout << m.start << " " << m.end << "\n";
  return 0;
}

const kova::tool::Registration find_reg{"find", "FILE QUERY [--regex] [--case]", run_find};

}  // namespace
