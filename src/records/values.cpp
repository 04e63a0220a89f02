// The in-memory JSON form of every writable record: its compact text parsed
// back, so member order is the declared order. Kept in one source because the
// generic value type is costly to compile.
#include <nlohmann/json.hpp>

#include "records/record_list.h"
#include "records/text_value.h"

namespace kova::records {

// Goes through text on purpose: to_json writes the record and parse_value reads it back, so the
// value cannot differ from what is stored. When the text does not parse, the result is a null Json
// rather than an error, so a caller that must notice a failure has to test for null.
template <class T>
Json to_value(const T& record) {
  auto parsed = parse_value(to_json(record));
  return parsed ? std::move(parsed.value()) : Json();
}

// Passes the record by address together with the operations table of T, so one engine routine can
// serve all the types instantiated below. The text comes back as the result and `value` is the
// caller's to provide.
template <class T>
std::string to_json_with_value(const T& record, Json& value) {
  return engine::write_text_and_value(engine::ops_for<T>(), &record, value);
}

}  // namespace kova::records

using namespace kova::records;

// The template bodies live in this source, so other sources link against the instantiations listed
// here. A type used elsewhere without its line fails at link time, not when compiling.
template std::string kova::records::to_json_with_value<Block>(const Block&, Json&);
template std::string kova::records::to_json_with_value<BlockSummary>(const BlockSummary&, Json&);
template std::string kova::records::to_json_with_value<SavedOutlinePosition>(const SavedOutlinePosition&, Json&);
template std::string kova::records::to_json_with_value<StructureChangeSet>(const StructureChangeSet&, Json&);

// The two lists are independent: BlockSummary has just the text-and-value form, ColorTheme just
// this one.
template Json kova::records::to_value<CachedCatalog>(const CachedCatalog&);
template Json kova::records::to_value<StructureChangeSet>(const StructureChangeSet&);
template Json kova::records::to_value<HistoryRecord>(const HistoryRecord&);
template Json kova::records::to_value<TreeEdit>(const TreeEdit&);
template Json kova::records::to_value<InlineTemplate>(const InlineTemplate&);
template Json kova::records::to_value<MarkdownSelection>(const MarkdownSelection&);
template Json kova::records::to_value<EditEvent>(const EditEvent&);
template Json kova::records::to_value<SavedLayoutItem>(const SavedLayoutItem&);
template Json kova::records::to_value<WindowPlacement>(const WindowPlacement&);
template Json kova::records::to_value<Page>(const Page&);
template Json kova::records::to_value<BaselineIdentity>(const BaselineIdentity&);
template Json kova::records::to_value<MarkdownSourceMap>(const MarkdownSourceMap&);
template Json kova::records::to_value<Piece>(const Piece&);
template Json kova::records::to_value<PieceSource>(const PieceSource&);
// A vector of pieces is a type of its own; the line for Piece does not cover it.
template Json kova::records::to_value<std::vector<Piece>>(const std::vector<Piece>&);
template Json kova::records::to_value<Block>(const Block&);
template Json kova::records::to_value<Enhancements>(const Enhancements&);
template Json kova::records::to_value<Reference>(const Reference&);
template Json kova::records::to_value<SavedOutlinePosition>(const SavedOutlinePosition&);
template Json kova::records::to_value<Baseline>(const Baseline&);
template Json kova::records::to_value<ColorTheme>(const ColorTheme&);
template Json kova::records::to_value<Variant>(const Variant&);
