/*
 * Checks the colour parser, the named colour table, the symbol table and the classing of commands
 * against fixed expectations. Small helpers flatten a result or its error into one string, so
 * success and failure cases share a table and the exact message text is part of what is tested.
 * The symbol tests go from raw table rows, through key lookup, to the atom classes and nodes that
 * the parser derives from command names.
 */
#include <gtest/gtest.h>

#include "mathwright/color/color.h"
#include "mathwright/parser/parse.h"
#include "mathwright/symbols/symbols.h"

namespace kova::mathwright {
namespace {

// Gives "r,g,b" on success and the error text otherwise. The longest success text, "255,255,255",
// takes 12 bytes with its terminator, so the buffer holds it.
std::string colour(std::string_view model, std::string_view spec) {
  auto r = color::parse_color(model, spec, nullptr);
  if (!r) return r.error().fmt_display();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d,%d,%d", r->r, r->g, r->b);
  return buf;
}

TEST(Colours, Models) {
  // Unit components scale by 255 and round half up: 0.1 gives 25.5, so 26. They clamp, so gray 2
  // is white, whereas RGB components are range-checked before rounding: 255.49 and -0.4 fail
  // although they would round to 255 and 0. Empty fields between commas are dropped before
  // counting, so "1,,0,0" has three components. Model names are trimmed but case-sensitive, and
  // HTML errors quote the spec with its "#".
  struct Case {
    const char *model, *spec, *expected;
  } cases[] = {
      {"rgb", "0.5,0.25,1", "128,64,255"},
      {"gray", "0.5", "128,128,128"},
      {"cmyk", "0,1,1,0", "255,0,0"},
      {"rgb", "0.1,0.2,0.3", "26,51,77"},
      {"rgb", ",1,0,0", "255,0,0"},
      {"rgb", "1,,0,0", "255,0,0"},
      {"rgb", "1 0 0", "malformed: color spec `1 0 0` (need 3 components)"},
      {"rgb", "1,0,0,0", "malformed: color spec `1,0,0,0` (need 3 components)"},
      {"gray", " ", "malformed: color spec `` (need 1 components)"},
      {"RGB", "1.5,2,3", "2,2,3"},
      {"RGB", "255.49,0,0", "malformed: RGB component out of 0..255"},
      {"RGB", "-0.4,0,0", "malformed: RGB component out of 0..255"},
      {"RGB", "254.5,0.4,x", "malformed: RGB component NaN"},
      {"HTML", "#FF8000", "255,128,0"},
      {"HTML", "ff8000", "255,128,0"},
      {"HTML", "##ff8000", "255,128,0"},
      {"HTML", "ff800", "malformed: HTML color ff800"},
      {"HTML", "#", "malformed: HTML color #"},
      {"HTML", "GG8000", "malformed: HTML color GG8000"},
      {"HTML", "", "malformed: HTML color "},
      {"named", "Red", "255,0,0"},
      {"named", "red", "255,0,0"},
      {"named", " red ", "255,0,0"},
      {"named", "RED", "unsupported: named color RED"},
      {"Rgb", "1,0,0", "unsupported: color model Rgb"},
      {"html", "ff0000", "unsupported: color model html"},
      {" rgb ", "1,0,0", "255,0,0"},
      {"cmyk", "0,0,0,x", "malformed: color component NaN"},
      {"gray", "2", "255,255,255"},
      {"gray", "-1", "0,0,0"},
      {"cmyk", "1.5,0,0,0", "0,255,255"},
      {"rgb", "0.5/255,0,0", "malformed: color component NaN"},
  };
  for (auto& c : cases) EXPECT_EQ(colour(c.model, c.spec), c.expected) << c.model << " " << c.spec;
  // No scaling by 255 happens here: the value 1/255 itself is floored, which gives 0.
  EXPECT_EQ(color::floor_to_byte(dim::normalise(1, 255)), 0);
  EXPECT_EQ(*color::unit_to_byte(dim::normalise(1, 510)), 1);     // 0.5/255 rounds up
  EXPECT_EQ(*color::unit_to_byte(dim::normalise(255, 510)), 128);  // 127.5/255 rounds up
  EXPECT_EQ(*color::rgb_component(dim::normalise(509, 2)), 255);
}

TEST(Colours, NamedTable) {
  const ColorTable& t = color::named_colours();
  // With 76 names against 68 in the dvips list, at least eight must come from elsewhere.
  EXPECT_EQ(t.size(), 76u);
  EXPECT_EQ(color::load_dvipsnames().size(), 68u);
  EXPECT_EQ(color::load_dvipsnames().front().first, "Apricot");
  EXPECT_EQ(t.at("Apricot"), (Rgb{255, 173, 122}));
  EXPECT_EQ(t.at("OliveGreen"), (Rgb{55, 153, 8}));
  EXPECT_EQ(t.at("Orange"), (Rgb{255, 99, 33}));
  EXPECT_EQ(t.at("Gray"), (Rgb{128, 128, 128}));
  EXPECT_EQ(t.at("Blue"), (Rgb{0, 0, 255}));
  EXPECT_EQ(t.at("magenta"), (Rgb{255, 0, 255}));
}

TEST(Symbols, Table) {
  const auto& table = symbols::load_table();
  ASSERT_EQ(table.size(), 476u);
  // Indexed by the enum's numeric value, so each kind must lie in 0 to 3; a new kind needs a
  // larger array and a longer sum below.
  int kinds[4] = {};
  for (auto& e : table) ++kinds[static_cast<int>(e.kind)];
  EXPECT_EQ(kinds[0] + kinds[1] + kinds[2] + kinds[3], 476);
  EXPECT_EQ(kinds[3], 7);
  // Lookup returns a null pointer for an unknown key; mapping it to "none" lets misses be compared
  // like hits.
  auto latex = [](std::string_view key) -> std::string {
    const SymbolEntry* e = symbols::lookup(key);
    return e ? std::string(e->latex) : "none";
  };
  EXPECT_EQ(latex("\\sum"), "\\sum");
  EXPECT_EQ(symbols::lookup("\\sum")->category, "General");
  EXPECT_EQ(latex("\\aleph"), "\\aleph");
  // The key is cut after the command name, so an argument or option does not matter and the row's
  // empty template comes back.
  EXPECT_EQ(latex("\\sqrt[3]"), "\\sqrt{}");
  EXPECT_EQ(latex("\\begin"), "\\begin{matrix} {} & {} \\\\ {} & {} \\end{matrix}");
  EXPECT_EQ(latex("\\begin{pmatrix}"), latex("\\begin"));
  EXPECT_EQ(symbols::lookup("\\lim")->glyph, "lim");
  EXPECT_EQ(symbols::lookup("\\langle")->category, "Geometry");
  // A name runs over all following letters and must match whole: "alphax" is no prefix match for
  // "alpha", while the digit in "\alpha2" ends the name.
  EXPECT_EQ(latex("\\alphax"), "none");
  EXPECT_EQ(latex("\\alpha2"), "\\alpha");
  EXPECT_EQ(latex(" \\alpha "), "\\alpha");
  EXPECT_EQ(latex("alpha"), "\\alpha");
  EXPECT_EQ(latex("\\frac{a}{b}"), "\\frac{}{}");
  for (const char* none : {"\\sin", "\\Alpha", "\\,", "\\\\", "hat{}"}) EXPECT_EQ(latex(none), "none") << none;
  EXPECT_EQ(latex("+"), "+");
  EXPECT_EQ(latex("\\hat"), "\\hat{}");
  EXPECT_NE(latex("\\Delta"), latex("\\delta"));
  EXPECT_EQ(symbols::command_name("\\alpha2"), "alpha");
  // A command that starts with a non-letter is that one character long, so the "x" is not part of
  // it.
  EXPECT_EQ(symbols::command_name("\\,x"), ",");
}

TEST(Symbols, CommandClasses) {
  // Names without a class of their own fall back to Ord, the empty name included. Matching is
  // exact: "Leq", "leqq " with its trailing space and "leftrightsquigarrowx" all miss and become
  // Ord.
  struct Case {
    const char* name;
    AtomClass cls;
  } cases[] = {{"leq", AtomClass::Rel},       {"pm", AtomClass::Bin},       {"sum", AtomClass::Op},
               {"langle", AtomClass::Open},   {"rangle", AtomClass::Close}, {"ldots", AtomClass::Punct},
               {"cdots", AtomClass::Inner},   {"alpha", AtomClass::Ord},    {"Leq", AtomClass::Ord},
               {"leqq ", AtomClass::Ord},     {"le", AtomClass::Rel},       {"owns", AtomClass::Rel},
               {"impliedby", AtomClass::Rel}, {"to", AtomClass::Rel},       {"|", AtomClass::Ord},
               {"/", AtomClass::Ord},         {"(", AtomClass::Open},       {";", AtomClass::Punct},
               {"leftrightsquigarrow", AtomClass::Rel}, {"leftrightsquigarrowx", AtomClass::Ord},
               {"setminus", AtomClass::Bin},  {"triangleleft", AtomClass::Bin}, {"lhd", AtomClass::Rel},
               {"", AtomClass::Ord}};
  for (auto& c : cases) EXPECT_EQ(symbols::command_class(c.name), c.cls) << c.name;
}

TEST(Symbols, SymbolCommands) {
  auto sym = [](std::string_view name) -> std::string {
    auto r = parse::symbol_command(name);
    return r ? r->debug_print() : r.error().display();
  };
  // Aliases resolve to one canonical symbol name, so later stages see "leq" for both spellings.
  EXPECT_EQ(sym("le"), "(symbol leq)");
  EXPECT_EQ(sym("dag"), "(symbol dagger)");
  EXPECT_EQ(sym("lnot"), "(symbol neg)");
  EXPECT_EQ(sym("bar"), "unsupported: \\bar");  // a template row of kind Modifier
  // A command that is known but is no plain symbol is "unsupported"; only a name found nowhere is
  // "unknown command".
  EXPECT_EQ(sym("frac"), "unsupported: \\frac");
  EXPECT_EQ(sym("foo"), "unknown command: \\foo");
}

}  // namespace
}  // namespace kova::mathwright
