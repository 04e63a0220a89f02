// Every record, tag enumeration and hand-written form known to the engine.
// Included by the record sources so each sees the others' declarations.
#pragma once

#include "records/catalog_records.h"
#include "records/change_set.h"
#include "records/history.h"
#include "records/layout.h"
#include "records/outline_records.h"
#include "records/piece.h"
#include "records/record_ops.h"
#include "records/recovery.h"
#include "records/source_map.h"
#include "records/structure.h"
#include "records/theme_records.h"

// Each line declares an explicit specialisation, which must be seen before the traits of that type
// are first used. A type without a line ends at the static_assert in read_into; a type with a line
// but no definition of its function fails to link where it is used.
KOVA_DECLARE_RECORD(kova::records::Enhancements);
KOVA_DECLARE_RECORD(kova::records::Heading);
KOVA_DECLARE_RECORD(kova::records::Footnote);
KOVA_DECLARE_RECORD(kova::records::Reference);
KOVA_DECLARE_RECORD(kova::records::Block);
KOVA_DECLARE_RECORD(kova::records::BlockSummary);
// A different type from records::Block despite the shared name, so it needs its own
// specialisation.
KOVA_DECLARE_RECORD(kova::records::session_window::Block);
KOVA_DECLARE_RECORD(kova::records::SavedOutlinePosition);
KOVA_DECLARE_RECORD(kova::records::Range);
KOVA_DECLARE_RECORD(kova::records::Baseline);

KOVA_DECLARE_RECORD(kova::records::OutlineHeading);
// The rows of a Page are OutlineHeading records, so its reader and writer depend on the line above
// too.
KOVA_DECLARE_RECORD(kova::records::Page);

KOVA_DECLARE_ENUM(kova::records::InlineFormat);
KOVA_DECLARE_RECORD(kova::records::MarkdownSelection);
KOVA_DECLARE_RECORD(kova::records::DocumentSelection);
KOVA_DECLARE_RECORD(kova::records::InlineTemplate);
// Holds Piece records, which in turn hold a PieceSource. Both may be declared further down,
// because member types are looked up when the tables are defined, after this header.
KOVA_DECLARE_RECORD(kova::records::TreeEdit);
KOVA_DECLARE_RECORD(kova::records::HistoryRecord);
KOVA_DECLARE_RECORD(kova::records::SourceEdit);
KOVA_DECLARE_RECORD(kova::records::TemplateUpdate);
KOVA_DECLARE_RECORD(kova::records::EditEvent);

// Read and written by its own pair of functions, with no field table behind it.
KOVA_DECLARE_CUSTOM(kova::records::PieceSource);
KOVA_DECLARE_RECORD(kova::records::Piece);
KOVA_DECLARE_ENUM(kova::records::SourceEncoding);
KOVA_DECLARE_RECORD(kova::records::SourceCheckpoint);
KOVA_DECLARE_RECORD(kova::records::MarkdownSourceMap);
KOVA_DECLARE_RECORD(kova::records::BaselineIdentity);
KOVA_DECLARE_RECORD(kova::records::Manifest);
KOVA_DECLARE_RECORD(kova::records::PendingSave);
KOVA_DECLARE_RECORD(kova::records::RenameIntent);

// An enumeration line calls for a tag table indexed by the enumerator's value.
KOVA_DECLARE_ENUM(kova::records::EditorMode);
KOVA_DECLARE_RECORD(kova::records::Pair);
// The name is an alias, so the specialisation belongs to std::variant<uint64_t, Pair> itself, and
// every use of that variant gets the tagged form.
KOVA_DECLARE_CUSTOM(kova::records::SavedLayoutItem);
KOVA_DECLARE_RECORD(kova::records::SavedDocument);
KOVA_DECLARE_RECORD(kova::records::SavedLayout);
KOVA_DECLARE_RECORD(kova::records::LayoutBook);
KOVA_DECLARE_RECORD(kova::records::Point);
KOVA_DECLARE_RECORD(kova::records::Size);
KOVA_DECLARE_RECORD(kova::records::Bounds);
KOVA_DECLARE_RECORD(kova::records::WindowPlacement);

KOVA_DECLARE_RECORD(kova::records::Mermaid);
KOVA_DECLARE_RECORD(kova::records::Variant);
KOVA_DECLARE_RECORD(kova::records::ColorTheme);
KOVA_DECLARE_RECORD(kova::records::ViewportPolicy);

KOVA_DECLARE_RECORD(kova::records::ReleaseAsset);
KOVA_DECLARE_RECORD(kova::records::Release);
KOVA_DECLARE_RECORD(kova::records::CachedCatalog);
KOVA_DECLARE_RECORD(kova::records::Compact);

KOVA_DECLARE_RECORD(kova::records::ChangeRange);
KOVA_DECLARE_RECORD(kova::records::ChangeMapping);
KOVA_DECLARE_RECORD(kova::records::ChangeReference);
KOVA_DECLARE_RECORD(kova::records::StructureChangeSet);
