#include "records/record_list.h"


using namespace kova::records;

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

KOVA_RECORD_READ_IMPL(Block);
KOVA_RECORD_WRITE_IMPL(Block);
KOVA_RECORD_READ_IMPL(Enhancements);
KOVA_RECORD_WRITE_IMPL(Enhancements);
KOVA_RECORD_READ_IMPL(Reference);
KOVA_RECORD_WRITE_IMPL(Reference);
KOVA_RECORD_READ_IMPL(Heading);
KOVA_RECORD_READ_IMPL(Footnote);
KOVA_RECORD_READ_IMPL(BlockSummary);
KOVA_RECORD_READ_IMPL(session_window::Block);
KOVA_RECORD_READ_IMPL(std::vector<session_window::Block>);
KOVA_RECORD_READ_IMPL(SavedOutlinePosition);
KOVA_RECORD_WRITE_IMPL(SavedOutlinePosition);
KOVA_RECORD_READ_IMPL(Baseline);
KOVA_RECORD_WRITE_IMPL(Baseline);
