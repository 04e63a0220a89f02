// The document host alone in a bare window over a large document of real Markdown, in real
// time, offscreen: how long until the first frame that paints the document (against `cat` of
// the same file in the same run), the frame time while wheel-scrolling at 60 events a second,
// how long Ctrl+End takes until the pane shows the last band of the document, and the resident
// memory after opening and after a scroll from the top to the end, each against the file size.
// With --repaint instead: a full-screen pane (1400 x 1000) of mixed blocks repainted after each
// one-line scroll (24 px, alternately down and up), against the 16.7 ms frame.
// One JSON line of figures.
//
//   KOVA_BENCH_MB=100 bench_viewport_host_frames            (writes the document into TMPDIR)
//   KOVA_BENCH_FILE=big.md bench_viewport_host_frames       (bench/viewport/make_corpus.sh)
//   KOVA_WHEEL_EVENTS=600 KOVA_SCROLL_STEPS=100             (the defaults)
//   bench_viewport_host_frames --repaint                     (KOVA_REPAINTS=500)
//
// A frame is what the event loop does for one wheel event: the wheel itself, the host's due
// timers and answers, the queued render and a synchronous repaint of the window.
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/settings.h"
#include "document_host/bench_files.h"
#include "document_host/harness.h"
#include "editor_view/kova_mark.h"
#include "framework/app.h"
#include "framework/scroll_container.h"
#include "support/markdown_corpus.h"
#include "themes/theme.h"
#include "pane_view/host_view.h"
#include "pane_view/pane_listeners.h"
#include "pane_view/pane_widget.h"
#include "pane_view/viewport_services.h"
#include "window_panes/pane_viewport.h"

namespace {

using namespace kova;
using editor_view::KovaMark;
using WallClock = std::chrono::steady_clock;

double ms_since(WallClock::time_point t) {
  return std::chrono::duration<double, std::milli>(WallClock::now() - t).count();
}

uint64_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  uint64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

// Counts the paint events of one widget.
class PaintCounter final : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
  uint64_t paints = 0;
};

// Mixed blocks, each numbered so that no two paragraphs share a layout.
std::string mixed_blocks(size_t bytes) {
  static const char* blocks[] = {
      "## A section heading\n\n",
      "A paragraph with **strong** and *emphasis*, `inline code`, a [link](https://example.com) and some "
      "ordinary words that wrap across the column at the width of a full-screen pane.\n\n",
      "- first item of a list\n- second item\n  - nested item with more words\n- [x] a done task\n\n",
      "> A quoted paragraph that goes on for a while so that it wraps onto a second line.\n\n",
      "```cpp\nint main() {\n  return answer(42);\n}\n```\n\n",
      "| name | value |\n|---|---|\n| alpha | 1 |\n| beta | 2 |\n\n",
      "中文段落的文字混排，包含标点符号。这是第二句话，用来检验换行。\n\n",
      "1. one\n2. two\n3. three\n\n",
      "---\n\n",
      "$$\nx^2 + y^2 = z^2\n$$\n\n",
  };
  std::string text;
  for (size_t i = 0; text.size() < bytes; ++i) {
    std::string block = blocks[i % (sizeof blocks / sizeof *blocks)];
    const size_t at = block.find_first_of("abcdefghijklmnopqrstuvwxyz中");
    if (at != std::string::npos && block.find("$$") == std::string::npos && block.find("---") == std::string::npos &&
        block.find("```") == std::string::npos && block.find('|') == std::string::npos)
      block.insert(at, std::to_string(i) + " ");
    text += block;
  }
  return text;
}

// The document host with its pane of views and document area in a bare window, moved in real
// time: each frame runs Qt's events, moves the host's clock to now (its due timers and the
// answers that arrived) and repaints the window at once.
struct Rig {
  KovaMark view;
  viewport::PaneViewport panes{std::make_shared<viewport::SessionWindowService>(),
                               [](bool semantic, bool read_only) -> std::unique_ptr<host::HostedView> {
                                 auto v = std::make_unique<KovaMark>();
                                 v->set_read_only(read_only);
                                 (void)v->set_semantic(semantic);
                                 return v;
                               }};
  host::HostHarness h;
  window_panes::ViewportPaneServices services;
  QWidget frame;
  window_panes::HostView* area = nullptr;
  PaintCounter painted;
  WallClock::time_point last_tick = WallClock::now();

  Rig(const std::filesystem::path& path, int width, int height)
      : h(path, std::nullopt, host::HostOptions{.panes = &panes}, &view), services(panes, h.host(), &h.settings()) {
    if (!h.ok()) return;
    frame.resize(width, height);
    area = new window_panes::HostView(services, &frame);
    area->resize(width, height);
    area->set_view_layout([](host::HostedView& v, float text_width) {
      if (auto* mark = dynamic_cast<KovaMark*>(&v)) mark->layout_in_pane(text_width);
    });
    frame.show();
    area->render();
    view.setFocus();
    view.installEventFilter(&painted);
  }

  viewport::WindowPane& pane() { return h.host().session().panes[0]; }
  framework::ScrollContainer* container() { return area->pane_widget(0)->container(); }

  void frame_step() {
    QApplication::processEvents();
    const auto now = WallClock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_tick);
    last_tick += ms;
    h.foreground().advance(ms);
    QApplication::processEvents();
    frame.repaint();
  }
  bool shown_text() {
    const auto& model = view.projection().window_model;
    return model && model->text && !model->text->empty() && view.layout_cache_valid();
  }
  bool settled() {
    const viewport::WindowPane& p = pane();
    return !p.busy && !p.viewport_timer.active() && !p.idle_timer.active() && panes.visible_windows_ready(h.host(), 0);
  }
  // Frames every 4 ms until `done` holds; the time it took, or -1 after `limit_ms`.
  double run_until(const std::function<bool()>& done, double limit_ms) {
    const auto started = WallClock::now();
    while (ms_since(started) < limit_ms) {
      frame_step();
      if (done()) return ms_since(started);
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    return -1.0;
  }
  // A scroll of the pane to `offset` (negative down), as a wheel leaves it.
  void scroll_to(float offset) {
    window_panes::pane_wheel(services, window_panes::PaneRef{0, pane().id});
    container()->set_offset(offset);
  }
};

// The repaint of a full-screen pane of mixed blocks after a one-line scroll.
int run_repaint() {
  const auto env_count = [](const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    return v ? std::strtoull(v, nullptr, 10) : fallback;
  };
  const uint64_t repaints = env_count("KOVA_REPAINTS", 500);
  const auto path = std::filesystem::temp_directory_path() / "kova-pane-repaint.md";
  std::ofstream(path, std::ios::binary | std::ios::trunc) << mixed_blocks(256 * 1024);
  Rig rig(path, 1400, 1000);
  if (!rig.h.ok()) {
    std::cerr << rig.h.error() << "\n";
    return 2;
  }
  rig.run_until([&] { return rig.shown_text() && rig.settled(); }, 30000);
  // Into the document, away from its first window's top.
  rig.scroll_to(-2000.0f);
  rig.run_until([&] { return rig.settled(); }, 30000);
  constexpr float kLine = 24.0f;
  std::vector<double> frames;
  frames.reserve(repaints);
  for (uint64_t i = 0; i < repaints; ++i) {
    const float offset = rig.container()->offset() + (i % 2 == 0 ? -kLine : kLine);
    const auto t0 = WallClock::now();
    rig.scroll_to(offset);
    rig.frame_step();
    frames.push_back(ms_since(t0));
  }
  nlohmann::ordered_json out{{"pane", "1400x1000"},
                             {"repaints", frames.size()},
                             {"mounted_views", rig.pane().mounted.size()},
                             {"repaint_p50_ms", percentile(frames, 0.50)},
                             {"repaint_p99_ms", percentile(frames, 0.99)},
                             {"repaint_max_ms", percentile(frames, 1.0)},
                             {"frame_budget_ms", 16.7}};
  std::cout << out.dump() << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  framework::App::get().set_global<Theme>(Theme::builtin(false));
  framework::App::get().set_global<Settings>(Settings::from_document(std::nullopt));
  if (argc > 1 && std::string(argv[1]) == "--repaint") return run_repaint();
  const auto env_count = [](const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    return v ? std::strtoull(v, nullptr, 10) : fallback;
  };
  const uint64_t wheel_events = env_count("KOVA_WHEEL_EVENTS", 600);
  const uint64_t scroll_steps = env_count("KOVA_SCROLL_STEPS", 100);

  std::filesystem::path path;
  if (const char* given = std::getenv("KOVA_BENCH_FILE")) {
    path = given;
  } else {
    const uint64_t size = bench::env_megabytes("KOVA_BENCH_MB", 100);
    auto corpus = bench::markdown_corpus(size);
    if (corpus.text.empty()) {
      std::cerr << "no Markdown found under /usr/share/doc\n";
      return 2;
    }
    path = std::filesystem::temp_directory_path() / "kova-host-frames.md";
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(corpus.text.data(), std::streamsize(size));
    // The corpus is not the program's: give its memory back before anything is measured.
    std::string().swap(corpus.text);
    malloc_trim(0);
  }
  std::error_code ec;
  const uint64_t file_bytes = std::filesystem::file_size(path, ec);
  if (ec || file_bytes == 0) {
    std::cerr << "cannot read " << path << "\n";
    return 2;
  }
  // `cat` of the file as it is now (in the page cache after the first read).
  const std::string cat = "cat '" + path.string() + "' > /dev/null";
  if (std::system(cat.c_str()) != 0) return 2;
  const auto cat_started = WallClock::now();
  if (std::system(cat.c_str()) != 0) return 2;
  const double cat_ms = ms_since(cat_started);
  const uint64_t rss_before = resident_bytes();

  // Open, until the first frame that paints the document's text.
  const auto opened = WallClock::now();
  Rig rig(path, 1200, 900);
  if (!rig.h.ok()) {
    std::cerr << rig.h.error() << "\n";
    return 2;
  }
  const double first_frame_ms = [&] {
    while (ms_since(opened) < 60000) {
      const uint64_t before = rig.painted.paints;
      rig.frame_step();
      if (rig.painted.paints > before && rig.shown_text()) return ms_since(opened);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1.0;
  }();
  rig.run_until([&] { return rig.settled(); }, 10000);
  const uint64_t rss_open = resident_bytes();
  std::cerr << "first frame " << first_frame_ms << " ms (cat " << cat_ms << " ms)\n";

  // Wheel-scrolling down, one notch every 1/60 s, from the top.
  std::vector<double> frames;
  frames.reserve(wheel_events);
  const auto period = std::chrono::microseconds(16667);
  auto next = WallClock::now();
  for (uint64_t i = 0; i < wheel_events; ++i) {
    std::this_thread::sleep_until(next);
    next += period;
    const auto t0 = WallClock::now();
    QWidget* box = rig.container();
    const QPointF at(box->width() / 2.0, box->height() / 2.0);
    QWheelEvent wheel(at, box->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(box, &wheel);
    rig.frame_step();
    frames.push_back(ms_since(t0));
  }
  const float wheel_distance = rig.pane().scroll_handle.distance();
  std::cerr << "wheel frames p50 " << percentile(frames, 0.5) << " ms, p99 " << percentile(frames, 0.99) << " ms\n";
  rig.run_until([&] { return rig.settled(); }, 10000);

  // Ctrl+End: until the pane is at its end, showing every window of that band, with the caret
  // at the document's end.
  rig.view.move_to_document_edge(true, false);
  const double jump_end_ms = rig.run_until(
      [&] {
        const viewport::WindowPane& p = rig.pane();
        const auto* own = host::shown_window(rig.view);
        return own && own->window_end == file_bytes && rig.settled() &&
               // within a px, or the float spacing of offsets tens of millions of px down
               p.scroll_handle.distance() >= p.scroll_handle.max_offset - std::max(1.0f, p.scroll_handle.max_offset * 1e-6f);
      },
      static_cast<double>(env_count("KOVA_JUMP_LIMIT_MS", 120000)));
  const uint64_t slots_after_jump = rig.pane().slots.size();
  {
    const viewport::WindowPane& p = rig.pane();
    const auto* own = host::shown_window(rig.view);
    std::cerr << "Ctrl+End " << jump_end_ms << " ms (own window end " << (own ? own->window_end : 0) << ", busy "
              << p.busy << ", timers " << p.viewport_timer.active() << p.idle_timer.active() << ", band ready "
              << rig.panes.visible_windows_ready(rig.h.host(), 0) << ", scrolled " << p.scroll_handle.distance()
              << " of " << p.scroll_handle.max_offset << ")\n";
  }

  // Back to the top, then down to the end in even steps, each held until the pane settles.
  rig.view.move_to_document_edge(false, false);
  rig.run_until([&] { return rig.settled(); }, 30000);
  const auto scroll_started = WallClock::now();
  for (uint64_t k = 1; k <= scroll_steps; ++k) {
    const float max_offset = rig.pane().scroll_handle.max_offset;
    rig.scroll_to(-max_offset * static_cast<float>(k) / static_cast<float>(scroll_steps));
    rig.run_until([&] { return rig.settled(); }, 3000);
  }
  const double full_scroll_s = ms_since(scroll_started) / 1000.0;
  rig.run_until([&] { return rig.settled(); }, 5000);
  const uint64_t rss_scrolled = resident_bytes();
  const auto& last = rig.pane();

  const auto ratio = [&](uint64_t rss) { return static_cast<double>(rss) / static_cast<double>(file_bytes); };
  nlohmann::ordered_json out{{"document_bytes", file_bytes},
                             {"cat_ms", cat_ms},
                             {"first_frame_ms", first_frame_ms},
                             {"first_frame_over_cat", cat_ms > 0 ? first_frame_ms / cat_ms : 0.0},
                             {"wheel_events", frames.size()},
                             {"wheel_distance_px", wheel_distance},
                             {"frame_p50_ms", percentile(frames, 0.50)},
                             {"frame_p99_ms", percentile(frames, 0.99)},
                             {"frame_max_ms", percentile(frames, 1.0)},
                             {"frame_budget_ms", 16.7},
                             {"jump_end_ms", jump_end_ms},
                             {"slots_after_jump", slots_after_jump},
                             {"full_scroll_s", full_scroll_s},
                             {"scrolled_to", last.scroll_handle.distance()},
                             {"max_offset", last.scroll_handle.max_offset},
                             {"slots", last.slots.size()},
                             {"complete", last.complete},
                             {"rss_before_open", rss_before},
                             {"rss_open", rss_open},
                             {"rss_open_over_file", ratio(rss_open)},
                             {"rss_scrolled", rss_scrolled},
                             {"rss_scrolled_over_file", ratio(rss_scrolled)}};
  std::cout << out.dump() << std::endl;
  return first_frame_ms >= 0 && jump_end_ms >= 0 ? 0 : 1;
}
