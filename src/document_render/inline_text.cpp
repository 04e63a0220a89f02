/*
 * Builds the inline content of a paragraph: text, styled runs, objects and the spans that map text
 * back to source offsets. Tags fed to apply_tag or consume_markup change the open-tag state, and
 * run_style lays that state over a base style for the pieces pushed next. The push methods append
 * at the end of the text, so calls have to come in reading order. Objects go through push_text as
 * a replacement character, and widen_last_span then stretches their one-unit source range over the
 * whole construct. Formulas, images, comments and footnote references come in through
 * push_inline_atom, which picks an object or a text label.
 */
#include "document_render/inline_text.h"
#include "document_render/render.h"
#include "i18n/failure_text.h"

#include <algorithm>
#include <cmath>

#include "app/fonts.h"
#include "common/ascii.h"
#include "common/syntax.h"
#include "text_layout/utf8_steps.h"
#include "images/image_source.h"
#include "objects/link_display.h"
#include "themes/html_style.h"
#include "text_layout/text_tokens.h"

namespace kova::markdown_render {

namespace {

// Compares the names, not the pointers: run_style allocates a new string on each call, so equal
// styles often hold different pointers.
bool same_family(const std::shared_ptr<const std::string>& a, const std::shared_ptr<const std::string>& b) {
  if (!a || !b) return !a && !b;
  return *a == *b;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}


// Saturates at both ends: a stray closing tag leaves 0 at 0 instead of wrapping to 255, which
// would switch the style on for the rest of the paragraph.
void bump(uint8_t& counter, bool closing) {
  if (closing) {
    if (counter > 0) --counter;
  } else if (counter < 255) {
    ++counter;
  }
}

void saturating_inc(uint64_t& v) {
  if (v != UINT64_MAX) ++v;
}

// Keeps the tag name so that a closing tag can find its entry. A text or background value that is
// neither a palette index nor an explicit colour leaves the field unset, and run_style then keeps
// what lies beneath.
SpanStyle span_style_of(const syntax::HtmlTag& tag) {
  html_style::InlineElement element{tag.name, tag.attributes};
  const html_style::InlineStyle parsed = html_style::parse_inline_style(element);
  SpanStyle s;
  s.element = tag.name;
  s.font_family = parsed.font_family;
  if (const auto* p = std::get_if<html_style::PaletteIndex>(&parsed.text))
    s.color = layout::token_color(layout::TextToken::Palette, p->index);
  else if (const auto* c = std::get_if<uint32_t>(&parsed.text))
    s.color = layout::token_color(layout::TextToken::Rgba, *c);
  if (const auto* p = std::get_if<html_style::PaletteIndex>(&parsed.background)) {
    s.background_kind = SpanStyle::Background::Token;
    s.background = p->index;
  } else if (const auto* c = std::get_if<uint32_t>(&parsed.background)) {
    s.background_kind = SpanStyle::Background::Explicit;
    s.background = *c;
  }
  // 0 stands for "no size given"; run_style skips it.
  s.size_scale = parsed.font_size_permille.value_or(0);
  return s;
}

}  // namespace

// Has to cover each field of RunStyle: push_text merges neighbouring runs that compare equal, so a
// field missing here would make the second piece take the first one's value.
bool RunStyle::operator==(const RunStyle& o) const {
  return background_explicit == o.background_explicit && background_color == o.background_color &&
         same_family(font_family, o.font_family) && color == o.color && size_scale == o.size_scale &&
         bold == o.bold && heavy == o.heavy && italic == o.italic && monospace == o.monospace &&
         strikethrough == o.strikethrough && underline == o.underline && code == o.code && reference == o.reference &&
         no_hyphens == o.no_hyphens && highlight == o.highlight && baseline_shift == o.baseline_shift;
}

// reference and no_hyphens have no counterpart set here; code that needs them has to read them
// from the RunStyle.
layout::TextStyle RunStyle::to_text_style() const {
  layout::TextStyle t;
  t.background_tag = background_explicit;
  t.background = background_color;
  if (font_family) {
    t.family = font_family;
  } else if (monospace) {
    // The code face when no inline style names a family.
    static const auto& code_family = *new auto(
        std::make_shared<const std::string>(fonts::resolve_font(fonts::FontRole::Code, false, false).family));
    // The family is resolved once and shared by later calls. It lives on the heap and is not
    // freed, so no destructor runs for it at exit.
    t.family = code_family;
  }
  t.color = color;
  t.size_permille = size_scale;
  t.bold = bold != 0;
  t.heavy = heavy != 0;
  t.italic = italic != 0;
  t.strikethrough = strikethrough != 0;
  t.underline = underline != 0;
  t.code = code != 0;
  t.highlight = highlight;
  t.script = baseline_shift;
  return t;
}

// Works in two independent passes: the first keeps the language scopes, the second the style
// counters and span styles. One tag can change both, as <span lang="fr" style="..."> does. The
// return value comes from the second pass alone, so a <p lang="fr"> opens a scope and still
// returns 2.
uint8_t InlineHtmlState::apply_tag(std::string_view tag) {
  // Language scopes.
  if (!lang_scopes.empty() || lang_overflow > 0 || lower_ascii(tag).find("lang") != std::string::npos) {
    size_t first = 0;
    while (first < tag.size() && std::isspace(static_cast<unsigned char>(tag[first]))) ++first;
    if (auto parsed = syntax::parse_html_tag(tag, first)) {
      static constexpr std::string_view kScoped[] = {"span", "li", "td", "th", "p", "a"};
      const bool scoped = std::find(std::begin(kScoped), std::end(kScoped), parsed->name) != std::end(kScoped);
      if (scoped && !parsed->self_closing) {
        if (parsed->closing) {
          // Overflowed scopes are the innermost ones, so closing tags use them up before the stack
          // is touched.
          if (lang_overflow > 0) {
            --lang_overflow;
          } else {
            for (size_t i = lang_scopes.size(); i-- > 0;) {
              if (lang_scopes[i].element == parsed->name) {
                // Cuts the match and everything above it, so scopes left unclosed inside the
                // element end with it. With no match the stack stays as it is.
                lang_scopes.resize(i);
                break;
              }
            }
          }
        } else {
          std::optional<uint8_t> not_english;
          if (auto it = parsed->attributes.find("lang"); it != parsed->attributes.end()) {
            const std::string v = lower_ascii(it->second);
            // An empty lang counts as English, as do "en" and regional forms such as "en-GB"; "fr"
            // gives 1.
            not_english = (v.empty() || v == "en" || v.rfind("en-", 0) == 0) ? 0 : 1;
          } else if (!lang_scopes.empty() || lang_overflow > 0) {
            // Inside a scope, an element without lang still gets an entry that copies its parent.
            // In <span lang="fr"><span>a</span>b</span> the inner closing tag then removes only
            // the inner entry, and "b" stays French. Outside any scope nothing is recorded.
            not_english = lang_scopes.empty() ? 0 : lang_scopes.back().not_english;
          }
          if (not_english) {
            // Once one scope has overflowed, later ones do too, even if the stack has room;
            // otherwise closing tags would be matched in the wrong order.
            if (lang_overflow > 0 || lang_scopes.size() >= kMaxOpen) saturating_inc(lang_overflow);
            else lang_scopes.push_back({parsed->name, *not_english});
          }
        }
      }
    }
  }

  // Style tags.
  std::string_view t = ascii::trim(tag);
  while (!t.empty() && t.front() == '<') t.remove_prefix(1);
  while (!t.empty() && (t.back() == '>' || t.back() == '/')) t.remove_suffix(1);
  // Brackets and the trailing slash are gone by now, so "<br/>", "<br />" and "BR" all give "br".
  const std::string body = lower_ascii(ascii::trim(t));
  bool closing = false;
  std::string name;
  if (!body.empty() && body.front() == '/') {
    closing = true;
    name = std::string(ascii::trim(std::string_view(body).substr(1)));
    if (name.empty()) return 2;
  } else {
    const size_t ws = body.find_first_of(" \t\r\n\f");
    name = body.substr(0, ws);
  }
  struct Counter {
    const char* name;
    uint8_t InlineHtmlState::*field;
  };
  static constexpr Counter kCounters[] = {
      {"b", &InlineHtmlState::strong},      {"strong", &InlineHtmlState::strong},
      {"i", &InlineHtmlState::emphasis},    {"em", &InlineHtmlState::emphasis},
      {"s", &InlineHtmlState::strike},      {"del", &InlineHtmlState::strike},
      {"strike", &InlineHtmlState::strike}, {"u", &InlineHtmlState::underline},
      {"ins", &InlineHtmlState::underline}, {"a", &InlineHtmlState::link},
      {"code", &InlineHtmlState::code},     {"mark", &InlineHtmlState::mark},
      {"sup", &InlineHtmlState::superscript}, {"sub", &InlineHtmlState::subscript},
  };
  // Synonyms share a counter, so <b> closed by </strong> balances. Nesting is counted: bold lasts
  // until as many closing tags as opening ones have come.
  for (const Counter& c : kCounters) {
    if (name == c.name) {
      bump(this->*c.field, closing);
      return 1;
    }
  }
  if (name == "br") return 0;
  if (name == "span" || name == "font") {
    const std::string_view whole = ascii::trim(tag);
    const bool self_closing = whole.size() >= 2 && whole.substr(whole.size() - 2) == "/>";
    if (closing) {
      if (span_overflow > 0) {
        --span_overflow;
      } else {
        for (size_t i = span_styles.size(); i-- > 0;) {
          if (span_styles[i].element == name) {
            span_styles.resize(i);
            break;
          }
        }
      }
    } else if (!self_closing) {
      // Past 64 open entries only a count is kept. The 65th open span sets it to 1 and has no
      // effect on style, and the next closing tag takes the count back to 0 without removing a
      // styled entry.
      if (span_overflow == 0 && span_styles.size() < kMaxOpen) {
        size_t first = 0;
        while (first < tag.size() && std::isspace(static_cast<unsigned char>(tag[first]))) ++first;
        if (auto parsed = syntax::parse_html_tag(tag, first)) span_styles.push_back(span_style_of(*parsed));
      } else {
        saturating_inc(span_overflow);
      }
    }
    return 1;
  }
  return 2;
}

// Lays the open tags over the base, later steps winning: the code colour gives way to a span's
// colour, and a link's colour overrides both. The base is not changed.
RunStyle InlineHtmlState::run_style(const RunStyle& base) const {
  RunStyle r = base;
  if (strong > 0) r.bold = 1;
  if (emphasis > 0) r.italic = 1;
  if (strike > 0) r.strikethrough = 1;
  if (underline > 0) r.underline = 1;
  // Code, links and overflowed language scopes turn hyphenation off whatever the language.
  // Otherwise the innermost scope decides, but it cannot lift a ban the base already has.
  if (code > 0 || link > 0 || lang_overflow > 0) r.no_hyphens = 1;
  else if (!lang_scopes.empty()) r.no_hyphens = static_cast<uint8_t>(base.no_hyphens | lang_scopes.back().not_english);
  if (code > 0) {
    r.monospace = 1;
    r.code = 1;
    r.color = layout::token_color(layout::TextToken::AccentStrong);
  }
  if (mark > 0) r.highlight = 1;
  // Runs from outermost to innermost, so the innermost span that sets a property wins.
  for (const SpanStyle& s : span_styles) {
    if (s.font_family) r.font_family = std::make_shared<const std::string>(*s.font_family);
    if (s.color) r.color = *s.color;
    if (s.background_kind == SpanStyle::Background::Token) {
      // Shifted by 2 because 0 means no highlight and 1 a mark: palette index 3 is stored as 5. A
      // span background replaces a mark, whichever of the two was opened first.
      r.highlight = static_cast<uint8_t>(s.background + 2);
      r.background_explicit = 0;
    } else if (s.background_kind == SpanStyle::Background::Explicit) {
      r.highlight = 0;
      r.background_explicit = 1;
      r.background_color = s.background;
    }
    if (s.size_scale != 0) r.size_scale = s.size_scale;
  }
  // The shift holds one value, so superscript wins when both are open.
  if (superscript > 0) r.baseline_shift = 1;
  else if (subscript > 0) r.baseline_shift = -1;
  if (link > 0) {
    r.color = layout::token_color(layout::TextToken::Link);
    r.underline = 1;
  }
  return r;
}

void InlineHtmlState::consume_markup(std::string_view text, uint64_t& p, uint64_t e) {
  // The end is clamped to the text, and searches for "<" and "-->" stop there, so markup beyond
  // the range is not applied.
  e = std::min<uint64_t>(e, text.size());
  while (p < e) {
    const size_t c = text.substr(0, e).find('<', p);
    if (c == std::string_view::npos) {
      p = e;
      return;
    }
    if (text.substr(c, 4) == "<!--") {
      const size_t close = text.substr(0, e).find("-->", c + 4);
      // A comment not closed within the range swallows the rest of it, and tags inside a comment
      // have no effect.
      p = close == std::string_view::npos ? e : close + 3;
      continue;
    }
    auto tag = syntax::parse_html_tag(text, c);
    if (tag && tag->end <= e) {
      apply_tag(text.substr(c, tag->end - c));
      p = tag->end;
    } else {
      // A "<" that starts no tag, or one whose tag runs past the end, is stepped over by one byte,
      // so the loop keeps advancing.
      p = c + 1;
    }
  }
}

// Runs merge when style and position allow; spans do not, as each piece has its own source. "ab"
// pushed at source 10 on empty text gives the span 0..2 over source 10..12 when verbatim, else
// over 10..11 until widen_last_span extends it.
void InlineText::push_text(std::string_view piece, const RunStyle& style, uint64_t source, bool verbatim) {
  const uint64_t n = piece.size();
  if (n == 0) return;
  const uint64_t l = text.size();
  text.append(piece);
  if (!runs.empty() && runs.back().end == l && runs.back().style == style) runs.back().end = l + n;
  else runs.push_back({l, l + n, style});
  spans.push_back({l, l + n, source, verbatim ? source + n : source + 1, verbatim});
}

void InlineText::push_unmapped(std::string_view piece, const RunStyle& style) {
  const uint64_t l = text.size();
  if (piece.empty()) return;
  text.append(piece);
  if (!runs.empty() && runs.back().end == l && runs.back().style == style) runs.back().end = l + piece.size();
  else runs.push_back({l, l + piece.size(), style});
}

void InlineText::push_object(InlineObject object, RunStyle style, uint64_t source) {
  if (object.kind == InlineObjectFlag::Image) style.underline = 0;
  // Must be read before push_text appends, so that it points at the object's own character.
  object.text_offset = text.size();
  push_text(kObjectReplacement, style, source, false);
  object_list.push_back(std::move(object));
}

// The draft replaces the stored comment only when the edited range matches this one at both ends;
// other comments keep their own text.
void InlineText::push_comment_chip(const std::string& comment, uint64_t start, uint64_t end, float font_size,
                                   const RenderOptions& options, RenderWindow& window) {
  const bool editing = options.comment_draft_text && start == options.comment_draft_start &&
                       end == options.comment_draft_end;
  push_object(comment_chip(editing ? *options.comment_draft_text : comment, options.empty_comment_text, editing,
                           font_size, options.zoom, window),
              RunStyle{}, start);
  widen_last_span(end);
}

// Acts on whichever span is last, so it has to follow the push it belongs to directly. The maximum
// keeps an end before the start from turning the range around.
void InlineText::widen_last_span(uint64_t source_end) {
  if (!spans.empty()) spans.back().source_end = std::max(source_end, spans.back().source_start);
}

// Returns false and adds nothing unless [a, b) is the formula being edited, so the caller can go
// on to draw the formula.
bool InlineText::push_formula_draft(uint64_t a, uint64_t b, float fs, float w, const RenderOptions& options) {
  if (a != options.formula_draft_start || b != options.formula_draft_end || !options.formula_draft_text) return false;
  const std::string& draft = *options.formula_draft_text;
  size_t c = 0;
  // Counts code points, not bytes, and stops at 64. At size 14 and zoom 1 that already gives 20 +
  // 0.65 * 14 * 64 = 602, above the 480 cap, so a longer draft would change nothing.
  for (size_t i = 0; i < draft.size() && c < 64;) {
    size_t len = 1;
    layout::utf8::decode(draft, i, &len);
    i += len;
    ++c;
  }
  const float z = options.zoom;
  InlineObject slot;
  slot.kind = InlineObjectFlag::EditorSlot;
  // The slot grows with the draft between a minimum and the room available. At zoom 1, size 14 and
  // w = 320, 3 characters give 47 and are raised to 72, 10 give 111, and 40 give 384 and are cut
  // to 320.
  slot.width = std::min(480.0f * z, std::min(std::max(w, 32.0f), std::max(72.0f * z, 20.0f * z + 0.65f * fs * c)));
  slot.ascent = 1.2f * fs;
  slot.descent = 0.35f * fs;
  push_object(std::move(slot), RunStyle{}, a);
  widen_last_span(b);
  return true;
}

void InlineText::push_inline_atom(const kova::InlineObject& atom, uint64_t a, uint64_t b, const RunStyle& s,
                                  const RenderOptions& options, RenderWindow& window) {
  const float z = options.zoom;
  auto label = [&](const std::string& t, const RunStyle& style) { push_text(t, style, a, false); };
  if (const auto* comment = std::get_if<inline_object::Comment>(&atom)) {
    const bool editing = a == options.comment_draft_start && b == options.comment_draft_end &&
                         options.comment_draft_text.has_value();
    std::string text = editing ? *options.comment_draft_text : comment->text;
    // The placeholder stands in only when not editing; a blank draft stays blank.
    if (!editing && syntax::is_blank(text)) text = options.empty_comment_text;
    const float f = 14.0f * z * 0.9f;
    // Limits follow the text size f: at zoom 1 f is 12.6, so a chip gets at most 0.6 * 12.6 * 34 =
    // 257 and an edited one 484, less in a narrow viewport.
    const float limit = editing ? std::min(0.84f * window.viewport_width, std::min(640.0f * z, 0.6f * f * 64))
                                : std::min(0.72f * window.viewport_width, 0.6f * f * 34);
    const comments::LayoutContext ctx{window.viewport_width, window.text_system};
    push_object(chip_object(comments::layout_comment(text, editing, f, z, limit, ctx)), RunStyle{}, a);
  } else if (const auto* math = std::get_if<inline_object::MathInline>(&atom)) {
    // Returns at once because the draft call has already widened its span.
    if (push_formula_draft(a, b, 14.0f * z, 320.0f * z, options)) return;
    const EmbedLookup e = options.lookup_embed({0, false}, math->tex);
    if (e.state == EmbedLookup::State::Ready && e.height > 0) {
      // Scales tall formulas down to 28.21 times the zoom but enlarges none: at zoom 1 a height of
      // 56.42 gives 0.5, a height of 20 gives 1. The height test above guards the division.
      push_object(embed_object(e, std::min(z * 21.7f * 1.3f / e.height, 1.0f)), s, a);
    } else {
      RunStyle t = s;
      t.color = layout::token_color(layout::TextToken::Accent);
      // Until the formula is ready its TeX source stands in the text, in the accent colour.
      label(math->tex, t);
    }
  } else if (const auto* note = std::get_if<inline_object::FootnoteRef>(&atom)) {
    RunStyle t = s;
    t.color = layout::token_color(layout::TextToken::Link);
    t.baseline_shift = 1;
    t.reference = 1;
    label(note->id, t);
  } else if (const auto* image = std::get_if<inline_object::Image>(&atom)) {
    std::optional<LocalizedMessage> status;
    bool placed = false;
    if (auto source = images::resolve_image_source(image->src, options.document_folder)) {
      // Remote pictures are neither asked for nor fetched unless allowed.
      const bool asked = !source->is_remote() || options.allow_remote_images;
      std::optional<ImageSize> size = asked && options.image_lookup ? options.image_lookup(*source) : std::nullopt;
      if (asked && options.image_status) status = options.image_status(*source);
      // Both sizes must be positive, as the ascent below divides by the width. An unresolved
      // source or unknown size leads to the label instead.
      if (size && size->width > 0 && size->height > 0) {
        InlineObject o;
        o.kind = InlineObjectFlag::Image;
        o.source = *source;
        if (image->width && image->width->unit == ImageWidth::Unit::Px) {
          o.width = image->width->value * z;
          o.size_value = image->width->value * z;
        } else {
          // A percentage cannot be worked out here, so the natural width stands in and size_value
          // carries the percentage along.
          o.width = size->width * z;
          o.percent = image->width ? 1 : 0;
          o.size_value = image->width ? image->width->value : 0;
        }
        // Keeps the aspect ratio: a 400 by 200 picture set to 100 px at zoom 2 is 200 wide and 100
        // high.
        o.ascent = size->height * o.width / size->width;
        push_object(std::move(o), s, a);
        placed = true;
      }
    }
    if (!placed) {
      // The image stands as its label in the page's language, the failure before it in the
      // image layer's words.
      const std::string text = page_text(options, "render.imageLabel", {{"alt", image->alt}});
      label(status ? page_text(options, "render.imageStatus",
                               {{"status", i18n::message_text(options.language, *status)}, {"alt", text}})
                   : text,
            s);
    }
  }
  // Labels and objects were pushed as one source unit at a; this stretches them over the atom's
  // whole range up to b.
  widen_last_span(b);
}

// ready.height includes the depth, so the ascent is what remains above the baseline: height 30 and
// depth 10 at scale 0.5 give 10 and 5.
InlineObject embed_object(const EmbedLookup& ready, float scale) {
  InlineObject o;
  o.kind = InlineObjectFlag::Embed;
  o.render_key = ready.render_key;
  o.width = ready.width * scale;
  o.ascent = (ready.height - ready.depth) * scale;
  o.descent = ready.depth * scale;
  return o;
}

InlineObject chip_object(const comments::CommentBlockLayout& box) {
  InlineObject o;
  o.kind = InlineObjectFlag::CommentChip;
  o.chip_layout = box.text;
  o.font_size = box.font_size;
  o.zoom = box.scale;
  o.width = box.width;
  o.ascent = box.ascent;
  o.descent = box.descent;
  return o;
}

// Written with six decimals, as in "14.000000 1.000000", so finer differences do not survive the
// trip through chip_sizes.
std::string chip_payload(float font_size, float scale) {
  return std::to_string(font_size) + " " + std::to_string(scale);
}

// The second number is read from where the first stopped. A missing, zero or negative scale
// becomes 1, so text without numbers gives {0, 1}.
std::pair<float, float> chip_sizes(const std::string& payload) {
  char* end = nullptr;
  const float f = std::strtof(payload.c_str(), &end);
  const float s = std::strtof(end, nullptr);
  return {f, s > 0 ? s : 1.0f};
}

InlineObject comment_chip(const std::string& text, const std::string& placeholder, bool editing, float font_size,
                          float zoom, RenderWindow& window) {
  const comments::LayoutContext ctx{window.viewport_width, window.text_system};
  return chip_object(comments::layout_block(text, placeholder, editing, font_size, zoom, ctx));
}

}  // namespace kova::markdown_render
