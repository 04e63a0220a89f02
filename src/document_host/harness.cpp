/*
 * Runs a document host without a real desktop: recorders stand in for the clipboard, link opener
 * and confirmer, and the harness owns the executors. The constructor opens a session and waits for
 * the first window. Jobs then go out to the pools, and their results come back on the foreground,
 * which moves on only when wait(), pump() or advance() run it. HostScript turns a text line into a
 * call on the host or view and answers with JSON. Recorders and executors are installed
 * process-wide, so a second live harness would displace the first.
 */
#include "document_host/harness.h"

#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include "app/app_data.h"
#include "document_host/footnote_preview.h"
#include "document_host/save_as.h"
#include "framework/app.h"
#include "writing_stats/writing_stats.h"

namespace kova::host {

using Json = nlohmann::ordered_json;

// A set refuse answers before anything is recorded. A successful write drops the offered text, so
// later reads see this write, as when a program takes over the clipboard.
std::optional<std::string> RecordingClipboard::write_plain_text(const std::string& text) {
  if (refuse) return refuse;
  writes.push_back({text, std::nullopt});
  offered.reset();
  return std::nullopt;
}

std::optional<std::string> RecordingClipboard::write_html(const std::string& text, const std::string& html) {
  if (refuse) return refuse;
  writes.push_back({text, html});
  offered.reset();
  return std::nullopt;
}

std::optional<std::string> RecordingClipboard::write_png(const std::string& png) {
  if (refuse) return refuse;
  pngs.push_back(png);
  offered.reset();
  return std::nullopt;
}

std::optional<std::string> RecordingClipboard::read_plain_text() {
  if (offered) return offered;
  if (!writes.empty()) return writes.back().text;
  return std::nullopt;
}

// Keyed on offered, not on offered_html: a plain text offered without HTML reads as no HTML
// instead of falling back to the HTML of an earlier write.
std::optional<std::string> RecordingClipboard::read_html() {
  if (offered) return offered_html;
  if (!writes.empty()) return writes.back().html;
  return std::nullopt;
}

platform::ClipboardImages RecordingClipboard::read_images() {
  if (offered) return offered_images;
  return {};
}

std::optional<std::string> RecordingOpener::open(const std::string& target) {
  opened.push_back(target);
  return std::nullopt;
}

void RecordingConfirmer::confirm_open(const std::string& full_path, std::function<void(bool)> done) {
  asked.push_back(full_path);
  done(answer);
}

// Each failure stores its text in error_, and an early one leaves host_ null. Callers must check
// ok() before host() or wait(), both of which dereference it.
HostHarness::HostHarness(std::optional<std::filesystem::path> file, std::optional<std::string> text,
                         HostOptions options, HostedView* mounted)
    : mounted_(mounted) {
  platform::set_clipboard(&clipboard_);
  platform::set_url_opener(&opener_);
  // mkdtemp replaces the X characters in place, so the template has to be a writable string.
  // folder_ is set only after success, and the destructor deletes nothing when it is empty.
  std::string tmpl = (std::filesystem::temp_directory_path() / "kova-host-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) {
    error_ = "cannot create a data folder";
    return;
  }
  folder_ = tmpl;
  blocking_ = std::make_unique<framework::ThreadPoolExecutor>(2, "kova-host-io");
  framework::App::get().set_foreground(&foreground_);
  framework::App::get().set_blocking(blocking_.get());
  // The views' own background work (code highlighting) ends with the harness too: a job must
  // not deliver to this harness's foreground after it is gone.
  background_ = std::make_unique<framework::ThreadPoolExecutor>(2, "kova-host-cpu");
  framework::App::get().set_background(background_.get());
  const auto session_folder = folder_ / "session";
  auto svc = markdown_session::service_new(session_folder);
  if (!svc) {
    error_ = svc.error().message;
    return;
  }
  service_ = std::shared_ptr<markdown_session::MarkdownSessionService>(std::move(*svc));
  writing_stats::attach_scheduler(*service_);
  const std::string owner = "host-harness";
  std::optional<std::filesystem::path> path;
  if (file) path = std::filesystem::absolute(*file);
  auto opened = markdown_session::open(*service_, owner, path, file ? std::nullopt : std::optional(text.value_or("")),
                                       false);
  if (!opened) {
    error_ = opened.error().message;
    return;
  }
  context_.service = service_;
  context_.owner = owner;
  context_.document_id = opened->document_id;
  options.session_ready = true;
  options.settings = &settings_;
  // The host's clock is the foreground's manual one, so its timers stand still until advance()
  // moves it. Settings, clock and save dialog replace what the caller passed; a caller's confirmer
  // is kept.
  options.clock = &foreground_.clock();
  options.save_dialog = &save_dialog_;
  if (!options.confirm_links) options.confirm_links = &confirmer_;
  const bool session_ready = options.session_ready;
  host_ = std::make_unique<DocumentHost>(context_, hosted(), *opened, std::move(options));
  // Connected before the startup window is requested, so events from the opening are recorded too.
  QObject::connect(host_.get(), &DocumentHost::host_event, [this](const HostEvent& e) { events_.push_back(e); });
  if (!session_ready) {
    // The whole document is the view's window.
    auto w = markdown_session::read_window(*service_, owner, opened->document_id, opened->revision, 0, opened->length);
    if (!w) {
      error_ = w.error().message;
      return;
    }
    session_window::SessionWindow whole;
    whole.identity = {opened->document_id, opened->revision, 0};
    whole.document_length = opened->length;
    whole.source = std::move(*w);
    if (auto r = hosted().install_host_window(std::move(whole), 1, false, std::nullopt); !r) error_ = display_text(r.error());
    return;
  }
  host_->open_startup_window();
  // An empty job count does not prove success: a failed read also ends its job, so the window
  // itself is checked and the session's status text tells why.
  if (!wait()) error_ = "the first window did not arrive";
  else if (!hosted().projection().window_model) error_ = host_->session().status_text;
}

// Order matters: the host goes first so it starts nothing new, then the pools stop, and only then
// are App's pointers to them cleared. The pools are null when construction failed early.
HostHarness::~HostHarness() {
  host_.reset();
  if (blocking_) blocking_->shutdown();
  if (background_) background_->shutdown();
  framework::App::get().set_foreground(nullptr);
  framework::App::get().set_blocking(nullptr);
  framework::App::get().set_background(nullptr);
  platform::set_clipboard(nullptr);
  platform::set_url_opener(nullptr);
  // Jobs still posted hold captures that end on the UI thread.
  foreground_.run_until_idle();
  // context_ and service_ each hold a share of the service; both are dropped before the folder
  // holding its session data is deleted.
  context_ = {};
  service_.reset();
  if (!folder_.empty()) (void)app_data::remove_tree(folder_);
}

// Runs the foreground first and counts jobs afterwards, because running a result can start another
// job. The limit is tested after that, so even a zero limit gets one full pass.
bool HostHarness::wait(std::chrono::milliseconds limit) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    foreground_.run_until_idle();
    // Timers not yet due wait for the clock to move (advance()).
    if (host_->outstanding_jobs() == 0) return true;
    const auto waited = std::chrono::steady_clock::now() - start;
    if (waited > limit) return false;
    // Short jobs are met by spinning; long ones (an index build) by sleeping.
    if (waited < std::chrono::milliseconds(2))
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// Settles running jobs first so that timers they set count from the present time. Stepping by one
// millisecond keeps chains exact: a timer at 5 whose job sets a 10 ms timer makes that one due at
// 15, within advance(20). The time limit of wait() applies to each step, not to the whole.
bool HostHarness::advance(uint64_t ms) {
  if (!wait()) return false;
  for (uint64_t i = 0; i < ms; ++i) {
    foreground_.advance(std::chrono::milliseconds(1));
    if (!wait()) return false;
  }
  return true;
}

// Reads one revision, asking for at most 524288 at a time, so a length of 1200000 takes three
// queries. The end is clamped to the length, which lets UINT64_MAX mean the end, and a start at or
// past it gives an empty string.
EditResult<std::string> HostHarness::source(uint64_t from, uint64_t to) {
  auto st = session_calls::snapshot(context_);
  if (!st) return st.error();
  to = std::min(to, st->length);
  std::string out;
  uint64_t p = from;
  while (p < to) {
    auto w = session_calls::window_query(context_, st->revision, p, std::min(to, p + 1048576 / 2));
    if (!w) return w.error();
    out += w->text;
    // Without this a reply that does not move past p would repeat the same query forever.
    if (w->to <= p) break;
    p = w->to;
  }
  return out;
}

Json host_event_json(const HostEvent& e) {
  Json j;
  // The number is the position of the type in the HostEvent variant, so reordering its
  // alternatives changes the output that scripts read.
  j["event"] = e.index();
  std::visit(
      [&](const auto& v) {
        using E = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<E, hev::Notice> || std::is_same_v<E, hev::ImageInsertMessage>) j["text"] = v.text;
        if constexpr (std::is_same_v<E, hev::TocSettled>) {
          if (v.warning) j["text"] = *v.warning;
        }
        if constexpr (std::is_same_v<E, hev::OpenDocument>) j["path"] = v.path;
      },
      e);
  return j;
}

namespace {

// Takes the next word and leaves out alone on failure. The digit test comes first because stoull
// would accept "-1" and wrap it, or stop quietly at the x in "12x"; a number too large for 64 bits
// throws and gives false.
bool read_u64(std::istringstream& in, uint64_t& out) {
  std::string s;
  if (!(in >> s) || s.empty() || s.find_first_not_of("0123456789") != std::string::npos) return false;
  try {
    out = std::stoull(s);
  } catch (...) {
    return false;
  }
  return true;
}

// The rest of the line after one separating blank, or a JSON string.
bool read_text(std::istringstream& in, std::string& out) {
  std::string rest;
  std::getline(in, rest);
  // Drops the one separator and no more: "type  x" types a space and an x. With nothing after the
  // command the text is empty and still accepted.
  if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
  if (!rest.empty() && rest.front() == '"') {
    try {
      // The whole rest must be one JSON string, so characters after the closing quote fail.
      // Quoting is the way to put a line break into a one-line command.
      out = Json::parse(rest).get<std::string>();
    } catch (...) {
      return false;
    }
    return true;
  }
  out = rest;
  return true;
}

std::string error_text(const EditWindowError& e) { return display_text(e); }

// A query: a JSON string, or the next word; the words after it are returned as flags.
bool read_query(std::istringstream& in, std::string& out, std::vector<std::string>& flags) {
  std::string rest;
  std::getline(in, rest);
  const size_t start = rest.find_first_not_of(' ');
  if (start == std::string::npos) return true;  // the empty query
  rest.erase(0, start);
  size_t end = 0;
  if (rest.front() == '"') {
    // Finds the closing quote, stepping two past a backslash so an escaped quote does not end the
    // string. For "a b" word the quote is at 4, end becomes 5, the first five characters are
    // parsed and word becomes a flag.
    end = 1;
    while (end < rest.size() && rest[end] != '"') end += rest[end] == '\\' ? 2 : 1;
    if (end >= rest.size()) return false;
    ++end;
    try {
      out = Json::parse(rest.substr(0, end)).get<std::string>();
    } catch (...) {
      return false;
    }
  } else {
    end = rest.find(' ');
    if (end == std::string::npos) end = rest.size();
    out = rest.substr(0, end);
  }
  std::istringstream words(rest.substr(end));
  for (std::string w; words >> w;) flags.push_back(w);
  return true;
}

bool has_flag(const std::vector<std::string>& flags, std::string_view f) {
  return std::find(flags.begin(), flags.end(), f) != flags.end();
}

// current is present in every answer and null without a match, while error appears only when there
// is one.
Json find_json(const FindState& f) {
  Json j{{"query", f.find_query}, {"matches", f.match_count}, {"running", f.find_running},
         {"page", f.match_page.size()}};
  j["current"] = f.current_match ? Json(*f.current_match) : Json();
  if (f.find_error) j["error"] = *f.find_error;
  return j;
}

Json lint_json(const LintState& l) {
  Json j{{"running", l.lint_running}, {"rule_set", l.lint_rule_set}, {"revision", l.lint_revision}};
  if (l.lint_report) {
    j["issues"] = l.lint_report->issues.size();
    j["status"] = l.lint_report->status;
  }
  if (l.lint_error) j["error"] = *l.lint_error;
  return j;
}

Json stats_json(const StatsState& s) {
  Json j{{"visible", s.stats_visible}, {"failed", s.stats_failed}};
  j["pending"] = s.stats_pending_revision ? Json(*s.stats_pending_revision) : Json();
  j["delay"] = s.last_delay_ms ? Json(*s.last_delay_ms) : Json();
  if (s.stats_result) {
    const auto& c = s.stats_result->document;
    j["revision"] = s.stats_result->revision;
    j["document"] = Json{{"chars", c.chars}, {"words", c.words}, {"visible", c.visible_chars}, {"lines", c.lines},
                         {"minutes", c.reading_minutes}};
    if (const auto& sc = s.stats_result->selection_counts)
      j["selection"] = Json{{"chars", sc->chars}, {"words", sc->words}, {"lines", sc->lines}};
  }
  return j;
}

Json toc_json(const TocState& t) {
  Json j{{"forced", t.toc_forced}, {"kept", t.toc_kept}};
  j["settled"] = t.toc_settled_revision ? Json(*t.toc_settled_revision) : Json();
  return j;
}

}  // namespace

// Runs one command in two stages. The branch for the first word parses arguments and acts; then
// the tail adds window, selection, status and new events. Usage errors return from the branch, so
// they carry no view state and their events wait for a later answer, while refusals set by
// result() still go through the tail.
Json HostScript::run(const std::string& line) {
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  Json out;
  out["cmd"] = cmd;
  HeadlessView& view = h_.view();
  DocumentHost& host = h_.host();
  // Gives no value, so the branches write return fail(...), out: the comma runs fail first and
  // then returns out.
  auto fail = [&](std::string why) {
    out["ok"] = false;
    out["error"] = std::move(why);
  };
  auto result = [&](const EditStatus& r) {
    if (r)
      out["ok"] = true;
    else
      fail(error_text(r.error()));
  };
  uint64_t a = 0, b = 0;
  std::string text;
  if (cmd == "window") {
    out["ok"] = true;
  } else if (cmd == "select") {
    if (!read_u64(in, a) || !read_u64(in, b)) return fail("usage: select ANCHOR HEAD"), out;
    result(view.select(a, b));
  } else if (cmd == "type") {
    if (!read_text(in, text)) return fail("bad text"), out;
    result(view.type(std::move(text)));
  } else if (cmd == "edit") {
    if (!read_u64(in, a) || !read_u64(in, b) || !read_text(in, text)) return fail("usage: edit FROM TO TEXT"), out;
    result(view.replace(a, b, std::move(text)));
  } else if (cmd == "goto") {
    if (!read_u64(in, a)) return fail("usage: goto OFFSET"), out;
    host.request_window_at(a, Selection{a, a}, true);
    out["ok"] = true;
  } else if (cmd == "next" || cmd == "prev") {
    const auto& m = view.projection().window_model;
    if (!m) return fail("no window"), out;
    view.send(ev::DocumentEdgeReached{m->identity, static_cast<uint8_t>(cmd == "next"), 0});
    out["ok"] = true;
  } else if (cmd == "delete") {
    std::string dir;
    in >> dir;
    if (dir != "back" && dir != "fwd") return fail("usage: delete back|fwd"), out;
    view.delete_key(dir == "fwd");
    out["ok"] = true;
  } else if (cmd == "key") {
    static const std::pair<const char*, HeadlessView::Key> keys[] = {
        {"up", HeadlessView::Key::Up},         {"down", HeadlessView::Key::Down},
        {"pageup", HeadlessView::Key::PageUp}, {"pagedown", HeadlessView::Key::PageDown},
        {"left", HeadlessView::Key::Left},     {"right", HeadlessView::Key::Right}};
    std::string name, extend;
    in >> name >> extend;
    auto it = std::find_if(std::begin(keys), std::end(keys), [&](const auto& k) { return name == k.first; });
    if (it == std::end(keys) || (!extend.empty() && extend != "extend"))
      return fail("usage: key up|down|pageup|pagedown|left|right [extend]"), out;
    view.key(it->second, extend == "extend");
    out["ok"] = true;
  } else if (cmd == "map") {
    if (!read_u64(in, a)) return fail("usage: map OFFSET"), out;
    out["ok"] = true;
    out["map"] = map_offset_through_edits(view.projection(), a);
  } else if (cmd == "source") {
    if (!read_u64(in, a)) {
      a = 0;
      b = UINT64_MAX;
    } else if (!read_u64(in, b)) {
      return fail("usage: source FROM TO"), out;
    }
    auto s = h_.source(a, b);
    if (!s) return fail(error_text(s.error())), out;
    // This answer holds the source alone, without cmd, ok or the view state.
    return Json{{"source", *s}};
  } else if (cmd == "wait") {
    // A number moves the clock as well; a bare wait only lets jobs finish, so work held by a timer
    // stays pending.
    const bool timed = read_u64(in, a);
    if (timed ? h_.advance(a) : h_.wait())
      out["ok"] = true;
    else
      fail("timed out");
  } else if (cmd == "find") {
    std::vector<std::string> flags;
    if (!read_query(in, text, flags)) return fail("usage: find QUERY [case] [word]"), out;
    host.start_find(text, has_flag(flags, "case"), has_flag(flags, "word"));
    // ok tells that the jobs finished in time, not that anything matched; the find object holds
    // that.
    out["ok"] = h_.wait();
    out["find"] = find_json(host.find_state());
  } else if (cmd == "step") {
    std::string dir, wrap;
    in >> dir >> wrap;
    if (dir != "next" && dir != "prev") return fail("usage: step next|prev [wrap]"), out;
    host.find_step(dir == "next", wrap == "wrap");
    out["ok"] = h_.wait();
    out["find"] = find_json(host.find_state());
  } else if (cmd == "replace" || cmd == "replace-all") {
    if (!read_text(in, text)) return fail("bad text"), out;
    if (cmd == "replace")
      host.replace_current_match(text);
    else
      host.replace_all_matches(text);
    out["ok"] = h_.wait();
    out["find"] = find_json(host.find_state());
  } else if (cmd == "lint") {
    std::string force;
    in >> force;
    h_.settings().set_value("markdownLintEnabled", Json(true), false);
    host.schedule_lint(force == "force");
    out["ok"] = h_.wait();
    out["lint"] = lint_json(host.lint_state());
  } else if (cmd == "reveal") {
    if (!read_u64(in, a)) return fail("usage: reveal N"), out;
    out["ok"] = true;
    // revealed and ok are separate: an issue number that cannot be revealed still answers ok, and
    // a timeout afterwards turns ok to false.
    out["revealed"] = host.reveal_lint_issue(host.lint_state().lint_report, a);
    if (!h_.wait()) fail("timed out");
  } else if (cmd == "stats") {
    host.refresh_writing_stats();
    out["ok"] = h_.wait();
    out["stats"] = stats_json(host.stats_state());
  } else if (cmd == "toc") {
    std::string force;
    in >> force;
    host.schedule_toc_update(0, force == "force");
    out["ok"] = h_.wait();
    out["toc"] = toc_json(host.toc_state());
  } else if (cmd == "mode") {
    std::string mode;
    in >> mode;
    if (mode != "source" && mode != "semantic") return fail("usage: mode source|semantic"), out;
    result(host.set_source_mode(mode == "semantic" ? 1 : 0));
    out["source_mode"] = host.session().source_mode;
  } else if (cmd == "readonly") {
    std::string flag;
    in >> flag;
    if (flag != "on" && flag != "off") return fail("usage: readonly on|off"), out;
    host.session().locked = flag == "on";
    host.broadcast_read_only();
    out["ok"] = true;
    out["read_only"] = view.projection().read_only;
  } else if (cmd == "reset" || cmd == "close") {
    std::string force;
    in >> force;
    result(cmd == "reset" ? host.reset_windows(force == "force") : host.close_in_session(force == "force"));
    out["resetting"] = host.session().resetting;
  } else if (cmd == "prepare-save") {
    std::optional<EditResult<SaveJob>> job;
    host.prepare_save([&job](EditResult<SaveJob> r) { job = std::move(r); });
    h_.wait();
    // Two layers: an empty job means the callback did not run, while a filled one may still hold
    // the error of a refused save.
    if (!job) return fail("no answer"), out;
    if (!*job) {
      fail(error_text(job->error()));
    } else {
      out["ok"] = true;
      out["snapshot_revision"] = (*job)->snapshot.revision;
      // The driver does not write the file: hand the snapshot back and end the save.
      (void)markdown_session::release_snapshot(*(*job)->context.service, (*job)->context.owner,
                                               (*job)->snapshot.snapshot_id);
      host.finish_save(std::nullopt);
    }
  } else if (cmd == "save-as-name") {
    auto name = save_as::suggest_name(h_.context(), host.revision(), new_token(), "zh-CN");
    if (!name) return fail(error_text(name.error())), out;
    out["ok"] = true;
    out["name"] = *name;
  } else if (cmd == "zoom") {
    std::string z;
    if (!read_u64(in, a) || !(in >> z)) return fail("usage: zoom PANE Z"), out;
    float zoom = 0;
    try {
      // stof throws for a word that does not start with a number or is out of range; "1.5x" passes
      // as 1.5.
      zoom = std::stof(z);
    } catch (...) {
      return fail("usage: zoom PANE Z"), out;
    }
    out["ok"] = true;
    out["settling"] = host.set_zoom_debounced(a, zoom);
  } else if (cmd == "undo" || cmd == "redo") {
    // ok means here that the call was made. Nothing waits for its outcome, so a script follows
    // with wait before it looks at the document.
    host.undo_redo(cmd == "redo");
    out["ok"] = true;
  } else if (cmd == "cross" || cmd == "copy" || cmd == "cut") {
    if (!read_u64(in, a) || !read_u64(in, b)) return fail("usage: " + cmd + " ANCHOR HEAD"), out;
    if (cmd == "cross") {
      if (!read_text(in, text)) return fail("bad text"), out;
      host.run_cross_window_command(a, b, cmd::InsertText{std::move(text)});
    } else {
      host.copy_across_windows(a, b, cmd == "cut");
    }
    out["ok"] = true;
  } else if (cmd == "format") {
    uint64_t kind = 0;
    // The range is tested before the cast to uint8_t, where 256 would turn into 0 and toggle
    // strong.
    if (!read_u64(in, a) || !read_u64(in, b) || !read_u64(in, kind) || kind > 255)
      return fail("usage: format ANCHOR HEAD KIND"), out;
    if (kind == 255)
      host.run_cross_window_command(a, b, cmd::ClearInline{});
    else
      host.run_cross_window_command(a, b, cmd::ToggleInline{static_cast<uint8_t>(kind)});
    out["ok"] = true;
  } else if (cmd == "jump" || cmd == "link") {
    if (!read_text(in, text)) return fail("bad text"), out;
    if (cmd == "jump")
      host.jump_to_link_target(std::move(text));
    else
      host.activate_link(text);
    out["ok"] = true;
  } else if (cmd == "reveal-offset") {
    if (!read_u64(in, a)) return fail("usage: reveal-offset OFFSET"), out;
    host.reveal_offset(a, host.revision());
    out["ok"] = true;
  } else if (cmd == "footnote") {
    if (!read_text(in, text)) return fail("usage: footnote LABEL"), out;
    // The hover card of a reference in the view's window; the answer is its text.
    auto card = std::make_shared<FootnotePreview>(link_open::empty_footnote_text(text));
    if (!view.projection().window_model) return fail("no window"), out;
    host.on_view_event(view, ev::DeferredViewRequest{view.projection().window_model->identity, text, card});
    // The card is shared with the request, and its text is read only after the jobs are done.
    if (!h_.wait()) return fail("timed out"), out;
    out["ok"] = true;
    out["footnote"] = card->text();
  } else if (cmd == "front-matter") {
    result(host.edit_front_matter());
  } else if (cmd == "clipboard") {
    out["ok"] = true;
    Json all = Json::array();
    for (const auto& w : h_.clipboard().writes) {
      Json j{{"text", w.text}};
      if (w.html) j["html"] = *w.html;
      all.push_back(std::move(j));
    }
    out["clipboard"] = std::move(all);
  } else if (cmd == "opened") {
    out["ok"] = true;
    out["opened"] = h_.opener().opened;
    out["confirmed"] = h_.confirmer().asked;
  } else if (cmd == "events") {
    // Events still queued are delivered first. all repeats the full history, while events below
    // holds just the new ones.
    h_.pump();
    out["ok"] = true;
    Json all = Json::array();
    for (const auto& e : h_.events()) all.push_back(host_event_json(e));
    out["all"] = std::move(all);
  } else {
    return fail("unknown command"), out;
  }
  // Lets results already posted reach the view before its state is read; it does not wait for jobs
  // still running.
  h_.pump();
  const LocalProjection& p = view.projection();
  if (p.window_model) {
    const auto& id = p.window_model->identity;
    out["window"] = Json{{"document", id.document_id}, {"syntax", id.syntax_version},
                         {"revision", id.revision},     {"generation", id.index_generation},
                         {"local", id.local_version},   {"from", id.window_start},
                         {"to", id.window_end},         {"source_range", p.window_model->metadata.source_range}};
  }
  out["selection"] = Json::array({p.anchor, p.head});
  out["pending"] = p.edit_history.size();
  out["status"] = host.session().status_text;
  Json events = Json::array();
  // events_seen_ is the count already reported: with 5 recorded and 3 seen, indexes 3 and 4 go
  // out. It starts at 0, so the first full answer includes the events of the startup.
  for (size_t i = events_seen_; i < h_.events().size(); ++i) events.push_back(host_event_json(h_.events()[i]));
  events_seen_ = h_.events().size();
  out["events"] = std::move(events);
  return out;
}

}  // namespace kova::host
