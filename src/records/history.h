// Edit and history records: undo journal entries, tree edits, inline templates,
// selections and the edit event whose text fingerprints a transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/api.h"
#include "records/piece.h"

namespace kova::records {

enum class InlineFormat : uint8_t {
  Strong, Emphasis, Code, Strike, Underline, Highlight, Superscript, Subscript, Link
};
std::string_view inline_format_name(InlineFormat f);

struct MarkdownSelection {
  uint64_t anchor_byte = 0;
  uint64_t head_byte = 0;
  bool operator==(const MarkdownSelection&) const = default;
};

// Same form as MarkdownSelection under its own record name (tab layouts).
struct DocumentSelection {
  uint64_t anchor_byte = 0;
  uint64_t head_byte = 0;
  bool operator==(const DocumentSelection&) const = default;
};

struct InlineTemplate {
  InlineFormat format = InlineFormat::Strong;
  uint64_t from_byte = 0;
  uint64_t open_end_byte = 0;
  uint64_t close_start_byte = 0;
  uint64_t to_byte = 0;
  bool html = false;
  bool operator==(const InlineTemplate&) const = default;
};

// One frame of the undo journal.
struct HistoryRecord {
  std::optional<uint64_t> previous_event;
  std::string group;
  std::optional<uint64_t> parent_undo;
  std::optional<uint64_t> previous_redo;
  std::vector<TreeEdit> edits;
  std::vector<TreeEdit> inverse;
  std::vector<uint64_t> group_entries;
  std::optional<MarkdownSelection> selection_before;
  std::optional<MarkdownSelection> selection_after;
  std::optional<std::vector<InlineTemplate>> templates_before;  // key left out when absent
  std::optional<std::vector<InlineTemplate>> templates_after;   // key left out when absent
  bool operator==(const HistoryRecord&) const = default;
};

struct SourceEdit {
  uint64_t from_byte = 0;
  uint64_t to_byte = 0;
  std::string inserted_text;
  bool operator==(const SourceEdit&) const = default;
};

struct TemplateUpdate {
  std::vector<InlineTemplate> add;
  bool operator==(const TemplateUpdate&) const = default;
};

// One edit transaction; only written (its SHA-256 is the operation fingerprint).
struct EditEvent {
  bool derived = false;
  std::string document_id;
  uint64_t base_revision = 0;
  std::string operation_id;
  std::string history_group_id;
  std::vector<SourceEdit> edits;
  std::optional<MarkdownSelection> selection_before;
  std::optional<MarkdownSelection> selection_after;
  std::optional<TemplateUpdate> template_update;  // key left out when absent
  bool operator==(const EditEvent&) const = default;
};

// Lower-case hexadecimal SHA-256 of an edit event's compact text.
std::string edit_event_fingerprint(const EditEvent& event);

}  // namespace kova::records

KOVA_RECORD_READ_API(kova::records::HistoryRecord);
KOVA_RECORD_WRITE_API(kova::records::HistoryRecord);
KOVA_RECORD_READ_API(kova::records::TreeEdit);
KOVA_RECORD_WRITE_API(kova::records::TreeEdit);
KOVA_RECORD_READ_API(kova::records::InlineTemplate);
KOVA_RECORD_WRITE_API(kova::records::InlineTemplate);
KOVA_RECORD_READ_API(kova::records::InlineFormat);
KOVA_RECORD_READ_API(kova::records::MarkdownSelection);
KOVA_RECORD_WRITE_API(kova::records::MarkdownSelection);
KOVA_RECORD_READ_API(kova::records::DocumentSelection);
KOVA_RECORD_WRITE_API(kova::records::EditEvent);
