// The image handling settings read from any stored value, and the width normaliser.
#include <gtest/gtest.h>

#include "app/settings.h"
#include "image_import/image_handling_settings.h"

namespace kova::image_import {
namespace {

using Json = nlohmann::ordered_json;

// The values are matched to the fields by position, in the order of the JSON keys below, so
// reordering the struct's fields means reordering these.
const ImageHandlingSettings kDefaults{"copy-assets", "picgo", "http://127.0.0.1:36677/upload", "picgo", "", "", "none"};

// The comparison is made on the dumped text because ordered_json keeps the order of insertion, so
// a moved key fails here as well as a changed value.
TEST(ImageHandlingSettings, DefaultObjectKeepsItsKeyOrder) {
  EXPECT_EQ(ImageHandlingSettings::default_json().dump(),
            R"({"imageInsertStrategy":"copy-assets","uploadProvider":"picgo",)"
            R"("picgoServerUrl":"http://127.0.0.1:36677/upload","picgoCoreCommand":"picgo",)"
            R"("picgoCoreConfigPath":"","defaultImageWidth":"","defaultImageAlign":"none"})");
  // The general settings hold the same default object, so a new default has to be entered in both
  // places.
  EXPECT_EQ(ImageHandlingSettings::default_json(), settings::default_value("imageHandlingSettings"));
  EXPECT_EQ(ImageHandlingSettings::from_json(Json()).to_json(), ImageHandlingSettings::default_json());
}

TEST(ImageHandlingSettings, ReadsEveryStoredValue) {
  // Stores a single key, so the other six fields must come from the defaults.
  auto with = [](const char* key, Json v) {
    Json o = Json::object();
    o[key] = std::move(v);
    return o;
  };
  // Takes a pointer to a member, so that a row can name the one field expected to differ from the
  // defaults.
  auto changed = [](std::string ImageHandlingSettings::*m, std::string v) {
    ImageHandlingSettings s = kDefaults;
    s.*m = std::move(v);
    return s;
  };
  // 17 digits still fit in 64 bits, so the value is read and cut to 2400px. 25 digits do not fit,
  // so the text counts as unreadable and the default, an empty width, is used.
  const std::string width_17(17, '9');
  const std::string width_25(25, '9');
  // Widths and alignments are checked, the other texts are not: an unknown strategy, an empty one
  // or a provider with spaces is kept as stored, and only a value that is not a string falls back
  // to its default. Bare digits become px, and the result is held within 1 to 2400 px or 1 to 100
  // %: "0" gives 1px and "150%" gives 100%.
  struct Case {
    const char* name;
    Json value;
    ImageHandlingSettings want;
  } cases[] = {
      {"nothing stored", Json(), kDefaults},
      {"a string", Json("upload"), kDefaults},
      {"an array", Json::array({"upload"}), kDefaults},
      {"a number", Json(3), kDefaults},
      {"an empty object", Json::object(), kDefaults},
      {"width as the number 640", with("defaultImageWidth", 640), kDefaults},
      {"width 640", with("defaultImageWidth", "640"), changed(&ImageHandlingSettings::default_image_width, "640px")},
      {"width with spaces", with("defaultImageWidth", " 640px "), changed(&ImageHandlingSettings::default_image_width, "640px")},
      {"width 007px", with("defaultImageWidth", "007px"), changed(&ImageHandlingSettings::default_image_width, "7px")},
      {"width 0", with("defaultImageWidth", "0"), changed(&ImageHandlingSettings::default_image_width, "1px")},
      {"width 0px", with("defaultImageWidth", "0px"), changed(&ImageHandlingSettings::default_image_width, "1px")},
      {"width 0%", with("defaultImageWidth", "0%"), changed(&ImageHandlingSettings::default_image_width, "1%")},
      {"width 5000", with("defaultImageWidth", "5000"), changed(&ImageHandlingSettings::default_image_width, "2400px")},
      {"width 150%", with("defaultImageWidth", "150%"), changed(&ImageHandlingSettings::default_image_width, "100%")},
      {"width of 17 digits", with("defaultImageWidth", width_17), changed(&ImageHandlingSettings::default_image_width, "2400px")},
      {"width of 25 digits", with("defaultImageWidth", width_25), kDefaults},
      {"width %", with("defaultImageWidth", "%"), kDefaults},
      {"width px", with("defaultImageWidth", "px"), kDefaults},
      {"width +5", with("defaultImageWidth", "+5"), kDefaults},
      {"width -5", with("defaultImageWidth", "-5"), kDefaults},
      {"width 5.5px", with("defaultImageWidth", "5.5px"), kDefaults},
      {"width 50 %", with("defaultImageWidth", "50 %"), kDefaults},
      {"width 640 px", with("defaultImageWidth", "640 px"), kDefaults},
      {"width 640PX", with("defaultImageWidth", "640PX"), kDefaults},
      {"width in letters", with("defaultImageWidth", "wide"), kDefaults},
      {"align left", with("defaultImageAlign", "left"), changed(&ImageHandlingSettings::default_image_align, "left")},
      {"align Center", with("defaultImageAlign", "Center"), kDefaults},
      {"align middle", with("defaultImageAlign", "middle"), kDefaults},
      {"align as a number", with("defaultImageAlign", 1), kDefaults},
      {"an empty strategy", with("imageInsertStrategy", ""), changed(&ImageHandlingSettings::image_insert_strategy, "")},
      {"an unknown strategy", with("imageInsertStrategy", "ftp"), changed(&ImageHandlingSettings::image_insert_strategy, "ftp")},
      {"a provider kept untrimmed", with("uploadProvider", " picgo "), changed(&ImageHandlingSettings::upload_provider, " picgo ")},
      {"a command as a boolean", with("picgoCoreCommand", true), kDefaults},
      {"a config path as null", with("picgoCoreConfigPath", nullptr), kDefaults},
      {"a server URL as an object", with("picgoServerUrl", Json::object()), kDefaults},
      {"a config path", with("picgoCoreConfigPath", " /p.json"), changed(&ImageHandlingSettings::picgo_core_config_path, " /p.json")},
  };
  for (const auto& c : cases) {
    // Comparing the JSON forms covers all seven fields, so a row also fails if a bad value
    // disturbs a neighbouring field.
    EXPECT_EQ(ImageHandlingSettings::from_json(c.value).to_json(), c.want.to_json()) << c.name;
  }
}

TEST(ImageHandlingSettings, NormalisesWidths) {
  // An empty result and nullopt differ: blank text is a valid "no width", while nullopt means the
  // text cannot be read. White space is trimmed at the ends, including U+3000, but full-width
  // digits are refused. 18446744073709551615 is the largest 64-bit number and is cut to 2400px;
  // one more no longer fits and gives nullopt.
  struct Case {
    const char* text;
    std::optional<std::string> want;
  } cases[] = {
      {"", ""},           {"  ", ""},          {"480px", "480px"},   {"50%", "50%"},
      {"\u3000" "12\t", "12px"}, {"100%", "100%"}, {"101%", "100%"}, {"2400", "2400px"},
      {"2401px", "2400px"}, {"18446744073709551615", "2400px"}, {"18446744073709551616", std::nullopt},
      {"%", std::nullopt}, {"px", std::nullopt}, {"p", std::nullopt}, {"5p", std::nullopt},
      {"5%%", std::nullopt}, {"5px%", std::nullopt}, {"0x10", std::nullopt}, {"１２", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_image_width(c.text), c.want) << c.text;
}

TEST(ImageHandlingSettings, WritingOneDottedKeyKeepsTheOtherDefaults) {
  // Starts with nothing stored, so the object that the dotted key reaches into exists only as a
  // default.
  Settings s = Settings::from_document(std::nullopt);
  s.set_value("imageHandlingSettings.defaultImageAlign", Json("left"), false);
  // Assigning to a key that is already there keeps its place in the ordered object, so the dumps
  // can be compared as text.
  Json want = ImageHandlingSettings::default_json();
  want["defaultImageAlign"] = "left";
  // The write must yield the full object with one value changed. An object holding only
  // defaultImageAlign would lose the other six keys.
  EXPECT_EQ(s.value("imageHandlingSettings").dump(), want.dump());
  EXPECT_EQ(ImageHandlingSettings::from_json(s.value("imageHandlingSettings")).default_image_align, "left");
}

}  // namespace
}  // namespace kova::image_import
