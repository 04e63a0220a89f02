/*
 * Copies fontconfig's listing of installed faces into a sorted, numbered vector and chooses among
 * them with its own ranking. A query compares the names the faces declare first; only when none
 * fits does it ask fontconfig's substitution rules for another name and search again. Both the
 * listing and the substitution install the program's aliases beforehand. The shared database is
 * built by the first caller and lives until the process ends.
 */
#include "app/font_database.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdlib>

#include "app/fonts.h"

namespace kova::fonts {

namespace {

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The family an alias of the program's configuration assigns in place of `name`, or `name`.
std::string aliased_family(std::string_view name) {
  install_font_aliases();
  FcPattern* p = FcPatternCreate();
  const std::string n(name);
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(n.c_str()));
  std::string out = n;
  if (FcConfigSubstitute(nullptr, p, FcMatchPattern)) {
    FcChar8* first = nullptr;
    // The rules may put another family in front, so the first value is the one to use. It belongs
    // to the pattern and has to be copied before the pattern is destroyed.
    if (FcPatternGetString(p, FC_FAMILY, 0, &first) == FcResultMatch) out = reinterpret_cast<const char*>(first);
  }
  FcPatternDestroy(p);
  return out;
}

// CSS font matching on weight: the distance order of candidate weights for a wanted weight.
int weight_rank(uint16_t wanted, uint16_t have) {
  const int w = wanted, h = have;
  if (h == w) return 0;
  // The offsets keep the groups apart while weights differ by less than 1000. For a wanted 400, a
  // 500 face ranks 100, a 300 face 1100 and a 700 face 2300.
  if (w >= 400 && w <= 500) {
    if (h > w && h <= 500) return h - w;              // up to 500 first
    if (h < w) return 1000 + (w - h);                 // then lighter, nearest first
    return 2000 + (h - w);                            // then heavier
  }
  // For a wanted 300, a 100 face ranks 200 and beats a 400 face at 1100.
  if (w < 400) return h < w ? (w - h) : 1000 + (h - w);  // lighter first
  return h > w ? (h - w) : 1000 + (w - h);               // heavier first
}

}  // namespace

SystemFontDatabase::SystemFontDatabase(std::vector<FaceInfo> faces) : faces_(std::move(faces)) {
  // face() uses the id as an index, so each id must equal its position.
  for (uint32_t i = 0; i < faces_.size(); ++i) faces_[i].id = i;
}

namespace {

constexpr SystemFontDatabase::GenericFamily kGenericFamilies[] = {
    {"serif", "Times New Roman"}, {"sans-serif", "Microsoft YaHei"}, {"cursive", "Comic Sans MS"},
    {"fantasy", "Impact"},        {"monospace", "Courier New"},
};

}  // namespace

std::span<const SystemFontDatabase::GenericFamily> SystemFontDatabase::generic_families() { return kGenericFamilies; }

std::string_view SystemFontDatabase::generic_family(std::string_view generic) {
  // The comparison is exact: "Serif" is not taken as generic and comes back unchanged.
  for (const GenericFamily& g : kGenericFamilies)
    if (g.generic == generic) return g.family;
  return generic;
}

std::optional<uint32_t> SystemFontDatabase::query(std::string_view family, uint16_t weight, bool italic) const {
  const std::string_view name = generic_family(family);
  auto collect = [&](std::string_view n) {
    std::vector<const FaceInfo*> out;
    for (const FaceInfo& f : faces_) {
      for (const std::string& fam : f.families) {
        if (iequal(fam, n)) {
          out.push_back(&f);
          // One matching name is enough; going on could list the face twice.
          break;
        }
      }
    }
    return out;
  };
  std::vector<const FaceInfo*> found = collect(name);
  if (found.empty()) {
    const std::string mapped = aliased_family(name);
    // An unchanged name would only repeat the search that just failed.
    if (!iequal(mapped, name)) found = collect(mapped);
  }
  if (found.empty()) return std::nullopt;
  // Stretch nearest to normal, then the style (italic falls back to upright and back),
  // then the weight by the CSS order; the first in database order among equals.
  auto key = [&](const FaceInfo* f) {
    // Tuples compare left to right, so width outweighs style and style outweighs weight. Asked for
    // italic, an upright face of stretch 100 (0, 1, ...) still beats an italic one of stretch 75
    // (25, 0, ...).
    return std::tuple(std::abs(static_cast<int>(f->stretch) - 100), f->italic == italic ? 0 : 1,
                      weight_rank(weight, f->weight));
  };
  const FaceInfo* best = *std::min_element(found.begin(), found.end(),
                                            [&](const FaceInfo* a, const FaceInfo* b) { return key(a) < key(b); });
  return best->id;
}

std::shared_ptr<const SystemFontDatabase> shared_system_font_database() {
  // The pointer is allocated and never freed, so threads may still read the database during exit.
  // Initialising a static local makes concurrent first callers wait for one build.
  static const auto& db = *new std::shared_ptr<const SystemFontDatabase>([] {
    install_font_aliases();
    std::vector<FaceInfo> faces;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_POSTSCRIPT_NAME, FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_FILE,
                                            FC_INDEX, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    if (set) {
      for (int i = 0; i < set->nfont; ++i) {
        FcPattern* p = set->fonts[i];
        FaceInfo f;
        FcChar8* s = nullptr;
        // A face without a file is left out.
        if (FcPatternGetString(p, FC_FILE, 0, &s) != FcResultMatch) continue;
        f.file = reinterpret_cast<const char*>(s);
        for (int k = 0; FcPatternGetString(p, FC_FAMILY, k, &s) == FcResultMatch; ++k)
          f.families.emplace_back(reinterpret_cast<const char*>(s));
        if (FcPatternGetString(p, FC_POSTSCRIPT_NAME, 0, &s) == FcResultMatch) f.postscript_name = reinterpret_cast<const char*>(s);
        int v = 0;
        // Fontconfig has its own weight scale, where regular is 80 and bold 200; these become 400
        // and 700. A property that cannot be read as an integer leaves the FaceInfo default in
        // place.
        if (FcPatternGetInteger(p, FC_WEIGHT, 0, &v) == FcResultMatch) f.weight = static_cast<uint16_t>(FcWeightToOpenType(v));
        if (FcPatternGetInteger(p, FC_SLANT, 0, &v) == FcResultMatch) f.italic = v != FC_SLANT_ROMAN;
        if (FcPatternGetInteger(p, FC_WIDTH, 0, &v) == FcResultMatch) f.stretch = static_cast<uint16_t>(v);
        if (FcPatternGetInteger(p, FC_INDEX, 0, &v) == FcResultMatch) f.index = v;
        faces.push_back(std::move(f));
      }
      FcFontSetDestroy(set);
    }
    // A stable order, whatever order fontconfig's cache lists them in.
    std::sort(faces.begin(), faces.end(), [](const FaceInfo& a, const FaceInfo& b) {
      return std::tie(a.file, a.index) < std::tie(b.file, b.index);
    });
    // The constructor numbers the faces after the sort, so ids follow file and index order.
    return std::make_shared<const SystemFontDatabase>(std::move(faces));
  }());
  return db;
}

// The reference stays valid because the static pointer keeps its share for good.
const SystemFontDatabase& system_font_database() { return *shared_system_font_database(); }

}  // namespace kova::fonts
