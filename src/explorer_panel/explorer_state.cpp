// The explorer's plain rules: the scrollbar's fade, the context menu's items and width, the
// speed search's query and matches, the thumb's geometry and the stem a rename selects.
#include "explorer_panel/explorer_state.h"

#include <algorithm>
#include <chrono>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "components/text_field_view.h"
#include "framework/element_curves.h"
#include "i18n/interface_texts.h"

namespace kova::explorer_panel {

// The language is read at each call, so a message kept unrendered follows a later change of
// language.
std::string render_message(const LocalizedMessage& message) {
  return i18n_message::render(message, i18n::interface_language());
}

float tree_scrollbar_opacity(const TreeScrollbar& bar, framework::Instant now) {
  if (!bar.start) return bar.visible ? 1.0f : 0.0f;
  // The clamp keeps a time before the start at `from` and one past 120 ms at `to`, so a finished
  // animation may stay set.
  const double p = std::clamp(std::chrono::duration<double>(now - *bar.start).count() / 0.12, 0.0, 1.0);
  // Two parabolas that meet at 0.5: after 30 ms p = 0.25 gives 0.125, after 90 ms p = 0.75 gives
  // 0.875.
  const double eased = p < 0.5 ? 2 * p * p : 1 - (2 - 2 * p) * (2 - 2 * p) / 2;
  return static_cast<float>(*framework::curves::tree_scrollbar(eased, bar.from, bar.to).opacity);
}

// The root has no rename, and offers collapse-all in the place of delete. `favorite` matters for
// folders only. A file gets 7 items, the root 7 and another folder 8.
std::vector<TreeMenuItem> tree_menu_items(bool is_folder, bool is_root, bool favorite) {
  std::vector<TreeMenuItem> out;
  if (is_folder) {
    out.push_back({"tree.newFile", TreeAction::NewFile});
    out.push_back({"tree.newFolder", TreeAction::NewFolder});
    out.push_back(favorite ? TreeMenuItem{"home.unfavoriteFolder", TreeAction::Unfavorite}
                           : TreeMenuItem{"home.favoriteFolder", TreeAction::Favorite});
  } else {
    out.push_back({"tree.preview", TreeAction::Preview});
    out.push_back({"tree.pin", TreeAction::Pin});
  }
  if (!is_root) out.push_back({"tree.rename", TreeAction::Rename});
  if (!is_folder) out.push_back({"tree.copyFile", TreeAction::CopyFile});
  out.push_back({"tree.copyPath", TreeAction::CopyPath});
  out.push_back({"tree.reveal", TreeAction::Reveal});
  if (is_folder) out.push_back({"tree.refresh", TreeAction::Refresh});
  out.push_back(is_root ? TreeMenuItem{"tree.collapseAll", TreeAction::CollapseAll}
                        : TreeMenuItem{"tree.delete", TreeAction::Delete});
  return out;
}

float tree_menu_width(std::string_view language) { return language == "zh-CN" || language == "zh-TW" ? 198 : 252; }

std::string compile_tree_query(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale keeps the result independent of the user's language; Turkish rules would turn
  // "I" into a dotless "ı".
  u.toLower(icu::Locale::getRoot());
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  std::string out;
  if (U_SUCCESS(status)) {
    // Joins a letter and its combining mark, so both spellings of "ä" give one query. If ICU
    // fails, the lower-cased text is used as it is.
    icu::UnicodeString normal = nfc->normalize(u, status);
    if (U_SUCCESS(status)) u = normal;
  }
  u.toUTF8String(out);
  return out;
}

std::vector<size_t> match_tree_rows(const std::string& query, const folder_tree::Rows& rows) {
  std::vector<size_t> out;
  // An empty query would be found in every key, so it is answered with no rows.
  if (!rows || query.empty()) return out;
  for (size_t i = 0; i < rows->size(); ++i) {
    if ((*rows)[i].node->sort_key.find(query) != std::string::npos) out.push_back(i);
  }
  return out;
}

std::optional<ThumbGeometry> tree_thumb(float h, float c, float offset) {
  h = std::max(h, 0.0f);
  const float m = std::max(c - h, 0.0f);
  if (m <= 0 || c <= 0) return std::nullopt;
  ThumbGeometry g;
  // The lower bound shrinks with a viewport under 20 px, because `std::clamp` needs its bounds in
  // order. For h = 300 and c = 1200 the length is 75; at offset -450, half of the 900 px range,
  // the top is 112.5.
  g.length = std::clamp(h * h / c, std::min(h, 20.0f), h);
  g.top = (h - g.length) * std::clamp(-offset / m, 0.0f, 1.0f);
  return g;
}

void InlineEdit::DeleteLater::operator()(components::text_field::TextFieldView* field) const {
  if (!field) return;
  // Deletion waits for the event loop, so the field is hidden first and disappears at once.
  field->hide();
  field->deleteLater();
}

std::optional<components::text_field::ByteRange> rename_stem_range(std::string_view name) {
  // "archive.tar.gz" has its last dot at byte 11, which selects "archive.tar"; ".gitignore" and
  // "README" give none. The dot is ASCII, so the range never splits a UTF-8 character.
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return components::text_field::ByteRange{0, dot};
}

}  // namespace kova::explorer_panel
