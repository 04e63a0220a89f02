// record-read TYPE / record-write TYPE: read one record of the named type from
// standard input with the strict reader and print it back compact (record-read)
// or pretty (record-write). A read or write failure prints the error, exit 1.
#include <functional>
#include <iostream>
#include <map>

#include <nlohmann/json.hpp>

#include "records/catalog_records.h"
#include "records/change_set.h"
#include "records/history.h"
#include "records/layout.h"
#include "records/outline_records.h"
#include "records/recovery.h"
#include "records/structure.h"
#include "records/theme_records.h"
#include "tool.h"

namespace {

using namespace kova::records;

// Reads text as T and writes it back; records that never fail to write go
// through a generic value for the pretty layout.
using Handler = std::function<Result<std::string>(std::string_view, bool pretty)>;

// Only a successful read reaches the writers; a read error is returned unchanged. The output is
// made from the record itself, so it shows what T holds after reading, not the input's own
// spelling.
template <class T>
Result<std::string> echo(std::string_view text, bool pretty) {
  auto r = from_json<T>(text);
  if (!r) return r.error();
  if (pretty) return to_json_pretty<T>(*r);
  return to_json<T>(*r);
}

// For records whose writing can itself fail. There is one typed writer here, the compact one, so
// the pretty form is made by reading that compact text back as a generic value and laying it out
// again.
template <class T>
Result<std::string> echo_try(std::string_view text, bool pretty) {
  auto r = from_json<T>(text);
  if (!r) return r.error();
  auto out = try_to_json<T>(*r);
  // A failed write leaves here before its missing text could be parsed. A successful compact
  // request leaves here too, with the text as it is.
  if (!out || !pretty) return out;
  auto v = parse_value(*out);
  if (!v) return v.error();
  return write_value(*v, true);
}

// Records that are only read: print the generic value of the input once it reads.
template <class T>
Result<std::string> check(std::string_view text, bool pretty) {
  auto r = from_json<T>(text);
  if (!r) return r.error();
  // The typed record has done its work once the read succeeds. The output is built from the input
  // text, because nothing here turns T back into JSON.
  auto v = parse_value(text);
  if (!v) return v.error();
  return write_value(*v, pretty);
}

// Built on the first call, so it doesn't depend on the order in which static objects are set up. A
// new type goes under echo, echo_try or check according to the writer it has. Since std::map sorts
// its keys, the usage text lists the names alphabetically.
const std::map<std::string, Handler>& handlers() {
  static const std::map<std::string, Handler> map = {
      {"Baseline", echo<Baseline>},
      {"BaselineIdentity", echo<BaselineIdentity>},
      {"Block", echo<Block>},
      {"BlockSummary", check<BlockSummary>},
      {"CachedCatalog", echo<CachedCatalog>},
      {"ColorTheme", echo<ColorTheme>},
      {"Compact", check<Compact>},
      {"Enhancements", echo<Enhancements>},
      {"HistoryRecord", echo<HistoryRecord>},
      {"InlineTemplate", echo<InlineTemplate>},
      {"LayoutBook", echo_try<LayoutBook>},
      {"Manifest", echo_try<Manifest>},
      {"MarkdownSourceMap", echo<MarkdownSourceMap>},
      {"OutlineHeading", check<OutlineHeading>},
      {"Page", echo<Page>},
      {"PendingSave", echo_try<PendingSave>},
      {"Piece", echo<Piece>},
      {"Pieces", echo<std::vector<Piece>>},
      {"Reference", echo<Reference>},
      {"Release", check<Release>},
      {"RenameIntent", echo_try<RenameIntent>},
      {"SavedDocument", echo_try<SavedDocument>},
      {"SavedLayout", echo_try<SavedLayout>},
      {"SavedOutlinePosition", echo<SavedOutlinePosition>},
      {"StructureChangeSet", echo<StructureChangeSet>},
      {"TreeEdit", echo<TreeEdit>},
      {"Variant", echo<Variant>},
      {"ViewportPolicy", check<ViewportPolicy>},
      {"WindowPlacement", echo<WindowPlacement>},
      {"Value", [](std::string_view text, bool pretty) -> Result<std::string> {
         auto v = parse_value(text);
         if (!v) return v.error();
         return write_value(*v, pretty);
       }},
  };
  return map;
}

// Exit status 2 means a wrong call, with no record read; 1 means the record could not be read or
// written.
int run_records(const std::vector<std::string>& args, bool pretty) {
  if (args.size() != 1) {
    std::cerr << "usage: kova-tool " << (pretty ? "record-write" : "record-read") << " TYPE\ntypes:";
    for (const auto& [name, h] : handlers()) std::cerr << " " << name;
    std::cerr << "\n";
    return 2;
  }
  auto it = handlers().find(args[0]);
  if (it == handlers().end()) {
    std::cerr << "unknown record type: " << args[0] << "\n";
    return 2;
  }
  // Input is taken only after the type name is known, so a mistyped name fails at once instead of
  // waiting on standard input.
  const std::string input = kova::tool::read_stdin();
  auto out = it->second(input, pretty);
  if (!out) {
    std::cerr << out.message() << "\n";
    return 1;
  }
  std::cout << *out << "\n";
  return 0;
}

// Both commands share run_records and differ only in the pretty flag that each lambda fixes.
const kova::tool::Registration read_reg{"record-read", "TYPE  (JSON record on stdin, printed back compact)",
                                        [](const std::vector<std::string>& a) { return run_records(a, false); }};
const kova::tool::Registration write_reg{"record-write", "TYPE  (JSON record on stdin, printed back pretty)",
                                         [](const std::vector<std::string>& a) { return run_records(a, true); }};

}  // namespace
