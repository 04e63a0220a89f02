/*
 * Describes the JSON form of the structure records and counts the length of a Block's compact text
 * without building it. The count in compact_json_size repeats by hand what the field lists say, so
 * the two must change together: a key added to Block, Heading, Footnote, Reference or Enhancements
 * needs its own term and a higher member count. The small helpers each give the length of one JSON
 * element, and the Block count adds them up.
 */
#include "records/record_list.h"


using namespace kova::records;

// BlockSummary and session_window::Block use the same key strings as Block for the members they
// share, so a key renamed in one list has to be renamed in the others.
KOVA_RECORD_DESC(Enhancements, "struct Enhancements",
                 field<&Enhancements::inline_code>("inlineCode"),
                 field<&Enhancements::inline_math>("inlineMath"),
                 field<&Enhancements::images>("images"),
                 field<&Enhancements::code_blocks>("codeBlocks"),
                 field<&Enhancements::diagrams>("diagrams"),
                 field<&Enhancements::block_math>("blockMath"),
                 field<&Enhancements::html_details>("htmlDetails"))

KOVA_RECORD_DESC(Heading, "struct Heading",
                 field<&Heading::level>("level"),
                 field<&Heading::text>("text"),
                 field<&Heading::title>("title"),
                 field<&Heading::byte>("byte"),
                 field<&Heading::line>("line"))

KOVA_RECORD_DESC(Footnote, "struct Footnote",
                 field<&Footnote::label>("label"),
                 field<&Footnote::from_byte>("fromByte"),
                 field<&Footnote::to_byte>("toByte"),
                 field<&Footnote::definition>("definition"))

KOVA_RECORD_DESC(Reference, "struct Reference",
                 field<&Reference::href>("href"),
                 field<&Reference::title>("title"))

KOVA_RECORD_DESC(Block, "struct Block",
                 field<&Block::id>("id"),
                 field<&Block::version>("version"),
                 field<&Block::content_version>("contentVersion"),
                 field<&Block::from_byte>("fromByte"),
                 field<&Block::to_byte>("toByte"),
                 field<&Block::from_line>("fromLine"),
                 field<&Block::to_line>("toLine"),
                 field<&Block::kind>("kind"),
                 field<&Block::mode>("mode"),
                 field_as<&Block::layout_units>(kUsize, "layoutUnits"),
                 field_as<&Block::enhancement_objects>(kUsize, "enhancementObjects"),
                 field<&Block::enhancements>("enhancements"),
                 field<&Block::metrics_complete>("metricsComplete"),
                 field<&Block::semantic_complete>("semanticComplete"),
                 field<&Block::headings>("headings"),
                 field<&Block::references>("references"),
                 field<&Block::definitions>("definitions"),
                 field<&Block::source_hash>("sourceHash", Presence::Nullable),
                 field<&Block::footnotes>("footnotes", Presence::Defaulted))

KOVA_RECORD_DESC(BlockSummary, "struct BlockSummary",
                 field<&BlockSummary::id>("id"),
                 field<&BlockSummary::from_byte>("fromByte"),
                 field<&BlockSummary::to_byte>("toByte"),
                 field<&BlockSummary::from_line>("fromLine"),
                 field<&BlockSummary::to_line>("toLine"),
                 field<&BlockSummary::mode>("mode"),
                 field<&BlockSummary::kind>("kind"),
                 field<&BlockSummary::semantic_complete>("semanticComplete"),
                 field_as<&BlockSummary::layout_units>(kUsize, "layoutUnits"))

KOVA_RECORD_DESC(session_window::Block, "struct Block",
                 field<&session_window::Block::from_byte>("fromByte"),
                 field<&session_window::Block::to_byte>("toByte"),
                 field<&session_window::Block::mode>("mode"),
                 field<&session_window::Block::kind>("kind"),
                 field<&session_window::Block::semantic_complete>("semanticComplete"),
                 field<&session_window::Block::references>("references"))

KOVA_RECORD_DESC(SavedOutlinePosition, "struct SavedOutlinePosition",
                 field<&SavedOutlinePosition::left>("left"),
                 field<&SavedOutlinePosition::top>("top"),
                 field<&SavedOutlinePosition::right>("right", Presence::Nullable))

KOVA_RECORD_DESC(Range, "struct Range",
                 field<&Range::from>("from"),
                 field<&Range::to>("to"),
                 field<&Range::text>("text"),
                 field<&Range::block_from>("block_from", Presence::Defaulted),
                 field<&Range::block_to>("block_to", Presence::Defaulted))

KOVA_RECORD_DESC(Baseline, "struct Baseline",
                 field<&Baseline::signature>("signature"),
                 field<&Baseline::ranges>("ranges"),
                 field<&Baseline::complete>("complete"))

namespace kova::records {

namespace {

using engine::escaped_size;

// Length of the number in decimal. It starts at 1 so that 0 counts as one digit; 1234 is divided
// three times and gives 4.
std::size_t digits(uint64_t v) {
  std::size_t n = 1;
  while (v >= 10) {
    v /= 10;
    ++n;
  }
  return n;
}

// `"key":` before a value; the comma before every member but the first is counted by the caller.
constexpr std::size_t key(std::string_view k) { return k.size() + 3; }
// Braces or brackets around `n` members, with their commas.
constexpr std::size_t container(std::size_t n) { return 2 + (n > 0 ? n - 1 : 0); }
// The lengths of the words true and false.
constexpr std::size_t boolean(bool v) { return v ? 4 : 5; }

// The 7 is the number of members and sets the comma count. With all counts zero the result is 100:
// 8 for braces and six commas, 85 for the keys with quotes and colons, and 7 digits.
std::size_t size_of(const Enhancements& e) {
  return container(7) + key("inlineCode") + digits(e.inline_code) + key("inlineMath") + digits(e.inline_math) +
         key("images") + digits(e.images) + key("codeBlocks") + digits(e.code_blocks) + key("diagrams") +
         digits(e.diagrams) + key("blockMath") + digits(e.block_math) + key("htmlDetails") + digits(e.html_details);
}

}  // namespace

// Must equal to_json(b).size(), since callers budget by it. The 19 counts all members of the Block
// list, including the five added after this first sum. The order of the terms doesn't matter, but
// each key's spelling does, because its length is counted. Text values go through escaped_size, as
// escaping can make them longer than their size().
std::size_t compact_json_size(const Block& b) {
  std::size_t n = container(19) + key("id") + escaped_size(b.id) + key("version") + digits(b.version) +
                  key("contentVersion") + digits(b.content_version) + key("fromByte") + digits(b.from_byte) +
                  key("toByte") + digits(b.to_byte) + key("fromLine") + digits(b.from_line) + key("toLine") +
                  digits(b.to_line) + key("kind") + escaped_size(b.kind) + key("mode") + escaped_size(b.mode) +
                  key("layoutUnits") + digits(b.layout_units) + key("enhancementObjects") +
                  digits(b.enhancement_objects) + key("enhancements") + size_of(b.enhancements) +
                  key("metricsComplete") + boolean(b.metrics_complete) + key("semanticComplete") +
                  boolean(b.semantic_complete);
  // The container term covers the brackets and the commas between headings; the loop adds each
  // heading's own object, with 5 members. An empty list still costs 2 for [].
  n += key("headings") + container(b.headings.size());
  for (const auto& h : b.headings)
    n += container(5) + key("level") + digits(h.level) + key("text") + escaped_size(h.text) + key("title") +
         escaped_size(h.title) + key("byte") + digits(h.byte) + key("line") + digits(h.line);
  n += key("references") + container(b.references.size());
  // escaped_size includes the surrounding quotes, so nothing is added for them: "a" and "bc" give
  // 3 + 4, plus 3 for brackets and one comma, which is the 10 characters of ["a","bc"].
  for (const auto& r : b.references) n += escaped_size(r);
  n += key("definitions") + container(b.definitions.size());
  // Labels are document text and may need escaping, so they can't use key(), which counts only
  // plain characters. The added 1 is the colon.
  for (const auto& [label, ref] : b.definitions)
    n += escaped_size(label) + 1 + container(2) + key("href") + escaped_size(ref.href) + key("title") +
         escaped_size(ref.title);
  // An absent hash keeps its key and is written as null, hence 4.
  n += key("sourceHash") + (b.source_hash ? digits(*b.source_hash) : 4);
  // Defaulted lets the key be missing on reading only. It is still written for an empty list,
  // which adds 14: 12 for the key with quotes and colon, 2 for the brackets.
  n += key("footnotes") + container(b.footnotes.size());
  for (const auto& f : b.footnotes)
    n += container(4) + key("label") + escaped_size(f.label) + key("fromByte") + digits(f.from_byte) + key("toByte") +
         digits(f.to_byte) + key("definition") + boolean(f.definition);
  return n;
}

}  // namespace kova::records

// Block here is the records type; the smaller one needs its session_window qualifier, as below.
// These lines pair with the _API lines in the header.
KOVA_RECORD_READ_IMPL(Block);
KOVA_RECORD_WRITE_IMPL(Block);
KOVA_RECORD_READ_IMPL(Enhancements);
KOVA_RECORD_WRITE_IMPL(Enhancements);
KOVA_RECORD_READ_IMPL(Reference);
KOVA_RECORD_WRITE_IMPL(Reference);
// Heading and Footnote get only a read function of their own; they are written as part of a Block.
KOVA_RECORD_READ_IMPL(Heading);
KOVA_RECORD_READ_IMPL(Footnote);
KOVA_RECORD_READ_IMPL(BlockSummary);
KOVA_RECORD_WRITE_IMPL(BlockSummary);
KOVA_RECORD_READ_IMPL(session_window::Block);
KOVA_RECORD_READ_IMPL(std::vector<session_window::Block>);
KOVA_RECORD_READ_IMPL(SavedOutlinePosition);
KOVA_RECORD_WRITE_IMPL(SavedOutlinePosition);
// Range has no line of its own because it is read and written through Baseline's ranges.
KOVA_RECORD_READ_IMPL(Baseline);
KOVA_RECORD_WRITE_IMPL(Baseline);
