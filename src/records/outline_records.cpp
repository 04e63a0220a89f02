/*
 * Binds outline headings and pages to camelCase JSON keys through field tables, and builds their
 * readers and the page writer from the shared templates.
 */
#include "records/record_list.h"

using namespace kova::records;

// Every key here is required, so a single heading without toByte makes the read of its whole page
// fail.
KOVA_RECORD_DESC(OutlineHeading, "struct OutlineHeading",
                 field<&OutlineHeading::position>("position"),
                 field<&OutlineHeading::block_id>("blockId"),
                 field<&OutlineHeading::block_heading_index>("blockHeadingIndex"),
                 field<&OutlineHeading::byte>("byte"),
                 field<&OutlineHeading::to_byte>("toByte"),
                 field<&OutlineHeading::line>("line"),
                 field<&OutlineHeading::level>("level"),
                 field<&OutlineHeading::title>("title"),
                 field<&OutlineHeading::collapsed>("collapsed"),
                 field<&OutlineHeading::has_children>("hasChildren"))

KOVA_RECORD_DESC(Page, "struct Page",
                 field<&Page::view_id>("viewId"),
                 field<&Page::view_generation>("viewGeneration"),
                 field<&Page::visible_count>("visibleCount"),
                 field<&Page::projection_complete>("projectionComplete"),
                 field<&Page::from_index>("fromIndex"),
                 field<&Page::has_collapsed>("hasCollapsed", Presence::Nullable),
                 field<&Page::has_expandable>("hasExpandable", Presence::Nullable),
                 field<&Page::rows>("rows"))

KOVA_RECORD_READ_IMPL(OutlineHeading);
KOVA_RECORD_READ_IMPL(Page);
// Headings have no writer instantiated here; write_record reaches them through the rows of a Page.
KOVA_RECORD_WRITE_IMPL(Page);
