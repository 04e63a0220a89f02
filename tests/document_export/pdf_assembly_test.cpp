/*
 * Turns Markdown or hand-built documents into PDF and checks the result in two places: the layout
 * kept in memory and the written file as Poppler and qpdf read it. PdfExportRun does the work for
 * most of the tests that start from Markdown: its constructor parses, stages media, lays out and
 * assembles in that order, and leaves notes, layout and bytes to inspect. The later tests feed
 * write_pdf_pieces through a callback that hands over one piece per call, and then examine the
 * finished file. The external tools are run from /usr/bin, so they must be installed there.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <cairo.h>

#include "document_export/pdf_assembly.h"
#include "document_export/pdf_pipeline.h"
#include "subprocess.h"
#include "temp_dir.h"

namespace kova::test {
namespace {

namespace de = document_export;
namespace m = de::model;
namespace fs = std::filesystem;

// Both families are named here, so line breaks and embedded faces follow from these two fonts
// rather than from the request's defaults. The dark flag changes nothing but the theme.
de::ExportRequest pdf_export_request(bool dark = false) {
  de::ExportRequest r;
  r.text_font_family = "DejaVu Serif";
  r.code_font_family = "DejaVu Sans Mono";
  r.theme = Theme::builtin(dark);
  return r;
}

// One export of a Markdown text, with its layout kept for inspection.
struct PdfExportRun {
  // The checks are EXPECT because GoogleTest's ASSERT macros return from the function and cannot
  // be used in a constructor. If parsing fails, the constructor stops early with a null layout and
  // empty bytes.
  explicit PdfExportRun(std::string_view markdown, const de::ExportRequest& request = pdf_export_request())
      : request(request) {
    // The deadline keeps a pointer to the member flag, not a copy of it, so the flag has to live
    // as long as anything that holds the deadline.
    const de::ExportDeadline deadline{&cancel, de::Clock::now()};
    auto doc = de::build_export_document(markdown, deadline, notes);
    EXPECT_TRUE(doc.ok()) << doc.message();
    if (!doc) return;
    document = std::move(*doc);
    auto media = de::media::stage_document_media(document, std::nullopt, request, deadline, notes);
    // The qualified name picks the member, not the parameter that hides it. The parameter may be
    // the temporary default argument, which is gone once the constructor returns, while the layout
    // stays in use by the tests.
    layout = std::make_unique<pdf::PdfLayout>(this->request, deadline, notes);
    auto out = pdf::assemble_pdf_pages(*layout, document, std::move(*media), "notes.md", std::nullopt);
    EXPECT_TRUE(out.ok()) << out.message();
    if (out) bytes = std::move(*out);
    file = dir.write("out.pdf", bytes);
  }
  // A Poppler tool's standard output for this file; empty when the tool is missing.
  std::string tool(const std::string& name, std::vector<std::string> args) const {
    const std::string program = "/usr/bin/" + name;
    // A missing tool records a failure but does not end the test. The empty result then makes
    // later searches of the output fail too, so the first message is the one to read.
    if (!fs::exists(program)) {
      ADD_FAILURE() << name << " is missing: run scripts/install-deps.sh";
      return "";
    }
    auto r = run_process(program, args);
    // A nonzero exit code marks the test as failed, yet whatever was printed is still returned.
    // Calling tool() and ignoring its result is therefore already a check that the program
    // accepted the file.
    EXPECT_EQ(r.exit_code, 0) << name << ": " << r.err;
    return r.out;
  }
  // The dash makes pdftotext print to standard output instead of creating a text file beside the
  // PDF.
  std::string text() const { return tool("pdftotext", {file.string(), "-"}); }

  TempDir dir{"kova-pdf"};
  std::atomic<bool> cancel{false};
  de::ExportNotes notes;
  de::ExportRequest request;
  m::ExportDocument document;
  // Members are destroyed in reverse order, so the layout goes before the request, the notes and
  // the cancel flag it was built with. Moving it above them would turn that order round.
  std::unique_ptr<pdf::PdfLayout> layout;
  std::string bytes;
  fs::path file;
};

// The search resumes one character after each hit, so overlapping hits count as well: "aa" is
// found twice in "aaa". The PDF keys searched for here cannot overlap themselves.
size_t pdf_count_of(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

// Even a text without blocks must give a page, and that page must be painted. pdftoppm shows
// unpainted paper as white, so comparing pixels with the dark theme's background tells a filled
// page from a bare one.
TEST(PdfAssembly, AnEmptyDocumentIsOnePageFilledWithTheBackground) {
  PdfExportRun run("", pdf_export_request(true));
  ASSERT_TRUE(run.bytes.starts_with("%PDF-"));
  const std::string info = run.tool("pdfinfo", {run.file.string()});
  EXPECT_NE(info.find("Pages:           1\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Title:           notes.md\n"), std::string::npos) << info;
  EXPECT_NE(info.find("595.28 x 841.89 pts (A4)"), std::string::npos) << info;
  // With -singlefile the output is named page.ppm, without a page number. At 10 dots per inch an
  // A4 page measures about 82.7 by 116.9 pixels, which is why the last column and row are only
  // partly covered.
  run.tool("pdftoppm", {"-r", "10", "-singlefile", run.file.string(), (run.dir / "page").string()});
  const std::string ppm = read_file(run.dir / "page.ppm");
  int width = 0, height = 0, depth = 0, header = 0;
  // %n stores how many characters were read and does not count towards the return value, hence 3
  // and not 4. One whitespace byte separates the depth from the pixels, so the data starts at
  // header + 1.
  ASSERT_EQ(std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &width, &height, &depth, &header), 3);
  const std::string_view data = std::string_view(ppm).substr(size_t(header) + 1);
  // Three bytes per pixel, with the product computed in size_t. This has to be an ASSERT: the loop
  // below indexes the data by width and height and would run past the end of a shorter image.
  ASSERT_EQ(data.size(), size_t(width) * height * 3);
  const pdf::Rgb expected = pdf::theme_rgb(run.request.theme.document_background);
  // Every whole pixel; the last column and row are only partly page.
  for (int y = 0; y + 1 < height; ++y)
    for (int x = 0; x + 1 < width; ++x) {
      // Rows follow one another without padding. In an image 83 pixels wide, pixel (2, 1) starts
      // at byte (83 + 2) * 3 = 255.
      const size_t at = (size_t(y) * width + x) * 3;
      // ASSERT stops at the first wrong pixel; EXPECT would print thousands of failures for a page
      // with the wrong background.
      ASSERT_EQ((pdf::Rgb{uint8_t(data[at]), uint8_t(data[at + 1]), uint8_t(data[at + 2])}), expected) << x << "," << y;
    }
  EXPECT_TRUE(run.notes.empty());
}

// The labels are given in the order 2, 10, both where they are cited and where they are defined.
// Byte order compares '1' with '2' first, so 10 has to come out ahead, which neither numeric nor
// source order would give.
TEST(PdfAssembly, FootnotesComeLastInLabelByteOrder) {
  PdfExportRun with("Body a[^2] b[^10].\n\n[^2]: two\n[^10]: ten\n");
  const std::string text = with.text();
  // find returns the first hit in the whole text. The check that the section precedes "[10]" thus
  // also fails if the body printed its own marks in square brackets.
  const size_t section = text.find("注释"), ten = text.find("[10]"), two = text.find("[2]");
  ASSERT_NE(section, std::string::npos) << text;
  EXPECT_LT(text.find("Body"), section);
  EXPECT_LT(section, ten);
  EXPECT_LT(ten, two) << "\"10\" sorts before \"2\"";
  EXPECT_LT(text.find("ten"), text.find("two"));
  // The size is asserted before notes[0] is read. Two footnotes still give a single note.
  ASSERT_EQ(with.notes.size(), 1u);
  EXPECT_STREQ(with.notes[0], pdf::kFootnotesNote);
  // The anchor's name is a fixed prefix followed by the label as written, here "10".
  EXPECT_TRUE(with.layout->anchors.count("kova-footnote-10"));

  // The counterpart: without footnotes there must be neither the section title nor the note.
  PdfExportRun without("Body.\n");
  EXPECT_EQ(without.text().find("注释"), std::string::npos);
  EXPECT_TRUE(without.notes.empty());
}

// The tree is checked twice, first on hand-made entries and then through a real export whose
// outline Poppler prints.
TEST(PdfAssembly, TheOutlineNestsUnderTheNearestLowerLevel) {
  using E = pdf::PdfOutlineEntry;
  using N = pdf::OutlineNode;
  struct Case {
    // The second number of an entry is its heading level. A node keeps the title and the other two
    // numbers and expresses the level through its children.
    std::vector<E> entries;
    std::vector<N> nodes;
  } cases[] = {
      {{}, {}},
      {{{"a", 0, 1, 10}, {"b", 0, 3, 20}, {"c", 1, 2, 30}},
       {N{"a", 0, 10, {N{"b", 0, 20, {}}, N{"c", 1, 30, {}}}}}},
      {{{"a", 0, 2, 10}, {"b", 0, 1, 20}, {"c", 0, 2, 30}},
       {N{"a", 0, 10, {}}, N{"b", 0, 20, {N{"c", 0, 30, {}}}}}},
  };
  // In the second case the levels are 1, 3, 2: c cannot sit under b, since 3 is not lower than 2,
  // so b and c become siblings under a. In the third they are 2, 1, 2: a has nothing before it and
  // stays at the top, and c goes under b.
  for (const auto& c : cases) EXPECT_EQ(pdf::build_outline(c.entries), c.nodes);

  // These headings have the levels 1, 3, 2 of the second case above, so Three and Two must both
  // appear directly under One.
  PdfExportRun run("# One\n\n### Three\n\n## Two\n");
  const std::string xml = run.tool("pdftohtml", {"-xml", "-i", "-stdout", "-q", run.file.string()});
  // The pattern has no closing tag between Three and Two. Nesting Two under Three, or giving them
  // separate lists, would put one there and break the match.
  const std::regex nested(
      R"(<outline>\s*<item page="1">One</item>\s*<outline>\s*<item page="1">Three</item>\s*<item page="1">Two</item>\s*</outline>\s*</outline>)");
  EXPECT_TRUE(std::regex_search(xml, nested)) << xml;
}

// The areas of the link annotations of a PDF as cairo writes them: the URI (empty for a
// destination) and each quadrilateral's box in PDF space (x0, y0, x1, y1, y upwards).
struct PdfLinkArea {
  std::string uri;
  float x0, y0, x1, y1;
};
// The search runs over the raw bytes, so it depends on the annotation dictionaries standing
// uncompressed in the file and on their keys coming in the order the pattern lists.
std::vector<PdfLinkArea> pdf_link_areas(const std::string& bytes) {
  std::vector<PdfLinkArea> out;
  // The parts that skip text exclude ">", which keeps a match from running into the next
  // dictionary. The address group is optional: a link to a destination leaves it unmatched, and
  // its str() is then empty. An address is read up to the first closing parenthesis.
  static const std::regex annotation(
      R"(/Subtype /Link[^>]*?/QuadPoints \[ ([^\]]*) \](?:[^>]*?/A <<\s*/Type /Action\s*/S /URI\s*/URI \(([^)]*)\))?)");
  for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), annotation); it != std::sregex_iterator(); ++it) {
    std::istringstream points((*it)[1].str());
    std::vector<float> v;
    for (float f; points >> f;) v.push_back(f);
    // A quadrilateral is four corners of two coordinates, so the numbers come in groups of eight;
    // a link over three lines has 24.
    EXPECT_EQ(v.size() % 8, 0u);
    for (size_t q = 0; q + 8 <= v.size(); q += 8) {
      // The box starts inside out, so the first corner replaces all four sides. Corners (10,20),
      // (50,20), (50,32), (10,32) give x0 10, y0 20, x1 50, y1 32, whatever order they come in.
      PdfLinkArea area{(*it)[2].str(), 1e9f, 1e9f, -1e9f, -1e9f};
      for (size_t k = q; k < q + 8; k += 2) {
        area.x0 = std::min(area.x0, v[k]);
        area.x1 = std::max(area.x1, v[k]);
        area.y0 = std::min(area.y0, v[k + 1]);
        area.y1 = std::max(area.y1, v[k + 1]);
      }
      out.push_back(area);
    }
  }
  return out;
}

// The words of the links to addresses on the first page, each with the area that covers it;
// every word must lie inside exactly one area of its own address.
std::map<std::string, std::set<size_t>> pdf_areas_of_link_words(const PdfExportRun& run,
                                                                 const std::vector<PdfLinkArea>& areas) {
  // The sets hold indexes into areas, so their sizes count distinct areas: two words on one line
  // under the same area add one entry, not two.
  std::map<std::string, std::set<size_t>> used;
  for (const auto& item : run.layout->pages[0]) {
    const auto* t = std::get_if<pdf::TextItem>(&item);
    // Links that begin with '#' lead to a place in the document and have no address in the file,
    // so there is nothing to match them against.
    if (!t || !t->style.link || t->style.link->starts_with('#')) continue;
    const float x0 = t->x, x1 = t->x + t->width;
    // Layout coordinates grow downwards from the top of the page and PDF coordinates upwards from
    // the bottom, so the word's lower edge becomes y0. On a page 841.89 high, a word at y 100 with
    // height 12 spans 729.89 to 741.89.
    const float y0 = pdf::kPageHeight - (t->y + t->height), y1 = pdf::kPageHeight - t->y;
    size_t covering = 0, which = 0;
    for (size_t a = 0; a < areas.size(); ++a) {
      const auto& r = areas[a];
      // The slack of 0.01 absorbs the rounding of coordinates written as decimal text. Comparing
      // the address too means that a neighbouring link's area cannot count as cover.
      if (r.uri == *t->style.link && r.x0 <= x0 + 0.01f && x1 <= r.x1 + 0.01f && r.y0 <= y0 + 0.01f &&
          y1 <= r.y1 + 0.01f) {
        ++covering;
        which = a;
      }
    }
    // Zero means the word is not clickable through its own link, and two means that areas of one
    // address overlap. Either way the word is left out of the result, so the callers' counts may
    // fall short as well.
    EXPECT_EQ(covering, 1u) << "\"" << t->text << "\" of " << *t->style.link;
    if (covering == 1) used[*t->style.link].insert(which);
  }
  return used;
}

// A wrapped link must stay one annotation with several areas, not become one annotation per line.
// The apostrophe in the address also puts the escaping to work, because cairo's tag attributes
// enclose strings in apostrophes.
TEST(PdfAssembly, ALinkIsOneAnnotationWithOneAreaPerLineCoveringItsWords) {
  std::string words;
  for (int i = 0; i < 40; ++i) words += "word ";
  PdfExportRun run("[" + words + "end](https://example.com/a'b) and [gone](#nowhere)\n");
  // Words on one line share the same y, so the number of distinct values is the number of lines
  // the link takes up. That count is what the areas are compared with.
  std::set<float> rows;
  for (const auto& item : run.layout->pages[0])
    if (const auto* t = std::get_if<pdf::TextItem>(&item); t && t->style.link == "https://example.com/a'b")
      rows.insert(t->y);
  EXPECT_GE(rows.size(), 2u) << "the link wraps";
  // The address belongs to the annotation, not to its areas, so it appears once however many lines
  // the link covers.
  EXPECT_EQ(pdf_count_of(run.bytes, "/URI (https://example.com/a'b)"), 1u);
  EXPECT_EQ(pdf_count_of(run.bytes, "/Subtype /Link"), 1u) << "a fragment without an anchor gets none";
  const auto areas = pdf_link_areas(run.bytes);
  ASSERT_EQ(areas.size(), rows.size());
  // There are as many areas in use as there are areas in the file, so none of them lies over empty
  // space or over other text.
  EXPECT_EQ(pdf_areas_of_link_words(run, areas)["https://example.com/a'b"].size(), rows.size());
  const std::string xml = run.tool("pdftohtml", {"-xml", "-i", "-stdout", "-q", run.file.string()});
  EXPECT_NE(xml.find("<a href=\"https://example.com/a'b\">"), std::string::npos) << xml.substr(0, 3000);
}

// Checks where one link ends and the next begins: directly adjoining links, links with text
// between them, changes of style inside a link, and links in separate paragraphs.
TEST(PdfAssembly, NeighbouringLinksKeepTheirOwnAreas) {
  struct Case {
    std::string markdown;
    std::map<std::string, size_t> areas;  // per address
    // This can be smaller than the number of areas. Two links to the same address with plain text
    // between them stay two annotations, but in the fourth case, where nothing but a paragraph
    // break lies between, they share one annotation with two areas.
    size_t annotations;
  } cases[] = {
      {"[one two](https://e.com/1)[three](https://e.com/2)\n", {{"https://e.com/1", 1}, {"https://e.com/2", 1}}, 2},
      {"[one two](https://e.com/1) plain [three four](https://e.com/1)\n", {{"https://e.com/1", 2}}, 2},
      {"[one **bold** `code`](https://e.com/1)\n", {{"https://e.com/1", 1}}, 1},
      {"[one](https://e.com/1)\n\n[two](https://e.com/1)\n", {{"https://e.com/1", 2}}, 1},
      {"[one](https://e.com/1)\n\n[two](https://e.com/2)\n", {{"https://e.com/1", 1}, {"https://e.com/2", 1}}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.markdown);
    PdfExportRun run(c.markdown);
    EXPECT_EQ(pdf_count_of(run.bytes, "/Subtype /Link"), c.annotations);
    const auto areas = pdf_link_areas(run.bytes);
    // The sum over all addresses catches surplus areas, which the lookup per address further down
    // would not notice.
    size_t total = 0;
    for (const auto& [uri, n] : c.areas) total += n;
    EXPECT_EQ(areas.size(), total);
    const auto used = pdf_areas_of_link_words(run, areas);
    for (const auto& [uri, n] : c.areas) {
      auto it = used.find(uri);
      // An address without any matched word counts as 0 instead of reading through the end
      // iterator, so it shows up as an ordinary mismatch.
      EXPECT_EQ(it == used.end() ? 0u : it->second.size(), n) << uri;
    }
  }
}

// Both links mean the same heading: the escaped one spells out the six UTF-8 bytes of 你好, the
// other has the characters themselves. A link whose anchor is not found gets no annotation, so the
// count of two shows that both were resolved.
TEST(PdfAssembly, AFragmentLinkFindsItsHeadingAlsoPercentEscaped) {
  std::string paragraphs;
  // Eighty paragraphs push the heading off the first page, so its position is unknown when the
  // links are laid out.
  for (int i = 0; i < 80; ++i) paragraphs += "para\n\n";
  PdfExportRun run("[jump](#%E4%BD%A0%E5%A5%BD) [plain](#你好)\n\n" + paragraphs + "# 你好\n");
  // ASSERT, because the at() calls below throw if the anchor is absent.
  ASSERT_TRUE(run.layout->anchors.count("你好"));
  EXPECT_GT(run.layout->anchors.at("你好").page, 0u) << "the link points to a page drawn later";
  EXPECT_EQ(pdf_count_of(run.bytes, "/Subtype /Link"), 2u);
  EXPECT_GE(pdf_count_of(run.bytes, "/Dest"), 2u);
  const std::string json = run.tool("qpdf", {"--json", run.file.string()});
  EXPECT_NE(json.find("\"/Dest\""), std::string::npos);
  // Poppler resolves both links to the heading's page.
  const std::string xml = run.tool("pdftohtml", {"-xml", "-i", "-stdout", "-q", run.file.string()});
  // The layout numbers pages from 0 and pdftohtml from 1, so a heading on page index 1 is expected
  // as "#2".
  const std::string page = std::to_string(run.layout->anchors.at("你好").page + 1);
  EXPECT_NE(xml.find("#" + page + "\">jump</a>"), std::string::npos) << xml.substr(0, 2000);
  EXPECT_NE(xml.find("#" + page + "\">plain</a>"), std::string::npos);
}

// A PNG of a given size in one colour.
std::string pdf_png_of(int width, int height) {
  // The context and the surface are released separately; the surface has to outlive the context
  // here because the PNG is written from it afterwards.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0.8, 0.1, 0.1);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::string out;
  // cairo hands over the PNG in chunks, so the callback appends. It captures nothing, which lets
  // it convert to a C function pointer; the string reaches it through the closure argument.
  cairo_surface_write_to_png_stream(
      s,
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &out);
  cairo_surface_destroy(s);
  return out;
}

// The media are built by hand, bypassing the staging step, so that sizes and sharing are known
// exactly.
TEST(PdfAssembly, AStagedImageIsScaledIntoTheBoxAndDecodedOnce) {
  std::atomic<bool> cancel{false};
  de::ExportNotes notes;
  const de::ExportRequest request = pdf_export_request();
  de::media::ExportMedia media;
  const std::string png = pdf_png_of(20, 40);
  // append returns an error, or nothing on success, hence ASSERT_FALSE.
  ASSERT_FALSE(media.spool.append(png));
  media.image_ranges.push_back({0, png.size()});
  // Both items name image 0, so one PNG serves two items. The sizes given are those of the items
  // and not the PNG's 20 by 40 pixels; the proportion of 1 to 2 is the same.
  media.items.push_back(de::media::MediaItem{"tall", "center", 0, 1000, 2000, true});
  media.items.push_back(de::media::MediaItem{"small", "", 0, 30, 60, false});
  m::ExportDocument document;
  for (uint64_t index : {0, 1, 1}) {
    m::Paragraph p;
    p.runs.push_back(m::ExportRun{{}, m::StagedImageContent{index}});
    document.blocks.push_back(p);
  }
  // This has to come before the assembly call, which moves media away together with the items read
  // here.
  pdf::PdfLayout layout(request, de::ExportDeadline{&cancel, de::Clock::now()}, notes, media.items, 1);
  auto bytes = pdf::assemble_pdf_pages(layout, document, std::move(media), "images.md", std::nullopt);
  ASSERT_TRUE(bytes.ok()) << bytes.message();
  std::vector<pdf::ImageItem> images;
  for (const auto& page : layout.pages)
    for (const auto& item : page)
      if (const auto* i = std::get_if<pdf::ImageItem>(&item)) images.push_back(*i);
  ASSERT_EQ(images.size(), 3u);
  // The height is the tighter limit: 718.51 / 2000 = 0.359255, and 1000 * 0.359255 = 359.255. One
  // factor for both sides keeps the proportions.
  EXPECT_NEAR(images[0].width, 359.255f, 1e-3);
  EXPECT_NEAR(images[0].height, 718.51f, 1e-3);
  EXPECT_NEAR(images[0].x, pdf::kLeft + (pdf::kContentWidth - 359.255f) / 2, 1e-3) << "centred by its align";
  EXPECT_FLOAT_EQ(images[1].width, 30.0f) << "small images keep their size";
  // One entry for the single PNG, counted down to zero after its third placement.
  EXPECT_EQ(layout.image_uses, (std::vector<uint64_t>{0})) << "every use drawn";
  TempDir dir("kova-pdf-images");
  const auto file = dir.write("images.pdf", *bytes);
  const auto list = run_process("/usr/bin/pdfimages", {"-list", file.string()});
  std::istringstream rows(list.out);
  std::string line;
  std::set<std::string> objects;
  size_t placements = 0;
  // pdfimages starts its list with two header lines, the column names and a row of dashes.
  std::getline(rows, line);
  std::getline(rows, line);
  while (std::getline(rows, line)) {
    std::istringstream fields(line);
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
    // Column 2 is the type and column 10 the object number. Rows of other types, such as soft
    // masks, are skipped so that they add neither a placement nor an object.
    if (f.size() < 12 || f[2] != "image") continue;
    ++placements;
    objects.insert(f[10]);
  }
  EXPECT_EQ(placements, 3u) << list.out;
  EXPECT_EQ(objects.size(), 1u) << "one image object drawn three times\n" << list.out;
}

// A text is either decoded as a whole or returned as written. "%FF" consists of valid hex digits,
// but the byte it gives is not UTF-8, so the escape itself comes back; hex digits may be of either
// case.
TEST(PdfAssembly, PercentDecodingKeepsMalformedTextAsWritten) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain", "plain"},
      {"%E4%BD%A0", "你"},
      {"%e4%bd%a0x", "你x"},
      {"a%2", "a%2"},
      {"a%", "a%"},
      {"a%zz", "a%zz"},
      {"%FF", "%FF"},  // not UTF-8
      {"%41%42", "AB"},
  };
  for (const auto& c : cases) EXPECT_EQ(pdf::percent_decode_lossy(c.in), c.out) << c.in;
  // Apostrophe and backslash each get a backslash in front. Both sides are raw strings, so the
  // backslashes shown are the real characters.
  EXPECT_EQ(pdf::tag_attribute_text(R"(it's a\b)"), R"(it\'s a\\b)");
}

// The Arabic paragraph asks for a font of its own because the fallback face makes Poppler split
// the words; the next test covers that face by letters alone.
TEST(PdfAssembly, TextOfEveryScriptExtractsInReadingOrder) {
  PdfExportRun run(
      "# Scripts\n\nLatin text, plain.\n\n中文段落，第二句。\n\n"
      "<span style=\"font-family: Noto Sans Arabic\">"
      "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA7\xD9\x84\xD9\x85</span>\n\n"  // مرحبا بالعالم
      "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D\n\n"                                   // שלום עולם
      "Emoji \xF0\x9F\x98\x80 \xF0\x9F\x8E\x89 end.\n");  // the second only in colour
  const std::string text = run.text();
  const std::vector<std::string> expected = {
      "Scripts", "Latin text, plain.", "中文段落，第二句。",
      "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA7\xD9\x84\xD9\x85",
      "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D", "Emoji \xF0\x9F\x98\x80 \xF0\x9F\x8E\x89 end."};
  // The search resumes behind the previous find, so a piece that appears too early counts as
  // missing. After a miss the position stays put and the remaining pieces are still tested.
  size_t at = 0;
  for (const auto& piece : expected) {
    const size_t found = text.find(piece, at);
    EXPECT_NE(found, std::string::npos) << piece << "\n" << text;
    if (found != std::string::npos) at = found + piece.size();
  }
  // Text that no face covers would leave a note, so an empty list means that none of these scripts
  // fell back to the placeholder.
  EXPECT_TRUE(run.notes.empty());
}

// The chain's Arabic face is DejaVu Sans, whose joined letters Poppler reads as separate words:
// the letters still come in reading order.
TEST(PdfAssembly, ArabicInTheFallbackFaceKeepsItsLetterOrder) {
  const std::string arabic = "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA7\xD9\x84\xD9\x85";
  PdfExportRun run(arabic + "\n");
  auto strip = [](std::string t) {
    std::string out;
    for (size_t i = 0; i < t.size(); ++i) {
      // Only Arabic letters (two-byte sequences led by 0xD8..0xDB).
      const auto b = static_cast<unsigned char>(t[i]);
      // Lead bytes 0xD8 to 0xDB cover U+0600 to U+06FF. The i++ steps over the second byte and the
      // loop over the first; the bound keeps a lead byte at the very end from being taken as a
      // pair.
      if (b >= 0xD8 && b <= 0xDB && i + 1 < t.size()) out += t.substr(i++, 2);
    }
    return out;
  };
  // Both sides lose their spaces and line breaks, so only the sequence of letters is compared.
  EXPECT_EQ(strip(run.text()), strip(arabic));
}

// Reads the table of pdffonts row by row; the two getline calls before the loop discard its header
// lines.
TEST(PdfAssembly, EveryFontIsAnEmbeddedSubset) {
  PdfExportRun run("Latin **bold** `code` 中文\n");
  const std::string fonts = run.tool("pdffonts", {run.file.string()});
  std::istringstream lines(fonts);
  std::string line;
  std::getline(lines, line);
  std::getline(lines, line);
  size_t rows = 0;
  bool cjk_cff = false;
  while (std::getline(lines, line)) {
    ++rows;
    // A subset font's name starts with six capital letters and a plus sign.
    EXPECT_TRUE(std::regex_search(line, std::regex(R"(^[A-Z]{6}\+)"))) << "a subset: " << line;
    // The line ends with the columns embedded, subset and Unicode map, then object number and
    // generation. The first two must be yes; the third may be either.
    EXPECT_TRUE(std::regex_search(line, std::regex(R"(\s+yes\s+yes\s+(yes|no)\s+\d+\s+\d+$)"))) << "embedded: " << line;
    // The name and the type have to stand in the same row. |= keeps an earlier success when later
    // rows do not match.
    cjk_cff |= line.find("NotoSansCJK") != std::string::npos && line.find("CID Type 0C") != std::string::npos;
  }
  // The checks in the loop pass trivially if pdffonts lists nothing, so the number of rows is
  // needed as well.
  EXPECT_GE(rows, 3u) << fonts;
  EXPECT_TRUE(cjk_cff) << fonts;
}

// Runs the complete export to a path twice: once normally, and once with the cancel flag already
// set, over a file that exists.
TEST(PdfAssembly, ThePipelineWritesTheFileAndDropsFrontMatter) {
  TempDir dir("kova-pdf-pipeline");
  std::atomic<bool> cancel{false};
  de::ExportNotes notes;
  const fs::path target = dir / "out.pdf";
  auto e = de::export_pdf_or_word(de::ExportFormat::Pdf, "---\nsecret: x\n---\n# Kept\n\n[r]\n\n<!--\n[r]: /hidden\n-->\n",
                                  target, "doc.md", pdf_export_request(), std::nullopt,
                                  de::ExportDeadline{&cancel, de::Clock::now()}, notes);
  ASSERT_FALSE(e) << e->to_zh_cn_text();
  const auto r = run_process("/usr/bin/pdftotext", {target.string(), "-"});
  EXPECT_NE(r.out.find("Kept"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("secret"), std::string::npos);
  EXPECT_NE(r.out.find("[r]"), std::string::npos) << "a definition inside a comment resolves nothing";
  // "[r]" could be printed as text and still be a link, so the bytes are searched for an address
  // too.
  EXPECT_EQ(read_file(target).find("/URI"), std::string::npos);

  cancel = true;
  // The stream is a temporary, destroyed at the end of the statement, so the text is on disk
  // before the export starts.
  std::ofstream(dir / "old.pdf") << "old";
  auto cancelled = de::export_pdf_or_word(de::ExportFormat::Pdf, "# x\n", dir / "old.pdf", "doc.md", pdf_export_request(),
                                          std::nullopt, de::ExportDeadline{&cancel, de::Clock::now()}, notes);
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->key(), "editWindow.stale");
  // A cancelled export has to leave the previous file at the target path untouched, not truncated
  // or removed.
  EXPECT_EQ(read_file(dir / "old.pdf"), "old");
}

// Front matter alone is a valid input: parsing succeeds and simply yields no blocks.
TEST(PdfAssembly, ADocumentOfOnlyFrontMatterHasAnEmptyBody) {
  std::atomic<bool> cancel{false};
  de::ExportNotes notes;
  auto doc = de::build_export_document("---\ntitle: x\n---\n", de::ExportDeadline{&cancel, de::Clock::now()}, notes);
  ASSERT_TRUE(doc.ok()) << doc.message();
  EXPECT_TRUE(doc->blocks.empty());
}

TEST(PdfAssembly, TooManyLinkDefinitionsFail) {
  std::string text;
  // The loop includes its upper bound, so it writes 16385 definitions, d0 to d16384, one more than
  // is accepted.
  for (int i = 0; i <= 16384; ++i) text += "[d" + std::to_string(i) + "]: /x\n";
  std::atomic<bool> cancel{false};
  de::ExportNotes notes;
  auto doc = de::build_export_document(text, de::ExportDeadline{&cancel, de::Clock::now()}, notes);
  EXPECT_EQ(doc.message(), de::kDefinitionsOverBudget);
  // Cuts the text where the last definition begins. The 16384 left over must pass, which fixes the
  // limit from both sides.
  text.resize(text.rfind("[d16384]"));
  EXPECT_TRUE(de::build_export_document(text, de::ExportDeadline{&cancel, de::Clock::now()}, notes).ok());
}

}  // namespace
}  // namespace kova::test

namespace kova::test {
namespace {

// Pages drawn piece by piece into the file: the text keeps its order over the pieces, a link
// finds a heading of a later piece, the footnotes come last, and the file checks clean.
TEST(PdfPieces, PiecesBecomeOneFile) {
  std::string filler;
  for (int i = 0; i < 80; ++i) filler += "para " + std::to_string(i) + "\n\n";
  const std::vector<std::string> texts = {"# First\n\n[to second](#second)\n\n" + filler,
                                          "# Second\n\nwith a note[^n]\n\n[^n]: The note text.\n"};
  TempDir dir("kova-pdf-pieces");
  std::atomic<bool> cancel{false};
  const de::ExportDeadline deadline{&cancel, de::Clock::now()};
  de::ExportNotes notes;
  size_t at = 0;
  // The callback's contract: true with the piece filled in, false when there are no more pieces,
  // or a failure carrying the message.
  pdf::NextPdfPiece next = [&](pdf::PdfPiece& piece) -> Expected<bool> {
    if (at == texts.size()) return false;
    auto doc = de::build_export_document(texts[at++], deadline, notes);
    if (!doc) return Expected<bool>::fail(doc.message());
    auto media = de::media::stage_document_media(*doc, std::nullopt, pdf_export_request(), deadline, notes);
    if (!media) return Expected<bool>::fail(media.message());
    // The piece is filled after both parsing and staging have succeeded, so a failure leaves it as
    // it was.
    piece.document = std::move(*doc);
    piece.media = std::move(*media);
    return true;
  };
  const fs::path file = dir / "pieces.pdf";
  // Write-only, as the export's temporary file is.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  const auto error = pdf::write_pdf_pieces(fd, next, "pieces.md", pdf_export_request(), std::nullopt, deadline, notes);
  ::close(fd);
  // The streamed message is evaluated only when the check fails, so the empty optional is not read
  // on success.
  ASSERT_EQ(error, std::nullopt) << *error;
  const auto text = run_process("/usr/bin/pdftotext", {file.string(), "-"}).out;
  const size_t first = text.find("First"), last_para = text.find("para 79"), second = text.find("Second"),
               note = text.find("The note text.");
  ASSERT_NE(note, std::string::npos) << text;
  EXPECT_LT(first, last_para);
  EXPECT_LT(last_para, second);
  EXPECT_LT(second, note);
  const auto check = run_process("/usr/bin/qpdf", {"--check", file.string()});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  const auto info = run_process("/usr/bin/pdfinfo", {file.string()}).out;
  EXPECT_NE(info.find("Title:           pieces.md"), std::string::npos) << info;
  // Poppler resolves the link of the first piece to the page the second piece's heading is on.
  const std::string xml = run_process("/usr/bin/pdftohtml", {"-xml", "-i", "-stdout", "-q", file.string()}).out;
  const size_t link = xml.find("\">to second</a>");
  ASSERT_NE(link, std::string::npos) << xml.substr(0, 2000);
  const size_t hash = xml.rfind('#', link);
  ASSERT_NE(hash, std::string::npos);
  // The page number stands between the '#' and the closing quote of the href: from #3">to second
  // this takes "3".
  const std::string page = xml.substr(hash + 1, link - hash - 1);
  // Page 1 holds the link itself, so any other number shows that the link leads away from it; the
  // text of that page is then searched for the heading.
  EXPECT_NE(page, "1");
  const auto on_page = run_process("/usr/bin/pdftotext", {"-f", page, "-l", page, file.string(), "-"}).out;
  EXPECT_NE(on_page.find("Second"), std::string::npos) << page;
}

// Writes `texts` as the pieces of one PDF file.
std::optional<std::string> write_text_pieces(const std::vector<std::string>& texts, const fs::path& file) {
  std::atomic<bool> cancel{false};
  const de::ExportDeadline deadline{&cancel, de::Clock::now()};
  de::ExportNotes notes;
  size_t at = 0;
  pdf::NextPdfPiece next = [&](pdf::PdfPiece& piece) -> Expected<bool> {
    // After the last text further calls keep returning false and leave the piece alone.
    if (at == texts.size()) return false;
    auto doc = de::build_export_document(texts[at++], deadline, notes);
    if (!doc) return Expected<bool>::fail(doc.message());
    auto media = de::media::stage_document_media(*doc, std::nullopt, pdf_export_request(), deadline, notes);
    if (!media) return Expected<bool>::fail(media.message());
    piece.document = std::move(*doc);
    piece.media = std::move(*media);
    return true;
  };
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // A failure to open is reported in the same form as the writer's own errors, so callers have one
  // result to check.
  if (fd < 0) return std::string("cannot open ") + file.string();
  auto error = pdf::write_pdf_pieces(fd, next, "pieces.md", pdf_export_request(), std::nullopt, deadline, notes);
  ::close(fd);
  return error;
}

// Only headings a link names are named destinations (a long document's headings would all
// be held to the file's end); links back to a page already drawn point at the heading's place.
// Every link still lands on its heading's page, and the outline keeps every heading.
TEST(PdfPieces, LinksLandOnTheirHeadingsWhileOnlyLinkedHeadingsAreNamed) {
  std::string filler;
  for (int i = 0; i < 80; ++i) filler += "para " + std::to_string(i) + "\n\n";
  // The links cover the possible directions: ahead to a later piece, back to one already drawn,
  // within the same piece, and to a heading that does not exist.
  const std::vector<std::string> texts = {"# First\n\n[ahead](#third)\n\n" + filler,
                                          "# Second\n\n[back](#first) [here](#second) [missing](#nowhere)\n\n" + filler,
                                          "# Third\n\n# Lonely\n"};
  TempDir dir("kova-pdf-named");
  const fs::path file = dir / "named.pdf";
  const auto error = write_text_pieces(texts, file);
  ASSERT_EQ(error, std::nullopt) << *error;
  std::ifstream in(file, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const size_t names = bytes.find("<< /Names [");
  ASSERT_NE(names, std::string::npos);
  // Cuts out the name dictionary alone, so that a name occurring elsewhere in the file cannot
  // satisfy or spoil the checks below.
  const std::string tree = bytes.substr(names, bytes.find(">>", names) - names);
  // "nowhere" is expected among the names although no heading has it: the link was written under
  // that name and needs a destination to refer to.
  for (const char* named : {"(second)", "(third)", "(nowhere)"}) EXPECT_NE(tree.find(named), std::string::npos) << named;
  // "first" is linked only from the second piece, by which time its page has been drawn, and
  // "lonely" is not linked at all.
  for (const char* unnamed : {"(first)", "(lonely)"}) EXPECT_EQ(tree.find(unnamed), std::string::npos) << unnamed;
  for (const char* title : {"(First)", "(Second)", "(Third)", "(Lonely)"})
    EXPECT_NE(bytes.find("/Title " + std::string(title)), std::string::npos) << title;
  const auto check = run_process("/usr/bin/qpdf", {"--check", file.string()});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  // Poppler resolves each link to a page that shows its heading.
  const std::string xml = run_process("/usr/bin/pdftohtml", {"-xml", "-i", "-stdout", "-q", file.string()}).out;
  const std::vector<std::pair<std::string, std::string>> cases = {{"ahead", "Third"}, {"back", "First"}, {"here", "Second"}};
  std::set<std::string> pages;
  for (const auto& [word, heading] : cases) {
    // pdftohtml may keep the space after a word inside its link.
    const size_t link = xml.find("\">" + word);
    ASSERT_NE(link, std::string::npos) << word << xml.substr(0, 3000);
    const size_t hash = xml.rfind('#', link);
    ASSERT_NE(hash, std::string::npos);
    const std::string page = xml.substr(hash + 1, link - hash - 1);
    // Collecting the pages shows that the links lead to three different places, which the search
    // for the heading's text cannot prove by itself.
    pages.insert(page);
    const auto on_page = run_process("/usr/bin/pdftotext", {"-f", page, "-l", page, file.string(), "-"}).out;
    EXPECT_NE(on_page.find(heading), std::string::npos) << word << " -> page " << page;
  }
  EXPECT_EQ(pages.size(), 3u) << "the three headings stand on three pages";
}


// A piece's pages are drawn as its blocks fill them; a picture used again later in the same
// piece is still drawn from one image object.
TEST(PdfPieces, APictureUsedOnSeveralPagesOfAPieceIsOneObject) {
  TempDir dir("kova-pdf-piece-images");
  std::atomic<bool> cancel{false};
  const de::ExportDeadline deadline{&cancel, de::Clock::now()};
  de::ExportNotes notes;
  // The flag makes this a single piece: the first call fills it and the second ends the sequence.
  bool given = false;
  pdf::NextPdfPiece next = [&](pdf::PdfPiece& piece) -> Expected<bool> {
    if (given) return false;
    given = true;
    for (uint64_t image : {0, 1}) {
      // The heights 40 and 41 make the two PNGs differ in content, so they cannot be taken for the
      // same picture.
      const std::string png = pdf_png_of(20, 40 + int(image));
      // The offset has to be read before the append: it is where this PNG starts, and the range
      // runs from there to at + png.size().
      const uint64_t at = piece.media.spool.size();
      if (auto e = piece.media.spool.append(png)) return Expected<bool>::fail(*e);
      piece.media.image_ranges.push_back({at, at + png.size()});
      // Each use fills a page of its own.
      piece.media.items.push_back(de::media::MediaItem{"tall", "", image, 1000, 2000, true});
    }
    // The first picture's page is drawn before its second use is laid out.
    for (uint64_t index : {0, 1, 0}) {
      m::Paragraph p;
      p.runs.push_back(m::ExportRun{{}, m::StagedImageContent{index}});
      piece.document.blocks.push_back(p);
    }
    return true;
  };
  const fs::path file = dir / "images.pdf";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  const auto error = pdf::write_pdf_pieces(fd, next, "images.md", pdf_export_request(), std::nullopt, deadline, notes);
  ::close(fd);
  ASSERT_EQ(error, std::nullopt) << *error;
  const auto list = run_process("/usr/bin/pdfimages", {"-list", file.string()});
  std::istringstream rows(list.out);
  std::string line;
  std::set<std::string> objects, pages;
  size_t placements = 0;
  while (std::getline(rows, line)) {
    std::istringstream fields(line);
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
    // The header lines are not skipped beforehand here; this test drops them, since neither has
    // "image" in its third column.
    if (f.size() < 12 || f[2] != "image") continue;
    ++placements;
    pages.insert(f[0]);
    objects.insert(f[10]);
  }
  EXPECT_EQ(placements, 3u) << list.out;
  EXPECT_EQ(pages.size(), 3u) << list.out;
  // Three placements on three pages from two objects means that the repeated picture was shared
  // although its first page had long been drawn.
  EXPECT_EQ(objects.size(), 2u) << "the first picture drawn twice from one object\n" << list.out;
}

// The file's cross-reference table is mended a window of entries at a time: entries of
// objects never written become free in every window, as the mend of a whole table does.
TEST(PdfPieces, UnwrittenObjectsBecomeFreeAcrossTheWholeTable) {
  constexpr size_t kObjects = 40000;
  // The gaps lie near the start, at two neighbouring numbers in the middle, and at 39999, the very
  // last entry, so a window that ends early or skips a boundary leaves one unmended.
  const std::set<size_t> unwritten = {3, 16384, 16385, 39999};
  std::string pdf = "%PDF-1.5\n";
  std::vector<size_t> offsets(kObjects, 0);
  for (size_t i = 1; i < kObjects; ++i) {
    if (unwritten.count(i)) continue;
    offsets[i] = pdf.size();
    pdf += std::to_string(i) + " 0 obj\n<< >>\nendobj\n";
  }
  const size_t xref = pdf.size();
  // Object 0 is the customary head of the free list with generation 65535. Like the others its
  // entry takes exactly 20 bytes: 10 digits, space, 5 digits, space, letter, space, newline.
  pdf += "xref\n0 " + std::to_string(kObjects) + "\n0000000000 65535 f \n";
  char entry[32];
  for (size_t i = 1; i < kObjects; ++i) {
    // An unwritten object's entry points at another object, as cairo leaves it.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", unwritten.count(i) ? offsets[1] : offsets[i]);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(kObjects) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  // The copy is mended in memory and serves as the expected result, while pdf keeps its wrong
  // entries for the file.
  std::string whole = pdf;
  EXPECT_EQ(pdf::free_unwritten_objects(whole), unwritten.size());

  TempDir dir("kova-pdf-xref");
  const fs::path file = dir.write("table.pdf", pdf);
  // Opened without O_TRUNC, since the mend works on the contents already there.
  const int fd = ::open(file.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(pdf::free_unwritten_objects_in_file(fd), std::nullopt);
  ::close(fd);
  const std::string mended = read_file(file);
  EXPECT_EQ(mended.size(), pdf.size());
  // Compared through EXPECT_TRUE so that a mismatch does not print two files of many thousand
  // lines.
  EXPECT_TRUE(mended == whole) << "the file's mend differs from the whole table's";
}
}  // namespace
}  // namespace kova::test
