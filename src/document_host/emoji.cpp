/*
 * Fetches the emoji index for the primary view without holding up the host. The request remembers
 * which window asked, the blocking load goes to a job, and the answer is delivered to the view if
 * the same document is still mounted at the same window start. A missing source and a failed load
 * arrive as errors through the same path, which also puts the outcome in the session's status
 * text.
 */
#include "document_host/emoji.h"

#include "document_host/document_host.h"
#include "i18n/interface_texts.h"
#include "kova_mark/native_emoji/loading.h"

namespace kova::host {

Expected<std::shared_ptr<const EmojiCatalogue>> SharedEmojiIndex::load() { return native_emoji::load_index(); }

void DocumentHost::start_emoji_load(HostedView& view) {
  const auto& m = view.projection().window_model;
  if (!m) return;
  const WindowIdentity window = m->identity;
  session_.status_text = std::string(i18n::app_text(options_.language, "host.emojiLoading"));
  using R = EditResult<std::shared_ptr<const EmojiCatalogue>>;
  // The job holds its own shared pointer to the source, so the source outlives the load whatever
  // happens to the options meanwhile.
  run_job<R>([source = options_.emoji](framework::CancelToken) -> R {
    if (!source) return EditWindowError::host("Emoji 词库来源不可用");
    auto loaded = source->load();
    if (!loaded) return EditWindowError::host(loaded.message());
    return std::move(*loaded);
  },
             [this, window](R result) { finish_emoji_load(window, std::move(result)); });
}

void DocumentHost::finish_emoji_load(const WindowIdentity& window, EditResult<std::shared_ptr<const EmojiCatalogue>> result) {
  HostedView& view = primary();
  const auto& m = view.projection().window_model;
  // The view shows another window now: the answer is for a request that is gone. The window's
  // end is not compared: it moves with every character typed while the index loads.
  if (!m || m->identity.document_id != window.document_id || m->identity.window_start != window.window_start)
    return;
  if (result) {
    // A null catalogue counts as 0 entries and is still passed on to the view.
    const std::string count = std::to_string(*result ? (*result)->entries.size() : 0);
    session_.status_text = i18n::fill_placeholders(
        i18n::app_text(options_.language, "host.emojiReady"), {{"count", count}});
    view.receive_emoji_catalogue(std::move(*result));
  } else {
    session_.status_text = i18n::fill_placeholders(
        i18n::app_text(options_.language, "host.emojiFailed"), {{"error", result.error().detail}});
    view.clear_emoji_request();
  }
  request_render();
}

}  // namespace kova::host
