// Font families: which family, fallbacks, weight and style every piece of text is
// drawn or exported with. The families come from the settings, KOVA_TEXT_FONT and
// the active theme, held in a process-wide cache of two parts, each behind its own
// read-write lock; the family names resolve to font files through fontconfig, with
// the program's own aliases loaded so that the Windows family names the themes and
// defaults use find their Linux counterparts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QFont;

namespace kova::fonts {

enum class FontRole : uint8_t {
  Document = 0,   // document text, previews, exports, text fields in their default mode
  Monospace = 1,  // interface texts set in the monospace family
  Code = 2,       // code blocks, code toolbars, exported code
};

enum class FontStyle : uint8_t { Normal, Italic };

struct Font {
  std::string family;
  std::vector<std::string> features;   // always empty here
  std::vector<std::string> fallbacks;  // in order
  float weight = 400.0f;
  FontStyle style = FontStyle::Normal;

  bool operator==(const Font&) const = default;
};

// The interface family: the first name of the theme's interface list, else "Segoe UI".
std::string ui_font_family();

// Stores the settings families (each trimmed of Unicode whitespace). Called by the
// settings store after every load and every change. Stores nothing when the lock is poisoned.
void set_text_families(std::string_view document, std::string_view monospace);

// Replaces the theme families (interface, document, monospace lists). Called by the
// theme resolution with the parsed "fontUi", "fontDocument" and "fontMono" tokens.
void set_theme_families(std::vector<std::string> ui, std::vector<std::string> document,
                        std::vector<std::string> monospace);

// The font of a role; callable from any thread, never fails.
Font resolve_font(FontRole role, bool bold, bool italic);

// The Qt font for a resolved font: the family then its fallbacks, weight and style.
QFont qt_font(const Font& font, double pixel_size);

// Parses a theme font token: at most 12 comma-separated names, each trimmed of
// whitespace and then of straight quotes, made of letters, digits, space, "-", "." and "_".
std::optional<std::vector<std::string>> parse_family_list(std::string_view text);

// The installed code family: "Consolas" until resolve_installed_code_family() has run.
std::string installed_code_family();
// Chooses, once per process, the first installed of "Cascadia Code", "JetBrains Mono"
// and "Consolas" (whole names, ASCII case ignored), else the system's monospace family.
std::string resolve_installed_code_family();
// The choice itself over a list of installed family names.
std::string choose_code_family(const std::vector<std::string>& installed);
// The first installed of the three preferred code families, or nothing.
std::optional<std::string> find_code_family(const std::vector<std::string>& installed);
// The preferred family when one is installed, else the monospace match's family (never
// the document font), else "Consolas".
std::string pick_code_family(const std::vector<std::string>& installed,
                             const std::function<std::optional<std::string>()>& monospace_match);
// The family of fontconfig's best face for "monospace", or nothing.
std::optional<std::string> monospace_family();

// Loads the program's family aliases into the current fontconfig configuration.
// Idempotent; call before the GUI application creates its font database.
// False when fontconfig refused the file.
bool install_font_aliases();

// A font face found through fontconfig.
struct FaceMatch {
  std::string family;  // the family the face belongs to
  std::string file;
  int index = 0;       // face index inside the file
  // Horizontal shear to draw the face with (x += slant * height above the baseline):
  // non-zero when italic was asked of a family that has no italic or oblique face.
  float slant = 0;
  // Bold was asked of a family whose nearest face is medium or lighter: draw it heavier.
  bool embolden = false;
  bool operator==(const FaceMatch&) const = default;
};

// The slant fontconfig's synthetic-style rule uses for a family without italics.
inline constexpr float kSyntheticSlant = 0.2f;

// The best installed face for a family name (aliases applied), weight and style. A
// request for italic that lands on an upright face comes back with a synthetic slant,
// one for bold that lands on a regular face with `embolden`.
std::optional<FaceMatch> match_face(std::string_view family, float weight, bool italic);
// The best installed face that has the character, for a weight and style; nothing when
// no installed face has it.
std::optional<FaceMatch> match_char(char32_t c, float weight, bool italic);
// The faces for a font's family and then each fallback, without repeats.
std::vector<FaceMatch> match_font(const Font& font);
// Every installed family name, sorted, without repeats; listed once per process.
std::vector<std::string> installed_families();

// Lists every installed font as Qt's font database does, and sorts the fallback lists it makes
// first for these families (text of no particular script, upright), ahead of the application:
// the process's listing and sort keep them.
void presort_fallbacks(const std::vector<std::string>& families);
// The first family fontconfig's substitutions give for `family` (Qt's resolution of an alias).
std::string resolved_family(const std::string& family);
// Makes, ahead of Qt, the substitutions its font engines of `family` ask for their render
// settings at these pixel sizes: for each weight, the pattern Qt builds of the face the weight
// lands on (its family, file and index, the pixel size). The process keeps them.
void presubstitute_engines(const std::string& family, const std::vector<int>& pixel_sizes,
                           const std::vector<int>& weights);

namespace test_hooks {
// fontconfig's own FcFontSort (no charset asked for), behind the process's, which keeps what it
// sorts: (FcConfig*, FcPattern*, trim, FcResult*) -> FcFontSet*.
void* library_font_sort(void* config, void* pattern, int trim, int* result);
// fontconfig's own substitution of a pattern (FcPattern*), in place, for the current
// configuration's pattern rules; what it returns.
int library_substitute(void* pattern);
// The substitutions the process's FcConfigSubstitute keeps.
std::size_t kept_substitutions();
// Drops the kept substitutions.
void forget_substitutions();
// fontconfig's own FcFontList of (FcPattern*, FcObjectSet*) for the current configuration.
void* library_font_list(void* pattern, void* objects);
// The listings the process's FcFontList keeps.
std::size_t kept_listings();
// The sorts the process's FcFontSort keeps.
std::size_t kept_sorts();
// fontconfig's own FcFontMatch, which the process's FcFontMatch (fonts.cpp) calls for every
// pattern but one that names a single installed font's file. Typed loosely so that this header
// needs no fontconfig: (FcConfig*, FcPattern*, FcResult*) -> FcPattern*.
void* library_font_match(void* config, void* pattern, int* result);
enum class Part : uint8_t { Theme, Settings };
// Marks a part's lock as poisoned (as if a writer had failed while holding it) or clears it.
void set_poisoned(Part part, bool poisoned);
// Clears both parts: empty theme lists, no settings families, no poison.
void reset();
}  // namespace test_hooks

}  // namespace kova::fonts
