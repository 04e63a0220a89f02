// Images coming into the editor: files dropped on it go to the host as pasted images do, at
// the place they were dropped (documents among them open instead, and other files are left to
// the window), and the links of imported images come back as one edit.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <algorithm>

#include "editor_view/image_input.h"
#include "editor_view/kova_mark.h"
#include "editing/html_guards.h"
#include "editing/quick_insert.h"
#include "editing/text_filters.h"
#include "image_import/image_checks.h"
#include "kova_mark/dialect.h"
#include "platform/uri_list.h"

namespace kova::editor_view {

namespace {

bool blank_text(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t'; });
}

bool inline_insertion(const parse::ParsedWindow& w, uint64_t start, uint64_t end) {
  const std::string_view text = *w.text;
  size_t line_start = start == 0 ? std::string_view::npos : text.find_last_of("\r\n", start - 1);
  line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
  const size_t line_end = std::min(text.find_first_of("\r\n", end), text.size());
  if (!blank_text(text.substr(line_start, start - line_start)) || !blank_text(text.substr(end, line_end - end)))
    return true;
  for (const WindowNode& node : w.nodes)
    if ((node.kind == "table-cell" || node.kind == "heading") && node.start <= start && end <= node.end) return true;
  return w.node_covering(start, end) != nullptr;
}

// Where a pasted image goes that would land inside a paragraph's text: the paragraph's end,
// then a blank line and the image's own line, continuing the item or quote it stands in. None
// when the range is not inside a plain paragraph's text.
struct OwnLine {
  uint64_t at = 0;
  std::string before;  // from the paragraph's end to the image's line, its prefix included
  std::string prefix;  // in front of each further image's line
};

namespace md = markdown_parser;

std::optional<OwnLine> own_line_after(const parse::ParsedWindow& w, uint64_t start, uint64_t end) {
  if (start != end) return std::nullopt;
  for (const WindowNode& node : w.nodes)
    if ((node.kind == "table-cell" || node.kind == "heading") && node.start <= start && end <= node.end)
      return std::nullopt;
  if (w.node_covering(start, end) != nullptr || !w.container_prefix.empty()) return std::nullopt;
  const std::string_view text = *w.text;
  // The innermost paragraph, or tight item, holding the range: its text ends at its last inline
  // event before a block nested in it.
  std::optional<std::pair<uint64_t, uint64_t>> para;
  bool item = false;
  for (const auto& ev : w.events)
    if ((ev.is_start(md::Tag::paragraph) || ev.is_start(md::Tag::item)) && ev.start <= start && start <= ev.end) {
      para = {ev.start, ev.end};
      item = ev.is_start(md::Tag::item);
    }
  if (!para) return std::nullopt;
  uint64_t pe = 0;
  for (const auto& ev : w.events) {
    if (ev.start < para->first || ev.end > para->second) continue;
    const bool tagged = ev.kind == md::EventKind::start || ev.kind == md::EventKind::end;
    if (tagged && ev.tag < md::Tag::emphasis) {
      if (ev.kind == md::EventKind::start && ev.start > para->first && ev.start >= start) break;
      continue;
    }
    pe = std::max<uint64_t>(pe, ev.end);
  }
  if (pe < start) return std::nullopt;
  // The markers in front of the paragraph's first line, blanked; a quote keeps its ">".
  size_t ls = para->first == 0 ? std::string_view::npos : text.find_last_of('\n', para->first - 1);
  ls = ls == std::string_view::npos ? 0 : ls + 1;
  uint64_t content = para->first;
  if (item) {
    const size_t le = std::min(text.find('\n', content), text.size());
    content += commands::line_markers_end(text.substr(content, le - content));
  }
  const std::string prefix = text_filters::blank_prefix_keep_whitespace(text.substr(ls, content - ls));
  std::string blank = prefix;
  while (!blank.empty() && (blank.back() == ' ' || blank.back() == '\t')) blank.pop_back();
  const std::string eol(commands::line_ending_near(text, start));
  return OwnLine{pe, eol + blank + eol + prefix, prefix};
}

}  // namespace

host::EditStatus KovaMark::check_object_range(uint64_t start, uint64_t end) const {
  const auto& m = r_.projection.window_model;
  if (!m || !m->parsed) return {};
  return table_inline::check_object_insertion(*m->parsed, start, end);
}

host::EditStatus KovaMark::insert_image_links(uint64_t start, uint64_t end, const std::vector<ImageProperties>& images,
                                              bool own_line) {
  const auto& m = r_.projection.window_model;
  if (!m || !m->parsed || !m->text) return EditWindowError::detached();
  const parse::ParsedWindow& w = *m->parsed;
  if (start > end || end > w.text->size()) return EditWindowError::range();
  bool inline_images = inline_insertion(w, start, end);
  // An image inside a line of text is only a label there: a pasted one goes where it is drawn.
  std::optional<OwnLine> moved = own_line && inline_images ? own_line_after(w, start, end) : std::nullopt;
  if (moved) {
    start = end = moved->at;
    inline_images = false;
  }
  const std::string eol(commands::line_ending_near(*w.text, start));
  std::string out;
  for (const auto& props : images) {
    auto piece = image_properties::to_markup(props, "", inline_images || (props.width.empty() && props.align.empty()), eol);
    if (!piece) return piece.error();
    if (!out.empty()) out += inline_images ? " " : eol + (moved ? moved->prefix : std::string());
    out += *piece;
  }
  if (moved) out.insert(0, moved->before);
  const uint64_t ws = w.identity.window_start;
  const uint64_t caret = ws + start + out.size();
  host::EditPlan plan{{host::Replacement{std::move(out), ws + start, ws + end}}, std::nullopt, caret, caret};
  if (!inline_images && !moved)
    if (auto st = quick_insert::paragraph_after_block(w, plan); !st) return st;
  return commit_popover_edit(std::move(plan));
}

namespace {

DocumentDropRoute& document_drop_route() {
  static DocumentDropRoute route;
  return route;
}

bool offers_documents(const std::vector<std::filesystem::path>& paths) {
  return std::any_of(paths.begin(), paths.end(), is_dropped_document);
}

}  // namespace

void set_document_drop_route(DocumentDropRoute route) { document_drop_route() = std::move(route); }

std::vector<std::filesystem::path> dropped_paths(const QMimeData* mime) {
  constexpr const char* kUriList = "text/uri-list";
  if (!mime || !mime->hasFormat(kUriList)) return {};
  const QByteArray bytes = mime->data(kUriList);
  return platform::local_paths_from_uri_list(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

bool is_dropped_document(const std::filesystem::path& path) {
  if (!path.is_absolute()) return false;
  std::string ext = path.extension().string();
  for (auto& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext == ".md" || ext == ".markdown" || ext == ".txt" || ext == ".json";
}

std::vector<std::string> dropped_images(const QMimeData* mime) {
  std::vector<std::string> out;
  for (const auto& path : dropped_paths(mime))
    if (image_import::has_image_extension(path.string())) out.push_back(path.string());
  return out;
}

bool KovaMark::drop_files(const std::vector<std::filesystem::path>& paths, QPointF at) {
  // Documents open in the window and nothing is inserted, even beside images.
  if (offers_documents(paths) && document_drop_route() && document_drop_route()(paths, *this)) return true;
  std::vector<std::string> images;
  for (const auto& path : paths)
    if (image_import::has_image_extension(path.string())) images.push_back(path.string());
  return drop_images(images, at);
}

bool KovaMark::drop_images(const std::vector<std::string>& paths, QPointF at) {
  auto& p = r_.projection;
  if (paths.empty() || !p.window_model || !p.window_model->text || p.read_only ||
      p.status != host::ProjectionStatus::Editable)
    return false;
  const auto local = point_to_offset(static_cast<float>(at.x()), static_cast<float>(at.y()));
  if (!local) return false;
  if (in_code_block(*local)) return false;
  if (input_unsettled()) {
    emit_status(EditWindowError::busy());
    return true;
  }
  const uint64_t offset = p.window_model->identity.window_start + *local;
  set_selection_from_host(offset, offset);
  send(host::ev::ImagesChosen{identity(), paths, host::Selection{offset, offset}, {}, true});
  return true;
}

bool KovaMark::takes_drag(const QMimeData* mime) const {
  const auto paths = dropped_paths(mime);
  if (offers_documents(paths) && document_drop_route()) return true;
  return !r_.projection.read_only && std::any_of(paths.begin(), paths.end(), [](const std::filesystem::path& p) {
    return image_import::has_image_extension(p.string());
  });
}

// Accepted anywhere over the view: where the drop lands decides only where images go.
void KovaMark::dragEnterEvent(QDragEnterEvent* event) {
  if (takes_drag(event->mimeData()))
    event->acceptProposedAction();
  else
    event->ignore();
}

void KovaMark::dragMoveEvent(QDragMoveEvent* event) {
  if (takes_drag(event->mimeData()))
    event->acceptProposedAction();
  else
    event->ignore();
}

void KovaMark::dropEvent(QDropEvent* event) {
  if (drop_files(dropped_paths(event->mimeData()), event->position()))
    event->acceptProposedAction();
  else
    event->ignore();
}

}  // namespace kova::editor_view
