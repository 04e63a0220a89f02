// The view's actions: keys reach it as named actions of the key context "KovaMark" (the
// framework's dispatcher, or keyPressEvent through the same keymap when none runs). Each
// handler consumes its action or passes it on to the next element outward.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/settings.h"
#include "common/white_space.h"
#include "editing/clipboard_content.h"
#include "editing/commands.h"
#include "editor_view/kova_mark.h"
#include "editor_view/table_clipboard.h"
#include "kova_mark/table_inline.h"
#include "framework/actions.h"
#include "framework/app.h"
#include "framework/margin_layer.h"
#include "kova_mark/dialect.h"
#include "platform/clipboard.h"

namespace kova::editor_view {

using navigation::CaretUnit;

namespace {
// The keys an inline object's editor takes, by the action they arrive as.
std::optional<std::pair<int, Qt::KeyboardModifiers>> nested_key(std::string_view action) {
  if (action == "editor::MoveLeft") return std::pair{int(Qt::Key_Left), Qt::KeyboardModifiers()};
  if (action == "editor::MoveRight") return std::pair{int(Qt::Key_Right), Qt::KeyboardModifiers()};
  if (action == "editor::Newline") return std::pair{int(Qt::Key_Return), Qt::KeyboardModifiers()};
  if (action == "kova_mark::SoftBreak") return std::pair{int(Qt::Key_Return), Qt::KeyboardModifiers(Qt::ShiftModifier)};
  if (action == "kova_mark::Dismiss") return std::pair{int(Qt::Key_Escape), Qt::KeyboardModifiers()};
  return std::nullopt;
}
}  // namespace

std::string default_code_block_language() {
  if (const auto* s = installed_settings()) return s->default_code_language;
  return Settings{}.default_code_language;
}

void KovaMark::install_key_actions() {
  // In registration order; a handler returning false passes the action on.
  std::vector<std::pair<const char*, std::function<bool()>>> a;
  auto step = [&](const char* name, std::function<void()> f) {
    a.emplace_back(name, [f = std::move(f)] {
      f();
      return true;
    });
  };
  auto command = [&](const char* name, host::EditorCommand c) {
    step(name, [this, c = std::move(c)] { run_edit_command(c); });
  };
  // Caret and editing keys wait, in order with the text typed around them, while the host
  // moves the window (a step across its edge) or holds edits the view lacks.
  auto held = [&](const char* name, std::function<void()> f) {
    step(name, [this, name, f = std::move(f)] {
      if (hold_key(name)) return;
      // A caret the host placed waits for the window's layout: the key goes on from there.
      if (r_.pending_caret_placement) ensure_layout();
      const char* outer = std::exchange(running_key_, name);
      f();
      running_key_ = outer;
    });
  };
  auto horizontal = [&](const char* name, bool forward, CaretUnit unit, bool extend) {
    held(name, [=, this] { move_caret_horizontally(forward, unit, extend); });
  };
  // Plain Left and Right enter the object beside the caret.
  held("editor::MoveLeft", [this] { edit_object_at_caret(false); });
  held("editor::MoveRight", [this] { edit_object_at_caret(true); });
  horizontal("editor::SelectLeft", false, CaretUnit::Grapheme, true);
  horizontal("editor::SelectRight", true, CaretUnit::Grapheme, true);
  horizontal("editor::MoveWordLeft", false, CaretUnit::Word, false);
  horizontal("editor::MoveWordRight", true, CaretUnit::Word, false);
  horizontal("editor::SelectWordLeft", false, CaretUnit::Word, true);
  horizontal("editor::SelectWordRight", true, CaretUnit::Word, true);
  auto doc_edge = [&](const char* name, bool end, bool extend) {
    held(name, [=, this] { move_to_document_edge(end, extend); });
  };
  doc_edge("editor::MoveDocStart", false, false);
  doc_edge("editor::MoveDocEnd", true, false);
  doc_edge("editor::SelectDocStart", false, true);
  doc_edge("editor::SelectDocEnd", true, true);
  auto page = [&](const char* name, bool down, bool extend) {
    // A page is what the pane shows of the view (the view itself is as tall as its text).
    held(name, [=, this] {
      move_caret_page(down, extend, static_cast<float>(framework::content_mask(this).height()));
    });
  };
  page("editor::PageUp", false, false);
  page("editor::PageDown", true, false);
  page("kova_mark::SelectPageUp", false, true);
  page("kova_mark::SelectPageDown", true, true);
  auto del = [&](const char* name, bool forward, CaretUnit unit) {
    held(name, [=, this] { delete_by_unit(forward, unit); });
  };
  del("editor::DeleteWordLeft", false, CaretUnit::Word);
  del("kova_mark::DeleteWordRight", true, CaretUnit::Word);
  del("editor::DeleteLineLeft", false, CaretUnit::LineBoundary);
  auto vertical = [&](const char* name, bool down, bool extend) {
    held(name, [=, this] { arrow_up_down(down, extend); });
  };
  vertical("editor::MoveUp", false, false);
  vertical("editor::MoveDown", true, false);
  vertical("editor::SelectUp", false, true);
  vertical("editor::SelectDown", true, true);
  auto line_edge = [&](const char* name, bool end, bool extend) {
    held(name, [=, this] { move_to_line_edge(end, extend); });
  };
  line_edge("editor::MoveLineStart", false, false);
  line_edge("editor::MoveLineEnd", true, false);
  line_edge("editor::SelectLineStart", false, true);
  line_edge("editor::SelectLineEnd", true, true);
  held("editor::Backspace", [this] {
    if (!fresh_fence_backspace()) run_edit_command(host::cmd::DeleteBackward{});
  });
  held("editor::Delete", [this] { run_edit_command(host::cmd::DeleteForward{}); });
  held("editor::Newline", [this] { newline(false); });
  // In a table cell these add a row; elsewhere a paragraph.
  // A nested editor leaves them to the view around it.
  a.emplace_back("kova_mark::ParagraphBefore", [this] { return paragraph_action(true); });
  a.emplace_back("kova_mark::ParagraphAfter", [this] { return paragraph_action(false); });
  held("kova_mark::SoftBreak", [this] { newline(true); });
  step("kova_mark::PastePlain", [this] { paste(true); });
  a.emplace_back("kova_mark::Dismiss", [this] { return dismiss(); });
  // The host owns the document's history and its whole-document selection. A history step
  // waits, in order with the keys around it, while the host saves or runs another step.
  held("editor::Undo", [this] { send(host::ev::UndoRequested{}); });
  held("editor::Redo", [this] { send(host::ev::RedoRequested{}); });
  step("editor::SelectAll", [this] { send(host::ev::SelectAllRequested{}); });
  // Tab moves between table cells: it waits, like the caret keys, for text typed before it.
  held("editor::Indent", [this] { indent(false); });
  held("editor::Outdent", [this] { indent(true); });
  step("editor::Copy", [this] { copy_selection(false); });
  step("editor::Cut", [this] { copy_selection(true); });
  step("editor::Paste", [this] { paste(false); });
  command("workspace::Bold", host::cmd::ToggleInline{0});
  command("workspace::Italic", host::cmd::ToggleInline{1});
  command("workspace::Strike", host::cmd::ToggleInline{3});
  command("workspace::InlineCode", host::cmd::ToggleInline{2});
  command("workspace::Heading1", host::cmd::SetHeading{1});
  command("workspace::Heading2", host::cmd::SetHeading{2});
  command("workspace::Heading3", host::cmd::SetHeading{3});
  command("workspace::Paragraph", host::cmd::SetHeading{0});
  command("workspace::PromoteHeading", host::cmd::ShiftHeading{1});
  command("workspace::DemoteHeading", host::cmd::ShiftHeading{0});
  command("workspace::Quote", host::cmd::ToggleLinePrefix{"> "});
  command("workspace::BulletList", host::cmd::ToggleLinePrefix{"- "});
  command("workspace::OrderedList", host::cmd::ToggleLinePrefix{"1. "});
  command("workspace::TaskList", host::cmd::ToggleLinePrefix{"- [ ] "});
  step("workspace::CodeBlock", [this] { run_edit_command(host::cmd::InsertCodeBlock{default_code_block_language()}); });
  // With pass-on the table goes to the elements around the view (the workspace's size popover);
  // without it a two-column table of one body row, through the one table insertion.
  a.emplace_back("workspace::Table", [this] {
    if (pass_on_) return false;
    run_edit_command(host::cmd::InsertTable{1, 2});
    return true;
  });
  command("workspace::MathBlock", host::cmd::InsertMathBlock{});
  command("workspace::Rule", host::cmd::InsertRule{});

  auto& registry = framework::App::get().actions();
  for (auto& [name, run] : a) {
    registry.register_action(name);
    framework::on_action(this, name,
                         framework::ContextActionHandler(
                             [this, key = nested_key(name), run = std::move(run)](const framework::Action&,
                                                                                  const framework::DispatchContext&) {
                               // An inline object's editor answers its keys before the nested view.
                               if (key && nested_parent_ && nested_parent_->object_editor_key_down(key->first, key->second))
                                 return true;
                               return run();
                             }));
  }
}

bool KovaMark::paragraph_action(bool before) {
  if (nested()) return nested_parent_->paragraph_action(before);
  if (!object_editor_) {
    insert_paragraph(before);
    return true;
  }
  ObjectEditor& ed = *object_editor_;
  const bool block = object_editor::block_in_document(ed.kind());
  if (!before) {
    if (!ed.standalone_full_view() && block) ed.side = object_editor::ParagraphSide::After;
    finish_object_edit(true);
    return true;
  }
  if (ed.standalone_full_view() || !block) {
    insert_paragraph(true);
    return true;
  }
  ed.side = object_editor::ParagraphSide::Before;
  finish_object_edit(true);
  return true;
}

bool KovaMark::run_key_action(const std::string& name) {
  return framework::dispatch_action(
      this, framework::Action{name, nullptr},
      framework::DispatchContext{this, framework::Phase::Bubble, framework::Source::Keyboard, false});
}

namespace {

// Every line break of `text` (LF, CR LF, a lone CR) as `eol`.
std::string with_line_endings(std::string_view text, std::string_view eol) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      out += eol;
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

bool KovaMark::in_code_block(uint64_t local) const {
  const auto& m = r_.projection.window_model;
  const parse::ParsedWindow* parsed = m ? m->parsed.get() : nullptr;
  const auto holds = [&](const WindowNode& n) { return n.kind == "code" && n.start <= local && local < n.end; };
  return parsed && std::any_of(parsed->nodes.begin(), parsed->nodes.end(), holds);
}

bool KovaMark::formula_line_pending() const {
  const auto& p = r_.projection;
  const auto& f = r_.pending_formula_line;
  return f && p.window_model && f->identity == p.window_model->identity && p.anchor == f->offset && p.head == f->offset;
}

bool KovaMark::input_unsettled() const {
  const auto& p = r_.projection;
  return r_.composition || p.marked || p.pointer_active || !p.edit_history.empty() || p.awaiting_host;
}

void KovaMark::paste(bool plain) {
  auto& p = r_.projection;
  if (!p.window_model || p.read_only) return;
  const host::WindowModel& model = *p.window_model;
  const std::string& window = *model.text;
  const uint64_t ws = model.identity.window_start;
  const uint64_t caret = std::clamp<uint64_t>(p.head, ws, ws + window.size()) - ws;
  const parse::ParsedWindow* parsed = model.parsed.get();
  const bool object_editor = false;  // no nested object editors yet
  const bool in_code = in_code_block(caret);
  platform::Clipboard& board = platform::clipboard();
  if (!plain && !object_editor && !in_code) {
    platform::ClipboardImages found = board.read_images();
    if (found.error) return emit_status(EditWindowError::host(*found.error));
    if (!found.images.empty()) {
      if (input_unsettled()) return emit_status(EditWindowError::busy());
      host::ev::ImagesChosen chosen{identity(), {}, host::Selection{p.anchor, p.head}, {}, true};
      for (auto& image : found.images) {
        if (image.path) chosen.paths.push_back(*image.path);
        else chosen.pasted.push_back({std::move(image.name), std::move(image.bytes)});
      }
      return send(std::move(chosen));
    }
  }
  const std::string clip = board.read_plain_text().value_or(std::string());
  const bool unparsed = !parsed || parsed->context.skip_parse;
  const bool active = semantic_editing();
  bool raw = false;
  std::optional<std::string> fragment;
  if (!unparsed && active && !plain && !object_editor) {
    auto step = table_clipboard::plan_table_paste(model, caret, r_.cell_selection, clip, board.read_html_fragment());
    if (step.taken) {
      ++r_.edit_counter;
      if (!step.result) return emit_status(step.result.error());
      if (auto st = commit_object_draft(std::move(*step.result), group_label(model.identity, "table-paste", r_.edit_counter));
          !st)
        emit_status(st.error());
      return;
    }
    fragment = std::move(step.fragment);
  } else {
    raw = unparsed || !active || object_editor;
  }
  if (clip.empty() && !fragment) return;
  // Raw text: code, inline code, a semantic cell's or an HTML paragraph's content.
  bool raw_place = in_code;
  if (parsed && !raw_place) {
    for (const auto& m : parsed->marks)
      if (m.format == InlineFormat::Code && m.content_start <= caret && caret <= m.content_end) raw_place = true;
    for (const auto& t : parsed->html_grids)
      for (const auto& c : t.cells) {
        if (c.content_start <= caret && caret <= c.content_end) raw_place = true;
        for (const auto& f : c.spans)
          if (f.mark == html_table::InlineMark::Code && f.content_start <= caret && caret <= f.content_end) raw_place = true;
      }
    for (const auto& b : parsed->html_tables)
      for (const auto& item : b.items)
        if (item.content_start <= caret && caret <= item.content_end) raw_place = true;
  }
  const uint64_t at = std::clamp<uint64_t>(std::min(p.anchor, p.head), ws, ws + window.size()) - ws;
  const uint64_t to = std::clamp<uint64_t>(std::max(p.anchor, p.head), ws, ws + window.size()) - ws;
  const bool pipe_cell = parsed && active && table_inline::range_in_cell(*parsed, at, to);
  std::string text;
  if (raw || raw_place) text = clip;
  else if (plain) text = pipe_cell ? clipboard_content::escape_cell_text(clip) : clipboard_content::escape_plain_lines(clip);
  else if (fragment) text = clipboard_content::markdown_for_paste(clip, *fragment);
  else if ((clip.starts_with("---\n") || clip.starts_with("---\r\n")) && !white_space::trim(window).empty())
    text = clipboard_content::escape_markdown(clip);
  else text = clip;
  if (text.empty()) return;
  // The clipboard's line breaks become the document's own, those of the lines around the caret;
  // in a pipe-table cell they become "<br>", so the row stays one line.
  if (pipe_cell) {
    text = table_clipboard::breaks_as_tags(table_clipboard::line_feeds_only(text));
  } else {
    if (parsed && active && !raw && !raw_place) text = clipboard_content::lines_into_container(*parsed, at, text);
    text = with_line_endings(text, commands::line_ending_near(window, at));
  }
  run_edit_command(host::cmd::InsertText{std::move(text)});
}

bool KovaMark::dismiss() {
  // A running composition ends without being committed, and nothing else closes.
  auto finished = finish_composition(false);
  if (!finished) emit_status(finished.error());
  if (!finished || *finished) {
    update();
    return true;
  }
  if (object_editor_) {
    if (!dismiss_object_editor()) finish_object_edit(false);
    return true;
  }
  // The context menu goes first, also when the key reached the view rather than the menu.
  if (context_ui_) {
    close_context_menu();
    return true;
  }
  if (r_.node_menu_open) {
    r_.node_menu_open = false;
    update();
    return true;
  }
  if (code_panel_ || image_form_) {
    // The language panel goes together with the node menus and the image form.
    r_.node_menu_open = false;
    if (image_form_) apply_size_form(false, false);
    if (code_panel_) close_code_language_panel();
    return true;
  }
  if (r_.table_size_picker_open) {
    r_.close_table_size_picker();
    update();
    return true;
  }
  if (r_.quick_insert) {
    drop_quick_insert();  // the typed trigger stays
    return true;
  }
  if (r_.completion_open) {
    close_completion();
    update();
    return true;
  }
  // A draft's own editor has nothing more to close: the editor around it goes on.
  if (nested()) return nested_parent_->dismiss();
  return false;  // nothing to close: the workspace may close its own popovers
}

void KovaMark::newline(bool soft) {
  if (!r_.projection.window_model) return;
  if (!soft && quick_insert_key(Qt::Key_Return)) return;
  if (!soft && r_.completion_open) {
    // While the menu offers a row Enter chooses it. A menu with nothing to choose (the data
    // unavailable or still on its way, no match) closes, and Enter breaks the line.
    if (r_.completion_index < emoji_completions().size()) {
      apply_menu_entry(r_.completion_index);
      return;
    }
    close_completion();
  }
  // Right after a fence is typed the caret already stands in the code.
  if (!soft && fresh_fence()) {
    r_.fresh_fence.reset();
    return;
  }
  r_.fresh_fence.reset();
  const bool semantic = semantic_editing();
  // "$$" alone at a line's start opens a display formula in place of a line break.
  if (!soft && semantic) {
    const std::string_view text = *r_.projection.window_model->text;
    if (const auto sel = local_selection(); sel && sel->first == sel->second) {
      const uint64_t c = sel->first;
      const size_t lf = c == 0 ? std::string_view::npos : text.rfind('\n', c - 1);
      const uint64_t ls = lf == std::string_view::npos ? 0 : lf + 1;
      const size_t eol = text.find('\n', c);
      const std::string_view rest = text.substr(c, (eol == std::string_view::npos ? text.size() : eol) - c);
      if (c == ls + 2 && text.substr(ls, 2) == "$$" && white_space::trim(rest).empty() && !in_code_block(c)) {
        if (auto st = insert_typed_formula(ls, c); !st) emit_status(st.error());
        return;
      }
    }
  }
  // A line break inside a formula's source that would leave an empty line there opens the line
  // in the view only; a second one adds nothing.
  if (semantic && r_.projection.anchor == r_.projection.head && r_.projection.window_model->parsed &&
      commands::formula_line_gap(*r_.projection.window_model->parsed, r_.projection.head)) {
    if (!formula_line_pending())
      r_.pending_formula_line = ViewRecord::PendingFormulaLine{identity(), r_.projection.head};
    update();
    return;
  }
  if (soft)
    run_edit_command(semantic ? host::EditorCommand{host::cmd::SoftBreak{}} : host::cmd::InsertNewline{});
  else
    run_edit_command(semantic ? host::EditorCommand{host::cmd::SplitBlock{}} : host::cmd::InsertNewline{});
}

}  // namespace kova::editor_view
