/*
 * Looks up the text of a footnote definition in the background and delivers it to the hover that
 * asked. Both preview_footnote overloads go through start_footnote_lookup, whose job calls
 * footnote_preview_text to read a bounded piece of the session and find_definition to cut the
 * definition out of it. finish_footnote_preview then delivers the text if the requesting view
 * still shows the same window. footnote_cancel_ holds the current lookup's token, so that a new
 * request stops the one before, and the revision is compared before and after the read so that
 * text from another revision is dropped.
 */
#include "document_host/footnote_preview.h"

#include "document_host/anchors.h"
#include "common/white_space.h"
#include "document_host/document_host.h"
#include "markdown_parser/markdown_parser.h"

namespace kova::footnote_preview {

// Walks the parser's events to the first definition whose label equals `label` exactly. For "[^1]:
// a\r\n    b\n" the source after the marker is trimmed in front, "\r\n" becomes "\n" and the end
// is trimmed, which gives "a\n    b": the indent of later lines stays, and so does a lone "\r".
std::optional<std::string> find_definition(std::string_view text, std::string_view label) {
  namespace md = markdown_parser;
  md::Parser parser(text, md::Extension::footnotes);
  md::Event e;
  while (parser.next(e)) {
    if (!e.is_start(md::Tag::footnote_definition) || e.text != label) continue;
    std::string_view source = text.substr(e.start, e.end - e.start);
    // Without a "]:" the source becomes empty and the result is an empty string, not nullopt;
    // footnote_preview_text turns both into the placeholder.
    const size_t marker = source.find("]:");
    source = marker == std::string_view::npos ? std::string_view() : source.substr(marker + 2);
    const size_t first = source.find_first_not_of(" \t\r\n");
    source = first == std::string_view::npos ? std::string_view() : source.substr(first);
    std::string joined;
    joined.reserve(source.size());
    for (size_t i = 0; i < source.size(); ++i)
      if (!(source[i] == '\r' && i + 1 < source.size() && source[i + 1] == '\n')) joined += source[i];
    // The card shows the text trimmed: trailing blank lines are no part of it.
    while (!joined.empty() && (joined.back() == '\n' || joined.back() == '\r' || joined.back() == ' ' ||
                               joined.back() == '\t'))
      joined.pop_back();
    return joined;
  }
  return std::nullopt;
}

}  // namespace kova::footnote_preview

namespace kova::link_open {

std::string empty_footnote_text(const std::string& label) {
  return "脚注 " + label + " · 点击查看";
}

host::EditResult<std::optional<std::string>> footnote_preview_text(const session_calls::SessionContext& ctx,
                                                                  uint64_t revision, const std::string& label,
                                                                  const host::Token& token) {
  if (host::is_set(token)) return std::optional<std::string>();
  framework::CancelToken cancel(token);
  const std::string anchor = "fn-" + label;
  auto at = session_window::resolve_anchor(ctx, cancel, revision, anchor);
  if (!at) {
    // A reference without a definition shows the same card as one with an empty definition.
    if (at.error().kind == EditWindowError::Kind::Context &&
        at.error().detail == session_window::kAnchorNotFound + anchor)
      return std::optional<std::string>(empty_footnote_text(label));
    // A stale revision is an expected end of a lookup, so it yields no text; other errors go to
    // the caller.
    if (at.error().kind == EditWindowError::Kind::Stale) return std::optional<std::string>();
    return at.error();
  }
  if (host::is_set(token)) return std::optional<std::string>();
  auto status = session_calls::snapshot(ctx);
  if (!status) return status.error();
  // Read at the revision asked for: an edit meanwhile drops the preview below anyway.
  if (status->revision != revision) return std::optional<std::string>();
  // Must come before the next line, where the unsigned length - *at would wrap.
  if (*at > status->length) return EditWindowError::range();
  // An anchor at 10000 in a document of 12000 bytes reads min(8192, 2000) bytes, up to 12000. A
  // definition longer than the limit is shown cut off.
  const uint64_t to = *at + std::min(kFootnoteReadLimit, status->length - *at);
  auto read = session_calls::window_query(ctx, revision, *at, to);
  if (!read) {
    if (read.error().kind == EditWindowError::Kind::Stale) return std::optional<std::string>();
    return read.error();
  }
  if (host::is_set(token)) return std::optional<std::string>();
  auto text = footnote_preview::find_definition(read->text, label);
  std::string result = text && !white_space::trim(*text).empty() ? std::move(*text) : empty_footnote_text(label);
  // The text belongs to the revision asked for only while the document stayed there.
  auto again = session_calls::snapshot(ctx);
  if (!again) return again.error();
  if (again->revision != revision) return std::optional<std::string>();
  return std::optional<std::string>(std::move(result));
}

}  // namespace kova::link_open

namespace kova::host {

// Finds the view again by id among the primary view and those mounted in the panes, skipping null
// entries. The id and the window identity must both match, so a view that has moved on to another
// window does not count.
bool DocumentHost::shows_window(uint64_t view_id, const WindowIdentity& identity) {
  bool still = false;
  auto check = [&](HostedView* v) {
    if (v && v->view_id() == view_id && v->projection().window_model && v->projection().window_model->identity == identity)
      still = true;
  };
  check(session_.primary_view);
  for (auto& pane : session_.panes)
    for (auto& w : pane.mounted) check(w.view);
  return still;
}

// A request for a window the view no longer shows returns before the running lookup is touched.
// When the same token comes in again it is not set, because that would cancel the very lookup
// about to start.
void DocumentHost::start_footnote_lookup(HostedView& view, const WindowIdentity& identity, std::string label,
                                         Token token, UniqueFunction<void(std::string)> done) {
  const auto& m = view.projection().window_model;
  if (session_.source_mode || !m || !(m->identity == identity)) return;
  // One lookup at a time: the previous one stops, this one's token becomes the current one.
  if (footnote_cancel_ != token) set_token(footnote_cancel_);
  footnote_cancel_ = token;
  // The job carries the id rather than the view, which may be gone when the answer arrives.
  const uint64_t view_id = view.view_id();
  run_background([this, ctx = context(), revision = status_.revision, label = std::move(label), token, identity,
                  view_id, done = std::move(done)]() mutable -> UniqueFunction<void()> {
    auto text = link_open::footnote_preview_text(ctx, revision, label, token);
    return [this, text = std::move(text), token, identity, view_id, done = std::move(done)]() mutable {
      finish_footnote_preview(view_id, identity, token, std::move(text), done);
    };
  });
}

// The token is tested again here because a newer request may have set it after the background part
// returned its text.
void DocumentHost::finish_footnote_preview(uint64_t view_id, const WindowIdentity& identity, const Token& token,
                                           EditResult<std::optional<std::string>> text,
                                           UniqueFunction<void(std::string)>& done) {
  // An error, a cancelled lookup or a document that moved on shows nothing.
  if (session_.source_mode || !text || !*text || is_set(token)) return;
  // The requesting view must still show the window the request named.
  if (shows_window(view_id, identity)) done(std::move(**text));
}

void DocumentHost::preview_footnote(HostedView& view, const WindowIdentity& identity, std::string label,
                                    UniqueFunction<void(std::string)> done) {
  start_footnote_lookup(view, identity, std::move(label), new_token(), std::move(done));
}

// The card is held weakly, so a lookup does not keep a closed card alive: an expired one starts
// nothing, and one that expires meanwhile gets no text. The lookup runs under the card's own
// token.
void DocumentHost::preview_footnote(HostedView& view, const ev::DeferredViewRequest& request) {
  auto preview = request.preview.lock();
  if (!preview) return;
  start_footnote_lookup(view, request.identity, request.text, preview->token(),
                        [weak = request.preview](std::string text) {
                          if (auto card = weak.lock()) card->set_text(std::move(text));
                        });
}

}  // namespace kova::host
