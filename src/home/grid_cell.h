// What a home grid cell shows around its card: the folder card's summary, the document
// card's model, the folder's hover-style springs, the star's visibility and the cell's place
// in the grid, which travels to a new slot or, after a column change that moved it too far,
// jumps there and fades in.
//
//   auto info = home::folder_card_info(home, folder, language);
//   auto placed = home::place_cell(home.card_positions[path], {x, y, pitch, move, animate}, now);
#pragma once

#include <string>

#include "framework/clock.h"
#include "home/home.h"
#include "library/document_card.h"
#include "library/folder_card.h"

namespace kova::home {

inline constexpr framework::Millis kEntrance{150};
inline constexpr float kEntranceDrop = 8;
inline constexpr float kEntranceOpacity = 0.65f;

// The six springs of a folder card's hover style, at rest.
components::motion::SpringSet folder_hover_style();

// The folder card's name, item line, first document and its preview.
folder_card::FolderCardInfo folder_card_info(const Home& home, const Path& folder, const std::string& language);
// The document card's model (no star of its own: the cell lays its clickable one over it).
document_card::DocumentCardModel document_card_model(const Home& home, const Path& path, framework::Instant now,
                                                     bool reduced, const std::string& language);

// How visible a card's star is: always on a favourite; with reduced motion while hovered;
// else the folder's hover spring or the document's hover fade.
float star_visibility(bool favorite, bool hovered, bool reduced, float progress);

struct CellSlot {
  float x = 0, y = 0;
  float column_pitch = 0;
  bool move_animation = false;  // the columns changed at the same card width this frame
  bool animations = true;       // no drag source and motion not reduced
  bool reduced = false;
};
struct CellPlacement {
  float x = 0, y = 0;  // where the card is drawn this frame
  float drop = 0;      // the entrance's downward shift
  float opacity = 1;   // the entrance's opacity
};
// Moves the cell's position toward the slot (a new cell starts there) and answers where it
// is drawn now. `now` is the frame's time.
CellPlacement place_cell(CardPosition& position, bool known, const CellSlot& slot, framework::Instant now);
// Whether the position still travels or fades in.
bool cell_animating(const CardPosition& position, framework::Instant now);

}  // namespace kova::home
