// What a context-menu item does to the target it was opened on: the caret goes onto the target
// first, then the action runs: an editing command, the clipboard, a table action, a link, an
// object's source, a details block or an image. Copying an image encodes it off the UI thread
// and lands only in the window it was asked in.
#include <QBuffer>
#include <QCoreApplication>
#include <QImage>

#include <algorithm>
#include <cstring>
#include <tuple>

#include "components/file_manager.h"
#include "editing/clipboard_content.h"
#include "editing/code_blocks.h"
#include "editing/commands.h"
#include "editing/link_edit.h"
#include "editor_view/context_image.h"
#include "editor_view/kova_mark.h"
#include "framework/actions.h"
#include "framework/app.h"
#include "framework/task.h"
#include "i18n/interface_texts.h"
#include "images/image_source.h"
#include "images/image_store.h"
#include "kova_mark/dialect.h"
#include "kova_mark/table_model.h"
#include "objects/widgets.h"
#include "platform/clipboard.h"
#include "platform/open_url.h"
#include "platform/path_prompt.h"

namespace kova::context_image {

// The limit counts decoded pixel bytes, not the size of the image file. An image of 4096 by 4096
// pixels at 4 bytes each takes exactly 67,108,864 bytes and still passes, since the check refuses
// only what is larger.
inline constexpr uint64_t kCopyBudget = 67'108'864;

// Returns the message to show when the bitmap may not be copied, and nullopt when it may. A null
// bitmap or null image gets the same message as one over the budget.
std::optional<std::string> copy_refusal(const images::Bitmap* bitmap) {
  if (!bitmap || bitmap->image.isNull() || static_cast<uint64_t>(bitmap->image.sizeInBytes()) > kCopyBudget)
    return std::string("图片超过复制预算（64 MiB）");
  return std::nullopt;
}

// Returns either an error text or the PNG bytes, so the caller has to look at which alternative it
// holds. It works on its argument alone and touches no view state, which lets run_context_action
// hand it to a background task.
std::variant<std::string, QByteArray> encode_clipboard_png(const images::SharedBitmap& bitmap) {
  if (!bitmap || bitmap->image.isNull()) return std::string("图片数据不可用");
  QImage source = bitmap->image;
  // The row copy below takes four bytes per pixel for granted, so other formats are converted
  // first. QImage shares its data on copy and the conversion yields a new image, so the bitmap
  // held by the store keeps its own pixels.
  if (source.format() != QImage::Format_ARGB32) source = source.convertToFormat(QImage::Format_ARGB32);
  const int w = source.width(), h = source.height();
  // The store keeps BGRA bytes; the PNG gets RGBA: bytes 0 and 2 of every pixel swap.
  QImage rgba(w, h, QImage::Format_RGBA8888);
  // QImage reports a failed allocation as a null image instead of throwing, and scanLine must not
  // be used on one.
  if (rgba.isNull()) return std::string("无法编码图片");
  for (int y = 0; y < h; ++y) {
    // constScanLine reads without detaching; scanLine on the shared source would first make a deep
    // copy of all its pixels.
    const uchar* from = source.constScanLine(y);
    uchar* to = rgba.scanLine(y);
    std::memcpy(to, from, static_cast<size_t>(w) * 4);
    // A pixel stored as 10 20 30 FF becomes 30 20 10 FF: green and alpha stay where they are.
    for (int x = 0; x < w; ++x) std::swap(to[4 * x], to[4 * x + 2]);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly) || !rgba.save(&buffer, "PNG")) return std::string("无法编码图片");
  return bytes;
}

}  // namespace kova::context_image

namespace kova::editor_view {

using context_menu::ContextTarget;
using Kind = context_menu::ContextMenuAction::Kind;
using TargetKind = ContextTarget::Kind;

namespace {

// The caret's place for the target: none for the caret and selection targets.
std::optional<uint64_t> caret_anchor_for(const parse::ParsedWindow& w, const ContextTarget& t) {
  // The result is an offset inside the window, like the target's own offsets. A heading uses the
  // place that was hit rather than its start, so the caret lands where the user pointed.
  switch (t.kind) {
    case TargetKind::Link:
    case TargetKind::Object:
    case TargetKind::Details:
    case TargetKind::Image:
      return t.start;
    case TargetKind::Heading:
      return t.hit;
    case TargetKind::Table: {
      // HTML tables are tried first and must match the target's range at both ends. If the grid
      // matches but has no cell at this row and column, the break leaves only the loop and the
      // lookup goes on with table_at.
      for (const auto& table : w.html_grids)
        if (table.start == t.start && table.end == t.end) {
          for (const auto& c : table.cells)
            if (c.row == t.row && c.column == t.column) return c.content_start;
          break;
        }
      // Row and column are both checked against the model before indexing, since rows may differ
      // in length. A target outside the table gives no anchor, and the caret then stays where it
      // is.
      if (auto model = table::table_at(w, t.start))
        if (t.row < model->rows.size() && t.column < model->rows[t.row].cells.size())
          return model->rows[t.row].cells[t.column].first;
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

// Cut, Copy and the others listed work on the selection or the whole document, so a caret move
// beforehand would take away what the user selected. Any kind not listed moves the caret, and that
// includes kinds added later.
bool moves_caret(const context_menu::ContextMenuAction& a) {
  switch (a.kind) {
    case Kind::Undo:
    case Kind::Redo:
    case Kind::Cut:
    case Kind::Copy:
    case Kind::Paste:
    case Kind::SelectAll:
    case Kind::Find:
      return false;
    case Kind::Edit:
      // Replacing the selection with a text works on the selection as it is.
      return !(a.command && std::holds_alternative<host::cmd::InsertText>(*a.command));
    default:
      return true;
  }
}

// The tail of line breaks a replacement keeps, and the body before it.
std::pair<std::string_view, std::string_view> split_tail(std::string_view text) {
  // For "a\nb\r\n\n" the body is "a\nb" and the tail "\r\n\n". Both are views into the argument,
  // so its string must outlive them and stay unchanged while they are in use.
  size_t end = text.size();
  while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n')) --end;
  return {text.substr(0, end), text.substr(end)};
}

}  // namespace

// Runs in two steps: the caret goes onto the target where moves_caret allows it, then the switch
// carries out the action. p is a reference to the live projection, so p.anchor and p.head read
// further down are the ones in force after the caret step. Without a parsed window and its text
// nothing happens.
void KovaMark::run_context_action(context_menu::ContextMenuAction action, ContextTarget target) {
  const auto& p = r_.projection;
  if (!p.window_model || !p.window_model->parsed || !p.window_model->text) return;
  // 1. The caret onto the target.
  if (moves_caret(action))
    if (auto at = caret_anchor_for(*p.window_model->parsed, target)) select_to_offset(*at, false);
  // The window after the caret step (the step itself writes nothing).
  const auto model = p.window_model;
  const parse::ParsedWindow& w = *model->parsed;
  const std::string& text = *model->text;
  // Targets and parsed records count from the window's start, while the caret and host
  // replacements count from the document's start. With ws at 1000, target offset 20 is document
  // offset 1020. Mixing the two edits the wrong place as soon as the window does not begin at 0.
  const uint64_t ws = model->identity.window_start;
  const bool object = target.kind == TargetKind::Object;
  // Each case here returns; only the default breaks out, and it leads to the image actions below.
  // A new case that ends in break would fall into that image code.
  switch (action.kind) {
    case Kind::None:
      return;
    case Kind::Edit:
      if (action.command) run_edit_command(*action.command);
      return;
    case Kind::Undo:
      return send(host::ev::UndoRequested{});
    case Kind::Redo:
      return send(host::ev::RedoRequested{});
    case Kind::Cut:
      return copy_selection(true);
    case Kind::Copy:
      return copy_selection(false);
    case Kind::Paste:
      return paste(action.plain);
    case Kind::SelectAll:
      return send(host::ev::SelectAllRequested{});
    case Kind::Find:
      framework::dispatch_action(this, framework::Action{"workspace::Find", nullptr});
      return;
    case Kind::EditLink: {
      if (insert_via_workspace_) {
        framework::dispatch_action(this, framework::Action{"workspace::Link", nullptr});
        return;
      }
      // Clamping comes before the subtraction, because a caret ahead of the window would otherwise
      // wrap to a huge unsigned number. With ws 1000 and 500 bytes of text, a head at 1700 is
      // clamped to 1500 and gives 500, the end of the window.
      const uint64_t caret = std::clamp<uint64_t>(p.head, ws, ws + text.size()) - ws;
      return open_object_draft(caret, caret, ObjectKind::Link);
    }
    case Kind::OpenLink:
    case Kind::CopyLinkAddress:
    case Kind::RemoveLink: {
      // The link is looked up from the selection, not from the target, so this relies on the caret
      // step having put the caret on the link.
      auto link = link_edit::link_at_selection(w, p.anchor, p.head);
      if (!link) return emit_status(link.error());
      // The lookup can succeed without finding a link. That is reported as stale, as the menu item
      // was meant for a link that is not at the caret now.
      if (!link->is_link) return emit_status(EditWindowError::stale());
      if (action.kind == Kind::OpenLink) return send(host::ev::LinkActivated{link->destination});
      if (action.kind == Kind::CopyLinkAddress) return copy_text_to_clipboard(link->destination);
      // Removal is an edit that keeps the link's text and passes no destination.
      auto edit = link_edit::apply_link(*link, w, link->text, std::nullopt);
      if (!edit) return emit_status(edit.error());
      return apply_context_edit(std::move(*edit));
    }
    case Kind::InsertInlineComment:
      if (auto st = insert_comment_command(); !st) emit_status(st.error());
      return;
    case Kind::InsertInlineMath:
      if (auto st = insert_inline_math(); !st) emit_status(st.error());
      return;
    case Kind::InsertImage:
      return choose_images();
    case Kind::EditObjectSource:
      // Inline comments take the same way as a press on their box, so a comment still being edited
      // is confirmed first. The identity is read at this moment and therefore passes that method's
      // window check; true asks for the comment's text to be selected.
      if (object && static_cast<ObjectKind>(target.subkind) == ObjectKind::InlineComment)
        return open_inline_comment_at_press(identity(), target.start, true);
      if (object) open_object_draft(target.start, target.end, static_cast<ObjectKind>(target.subkind));
      return;
    case Kind::CopyObjectSource: {
      // Checked before the substr below, which throws for a start past the end of the text, and
      // whose length would wrap if start were greater than end.
      if (!object || target.end > text.size() || target.start > target.end) return;
      const std::string_view source = std::string_view(text).substr(target.start, target.end - target.start);
      const auto kind = static_cast<ObjectKind>(target.subkind);
      // A math block is copied as its entire source; other kinds give only the content part that
      // split_object_source finds.
      if (kind == ObjectKind::MathBlock) return copy_text_to_clipboard(std::string(source));
      if (auto parts = widgets::split_object_source(source, kind)) return copy_text_to_clipboard(parts->content);
      // No parts: the raw text the window's events hold inside the range.
      std::string raw;
      // Only events lying wholly inside the target count, so text that crosses either edge is left
      // out.
      for (const WindowEvent& e : w.events)
        if ((e.kind == markdown_parser::EventKind::text || e.kind == markdown_parser::EventKind::html) &&
            target.start <= e.start && e.end <= target.end)
          raw += e.text;
      return copy_text_to_clipboard(raw);
    }
    case Kind::SelectCodeLanguage:
      if (object) open_code_language_panel(target.start);
      return;
    case Kind::ConvertToParagraph: {
      if (!object || target.end > text.size()) return;
      // The block without its fences (or its indent), as one replacement.
      host::Replacement r;
      if (auto fence = code_blocks::fence_info_at(w, target.start)) {
        r.start = ws + fence->block_start;
        // A fence without a closing line has no closing end to use, so the replacement then runs
        // to the target's end.
        r.end = ws + (fence->closed ? fence->closing_end : target.end);
        r.text = text.substr(fence->content_start, fence->content_end - fence->content_start);
      } else {
        r.start = ws + target.start;
        r.end = ws + target.end;
        std::string_view rest = std::string_view(text).substr(target.start, target.end - target.start);
        // Without a fence this is an indented block: every line loses up to four leading spaces,
        // or one tab if it starts with the tab. A line with six spaces keeps two. The line break
        // is taken along with its line, so each round shortens the rest and the loop ends.
        while (!rest.empty()) {
          size_t cut = 0;
          while (cut < 4 && cut < rest.size() && rest[cut] == ' ') ++cut;
          if (cut == 0 && !rest.empty() && rest[0] == '\t') cut = 1;
          rest.remove_prefix(cut);
          const size_t lf = rest.find('\n');
          const size_t take = lf == std::string_view::npos ? rest.size() : lf + 1;
          r.text += rest.substr(0, take);
          rest.remove_prefix(take);
        }
      }
      const uint64_t caret = std::clamp<uint64_t>(p.head, ws, ws + text.size()) - ws;
      const std::string_view eol = commands::line_ending_near(text, caret);
      // The former code reads as literal text: escaped line by line, in the document's line endings,
      // its trailing line breaks kept as they were.
      const auto [body, tail] = split_tail(r.text);
      const std::string escaped = clipboard_content::escape_plain_lines(body);
      std::string out;
      for (char c : escaped) {
        if (c == '\n') out += eol;
        else out += c;
      }
      // tail is a view into r.text, so the new string is built completely before it is assigned
      // over the old one.
      r.text = out + std::string(tail);
      host::EditPlan plan;
      plan.edits.push_back(std::move(r));
      // The selection can be mapped only once the replacement is in plan.edits, as both ends are
      // carried across the edits listed there.
      std::tie(plan.anchor, plan.head) = commands::map_range_through_edits(p.anchor, p.head, plan.edits);
      return apply_context_edit(std::move(plan));
    }
    case Kind::DeleteObject:
      if (object || target.kind == TargetKind::Table || target.kind == TargetKind::Image)
        replace_range(target.start, target.end, std::string());
      return;
    case Kind::Table:
      return run_table_action(action.table);
    case Kind::ToggleDetailsDefaultOpen:
    case Kind::UnwrapDetails: {
      if (target.kind != TargetKind::Details) return;
      // Both ends must match a block of the current window. If the text has changed since the menu
      // was opened, no record fits and the action ends quietly instead of editing another block.
      const auto found = std::find_if(w.details.begin(), w.details.end(), [&](const dialect::DetailsRecord& d) {
        return d.start == target.start && d.end == target.end;
      });
      if (found == w.details.end() || found->end > text.size()) return;
      if (action.kind == Kind::UnwrapDetails)
        return replace_range(found->start, found->end, dialect::compose_details_source(*found, text));
      // Only the opening tag is replaced, up to and including its first ">". A "<details>" at 40
      // has its ">" at 48, so the range 40 to 49 is rewritten and the body is untouched. The check
      // against found->end keeps the search from running past the block.
      const size_t gt = text.find('>', found->start);
      if (gt == std::string::npos || gt >= found->end) return;
      return replace_range(found->start, gt + 1, target.subkind == 0 ? "<details open>" : "<details>");
    }
    default:
      break;
  }
  // The image actions.
  if (target.kind != TargetKind::Image) return;
  // Read afresh from the current window rather than taken from the menu, so the actions below
  // change the image as it stands and write its other properties back with it.
  auto props = context_image::read_image_at(w, target.start, target.end);
  if (!props) return emit_status(EditWindowError::range());
  // An empty result is no error yet. Opening the location of a local image and copying the image
  // need a resolved path, while CopyImagePath falls back to the source as written.
  const std::optional<ImageSource> resolved =
      images::resolve_image_source(props->src, r_.document_folder ? std::optional<std::string_view>(*r_.document_folder)
                                                                  : std::nullopt);
  switch (action.kind) {
    case Kind::AlignImage:
      props->align = action.align;
      return replace_image(target.start, target.end, *props);
    case Kind::ImageOriginalSize:
      props->width.clear();
      return replace_image(target.start, target.end, *props);
    case Kind::SetImageSize:
    case Kind::EditImageAlt:
      return open_image_form(action.kind == Kind::SetImageSize ? 1 : 0, {target.start, target.end},
                             QPointF(target.x, target.y));
    case Kind::OpenImageLocation: {
      // Only the exact lower-case schemes count as web addresses.
      if (props->src.starts_with("http://") || props->src.starts_with("https://")) {
        if (auto error = platform::url_opener().open(props->src)) send(host::ev::StatusError{*error});
        return;
      }
      if (!resolved) return emit_status(EditWindowError::unsupported("无法解析图片路径；请先保存文档"));
      // The callback may run after this view is gone; the QPointer is null by then and the message
      // is dropped.
      QPointer<KovaMark> self(this);
      components::file_manager::reveal_path(resolved->text(), this, [self](const std::string& message) {
        if (self) self->send(host::ev::StatusError{message});
      });
      return;
    }
    case Kind::CopyImagePath:
      return copy_text_to_clipboard(resolved ? QString::fromUtf8(resolved->text()).toStdString() : props->src);
    case Kind::CopyImage: {
      if (!resolved) return emit_status(EditWindowError::unsupported("无法解析图片路径"));
      auto* store = framework::App::get().try_global<ImageStore>();
      // The store may not be registered. That ends in the same "not loaded yet" status as an image
      // still missing from it, only without a load being requested.
      images::SharedBitmap bitmap = store ? store->image(*resolved) : nullptr;
      if (!bitmap) {
        // Never decoded on the spot: the load starts and the user copies again once it is in.
        if (store) store->request_paths({*resolved});
        return emit_status(EditWindowError::context("图片尚未加载完成，请稍后重试复制"));
      }
      if (auto refusal = context_image::copy_refusal(bitmap.get()))
        return emit_status(EditWindowError::unsupported(*refusal));
      // Taken before the encoding starts; finish_copy_image compares it with the identity at the
      // time the result arrives.
      const host::WindowIdentity captured = identity();
      // The task captures the shared bitmap and not the view, so the pixels stay alive while it
      // runs, even if the store lets go of its own reference.
      auto task = framework::spawn_background(
          [bitmap](framework::CancelToken) { return context_image::encode_clipboard_png(bitmap); });
      ++image_copies_pending_;
      task.then_on(this, [this, captured](std::variant<std::string, QByteArray> result) {
        // Counted down before the result is examined, so a failed or dropped copy also leaves the
        // pending count balanced.
        --image_copies_pending_;
        finish_copy_image(captured, std::move(result));
      });
      task.detach();
      return;
    }
    default:
      return;
  }
}

void KovaMark::finish_copy_image(const host::WindowIdentity& captured, std::variant<std::string, QByteArray> result) {
  // A result for another window, or a view suspended or detached meanwhile, is dropped without a word.
  const auto& p = r_.projection;
  if (captured != identity() || !p.window_model || p.status == host::ProjectionStatus::Suspended ||
      p.status == host::ProjectionStatus::Detached) return;
  // The error is looked at only after the window check, so a failed encoding for a window since
  // left stays silent as well.
  if (auto* error = std::get_if<std::string>(&result)) return emit_status(EditWindowError::host(*error));
  const QByteArray& png = std::get<QByteArray>(result);
  // The std::string serves as a byte container here: the conversion keeps the length, so zero
  // bytes inside the PNG survive.
  if (auto error = platform::clipboard().write_png(png.toStdString())) emit_status(EditWindowError::host(*error));
}

void KovaMark::choose_images() {
  const auto& p = r_.projection;
  // The identity, selection and write permission are recorded when the prompt opens, because the
  // document may change while the user is choosing. insert_chosen_images gets them together with
  // the answer.
  ImagePick captured{identity(), p.anchor, p.head, !p.read_only};
  QPointer<KovaMark> self(this);
  const std::string title(
      i18n::ui_text("quick_choose_images", i18n::Catalogue::Toolbar));
  platform::path_prompt().prompt(title, [self, captured](platform::PathPromptAnswer answer) {
    // The answer comes back on the UI thread; a view that is gone drops it.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, captured, answer = std::move(answer)] {
          // self is tested inside the queued call, on the UI thread that owns the view, and not in
          // the prompt's own callback, which may run elsewhere.
          if (self) self->insert_chosen_images(captured, ImagePickResult{answer.failed, answer.paths});
        },
        Qt::QueuedConnection);
  });
}

}  // namespace kova::editor_view
