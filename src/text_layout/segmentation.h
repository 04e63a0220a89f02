// Unicode segmentation of UTF-8 text through ICU: extended grapheme clusters and
// word boundaries (UAX #29, without the CJK dictionary, so one ideograph is one
// word), line break opportunities (UAX #14), and East Asian display widths (UAX #11).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kova::layout {

enum class Segments { Graphemes, Words, Lines };

// ICU's word rules with the dictionary rule for ideographs and kana taken out, so each
// ideograph is a word. Empty, with `error` set, when the rules do not hold the text the
// edit replaces (another ICU spelling its rules differently).
std::u16string dictionary_free_word_rules(std::u16string rules, std::string* error);
// The start-up check of the word rules this ICU gives: empty when the edit applies and
// the edited rules compile, else what is wrong.
std::string check_word_rules();
// Its first half alone: the edit applies (compiling the edited rules is the costly half).
std::string check_word_rule_edit();

// Every boundary of the text in ascending order, 0 and the text length included.
std::vector<size_t> boundaries(std::string_view text, Segments kind);
// Boundaries found one at a time near an offset, so a step reads only the text around
// it rather than the whole text. Agrees with `boundaries` on the same text. The text
// must outlive the cursor.
class BoundaryCursor {
 public:
  BoundaryCursor(std::string_view text, Segments kind);
  ~BoundaryCursor();
  BoundaryCursor(const BoundaryCursor&) = delete;
  BoundaryCursor& operator=(const BoundaryCursor&) = delete;

  // The first boundary after `offset`; the text length when there is none.
  size_t following(size_t offset);
  // The last boundary before `offset`; 0 when there is none.
  size_t preceding(size_t offset);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Terminal columns of a grapheme cluster: 2 for wide, fullwidth and emoji-presentation
// clusters, 0 for combining and zero-width ones, else 1.
int display_width(std::string_view cluster);
// Unicode White_Space.
bool is_white_space(char32_t c);
// Whether every character of the text is White_Space (true for empty text).
bool white_space_only(std::string_view text);

}  // namespace kova::layout
