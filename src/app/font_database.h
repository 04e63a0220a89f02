// The process-wide system font database: every installed face (through fontconfig) with
// its families, PostScript name, weight and style, answering face queries by family the
// way CSS font matching does. Built once on first use, read-only afterwards, shared by
// every user of system fonts from any thread.
//
//   const auto& db = fonts::system_font_database();
//   if (auto id = db.query("serif", 400, false)) read(db.face(*id)->file);
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kova::fonts {

struct FaceInfo {
  uint32_t id = 0;                    // position in the database
  std::vector<std::string> families;  // every family name the face declares
  std::string postscript_name;
  uint16_t weight = 400;              // OpenType weight
  bool italic = false;                // italic or oblique
  uint16_t stretch = 100;             // percent of normal width
  std::string file;
  int index = 0;                      // face index inside a collection file
};

class SystemFontDatabase {
 public:
  // A database over the given faces, in that order (ids are reassigned by position).
  explicit SystemFontDatabase(std::vector<FaceInfo> faces);

  const std::vector<FaceInfo>& faces() const { return faces_; }
  const FaceInfo* face(uint32_t id) const { return id < faces_.size() ? &faces_[id] : nullptr; }

  // The best face of a family (a name, or a generic name of generic_family) for a weight,
  // normal stretch and a style; nothing when no face has that family. Names the program's
  // family aliases map (a Windows family to its Linux counterpart) are looked up as mapped.
  std::optional<uint32_t> query(std::string_view family, uint16_t weight, bool italic) const;

  // The family a generic name stands for: serif "Times New Roman", sans-serif "Microsoft YaHei",
  // cursive "Comic Sans MS", fantasy "Impact", monospace "Courier New"; any other name as given.
  static std::string_view generic_family(std::string_view generic);

  struct GenericFamily {
    std::string_view generic;
    std::string_view family;
  };
  // The same table, for renderers that hand generic names to fontconfig themselves.
  static std::span<const GenericFamily> generic_families();

 private:
  std::vector<FaceInfo> faces_;
};

// Loads the installed faces once (fontconfig, with the program's family aliases).
const SystemFontDatabase& system_font_database();
std::shared_ptr<const SystemFontDatabase> shared_system_font_database();

}  // namespace kova::fonts
