#include "comparison/pair_close.h"

#include "document_host/document_host.h"
#include "i18n/i18n_message.h"
#include "i18n/interface_texts.h"

namespace kova::comparison {

namespace {

std::string render_close_notice(const LocalizedMessage& message) {
  return i18n_message::render(message, i18n::interface_language());
}

}  // namespace

void PairClose::close_pair(const ComparisonGroup& pair) {
  if (prepare_tabs_for_close(pair)) begin_comparison_close(pair);
}

bool PairClose::prepare_tabs_for_close(const ComparisonGroup& pair) {
  QPointer<QObject> alive(window_.owner());
  // The close resumes only for the very pair it was asked for: same members, same focus, same
  // divider.
  auto again = [this, alive, pair] {
    if (!alive) return;
    auto now = group_containing(window_.groups(), pair.left);
    if (!now || now->kind != ComparisonGroup::Kind::Pair || !(*now == pair)) return;
    if (cells_.group_close_running || host_.window_shows_prompt()) return;
    if (prepare_tabs_for_close(pair)) begin_comparison_close(pair);
  };
  for (uint64_t id : {pair.left, pair.right}) {
    host::DocumentHost* host = window_.tab_host(id);
    if (!host) return false;
    if (!host_.ready_to_close(*host, again)) return false;
  }
  return true;
}

void PairClose::begin_comparison_close(const ComparisonGroup& pair) {
  cells_.group_close_running = true;
  cells_.record = ComparisonClose{.group = pair};
  close_comparison();
}

void PairClose::abandon_comparison_close() {
  cells_.record.reset();
  host_.dismiss_application_dialog();
}

void PairClose::close_comparison() {
  // 1. A dismissed dialog took the close with it.
  if (!cells_.group_close_running || !cells_.record) {
    cells_.record.reset();
    return;
  }
  ComparisonClose& record = *cells_.record;
  // 2. The pair must still be the one being closed.
  auto group = group_containing(window_.groups(), record.group.left);
  if (!group || group->kind != ComparisonGroup::Kind::Pair || group->right != record.group.right) {
    abandon_comparison_close();
    return;
  }
  // 3. Ask the next member, left first; one with nothing unsaved answers itself.
  if (record.answers.size() < 2) {
    const uint64_t member = record.answers.empty() ? record.group.left : record.group.right;
    host::DocumentHost* host = window_.tab_host(member);
    if (!host) {
      abandon_comparison_close();
      return;
    }
    const std::string document_id = host->session().context.document_id;
    if (!host->has_unsaved_input()) {
      record.answers.push_back({member, document_id, false});
      close_comparison();
      return;
    }
    QPointer<QObject> alive(window_.owner());
    QPointer<host::DocumentHost> held(host);
    const ComparisonGroup captured = record.group;
    host_.ask_before_close(*host, [this, alive, captured, member, held, document_id](dialogs::CloseChoice choice) {
      if (alive) on_pair_prompt_answer(captured, member, held, document_id, choice);
    });
    services_.redraw();
    return;
  }
  // 4. Both answered: each document must still be the one answered for, and a kept one must have
  // gained nothing unsaved.
  std::vector<ClosingMember> closing;
  for (const auto& entry : record.answers) {
    host::DocumentHost* host = window_.tab_host(entry.tab_id);
    if (!host) {
      abandon_comparison_close();
      return;
    }
    const bool changed = host->session().context.document_id != entry.document_id ||
                         !host->edit_blocker(entry.discard) || (!entry.discard && host->has_unsaved_input());
    if (changed) {
      services_.notice(framework::Notice::Secondary, render_close_notice(LocalizedMessage::make("comparison.changed")));
      abandon_comparison_close();
      services_.redraw();
      return;
    }
    closing.emplace_back(host, entry.discard);
  }
  // 6. Both documents close in one step, or both stay.
  if (auto refused = host_.close_documents(closing)) {
    services_.notice(framework::Notice::Secondary, std::move(*refused));
    abandon_comparison_close();
    services_.redraw();
    return;
  }
  // 7. Both tabs go; the tab that was active stays so, else the entry now at the pair's place.
  cells_.record.reset();
  cells_.group_close_running = false;
  host_.remove_closed_tabs(closing, group_index(window_.groups(), group->left).value_or(0));
}

void PairClose::on_pair_prompt_answer(const ComparisonGroup& group, uint64_t tab_id,
                                      QPointer<host::DocumentHost> host, const std::string& document_id,
                                      dialogs::CloseChoice answer) {
  cells_.close_prompt_open = false;
  // The answer belongs to this very close, or to none.
  auto& record = cells_.record;
  if (!cells_.group_close_running || !record || !(record->group == group)) {
    services_.redraw();
    return;
  }
  if (answer == dialogs::CloseChoice::Save && host) {
    record->awaiting_save = tab_id;
    host_.save_before_close(*host);
  } else if (answer == dialogs::CloseChoice::Discard) {
    record->answers.push_back({tab_id, document_id, true});
    close_comparison();
  } else {
    abandon_comparison_close();
  }
  services_.redraw();
}

void PairClose::member_saved(host::DocumentHost* host) {
  std::optional<uint64_t> id;
  for (uint64_t tab_id : window_.tab_ids()) {
    if (host && window_.tab_host(tab_id) == host) id = tab_id;
  }
  auto& record = cells_.record;
  if (!id || !cells_.group_close_running || !record) return;
  if (record->awaiting_save != *id) return;
  if (host->has_unsaved_input()) {
    services_.notice(framework::Notice::Secondary, render_close_notice(LocalizedMessage::make("comparison.saveChanged")));
    abandon_comparison_close();
    return;
  }
  record->awaiting_save.reset();
  record->answers.push_back({*id, host->session().context.document_id, false});
  close_comparison();
}

}  // namespace kova::comparison
