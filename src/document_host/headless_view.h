// A view without widgets for drivers and tests: a real LocalProjection, plain-text editing at
// document offsets, and a fake layout of 20 px per line. It chooses between applying an edit
// locally and planning it for the host the way the editor view does: by the window length
// after the edit (over groupBytes, or reaching outside the window: planned). A line is 20 px
// high and a byte 8 px wide.
//
//   HeadlessView view;
//   DocumentHost host(ctx, view, status, {.session_ready = true});
//   view.select(10, 10);  view.type("abc");        // local echo, event 7 to the host
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "document_host/hosted_view.h"

namespace kova::host {

class HeadlessView final : public HostedView {
 public:
  explicit HeadlessView(uint64_t id = fresh_view_id()) : id_(id) {}

  uint64_t view_id() const override { return id_; }
  LocalProjection& projection() override { return proj_; }
  bool has_pending_input() const override;
  uint64_t window_epoch() const override { return epoch_; }
  EditStatus install_host_window(session_window::SessionWindow window, uint64_t epoch, bool session_ready,
                                 std::optional<Selection> selection) override;
  void set_host_busy(bool busy) override { host_busy_ = busy; }
  // Kept, not laid out: the windows a host gave ahead, in order.
  void lay_out_ahead(session_window::SessionWindow window) override { ahead_.push_back(std::move(window)); }
  bool has_laid_out_ahead(uint64_t start) const override {
    return std::any_of(ahead_.begin(), ahead_.end(), [&](const auto& w) { return w.source.from == start; });
  }
  const std::vector<session_window::SessionWindow>& windows_given_ahead() const { return ahead_; }
  void receive_emoji_catalogue(std::shared_ptr<const EmojiCatalogue> catalogue) override {
    emoji_ = std::move(catalogue);
  }
  // The emoji index the host gave this view, if any.
  const std::shared_ptr<const EmojiCatalogue>& emoji_catalogue() const { return emoji_; }
  void queue_input_while_blocked() override { queueing_ = true; }
  void replay_queued_input() override;
  void set_selection_from_host(uint64_t anchor, uint64_t head) override;
  EditStatus confirm_edit_group(const std::string& host_label, uint64_t revision) override;
  EditStatus rebase_window(uint64_t revision, const std::vector<Replacement>& edits) override;
  void set_host_ahead(bool ahead) override;
  void await_host(std::string text) override;
  void select_all_from_host(uint64_t document_end) override;
  EditStatus check_host_window(const HostWindow& window) override;
  void request_caret_reveal() override { ++reveal_requests_; }
  void run_edit_command(const EditorCommand& command) override;
  void set_read_only(bool flag) override;
  uint8_t editor_mode() const override { return mode_; }
  void set_event_sink(Sink sink) override { sink_ = std::move(sink); }
  EditStatus set_source_mode(uint8_t semantic) override;
  EditStatus set_semantic(bool flag) override { return set_source_mode(flag ? 1 : 0); }
  EditStatus reset_window(bool force) override;
  EditStatus apply_toc_update(std::vector<Replacement> edits) override;
  std::optional<CaretRect> caret_rect_cached() const override;
  void place_caret_at_point(float x, float y, bool extend) override;
  void request_caret_placement(float x, float fraction, std::optional<uint64_t> anchor) override;
  void set_object_editor_request(bool forward) override { object_editor_request_ = forward; }
  // 20 px per line: the line's top at the offset, or the start of the line at `y`.
  std::optional<CaretBox> caret_rect_at(uint64_t offset) const override;
  std::optional<uint64_t> layout_position_at(float y) const override;
  // The fake layout is current once the view measured the window it shows.
  bool layout_cache_valid() const override {
    return proj_.window_model && proj_.geometry && proj_.geometry->identity == proj_.window_model->identity;
  }

  // Driver operations.
  EditStatus select(uint64_t anchor, uint64_t head);
  // Replaces [from, to) by `text`; the caret goes after it.
  EditStatus replace(uint64_t from, uint64_t to, std::string text);
  EditStatus type(std::string text);
  // Keys the way the editor reports them: moves and deletions inside the window are the view's;
  // at its edges they go to the host (events 17 and 19).
  enum class Key { Up, Down, PageUp, PageDown, Left, Right };
  void key(Key key, bool extend);
  void delete_key(bool forward);
  void set_editor_mode(uint8_t mode) { mode_ = mode; }
  void set_composing(bool composing);
  void send(KovaMarkEvent event);
  bool host_busy() const { return host_busy_; }
  bool session_ready() const { return session_ready_; }
  float layout_height() const;
  uint64_t reveal_requests() const { return reveal_requests_; }
  // Text typed while blocked and not applied yet.
  size_t queued_input() const { return queued_.size(); }
  // The direction of the last object-editor request (none before one came).
  std::optional<bool> object_editor_request() const { return object_editor_request_; }

 private:
  std::shared_ptr<const EmojiCatalogue> emoji_;
  void finish_edit_group();
  void measure();
  // Window-local line starts of the fake layout (one line per "\n").
  std::vector<uint64_t> line_starts() const;
  void set_selection(uint64_t anchor, uint64_t head);
  void apply_placement();
  bool editable() const { return !host_busy_ && !proj_.read_only; }

  uint64_t id_;
  LocalProjection proj_;
  uint64_t epoch_ = 0;
  bool host_busy_ = false;
  bool queueing_ = false;
  std::vector<std::string> queued_;
  bool composing_ = false;
  bool session_ready_ = false;
  uint8_t mode_ = 1;
  uint64_t reveal_requests_ = 0;
  std::vector<session_window::SessionWindow> ahead_;
  std::optional<bool> object_editor_request_;
  std::optional<float> goal_x_;
  struct Placement {
    float x = 0, fraction = 0;
    std::optional<uint64_t> anchor;
  };
  std::optional<Placement> placement_;
  Sink sink_;
};

}  // namespace kova::host
