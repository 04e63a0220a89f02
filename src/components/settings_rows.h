// Small builders of the settings window: the colour theme card, the skeleton bars of the
// theme preview, the shortcut filter chip, the disabled value box and one row of a wrapped
// option group. Each returns one widget that paints from the theme in effect; none keeps
// state the page must sync: the page builds them again on its next render.
//
//   for (const auto& t : catalog.themes)
//     grid->addWidget(settings_pages::theme_card(*t, settings.string_value("colorThemeId"),
//                                                language, &settings_pages::theme_token_preview));
//   chips->addWidget(settings_shortcuts::filter_chip(i, "shortcuts.all", selected,
//                                                    language, [this](std::size_t n) { select_filter(n); }));
//   while (!options.empty()) column->addWidget(settings_window::option_row(options, chunk, render_option));
#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/theme_records.h"
#include "themes/theme.h"

namespace kova::components {

namespace settings_pages {

// What a card shows of one variant in its preview strip (the settings window hands its
// token preview); `current` is the theme in effect when the card is built.
using TokenPreview = std::function<QWidget*(const records::Variant& variant, const Theme& current)>;

// The card's fallback preview: the variant's "background" with an "accent" bar.
QWidget* basic_token_preview(const records::Variant& variant, const Theme& current);

// One colour theme of the catalogue: the previews of its "light" and "dark" variants over a
// footer with its name and, on the selected card, the check badge. Element id
// "theme-card:" + id. A click, Space or Return stores `colorThemeId` = the id and writes
// config.json, every time (also on the selected card). Tab reaches it.
class ThemeCard : public QAbstractButton {
  Q_OBJECT

 public:
  ThemeCard(const records::ColorTheme& theme, std::string_view selected_id, std::string_view language,
            const TokenPreview& preview = {}, QWidget* parent = nullptr);
  const std::string& theme_id() const { return id_; }
  bool selected() const { return selected_; }
  // The footer's name, in the card's language.
  const QString& name() const { return name_; }
  // Whether the footer shows the check badge (only on the selected card).
  bool has_badge() const { return selected_; }
  QSize sizeHint() const override { return {180, 116}; }
  QSize minimumSizeHint() const override { return {0, 116}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void choose();
  std::string id_;
  QString name_;
  bool selected_;
  bool hovered_ = false;
  QWidget* strip_ = nullptr;
};

ThemeCard* theme_card(const records::ColorTheme& theme, std::string_view selected_id, std::string_view language,
                      const TokenPreview& preview = {}, QWidget* parent = nullptr);

// A skeleton text line: spans its parent's width and paints a 2 px fully rounded bar over
// `fraction` of it (0..1) in `color` at opacity 0.5; the muted one uses `mutedForeground`
// at opacity 0.25, read when painted.
class PreviewBar : public QWidget {
  Q_OBJECT

 public:
  PreviewBar(float fraction, std::optional<Hsla> color, QWidget* parent = nullptr);
  float fraction() const { return fraction_; }
  // The bar's rectangle within the widget.
  QRectF bar_rect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  float fraction_;
  std::optional<Hsla> color_;  // none: muted
};

PreviewBar* preview_bar(float fraction, Hsla color, QWidget* parent = nullptr);
PreviewBar* muted_preview_bar(float fraction, QWidget* parent = nullptr);

// The disabled value box: `width` wide, 34 high, the text on one line from 10 px in, cut at
// 10 px from the right edge (no ellipsis), at opacity 0.55 with the "not allowed" cursor.
class ValueBox : public QWidget {
  Q_OBJECT

 public:
  ValueBox(std::string text, float width, QWidget* parent = nullptr);
  const QString& text() const { return text_; }
  // Where the text line sits (its clip).
  QRectF text_rect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
};

ValueBox* render_setting_row(std::string text, float width, QWidget* parent = nullptr);

}  // namespace settings_pages

namespace settings_shortcuts {

// One filter chip of the shortcut editor: a plain button 28 px high, 10 px side padding,
// 12 px text; the selected one in `sidebarActive` with `accentStrong` text. Element
// ("shortcut-filter", position); a click calls `on_select(position)`.
class FilterChip : public QAbstractButton {
  Q_OBJECT

 public:
  FilterChip(std::size_t position, const QString& label, bool selected, QWidget* parent = nullptr);
  std::size_t position() const { return position_; }
  bool selected() const { return selected_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  std::size_t position_;
  bool selected_;
  bool hovered_ = false;
};

// `label_key` is looked up for `language` in the application texts.
FilterChip* filter_chip(std::size_t position, std::string_view label_key, std::size_t selected_position,
                        std::string_view language, std::function<void(std::size_t)> on_select,
                        QWidget* parent = nullptr);

}  // namespace settings_shortcuts

namespace settings_window {

// A flex row with a 4 px gap holding `options` in order (reparented into it).
QWidget* option_row_of(const std::vector<QWidget*>& options, QWidget* parent = nullptr);

// Takes the next min(remaining, chunk) options off the front of `remaining` (chunk counts as
// at least 1) and lays them out in one row, each built by `render`. Call until empty.
template <class Option, class Render>
QWidget* option_row(std::vector<Option>& remaining, std::size_t chunk, const Render& render,
                    QWidget* parent = nullptr) {
  const std::size_t n = std::min(remaining.size(), std::max<std::size_t>(1, chunk));
  std::vector<QWidget*> built;
  built.reserve(n);
  for (std::size_t i = 0; i < n; ++i) built.push_back(render(remaining[i]));
  remaining.erase(remaining.begin(), remaining.begin() + static_cast<std::ptrdiff_t>(n));
  return option_row_of(built, parent);
}

}  // namespace settings_window

}  // namespace kova::components
