#include "app/fonts.h"

#include <QFont>
#include <QStringList>

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "assets/embedded_files.h"
#include "common/ascii.h"
#include "common/utf8_char.h"
#include "common/white_space.h"

namespace kova::fonts {
namespace {

using FontMatchFn = FcPattern* (*)(FcConfig*, FcPattern*, FcResult*);

// fontconfig's own FcFontMatch, behind the one this file gives the process.
FontMatchFn fontconfig_font_match() {
  static const FontMatchFn library = reinterpret_cast<FontMatchFn>(dlsym(RTLD_NEXT, "FcFontMatch"));
  return library;
}

// The configuration's two font sets as they stand: what is kept from them holds while this does.
struct SetsStamp {
  FcConfig* config = nullptr;
  FcFontSet* sets[2] = {nullptr, nullptr};
  int counts[2] = {0, 0};
  static SetsStamp of(FcConfig* config) {
    SetsStamp s;
    s.config = config;
    s.sets[0] = FcConfigGetFonts(config, FcSetSystem);
    s.sets[1] = FcConfigGetFonts(config, FcSetApplication);
    for (int i = 0; i < 2; ++i) s.counts[i] = s.sets[i] ? s.sets[i]->nfont : 0;
    return s;
  }
  bool operator==(const SetsStamp& o) const {
    return config == o.config && sets[0] == o.sets[0] && sets[1] == o.sets[1] && counts[0] == o.counts[0] &&
           counts[1] == o.counts[1];
  }
};

// Where each file of the configuration's font sets lies, and whether it holds one font. Made
// again whenever the configuration, its sets or their sizes differ from those it was made from;
// a place it gives is checked against the font found there before it is used.
struct FontsByFile {
  std::mutex mutex;
  SetsStamp stamp;
  std::unordered_map<std::string, std::pair<int, int>> place;  // set, index; index -1: several fonts
};

FontsByFile& fonts_by_file() {
  static auto& index = *new FontsByFile;
  return index;
}

// The one font of the configuration's sets whose file is `file`; null when none or several are.
FcPattern* sole_font_of_file(FcConfig* config, const char* file) {
  auto& index = fonts_by_file();
  std::lock_guard lock(index.mutex);
  const SetsStamp now = SetsStamp::of(config);
  FcFontSet* const* sets = now.sets;
  if (!(index.stamp == now)) {
    index.stamp = now;
    index.place.clear();
    for (int s = 0; s < 2; ++s) {
      for (int i = 0; i < now.counts[s]; ++i) {
        FcChar8* have = nullptr;
        if (FcPatternGetString(sets[s]->fonts[i], FC_FILE, 0, &have) != FcResultMatch) continue;
        auto [it, inserted] = index.place.try_emplace(reinterpret_cast<const char*>(have), s, i);
        if (!inserted) it->second.second = -1;
      }
    }
  }
  const auto it = index.place.find(file);
  if (it == index.place.end() || it->second.second < 0) return nullptr;
  FcPattern* font = sets[it->second.first]->fonts[it->second.second];
  FcChar8* have = nullptr;
  if (FcPatternGetString(font, FC_FILE, 0, &have) != FcResultMatch ||
      std::strcmp(reinterpret_cast<const char*>(have), file) != 0)
    return nullptr;
  return font;
}

// A pattern that names one file (Qt asks so for the render settings of every font engine it
// makes: family, file, index, pixel size): the file ranks first in fontconfig's match, so the
// best font is the one that file holds and the answer is that font prepared for the pattern, as
// fontconfig prepares its best match. Scoring every installed font for it took a good part of
// the first window's build and paint. Any other pattern, and a file that holds several faces,
// goes to fontconfig's match.
FcPattern* match_named_file(FcConfig* config, FcPattern* pattern, FcResult* result) {
  FcChar8* file = nullptr;
  FcChar8* second = nullptr;
  if (!pattern || FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch) return nullptr;
  if (FcPatternGetString(pattern, FC_FILE, 1, &second) == FcResultMatch) return nullptr;
  config = FcConfigReference(config);
  if (!config) return nullptr;
  FcPattern* match = nullptr;
  if (FcPattern* font = sole_font_of_file(config, reinterpret_cast<const char*>(file))) {
    *result = FcResultMatch;
    match = FcFontRenderPrepare(config, pattern, font);
  }
  FcConfigDestroy(config);
  return match;
}

// The configuration whose rules are final (the aliases loaded, no rescans): set once by
// install_font_aliases. Listings, sorts and substitutions are kept only for it, and only from then on.
std::atomic<FcConfig*>& rules_final() {
  static std::atomic<FcConfig*> config{nullptr};
  return config;
}

// The configuration a call for `config` (null: the current one) is answered from when its answers
// may be kept; null when they may not.
FcConfig* keeping_config(FcConfig* config) {
  FcConfig* final_rules = rules_final().load(std::memory_order_acquire);
  if (!final_rules || (config && config != final_rules) || FcConfigGetCurrent() != final_rules) return nullptr;
  return final_rules;
}

using FontSortFn = FcFontSet* (*)(FcConfig*, FcPattern*, FcBool, FcCharSet**, FcResult*);

// fontconfig's own FcFontSort, behind the one this file gives the process.
FontSortFn fontconfig_font_sort() {
  static const FontSortFn library = reinterpret_cast<FontSortFn>(dlsym(RTLD_NEXT, "FcFontSort"));
  return library;
}

// Whether two patterns hold the same objects with the same values of the same types, bound
// alike, in the same order: what a sort's answer depends on.
bool same_pattern(FcPattern* a, FcPattern* b) {
  const int objects = FcPatternObjectCount(a);
  if (objects != FcPatternObjectCount(b)) return false;
  FcPatternIter ia, ib;
  FcPatternIterStart(a, &ia);
  FcPatternIterStart(b, &ib);
  // Both hold `objects` objects: the iterators step together (one past the last stays "valid").
  for (int o = 0; o < objects; ++o) {
    if (o > 0 && (!FcPatternIterNext(a, &ia) || !FcPatternIterNext(b, &ib))) return false;
    if (std::strcmp(FcPatternIterGetObject(a, &ia), FcPatternIterGetObject(b, &ib)) != 0) return false;
    const int n = FcPatternIterValueCount(a, &ia);
    if (n != FcPatternIterValueCount(b, &ib)) return false;
    for (int i = 0; i < n; ++i) {
      FcValue va, vb;
      FcValueBinding ba = FcValueBindingWeak, bb = FcValueBindingWeak;
      if (FcPatternIterGetValue(a, &ia, i, &va, &ba) != FcResultMatch ||
          FcPatternIterGetValue(b, &ib, i, &vb, &bb) != FcResultMatch)
        return false;
      if (va.type != vb.type || ba != bb || !FcValueEqual(va, vb)) return false;
    }
  }
  return true;
}

// A new set of the fonts of `set`: the same fonts, each referenced, as fontconfig's sort answers
// them, or with `copies` copies of them, as a listing's fonts are the caller's own to change.
FcFontSet* fonts_of(const FcFontSet* set, bool copies = false) {
  if (!set) return nullptr;
  FcFontSet* out = FcFontSetCreate();
  if (!out) return nullptr;
  for (int i = 0; i < set->nfont; ++i) {
    FcPattern* font = set->fonts[i];
    if (copies) font = FcPatternDuplicate(font);
    else FcPatternReference(font);
    if (!font || !FcFontSetAdd(out, font)) {
      if (font) FcPatternDestroy(font);
      FcFontSetDestroy(out);
      return nullptr;
    }
  }
  return out;
}

// Answers kept for one configuration's font sets, at most Bound of them, each entry owning what
// it holds (released with release()).
template <class Entry, std::size_t Bound>
struct StampedMemo {
  std::mutex mutex;
  SetsStamp stamp;
  std::vector<Entry> entries;
  static constexpr std::size_t kBound = Bound;
  // Under the lock: what was kept for other font sets goes.
  void follow(FcConfig* config) {
    const SetsStamp now = SetsStamp::of(config);
    if (stamp == now) return;
    for (Entry& e : entries) e.release();
    entries.clear();
    stamp = now;
  }
};

// Fallback lists of a family are a sort of every installed font (about a millisecond for each of
// the first window's few families), and Qt's font database asks for them first on the thread
// that lays out the first window. Sorts asked for without a charset, for the configuration whose
// rules are final, are kept here, by pattern, for as long as its font sets stand, so a sort made
// ahead of the application (presort_fallbacks) answers that first ask.
struct SortEntry {
  FcPattern* pattern;  // owned
  FcBool trim;
  FcFontSet* fonts;  // owned, may be null
  FcResult result;
  void release() {
    FcPatternDestroy(pattern);
    if (fonts) FcFontSetDestroy(fonts);
  }
};
using SortMemo = StampedMemo<SortEntry, 32>;

SortMemo& sort_memo() {
  static auto& memo = *new SortMemo;
  return memo;
}

FcFontSet* kept_font_sort(FcConfig* config, FcPattern* pattern, FcBool trim, FcCharSet** csp, FcResult* result) {
  const auto library = fontconfig_font_sort();
  if (!library) {
    *result = FcResultNoMatch;
    return nullptr;
  }
  FcConfig* current = keeping_config(config);
  if (csp || !pattern || !current) return library(config, pattern, trim, csp, result);
  auto& memo = sort_memo();
  {
    std::lock_guard lock(memo.mutex);
    memo.follow(current);
    for (const auto& e : memo.entries)
      if (e.trim == trim && same_pattern(e.pattern, pattern)) {
        *result = e.result;
        return fonts_of(e.fonts);
      }
  }
  FcFontSet* sorted = library(config, pattern, trim, nullptr, result);
  std::lock_guard lock(memo.mutex);
  if (memo.stamp == SetsStamp::of(current) && memo.entries.size() < SortMemo::kBound)
    if (FcPattern* key = FcPatternDuplicate(pattern)) memo.entries.push_back({key, trim, fonts_of(sorted), *result});
  return sorted;
}

using FontListFn = FcFontSet* (*)(FcConfig*, FcPattern*, FcObjectSet*);

// fontconfig's own FcFontList, behind the one this file gives the process.
FontListFn fontconfig_font_list() {
  static const FontListFn library = reinterpret_cast<FontListFn>(dlsym(RTLD_NEXT, "FcFontList"));
  return library;
}

// Whether two object sets name the same objects: a set keeps them in no order of meaning (by
// where their names were copied to), and a listing's fonts hold them in fontconfig's own order.
bool same_objects(const FcObjectSet* a, const FcObjectSet* b) {
  if (!a || !b) return a == b;
  if (a->nobject != b->nobject) return false;
  auto names = [](const FcObjectSet* os) {
    std::vector<std::string_view> out(os->objects, os->objects + os->nobject);
    std::sort(out.begin(), out.end());
    return out;
  };
  return names(a) == names(b);
}

// Qt's font database starts from a listing of every installed font with most of its properties
// (over 2 ms), on the font thread, after the application is made and before the first window's
// first text. Listings for the configuration whose rules are final are kept, by pattern and
// properties, for as long as its font sets stand, so one made ahead (presort_fallbacks) answers
// it with copies.
struct ListEntry {
  FcPattern* pattern;    // owned
  FcObjectSet* objects;  // owned, may be null
  FcFontSet* fonts;      // owned, may be null
  void release() {
    FcPatternDestroy(pattern);
    if (objects) FcObjectSetDestroy(objects);
    if (fonts) FcFontSetDestroy(fonts);
  }
};
using ListMemo = StampedMemo<ListEntry, 4>;

ListMemo& list_memo() {
  static auto& memo = *new ListMemo;
  return memo;
}

FcObjectSet* copy_objects(const FcObjectSet* os) {
  if (!os) return nullptr;
  FcObjectSet* out = FcObjectSetCreate();
  if (!out) return nullptr;
  for (int i = 0; i < os->nobject; ++i)
    if (!FcObjectSetAdd(out, os->objects[i])) {
      FcObjectSetDestroy(out);
      return nullptr;
    }
  return out;
}

FcFontSet* kept_font_list(FcConfig* config, FcPattern* pattern, FcObjectSet* objects) {
  const auto library = fontconfig_font_list();
  if (!library) return nullptr;
  FcConfig* final_rules = keeping_config(config);
  if (!pattern || !final_rules) return library(config, pattern, objects);
  auto& memo = list_memo();
  {
    std::lock_guard lock(memo.mutex);
    memo.follow(final_rules);
    for (const auto& e : memo.entries)
      if (same_objects(e.objects, objects) && same_pattern(e.pattern, pattern)) return fonts_of(e.fonts, true);
  }
  FcFontSet* listed = library(config, pattern, objects);
  FcPattern* key = FcPatternDuplicate(pattern);
  FcObjectSet* kept_objects = copy_objects(objects);
  FcFontSet* kept = fonts_of(listed, true);
  std::lock_guard lock(memo.mutex);
  if (key && (kept_objects || !objects) && (kept || !listed) && memo.stamp == SetsStamp::of(final_rules) &&
      memo.entries.size() < ListMemo::kBound) {
    memo.entries.push_back({key, kept_objects, kept});
  } else {
    if (key) FcPatternDestroy(key);
    if (kept_objects) FcObjectSetDestroy(kept_objects);
    if (kept) FcFontSetDestroy(kept);
  }
  return listed;
}

using SubstituteFn = FcBool (*)(FcConfig*, FcPattern*, FcPattern*, FcMatchKind);

// fontconfig's own FcConfigSubstituteWithPat, behind the one this file gives the process.
SubstituteFn fontconfig_substitute() {
  static const SubstituteFn library = reinterpret_cast<SubstituteFn>(dlsym(RTLD_NEXT, "FcConfigSubstituteWithPat"));
  return library;
}

// Calls f(object, value, binding) for every value of `p`, in order; stops and answers false
// when f does.
template <class F>
bool each_value(FcPattern* p, F&& f) {
  FcPatternIter it;
  FcPatternIterStart(p, &it);
  for (int o = 0, objects = FcPatternObjectCount(p); o < objects; ++o) {
    if (o > 0 && !FcPatternIterNext(p, &it)) return false;
    const char* object = FcPatternIterGetObject(p, &it);
    for (int i = 0, n = FcPatternIterValueCount(p, &it); i < n; ++i) {
      FcValue v;
      FcValueBinding b = FcValueBindingSame;
      if (FcPatternIterGetValue(p, &it, i, &v, &b) != FcResultMatch) return false;
      if (!f(object, v, b)) return false;
    }
  }
  return true;
}

// Whether every value of `p` is bound strongly or weakly, the two bindings a value can be
// added with.
bool addable_bindings(FcPattern* p) {
  return each_value(p, [](const char*, const FcValue&, FcValueBinding b) {
    return b == FcValueBindingStrong || b == FcValueBindingWeak;
  });
}

// `p` made to hold what `from` holds: its objects removed, then every value of `from` added in
// order, bound as it is there.
void refill_pattern(FcPattern* p, FcPattern* from) {
  std::vector<std::string> names;
  FcPatternIter it;
  FcPatternIterStart(p, &it);
  for (int o = 0, objects = FcPatternObjectCount(p); o < objects; ++o) {
    if (o > 0 && !FcPatternIterNext(p, &it)) break;
    names.emplace_back(FcPatternIterGetObject(p, &it));
  }
  for (const std::string& name : names) FcPatternDel(p, name.c_str());
  each_value(from, [&](const char* object, const FcValue& v, FcValueBinding b) {
    if (b == FcValueBindingWeak) FcPatternAddWeak(p, object, v, FcTrue);
    else FcPatternAdd(p, object, v, FcTrue);
    return true;
  });
}

// A substitution runs every rule of the configuration over the pattern (a few hundred
// microseconds each); the first window's threads ask for many of the same ones: each font
// engine's render settings on every thread that makes it, each fallback list beside its sort.
// Substitutions of patterns for the configuration whose rules are final are kept, by pattern,
// when the answer can be given back in place exactly as fontconfig gave it.
struct SubstituteMemo {
  struct Entry {
    FcPattern* before;  // owned
    FcPattern* after;   // owned
    FcBool ok;
  };
  std::mutex mutex;
  std::vector<Entry> entries;
  static constexpr std::size_t kBound = 128;
};

SubstituteMemo& substitute_memo() {
  static auto& memo = *new SubstituteMemo;
  return memo;
}

FcBool kept_substitute(FcConfig* config, FcPattern* p, FcPattern* p_pat, FcMatchKind kind) {
  const auto library = fontconfig_substitute();
  if (!library) return FcFalse;
  if (kind != FcMatchPattern || p_pat || !p || !keeping_config(config)) return library(config, p, p_pat, kind);
  auto& memo = substitute_memo();
  {
    std::lock_guard lock(memo.mutex);
    for (const auto& e : memo.entries)
      if (same_pattern(e.before, p)) {
        refill_pattern(p, e.after);
        return e.ok;
      }
  }
  FcPattern* before = FcPatternDuplicate(p);
  const FcBool ok = library(config, p, p_pat, kind);
  if (!before) return ok;
  bool exact = addable_bindings(p);
  if (exact) {
    FcPattern* check = FcPatternDuplicate(before);
    if (check) refill_pattern(check, p);
    exact = check && same_pattern(check, p);
    if (check) FcPatternDestroy(check);
  }
  FcPattern* after = exact ? FcPatternDuplicate(p) : nullptr;
  std::lock_guard lock(memo.mutex);
  if (after && memo.entries.size() < SubstituteMemo::kBound) {
    memo.entries.push_back({before, after, ok});
  } else {
    FcPatternDestroy(before);
    if (after) FcPatternDestroy(after);
  }
  return ok;
}

constexpr const char* kDefaultUi = "Segoe UI";
constexpr const char* kDefaultDocument = "Microsoft YaHei";
constexpr const char* kDefaultMonospace = "Consolas";

// A read-write lock that remembers a writer that failed while holding it. Readers of
// a poisoned part see it as empty; writers leave it as it was.
template <class T>
class PoisonableRw {
 public:
  std::optional<T> read() const {
    std::shared_lock lock(mutex_);
    if (poisoned_.load(std::memory_order_relaxed)) return std::nullopt;
    return value_;
  }
  template <class F>
  void write(F&& update) {
    std::unique_lock lock(mutex_);
    if (poisoned_.load(std::memory_order_relaxed)) return;
    try {
      update(value_);
    } catch (...) {
      poisoned_.store(true);
      throw;
    }
  }
  void set_poisoned(bool p) {
    std::unique_lock lock(mutex_);
    poisoned_.store(p);
  }
  void reset(T value) {
    std::unique_lock lock(mutex_);
    value_ = std::move(value);
    poisoned_.store(false);
  }

 private:
  mutable std::shared_mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

struct ThemeFamilies {
  std::vector<std::string> ui, document, monospace;
};

struct SettingsFamilies {
  std::string document, monospace;
};

// Never destroyed: worker threads read the families until the process ends.
PoisonableRw<ThemeFamilies>& theme_part() {
  static auto& part = *new PoisonableRw<ThemeFamilies>;
  return part;
}

PoisonableRw<std::optional<SettingsFamilies>>& settings_part() {
  static auto& part = *new PoisonableRw<std::optional<SettingsFamilies>>;
  return part;
}

std::atomic<const std::string*> g_code_family{nullptr};

// Decodes one code point; false at invalid UTF-8.
bool next_cp(std::string_view s, int32_t& i, UChar32& c) {
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, static_cast<int32_t>(s.size()), c);
  return c >= 0;
}

bool allowed_name_char(UChar32 c) {
  if (c == ' ' || c == '-' || c == '.' || c == '_') return true;
  if (u_isUAlphabetic(c)) return true;
  int8_t type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

struct Families {
  std::string ui, document, monospace;
  bool settings_mono = false;  // the settings monospace family is present and not empty
  bool theme_mono = false;     // the theme's monospace list is not empty
};

Families current_families() {
  Families f;
  std::optional<ThemeFamilies> theme = theme_part().read();
  std::optional<std::optional<SettingsFamilies>> settings = settings_part().read();
  const SettingsFamilies* s = settings && *settings ? &**settings : nullptr;

  f.ui = theme && !theme->ui.empty() ? theme->ui.front() : kDefaultUi;

  if (s && !s->document.empty()) {
    f.document = s->document;
  } else if (const char* env = std::getenv("KOVA_TEXT_FONT"); env && utf8::is_valid(env)) {
    f.document = env;  // as it is: an empty variable gives an empty family name
  } else if (theme && !theme->document.empty()) {
    f.document = theme->document.front();
  } else {
    f.document = kDefaultDocument;
  }

  f.settings_mono = s && !s->monospace.empty();
  f.theme_mono = theme && !theme->monospace.empty();
  if (f.settings_mono) {
    f.monospace = s->monospace;
  } else if (f.theme_mono) {
    f.monospace = theme->monospace.front();
  } else {
    f.monospace = kDefaultMonospace;
  }
  return f;
}

struct PatternCloser {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternCloser>;

}  // namespace

std::string ui_font_family() { return current_families().ui; }

void set_text_families(std::string_view document, std::string_view monospace) {
  SettingsFamilies next{std::string(white_space::trim(document)), std::string(white_space::trim(monospace))};
  try {
    settings_part().write([&](std::optional<SettingsFamilies>& value) { value = std::move(next); });
  } catch (...) {
    // The part keeps its old value; readers fall back to the other sources.
  }
}

void set_theme_families(std::vector<std::string> ui, std::vector<std::string> document,
                        std::vector<std::string> monospace) {
  try {
    theme_part().write([&](ThemeFamilies& value) {
      value = ThemeFamilies{std::move(ui), std::move(document), std::move(monospace)};
    });
  } catch (...) {
  }
}

Font resolve_font(FontRole role, bool bold, bool italic) {
  Families f = current_families();
  Font font;
  font.weight = bold ? 700.0f : 400.0f;
  font.style = italic ? FontStyle::Italic : FontStyle::Normal;
  switch (role) {
    case FontRole::Document:
      font.family = f.document;
      font.fallbacks = {f.ui, kDefaultDocument};
      break;
    case FontRole::Monospace:
      font.family = f.monospace;
      font.fallbacks = {f.document, kDefaultDocument};
      break;
    case FontRole::Code: {
      // The decision between the configured monospace family and the installed code
      // family reads both parts again; a part poisoned by now counts as empty.
      std::optional<std::optional<SettingsFamilies>> settings = settings_part().read();
      std::optional<ThemeFamilies> theme = theme_part().read();
      bool configured = (settings && *settings && !(*settings)->monospace.empty()) ||
                        (theme && !theme->monospace.empty());
      font.family = configured ? f.monospace : installed_code_family();
      font.fallbacks = {"JetBrains Mono", "Consolas", f.document};
      break;
    }
  }
  return font;
}

QFont qt_font(const Font& font, double pixel_size) {
  QStringList families{QString::fromStdString(font.family)};
  for (const std::string& fallback : font.fallbacks) {
    QString name = QString::fromStdString(fallback);
    if (!families.contains(name)) families << name;
  }
  QFont qfont;
  qfont.setFamilies(families);
  qfont.setPixelSize(std::max(1, static_cast<int>(pixel_size + 0.5)));
  qfont.setWeight(static_cast<QFont::Weight>(static_cast<int>(font.weight)));
  qfont.setItalic(font.style == FontStyle::Italic);
  return qfont;
}

std::optional<std::vector<std::string>> parse_family_list(std::string_view text) {
  std::vector<std::string> names;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    std::string_view part = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    part = white_space::trim(part);
    while (!part.empty() && (part.front() == '\'' || part.front() == '"')) part.remove_prefix(1);
    while (!part.empty() && (part.back() == '\'' || part.back() == '"')) part.remove_suffix(1);
    names.emplace_back(part);
    if (names.size() > 12) return std::nullopt;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  for (const std::string& name : names) {
    if (name.empty()) return std::nullopt;
    int32_t i = 0;
    UChar32 c;
    while (i < static_cast<int32_t>(name.size())) {
      if (!next_cp(name, i, c) || !allowed_name_char(c)) return std::nullopt;
    }
  }
  return names;
}

std::optional<std::string> find_code_family(const std::vector<std::string>& installed) {
  for (const char* preferred : {"Cascadia Code", "JetBrains Mono", "Consolas"}) {
    for (const std::string& name : installed)
      if (ascii::iequal(name, preferred)) return std::string(preferred);
  }
  return std::nullopt;
}

std::string choose_code_family(const std::vector<std::string>& installed) {
  return find_code_family(installed).value_or("Consolas");
}

std::string pick_code_family(const std::vector<std::string>& installed,
                             const std::function<std::optional<std::string>()>& monospace_match) {
  if (std::optional<std::string> preferred = find_code_family(installed)) return *preferred;
  // "Consolas" is only an alias here; without its target it would land on the
  // document face, so the system's own monospace face is asked for instead.
  if (std::optional<std::string> mono = monospace_match(); mono && !mono->empty()) return *mono;
  return kDefaultMonospace;
}

std::string installed_code_family() {
  const std::string* family = g_code_family.load(std::memory_order_acquire);
  return family ? *family : std::string(kDefaultMonospace);
}

std::string resolve_installed_code_family() {
  static const auto& family = *new std::string(pick_code_family(installed_families(), monospace_family));
  g_code_family.store(&family, std::memory_order_release);
  return family;
}

std::optional<std::string> monospace_family() {
  std::optional<FaceMatch> face = match_face("monospace", 400.0f, false);
  if (!face || face->family.empty()) return std::nullopt;
  return face->family;
}

bool install_font_aliases() {
  static const bool loaded = [] {
    std::string conf(assets::font_aliases_conf());
    FcConfig* config = FcConfigGetCurrent();
    if (!config) {
      std::fprintf(stderr, "[Fonts] fontconfig has no configuration; family aliases not loaded\n");
      return false;
    }
    if (!FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(conf.c_str()), FcTrue)) {
      std::fprintf(stderr, "[Fonts] family aliases refused by fontconfig\n");
      return false;
    }
    // A periodic rescan that finds changed font folders rebuilds the configuration from
    // the files on disk and would drop the aliases loaded from memory; fonts installed
    // while the program runs are picked up at the next start instead.
    FcConfigSetRescanInterval(config, 0);
    rules_final().store(config, std::memory_order_release);
    return true;
  }();
  return loaded;
}

namespace {

// The shear a matched face is drawn with. fontconfig's synthetic-style rule puts it in
// the match's matrix; without that rule an upright face answering an italic request
// gets the same slant here, so emphasis never shows upright.
float match_slant(FcPattern* match, bool italic) {
  FcMatrix* matrix = nullptr;
  if (FcPatternGetMatrix(match, FC_MATRIX, 0, &matrix) == FcResultMatch && matrix && matrix->xy != 0)
    return static_cast<float>(matrix->xy);
  int slant = FC_SLANT_ROMAN;
  FcPatternGetInteger(match, FC_SLANT, 0, &slant);
  return italic && slant == FC_SLANT_ROMAN ? kSyntheticSlant : 0.0f;
}

// The same rule's answer for bold, or the rule itself when it is missing.
bool match_embolden(FcPattern* match, float weight) {
  FcBool embolden = FcFalse;
  if (FcPatternGetBool(match, FC_EMBOLDEN, 0, &embolden) == FcResultMatch) return embolden;
  int have = FC_WEIGHT_REGULAR;
  FcPatternGetInteger(match, FC_WEIGHT, 0, &have);
  return FcWeightFromOpenType(static_cast<int>(weight)) >= FC_WEIGHT_BOLD && have <= FC_WEIGHT_MEDIUM;
}

// The best face for a pattern that already holds what is asked besides weight and style.
std::optional<FaceMatch> best_match(FcPattern* pattern, float weight, bool italic, std::optional<char32_t> must_have) {
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(static_cast<int>(weight)));
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  if (!FcConfigSubstitute(nullptr, pattern, FcMatchPattern)) return std::nullopt;
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  PatternPtr match(FcFontMatch(nullptr, pattern, &result));
  if (!match) return std::nullopt;
  FcChar8* file = nullptr;
  FcChar8* matched_family = nullptr;
  int index = 0;
  if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) return std::nullopt;
  if (must_have) {
    FcCharSet* got = nullptr;
    if (FcPatternGetCharSet(match.get(), FC_CHARSET, 0, &got) != FcResultMatch || !FcCharSetHasChar(got, *must_have))
      return std::nullopt;
  }
  FcPatternGetString(match.get(), FC_FAMILY, 0, &matched_family);
  FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);
  FaceMatch face;
  face.file = reinterpret_cast<const char*>(file);
  face.family = matched_family ? reinterpret_cast<const char*>(matched_family) : "";
  face.index = index;
  face.slant = match_slant(match.get(), italic);
  face.embolden = match_embolden(match.get(), weight);
  return face;
}

}  // namespace

std::optional<FaceMatch> match_face(std::string_view family, float weight, bool italic) {
  install_font_aliases();
  PatternPtr pattern(FcPatternCreate());
  std::string name(family);
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  return best_match(pattern.get(), weight, italic, std::nullopt);
}

void presubstitute_engines(const std::string& family, const std::vector<int>& pixel_sizes,
                           const std::vector<int>& weights) {
  for (int weight : weights) {
    const std::optional<FaceMatch> face = match_face(family, static_cast<float>(weight), false);
    if (!face) continue;
    for (int px : pixel_sizes) {
      PatternPtr pattern(FcPatternCreate());
      if (!pattern) return;
      FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(face->family.c_str()));
      FcPatternAddString(pattern.get(), FC_FILE, reinterpret_cast<const FcChar8*>(face->file.c_str()));
      FcPatternAddInteger(pattern.get(), FC_INDEX, face->index);
      FcPatternAddDouble(pattern.get(), FC_PIXEL_SIZE, px);
      FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    }
  }
}

std::optional<FaceMatch> match_char(char32_t c, float weight, bool italic) {
  install_font_aliases();
  PatternPtr pattern(FcPatternCreate());
  FcCharSet* set = FcCharSetCreate();
  FcCharSetAddChar(set, c);
  FcPatternAddCharSet(pattern.get(), FC_CHARSET, set);
  FcCharSetDestroy(set);  // the pattern holds its own reference
  return best_match(pattern.get(), weight, italic, c);
}

std::vector<FaceMatch> match_font(const Font& font) {
  // Each view has a text system of its own; fontconfig answers one font once per process.
  static std::mutex mutex;
  static auto& known = *new std::vector<std::pair<Font, std::vector<FaceMatch>>>;
  {
    std::lock_guard lock(mutex);
    for (const auto& [f, faces] : known)
      if (f == font) return faces;
  }
  std::vector<FaceMatch> faces;
  auto add = [&](const std::string& family) {
    std::optional<FaceMatch> face = match_face(family, font.weight, font.style == FontStyle::Italic);
    if (face && std::find(faces.begin(), faces.end(), *face) == faces.end()) faces.push_back(*face);
  };
  add(font.family);
  for (const std::string& fallback : font.fallbacks) add(fallback);
  std::lock_guard lock(mutex);
  if (std::none_of(known.begin(), known.end(), [&](const auto& k) { return k.first == font; }))
    known.emplace_back(font, faces);
  return faces;
}

namespace {

std::vector<std::string> list_installed_families() {
  install_font_aliases();
  std::vector<std::string> names;
  PatternPtr pattern(FcPatternCreate());
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* set = FcFontList(nullptr, pattern.get(), objects);
  FcObjectSetDestroy(objects);
  if (!set) return names;
  for (int i = 0; i < set->nfont; ++i) {
    FcChar8* family = nullptr;
    for (int k = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, k, &family) == FcResultMatch; ++k)
      names.emplace_back(reinterpret_cast<const char*>(family));
  }
  FcFontSetDestroy(set);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace

std::vector<std::string> installed_families() {
  // fontconfig never rescans here (see install_font_aliases): the list holds for the process,
  // and is made once, by the start-up's texts thread before the first theme asks for it.
  static const auto& families = *new std::vector<std::string>(list_installed_families());
  return families;
}

void presort_fallbacks(const std::vector<std::string>& families) {
  if (!install_font_aliases()) return;
  {
    // The listing Qt's font database is made from: every font, with these properties.
    PatternPtr all(FcPatternCreate());
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_WEIGHT, FC_SLANT, FC_SPACING, FC_FILE, FC_INDEX,
                                            FC_LANG, FC_CHARSET, FC_FOUNDRY, FC_SCALABLE, FC_PIXEL_SIZE, FC_WIDTH,
                                            FC_FAMILYLANG, FC_CAPABILITY, static_cast<char*>(nullptr));
    if (objects) {
      if (FcFontSet* listed = FcFontList(nullptr, all.get(), objects)) FcFontSetDestroy(listed);
      FcObjectSetDestroy(objects);
    }
  }
  // The pattern Qt's font database sorts for a family's fallbacks in text of no particular script,
  // upright, of any style: the family, roman slant, the default language, then the substitutions.
  FcChar8* lang = nullptr;
  PatternPtr defaults(FcPatternCreate());
  FcDefaultSubstitute(defaults.get());
  const bool has_lang = FcPatternGetString(defaults.get(), FC_LANG, 0, &lang) == FcResultMatch;
  for (const std::string& family : families) {
    if (family.empty()) continue;
    PatternPtr pattern(FcPatternCreate());
    FcValue value;
    value.type = FcTypeString;
    value.u.s = reinterpret_cast<const FcChar8*>(family.c_str());
    FcPatternAdd(pattern.get(), FC_FAMILY, value, FcTrue);
    FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
    if (has_lang) FcPatternAddString(pattern.get(), FC_LANG, lang);
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    if (FcFontSet* sorted = FcFontSort(nullptr, pattern.get(), FcFalse, nullptr, &result)) FcFontSetDestroy(sorted);
  }
}

std::string resolved_family(const std::string& family) {
  if (!install_font_aliases()) return family;
  PatternPtr pattern(FcPatternCreate());
  if (!family.empty()) FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcChar8* first = nullptr;
  if (FcPatternGetString(pattern.get(), FC_FAMILY, 0, &first) != FcResultMatch) return family;
  return reinterpret_cast<const char*>(first);
}

namespace test_hooks {

void* library_font_sort(void* config, void* pattern, int trim, int* result) {
  FcResult r = FcResultNoMatch;
  const auto library = fontconfig_font_sort();
  FcFontSet* set = library ? library(static_cast<FcConfig*>(config), static_cast<FcPattern*>(pattern),
                                     trim ? FcTrue : FcFalse, nullptr, &r)
                           : nullptr;
  *result = static_cast<int>(r);
  return set;
}

int library_substitute(void* pattern) {
  const auto library = fontconfig_substitute();
  return library ? library(nullptr, static_cast<FcPattern*>(pattern), nullptr, FcMatchPattern) : 0;
}

std::size_t kept_substitutions() {
  std::lock_guard lock(substitute_memo().mutex);
  return substitute_memo().entries.size();
}

void forget_substitutions() {
  auto& memo = substitute_memo();
  std::lock_guard lock(memo.mutex);
  for (const auto& e : memo.entries) {
    FcPatternDestroy(e.before);
    FcPatternDestroy(e.after);
  }
  memo.entries.clear();
}

void* library_font_list(void* pattern, void* objects) {
  const auto library = fontconfig_font_list();
  return library ? library(nullptr, static_cast<FcPattern*>(pattern), static_cast<FcObjectSet*>(objects)) : nullptr;
}

std::size_t kept_listings() {
  std::lock_guard lock(list_memo().mutex);
  return list_memo().entries.size();
}

std::size_t kept_sorts() {
  std::lock_guard lock(sort_memo().mutex);
  return sort_memo().entries.size();
}

void* library_font_match(void* config, void* pattern, int* result) {
  FcResult r = FcResultNoMatch;
  const auto library = fontconfig_font_match();
  FcPattern* match = library ? library(static_cast<FcConfig*>(config), static_cast<FcPattern*>(pattern), &r) : nullptr;
  *result = static_cast<int>(r);
  return match;
}

void set_poisoned(Part part, bool poisoned) {
  if (part == Part::Theme)
    theme_part().set_poisoned(poisoned);
  else
    settings_part().set_poisoned(poisoned);
}

void reset() {
  theme_part().reset({});
  settings_part().reset(std::nullopt);
}

}  // namespace test_hooks
}  // namespace kova::fonts

// The process's FcFontMatch, Qt's included: see match_named_file.
extern "C" __attribute__((visibility("default"))) FcPattern* FcFontMatch(FcConfig* config, FcPattern* pattern,
                                                                          FcResult* result) {
  *result = FcResultNoMatch;
  if (FcPattern* match = kova::fonts::match_named_file(config, pattern, result)) return match;
  const auto library = kova::fonts::fontconfig_font_match();
  return library ? library(config, pattern, result) : nullptr;
}

// The process's FcFontSort, Qt's included: see kept_font_sort.
extern "C" __attribute__((visibility("default"))) FcFontSet* FcFontSort(FcConfig* config, FcPattern* pattern,
                                                                         FcBool trim, FcCharSet** csp,
                                                                         FcResult* result) {
  *result = FcResultNoMatch;
  return kova::fonts::kept_font_sort(config, pattern, trim, csp, result);
}

// The process's listings, Qt's included: see kept_font_list.
extern "C" __attribute__((visibility("default"))) FcFontSet* FcFontList(FcConfig* config, FcPattern* pattern,
                                                                         FcObjectSet* objects) {
  return kova::fonts::kept_font_list(config, pattern, objects);
}

// The process's substitutions, Qt's included: see kept_substitute.
extern "C" __attribute__((visibility("default"))) FcBool FcConfigSubstituteWithPat(FcConfig* config, FcPattern* p,
                                                                                    FcPattern* p_pat,
                                                                                    FcMatchKind kind) {
  return kova::fonts::kept_substitute(config, p, p_pat, kind);
}

extern "C" __attribute__((visibility("default"))) FcBool FcConfigSubstitute(FcConfig* config, FcPattern* p,
                                                                             FcMatchKind kind) {
  return kova::fonts::kept_substitute(config, p, nullptr, kind);
}
