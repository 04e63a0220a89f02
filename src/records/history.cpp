/*
 * Gives the undo journal and edit event structs their JSON form and derives a fingerprint from it.
 * Descriptor tables tie struct members to key names and mark the ones that may be null or left
 * out; the READ and WRITE lines at the end pair up with the API lines in the header. One array of
 * format names serves both the name lookup and the enum's tag list, so the two cannot drift apart.
 * A fingerprint is the hash of an event's text, so a changed key in the event's table, or in a
 * table nested in it, changes fingerprints too.
 */
#include "records/digest.h"
#include "records/record_list.h"

namespace {
// Indexed by the enum's numeric value, so the order here must follow the declaration of
// InlineFormat; a new format goes at the same position in both.
constexpr std::string_view kInlineFormats[] = {"strong",    "emphasis",    "code",      "strike", "underline",
                                               "highlight", "superscript", "subscript", "link"};
}  // namespace

namespace kova::records {

// f must be a declared enumerator, because its value is the array index: InlineFormat::Code is 2
// and gives "code".
std::string_view inline_format_name(InlineFormat f) { return kInlineFormats[static_cast<size_t>(f)]; }

// An absent template_update leaves its key out of the text, so it adds nothing to the hash.
std::string edit_event_fingerprint(const EditEvent& event) { return sha256_hex(to_json(event)); }

}  // namespace kova::records

using namespace kova::records;

const kova::records::engine::TagList& kova::records::engine::EnumTraits<InlineFormat>::tags() {
  // Static storage keeps the returned reference valid after the call.
  static constexpr TagList list{kInlineFormats, {}};
  return list;
}

// Keys are spelled apart from member names: anchor_byte becomes "anchorByte", while HistoryRecord
// below uses snake_case keys. Renaming a member leaves the text form alone; changing a key does
// not.
KOVA_RECORD_DESC(MarkdownSelection, "struct MarkdownSelection",
                 field<&MarkdownSelection::anchor_byte>("anchorByte"),
                 field<&MarkdownSelection::head_byte>("headByte"))

KOVA_RECORD_DESC(DocumentSelection, "struct DocumentSelection",
                 field<&DocumentSelection::anchor_byte>("anchorByte"),
                 field<&DocumentSelection::head_byte>("headByte"))

KOVA_RECORD_DESC(InlineTemplate, "struct InlineTemplate",
                 field<&InlineTemplate::format>("format"),
                 field<&InlineTemplate::from_byte>("fromByte"),
                 field<&InlineTemplate::open_end_byte>("openEndByte"),
                 field<&InlineTemplate::close_start_byte>("closeStartByte"),
                 field<&InlineTemplate::to_byte>("toByte"),
                 field<&InlineTemplate::html>("html", Presence::Defaulted))

KOVA_RECORD_DESC(TreeEdit, "struct TreeEdit",
                 field<&TreeEdit::from>("from"),
                 field<&TreeEdit::to>("to"),
                 field<&TreeEdit::pieces>("pieces"))

KOVA_RECORD_DESC(HistoryRecord, "struct HistoryRecord",
                 field<&HistoryRecord::previous_event>("previous_event", Presence::Nullable),
                 field<&HistoryRecord::group>("group"),
                 field<&HistoryRecord::parent_undo>("parent_undo", Presence::Nullable),
                 field<&HistoryRecord::previous_redo>("previous_redo", Presence::Nullable),
                 field<&HistoryRecord::edits>("edits"),
                 field<&HistoryRecord::inverse>("inverse"),
                 field<&HistoryRecord::group_entries>("group_entries"),
                 field<&HistoryRecord::selection_before>("selection_before", Presence::Nullable),
                 field<&HistoryRecord::selection_after>("selection_after", Presence::Nullable),
                 field<&HistoryRecord::templates_before>("templates_before", Presence::Defaulted, Emit::UnlessEmpty),
                 field<&HistoryRecord::templates_after>("templates_after", Presence::Defaulted, Emit::UnlessEmpty))

KOVA_RECORD_DESC(SourceEdit, "struct SourceEdit",
                 field<&SourceEdit::from_byte>("fromByte"),
                 field<&SourceEdit::to_byte>("toByte"),
                 field<&SourceEdit::inserted_text>("insertedText"))

KOVA_RECORD_DESC(TemplateUpdate, "struct TemplateUpdate",
                 field<&TemplateUpdate::add>("add"))

KOVA_RECORD_DESC(EditEvent, "struct EditEvent",
                 field<&EditEvent::derived>("derived"),
                 field<&EditEvent::document_id>("documentId"),
                 field<&EditEvent::base_revision>("baseRevision"),
                 field<&EditEvent::operation_id>("operationId"),
                 field<&EditEvent::history_group_id>("historyGroupId"),
                 field<&EditEvent::edits>("edits"),
                 field<&EditEvent::selection_before>("selectionBefore", Presence::Nullable),
                 field<&EditEvent::selection_after>("selectionAfter", Presence::Nullable),
                 field<&EditEvent::template_update>("templateUpdate", Presence::Defaulted, Emit::UnlessEmpty))

KOVA_RECORD_READ_IMPL(HistoryRecord);
KOVA_RECORD_WRITE_IMPL(HistoryRecord);
KOVA_RECORD_READ_IMPL(TreeEdit);
KOVA_RECORD_WRITE_IMPL(TreeEdit);
KOVA_RECORD_READ_IMPL(InlineTemplate);
KOVA_RECORD_WRITE_IMPL(InlineTemplate);
// InlineFormat has a read line alone; its text form as a value inside InlineTemplate comes from
// the tag list above.
KOVA_RECORD_READ_IMPL(InlineFormat);
KOVA_RECORD_READ_IMPL(MarkdownSelection);
KOVA_RECORD_WRITE_IMPL(MarkdownSelection);
KOVA_RECORD_READ_IMPL(DocumentSelection);
KOVA_RECORD_WRITE_IMPL(EditEvent);
