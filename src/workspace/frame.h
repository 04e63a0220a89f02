// The widgets of a workspace window's frame, each mirroring one region of the record: the
// collapsing title and tab rows, the empty state, the toolbar row, the document body with its
// bounds probe and split guide, and the profile canvas that closes every frame; and the frame's
// per-region renders that bring them in line with the record (window_frame.cpp).
#pragma once

#include <QLabel>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "chrome/chrome.h"
#include "framework/clock.h"

namespace kova::components {
class Button;
}
namespace kova::workspace_surface {
struct PaintContext;
}

namespace kova::workspace {

// A row of a fixed height that shrinks with `amount` (0..1) while its content slides up.
class CollapsingRow : public QWidget {
  Q_OBJECT

 public:
  CollapsingRow(const std::string& id, int height, QWidget* content, QWidget* parent);
  void set_amount(float amount);
  int row_height() const { return height_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place();
  int height_;
  float amount_ = 1;
  QWidget* content_;
};

// What the empty state shows.
struct EmptyStateTexts {
  QString title;
  QString description;
  std::optional<QString> notice;
  QString new_file;
  QString open_file;
  QString open_folder;
  float title_opacity = 1;
  bool operator==(const EmptyStateTexts&) const = default;
};

// No document open: an icon, a title, a description, the last notice and three buttons
// ("empty-new", "empty-open", "empty-folder").
class EmptyState : public QWidget {
  Q_OBJECT

 public:
  struct Handlers {
    std::function<void()> new_file;
    std::function<void()> open_file;
    std::function<void()> open_folder;
  };
  explicit EmptyState(QWidget* parent);
  Handlers& handlers() { return handlers_; }
  void set_texts(const EmptyStateTexts& texts);
  const EmptyStateTexts& texts() const { return texts_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // A centred label gets one line's height from its layout: the notice is given the width it
  // wraps at and the height of its lines there.
  void fit_notice();
  Handlers handlers_;
  EmptyStateTexts texts_;
  QLabel* title_ = nullptr;
  QLabel* description_ = nullptr;
  QLabel* notice_ = nullptr;
  components::Button* new_ = nullptr;
  components::Button* open_ = nullptr;
  components::Button* folder_ = nullptr;
};

// The document body: every child fills it (the probe, the document area, the split guide);
// its bounds go to `on_bounds` whenever they change, once per change (a resize that also
// moves the body is one report).
class DocumentBody : public QWidget {
  Q_OBJECT

 public:
  explicit DocumentBody(QWidget* parent);
  void set_on_bounds(std::function<void(const QRect&)> fn) { on_bounds_ = std::move(fn); }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  void report();
  std::function<void(const QRect&)> on_bounds_;
  std::optional<QRect> reported_;
};

// A red 1 px line across the body at 30 % of its height; the pointer goes through it.
class SplitGuide : public QWidget {
  Q_OBJECT

 public:
  explicit SplitGuide(QWidget* parent);
  // The line's rectangle in the guide.
  QRectF line() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The small tab at the document body's top edge that brings a hidden toolbar back.
class RevealToolbarButton : public QWidget {
  Q_OBJECT

 public:
  explicit RevealToolbarButton(QWidget* parent);
  void set_on_click(std::function<void()> fn) { on_click_ = std::move(fn); }
  // Top 0, 16 px from the parent's right edge.
  void place();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  std::function<void()> on_click_;
};

// The last child of the root: marks the frame for the frame profile.
class ProfileCanvas : public QWidget {
  Q_OBJECT

 public:
  explicit ProfileCanvas(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class Workspace;

// The regions one frame of the window renders besides the tab strip and the panels; the
// workspace owns one and runs them from `Workspace::render`.
class FrameRegions {
 public:
  explicit FrameRegions(Workspace& ws) : ws_(ws) {}

  // What the title bar shows, as this frame sees it.
  chrome::ChromeState chrome_state() const;
  void render_document_area(float fade);
  // The surface's layers for this frame; the tracker of the active tab (run before they paint).
  void render_surface(bool tabs_animate);
  void track_surface_tab(workspace_surface::PaintContext& ctx);
  void render_toolbar_row(framework::Instant now);
  void render_overlays();
  // Looks again, off the UI thread, which recent files are gone: for a new list, and when a menu
  // is open a while after the last look.
  void check_recent_files();
  // The frame profile's per-render step (its page mode).
  void step_frame_profile();

 private:
  Workspace& ws_;
};

}  // namespace kova::workspace
