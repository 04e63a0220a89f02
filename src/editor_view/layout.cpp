#include "editor_view/kova_mark.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <deque>
#include <tuple>
#include <cmath>

#include "app/settings.h"
#include "common/siphash.h"
#include "document_host/mapping.h"
#include "document_render/paint.h"
#include "framework/margin_layer.h"
#include "document_render/paint_links.h"
#include "document_render/render.h"
#include "editor_view/code_state_queries.h"
#include "editor_view/revealed.h"
#include "editing/template_projection.h"
#include "embeds/embed_store.h"
#include "images/image_store.h"
#include "document_session/structure_calls.h"
#include "framework/task.h"
#include "editor_view/source_presentation.h"
#include "framework/app.h"
#include "framework/dispatch.h"
#include "document_render/damage.h"
#include "framework/frame_parts.h"
#include "i18n/interface_texts.h"

namespace kova::editor_view {

using host::EditStatus;
using markdown_render::RenderTree;

namespace {

std::string_view view_layout_empty_comment() {
  return i18n::ui_text("empty_comment", i18n::Catalogue::Toolbar);
}

// What the settings make of a layout at `width`, before the view's own state.
markdown_render::RenderOptions view_render_options(const Settings& s, float width, std::optional<float> zoom = {}) {
  markdown_render::RenderOptions options;
  options.language = i18n::interface_language();
  options.zoom = zoom.value_or(s.zoom);
  options.font_size = s.font_size;
  options.line_height = s.line_height;
  options.width = width;
  options.code_line_numbers = s.code_line_numbers_visible;
  options.inline_code_rendering = s.inline_code_rendering;
  options.allow_remote_images = s.load_remote_images;
  options.paragraph_mode = s.typography_enabled ? 3 : 2;
  options.empty_comment_text = std::string(view_layout_empty_comment());
  return options;
}

// Scroll positions kept per block (document offsets) put back into a new tree, clamped.
void view_layout_restore_scroll(std::vector<markdown_render::RenderNode>& nodes, const host::LocalProjection& p,
                                uint64_t window_start) {
  for (auto& node : nodes) {
    if (auto* a = std::get_if<markdown_render::ScrollArea>(&node); a && a->content) {
      auto it = p.code_scroll.find(a->range_start + window_start);
      if (it == p.code_scroll.end()) continue;
      const auto v = markdown_render::scroll_viewport(*a);
      a->content->scroll_x = std::clamp(it->second.first, 0.0f, std::max(a->content->content_width - v.width, 0.0f));
      a->content->scroll_y = std::clamp(it->second.second, 0.0f, std::max(a->content->body.height - v.height, 0.0f));
    } else if (auto* h = std::get_if<markdown_render::HorizontalScroll>(&node); h && h->content) {
      auto it = p.wide_scroll.find(h->range_start + window_start);
      if (it != p.wide_scroll.end())
        h->scroll_x = std::clamp(it->second, 0.0f, std::max(h->content_width - h->box.width, 0.0f));
      view_layout_restore_scroll(h->content->nodes, p, window_start);
    }
  }
}

// The renderer's own empty line at the window end (a final blank line) already takes the caret.
bool view_layout_has_end_line(const RenderTree& tree, uint64_t end) {
  return std::any_of(tree.nodes.begin(), tree.nodes.end(), [end](const auto& n) {
    const auto* t = std::get_if<markdown_render::TextBox>(&n);
    return t && !t->spans.empty() && t->spans.back().source_start == end && t->spans.back().source_end == end;
  });
}

bool view_layout_needs_frames(const RenderTree& tree) {
  if (!tree.inline_chip_boxes().empty()) return true;
  return std::any_of(tree.nodes.begin(), tree.nodes.end(),
                     [](const auto& n) { return std::holds_alternative<markdown_render::CodeButton>(n); });
}

embeds::EmbedStore* view_embed_store() { return framework::App::get().try_global<embeds::EmbedStore>(); }
ImageStore* view_image_store() { return framework::App::get().try_global<ImageStore>(); }

// What the store's status of a key tells the layout; a size not rendered yet borrows the
// nearest other size's geometry, whose bitmap the paint then stretches.
markdown_render::EmbedLookup view_embed_lookup(const embeds::EmbedStore& store, const embeds::EmbedRequest& request,
                                               uint64_t key, std::set<uint64_t>& used) {
  using markdown_render::EmbedLookup;
  EmbedLookup out;
  out.render_key = key;
  const embeds::EmbedStatus s = store.status(key);
  if (s.state == embeds::RenderState::Ready) {
    out.state = EmbedLookup::State::Ready;
    out.width = s.width;
    out.height = s.height;
    out.depth = s.baseline;
  } else if (s.state == embeds::RenderState::Failed) {
    out.state = EmbedLookup::State::Failed;
    out.message = s.message;
  } else if (auto f = store.nearest_scale_fallback(request)) {
    used.insert(f->key);
    out.state = EmbedLookup::State::Ready;
    out.width = f->width;
    out.height = f->height;
    out.depth = f->baseline;
  }
  return out;
}

// Trees that views stopped showing lately, newest first, with the windows they were laid out
// for: the first layout of one of those windows in another view takes their paragraphs (a
// neighbour mounted for the window the main view just left). A few only; older ones are freed.
struct ShownTree {
  std::string document_id;
  uint64_t start = 0, end = 0;
  std::shared_ptr<const RenderTree> tree;
};
constexpr size_t kShownTrees = 4;

std::deque<ShownTree>& view_layout_shown_trees() {
  static auto* trees = new std::deque<ShownTree>;  // UI thread only
  return *trees;
}

bool view_layout_overlaps(const ShownTree& shown, const host::WindowIdentity& identity) {
  if (shown.document_id != identity.document_id) return false;
  if (shown.start == identity.window_start) return true;
  return shown.start < identity.window_end && identity.window_start < shown.end;
}

}  // namespace

// ---- Layout pipeline ----

layout::HbTextSystem& view_text_system() {
  static auto* system = new layout::HbTextSystem;
  return *system;
}

void warm_up_layout() {
  static bool done = false;
  if (done) return;
  done = true;
  // Headings, emphasis, code, a link, a list, a table and wide characters: the faces a document
  // uses first, in the styles that pick them.
  static constexpr std::string_view kSample =
      // not a message: a sample laid out once and never shown
      "# Aa\n\n## Aa\n\nAa *aa* **aa** `aa` [aa](a) 中文 ![图](a)\n\n- aa\n\n| a |\n|---|\n| a |\n\n```\naa\n```\n";
  const markdown_render::RenderOptions options = view_render_options(settings_or_defaults(), 600);
  kova::WindowIdentity identity;
  identity.window_end = kSample.size();
  const parse::ParsedWindow parsed =
      parse::parse_window(identity, std::make_shared<const std::string>(kSample), ParseContext{});
  markdown_render::RenderWindow window{view_text_system(), 800, 600, 1};
  (void)markdown_render::render_window(parsed, {}, {}, options.width, options, window);
}

float KovaMark::device_scale() const {
  const double s = devicePixelRatioF();
  return s > 0 ? static_cast<float>(s) : 1.0f;
}

float KovaMark::layout_zoom() const { return layout_zoom_.value_or(settings_or_defaults().zoom); }

void KovaMark::set_layout_zoom(std::optional<float> zoom) {
  if (layout_zoom_ == zoom) return;
  layout_zoom_ = zoom;
  update();
}

bool KovaMark::source_only() const {
  const auto& m = r_.projection.window_model;
  return m && m->metadata.source_range;
}

LayoutKey KovaMark::layout_key_for(float width) {
  follow_app_theme();
  auto& p = r_.projection;
  const Settings& s = settings_or_defaults();
  const auto& model = *p.window_model;
  LayoutKey key;
  key.identity = model.identity;
  key.style_generation = settings::render_style_generation();
  // A new result of the embed store may change what the layout shows.
  SipHasher13 resources;
  if (const auto* store = view_embed_store()) resources.put(store->revision());
  // Each picture's revision: a layout made before it decoded (or while it was unknown) is stale.
  if (const auto* store = view_image_store()) {
    for (const ImageSource& image : image_keys_) {
      const auto [code, value] = store->revision(image);
      resources.put(code);
      resources.put(value);
    }
  }
  key.resources_generation = resources.finish();
  key.width = width;
  key.zoom = layout_zoom();
  key.semantic = r_.semantic;
  if (r_.semantic && !source_only() && hasFocus()) {
    const uint64_t ws = model.identity.window_start;
    uint64_t lo = std::min(p.anchor, p.head), hi = std::max(p.anchor, p.head);
    lo = lo > ws ? lo - ws : 0;
    hi = hi > ws ? hi - ws : 0;
    key.revealed_ranges =
        keep_revealed_ranges(p.revealed_ranges, *model.parsed, lo, hi, p.reveal_pin, p.marked, p.pointer_selected);
  }
  SipHasher13 h;
  h.put(s.font_size);
  h.put(s.line_height);
  if (text_metrics_) {
    h.put(text_metrics_->first);
    h.put(text_metrics_->second);
  }
  h.put(device_scale());
  h.put(s.typography_enabled);
  h.put(s.inline_code_rendering);
  h.put(s.load_remote_images);
  h.put(r_.remote_images_consented);
  h.put(s.code_line_numbers_visible);
  h.put(static_cast<float>(window()->height()));
  h.put(highlights_.generation());
  h.put(theme_.dark);
  h.put(p.block_open_states.size());
  for (const auto& [offset, open] : p.block_open_states) {
    h.put(offset);
    h.put(open);
  }
  h.put(p.wrapped_code_blocks.size());
  for (uint64_t offset : p.wrapped_code_blocks) h.put(offset);
  h.put(r_.document_folder.has_value());
  if (r_.document_folder) {
    h.put(r_.document_folder->size());
    h.put_bytes(*r_.document_folder);
  }
  h.put_bytes(view_layout_empty_comment());
  // The code block that holds the caret past its first line is one of the layout's inputs.
  const auto code_block = caret_code_block();
  h.put(code_block.has_value());
  h.put(code_block.value_or(0));
  // An in-document object editor's slot.
  const auto slot = object_slot();
  h.put(slot.has_value());
  if (slot) {
    h.put(std::get<0>(*slot));
    h.put(std::get<1>(*slot));
    h.put(std::get<2>(*slot));
  }
  key.inputs_hash = h.finish();
  return key;
}

void KovaMark::layout_document(float width) {
  framework::frame_parts::Scope timed(framework::frame_parts::Part::Layout);
  auto& p = r_.projection;
  const float scale = device_scale();
  width = std::round(width * scale) / scale;
  if (!(width > 0)) return;
  if (p.status == host::ProjectionStatus::Suspended || p.status == host::ProjectionStatus::Detached) return;
  if (!p.window_model || !p.window_model->parsed) return;
  fetch_code_states();
  if (r_.composition)
    lay_out_composition(width);
  else
    r_.composition_layout.reset();
  LayoutKey key = layout_key_for(width);
  if (r_.layout_key && *r_.layout_key == key) {
    if (r_.snap_caret_pending) snap_caret();
    return;
  }
  rebuild_layout(std::move(key));
}

void KovaMark::fetch_code_states() {
  auto& p = r_.projection;
  const auto& model = *p.window_model;
  if (r_.code_states_identity == model.identity || !p.edit_history.empty() || !r_.session) return;
  r_.code_states_identity = model.identity;
  std::vector<uint64_t> blocks;
  for (const auto& n : model.parsed->nodes)
    if (n.kind == "code") blocks.push_back(model.identity.window_start + n.start);
  if (blocks.empty()) return;
  // Typing moves every mounted window's revision on each key: the asks of all the document's
  // views go out together, once per burst.
  const host::WindowIdentity asked = model.identity;
  code_state_queries().ask(*r_.session, this, asked.revision, blocks,
                           [this, asked, blocks](CodeStateQueries::States states) {
                             apply_code_states(asked, blocks, std::move(states));
                           });
}

void KovaMark::apply_code_states(const host::WindowIdentity& asked, const std::vector<uint64_t>& blocks,
                                 CodeStateQueries::States states) {
  auto& p = r_.projection;
  if (!p.window_model || p.window_model->identity != asked) return;
  if (!states) {
    const EditWindowError e = host::from_session_error(states.error());
    if (e.kind != EditWindowError::Kind::Stale) emit_status(e);
    return;
  }
  p.wrapped_code_blocks.clear();
  for (uint64_t b : blocks) {
    auto it = states->find(b);
    if (it != states->end() && it->second.first) p.wrapped_code_blocks.insert(b);
    if (it != states->end() && it->second.second)
      p.block_open_states[b] = 1;
    else
      p.block_open_states.erase(b);
  }
  update_changed();
}

RenderTree KovaMark::render_model(const host::WindowModel& model, const LayoutKey& key,
                                  markdown_render::LayoutCacheCell& cell, bool view_state, LayoutAsks& asks) {
  auto& p = r_.projection;
  const Settings& s = settings_or_defaults();
  const float zoom = layout_zoom();
  const float scale = device_scale();
  const float width = key.width;
  markdown_render::RenderOptions options = view_render_options(s, width, zoom);
  if (text_metrics_) std::tie(options.font_size, options.line_height) = *text_metrics_;
  options.window_start = model.identity.window_start;
  options.document_folder = r_.document_folder;
  options.allow_remote_images = options.allow_remote_images || r_.remote_images_consented;
  options.code_highlights = [this](std::string_view code, std::string_view language) {
    return highlights_.lookup(code, language);
  };
  // A window laid out ahead has no code states yet, as one just mounted.
  std::map<uint64_t, bool> open_states;
  if (view_state) {
    options.code_wrapped = p.wrapped_code_blocks;
    for (const auto& [offset, open] : p.block_open_states) open_states.emplace(offset, open != 0);
  }
  options.code_expanded = open_states;
  options.layout_cache = &cell;
  // An inline formula being edited stands in its line as a slot the nested editor covers.
  if (view_state && object_editor_ && object_editor_->kind() == ObjectKind::InlineMath &&
      !object_editor_->preview_shown) {
    options.formula_draft_start = object_editor_->opened.draft.start;
    options.formula_draft_end = object_editor_->opened.draft.end;
    options.formula_draft_text = object_editor_->opened.draft.draft_text;
  }
  // A comment being edited keeps its chip, laid out round the draft its nested editor covers.
  if (view_state && object_editor_ && object_editor_->kind() == ObjectKind::InlineComment) {
    options.comment_draft_start = object_editor_->opened.draft.start;
    options.comment_draft_end = object_editor_->opened.draft.end;
    options.comment_draft_text = object_editor_->opened.draft.draft_text;
  }
  if (const auto slot = view_state ? object_slot() : std::nullopt) {
    options.slot_active = true;
    std::tie(options.slot_start, options.slot_end, options.slot_height) = *slot;
  }
  // Formulas and diagrams from the embed store; the keys it does not know yet go to the host.
  std::set<uint64_t>& used = asks.embeds;
  std::vector<host::ev::ResourceRequest>& wanted = asks.wanted;
  if (const auto* store = view_embed_store()) {
    const QColor ink = color::to_qcolor(theme_.foreground);
    // Diagrams take the theme's diagram block as it stands: its colours and the renderer's theme.
    const embeds::RenderContext context{
        options.em(),
        theme_.dark,
        {static_cast<uint8_t>(ink.red()), static_cast<uint8_t>(ink.green()),
         static_cast<uint8_t>(ink.blue())},
        embeds::MermaidThemeColors{theme_.mermaid_colors, static_cast<uint8_t>(theme_.mermaid_theme)}};
    options.embed_lookup = [store, context, &used, &wanted](markdown_render::EmbedKind kind, const std::string& source) {
      const embeds::EmbedRequest request = embeds::embed_request(kind, source, context);
      const uint64_t key = embeds::render_key_hash(request);
      if (used.insert(key).second && store->status(key).state == embeds::RenderState::Unknown)
        wanted.emplace_back(embeds::host_request(request));
      return view_embed_lookup(*store, request, key, used);
    };
  }
  // Pictures from the image store; the keys it does not know yet go to the host.
  std::set<ImageSource>& images_used = asks.images;
  if (auto* store = view_image_store()) {
    const bool consented = r_.remote_images_consented;
    options.image_lookup = [store, consented, &images_used, &wanted](const ImageSource& source)
        -> std::optional<markdown_render::ImageSize> {
      if (consented && source.is_remote()) store->consent_remote(source);
      if (images_used.insert(source).second && !store->contains(source))
        wanted.emplace_back(host::ev::ImageResourceRequest{source.text(), 0});
      auto size = store->image_size(source);
      if (!size) return std::nullopt;
      return markdown_render::ImageSize{static_cast<float>(size->first), static_cast<float>(size->second)};
    };
    options.image_status = [store](const ImageSource& source) { return store->error_message(source); };
  }
  markdown_render::RenderWindow window{text_system_, static_cast<float>(this->window()->width()),
                                       static_cast<float>(this->window()->height()), scale};
  const bool semantic = key.semantic && !model.metadata.source_range;
  RenderTree tree = semantic ? markdown_render::render_window(*model.parsed, key.revealed_ranges, open_states, width,
                                                              options, window)
                             : present_source(*model.parsed, options, window);
  // An empty caret line where the caret would have no place: an empty tree, or after an object
  // that closes the window. The object test is the editing rules' own, so the caret can reach
  // the window's end exactly where Enter, typing and Backspace treat the object as a whole.
  if (tree.nodes.empty() ||
      (semantic && layer_->last_block_object(model) && !view_layout_has_end_line(tree, model.length()))) {
    layout::ParagraphInput in;
    in.style = markdown_render::RunStyle::with_token(0).to_text_style();
    in.font_size = zoom * s.font_size;
    in.line_height = s.font_size * s.line_height * zoom;
    in.font_role = layout::FontRole::Document;
    in.wrap_mode = layout::WrapMode::FirstFit;
    auto line = markdown_render::layout_text_block(&cell, in, width, window);
    const float y = tree.nodes.empty() ? 0.0f : tree.height + s.font_size * zoom;
    const uint64_t end = model.length();
    markdown_render::TextBox box{0, y, line, {{0, 0, end, end, true}}};
    tree.height = y + box.height();
    tree.nodes.emplace_back(std::move(box));
  }
  return tree;
}

void KovaMark::rebuild_layout(LayoutKey key) {
  auto& p = r_.projection;
  const auto model = p.window_model;
  const Settings& s = settings_or_defaults();
  const float zoom = layout_zoom();
  const float scale = device_scale();
  ++layouts_built_;
  // Unchanged paragraphs come from the old tree instead of being laid out again, and those of a
  // window laid out ahead from that, first: the old tree then shows another window.
  // The cache holds its layouts weakly: the tree laid out ahead lives until this one is built.
  layout::ParagraphLayoutCache reuse;
  std::shared_ptr<const RenderTree> ahead;
  if (ahead_ && ahead_->window_start == model->identity.window_start && ahead_->revision == model->identity.revision) {
    ahead = std::move(ahead_->tree);
    ahead_.reset();
    ahead->visit_text_layouts(reuse);
  }
  if (r_.render_tree) r_.render_tree->visit_text_layouts(reuse);
  // Then those of the window shown before an install, and of the pieces laid out ahead.
  for (const auto& tree : lent_) tree->visit_text_layouts(reuse);
  // A window this view has no tree for may have been shown by another view a moment ago; typing
  // in a window laid out already never looks there.
  if (!ahead && !r_.render_tree)
    for (const ShownTree& shown : view_layout_shown_trees())
      if (view_layout_overlaps(shown, model->identity)) shown.tree->visit_text_layouts(reuse);
  markdown_render::LayoutCacheCell cell(&reuse);
  r_.resource_bytes = 0;

  LayoutAsks asks;
  RenderTree tree = render_model(*model, key, cell, true, asks);
  std::set<uint64_t>& used = asks.embeds;
  std::set<ImageSource>& images_used = asks.images;
  std::vector<host::ev::ResourceRequest>& wanted = asks.wanted;
  view_layout_restore_scroll(tree.nodes, p, model->identity.window_start);
  const float minimum_line = s.font_size * s.line_height * zoom;
  const float old_height = r_.content_height;
  r_.content_height = std::ceil(std::max(tree.height, minimum_line) * scale) / scale;
  r_.layout_key = std::move(key);
  r_.render_tree = std::make_shared<RenderTree>(std::move(tree));
  lent_.clear();
  embed_keys_ = std::move(used);
  image_keys_ = std::move(images_used);
  if (!wanted.empty()) send(host::ev::RenderRequests{model->identity, std::move(wanted)});
  snap_caret();
  if (view_layout_needs_frames(*r_.render_tree)) update_changed();
  apply_caret_placement();
  update_caret_geometry();
  send(host::ev::MemoryReport{model->identity, window_model_heap_bytes(*model), r_.render_tree->heap_size(),
                              history_heap_bytes()});
  if (content_height_moved(old_height, r_.content_height)) {
    // The height the pane gives the view, margins included like the recorded geometry's: the
    // canvas alone would cut off the last line.
    send(host::ev::ContentHeightChanged{model->identity, r_.layout_key->resources_generation,
                                        r_.layout_key->style_generation, r_.content_height + 2 * margin()});
    update();
  }
  if (r_.bounds && std::abs(r_.bounds->height - r_.content_height) <= 0.5f / scale) record_layout_geometry();
}

void KovaMark::lay_out_ahead(session_window::SessionWindow window) {
  ahead_window_ = std::move(window);
  ahead_work_.reset();
  queue_ahead_slice();
}

void KovaMark::queue_ahead_slice() {
  if (ahead_slice_queued_) return;
  ahead_slice_queued_ = true;
  QTimer::singleShot(0, this, [this] {
    ahead_slice_queued_ = false;
    lay_out_ahead_slice();
  });
}

namespace {

// The time one slice of the work ahead takes at most, beside a frame, past its first piece.
constexpr auto kAheadSlice = std::chrono::microseconds(2500);
// The text one piece of a window laid out ahead takes at least: whole top-level blocks.
constexpr uint64_t kAheadPieceBytes = 2048;

// The window cut at its top-level blocks into pieces of at least kAheadPieceBytes (window
// offsets, covering the window).
std::vector<std::pair<uint64_t, uint64_t>> view_layout_ahead_pieces(const host::WindowModel& model) {
  std::vector<std::pair<uint64_t, uint64_t>> pieces;
  const uint64_t length = model.length();
  uint64_t from = 0;
  for (const WindowNode& n : model.parsed->nodes) {
    if (n.parent || n.start <= from || n.start >= length) continue;
    if (n.start - from < kAheadPieceBytes) continue;
    pieces.emplace_back(from, n.start);
    from = n.start;
  }
  if (from < length) pieces.emplace_back(from, length);
  return pieces;
}

}  // namespace

void KovaMark::lay_out_ahead_slice() {
  if (!r_.layout_key || !r_.projection.window_model) {
    ahead_window_.reset();
    ahead_work_.reset();
    return;
  }
  // As the window's first layout will be, but with nothing revealed around a caret.
  auto key_for = [this](const host::WindowIdentity& identity) {
    LayoutKey key = *r_.layout_key;
    key.identity = identity;
    key.revealed_ranges.clear();
    return key;
  };
  if (ahead_window_) {
    // The parse, a slice of its own.
    auto source = std::make_shared<const session_window::SessionWindow>(*std::exchange(ahead_window_, std::nullopt));
    session_window::SessionWindow window = *source;
    const std::string label = window.identity.syntax_version;
    const uint64_t generation = window.identity.index_generation;
    auto model = template_projection::parse_fragment(std::move(window.source), label, generation, {},
                                                     window.metadata.value_or(session_window::WindowMetadata{}));
    if (!model) return;
    ahead_work_ = std::make_unique<AheadWork>();
    ahead_work_->model = std::move(*model);
    ahead_work_->source = std::move(source);
    const auto& meta = ahead_work_->model->metadata;
    // A window shown as source, or opening inside containers, is laid out whole.
    if (!meta.source_range && meta.container_lead.empty())
      ahead_work_->pieces = view_layout_ahead_pieces(*ahead_work_->model);
    queue_ahead_slice();
    return;
  }
  if (!ahead_work_) return;
  AheadWork& work = *ahead_work_;
  const host::WindowModel& model = *work.model;
  const auto began = std::chrono::steady_clock::now();
  // The pieces, each as a window of its own: their paragraphs land in the work's cache, where
  // the whole window's layout finds those it lays out the same.
  while (work.next < work.pieces.size() && work.pieces.size() > 1) {
    const auto [from, to] = work.pieces[work.next++];
    const uint64_t ws = model.identity.window_start;
    host::WindowIdentity identity = model.identity;
    identity.window_start = ws + from;
    identity.window_end = ws + to;
    std::vector<host::InlineTemplate> marks;
    for (const host::InlineTemplate& t : model.templates)
      if (t.from_byte >= ws + from && t.to_byte <= ws + to) marks.push_back(t);
    session_window::WindowMetadata meta = model.metadata;
    meta.more_after = meta.more_after || to < model.length();
    const auto piece = host::make_model(identity, model.text->substr(from, to - from), std::move(marks), meta);
    markdown_render::LayoutCacheCell cell(&work.cache);
    LayoutAsks asks;
    work.laid_out.push_back(
        std::make_shared<const RenderTree>(render_model(*piece, key_for(piece->identity), cell, false, asks)));
    if (std::chrono::steady_clock::now() - began >= kAheadSlice) {
      queue_ahead_slice();
      return;
    }
  }
  markdown_render::LayoutCacheCell cell(&work.cache);
  LayoutAsks asks;
  auto tree = std::make_shared<const RenderTree>(render_model(model, key_for(model.identity), cell, false, asks));
  ahead_ = LaidOutAhead{model.identity.window_start, model.identity.revision, std::move(tree), work.model,
                        std::move(work.source)};
  ahead_work_.reset();
}

bool KovaMark::has_laid_out_ahead(uint64_t start) const {
  return (ahead_window_ && ahead_window_->source.from == start) ||
         (ahead_work_ && ahead_work_->model->identity.window_start == start) ||
         (ahead_ && ahead_->window_start == start);
}

void KovaMark::lend_layout(std::shared_ptr<const markdown_render::RenderTree> tree) {
  // A few at most: a layout that never comes at this width leaves them here.
  if (!tree) return;
  if (lent_.size() >= 4) lent_.erase(lent_.begin());
  lent_.push_back(std::move(tree));
}

void KovaMark::offer_shown_tree() {
  const auto& model = r_.projection.window_model;
  if (!r_.render_tree || !model) return;
  auto& trees = view_layout_shown_trees();
  for (auto it = trees.begin(); it != trees.end(); ++it)
    if (it->tree == r_.render_tree) {
      trees.erase(it);
      break;
    }
  trees.push_front({model->identity.document_id, model->identity.window_start, model->identity.window_end,
                    r_.render_tree});
  if (trees.size() > kShownTrees) trees.pop_back();
}

const markdown_render::RenderTree* KovaMark::tree_laid_out_ahead(uint64_t window_start) const {
  return ahead_ && ahead_->window_start == window_start ? ahead_->tree.get() : nullptr;
}

const host::WindowModel* KovaMark::model_laid_out_ahead(uint64_t window_start) const {
  return ahead_ && ahead_->window_start == window_start ? ahead_->model.get() : nullptr;
}

void KovaMark::lay_out_composition(float width) {
  const Settings& s = settings_or_defaults();
  const float zoom = layout_zoom();
  const CompositionLayoutKey key{width, zoom * s.font_size, s.font_size * s.line_height * zoom,
                                 settings::render_style_generation()};
  const std::string& text = r_.composition->text;
  if (r_.composition_layout && r_.composition_layout_key == key && r_.composition_layout->text == text) return;
  layout::ParagraphInput in;
  in.text = text;
  in.style = markdown_render::RunStyle::with_token(0).to_text_style();
  in.font_size = key.font_size;
  in.line_height = key.line_height;
  in.font_role = layout::FontRole::Document;
  in.wrap_mode = layout::WrapMode::FirstFit;
  r_.composition_layout =
      std::make_shared<const layout::ParagraphLayout>(layout::layout_paragraph(in, std::max(width, 1.0f), text_system_));
  r_.composition_layout_key = key;
  const auto& model = *r_.projection.window_model;
  const uint64_t tree = r_.render_tree ? r_.render_tree->heap_size() : 0;
  send(host::ev::MemoryReport{model.identity, window_model_heap_bytes(model),
                              tree + text.capacity() + r_.composition_layout->heap_bytes(), history_heap_bytes()});
}

void KovaMark::record_layout_geometry() {
  const LayoutKey& k = *r_.layout_key;
  // The view's height: the canvas and the margin above and below it, so a pane that sizes the
  // view by it shows the whole canvas.
  const float height = r_.content_height + 2 * margin();
  const host::WindowGeometry g{k.identity, k.resources_generation, k.style_generation, k.width, height};
  if (auto e = host::record_window_geometry(r_.projection, g, height)) send(std::move(*e));
}

void KovaMark::record_bounds() {
  // The canvas sits inside the view's margin and is as tall as the content.
  const ViewRect b{margin(), margin(), canvas_width_for(static_cast<float>(width())), r_.content_height};
  r_.bounds = b;
  const float left = std::max(b.x, 0.0f), top = std::max(b.y, 0.0f);
  const float right = std::min(b.x + b.width, static_cast<float>(width()));
  const float bottom = std::min(b.y + b.height, static_cast<float>(height()));
  r_.visible_bounds = ViewRect{left, top, std::max(right - left, 0.0f), std::max(bottom - top, 0.0f)};
}

void KovaMark::prepaint() {
  framework::frame_parts::Scope timed(framework::frame_parts::Part::Prepaint);
  record_bounds();
  const float scale = device_scale();
  // A resize by less than a device pixel keeps the layout width.
  float w = r_.bounds->width;
  if (r_.layout_key && std::abs((w - r_.layout_key->width) * scale) <= 1.0000001f) w = r_.layout_key->width;
  layout_document(w);
  // The canvas follows a new content height at once (it is no retained element a frame behind).
  if (r_.bounds->height != r_.content_height) record_bounds();
  settle_caret_placement();
  if (r_.layout_key && r_.projection.status == host::ProjectionStatus::Installed) {
    const float h1 = r_.content_height * scale, h2 = r_.bounds->height * scale;
    if (std::abs(h1 - h2) <= std::max(std::abs(h1), std::abs(h2)) * 1.1920929e-7f * 4 + 0.5f) record_layout_geometry();
  }
}

void KovaMark::ensure_layout() { prepaint(); }

bool KovaMark::layout_cache_valid() const {
  return layout_cache_matches_model() && r_.bounds && std::abs(r_.bounds->height - r_.content_height) < 0.5f;
}

std::optional<ViewRect> KovaMark::cached_layout_size() const {
  if (!layout_cache_matches_model()) return std::nullopt;
  return r_.bounds;
}

std::optional<host::LayoutBox> KovaMark::cached_layout_rect() const {
  auto r = cached_layout_size();
  if (!r) return std::nullopt;
  return host::LayoutBox{r->x, r->y, r->width, r->height};
}

std::optional<float> KovaMark::laid_out_height() const {
  if (!layout_cache_matches_model()) return std::nullopt;
  return r_.content_height + 2 * margin();
}

std::optional<host::BlockAt> KovaMark::block_under_y(float y) const {
  auto block = content_contains_y(y);
  if (!block) return std::nullopt;
  return host::BlockAt{block->start, block->end, block->top, block->bottom};
}

void KovaMark::invalidate_layout_cache() { r_.invalidate_layout_cache(); }

void KovaMark::rekey_layout_cache(const host::WindowIdentity& old_identity) {
  if (r_.layout_key && r_.layout_key->identity == old_identity && r_.projection.window_model)
    r_.layout_key->identity = r_.projection.window_model->identity;
}

std::optional<KovaMark::TextRegionAt> KovaMark::content_contains_y(float y) const {
  const auto& p = r_.projection;
  if (!r_.semantic || source_only() || !layout_cache_matches_model() || !r_.layout_key->semantic) return std::nullopt;
  if (p.status != host::ProjectionStatus::Editable && p.status != host::ProjectionStatus::NotEditable) return std::nullopt;
  if (!r_.bounds || !r_.visible_bounds) return std::nullopt;
  const ViewRect& v = *r_.visible_bounds;
  if (y < v.y || y >= v.y + v.height) return std::nullopt;
  const float ly = y - r_.bounds->y;
  for (const auto& node : r_.render_tree->nodes) {
    const auto* t = std::get_if<markdown_render::TextBox>(&node);
    if (!t || t->x != 0 || !t->layout) continue;
    const float bottom = t->y + static_cast<float>(std::max<size_t>(1, t->layout->lines.size())) * t->layout->line_height;
    if (ly < t->y || ly >= bottom) continue;
    if (!(t->layout->outer_width > 0) || t->spans.empty()) return std::nullopt;
    const uint64_t at = t->spans.front().source_start;
    for (const WindowNode& n : p.window_model->parsed->nodes)
      if ((n.kind == "heading" || n.kind == "paragraph") && n.start <= at && at < n.end)
        return TextRegionAt{n.start, n.end, t->y + r_.bounds->y, bottom + r_.bounds->y};
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<KovaMark::LayoutMetrics> KovaMark::layout_now(bool use_width, float width, uint64_t offset) {
  if (!use_width) {
    if (!r_.bounds) return std::nullopt;
    width = r_.bounds->width;
  }
  if (!(width > 0)) return std::nullopt;
  layout_document(width);
  if (!r_.layout_key) return std::nullopt;
  const LayoutKey& k = *r_.layout_key;
  LayoutMetrics m{k.identity, k.resources_generation, k.style_generation, k.width, k.zoom, r_.content_height, {}};
  if (auto line = caret_line_at(offset)) m.caret_top = line->top;
  return m;
}

// ---- Painting ----

void KovaMark::resizeEvent(QResizeEvent* event) {
  Surface::resizeEvent(event);
  update();
}

// The open profile's frame stages: the first painted frame, and the first rendered one when the
// first showed only source.
void KovaMark::finish_profiled_frame() {
  const bool plain = !r_.semantic || source_only();
  const auto& model = r_.projection.window_model;
  if (auto key = open_profile::advance_frame_stage(*open_profile_, plain)) {
    const uint64_t bytes = model ? model->length() : 0;
    // The size of the window the frame shows in, not of this view (a pane's views are as tall
    // as their text).
    const QWidget* top = window();
    open_profile::finish(open_profile_, *key, bytes, plain,
                         {static_cast<float>(top->width()), static_cast<float>(top->height()), device_scale()});
  }
  if (open_profile_->frame_stage.load() == open_profile::kStageDone) open_profile_.reset();
}

void KovaMark::paint(QPainter& painter, framework::HitBoxList& boxes) {
  control_boxes_from_ = control_boxes_to_ = 0;
  paint_view(painter, boxes);
  record_painted(boxes);
}

bool KovaMark::plain_paint_state() const {
  if (!layout_cache_matches_model() || !r_.render_tree || !r_.bounds) return false;
  if (r_.composition || r_.projection.marked_range || object_editor()) return false;
  if (const auto s = local_selection(); s && s->first != s->second) return false;
  // Find matches are drawn only over the text laid out for them.
  return has_pending_input() || window_find_marks().ranges.empty();
}

void KovaMark::record_painted(const framework::HitBoxList& boxes) {
  const auto damage = std::exchange(pending_damage_, std::nullopt);
  // The screen shows this state only where this paint reached: all of the view that shows,
  // or all that changed since the state recorded last.
  const QRegion& drew = paint_region();
  const QRegion shown = visibleRegion();
  const bool whole = (shown - drew).isEmpty();
  if (!plain_paint_state() || !(whole || (damage && painted_ && ((*damage & shown) - drew).isEmpty()))) {
    painted_.reset();
    return;
  }
  const std::vector<QRectF> old_controls = painted_ ? painted_->controls : std::vector<QRectF>{};
  Painted now{r_.render_tree, size(), r_.bounds->x, r_.bounds->y, theme_, std::nullopt, {}};
  if (draws_caret()) now.caret = caret_rectangle();
  for (std::size_t i = control_boxes_from_; i < control_boxes_to_ && i < boxes.boxes().size(); ++i)
    now.controls.push_back(boxes.boxes()[i].rect);
  // Controls that came with this paint where it did not reach are drawn in the next frame.
  if (!whole && now.controls != old_controls) {
    QRegion missed;
    for (const QRectF& r : now.controls)
      if (std::find(old_controls.begin(), old_controls.end(), r) == old_controls.end())
        missed += r.toAlignedRect().adjusted(-2, -2, 2, 2);
    missed -= drew;
    if (!missed.isEmpty()) {
      painted_.reset();
      update(missed);
      return;
    }
  }
  painted_ = std::move(now);
}

std::optional<QRegion> KovaMark::changed_region() {
  if (!painted_) return std::nullopt;
  prepaint();
  if (!plain_paint_state() || size() != painted_->size || r_.bounds->x != painted_->ox ||
      r_.bounds->y != painted_->oy || !(theme_ == painted_->theme))
    return std::nullopt;
  QRegion damage;
  const float ox = r_.bounds->x, oy = r_.bounds->y;
  for (const auto& r : markdown_render::changed_rects(*painted_->tree, *r_.render_tree))
    damage += QRectF(ox + r.x, oy + r.y, r.width, r.height).toAlignedRect();
  std::optional<QRectF> caret;
  if (draws_caret()) caret = caret_rectangle();
  if (caret != painted_->caret) {
    if (painted_->caret) damage += painted_->caret->toAlignedRect().adjusted(-2, -2, 2, 2);
    if (caret) damage += caret->toAlignedRect().adjusted(-2, -2, 2, 2);
  }
  // The controls over the text follow the caret's block: where they were goes too.
  for (const QRectF& r : painted_->controls) damage += r.toAlignedRect().adjusted(-2, -2, 2, 2);
  damage &= QRegion(rect());
  // The paint also runs what waits for it (object requests, the marker, the viewport's report):
  // even with nothing to redraw, one pixel of it is painted again.
  const QRegion shown = visibleRegion();
  if ((damage & shown).isEmpty()) {
    if (shown.isEmpty()) return std::nullopt;
    damage += QRect(shown.boundingRect().topLeft(), QSize(1, 1));
  }
  pending_damage_ = damage;
  return damage;
}

const std::vector<paint::LinkTarget>& KovaMark::window_link_targets(
    const std::shared_ptr<const parse::ParsedWindow>& parsed) {
  // Compared by owner: a parse freed since cannot be mistaken for a new one at its address.
  const std::weak_ptr<const parse::ParsedWindow>& held = link_targets_.parsed;
  if (held.expired() || held.owner_before(parsed) || parsed.owner_before(held))
    link_targets_ = {parsed, paint::window_link_targets(*parsed)};
  return link_targets_.targets;
}

void KovaMark::paint_view(QPainter& painter, framework::HitBoxList& boxes) {
  follow_app_theme();
  run_deferred_object_requests();
  prepaint();
  // In a pane the view has no margin: the room for the marker is the pane's inset around it.
  update_heading_marker(static_cast<float>(framework::content_mask(this).x()));
  show_heading_marker();
  report_viewport();
  const QColor background = color::to_qcolor(theme_.document_background);
  // The view covers itself: Qt need not fill the host's background beneath it first.
  if (testAttribute(Qt::WA_OpaquePaintEvent) != (background.alpha() == 255))
    setAttribute(Qt::WA_OpaquePaintEvent, background.alpha() == 255);
  painter.fillRect(rect(), background);
  add_pointer_boxes(boxes);
  if (!r_.render_tree || !r_.bounds) return show_node_menu(std::nullopt);
  const auto& tree = *r_.render_tree;
  const float ox = r_.bounds->x, oy = r_.bounds->y;
  const auto& model = r_.projection.window_model;
  if (layout_cache_matches_model() && r_.visible_bounds && model && model->parsed) {
    // The pointer's look over the rendered parts (controls, scroll bars, cells), and above them
    // the pointing hand over every visible link; presses still reach the canvas.
    const ViewRect& v = *r_.visible_bounds;
    add_cursor_regions(tree, ox, oy, {v.x, v.y, v.width, v.height}, boxes);
    paint::link_hitboxes(tree, window_link_targets(model->parsed), ox, oy, {v.x, v.y, v.width, v.height}, boxes);
  }
  const paint::Palette palette = paint::Palette::from_theme(theme_);
  paint::PaintContext ctx{painter, text_system_, palette, {}, {}};
  ctx.language = i18n::interface_language();
  ctx.theme = &theme_;
  if (const auto* store = view_embed_store()) {
    ctx.embeds = [store](uint64_t key) { return store->image(key); };
    ctx.embed_refused = [store](uint64_t key) { return store->deferred(key); };
  }
  if (auto* store = view_image_store()) {
    // The frame of an animation to show now (it also plays the animation on). The view itself
    // is the viewer the wake timer redraws: updating its top-level window does not repaint it.
    ctx.images = [store, view = this](const ImageSource& source) -> std::optional<QImage> {
      if (images::SharedBitmap b = store->animated_frame(source, view)) return b->image;
      return std::nullopt;
    };
    ctx.image_notice = [store](const ImageSource& source) { return store->animation_notice(source); };
  }
  std::optional<std::pair<uint64_t, uint64_t>> selection;
  const bool current = layout_cache_matches_model();
  if (current) selection = local_selection();
  if (selection && selection->first == selection->second) selection.reset();
  // Only the exposed band: a window's view can be tens of thousands of px tall while a pane
  // shows a screenful of it.
  const QRect exposed = paint_rect();
  const float top = std::clamp(static_cast<float>(exposed.top()) - oy, 0.0f, tree.height);
  const float bottom = std::clamp(static_cast<float>(exposed.bottom() + 1) - oy, top, tree.height);
  // Matches from another text would stand on the wrong bytes.
  const paint::FindMarks find = current && !has_pending_input() ? window_find_marks() : paint::FindMarks{};
  paint::paint_window_overlays(ctx, tree, ox, oy, top, bottom, selection, {}, find.ranges.empty() ? nullptr : &find);
  if (open_profile_) finish_profiled_frame();
  control_boxes_from_ = boxes.boxes().size();
  render_overlays(painter, boxes);
  control_boxes_to_ = boxes.boxes().size();
  place_object_panel();
  if (!current) return;  // an edit not laid out yet: no caret or marks from the old tree
  const QColor accent = color::to_qcolor(theme_.accent);
  if (r_.projection.marked_range) {
    // The marked text is underlined where it stands.
    for (const auto& rr : tree.selection_rects(r_.projection.marked_range->first, r_.projection.marked_range->second, 0, tree.height))
      painter.fillRect(QRectF(ox + rr.x, oy + rr.y + rr.height - 1.5, rr.width, 1.5), accent);
  }
  if (r_.composition && !r_.composition->text.empty() && r_.composition_layout) {
    // The pre-edit replaces the selection it began over: that text is hidden, the pre-edit box
    // stands at the composition's start with its own layout underlined inside it.
    if (const auto replaced = composition_local_range()) {
      const QColor background = color::to_qcolor(theme_.document_background);
      for (const auto& rr : tree.selection_rects(replaced->first, replaced->second, top, bottom))
        painter.fillRect(QRectF(ox + rr.x, oy + rr.y, rr.width, rr.height), background);
    }
    if (const auto active = active_text_layout()) {
      const auto at = caret_rect_at(r_.composition->start);
      markdown_render::RenderTree pre;
      pre.nodes.emplace_back(markdown_render::TextBox{0, 0, r_.composition_layout, {}});
      const auto& box = std::get<markdown_render::TextBox>(pre.nodes.front());
      pre.height = box.height();
      const QRectF frame(active->first.x() - kPreeditInset, active->first.y(), box.width() + 2 * kPreeditInset,
                         std::max(at ? at->height : 0.0f, pre.height));
      paint::fill_rounded_rect(painter, static_cast<float>(frame.x()), static_cast<float>(frame.y()),
                               static_cast<float>(frame.width()), static_cast<float>(frame.height()),
                               color::to_qcolor(theme_.document_background), 3, std::pair{accent, 1.0f});
      paint::paint_ops(ctx, pre, static_cast<float>(frame.x()) + 4, static_cast<float>(frame.y()), 0, pre.height,
                       paint::Pass::Foreground);
      painter.fillRect(QRectF(frame.x() + 4, frame.bottom() - 3, frame.width() - 8, 1.5), accent);
      return;
    }
  }
  if (!draws_caret()) return;
  if (auto c = caret_rectangle()) painter.fillRect(*c, color::to_qcolor(theme_.foreground));
}


}  // namespace kova::editor_view
