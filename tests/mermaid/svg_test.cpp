// The SVG documents: ids, refused elements, escaping, determinism, well-formedness.
#include <regex>

#include "mermaid/svg.h"
#include "support.h"

namespace kova::mermaid {
namespace {

// The tests on id prefixes, refused elements and equal bytes loop over these, so a new source must
// render and yield more than three ids. MarkdownRunsBecomeTspans takes kSources[3] by index, so
// that entry must keep its place.
const char* kSources[] = {
    "flowchart TD\n  A[Start] --> B{Continue?}\n  B -- Yes --> C[Process]\n  B -- No --> D[End]\n  C --> D\n",
    "flowchart LR\n  subgraph s [Group]\n    a --o b --x c\n  end\n  c <--> d(((d))) -.-> e[(e)] ==> f>f]\n"
    "  classDef k fill:#f96,stroke-dasharray:4 2\n  class a k\n  style b fill:url(https://x/y)\n  linkStyle "
    "0 stroke:red\n"
    "  click a \"https://example.com\"\n  click b call alert(1)\n",
    "pie showData title Content share\n  \"Writing\" : 45\n  \"Editing\" : 30\n  \"Organizing\" : 25\n",
    "flowchart TD\n  A[\"`**bold** *it*`\"] --> B[\"<script>alert(1)</script>\"]\n",
    "sequenceDiagram\n  title <T&'>\n  autonumber\n  actor U as <b>User</b>\n  U->>+A: a & b\n  loop \"x\"\n    A-)U: "
    "<img src=x>\n  end\n  rect rgba(0, 0, 255, 0.2)\n    Note over U,A: n<br>m\n  end\n  A-->>-U: done\n",
    "gantt\n  title <Plan> & 'go'\n  excludes weekends\n  section <S>\n  A&B :done, a1, 2026-06-05, 3d\n  M :milestone, "
    "after a1, 0d\n  click a1 href \"javascript:alert(1)\"\n",
    "flowchart LR\n  A@{ img: \"https://example.com/x.png\", label: \"pic\" } e1@~~~ B@{ shape: doc }\n"
    "  e1@{ animate: true }\n  B e2@--> C@{ icon: \"fa:user\", shape: diam }\n",
};

// A small well-formedness check: tags nest, attributes are quoted, entities are known.
std::string xml_problem(const std::string& s) {
  std::vector<std::string> open;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '&') {
      size_t semi = s.find(';', i);
      std::string ent = s.substr(i, semi == std::string::npos ? 8 : semi - i + 1);
      if (ent != "&amp;" && ent != "&lt;" && ent != "&gt;" && ent != "&quot;" && ent != "&#39;")
        return "entity " + ent;
      // Reached only when a semicolon was found: without one, ent holds no ";", matches no entity
      // and returns above.
      i = semi + 1;
      continue;
    }
    if (s[i] != '<') {
      ++i;
      continue;
    }
    // The first ">" ends the tag. A raw ">" in a value cuts it short, and the attribute left
    // without its closing quote fails the check below.
    size_t end = s.find('>', i);
    if (end == std::string::npos) return "unclosed tag";
    std::string tag = s.substr(i + 1, end - i - 1);
    if (tag.find('<') != std::string::npos) return "'<' inside a tag";
    if (tag[0] == '/') {
      // A closing tag must name the innermost open element, so "<g><text></g>" gives "mismatched
      // </g>".
      if (open.empty() || open.back() != tag.substr(1)) return "mismatched </" + tag.substr(1) + ">";
      open.pop_back();
    } else {
      bool self = tag.back() == '/';
      std::string name = tag.substr(0, tag.find_first_of(" /"));
      std::regex attr(R"re(\s+[a-zA-Z:-]+="[^"<]*")re");
      // What follows the name, less the slash of a self-closing tag. For rect x="1"/ that is 11 -
      // 4 - 1 = 6 characters, the space and x="1".
      std::string rest = tag.substr(name.size(), tag.size() - name.size() - (self ? 1 : 0));
      // Removing each well-formed attribute must leave nothing; an unquoted value or a missing
      // space stays behind.
      if (!std::regex_replace(rest, attr, "").empty()) return "bad attributes in <" + name + ">";
      if (!self) open.push_back(name);
    }
    i = end + 1;
  }
  return open.empty() ? "" : "unclosed <" + open.back() + ">";
}

TEST(MermaidSvg, EveryIdCarriesThePrefix) {
  for (const char* src : kSources) {
    auto r = test::render_ok(src);
    std::regex id_attr(R"re(\bid="([^"]*)")re");
    int count = 0;
    // The iterator refers to r.svg and id_attr, so both must outlive the loop.
    for (auto it = std::sregex_iterator(r.svg.begin(), r.svg.end(), id_attr); it != std::sregex_iterator();
         ++it) {
      std::string id = (*it)[1];
      // The hyphen matters: kova-mermaid-70 starts with the prefix too but is not accepted.
      EXPECT_TRUE(id == "kova-mermaid-7" || id.rfind("kova-mermaid-7-", 0) == 0) << id;
      ++count;
    }
    // Guards against passing because the pattern matched nothing.
    EXPECT_GT(count, 3);
  }
  // Ids stand in quoted attributes, so a prefix that holds a quote is refused with an error.
  EXPECT_EQ(render("graph TD\nA", "", nullptr, "bad prefix\"").outcome, Outcome::Error);
}

TEST(MermaidSvg, OnlyWhatQtSvgDraws) {
  for (const char* src : kSources) {
    auto r = test::render_ok(src);
    // These are searched as plain text in the whole document, labels included. The script label
    // passes because its "<" is drawn as &lt;, while the click targets, image addresses and url()
    // fill of the sources must vanish completely.
    for (const char* refused :
         {"<marker", "marker-end", "<foreignObject", "<script", "<image", "href", "url(", "<style",
          " class=", " style=", "<a ", "javascript", "https:", "dominant-baseline"})
      EXPECT_EQ(r.svg.find(refused), std::string::npos) << refused << " in\n" << r.svg;
    EXPECT_EQ(r.svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
    EXPECT_NE(r.svg.find("viewBox=\"0 0 "), std::string::npos);
    EXPECT_EQ(xml_problem(r.svg), "") << r.svg;
    EXPECT_FALSE(std::regex_search(r.svg, std::regex(R"(\d\.\d{3})"))) << "more than two decimals";
  }
}

TEST(MermaidSvg, LabelsAreEscaped) {
  auto r = test::render_ok("flowchart TD\n  A[\"a < b & c #quot;q#quot; 'x'\"] -- \"1 > 0\" --> B\n");
  // #quot; puts a quote inside a quoted label: it stands for one " character, which is then
  // escaped as &quot;.
  EXPECT_NE(r.svg.find(">a &lt; b &amp; c &quot;q&quot; &#39;x&#39;</text>"), std::string::npos) << r.svg;
  EXPECT_NE(r.svg.find(">1 &gt; 0</text>"), std::string::npos) << r.svg;
  EXPECT_EQ(xml_problem(r.svg), "");
  // Control characters and broken UTF-8 never reach the document.
  auto raw = test::render_ok(std::string("graph TD\n  A[x\x01y\xFFz]\n"));
  // The control byte 01 is dropped, while the lone FF, which is not valid UTF-8, becomes the
  // replacement character EF BF BD.
  EXPECT_NE(raw.svg.find(">xy\xEF\xBF\xBDz</text>"), std::string::npos) << raw.svg;
  EXPECT_EQ(xml_escape("\"'<>&"), "&quot;&#39;&lt;&gt;&amp;");
}

// An invisible link places its ends like a drawn one and draws no line or head.
TEST(MermaidSvg, InvisibleLinksDrawNothing) {
  RenderResult hidden = test::render_ok("flowchart LR\n  A ~~~ B\n");
  RenderResult drawn = test::render_ok("flowchart LR\n  A --- B\n");
  auto group = [](const std::string& svg) {
    // The closing quote in the search keeps edge-0 from matching a longer id. The slice ends at
    // the first </g>, so it covers the edge's group as long as no group nests in it.
    size_t at = svg.find("kova-mermaid-7-edge-0\"");
    EXPECT_NE(at, std::string::npos);
    return svg.substr(at, svg.find("</g>", at) - at);
  };
  EXPECT_EQ(group(hidden.svg).find("<path"), std::string::npos) << group(hidden.svg);
  // The drawn link is the control: it shows that the slice holds a path when there is one.
  EXPECT_NE(group(drawn.svg).find("<path"), std::string::npos);
  ASSERT_EQ(hidden.layout.size(), drawn.layout.size());
  for (size_t i = 0; i < hidden.layout.size(); ++i) {
    EXPECT_EQ(hidden.layout[i].box.x, drawn.layout[i].box.x);
    EXPECT_EQ(hidden.layout[i].box.y, drawn.layout[i].box.y);
  }
}

TEST(MermaidSvg, ClickLinesProduceNothing) {
  std::string base = "flowchart LR\n  A --> B\n";
  std::string clicks = base +
                       "  click A callback \"tip\"\n  click B \"https://example.com\" \"tip\" _blank\n  "
                       "click A href \"javascript:x\"\n";
  // Byte equality covers the callback, address and href forms at once: no extra element, id or
  // attribute may remain.
  EXPECT_EQ(test::render_ok(clicks).svg, test::render_ok(base).svg);
}

TEST(MermaidSvg, EqualInputsGiveEqualBytes) {
  for (const char* src : kSources) {
    auto a = test::render_ok(src, R"({"theme":"dark","darkMode":true,"fontFamily":"Microsoft YaHei"})");
    auto b = test::render_ok(src, R"({"theme":"dark","darkMode":true,"fontFamily":"Microsoft YaHei"})");
    EXPECT_EQ(a.svg, b.svg);
    auto other = render(src, R"({"theme":"dark","darkMode":true,"fontFamily":"Microsoft YaHei"})", nullptr,
                        "kova-mermaid-8");
    // With the second prefix swapped back the bytes must match, so the prefix may change ids and
    // nothing else, such as sizes or order.
    EXPECT_EQ(std::regex_replace(other.svg, std::regex("kova-mermaid-8"), "kova-mermaid-7"), a.svg);
    EXPECT_NE(a.svg.find("font-family=\"Microsoft YaHei\""), std::string::npos);
  }
}

TEST(MermaidSvg, NumbersHaveFixedDecimals) {
  struct Case {
    double v;
    const char* text;
  };
  // Values are rounded to two decimals and trailing zeros dropped, so 99.999 gives 100. -0.004
  // rounds to zero and must lose its minus sign. 1e300 and 1e301 are finite but too large, and
  // come out as 0.
  const Case cases[] = {{0, "0"},       {12, "12"},     {12.5, "12.5"},    {12.345, "12.35"},
                        {-0.004, "0"},  {-3.1, "-3.1"}, {1e300 * 10, "0"}, {1e300, "0"},
                        {0.05, "0.05"}, {99.999, "100"}};
  for (auto& c : cases) EXPECT_EQ(num(c.v), c.text) << c.v;
}

TEST(MermaidSvg, MarkdownRunsBecomeTspans) {
  auto r = test::render_ok(kSources[3]);
  EXPECT_NE(r.svg.find("<tspan font-weight=\"bold\">bold</tspan>"), std::string::npos) << r.svg;
  EXPECT_NE(r.svg.find("<tspan font-style=\"italic\">it</tspan>"), std::string::npos);
  EXPECT_NE(r.svg.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
}

// Gives 10 units of width per UTF-8 byte, with ascent 12 and descent 4, whatever the size and
// weight. Widths can then be worked out by hand: abcd is 4 * 10 = 40.
class FixedMeasurer : public TextMeasurer {
 public:
  TextMetrics measure(std::string_view utf8, double size, int weight) const override {
    return {utf8.size() * 10.0, 12, 4};
  }
};

TEST(MermaidSvg, TheMeasurerSizesTheBoxes) {
  FixedMeasurer m;
  auto r = render("flowchart TD\n  A[abcd]\n", "", &m, "p");
  ASSERT_EQ(r.outcome, Outcome::Svg);
  const LayoutItem& node = r.layout.back();
  EXPECT_EQ(node.label_box.w, 40);
  EXPECT_EQ(node.box.w, 40 + 30);  // the text and 15 on either side
  // Baseline: the line box is 24 high, the glyphs 16, so 4 above plus the ascent 12.
  EXPECT_NE(r.svg.find("y=\"" + num(node.label_box.y + 16) + "\""), std::string::npos) << r.svg;
  // Estimation without a measurer: CJK one em, Latin narrower.
  EXPECT_EQ(estimate_text("\xE4\xB8\xAD\xE6\x96\x87", 16, 400).width, 32);
  // The 32 is two characters of one em at size 16. Two Latin letters must stay below that, and
  // weight 700 must widen them.
  EXPECT_LT(estimate_text("ab", 16, 400).width, 32);
  EXPECT_GT(estimate_text("ab", 16, 700).width, estimate_text("ab", 16, 400).width);
}

}  // namespace
}  // namespace kova::mermaid

namespace kova::mermaid {
namespace {

// Token soup from the grammar's own pieces: whatever comes out is a well-formed
// document, not-a-diagram, or an error text.
TEST(MermaidSvg, RandomSourcesNeverBreakTheDocument) {
  // Pieces are joined without separators, so they also form tokens not listed: "[" then "/" gives
  // "[/". \xFF and \x01 bring in broken UTF-8 and control characters.
  const char* pieces[] = {"A",
                          "B",
                          "c1",
                          " ",
                          "\n",
                          "-->",
                          "---",
                          "-.->",
                          "==>",
                          "--o",
                          "--x",
                          "<-->",
                          "--",
                          "|",
                          "[",
                          "]",
                          "(",
                          ")",
                          "{",
                          "}",
                          "[(",
                          "((",
                          ">",
                          "/",
                          "\\",
                          "\"",
                          "`",
                          "**",
                          "<br>",
                          "&",
                          ";",
                          ":::",
                          "subgraph s",
                          "end",
                          "direction LR",
                          "classDef k fill:#f00",
                          "class A k",
                          "style A stroke:red",
                          "linkStyle 0 stroke:blue",
                          "click A cb",
                          "%%",
                          "#quot;",
                          "\xE4\xB8\xAD",
                          "\xFF",
                          "\x01",
                          ":",
                          "1",
                          "-5",
                          "title T",
                          "showData"};
  // A fixed seed gives the same 1500 sources on each run, so a failure can be repeated.
  uint32_t seed = 7;
  // One step of a linear congruential generator; the unsigned product wraps modulo 2^32. The comma
  // updates seed before the shift, which drops the low 8 bits because they repeat in short cycles.
  auto next = [&] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
  int drawn = 0;
  for (int round = 0; round < 1500; ++round) {
    // Every third round is a pie, so the 1500 rounds split into 500 pies and 1000 flowcharts.
    std::string src = round % 3 == 0 ? "pie\n" : "flowchart TD\n";
    int n = 1 + next() % 30;
    for (int k = 0; k < n; ++k) src += pieces[next() % (sizeof pieces / sizeof *pieces)];
    RenderResult r = render(src, "", nullptr, "kova-mermaid-7");
    if (r.outcome == Outcome::Svg) {
      ++drawn;
      ASSERT_EQ(xml_problem(r.svg), "") << src;
      ASSERT_EQ(r.svg.find("href"), std::string::npos) << src;
    } else {
      ASSERT_EQ(r.outcome, Outcome::Error) << src;
      ASSERT_FALSE(r.error.empty()) << src;
    }
  }
  // Without this floor the test would pass even if every source were refused and no document
  // checked.
  EXPECT_GT(drawn, 30);
}

}  // namespace
}  // namespace kova::mermaid
