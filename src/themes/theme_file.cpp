// The theme file form: reading within the budget, validation against a built-in base,
// token value syntax, the user theme budgets and the accessors of validated tokens.
#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "common/utf8_char.h"
#include "app/fonts.h"
#include "platform/files.h"
#include "records/api.h"
#include "app/settings.h"
#include "themes/catalog.h"
#include "common/ascii.h"
#include "common/white_space.h"
#include "themes/text_rules.h"
#include "themes/theme_messages.h"

namespace kova {

namespace {

using Json = nlohmann::ordered_json;
constexpr auto trim_unicode = white_space::trim;

using theme_messages::msg;
using theme_messages::raw;

// Prints the message and aborts the process. The checked_ accessors end here when a stored token
// is absent or no longer parses.
[[noreturn]] void broken_invariant(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// The result points into `object`, so it lives no longer than the parsed document. Null means the
// key is absent; a key holding JSON null gives a real pointer and fails the caller's type check
// instead.
const Json* member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The pieces are trimmed views into `inner`, one more than there are commas. Empty pieces are
// kept, so "1,2,3," gives four and fails a count check for three.
std::vector<std::string_view> split_args(std::string_view inner) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t comma = inner.find(',', start);
    parts.push_back(trim_unicode(inner.substr(start, comma == std::string_view::npos ? inner.npos : comma - start)));
    if (comma == std::string_view::npos) return parts;
    start = comma + 1;
  }
}

// Both bounds are inclusive and are tested in double, before the value is narrowed to float.
std::optional<float> fraction(std::string_view text, double lo, double hi) {
  auto v = text_rules::parse_decimal(text);
  if (!v || *v < lo || *v > hi) return std::nullopt;
  return static_cast<float>(*v);
}

// The percent sign is required: "50%" gives 0.5, plain "50" gives nothing. Values outside 0 to 100
// are refused, not clamped.
std::optional<float> percent(std::string_view text) {
  if (!text.ends_with('%')) return std::nullopt;
  auto v = fraction(text.substr(0, text.size() - 1), 0, 100);
  if (!v) return std::nullopt;
  return *v / 100.0f;
}

// The gate for token values of both kinds, ahead of the kind's own parser: 1 to 256 bytes, no
// control characters and none of the listed punctuation.
bool common_rule(std::string_view v) {
  if (v.empty() || v.size() > 256 || text_rules::has_control(v)) return false;
  return v.find_first_of("!;@{}") == std::string_view::npos;
}

// Checks the shape only, not whether the language exists: 2 or 3 ASCII letters, then any number of
// parts of 2 to 8 letters or digits, joined by single dashes. "zh-Hans-CN" passes; "en_US" fails
// as one part of 5 characters, and "en-" fails on its empty last part.
bool is_locale_tag(std::string_view tag) {
  size_t start = 0;
  bool first = true;
  for (;;) {
    size_t dash = tag.find('-', start);
    std::string_view part = tag.substr(start, dash == tag.npos ? tag.npos : dash - start);
    const size_t lo = first ? 2 : 2, hi = first ? 3 : 8;
    if (part.size() < lo || part.size() > hi) return false;
    for (char c : part) {
      const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      const bool digit = c >= '0' && c <= '9';
      if (!letter && !(digit && !first)) return false;
    }
    if (dash == tag.npos) return true;
    first = false;
    start = dash + 1;
  }
}

bool one_of(std::string_view v, std::initializer_list<std::string_view> choices) {
  for (auto c : choices) {
    if (v == c) return true;
  }
  return false;
}

}  // namespace

// ---- token values ---------------------------------------------------------------------

std::optional<color::Hsla> ThemeCatalog::parse_color(std::string_view text) {
  // Keywords and function names match exactly, so "White" and "RGB(1,2,3)" are both refused.
  if (text == "white") return color::hsla_from_hex(0xFFFFFF);
  if (text == "black") return color::hsla_from_hex(0x000000);
  if (text == "transparent") return color::Hsla{0, 0, 0, 0};
  if (text.starts_with('#')) {
    std::string digits(text.substr(1));
    if (digits.size() == 3 || digits.size() == 4) digits = theme_color::double_hex_digits(digits);
    // Short forms have been through double_hex_digits by now, so only full-length values remain
    // valid; 5 or 7 digits stop here.
    if (digits.size() != 6 && digits.size() != 8) return std::nullopt;
    // Each digit is checked because strtoul would skip leading spaces, take a sign or "0x", and
    // stop quietly at a bad character. At most eight hex digits also means the value fits 32 bits.
    for (char c : digits) {
      if (!is_hex(c)) return std::nullopt;
    }
    const uint32_t v = static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
    return digits.size() == 6 ? color::hsla_from_hex(v) : color::hsla_from_hex8(v);
  }
  const size_t open = text.find('(');
  // Once this passes, a ')' ends the text somewhere after the '(', so the length `size - open - 2`
  // below cannot wrap: "rgb()" gives 5 - 3 - 2 = 0.
  if (open == text.npos || open + 1 == text.size() || !text.ends_with(')')) return std::nullopt;
  const std::string_view name = text.substr(0, open);
  const auto parts = split_args(text.substr(open + 1, text.size() - open - 2));
  // The trailing 'a' of the name fixes the number of arguments, so "rgb" with an alpha or "rgba"
  // without one is refused. An unknown name can get past this test and is turned down at the end.
  const bool with_alpha = name.ends_with('a');
  if (parts.size() != (with_alpha ? 4u : 3u)) return std::nullopt;
  float alpha = 1.0f;
  if (with_alpha) {
    auto a = fraction(parts[3], 0, 1);
    if (!a) return std::nullopt;
    alpha = *a;
  }
  if (name == "rgb" || name == "rgba") {
    float channels[3];
    for (int i = 0; i < 3; ++i) {
      auto v = text_rules::parse_decimal(parts[i]);
      if (!v || *v < 0 || *v > 255) return std::nullopt;
      // Fractional channels are rounded to a whole byte first: 127.5 becomes 128 and is passed on
      // as 128/255.
      channels[i] = static_cast<float>(std::round(*v)) / 255.0f;
    }
    // Alpha is rounded to a byte as well: 0.5 gives 127.5, then 128, so about 0.502. The hsl
    // branch below keeps alpha unrounded.
    const float byte_alpha = static_cast<float>(std::lround(alpha * 255.0f)) / 255.0f;
    return color::hsla_from_rgba({channels[0], channels[1], channels[2], byte_alpha});
  }
  if (name == "hsl" || name == "hsla") {
    auto hue = text_rules::parse_decimal(parts[0]);
    auto s = percent(parts[1]);
    auto l = percent(parts[2]);
    if (!hue || !s || !l) return std::nullopt;
    // fmod keeps the sign of its input, so a negative hue needs one more turn: -30 stays -30,
    // becomes 330 and is stored as 330/360, about 0.917. A hue of 720 wraps to 0.
    double h = std::fmod(*hue, 360.0);
    if (h < 0) h += 360.0;
    auto c01 = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
    return color::Hsla{c01(static_cast<float>(h / 360.0)), c01(*s), c01(*l), c01(alpha)};
  }
  return std::nullopt;
}

// Lengths come back in pixels, with a rem fixed at 16: "12px" is 12 and "1.5rem" is 24. Only the
// exact text "0" may go without a unit.
std::optional<float> ThemeCatalog::parse_length(std::string_view text) {
  if (text.size() == 1) return text == "0" ? std::optional<float>(0.0f) : std::nullopt;
  double scale = 0;
  std::string_view number;
  if (text.ends_with("px")) {
    scale = 1;
    number = text.substr(0, text.size() - 2);
  } else if (text.size() >= 3 && text.ends_with("rem")) {
    scale = 16;
    number = text.substr(0, text.size() - 3);
  } else {
    return std::nullopt;
  }
  auto v = text_rules::parse_decimal(number);
  if (!v) return std::nullopt;
  const double px = *v * scale;
  // The test is written as !(px >= 0) so that it refuses NaN along with negative values.
  if (!(px >= 0) || !std::isfinite(px)) return std::nullopt;
  return static_cast<float>(px);
}

// Reads "x y blur colour". Each length ends at exactly one space, since a double space leaves an
// empty part that parse_length refuses. The rest is the colour and may hold spaces itself, as in
// "0 4px 12px rgba(0, 0, 0, 0.2)".
std::optional<color::BoxShadow> ThemeCatalog::parse_shadow(std::string_view text) {
  std::string_view parts[3];
  for (auto& part : parts) {
    const size_t space = text.find(' ');
    if (space == text.npos) return std::nullopt;
    part = text.substr(0, space);
    text.remove_prefix(space + 1);
  }
  auto x = parse_length(parts[0]);
  auto y = parse_length(parts[1]);
  auto blur = parse_length(parts[2]);
  // Negative offsets have already failed in parse_length, so only the upper limits are tested
  // here.
  if (!x || !y || !blur || *x > 64 || *y > 64 || *blur > 96) return std::nullopt;
  auto c = parse_color(text);
  if (!c) return std::nullopt;
  return color::BoxShadow{*c, *x, *y, *blur, 0};
}

bool ThemeCatalog::token_value_ok(std::string_view name, std::string_view value, TokenKind kind) {
  if (!common_rule(value)) return false;
  if (kind == TokenKind::Color) return parse_color(value).has_value();
  // For style tokens the start of the name picks the syntax. A new token that begins with neither
  // prefix is read as a length.
  if (name.starts_with("font")) return fonts::parse_family_list(value).has_value();
  if (name.starts_with("shadow")) return parse_shadow(value).has_value();
  auto px = parse_length(value);
  // "999px" is therefore valid for radiusPill but too long for other length tokens.
  return px && *px <= (name == "radiusPill" ? 1000.0f : 128.0f);
}

// ---- accessors --------------------------------------------------------------------------

color::Hsla ThemeCatalog::checked_color(const records::Variant& variant, std::string_view token) {
  // The stored text is parsed again on each call. A missing or unreadable token ends the process,
  // so ask only for tokens known to be present and valid.
  auto it = variant.tokens.find(std::string(token));
  if (it == variant.tokens.end()) broken_invariant("已校验主题颜色");
  auto c = parse_color(it->second);
  if (!c) broken_invariant("已校验主题颜色");
  return *c;
}

// Looks in `style_tokens`, not `tokens`, and returns pixels; it aborts under the same conditions
// as checked_color.
float ThemeCatalog::checked_length(const records::Variant& variant, std::string_view token) {
  auto it = variant.style_tokens.find(std::string(token));
  if (it == variant.style_tokens.end()) broken_invariant("已校验主题长度");
  auto v = parse_length(it->second);
  if (!v) broken_invariant("已校验主题长度");
  return *v;
}

color::BoxShadow ThemeCatalog::checked_shadow(const records::Variant& variant, std::string_view token) {
  auto it = variant.style_tokens.find(std::string(token));
  if (it == variant.style_tokens.end()) broken_invariant("已校验主题阴影");
  auto v = parse_shadow(it->second);
  if (!v) broken_invariant("已校验主题阴影");
  return *v;
}

// Keeps the theme's order of preference and its spelling of each family, and drops those not in
// `available`; case is ignored for ASCII letters only. Unlike the checked_ accessors, a missing or
// unreadable token gives an empty list.
std::vector<std::string> theme::lookup_token(const records::Variant& variant, std::string_view token,
                                             const std::vector<std::string>& available) {
  std::vector<std::string> out;
  auto it = variant.style_tokens.find(std::string(token));
  if (it == variant.style_tokens.end()) return out;
  auto names = fonts::parse_family_list(it->second);
  if (!names) return out;
  for (const auto& name : *names) {
    for (const auto& installed : available) {
      if (ascii::iequal(name, installed)) {
        out.push_back(name);
        // One match is enough: without the break, installed names that differ only in case would
        // add the family twice.
        break;
      }
    }
  }
  return out;
}

// ---- files ------------------------------------------------------------------------------

bool ThemeCatalog::is_user_id(std::string_view id) {
  // Six is the prefix plus one character. What follows must be non-empty runs of lowercase letters
  // or digits joined by single dashes: "user-my-theme2" passes, while "user-a--b" and "user-Ab"
  // fail.
  if (id.size() < 6 || id.size() > 64 || !id.starts_with("user-")) return false;
  std::string_view rest = id.substr(5);
  size_t start = 0;
  for (;;) {
    size_t dash = rest.find('-', start);
    std::string_view part = rest.substr(start, dash == rest.npos ? rest.npos : dash - start);
    if (part.empty()) return false;
    for (char c : part) {
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    if (dash == rest.npos) return true;
    start = dash + 1;
  }
}

ThemeResult<std::string> ThemeCatalog::read_theme_file(const std::filesystem::path& path) {
  // A link is not followed and nothing but a regular file is read: a FIFO or device
  // would block the reader or never end.
  struct stat own;
  // A failed lstat is not reported here; the open that follows meets the same problem and supplies
  // the error text.
  if (::lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) return msg("theme.regularFile");
  // O_NONBLOCK lets the open of a FIFO return instead of waiting for a writer. O_NOFOLLOW catches
  // a link put in place after the lstat, which then shows up as ELOOP.
  auto fd = platform::open_file(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
  if (!fd) {
    if (fd.error().code == ELOOP) return msg("theme.regularFile");
    return raw(fd.error().message);
  }
  // The type is taken from the open descriptor, not the path, so it describes the very file that
  // is read next.
  auto id = platform::file_identity(fd->get());
  if (!id) return raw(id.error().message);
  if (!S_ISREG(id->mode)) return msg("theme.regularFile");
  // Asking for one byte more than the budget tells a file that is too large from one that fills
  // the budget exactly.
  auto bytes = platform::read_up_to(fd->get(), kThemeFileBudget + 1);
  if (!bytes) return raw(bytes.error().message);
  if (bytes->size() > kThemeFileBudget) return msg("theme.fileBudget");
  if (!utf8::is_valid(*bytes)) return msg("theme.encoding");
  std::string_view text = *bytes;
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return std::string(text);
}

// The fallback serves only an absent member; a present but invalid value is an error. Both go
// through the same checks after trimming: 1 to 80 characters and no control characters.
ThemeResult<std::string> ThemeCatalog::metadata_string(const Json* value, std::string_view fallback) {
  std::string_view text = fallback;
  if (value) {
    if (!value->is_string()) return msg("theme.metadataString");
    text = value->get_ref<const std::string&>();
  }
  text = trim_unicode(text);
  if (text.empty() || text_rules::char_count(text) > 80 || text_rules::has_control(text)) {
    return msg("theme.metadata");
  }
  return std::string(text);
}

// `target` arrives filled with the base's tokens, and its keys are the names allowed: a file can
// change a value but cannot add a token, and what it omits stays inherited. An error can leave
// `target` partly changed, which is harmless because the caller then discards its whole copy.
std::optional<LocalizedMessage> ThemeCatalog::validate_tokens(std::map<std::string, std::string>& target,
                                                              const Json* value, TokenKind kind) {
  if (!value) return std::nullopt;
  if (!value->is_object()) return msg("theme.tokensObject");
  for (auto it = value->begin(); it != value->end(); ++it) {
    const std::string& name = it.key();
    auto slot = target.find(name);
    if (slot == target.end()) return msg("theme.tokenUnknown").with_arg("name", name);
    if (!it->is_string()) return msg("theme.tokenString").with_arg("name", name);
    std::string_view v = trim_unicode(it->get_ref<const std::string&>());
    if (!token_value_ok(name, v, kind)) return msg("theme.tokenInvalid").with_arg("name", name);
    slot->second = std::string(v);
  }
  return std::nullopt;
}

// Overlays the file on a copy of a built-in theme and stops at the first error. Only
// schemaVersion, id and localizedNames are required; the rest comes from the base or from
// defaults, and members not looked up here are ignored.
ThemeResult<ColorTheme> ThemeCatalog::parse_theme_file(std::string_view text, const ThemeList& bases) {
  auto parsed = records::parse_value(text);
  if (!parsed) return msg("theme.json").with_arg("error", parsed.message());
  const Json& root = *parsed;
  if (!root.is_object()) return msg("theme.object");
  const Json* schema = member(root, "schemaVersion");
  // The type test must come first, as get would throw on a string. It also refuses 1.0, which JSON
  // parsing stores as a float.
  if (!schema || !schema->is_number_integer() || schema->get<int64_t>() != 1) return msg("theme.schema");
  const Json* id = member(root, "id");
  if (!id || !id->is_string()) return msg("theme.idMissing");
  const std::string& id_text = id->get_ref<const std::string&>();
  if (!is_user_id(id_text)) return msg("theme.id");
  // This default covers an absent baseThemeId only; an id that is not found among the built-in
  // themes is an error.
  std::string base_id = "kova-default";
  if (const Json* base = member(root, "baseThemeId")) {
    if (!base->is_string()) return msg("theme.baseString");
    base_id = base->get<std::string>();
  }
  SharedTheme base = records::find_builtin_theme(bases, base_id);
  if (!base) return msg("theme.baseBuiltin");

  ColorTheme copy = *base;
  copy.id = id_text;
  auto author = metadata_string(member(root, "author"), "User");
  if (!author) return std::move(author).error();
  copy.author = *author;
  auto version = metadata_string(member(root, "version"), "1.0.0");
  if (!version) return std::move(version).error();
  copy.version = *version;
  auto profile = metadata_string(member(root, "styleProfile"), base->style_profile);
  if (!profile) return std::move(profile).error();
  // Tested after the fallback is applied, so a profile inherited from the base must be in this
  // list too.
  if (!one_of(*profile, {"modern", "paper", "classic"})) return msg("theme.profile");
  copy.style_profile = *profile;

  const Json* names = member(root, "localizedNames");
  if (!names || !names->is_object()) return msg("theme.namesObject");
  if (names->empty() || names->size() > 16) return msg("theme.namesCount");
  // Names are replaced, not merged: none of the base's names survive, so the new theme cannot show
  // up under the base's name.
  copy.localized_names.clear();
  for (auto it = names->begin(); it != names->end(); ++it) {
    if (!is_locale_tag(it.key())) return msg("theme.locale");
    auto name = metadata_string(&*it, "");
    if (!name) return std::move(name).error();
    copy.localized_names[it.key()] = *name;
  }

  const Json* variants = member(root, "variants");
  if (!variants) return copy;
  if (!variants->is_object()) return msg("theme.variantsObject");
  for (auto it = variants->begin(); it != variants->end(); ++it) {
    // The base decides which schemes exist; a file may restyle them but not add one.
    auto slot = copy.variants.find(it.key());
    if (slot == copy.variants.end()) return msg("theme.schemes");
    if (!it->is_object()) return msg("theme.variantObject");
    records::Variant& variant = slot->second;
    if (auto e = validate_tokens(variant.tokens, member(*it, "tokens"), TokenKind::Color)) return *e;
    if (auto e = validate_tokens(variant.style_tokens, member(*it, "styleTokens"), TokenKind::Style)) return *e;
    // The fallback is the value already in the copy, so leaving the member out keeps the base's
    // choice.
    auto shiki = metadata_string(member(*it, "shikiTheme"), variant.shiki_theme);
    if (!shiki) return std::move(shiki).error();
    if (!one_of(*shiki, {"github-light", "github-dark", "gruvbox-light-medium", "gruvbox-dark-medium"})) {
      return msg("theme.highlight");
    }
    variant.shiki_theme = *shiki;
    const Json* mermaid = member(*it, "mermaid");
    // Mermaid settings are the last step for a variant, so skipping the rest of the loop body
    // loses nothing.
    if (!mermaid) continue;
    if (!mermaid->is_object()) return msg("theme.mermaidObject");
    auto diagram = metadata_string(member(*mermaid, "theme"), variant.mermaid.theme);
    if (!diagram) return std::move(diagram).error();
    if (!one_of(*diagram, {"default", "dark", "base"})) return msg("theme.mermaid");
    variant.mermaid.theme = *diagram;
  }
  return copy;
}

ThemeResult<uint64_t> ThemeCatalog::check_budgets(const ThemeList& themes, const ColorTheme& candidate) {
  size_t count = 0;
  uint64_t total = records::color_theme_json_size(candidate);
  for (const auto& t : themes) {
    // A stored theme with the candidate's id is left out because the candidate would take its
    // place; counting both would make an update fail near the limit. Themes without the "user-"
    // prefix use no budget.
    if (!t || !t->id.starts_with("user-") || t->id == candidate.id) continue;
    ++count;
    total += records::color_theme_json_size(*t);
  }
  // `count` leaves out the candidate, hence >=: with a budget of N, N - 1 other themes leave room
  // for it and N do not. `total` does include the candidate, so it may equal its budget.
  if (count >= kUserThemeCountBudget) return msg("theme.countBudget");
  if (total > kUserThemeTotalBudget) return msg("theme.totalBudget");
  return total;
}

ThemeResult<std::filesystem::path> ThemeCatalog::themes_directory() {
  auto config = settings::config_path();
  // A bare file name has no parent, and joining "themes" to an empty path would point into the
  // working directory.
  if (!config || !config->has_parent_path() || config->parent_path().empty()) return msg("theme.directory");
  return config->parent_path() / "themes";
}

// Returns the theme itself, or the first one when the stored id matches none. The catalogue must
// therefore hold at least one theme, and no null entries.
SharedTheme ThemeCatalog::selected_id(const ThemeCatalog& catalog, const Settings& settings) {
  const std::string id = settings.string_value("colorThemeId");
  for (const auto& t : catalog.themes) {
    if (t->id == id) return t;
  }
  return catalog.themes.front();
}

}  // namespace kova
