/*
 * Builds the values a home cell is drawn from. The two card builders read `Home` without changing
 * it: a label starts from the path and gives way to a loaded preview's title, while a failed
 * preview becomes an error text. `place_cell` holds the motion: each call advances the caller's
 * `CardPosition` to the frame's time, and `cell_animating` reads the same record to tell whether
 * it still moves or fades.
 */
#include "home/grid_cell.h"

#include <algorithm>
#include <cmath>

#include "components/text_labels.h"
#include "i18n/i18n_message.h"
#include "i18n/interface_texts.h"

namespace kova::home {

components::motion::SpringSet folder_hover_style() {
  // Row order is channel order: row i fills the last two fields of spring i.
  static constexpr float kTable[6][2] = {{320, 31}, {340, 27}, {260, 24}, {210, 23}, {360, 30}, {480, 24}};
  components::motion::SpringSet set;
  for (size_t i = 0; i < 6; ++i) set.springs[i] = {0.002f, 0.02f, 0, 0, 0, kTable[i][0], kTable[i][1]};
  return set;
}

namespace {

std::string text_of(const std::string& language, std::string_view key) {
  return std::string(i18n::app_text(language, key));
}

}  // namespace

folder_card::FolderCardInfo folder_card_info(const Home& home, const Path& folder, const std::string& language) {
  folder_card::FolderCardInfo info;
  info.name = components::file_name_label(folder);
  info.font_family = home.preview_style().ui_font;
  const auto& listings = home.browser().listings;
  const auto it = listings.find(folder);
  if (it == listings.end()) {
    info.item_text = "\u2026";  // while the listing loads
    return info;
  }
  const CachedListing& listing = it->second;
  const size_t n = listing.children ? listing.children->size() : 0;
  if (n == 0) {
    info.item_text = text_of(language, "home.emptyFolder");
  } else {
    std::string line = text_of(language, "home.folderItems");
    // The seven characters of `{count}` give way to the number, so "{count} items" with 12
    // children reads "12 items"; a text without the placeholder stays as it is.
    if (const auto at = line.find("{count}"); at != std::string::npos) line.replace(at, 7, std::to_string(n));
    info.item_text = std::move(line);
  }
  info.document_count = listing.document_count;
  if (!listing.first_document) return info;
  const Path& document = listing.first_document->path;
  info.preview_title = components::path_label(document);
  const auto& previews = home.previews();
  if (const auto p = previews.find(document); p != previews.end()) {
    if (const auto* ready = std::get_if<PreviewEntry::Ready>(&p->second.state)) {
      if (ready->title) info.preview_title = *ready->title;
      info.preview_image = ready->image;
    } else if (const auto* failure = std::get_if<LocalizedMessage>(&p->second.state)) {
      info.preview_error = i18n_message::render(*failure, language);
    }
  }
  return info;
}

document_card::DocumentCardModel document_card_model(const Home& home, const Path& path, framework::Instant now,
                                                     bool reduced, const std::string& language) {
  document_card::DocumentCardModel m;
  const auto [favorite, scale] = home.favorite_state(path, false);
  m.is_favorite = favorite;
  m.star_scale = scale;
  m.show_star = false;
  m.label = components::path_label(path);
  m.font_family = home.preview_style().ui_font;
  m.action_label = text_of(language, "home.openDocument");
  const auto& previews = home.previews();
  if (const auto it = previews.find(path); it != previews.end()) {
    if (const auto* ready = std::get_if<PreviewEntry::Ready>(&it->second.state)) {
      if (ready->title) m.label = *ready->title;
      m.preview_image = ready->image;
    } else if (const auto* failure = std::get_if<LocalizedMessage>(&it->second.state)) {
      m.preview_error = i18n_message::render(*failure, language);
      // The label must follow the same flag as `Home::activate_document_card`, where a click on
      // such a card removes the entry instead of opening it.
      if (it->second.missing) m.action_label = text_of(language, "home.removeRecent");
    }
    // The 0.14 s match `kPreviewFade`. At 70 ms the curve gets 0.5; the cap at 1 covers a frame
    // drawn after the fade's end.
    if (!reduced && it->second.fade_start)
      m.preview_fade = components::motion::solve_easing_curve(
          std::min(std::chrono::duration<float>(now - *it->second.fade_start).count() / 0.14f, 1.0f));
  }
  return m;
}

float star_visibility(bool favorite, bool hovered, bool reduced, float progress) {
  if (favorite) return 1;
  if (reduced) return hovered ? 1 : 0;
  // A spring can overshoot: 1.04 is cut to 1 and -0.02 to 0.
  return std::clamp(progress, 0.0f, 1.0f);
}

namespace {

// The travel: both axes on one spring toward the target.
constexpr float kTravelStiffness = 420, kTravelDamping = 31;
constexpr float kRestDistance = 0.05f, kRestSpeed = 0.5f;

// One step of a damped spring of unit mass; the position uses the velocity just updated. Damping
// 31 lies below the critical 2 × √420 ≈ 41, so a card runs slightly past its slot before it
// settles.
void step_axis(float& x, float& v, float target, float dt) {
  const float force = -kTravelStiffness * (x - target) - kTravelDamping * v;
  v += force * dt;
  x += v * dt;
}

}  // namespace

// A known cell at rest jumps on a column change when it is off by more than the pitch plus 0.5 px
// sideways, or 16 px vertically: with a pitch of 240, a shift of 240 travels and one of 480 jumps.
// A cell already travelling keeps its velocity and turns to the new slot.
CellPlacement place_cell(CardPosition& pos, bool known, const CellSlot& slot, framework::Instant now) {
  // An ended entrance is cleared first, or a later jump would find it set and start no fade.
  if (slot.animations && pos.entrance && now - *pos.entrance >= kEntrance) pos.entrance.reset();
  if (!known) {
    pos.x = pos.target_x = slot.x;
    pos.y = pos.target_y = slot.y;
    pos.velocity_x = pos.velocity_y = 0;
  } else if (slot.animations && slot.move_animation && !pos.moving() &&
             (std::abs(slot.x - pos.x) > slot.column_pitch + 0.5f || std::abs(slot.y - pos.y) > 16)) {
    // Too far to travel: jump and fade in.
    pos.x = pos.target_x = slot.x;
    pos.y = pos.target_y = slot.y;
    pos.velocity_x = pos.velocity_y = 0;
    if (!pos.entrance) pos.entrance = now;
  } else {
    pos.target_x = slot.x;
    pos.target_y = slot.y;
    if (slot.reduced) {
      pos.x = slot.x;
      pos.y = slot.y;
      pos.velocity_x = pos.velocity_y = 0;
    } else if (pos.moving()) {
      const float elapsed =
          pos.stepped ? std::chrono::duration<float>(now - *pos.stepped).count() : 1.0f / 120.0f;
      // After a stall the cap of 64 ms limits each of the four steps to 16 ms, which keeps the
      // spring stable.
      const float dt_total = std::clamp(elapsed, 0.0f, 0.064f);
      constexpr int kSteps = 4;
      for (int i = 0; i < kSteps; ++i) {
        step_axis(pos.x, pos.velocity_x, slot.x, dt_total / kSteps);
        step_axis(pos.y, pos.velocity_y, slot.y, dt_total / kSteps);
      }
      // `moving()` compares exactly, so without this snap a nearly settled cell would go on
      // animating. Speed is tested too, since a card may cross its slot while still fast.
      if (std::abs(pos.x - slot.x) < kRestDistance && std::abs(pos.velocity_x) < kRestSpeed &&
          std::abs(pos.y - slot.y) < kRestDistance && std::abs(pos.velocity_y) < kRestSpeed) {
        pos.x = slot.x;
        pos.y = slot.y;
        pos.velocity_x = pos.velocity_y = 0;
      }
    }
  }
  pos.stepped = now;
  CellPlacement out{pos.x, pos.y, 0, 1};
  if (pos.entrance) {
    const float t = std::chrono::duration<float>(now - *pos.entrance).count() / 0.15f;
    const float e = components::motion::solve_easing_curve(std::clamp(t, 0.0f, 1.0f));
    // With e at 0.5 the drop is 4 px and the opacity 0.825.
    out.drop = (1 - e) * kEntranceDrop;
    out.opacity = kEntranceOpacity + (1 - kEntranceOpacity) * e;
  }
  return out;
}

bool cell_animating(const CardPosition& position, framework::Instant now) {
  return position.moving() || (position.entrance && now - *position.entrance < kEntrance);
}

}  // namespace kova::home
