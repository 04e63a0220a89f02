// Named character references decode to the HTML standard's text.
#include "support.h"

namespace md = kova::markdown_parser;

namespace {

struct Reference {
  const char* name;
  const char* text;
};

// The arrows once decoded to a tab: the examples' arrows-for-tabs rule had reached the table.
const Reference kReferences[] = {
    {"rarr", "\u2192"},       {"RightArrow", "\u2192"}, {"ShortRightArrow", "\u2192"},
    {"rightarrow", "\u2192"}, {"srarr", "\u2192"},      {"larr", "\u2190"},
    {"quest", "?"},           {"NewLine", "\n"},        {"Tab", "\t"},
    {"amp", "&"},             {"copy", "\u00a9"},       {"NotEqualTilde", "\u2242\u0338"},
};

TEST(CharacterReferences, NamedReferencesDecodeToTheirText) {
  for (const Reference& r : kReferences) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(md::named_character_reference(r.name), r.text);
  }
  EXPECT_EQ(md::render_html("a &rarr; b\n"), "<p>a \u2192 b</p>\n");
}

TEST(CharacterReferences, UnknownNamesAreNone) {
  for (const char* name : {"", "rar", "RARR", "rarr;", "amp ", "notanentity"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(md::named_character_reference(name).empty());
  }
}

}  // namespace
