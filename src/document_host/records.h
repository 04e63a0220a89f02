// The records and events that pass between a document host, its editor views and its
// workspace. The three enumerations are variants whose index is the contract's number:
//
//   KovaMarkEvent e = ev::EditGroupReady{group};     // e.index() == 7
//   EditorCommand c = cmd::SetHeading{2};          // c.index() == 3
//   HostEvent h = hev::Notice{"..."};                // h.index() == 8
//
// Offsets are document byte offsets unless a name says window-local.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "i18n/edit_window_error.h"
#include "objects/window_identity.h"
#include "records/history.h"
#include "text_document/session_error.h"

namespace kova::host {

class FootnotePreview;

using records::InlineTemplate;

// What names one mounted window; events, requests and installs compare all seven values.
using kova::WindowIdentity;

// Replace the bytes [start, end) by `text`.
struct Replacement {
  std::string text;
  uint64_t start = 0;
  uint64_t end = 0;
  bool operator==(const Replacement&) const = default;
};

struct Selection {
  uint64_t anchor = 0;
  uint64_t head = 0;
  bool operator==(const Selection&) const = default;
};

// One queued edit: the local form of the transaction the host commits.
struct EditGroup {
  std::string host_label;
  std::string group_label;
  std::vector<Replacement> edits;  // sorted
  std::optional<std::vector<InlineTemplate>> restore_marks;
  uint64_t base_revision = 0;
  Selection selection_before;
  Selection selection_after;
  bool operator==(const EditGroup&) const = default;
};

// What an editing command or rule prepares: replacements, marks to put back and the selection
// after them.
struct EditPlan {
  std::vector<Replacement> edits;
  std::optional<std::vector<InlineTemplate>> restore_marks;
  uint64_t anchor = 0;
  uint64_t head = 0;
  bool operator==(const EditPlan&) const = default;
};

struct WindowGeometry {
  WindowIdentity identity;
  uint64_t layout_a = 0;  // two values of the view's own, only carried
  uint64_t layout_b = 0;
  float width = 0;
  float height = 0;
  bool operator==(const WindowGeometry&) const = default;
};

// What one quick-insert option inserts: the group's kind (0..13), the style within it, and
// the two numbers (table size, diagram kind) or the text (code language, callout type).
struct QuickInsertChoice {
  uint8_t kind = 0;
  uint8_t variant = 0;
  uint64_t first = 0, second = 0;
  std::string text;
  bool operator==(const QuickInsertChoice&) const = default;
};

// The quick-insert panel a view holds open: the window and the trigger text it was opened for
// (window-local range), the highlighted group, each group's option, and a line the host may
// show in place of the key help.
struct QuickInsertPanelState {
  static constexpr size_t kGroups = 14;
  WindowIdentity window;
  std::string typed;
  std::optional<std::string> hint;
  uint64_t trigger_start = 0, trigger_end = 0;
  size_t selected_group = 0;
  std::array<size_t, kGroups> selected_options{};
  bool operator==(const QuickInsertPanelState&) const = default;
};

// Events a view emits to its host (numbers 0..32).
namespace ev {
struct ContextMenuOpened {};
struct BlockStatesChanged {};
struct VerticalExit { uint8_t direction = 0; };  // 0 up, 1 down
// A footnote preview's deferred request: the hover card's preview receives the text; a card
// that is gone drops it.
struct DeferredViewRequest {
  WindowIdentity identity;
  std::string text;
  std::weak_ptr<FootnotePreview> preview;
};
struct QuickInsertChanged {};
struct QuickInsertChosen { QuickInsertChoice choice; };  // Enter on the panel's selected option
// Image bytes pasted from the clipboard, under a made-up file name ("pasted-image.png").
struct PastedImage {
  std::string name;
  std::string bytes;
  bool operator==(const PastedImage&) const = default;
};
// Images to insert at `target`: files by path, and pasted bytes.
// `own_line`: pasted or dropped, so placed on a line of its own after the text it lands in.
struct ImagesChosen { WindowIdentity identity; std::vector<std::string> paths; Selection target; std::vector<PastedImage> pasted = {}; bool own_line = false; };
struct EditGroupReady { EditGroup group; };
struct HandoverGroupReady { EditGroup group; };
struct TocGroupReady { EditGroup group; };
struct SelectionChanged { WindowIdentity identity; uint64_t anchor = 0; uint64_t head = 0; uint8_t flag = 0; };
struct CaretBeyondWindow { WindowIdentity identity; uint64_t offset = 0; };
struct EditBeyondWindow;  // holds an EditorCommand, defined below
struct UndoRequested {};
struct RedoRequested {};
struct SelectAllRequested {};
struct DocumentEdgeReached { WindowIdentity identity; uint8_t direction = 0; uint8_t extend = 0; };
// A move or deletion by unit (0 grapheme, 1 word, 2 line) that goes on past the window's edge.
struct ContinueAcrossWindow {
  WindowIdentity identity;
  uint8_t unit = 0;
  uint8_t direction = 0;         // 1 forward
  uint8_t extend_or_delete = 0;  // 0 moves the caret, 1 extends the selection, 2 deletes
};
struct DocumentEdgeRequested { WindowIdentity identity; uint8_t end = 0; uint8_t extend = 0; };
struct PageBeyondWindow { WindowIdentity identity; uint8_t down = 0; uint8_t extend = 0; uint8_t page = 0; };
struct LinkActivated { std::string target; };
struct ObjectEditorChanged { WindowIdentity identity; uint8_t open = 0; };
struct EmojiIndexWanted { WindowIdentity identity; };
struct CopyRequested { WindowIdentity identity; uint64_t anchor = 0; uint64_t head = 0; uint8_t cut = 0; };
struct MemoryReport {
  WindowIdentity identity;
  uint64_t model_bytes = 0;
  uint64_t render_bytes = 0;
  uint64_t history_bytes = 0;
};
struct ImageResourceRequest { std::string path; uint8_t byte = 0; };
// An embed render request: kind, source text, theme colour and size fields.
// The theme's diagram colours a diagram is drawn with: nine 0x00RRGGBB values and the
// renderer's theme (0 default, 1 dark, 2 base, coloured from them).
struct DiagramTheme {
  std::array<uint32_t, 9> colors{};
  uint8_t theme = 0;
  bool operator==(const DiagramTheme&) const = default;
};
struct EmbedResourceRequest {
  uint8_t kind = 0;
  std::string source;
  uint32_t theme_color = 0;
  float width = 0;
  float height = 0;
  std::optional<DiagramTheme> diagram_theme;  // diagrams only; none: the renderer's built-in theme
  bool operator==(const EmbedResourceRequest&) const = default;
};
using ResourceRequest = std::variant<ImageResourceRequest, EmbedResourceRequest>;
struct RenderRequests { WindowIdentity identity; std::vector<ResourceRequest> requests; };
struct WindowReset { WindowIdentity identity; };
struct WindowGeometry { host::WindowGeometry geometry; float height = 0; };
struct ContentHeightChanged {
  WindowIdentity identity;
  uint64_t resources_generation = 0;
  uint64_t style_generation = 0;
  float height = 0;
};
// What the view's canvas shows of its window (view coordinates).
struct ViewportRect {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ViewportRect&) const = default;
};
struct ViewportReport {
  WindowIdentity identity;
  uint64_t resources_generation = 0;
  uint64_t style_generation = 0;
  float width = 0;
  float zoom = 0;
  std::vector<ViewportRect> selection;
  std::optional<ViewportRect> visible;
  std::optional<uint64_t> first_visible_offset;
  std::optional<float> first_line_top;
  std::optional<ViewportRect> caret;
  bool operator==(const ViewportReport&) const = default;
};
struct CompositionChanged { WindowIdentity identity; uint8_t composing = 0; };
struct StatusText { std::string text; };
struct StatusError { std::string text; };
}  // namespace ev

// Structural edits of a view (numbers 0..22), run by run_edit_command.
namespace cmd {
struct InsertText { std::string text; };
struct ToggleInline { uint8_t kind = 0; };  // 0 bold, 1 italic, 2 code, 3 strike, 4 underline, 5 highlight
struct ClearInline {};
struct SetHeading { uint8_t level = 0; };
struct ShiftHeading { uint8_t value = 0; };  // 1 promotes (one "#" fewer), 0 demotes
struct InsertRule {};
struct IndentLines { std::string text; uint8_t outdent = 0; };  // the indent unit
struct ToggleLinePrefix { std::string prefix; };
struct IndentList { uint8_t outdent = 0; };
struct InsertNewline {};
struct SplitBlock {};
struct SoftBreak {};
struct DeleteBackward {};
struct DeleteForward {};
struct InsertTemplate { std::string text; };
struct InsertBlock {
  std::string text;
  uint64_t caret = 0;
  // The selected text goes into the block at the caret instead of being replaced (a callout
  // or a comment put around the words); only a selection within one line.
  bool takes_selection = false;
};
struct InsertCodeBlock { std::string text; };  // the language
struct InsertMathBlock {};
struct InsertDetails {};
struct InsertDiagram { std::string text; };
struct InsertParagraph { uint8_t before = 0; };
struct InsertLink { std::string label; std::string address; };
// An empty pipe table of `rows` body rows, fitted to the list item or quote at the selection.
struct InsertTable { uint64_t rows = 0; uint64_t columns = 0; };
}  // namespace cmd

using EditorCommand =
    std::variant<cmd::InsertText, cmd::ToggleInline, cmd::ClearInline, cmd::SetHeading, cmd::ShiftHeading, cmd::InsertRule, cmd::IndentLines,
                 cmd::ToggleLinePrefix, cmd::IndentList, cmd::InsertNewline, cmd::SplitBlock, cmd::SoftBreak, cmd::DeleteBackward,
                 cmd::DeleteForward, cmd::InsertTemplate, cmd::InsertBlock, cmd::InsertCodeBlock, cmd::InsertMathBlock,
                 cmd::InsertDetails, cmd::InsertDiagram, cmd::InsertParagraph, cmd::InsertLink, cmd::InsertTable>;

namespace ev {
struct EditBeyondWindow {
  WindowIdentity identity;
  uint64_t start = 0, end = 0;
  EditorCommand command;
  Selection selection;
};
}  // namespace ev

using KovaMarkEvent =
    std::variant<ev::ContextMenuOpened, ev::BlockStatesChanged, ev::VerticalExit, ev::DeferredViewRequest,
                 ev::QuickInsertChanged, ev::QuickInsertChosen, ev::ImagesChosen, ev::EditGroupReady,
                 ev::HandoverGroupReady, ev::TocGroupReady, ev::SelectionChanged, ev::CaretBeyondWindow,
                 ev::EditBeyondWindow, ev::UndoRequested, ev::RedoRequested, ev::SelectAllRequested,
                 ev::DocumentEdgeReached, ev::ContinueAcrossWindow, ev::DocumentEdgeRequested, ev::PageBeyondWindow,
                 ev::LinkActivated, ev::ObjectEditorChanged, ev::EmojiIndexWanted, ev::CopyRequested,
                 ev::MemoryReport, ev::RenderRequests, ev::WindowReset, ev::WindowGeometry,
                 ev::ContentHeightChanged, ev::ViewportReport, ev::CompositionChanged, ev::StatusText,
                 ev::StatusError>;

// Events a host emits to its workspace (numbers 0..8).
namespace hev {
struct FileWritten {};
struct PathOrModifiedChanged {};
struct ImageInsertMessage { std::string text; };
struct RevisionMoved {};
struct StatusSynced {};
struct InlineMarksChanged {};
struct TocSettled { std::optional<std::string> warning; };
struct OpenDocument { std::string path; std::optional<std::string> fragment; };
struct Notice { std::string text; };
}  // namespace hev

using HostEvent = std::variant<hev::FileWritten, hev::PathOrModifiedChanged, hev::ImageInsertMessage,
                               hev::RevisionMoved, hev::StatusSynced, hev::InlineMarksChanged, hev::TocSettled,
                               hev::OpenDocument, hev::Notice>;

// The view's pending edits of the history group "automatic-toc" go out as event 9.
inline constexpr const char* kAutomaticTocGroup = "automatic-toc";
inline constexpr const char* kTaskToggleGroup = "task-toggle";

// The error's own display text (status texts, pane errors, the view's conflict state).
std::string display_text(const EditWindowError& e);
// "revision-conflict", "structure-cancelled" and "structure-generation-expired" are Stale; a
// failure of the structure index itself is a Context error naming the index (index_failure),
// not a failed commit; every other error is Host with the session's message.
EditWindowError from_session_error(const text_document::SessionError& e);
inline constexpr const char* kIndexFailedPrefix = "结构索引失败：";
// A structure index that failed (its store, worker or a failed generation): what it says.
EditWindowError index_failure(const std::string& message);

template <class T>
using EditResult = BasicResult<T, EditWindowError>;
using EditStatus = BasicResult<void, EditWindowError>;

}  // namespace kova::host
