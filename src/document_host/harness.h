// A whole host in one object for drivers and tests: a document session in a temporary data
// folder with its structure index, a DocumentHost and a HeadlessView. The foreground runs on a
// ManualExecutor that wait() drives; session work runs on a blocking pool of its own.
//
//   HostHarness h(path);                  // opens the file, mounts the first window
//   h.view().type("x");  h.wait();        // committed and acknowledged
//   HostScript script(h);  script.run("goto 40000");   // one JSON line per command
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "document_host/document_host.h"
#include "document_host/headless_view.h"
#include "document_host/links.h"
#include "framework/executor.h"
#include "platform/clipboard.h"
#include "platform/open_url.h"
#include "platform/save_dialog.h"
#include "app/settings.h"

namespace kova::host {

// A save dialog that records its prompts and answers at once with `answer`.
class ScriptedSaveDialog final : public platform::SaveDialog {
 public:
  void prompt(const std::filesystem::path& folder, const std::string& suggested_name,
              std::function<void(platform::SaveDialogAnswer)> answer) override {
    prompts.emplace_back(folder, suggested_name);
    answer(next);
  }
  std::vector<std::pair<std::filesystem::path, std::string>> prompts;
  platform::SaveDialogAnswer next;
};

// What the platform fakes of a harness got: clipboard writes, opened targets, confirmations.
struct ClipboardWrite {
  std::string text;
  std::optional<std::string> html;
};
class RecordingClipboard final : public platform::Clipboard {
 public:
  std::optional<std::string> write_plain_text(const std::string& text) override;
  std::optional<std::string> write_html(const std::string& text, const std::string& html) override;
  std::optional<std::string> write_png(const std::string& png) override;
  // What another program put there since the last write, else the last write's text.
  std::optional<std::string> read_plain_text() override;
  // The offered HTML while a text is offered, else the last write's HTML.
  std::optional<std::string> read_html() override;
  // read_html: the recorded HTML is already the fragment.
  std::optional<std::string> read_html_fragment() override { return read_html(); }
  // The offered images while a text is offered, else none.
  platform::ClipboardImages read_images() override;
  // What another program copies: a text, HTML beside it, images.
  void offer(std::string text, std::optional<std::string> html = std::nullopt,
             platform::ClipboardImages images = {}) {
    offered = std::move(text);
    offered_html = std::move(html);
    offered_images = std::move(images);
  }
  std::vector<ClipboardWrite> writes;
  std::vector<std::string> pngs;       // the images written, in order
  std::optional<std::string> refuse;   // the error text every write answers with
  std::optional<std::string> offered;  // a text another program copied
  std::optional<std::string> offered_html;
  platform::ClipboardImages offered_images;
};
class RecordingOpener final : public platform::UrlOpener {
 public:
  std::optional<std::string> open(const std::string& target) override;
  std::vector<std::string> opened;
};
class RecordingConfirmer final : public LinkConfirmer {
 public:
  void confirm_open(const std::string& full_path, std::function<void(bool)> done) override;
  std::vector<std::string> asked;
  bool answer = true;
};

class HostHarness {
 public:
  // Opens `file` (or, without one, an untitled document holding `text`).
  // `options` reach the host (its seams); the session is always ready. With `mounted` the host
  // drives that view (an editor view) instead of the headless one; the caller keeps it alive.
  explicit HostHarness(std::optional<std::filesystem::path> file, std::optional<std::string> text = std::nullopt,
                       HostOptions options = {}, HostedView* mounted = nullptr);
  ~HostHarness();
  HostHarness(const HostHarness&) = delete;
  HostHarness& operator=(const HostHarness&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  DocumentHost& host() { return *host_; }
  HeadlessView& view() { return view_; }
  // The view the host drives: the mounted one, else the headless one.
  HostedView& hosted() { return mounted_ ? *mounted_ : view_; }
  session_calls::SessionContext& context() { return context_; }
  framework::ManualExecutor& foreground() { return foreground_; }
  const std::vector<HostEvent>& events() const { return events_; }
  RecordingClipboard& clipboard() { return clipboard_; }
  RecordingOpener& opener() { return opener_; }
  RecordingConfirmer& confirmer() { return confirmer_; }

  // Runs the foreground until every background job is back; false after `limit`.
  bool wait(std::chrono::milliseconds limit = std::chrono::seconds(60));
  // Runs what the foreground has now.
  void pump() { foreground_.run_until_idle(); }
  // Moves the host's clock by `ms` one millisecond at a time, running the timers that come
  // due and waiting for the background jobs they start.
  bool advance(uint64_t ms);
  Settings& settings() { return settings_; }
  ScriptedSaveDialog& save_dialog() { return save_dialog_; }
  // The session's bytes [from, to) (moved out to character boundaries), or the error message.
  EditResult<std::string> source(uint64_t from, uint64_t to);

 private:
  std::filesystem::path folder_;
  std::string error_;
  framework::ManualExecutor foreground_;
  Settings settings_ = Settings::from_document(std::nullopt);
  ScriptedSaveDialog save_dialog_;
  std::unique_ptr<framework::ThreadPoolExecutor> blocking_;
  std::unique_ptr<framework::ThreadPoolExecutor> background_;
  std::shared_ptr<markdown_session::MarkdownSessionService> service_;
  session_calls::SessionContext context_;
  HeadlessView view_;
  HostedView* mounted_ = nullptr;
  std::unique_ptr<DocumentHost> host_;
  std::vector<HostEvent> events_;
  RecordingClipboard clipboard_;
  RecordingOpener opener_;
  RecordingConfirmer confirmer_;
};

nlohmann::ordered_json host_event_json(const HostEvent& e);

// The script commands of `kova-tool host`: window, select A H, type TEXT, edit FROM TO TEXT,
// goto OFFSET, next, prev, map OFFSET, source [FROM TO], wait [MS], events; find Q [case]
// [word], step next|prev [wrap], replace R, replace-all R, lint [force], reveal N, stats,
// toc [force], mode source|semantic, readonly on|off, reset [force], close [force],
// prepare-save, save-as-name, zoom PANE Z; delete back|fwd, key up|down|pageup|pagedown|left|right
// [extend]; undo, redo, cross A H [TEXT], format A H KIND, jump ANCHOR,
// copy A H, cut A H, link TARGET, front-matter, clipboard, opened; reveal-offset OFFSET, footnote LABEL
// (the text a hover card of that footnote gets). TEXT, Q and R are the rest of the line, or a JSON string when they start with a
// quote. `wait MS` moves the host's clock (nothing else does).
class HostScript {
 public:
  explicit HostScript(HostHarness& harness) : h_(harness) {}
  nlohmann::ordered_json run(const std::string& line);

 private:
  HostHarness& h_;
  size_t events_seen_ = 0;
};

}  // namespace kova::host
