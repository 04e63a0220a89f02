/*
 * Turns what lies under a press in the editor into menu items, and applies key and pointer input
 * to the open menu. Data flows from detect_target, which classifies a window offset into a
 * ContextTarget, to editor_command_catalogue, which builds the items for that target and attaches
 * shortcut hints last. ContextMenuState then holds plain indices into that list, which menu_key
 * and pointer_over change and item_at resolves. Nothing is kept between calls, so the caller must
 * pass a list with the same layout as the one the indices came from. Actions are only described
 * here, as data; running them is left to the caller.
 */
#include "editor_view/context_menu.h"

#include <algorithm>

#include "editing/code_blocks.h"
#include "editing/comments.h"
#include "editing/link_edit.h"
#include "editing/quick_insert.h"
#include "editor_view/context_image.h"
#include "i18n/interface_texts.h"
#include "kova_mark/table_inline.h"
#include "objects/inline_object.h"
#include "objects/object_kind.h"

namespace kova::context_menu {

namespace md = markdown_parser;
using Kind = ContextMenuAction::Kind;
using TargetKind = ContextTarget::Kind;

namespace {

// Item id → shortcut command id; ids not listed have no hint.
constexpr std::pair<std::string_view, std::string_view> kShortcutCommands[] = {
    {"undo", "undo"},
    {"redo", "redo"},
    {"cut", "cut"},
    {"copy", "copy"},
    {"paste", "paste"},
    {"pasteAsPlainText", "paste-plain"},
    {"selectAll", "select-all"},
    {"bold", "bold"},
    {"italic", "italic"},
    {"underline", "underline"},
    {"strikethrough", "strike"},
    {"inlineCode", "inline-code"},
    {"highlight", "highlight"},
    {"clearStyle", "menu-clear-format"},
    {"createLink", "menu-link"},
    {"editLink", "menu-link"},
    {"unorderedList", "bullet-list"},
    {"orderedList", "ordered-list"},
    {"taskList", "task-list"},
    {"callout", "insert-callout"},
    {"details", "insert-details"},
    {"codeBlock", "insert-code-block"},
    {"table", "insert-table"},
    {"image", "insert-image"},
    {"mathBlock", "insert-math-block"},
};

// Indexed by level - 1, so the six entries have to stay in level order and match the 1..6 check in
// attach_shortcut_hints.
constexpr std::string_view kHeadingShortcuts[] = {"heading-1", "heading-2", "heading-3",
                                                  "heading-4", "heading-5", "heading-6"};

// Collects the items of one list. It holds the language by reference, so that string must outlive
// the builder; callers move `items` out when the list is complete.
struct Builder {
  const std::string& language;
  std::vector<ContextMenuItem> items;

  std::string label(std::string_view key) const {
    return std::string(i18n::context_menu_text(language, key));
  }
  // The id doubles as the label key, and callers that need other text overwrite `label`
  // afterwards. The item keeps id and icon as views, so pass string literals or other static
  // storage. The returned reference points into `items` and dies with the next add or separator;
  // use it within the same statement.
  ContextMenuItem& add(std::string_view id, std::string_view icon, ContextMenuAction action, bool enabled) {
    ContextMenuItem item;
    item.id = id;
    item.icon = icon;
    item.label = label(id);
    item.action = std::move(action);
    item.enabled = enabled;
    items.push_back(std::move(item));
    return items.back();
  }
  // A separator keeps the default `enabled = true`, which is why navigable has to test the
  // separator flag as well.
  void separator() {
    ContextMenuItem item;
    item.separator = true;
    item.label = label("");
    items.push_back(std::move(item));
  }
};

ContextMenuAction act(Kind kind) { return ContextMenuAction{kind, std::nullopt, false, {}, {}}; }
ContextMenuAction edit(host::EditorCommand command) {
  ContextMenuAction a = act(Kind::Edit);
  a.command = std::move(command);
  return a;
}
ContextMenuAction paste(bool plain) {
  ContextMenuAction a = act(Kind::Paste);
  a.plain = plain;
  return a;
}
// `argument` carries the alignment (0 left, 1 center, 2 right) or the wanted header state (0 or
// 1); the row and column insertions and deletions pass 0 and use only `index`.
ContextMenuAction table(uint8_t kind, uint8_t argument, uint64_t index) {
  ContextMenuAction a = act(Kind::Table);
  a.table = TableAction{kind, argument, index, 0};
  return a;
}
ContextMenuAction align(std::string value) {
  ContextMenuAction a = act(Kind::AlignImage);
  a.align = std::move(value);
  return a;
}

// Builds the six level items, which all share the id "headingLevel"; the level lives in the
// SetHeading command, where attach_shortcut_hints finds it again. Without a `checked` level no
// item is ticked.
std::vector<ContextMenuItem> heading_levels(const std::string& language, bool editable, std::optional<uint8_t> checked) {
  Builder b{language, {}};
  // The label is a pattern: its first "{level}", 7 characters long, is replaced by the digit. A
  // pattern without that placeholder is shown unchanged for all six levels.
  const std::string pattern = b.label("headingLevel");
  for (uint8_t level = 1; level <= 6; ++level) {
    auto& item = b.add("headingLevel", "heading", edit(host::cmd::SetHeading{level}), editable);
    std::string text = pattern;
    if (auto at = text.find("{level}"); at != std::string::npos) text.replace(at, 7, std::to_string(level));
    item.label = std::move(text);
    item.checked = checked && *checked == level;
  }
  // A member of a local is not moved implicitly on return, so without std::move the whole item
  // list would be copied.
  return std::move(b.items);
}

// Needs a non-null `in.target`; the catalogue checks that before it calls.
std::vector<ContextMenuItem> format_menu(const CatalogueInput& in, bool editable) {
  const ContextTarget& t = *in.target;
  // A format is checked when one of its spans holds the whole selection recorded at open.
  std::optional<std::pair<uint64_t, uint64_t>> local;
  // `local` stays empty without a window, without its text, or when the selection does not map
  // into the window, and then no format is ticked. The min and max are needed because a selection
  // dragged backwards has its head before its anchor.
  if (in.window && in.window->text) {
    auto r = inline_commands::window_local_range(*in.window->text, in.window->identity.window_start,
                                                 std::min(t.anchor, t.head), std::max(t.anchor, t.head));
    if (r) local = *r;
  }
  // One span alone must cover the selection. With span content 4..10, a selection 5..8 is ticked
  // and 5..12 is not, even if a second span of the same format starts at 10.
  auto holds = [&](InlineFormat f) {
    if (!local || !in.window) return false;
    return std::any_of(in.window->marks.begin(), in.window->marks.end(), [&](const InlineMark& m) {
      return m.format == f && m.content_start <= local->first && local->second <= m.content_end;
    });
  };
  Builder b{in.language, {}};
  struct Row {
    std::string_view id, icon;
    uint8_t kind;
  };
  // `kind` is used twice, as the ToggleInline argument and cast to InlineFormat for the tick, so
  // the numbers must match both. The rows stand in menu order, not in numeric order.
  constexpr Row rows[] = {{"bold", "crop", 0},          {"italic", "crop", 1},        {"underline", "crop", 4},
                          {"strikethrough", "crop", 3}, {"inlineCode", "code-xml", 2}, {"highlight", "crop", 5}};
  for (const auto& r : rows)
    b.add(r.id, r.icon, edit(host::cmd::ToggleInline{r.kind}), editable).checked = holds(static_cast<InlineFormat>(r.kind));
  b.separator();
  b.add("clearStyle", "crop", edit(host::cmd::ClearInline{}), editable);
  return std::move(b.items);
}

// The list starts from the heading levels, none ticked, and the other insertions are appended to
// it.
std::vector<ContextMenuItem> insert_menu(const CatalogueInput& in, bool editable) {
  Builder b{in.language, heading_levels(in.language, editable, std::nullopt)};
  b.separator();
  b.add("unorderedList", "list", edit(host::cmd::ToggleLinePrefix{"- "}), editable);
  b.add("orderedList", "list", edit(host::cmd::ToggleLinePrefix{"1. "}), editable);
  b.add("taskList", "list", edit(host::cmd::ToggleLinePrefix{"- [ ] "}), editable);
  b.add("quote", "quote", edit(host::cmd::ToggleLinePrefix{"> "}), editable);
  // The caret offset 12 is the template's full length: 9 characters of "> [!NOTE]", the line
  // break, and "> ". Changing the template means changing kCalloutCaret with it.
  b.add("callout", "quote", edit(host::cmd::InsertBlock{std::string(kCalloutTemplate), kCalloutCaret, true}), editable);
  b.add("details", "chevrons-up", edit(host::cmd::InsertDetails{}), editable);
  b.separator();
  b.add("codeBlock", "code-xml", edit(host::cmd::InsertCodeBlock{in.code_language}), editable);
  // The table goes through the table insertion with its tests, never as a bare template.
  b.add("table", "table-2", edit(host::cmd::InsertTable{kTableRows, kTableColumns}), editable);
  b.add("image", "image", act(Kind::InsertImage), editable);
  // Inline math needs `objects` on top of editability, unlike the other insertions in this list.
  b.add("mathInline", "sigma", act(Kind::InsertInlineMath), editable && in.objects);
  b.add("mathBlock", "sigma", edit(host::cmd::InsertTemplate{std::string(kMathBlockTemplate)}), editable);
  b.add("mermaidDiagram", "maximize-2", edit(host::cmd::InsertDiagram{std::string(diagram_template_for(in.diagram_type))}),
        editable);
  b.add("horizontalRule", "separator-horizontal", edit(host::cmd::InsertRule{}), editable);
  return std::move(b.items);
}

// Ranges are half-open: for a reference at 10..20, offset 10 is inside and 20 is not. Without a
// window nothing counts as pending.
bool in_pending_reference(const parse::ParsedWindow* w, uint64_t offset) {
  if (!w) return false;
  for (const auto& [from, to] : w->context.unresolved_links)
    if (from <= offset && offset < to) return true;
  return false;
}

bool overlaps_pending_reference(const parse::ParsedWindow* w, uint64_t start, uint64_t end) {
  if (!w) return false;
  // An empty range needs the point test. For a reference at 10..20 and an empty range at 10, the
  // overlap test below would ask 10 < 10 and miss it.
  if (start == end) return in_pending_reference(w, start);
  for (const auto& [from, to] : w->context.unresolved_links)
    if (from < end && start < to) return true;
  return false;
}

}  // namespace

std::string_view shortcut_command(std::string_view id) {
  for (const auto& [item, command] : kShortcutCommands)
    if (item == id) return command;
  return {};
}

// Overwrites `shortcut` on each item and recurses into the children, so it must run after the
// submenus are filled in.
void attach_shortcut_hints(std::vector<ContextMenuItem>& items, const std::function<std::string(std::string_view)>& label) {
  for (auto& item : items) {
    std::string_view command = shortcut_command(item.id);
    // The shared id has no entry in the shortcut table, so the command is chosen from the level.
    // The range check guards the array index: level 0 would otherwise wrap around.
    if (item.id == "headingLevel") {
      // The heading levels carry their level in the SetHeading command.
      if (item.action.command)
        if (const auto* h = std::get_if<host::cmd::SetHeading>(&*item.action.command); h && h->level >= 1 && h->level <= 6)
          command = kHeadingShortcuts[h->level - 1];
    }
    // Testing `label` first matters, because calling an empty std::function throws. Items without
    // a command end up with an empty hint.
    item.shortcut = command.empty() || !label ? std::string() : label(command);
    attach_shortcut_hints(item.children, label);
  }
}

std::string_view diagram_template_for(std::string_view type) {
  return quick_insert::diagram_template(quick_insert::diagram_kind(type));
}

// The number and order of the items depend only on the target's kind and subkind; the other inputs
// change just enabled, checked, label and action data. Inapplicable entries are therefore disabled
// and not dropped, which keeps the indices in ContextMenuState valid when the list is rebuilt
// while the menu is open. Keep to this when adding items.
std::vector<ContextMenuItem> editor_command_catalogue(const CatalogueInput& in) {
  if (!in.target) return {};
  const ContextTarget& t = *in.target;
  const bool e = in.editable;
  // Compared without regard to direction; only the heading menu needs it, since a heading target
  // can occur with or without a selection.
  const bool selection = t.anchor != t.head;
  Builder b{in.language, {}};
  switch (t.kind) {
    case TargetKind::Caret: {
      b.add("undo", "undo-2", act(Kind::Undo), e && in.can_undo);
      b.add("redo", "redo-2", act(Kind::Redo), e && in.can_redo);
      b.add("paste", "clipboard", paste(false), e);
      b.add("pasteAsPlainText", "clipboard", paste(true), e);
      b.separator();
      // The parent carries the action None and serves only to open its children. insert_menu fills
      // a builder of its own, so this list does not grow while the reference from add is in use.
      b.add("insert", "list-plus", act(Kind::None), e).children = insert_menu(in, e);
      b.separator();
      b.add("selectAll", "text-cursor-input", act(Kind::SelectAll), true);
      b.add("find", "search", act(Kind::Find), in.hosted);
      break;
    }
    case TargetKind::Selection: {
      b.add("cut", "scissors", act(Kind::Cut), e);
      b.add("copy", "copy", act(Kind::Copy), true);
      b.add("paste", "clipboard", paste(false), e);
      b.add("pasteAsPlainText", "clipboard", paste(true), e);
      b.separator();
      b.add("format", "crop", act(Kind::None), e).children = format_menu(in, e);
      b.add("createLink", "link", act(Kind::EditLink), e && in.objects);
      b.add("insertInlineComment", "pencil", act(Kind::InsertInlineComment), e && in.objects);
      b.separator();
      b.add("selectAll", "text-cursor-input", act(Kind::SelectAll), true);
      b.add("find", "search", act(Kind::Find), in.hosted);
      break;
    }
    case TargetKind::Link: {
      // For links detect_target stores the press itself in `start`, so a point test is enough.
      // While the reference under the press is unresolved, all entries of this menu are disabled.
      const bool resolved = !in_pending_reference(in.window, t.start);
      b.add("openLink", "eye", act(Kind::OpenLink), resolved);
      b.add("editLink", "pencil", act(Kind::EditLink), e && resolved);
      b.add("copyLinkAddress", "copy", act(Kind::CopyLinkAddress), resolved);
      b.separator();
      b.add("removeLink", "link-2-off", act(Kind::RemoveLink), e && resolved);
      break;
    }
    case TargetKind::Heading: {
      const uint8_t level = t.subkind;
      b.add("cut", "scissors", act(Kind::Cut), e && selection);
      b.add("copy", "copy", act(Kind::Copy), selection);
      b.add("paste", "clipboard", paste(false), e);
      b.add("pasteAsPlainText", "clipboard", paste(true), e);
      // Works on the selection, not on the heading, and is disabled without one; it is an edit
      // command here, while the object, table and image menus use DeleteObject.
      b.add("deleteAction", "trash-2", edit(host::cmd::InsertText{""}), e && selection);
      b.add("selectAll", "text-cursor-input", act(Kind::SelectAll), true);
      b.separator();
      b.add("heading", "heading", act(Kind::None), true).children = heading_levels(in.language, e, level);
      // Level 0 stands for a plain paragraph. The item has its own id, so it does not take part in
      // the heading shortcut lookup.
      b.add("paragraph", "crop", edit(host::cmd::SetHeading{0}), e);
      b.separator();
      // Argument 1 lifts and 0 sinks. The level tests stop at the ends of the range: a level 1
      // heading can only sink, a level 6 heading can only be lifted.
      b.add("liftHeading", "heading", edit(host::cmd::ShiftHeading{1}), e && level > 1);
      b.add("sinkHeading", "heading", edit(host::cmd::ShiftHeading{0}), e && level < 6);
      break;
    }
    case TargetKind::Object: {
      const auto kind = static_cast<ObjectKind>(t.subkind);
      // A comment chip has just these two entries, so the case ends before the source and code
      // items. The edit label comes from the general interface texts and replaces the one looked
      // up by id.
      if (kind == ObjectKind::InlineComment) {
        b.add("editComment", "pencil", act(Kind::EditObjectSource), e).label =
            std::string(i18n::app_text(in.language, "editor.edit"));
        b.add("deleteAction", "trash-2", act(Kind::DeleteObject), e).danger = true;
        break;
      }
      const bool code = kind == ObjectKind::CodeBlock;
      const bool diagram = kind == ObjectKind::MermaidDiagram;
      // Anything that is neither a code block nor a diagram is handled as a formula, so a new
      // ObjectKind reaching this point would get the formula items.
      b.add(code ? "editCode" : diagram ? "editDiagramSource" : "editFormulaSource", "pencil", act(Kind::EditObjectSource), e);
      b.add(code ? "copyCode" : diagram ? "copyDiagramSource" : "copyFormulaSource", "copy", act(Kind::CopyObjectSource), true);
      if (code) {
        // The language can be chosen only where fence_info_at finds a fence; for other code blocks
        // the entry stays visible but disabled.
        const bool fence = in.window && code_blocks::fence_info_at(*in.window, t.start).has_value();
        b.add("selectLanguage", "code-xml", act(Kind::SelectCodeLanguage), e && fence);
        b.add("convertToParagraph", "crop", act(Kind::ConvertToParagraph), e);
      }
      b.separator();
      b.add("deleteAction", "trash-2", act(Kind::DeleteObject), e).danger = true;
      break;
    }
    case TargetKind::Table: {
      b.add("addRowBefore", "table-2", table(1, 0, t.row), e);
      b.add("addRowAfter", "table-2", table(0, 0, t.row), e);
      // Both column insertions share kind 3 and differ in the index: at column 2, before inserts
      // at 2 and after at 3. The row insertions instead pass the same row with two kinds, 1 for
      // before and 0 for after.
      b.add("addColumnBefore", "table-2", table(3, 0, t.column), e);
      b.add("addColumnAfter", "table-2", table(3, 0, t.column + 1), e);
      b.separator();
      b.add("alignLeft", "align-left", table(5, 0, t.column), e);
      b.add("alignCenter", "align-center", table(5, 1, t.column), e);
      b.add("alignRight", "align-right", table(5, 2, t.column), e);
      // The header row is switched to the opposite of what the table had when the menu opened.
      b.add("toggleTableHeader", "table-2", table(7, t.subkind == 1 ? 0 : 1, 0), e);
      b.separator();
      // The only remaining row or column cannot be deleted this way; removing the whole table is
      // the separate entry below.
      b.add("deleteRow", "trash-2", table(2, 0, t.row), e && !(t.row == 0 && t.row_count == 1));
      b.add("deleteColumn", "trash-2", table(4, 0, t.column), e && !(t.column == 0 && t.column_count == 1));
      b.add("deleteTable", "trash-2", act(Kind::DeleteObject), e).danger = true;
      break;
    }
    case TargetKind::Details: {
      b.add("detailsDefaultOpen", "chevrons-down", act(Kind::ToggleDetailsDefaultOpen), e).checked = t.subkind == 1;
      b.add("unwrapDetails", "pencil", act(Kind::UnwrapDetails), e);
      break;
    }
    case TargetKind::Image: {
      // The properties are read from the window passed in now, not stored in the target. If no
      // image is found at the range, or the range touches a pending reference, everything but the
      // deletion is disabled.
      std::optional<ImageProperties> props;
      if (in.window) props = context_image::read_image_at(*in.window, t.start, t.end);
      const bool resolved = props && !overlaps_pending_reference(in.window, t.start, t.end);
      // Stays empty for an unresolved image, so none of the three alignments is ticked.
      const std::string aligned = resolved ? props->align : std::string();
      b.add("alignLeft", "align-left", align("left"), resolved && e).checked = aligned == "left";
      b.add("alignCenter", "align-center", align("center"), resolved && e).checked = aligned == "center";
      b.add("alignRight", "align-right", align("right"), resolved && e).checked = aligned == "right";
      b.separator();
      // An image without a width of its own counts as shown at its original size.
      b.add("originalSize", "image", act(Kind::ImageOriginalSize), resolved && e).checked = resolved && props->width.empty();
      b.add("setSize", "pencil", act(Kind::SetImageSize), resolved && e);
      b.add("editImageAlt", "pencil", act(Kind::EditImageAlt), resolved && e);
      b.separator();
      b.add("openImageLocation", "eye", act(Kind::OpenImageLocation), resolved);
      b.add("copyImage", "copy", act(Kind::CopyImage), resolved);
      b.add("copyImagePath", "copy", act(Kind::CopyImagePath), resolved);
      b.separator();
      b.add("deleteAction", "trash-2", act(Kind::DeleteObject), e).danger = true;
      break;
    }
  }
  attach_shortcut_hints(b.items, in.shortcut_label);
  return std::move(b.items);
}

// ---- Opening ----

bool keeps_selection(uint64_t anchor, uint64_t head, uint64_t press) {
  // The ends are sorted first, so direction does not matter. With anchor 9 and head 4, a press at
  // 4 or 9 keeps the selection and a press at 10 does not.
  const uint64_t lo = std::min(anchor, head), hi = std::max(anchor, head);
  return lo < hi && lo <= press && press <= hi;
}

uint64_t extend_image_end(std::string_view text, uint64_t end) {
  // For "![a](b){width=50%}" and end 7, the brace at 7 closes at 17 and the result is 18. Without
  // a closing brace, or with an end at or past the text's length, the end is returned unchanged.
  if (end >= text.size() || text[end] != '{') return end;
  const size_t close = text.find('}', end);
  return close == std::string_view::npos ? end : close + 1;
}

namespace {

// The level is taken from the heading start event at the node's offset. Clamping to 1..6 keeps the
// lift and sink tests meaningful, and 1 is the answer when no event matches.
uint8_t heading_level_at(const parse::ParsedWindow& w, const WindowNode& node) {
  for (const WindowEvent& e : w.events)
    if (e.is_start(md::Tag::heading) && e.start == node.start) return std::clamp<uint8_t>(e.level, 1, 6);
  return 1;
}

// Compares the whole first word, case-sensitively: " mermaid x" matches, "mermaidx" and "Mermaid"
// do not. Line breaks end the word but are not skipped in front of it.
bool first_word_is_mermaid(std::string_view info) {
  size_t i = 0;
  while (i < info.size() && (info[i] == ' ' || info[i] == '\t')) ++i;
  size_t j = i;
  while (j < info.size() && info[j] != ' ' && info[j] != '\t' && info[j] != '\r' && info[j] != '\n') ++j;
  return info.substr(i, j - i) == "mermaid";
}

}  // namespace

// The first match wins, so the order of the steps is the precedence: an image inside a link is an
// Image, and a heading or table inside a details block gives Details. Each branch writes only the
// fields its kind uses and leaves the rest as they were, so pass a target whose range, subkind and
// table fields are still at their defaults.
void detect_target(const parse::ParsedWindow& window, uint64_t u, uint64_t p, bool selection, ContextTarget& out) {
  const std::string_view text = window.text ? std::string_view(*window.text) : std::string_view{};
  // The range is widened over the attribute block because the catalogue later reads the image back
  // with exactly this range.
  auto image = [&](uint64_t start, uint64_t end) {
    out.kind = TargetKind::Image;
    out.start = start;
    out.end = extend_image_end(text, end);
  };
  // Half-open, so a press on the boundary between two neighbours belongs to the later one.
  auto holds = [u](uint64_t start, uint64_t end) { return start <= u && u < end; };
  // An inline comment (its chip): edited or deleted as one object.
  const uint64_t ws = window.identity.window_start;
  // comment_at works in document offsets, hence the added and subtracted window start: with a
  // start of 1000, a hit at 1010..1025 becomes 10..25. The check on `hit->start` comes before the
  // subtraction because unsigned offsets would wrap for a comment that begins before the window.
  if (auto hit = comments::comment_at(window, ws + u); hit && hit->start >= ws && hit->end - ws <= text.size()) {
    out.kind = TargetKind::Object;
    out.start = hit->start - ws;
    out.end = hit->end - ws;
    out.subkind = static_cast<uint8_t>(ObjectKind::InlineComment);
    return;
  }
  // 1. An inline image object.
  if (auto node = table_inline::find_object_at(window, u); node && node->object && kind_of(*node->object) == InlineObjectKind::Image)
    return image(node->source_start, node->source_end);
  // 2. An image node, or HTML that is an img tag.
  for (const WindowNode& n : window.nodes) {
    // The bounds check must precede substr, which throws when the start lies past the text. It
    // also rejects non-empty nodes when the window has no text.
    if (!holds(n.start, n.end) || n.end > text.size()) continue;
    // The HTML itself has to begin with the tag; an image nested in another element, such as
    // "<p><img>", is not matched by this node.
    if (n.kind == "image" || (n.kind == "html" && text.substr(n.start, n.end - n.start).starts_with("<img")))
      return image(n.start, n.end);
  }
  for (const WindowEvent& e : window.events)
    if (e.kind == md::EventKind::inline_html && holds(e.start, e.end) && e.end <= text.size() &&
        text.substr(e.start, e.end - e.start).starts_with("<img"))
      return image(e.start, e.end);
  // 3. and 4. An existing link, found by the link editor or as a link node.
  if (auto link = link_edit::link_at_selection(window, p, p); link && link->is_link) {
    out.kind = TargetKind::Link;
    // This is the press, not the link's beginning, and `end` is not set. The catalogue relies on
    // it when it tests for a pending reference.
    out.start = u;
    return;
  }
  for (const WindowNode& n : window.nodes)
    if (n.kind == "link" && holds(n.start, n.end)) {
      out.kind = TargetKind::Link;
      out.start = u;
      return;
    }
  // 5. The innermost details block.
  const dialect::DetailsRecord* details = nullptr;
  // The shortest range around the press is the innermost block: with blocks 0..100 and 20..60, a
  // press at 30 picks the second.
  for (const auto& d : window.details) {
    if (!(d.start <= u && u < d.end)) continue;
    if (!details || d.end - d.start < details->end - details->start) details = &d;
  }
  if (details) {
    out.kind = TargetKind::Details;
    out.start = details->start;
    out.end = details->end;
    out.subkind = details->open ? 1 : 0;
    return;
  }
  // 6. Headings, code blocks and formula blocks.
  for (const WindowNode& n : window.nodes) {
    if (!holds(n.start, n.end)) continue;
    if (n.kind == "heading") {
      out.kind = TargetKind::Heading;
      // Only the start is recorded for a heading; `end` is left alone.
      out.start = n.start;
      out.subkind = heading_level_at(window, n);
      return;
    }
    if (n.kind == "code") {
      out.kind = TargetKind::Object;
      out.start = n.start;
      out.end = n.end;
      out.subkind = static_cast<uint8_t>(ObjectKind::CodeBlock);
      // A diagram is a code node whose start event, at the same offset, has its flag set and
      // "mermaid" as the first word of its text. Otherwise the kind stays CodeBlock.
      for (const WindowEvent& e : window.events)
        if (e.is_start(md::Tag::code_block) && e.start == n.start && e.flag && first_word_is_mermaid(e.text))
          out.subkind = static_cast<uint8_t>(ObjectKind::MermaidDiagram);
      return;
    }
  }
  for (const WindowEvent& e : window.events)
    if (e.kind == md::EventKind::display_math && holds(e.start, e.end)) {
      out.kind = TargetKind::Object;
      out.start = e.start;
      out.end = e.end;
      out.subkind = static_cast<uint8_t>(ObjectKind::MathBlock);
      return;
    }
  // 7. A semantic table's cell (a shared boundary gives the earlier cell).
  for (const auto& t : window.html_grids) {
    if (!holds(t.start, t.end)) continue;
    for (const auto& c : t.cells) {
      if (!(c.element_start <= u && u <= c.element_end)) continue;
      out.kind = TargetKind::Table;
      out.start = t.start;
      out.end = t.end;
      out.row = c.row;
      out.column = c.column;
      out.row_count = t.rows;
      out.column_count = t.columns;
      bool header = false, any = false;
      // Row 0 counts as a header only if all its cells are header cells; the first plain cell ends
      // the scan with false. A grid without cells in row 0 has no header.
      for (const auto& h : t.cells)
        if (h.row == 0) {
          any = true;
          header = h.header;
          if (!h.header) break;
        }
      out.subkind = any && header ? 1 : 0;
      return;
    }
    // The press is in this grid but in none of its cells, so no further grid is tried. The pipe
    // table test and the final fallback still run.
    break;
  }
  // 8. A pipe table's cell.
  if (auto model = table::table_at(window, u))
    if (auto cell = model->cell_at(u)) {
      out.kind = TargetKind::Table;
      out.start = model->start;
      out.end = model->end;
      out.row = cell->first;
      out.column = cell->second;
      out.row_count = model->rows.size();
      out.column_count = model->columns();
      // A pipe table has a header row by its syntax, so the header toggle built from this target
      // asks for it to be switched off.
      out.subkind = 1;
      return;
    }
  out.kind = selection ? TargetKind::Selection : TargetKind::Caret;
}

// ---- The open menu ----

bool navigable(const ContextMenuItem& item) { return item.enabled && !item.separator; }

std::optional<size_t> shown_highlight(const ContextMenuState& state, const std::vector<ContextMenuItem>& items) {
  // The stored highlight is returned without a check, so it may be a disabled row the pointer
  // rests on; menu_key copes with that through `listed`.
  if (state.highlighted) return state.highlighted;
  for (size_t i = 0; i < items.size(); ++i)
    if (navigable(items[i])) return i;
  return std::nullopt;
}

// Checks ranges only. A disabled item or a separator is returned too, so a caller that runs the
// result has to test it. The pointer is valid only as long as `items` is unchanged.
const ContextMenuItem* item_at(const ContextMenuState& state, const std::vector<ContextMenuItem>& items, size_t index,
                               bool in_submenu) {
  if (in_submenu) {
    if (!state.submenu || *state.submenu >= items.size()) return nullptr;
    const auto& children = items[*state.submenu].children;
    return index < children.size() ? &children[index] : nullptr;
  }
  return index < items.size() ? &items[index] : nullptr;
}

KeyStep menu_key(ContextMenuState& state, const std::vector<ContextMenuItem>& items, std::string_view key) {
  KeyStep step;
  // Set before the name is checked, so an ignored key also switches the menu to keyboard mode.
  state.keyboard = true;
  if (key.size() < 2 || key.size() > 6) return step;
  const std::vector<ContextMenuItem>* submenu_items =
      state.submenu && *state.submenu < items.size() && !items[*state.submenu].children.empty()
          ? &items[*state.submenu].children
          : nullptr;
  // Keys act on the submenu only once it has a highlight. A submenu opened by hovering has none,
  // so the arrows still move through the main list.
  const bool in_sub = submenu_items && state.submenu_highlighted.has_value();
  const std::vector<ContextMenuItem>& list = in_sub ? *submenu_items : items;
  // Holds positions in `list`, so moves skip separators and disabled items. With usable rows 0 and
  // 3, down goes from 0 to 3 and from 3 back to 0.
  std::vector<size_t> nav;
  for (size_t i = 0; i < list.size(); ++i)
    if (navigable(list[i])) nav.push_back(i);
  // In the main list the shown highlight counts as the current one. When nothing has been chosen
  // yet, the first down therefore moves to the second usable item, not the first.
  std::optional<size_t> current = in_sub ? state.submenu_highlighted : shown_highlight(state, items);
  const auto pos = current ? std::find(nav.begin(), nav.end(), *current) : nav.end();
  const bool listed = pos != nav.end();
  // A move in the main list closes the submenu, because it belongs to the row being left.
  auto move_to = [&](size_t index) {
    if (in_sub) {
      state.submenu_highlighted = index;
      step.scroll_sub = true;
    } else {
      state.highlighted = index;
      state.submenu.reset();
      state.submenu_highlighted.reset();
      step.scroll_main = true;
    }
  };
  if (key == "down") {
    if (nav.empty()) return step;
    // When the current row is not usable, down starts at the first usable item and up at the last.
    move_to(!listed ? nav.front() : (pos + 1 == nav.end() ? nav.front() : *(pos + 1)));
  } else if (key == "up") {
    if (nav.empty()) return step;
    move_to(!listed ? nav.back() : (pos == nav.begin() ? nav.back() : *(pos - 1)));
  } else if (key == "home") {
    if (!nav.empty()) move_to(nav.front());
  } else if (key == "end") {
    if (!nav.empty()) move_to(nav.back());
  } else if (key == "left") {
    if (state.submenu) {
      state.submenu.reset();
      state.submenu_highlighted.reset();
    }
  } else if (key == "right") {
    // Acts on parents only. The submenu is not opened here: the caller gets the index in `run` and
    // has to open it.
    if (listed && !list[*current].children.empty()) step.run = KeyStep::Run{*current, in_sub};
  } else if (key == "enter" || key == "space") {
    if (listed) step.run = KeyStep::Run{*current, in_sub};
  } else if (key == "escape") {
    // Closes one level at a time: the first escape closes an open submenu, the next one the menu.
    // Tab closes everything at once.
    if (state.submenu) {
      state.submenu.reset();
      state.submenu_highlighted.reset();
    } else {
      step.close = true;
    }
  } else if (key == "tab") {
    step.close = true;
  }
  return step;
}

bool pointer_over(ContextMenuState& state, const std::vector<ContextMenuItem>& items, size_t row, bool in_submenu,
                  float x, float y) {
  // A repeated event at the same position must not count as a move; otherwise rows scrolling under
  // a resting pointer would take the highlight away from the keys.
  if (x == state.last_x && y == state.last_y) return false;
  state.last_x = x;
  state.last_y = y;
  state.keyboard = false;
  if (in_submenu) {
    // The main highlight and the open submenu are left alone, so the parent row stays marked while
    // the pointer is among its children.
    state.submenu_highlighted = row;
    return true;
  }
  // The row is stored even if it is disabled or a separator. The submenu highlight is cleared so
  // that keys go back to the main list.
  state.highlighted = row;
  state.submenu_highlighted.reset();
  const ContextMenuItem* item = row < items.size() ? &items[row] : nullptr;
  // Hovering an enabled parent opens its submenu or switches to it; any other row closes the one
  // that was open.
  if (item && item->enabled && !item->children.empty()) {
    if (state.submenu != row) state.submenu = row;
  } else {
    state.submenu.reset();
  }
  return true;
}

}  // namespace kova::context_menu
