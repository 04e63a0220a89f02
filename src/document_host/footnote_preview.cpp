#include "document_host/footnote_preview.h"

#include "document_host/document_host.h"

namespace kova::link_open {

std::string empty_footnote_text(const std::string& label) {
  return "脚注 " + label + " · 点击查看";
}

host::EditResult<std::string> lookup_footnote(const session_calls::SessionContext& ctx, uint64_t revision,
                                              const std::string& label, const host::Token& token) {
  if (host::is_set(token)) return EditWindowError::stale();
  framework::CancelToken cancel(token);
  auto id = session_window::locate_target(ctx, cancel, revision, false, 0);
  if (!id) return id.error();
  structure_index::StructureQuery q;
  q.kind = structure_index::StructureQuery::Kind::ResolveTarget;
  q.name_space = "footnote";
  q.key = label;
  auto page = ctx.structure->query(ctx, *id, q);
  if (!page) return host::from_session_error(page.error());
  if (page->state != "ready") return EditWindowError::stale();
  if (page->items.empty() || !page->items[0].contains("target") || !page->items[0]["target"].is_object())
    return empty_footnote_text(label);
  const auto& target = page->items[0]["target"];
  if (!target.contains("fromByte") || !target["fromByte"].is_number_unsigned()) return empty_footnote_text(label);
  const uint64_t from = target["fromByte"].get<uint64_t>();
  uint64_t to = from + kFootnoteReadLimit;
  if (target.contains("toByte") && target["toByte"].is_number_unsigned())
    to = std::min(to, target["toByte"].get<uint64_t>());
  auto read = session_calls::window_query(ctx, revision, from, to);
  if (!read) return read.error();
  if (host::is_set(token)) return EditWindowError::stale();
  std::string_view text = read->text;
  const size_t colon = text.find("]:");
  text = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 2);
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return empty_footnote_text(label);
  text = text.substr(first);
  text = text.substr(0, text.find_last_not_of(" \t\r\n") + 1);
  return std::string(text);
}

}  // namespace kova::link_open

namespace kova::host {

void DocumentHost::preview_footnote(HostedView& view, const WindowIdentity& identity, std::string label,
                                    UniqueFunction<void(std::string)> done) {
  auto shows = [&](const HostedView& v) {
    const auto& m = v.projection().model;
    return m && m->identity == identity;
  };
  if (session_.source_mode || !shows(view)) return;
  set_token(footnote_cancel_);
  footnote_cancel_ = new_token();
  Token token = footnote_cancel_;
  const uint64_t view_id = view.view_id();
  run_background([this, ctx = context(), revision = status_.revision, label = std::move(label), token, identity,
                  view_id, done = std::move(done)]() mutable -> UniqueFunction<void()> {
    auto text = link_open::lookup_footnote(ctx, revision, label, token);
    return [this, text = std::move(text), identity, view_id, done = std::move(done)]() mutable {
      if (session_.source_mode || !text) return;
      // The requesting view must still show the window the request named.
      bool still = false;
      auto check = [&](HostedView* v) {
        if (v && v->view_id() == view_id && v->projection().model && v->projection().model->identity == identity)
          still = true;
      };
      check(session_.primary_view);
      for (auto& pane : session_.panes)
        for (auto& w : pane.mounted) check(w.view);
      if (still) done(std::move(*text));
    };
  });
}

}  // namespace kova::host
