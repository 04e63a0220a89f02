// The widgets of the window's document surface: the body every document area fills, with the
// bounds it reports, what it shows while no document is open, and the split guide over it.
//
//   auto* body = new workspace_surface::DocumentBody(surface);
//   body->set_on_bounds([&](const QRect& r) { model.pane_bounds = r; });   // once per change
//   empty->set_texts({.title = "No document open", ...});
#pragma once

#include <QLabel>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>

namespace kova::components {
class Button;
}

namespace kova::workspace_surface {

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

// A red 1 px line across the body at the share `at` of its height; the pointer goes through it.
class SplitGuide : public QWidget {
  Q_OBJECT

 public:
  SplitGuide(double at, QWidget* parent);
  // The line's rectangle in the guide.
  QRectF line() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double at_;
};

}  // namespace kova::workspace_surface
