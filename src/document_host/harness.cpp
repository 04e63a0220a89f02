#include "document_host/harness.h"

#include <unistd.h>

#include <sstream>
#include <thread>

#include "app_data.h"
#include "framework/app.h"

namespace kova::host {

using Json = nlohmann::ordered_json;

HostHarness::HostHarness(std::optional<std::filesystem::path> file, std::optional<std::string> text) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kova-host-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) {
    error_ = "cannot create a data folder";
    return;
  }
  folder_ = tmpl;
  blocking_ = std::make_unique<framework::ThreadPoolExecutor>(2, "kova-host-io");
  framework::App::get().set_foreground(&foreground_);
  framework::App::get().set_blocking(blocking_.get());
  const auto session_folder = folder_ / "session";
  auto svc = markdown_session::service_new(session_folder);
  if (!svc) {
    error_ = svc.error().message;
    return;
  }
  service_ = std::shared_ptr<markdown_session::MarkdownSessionService>(std::move(*svc));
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
  host_ = std::make_unique<DocumentHost>(context_, view_, *opened, HostOptions{.session_ready = true});
  QObject::connect(host_.get(), &DocumentHost::host_event, [this](const HostEvent& e) { events_.push_back(e); });
  host_->open_startup_window();
  if (!wait()) error_ = "the first window did not arrive";
  else if (!view_.projection().model) error_ = host_->session().status_text;
}

HostHarness::~HostHarness() {
  host_.reset();
  if (blocking_) blocking_->shutdown();
  framework::App::get().set_foreground(nullptr);
  framework::App::get().set_blocking(nullptr);
  // Jobs still posted hold captures that end on the UI thread.
  foreground_.run_until_idle();
  context_ = {};
  service_.reset();
  if (!folder_.empty()) (void)app_data::remove_tree(folder_);
}

bool HostHarness::wait(std::chrono::milliseconds limit) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    foreground_.run_until_idle();
    if (host_->outstanding_jobs() == 0 && foreground_.pending() == 0) return true;
    const auto waited = std::chrono::steady_clock::now() - start;
    if (waited > limit) return false;
    // Short jobs are met by spinning; long ones (an index build) by sleeping.
    if (waited < std::chrono::milliseconds(2))
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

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
    if (w->to <= p) break;
    p = w->to;
  }
  return out;
}

Json host_event_json(const HostEvent& e) {
  Json j;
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
  if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
  if (!rest.empty() && rest.front() == '"') {
    try {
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

}  // namespace

Json HostScript::run(const std::string& line) {
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  Json out;
  out["cmd"] = cmd;
  HeadlessView& view = h_.view();
  DocumentHost& host = h_.host();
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
    const auto& m = view.projection().model;
    if (!m) return fail("no window"), out;
    view.send(ev::AdjacentWindowRequested{m->identity, static_cast<uint8_t>(cmd == "next"), 0});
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
    return Json{{"source", *s}};
  } else if (cmd == "wait") {
    if (h_.wait())
      out["ok"] = true;
    else
      fail("timed out");
  } else if (cmd == "events") {
    h_.pump();
    out["ok"] = true;
    Json all = Json::array();
    for (const auto& e : h_.events()) all.push_back(host_event_json(e));
    out["all"] = std::move(all);
  } else {
    return fail("unknown command"), out;
  }
  h_.pump();
  const LocalProjection& p = view.projection();
  if (p.model) {
    const auto& id = p.model->identity;
    out["window"] = Json{{"document", id.document_id}, {"syntax", id.syntax_version},
                         {"revision", id.revision},     {"generation", id.index_generation},
                         {"local", id.local_version},   {"from", id.window_start},
                         {"to", id.window_end},         {"source_range", p.model->metadata.source_range}};
  }
  out["selection"] = Json::array({p.selection_anchor, p.selection_head});
  out["pending"] = p.pending.size();
  out["status"] = host.session().status_text;
  Json events = Json::array();
  for (size_t i = events_seen_; i < h_.events().size(); ++i) events.push_back(host_event_json(h_.events()[i]));
  events_seen_ = h_.events().size();
  out["events"] = std::move(events);
  return out;
}

}  // namespace kova::host
