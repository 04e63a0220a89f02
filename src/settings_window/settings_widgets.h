// The settings window's own elements: themed text, navigation entries, the header, group
// headings, setting rows, the About page's facts, pill and link cards, and the small controls
// that show a stored value until the row controls take their place.
//
//   auto* row = new SettingRow("fontSize", widths, row_parent);
//   row->label_column()->addWidget(new ThemedLabel(label, TextRole::Primary, 14, 650));
//   row->set_control(value_box);
//
// Every element paints from theme::current() each time it is drawn, so a theme change or its
// transition needs no rebuild.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "components/icons.h"
#include "components/widgets.h"
#include "settings_window/settings_pages.h"
#include "themes/theme.h"

class QBoxLayout;
class QVBoxLayout;

namespace kova::settings_window {

// A named element id of the settings window: prefix, ":" and key ("setting-label:fontSize").
std::string keyed_element_id(std::string_view prefix, std::string_view key);

// The font of the whole settings window at a size and weight.
QFont settings_font(double px, int weight = 400);
// The family those fonts use; the window sets it before it builds its elements.
void set_settings_font_family(const std::string& family);
const std::string& settings_font_family();

enum class TextRole : std::uint8_t { Primary, Muted, Heading, Error, Accent };
Hsla text_color(TextRole role, const Theme& theme);

// Wrapping text in a colour role of the theme in effect.
// Chinese and Japanese text wraps between phrases (framework::phrase_wrapped); text() stays
// the text given.
class ThemedLabel : public QLabel {
 public:
  ThemedLabel(const QString& text, TextRole role, double px, int weight, QWidget* parent = nullptr);
  ~ThemedLabel() override;
  TextRole role() const { return role_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  // A label never shown that holds the laid-out text, so the sizes follow the lines painted;
  // none while the two texts are the same.
  const QLabel* measure() const;

  TextRole role_;
  mutable std::unique_ptr<QLabel> measure_;
};

// One navigation entry ("category", n): the page's icon and, unless narrow, its title.
class NavEntry : public components::Control {
 public:
  NavEntry(std::size_t index, components::Icon icon, const QString& title, bool selected, bool narrow,
           QWidget* parent);
  bool is_selected() const { return selected_; }
  std::size_t index() const { return index_; }
  static constexpr int kHeight = 38;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::size_t index_;
  components::Icon icon_;
  bool selected_;
  bool narrow_;
};

// A window drag area: a press moves the window, a double click does nothing (the settings
// window is never maximised).
class DragArea : public QWidget {
 public:
  DragArea(const std::string& id, QWidget* parent);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};

// A group's heading: the title and, when not empty, the badge text as it is in a pill.
class GroupHeading : public QWidget {
 public:
  GroupHeading(const QString& title, const QString& badge, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
  const QString& badge() const { return badge_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString title_;
  QString badge_;
};

// One setting row: the label column and the control column, side by side or stacked, with a
// 1 px top border.
class SettingRow : public QWidget {
 public:
  SettingRow(const std::string& key, const settings_pages::RowWidths& widths, QWidget* parent = nullptr);
  QVBoxLayout* label_column() const { return labels_; }
  void set_control(QWidget* control);
  const settings_pages::RowWidths& widths() const { return widths_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  settings_pages::RowWidths widths_;
  QVBoxLayout* labels_ = nullptr;
  QBoxLayout* control_box_ = nullptr;
  QWidget* control_column_ = nullptr;
};

// Draws a disabled control at 55 % opacity with the not-allowed pointer.
void dim_control(QWidget* control);

// The read-only value box: a line of text in a bordered 34 px box, cut with "…".
class ValueBox : public QWidget {
 public:
  ValueBox(const std::string& id, const QString& text, int width, bool placeholder, QWidget* parent = nullptr);
  const QString& text() const { return text_; }
  QSize sizeHint() const override { return {width_, 34}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString text_;
  int width_;
  bool placeholder_;
};

// A small rounded pill of text: "Not supported yet", "Coming in a future version".
class Pill : public QWidget {
 public:
  enum class Look : std::uint8_t { Muted, Accent };
  Pill(const std::string& id, const QString& text, Look look, QWidget* parent = nullptr);
  const QString& text() const { return text_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString text_;
  Look look_;
};

// An action the page does not run: the "Not supported yet" pill and a dimmed button
// ("unavailable:" + key) that does nothing when pressed.
QWidget* render_unavailable_action(const std::string& key, const QString& action_label, const QString& unsupported,
                                   QWidget* parent = nullptr);

// A labelled fact of the About page: the label in a column `name_width` wide, the text beside it.
QWidget* render_about_fact(const QString& label, const QString& text, QWidget* parent = nullptr, int name_width = 88);
// The About facts' label column for these labels: 88 px, or wider to keep each label's longest
// phrase on one line (a Japanese word is not cut in two).
int about_fact_name_width(const QStringList& labels);

// The product's version pill: "v" and the version, in the accent colour.
class VersionPill : public QWidget {
 public:
  VersionPill(const QString& text, QWidget* parent = nullptr);
  const QString& text() const { return text_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString text_;
};

// A link card ("project:" + name): icon badge, title over description, the external-link
// icon; a click opens the address with the desktop's URL handler.
class LinkCard : public components::Control {
 public:
  LinkCard(const std::string& name, const QString& title, const QString& description, components::Icon icon,
           std::string url, QWidget* parent = nullptr);
  const std::string& url() const { return url_; }
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QRectF text_rect(double width) const;
  std::string name_;
  QString title_;
  QString description_;
  components::Icon icon_;
  std::string url_;
};

// The application icon at a square size.
class AppIcon : public QWidget {
 public:
  AppIcon(int size, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QPixmap pixmap_;
};

}  // namespace kova::settings_window
