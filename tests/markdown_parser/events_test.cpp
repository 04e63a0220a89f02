// The event stream itself: byte ranges, views into the input, link forms,
// reference definitions and the broken-link resolver.
#include "support.h"

namespace md = kova::markdown_parser;
using md::Event;
using md::EventKind;
using md::Tag;
using md::testing::events_of;
using md::testing::is_view_into;

namespace {

// Parses small Markdown strings and checks the flat event stream that comes back: event kinds,
// byte ranges into the source, text views, link data and reference definitions. Most tests keep
// the source in a local string, collect all events, pick some out by kind or by start tag, and
// compare the source slice from start to end with the expected spelling. The source has to outlive
// the events, because their text can point straight into it. Later tests drive a parser by hand to
// ask for definitions midway, to skip inline content, or to run several parsers one after another.
std::vector<Event> of_kind(const std::vector<Event>& all, EventKind kind) {
  std::vector<Event> out;
  for (const Event& e : all) {
    if (e.kind == kind) out.push_back(e);
  }
  return out;
}

// Returns a pointer into the caller's vector, good only while that vector lives and is not
// resized, so pass a named vector and not a temporary. A missing tag gives nullptr, which is why
// callers assert the pointer before they dereference it.
const Event* first_start(const std::vector<Event>& all, Tag tag) {
  for (const Event& e : all) {
    if (e.is_start(tag)) return &e;
  }
  return nullptr;
}

TEST(MarkdownEvents, BlockRangesCoverTheElement) {
  std::string text = "# Title #\n\npara one\nline two\n\n- a\n- b\n\n```c++ x\ncode\n```\n";
  auto ev = events_of(text);
  const Event* h = first_start(ev, Tag::heading);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->level, 1);
  // A block's range takes in its markers and its line ending but not the blank line after it: the
  // heading is bytes 0 to 10, and the paragraph starts at 11.
  EXPECT_EQ(text.substr(h->start, h->end - h->start), "# Title #\n");
  const Event* p = first_start(ev, Tag::paragraph);
  ASSERT_TRUE(p);
  EXPECT_EQ(text.substr(p->start, p->end - p->start), "para one\nline two\n");
  const Event* l = first_start(ev, Tag::list);
  ASSERT_TRUE(l);
  EXPECT_EQ(text.substr(l->start, l->end - l->start), "- a\n- b\n");
  EXPECT_FALSE(l->ordered());
  const Event* c = first_start(ev, Tag::code_block);
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->fenced());
  // The text of a fenced block's start event is the whole info string, not just its first word.
  EXPECT_EQ(c->text, "c++ x");
  EXPECT_EQ(text.substr(c->start, c->end - c->start), "```c++ x\ncode\n```\n");
  // check_structure reports as a string, and an empty one means it found nothing, so a failure
  // here prints its message.
  EXPECT_EQ(md::testing::check_structure(text, ev), "");
}

TEST(MarkdownEvents, TextIsAViewUnlessDecoded) {
  std::string text = "plain *em* \\* &amp; &#65; `co  de`\n";
  auto ev = events_of(text);
  auto texts = of_kind(ev, EventKind::text);
  // Guards the loop below, which would pass without checking anything if no text events came back.
  ASSERT_GE(texts.size(), 5u);
  for (const Event& t : texts) {
    // The range covers the spelling in the source while the text holds the decoded result, so the
    // two differ for escapes and entities: a backslash and star take two bytes and yield one.
    std::string_view src = std::string_view(text).substr(t.start, t.end - t.start);
    if (src == "\\*") {
      EXPECT_EQ(t.text, "*");
      EXPECT_TRUE(is_view_into(text, t.text)) << "the escaped character is in the input";
    } else if (src == "&amp;") {
      EXPECT_EQ(t.text, "&");
    } else if (src == "&#65;") {
      // Only the value is checked for entities. The letter A stands nowhere in the source, so this
      // text cannot be a view into it.
      EXPECT_EQ(t.text, "A");
    } else {
      EXPECT_EQ(t.text, src);
      EXPECT_TRUE(is_view_into(text, t.text)) << src;
    }
  }
  auto code = of_kind(ev, EventKind::code);
  ASSERT_EQ(code.size(), 1u);
  // Both inner spaces survive. A code span does not collapse them, so its text can stay a plain
  // slice of the source.
  EXPECT_EQ(code[0].text, "co  de");
  EXPECT_TRUE(is_view_into(text, code[0].text));
}

TEST(MarkdownEvents, InlineRangesInsideContainers) {
  // The second line starts with a quote marker and list indentation, which belong to the
  // containers. Its text must start after those four bytes, so "two" is at 19 to 22 and not at 15.
  std::string text = "> - item *one*\n>   two\n";
  auto ev = events_of(text);
  EXPECT_EQ(md::testing::check_structure(text, ev), "");
  for (const Event& e : of_kind(ev, EventKind::text)) {
    // Nothing in this input needs decoding, so each text must equal its own source slice exactly.
    // An offset that forgot the stripped prefix would show up here.
    EXPECT_EQ(std::string_view(text).substr(e.start, e.end - e.start), e.text);
  }
  const Event* em = first_start(ev, Tag::emphasis);
  ASSERT_TRUE(em);
  EXPECT_EQ(text.substr(em->start, em->end - em->start), "*one*");
}

TEST(MarkdownEvents, LinkForms) {
  std::string text =
      "[a](/in \"T\") [b][r] [r][] [r] <http://x.y> <me@x.y>\n\n[r]: /ref 'RT'\n";
  auto ev = events_of(text);
  std::vector<Event> links;
  for (const Event& e : ev) {
    if (e.is_start(Tag::link)) links.push_back(e);
  }
  // One link for each of the six forms, in source order. The checks below index by that order, so
  // a form that fails to parse must stop the test here.
  ASSERT_EQ(links.size(), 6u);
  EXPECT_EQ(links[0].link_form, md::LinkForm::inline_link);
  EXPECT_EQ(links[0].destination, "/in");
  EXPECT_EQ(links[0].title, "T");
  EXPECT_EQ(links[1].link_form, md::LinkForm::full_reference);
  // The id is the label that was looked up, here the second bracket pair, while destination and
  // title come from the definition.
  EXPECT_EQ(links[1].id, "r");
  EXPECT_EQ(links[1].destination, "/ref");
  EXPECT_EQ(links[1].title, "RT");
  EXPECT_EQ(links[2].link_form, md::LinkForm::collapsed_reference);
  EXPECT_EQ(links[3].link_form, md::LinkForm::shortcut_reference);
  EXPECT_EQ(links[4].link_form, md::LinkForm::autolink);
  EXPECT_EQ(links[4].destination, "http://x.y");
  EXPECT_EQ(links[5].link_form, md::LinkForm::email);
  EXPECT_EQ(links[5].destination, "me@x.y");
  for (const Event& l : links) EXPECT_FALSE(l.resolved_by_callback());
  // A reference link's range spans both bracket pairs, including the empty pair of the collapsed
  // form.
  EXPECT_EQ(text.substr(links[1].start, links[1].end - links[1].start), "[b][r]");
  EXPECT_EQ(text.substr(links[2].start, links[2].end - links[2].start), "[r][]");
}

TEST(MarkdownEvents, ReferenceDefinitions) {
  std::string text = "[Foo  Bar]: </a b> \"t\\\"x\"\n[foo bar]: /second\n[n]: /n\n\n[FOO BAR]\n";
  md::Parser p(text);
  // Asking for definitions before any event is read is allowed, and parse_all on the same parser
  // below still delivers the whole stream.
  const auto& defs = p.reference_definitions();
  // The list keeps duplicates: two entries share a normalized label, so three definitions stand
  // for two distinct labels. Choosing between them happens at lookup.
  ASSERT_EQ(defs.size(), 3u);
  EXPECT_EQ(defs[0].label, "Foo  Bar");
  // The label keeps its source spelling with both spaces; the normalized form, with whitespace
  // collapsed and case folded, is what lookups compare.
  EXPECT_EQ(defs[0].normalized, "FOO BAR");
  // The angle brackets are what permit a space in the destination, and they are not part of the
  // value.
  EXPECT_EQ(defs[0].destination, "/a b");
  EXPECT_TRUE(defs[0].has_title);
  // The backslash before the inner quote is decoded away, so the title is three characters long.
  EXPECT_EQ(defs[0].title, "t\"x");
  EXPECT_EQ(text.substr(defs[0].start, defs[0].end - defs[0].start), "[Foo  Bar]: </a b> \"t\\\"x\"\n");
  EXPECT_EQ(defs[1].destination, "/second");
  EXPECT_FALSE(defs[2].has_title);
  auto ev = md::parse_all(p);
  const Event* link = first_start(ev, Tag::link);
  ASSERT_TRUE(link);
  EXPECT_EQ(link->destination, "/a b") << "the first definition of a label wins";
}

// The parser reads the text a stretch at a time (up to where no block is
// open); what earlier stretches handed out must survive the later ones, and
// definitions anywhere reach links anywhere.
TEST(MarkdownEvents, EarlierEventsSurviveLaterStretches) {
  // The first table uses a label and a footnote that are defined only at the very end, after two
  // hundred other tables.
  std::string text = "| a | b |\n|:-|-:|\n| [early] | [^n] |\n\n";
  // The blank line after each table closes every open block. These tables have three columns
  // against the first one's two, so storage wrongly shared between tables would change the
  // alignments checked below.
  for (int i = 0; i < 200; ++i) text += "| x | y | z |\n|---|:-:|---|\n| " + std::to_string(i) + " |\n\n";
  text += "- item [early]\n\n  [inside]: /inside\n- [inside]\n\n[^n]: note\n\n[early]: /early \"t\"\n";
  md::Parser p(text, *md::parse_extension_list("gfm"));
  // The footnote definition is not a reference definition, so only "early" and "inside" count. The
  // latter sits inside a list item.
  ASSERT_EQ(p.reference_definitions().size(), 2u) << "complete before the first event";
  auto ev = md::parse_all(p);
  const Event* table = first_start(ev, Tag::table);
  ASSERT_TRUE(table);
  // Read after the whole document has been parsed, so the first table's alignments must have
  // outlived those of the two hundred that followed.
  ASSERT_EQ(table->alignments.size(), 2u);
  EXPECT_EQ(table->alignments[0], md::Alignment::left);
  EXPECT_EQ(table->alignments[1], md::Alignment::right);
  std::vector<std::string_view> dests;
  for (const Event& e : ev) {
    if (e.is_start(Tag::link)) dests.push_back(e.destination);
  }
  EXPECT_EQ(dests, (std::vector<std::string_view>{"/early", "/early", "/inside"}));
  EXPECT_EQ(of_kind(ev, EventKind::footnote_reference).size(), 1u);
  EXPECT_EQ(md::testing::check_structure(text, ev), "");
  // Renders with a fresh parser that was not asked for its definitions first. A leftover "[early]"
  // would mean a reference was written as plain text.
  EXPECT_EQ(md::render_html(text, *md::parse_extension_list("gfm")).find("[early]"), std::string::npos);
}

TEST(MarkdownEvents, LabelNormalisation) {
  // Leading and trailing whitespace goes, and an inner run of any mix of space, newline and tab
  // becomes one space.
  EXPECT_EQ(md::normalize_label("  Foo \n\t bar "), "FOO BAR");
  // Folding can change the length: sharp s, capital or small, must match two letters, so comparing
  // labels character by character would not be enough.
  EXPECT_EQ(md::normalize_label("ẞ"), md::normalize_label("SS"));
  EXPECT_EQ(md::normalize_label("Straße"), md::normalize_label("STRASSE"));
  EXPECT_EQ(md::normalize_label("Αγαθά"), md::normalize_label("ΑΓΑΘΆ"));
  EXPECT_EQ(md::normalize_label(""), "");
}

TEST(MarkdownEvents, BrokenLinkResolver) {
  std::string text = "[full][Known] [coll][] [short] [def] [x][nope]\n\n[def]: /d\n";
  std::vector<md::BrokenLink> calls;
  // Records each request before answering it, so declined ones are counted too. Returning nullopt
  // leaves the reference unresolved.
  auto resolver = [&](const md::BrokenLink& b) -> std::optional<md::ResolvedLink> {
    calls.push_back(b);
    if (b.reference == "nope") return std::nullopt;
    return md::ResolvedLink{"/r/" + std::string(b.reference), "title"};
  };
  auto ev = events_of(text, md::Extension::none, resolver);
  std::vector<Event> links;
  for (const Event& e : ev) {
    if (e.is_start(Tag::link)) links.push_back(e);
  }
  // Three links come from the resolver and one from the definition in the text; the declined
  // reference adds none.
  ASSERT_EQ(links.size(), 4u);
  EXPECT_EQ(links[0].link_form, md::LinkForm::full_reference);
  EXPECT_TRUE(links[0].resolved_by_callback());
  EXPECT_EQ(links[0].destination, "/r/Known");
  EXPECT_EQ(links[0].title, "title");
  EXPECT_EQ(links[1].link_form, md::LinkForm::collapsed_reference);
  EXPECT_TRUE(links[1].resolved_by_callback());
  EXPECT_EQ(links[2].link_form, md::LinkForm::shortcut_reference);
  EXPECT_EQ(links[2].destination, "/r/short");
  EXPECT_EQ(links[3].destination, "/d");
  EXPECT_FALSE(links[3].resolved_by_callback()) << "defined in the text";
  // Known, coll, short, then "nope" as a full reference and, that failing,
  // "[nope]" on its own as a shortcut; never "def"
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].form, md::LinkForm::full_reference);
  EXPECT_EQ(text.substr(calls[0].start, calls[0].end - calls[0].start), "[full][Known]");
  EXPECT_EQ(calls[3].reference, "nope");
  EXPECT_EQ(calls[3].form, md::LinkForm::full_reference);
  EXPECT_EQ(calls[4].reference, "nope");
  EXPECT_EQ(calls[4].form, md::LinkForm::shortcut_reference);
  // the unresolved one stays text
  std::string html = md::render_html(text, md::Extension::none, resolver);
  // This render runs the resolver again and appends to calls, so the count and indexes above hold
  // only before it.
  EXPECT_NE(html.find("[x][nope]"), std::string::npos) << html;
}

TEST(MarkdownEvents, ListNumbersTablesTasksAndAlerts) {
  const md::Extension ext = md::Extension::tables | md::Extension::tasklists | md::Extension::alerts;
  std::string text = "7. [x] seven\n8. eight\n\n| a | b |\n|:-:|---|\n| 1 | 2 |\n\n> [!WARNING]\n> w\n";
  auto ev = events_of(text, ext);
  EXPECT_EQ(md::testing::check_structure(text, ev), "");
  const Event* list = first_start(ev, Tag::list);
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->ordered());
  // The list takes its number from the first item's marker; the 8 that follows is not recorded
  // here.
  EXPECT_EQ(list->number, 7u);
  auto marks = of_kind(ev, EventKind::task_list_marker);
  // Only the first item carries a marker. Its range is the three bracket bytes, without the space
  // after them.
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_TRUE(marks[0].checked());
  EXPECT_EQ(text.substr(marks[0].start, marks[0].end - marks[0].start), "[x]");
  const Event* table = first_start(ev, Tag::table);
  ASSERT_TRUE(table);
  ASSERT_EQ(table->alignments.size(), 2u);
  EXPECT_EQ(table->alignments[0], md::Alignment::center);
  // A delimiter cell of plain dashes means no alignment, which is distinct from an explicit left.
  EXPECT_EQ(table->alignments[1], md::Alignment::none);
  int cells = 0;
  // The test yields 0 or 1 per event, so the sum counts start events: two header cells and two
  // body cells.
  for (const Event& e : ev) cells += e.is_start(Tag::table_cell);
  EXPECT_EQ(cells, 4);
  const Event* quote = first_start(ev, Tag::block_quote);
  ASSERT_TRUE(quote);
  EXPECT_EQ(quote->alert, md::AlertKind::warning);
}

TEST(MarkdownEvents, MathAndFootnoteEvents) {
  const md::Extension ext = md::Extension::math | md::Extension::footnotes;
  std::string text = "x $a_1$ y $$b$$ z[^n]\n\n[^n]: note\n";
  auto ev = events_of(text, ext);
  auto inl = of_kind(ev, EventKind::inline_math);
  ASSERT_EQ(inl.size(), 1u);
  // The text leaves out the dollar signs while the range includes them, and the underscore stays
  // literal because math content is not parsed as inline Markdown.
  EXPECT_EQ(inl[0].text, "a_1");
  EXPECT_EQ(text.substr(inl[0].start, inl[0].end - inl[0].start), "$a_1$");
  auto disp = of_kind(ev, EventKind::display_math);
  ASSERT_EQ(disp.size(), 1u);
  EXPECT_EQ(disp[0].text, "b");
  auto refs = of_kind(ev, EventKind::footnote_reference);
  // The label that opens the definition is not reported as a reference, so the single hit is the
  // one after z.
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_EQ(refs[0].text, "n");
  EXPECT_EQ(text.substr(refs[0].start, refs[0].end - refs[0].start), "[^n]");
  const Event* def = first_start(ev, Tag::footnote_definition);
  ASSERT_TRUE(def);
  EXPECT_EQ(def->text, "n");
  EXPECT_EQ(text.substr(def->start, def->end - def->start), "[^n]: note\n");
}

TEST(MarkdownEvents, HtmlBlockAndInlineHtml) {
  std::string text = "<div>\n*x*\n</div>\n\na <b>c</b> <!-- k -->\n";
  auto ev = events_of(text);
  const Event* hb = first_start(ev, Tag::html_block);
  ASSERT_TRUE(hb);
  EXPECT_EQ(text.substr(hb->start, hb->end - hb->start), "<div>\n*x*\n</div>\n");
  auto lines = of_kind(ev, EventKind::html);
  // An HTML block yields one event per source line, newline included. The starred line therefore
  // comes through raw instead of as emphasis.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].text, "*x*\n");
  auto inl = of_kind(ev, EventKind::inline_html);
  // The opening tag, the closing tag and the comment are separate events.
  ASSERT_EQ(inl.size(), 3u);
  EXPECT_EQ(inl[2].text, "<!-- k -->");
  EXPECT_TRUE(is_view_into(text, inl[2].text));
}

TEST(MarkdownEvents, CrLfLineEndings) {
  std::string text = "# H\r\n\r\na\r\nb\r\n";
  auto ev = events_of(text);
  EXPECT_EQ(md::testing::check_structure(text, ev), "");
  // The output uses bare newlines even though the source has carriage returns; the ranges checked
  // above still count the bytes of the source.
  EXPECT_EQ(md::render_html(text), "<h1>H</h1>\n<p>a\nb</p>\n");
}

}  // namespace

namespace {

std::string html_of(const std::string& text, bool definitions_first) {
  md::Parser p(text, *md::parse_extension_list("gfm"));
  // Called only for its effect: it makes the parser collect every definition before rendering
  // starts. Both settings must give the same HTML.
  if (definitions_first) p.reference_definitions();
  std::string out;
  md::render_html(p, out);
  return out;
}

}  // namespace

// Definitions further down are read ahead only when a label is missing; the
// result equals reading every definition before the first event.
TEST(MarkdownEvents, DefinitionsFurtherDown) {
  // Puts fifty closed paragraphs between a reference and its definition, so the definition cannot
  // already have been read when the reference is met.
  std::string filler;
  for (int i = 0; i < 50; ++i) filler += "para " + std::to_string(i) + "\n\n";
  struct Case {
    std::string text;
    std::vector<std::string_view> destinations;
  };
  // The first row holds lookalikes: definitions of b inside a code fence and after a backslash,
  // and of c inside raw HTML, must not count, while a label split over two quoted lines must, and
  // beats the later one for a. The others cover definitions in lists and quotes, duplicates, an
  // empty destination that still makes a link, and a label whose line break matches a space.
  const Case cases[] = {
      {"[a] [b] [c] [^n]\n\n" + filler +
           "```\n[b]: /code\n```\n\n<pre>\n[c]: /html\n</pre>\n\n> [a\n> ]: /multi\n\n[a]: /a\n\n[^n]: note\n\n\\[b]: /escaped\n",
       {"/multi"}},
      {"[Foo  Bar] and [c]\n\n" + filler + "- x\n\n  [foo bar]: /list\n\n> [C]: /quote\n", {"/list", "/quote"}},
      {"[x]\n\n" + filler + "[x]: /first\n\n" + filler + "[x]: /second\n", {"/first"}},
      {"[x]: /before\n\n[x] [y]\n\n[y]: <>\n", {"/before", ""}},
      {"[nothing] [^none] [a\nb]\n\n" + filler + "[a b\n]: /two-lines\n", {"/two-lines"}},
  };
  for (const Case& c : cases) {
    md::Parser p(c.text, *md::parse_extension_list("gfm"));
    std::vector<std::string_view> dests;
    Event e;
    bool asked = false;
    while (p.next(e)) {
      if (e.is_start(Tag::link)) dests.push_back(e.destination);
      // Asks once per document, at the first text event, so the parser must finish its definitions
      // while it is partway through delivering events.
      if (!asked && e.kind == EventKind::text) {
        // Complete also while the events are being read.
        asked = true;
        md::Parser whole(c.text, *md::parse_extension_list("gfm"));
        const auto& all = whole.reference_definitions();
        // Asserted, not just expected, because the loop below indexes both lists up to this size.
        ASSERT_EQ(p.reference_definitions().size(), all.size()) << c.text;
        for (std::size_t i = 0; i < all.size(); ++i) {
          EXPECT_EQ(p.reference_definitions()[i].destination, all[i].destination) << c.text;
        }
      }
    }
    // Checked after the interruption, so it also shows that asking for definitions midway did not
    // drop or repeat any link.
    EXPECT_EQ(dests, c.destinations) << c.text;
    EXPECT_EQ(html_of(c.text, false), html_of(c.text, true)) << c.text;
  }
  std::string with_note = "[^n]\n\n" + filler + "[^n]: the note\n";
  // The word "footnote" does not occur in the source, so finding it proves the renderer wrote
  // footnote markup.
  EXPECT_NE(html_of(with_note, false).find("footnote"), std::string::npos);
}

namespace {

// Mirrors what the parser should still report when inline content is skipped. The caller tracks
// in_code because a text event alone does not tell whether it is a code block's line or paragraph
// text.
bool is_block_event(const Event& e, bool in_code) {
  switch (e.kind) {
    case EventKind::start:
    case EventKind::end:
      // Relies on the order of the enum: block tags come first and table_cell is the last of them.
      // A block tag added after it would be taken for inline here.
      return e.tag <= Tag::table_cell;
    case EventKind::rule:
    case EventKind::task_list_marker:
    case EventKind::html:
      return true;
    case EventKind::text:
      return in_code;  // a code block's lines
    default:
      return false;
  }
}

}  // namespace

TEST(MarkdownEvents, SkippingInlineContentKeepsTheBlocks) {
  const std::string text =
      "# Title *em*\n\nSetext `code`\n===\n\npara [link](u) $x$\nlazy **b**\n\n- [ ] task ~~s~~\n- tight <b>x</b>\n"
      "  - nested\n\n  loose\n\n> quote\n> > deeper [^n]\n\n```c\ncode\n```\n\n    indented\n\n<div>\nhtml\n</div>\n\n"
      "| a | b |\n|---|---|\n| 1 | *2* |\n\n[^n]: note *x*\n\n***\n\n$$\nx\n$$\n\n[ref]: /u\n";
  const md::Extension all = *md::parse_extension_list("all");
  std::vector<Event> expected;
  bool in_code = false;
  for (const Event& e : events_of(text, all)) {
    // The flag is set on the start event and cleared on the end event before the filter runs, so
    // it is on for exactly the text between them.
    if (e.is_start(Tag::code_block)) in_code = true;
    if (e.kind == EventKind::end && e.tag == Tag::code_block) in_code = false;
    if (is_block_event(e, in_code)) expected.push_back(e);
  }
  md::Parser parser(text, all);
  // Set before the first event is read, so it applies to the whole document.
  parser.skip_inline_content();
  std::vector<Event> got = md::parse_all(parser);
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    // Kind, tag and range must match event for event. Text and other fields are not compared.
    EXPECT_EQ(got[i].kind, expected[i].kind) << i;
    EXPECT_EQ(got[i].tag, expected[i].tag) << i;
    EXPECT_EQ(got[i].start, expected[i].start) << i;
    EXPECT_EQ(got[i].end, expected[i].end) << i;
  }
}

namespace {

// One line per event: kind, tag of start and end events, range, text.
std::string event_lines(std::string_view text, md::Extension ext) {
  // The parser dies when the function returns, which frees its storage for the next one. The
  // result is an owned string, so nothing in it refers to the parser.
  md::Parser parser(text, ext);
  std::string out;
  Event e;
  while (parser.next(e)) {
    out += std::string(md::to_string(e.kind));
    if (e.kind == EventKind::start || e.kind == EventKind::end) out += " " + std::string(md::to_string(e.tag));
    out += " " + std::to_string(e.start) + "-" + std::to_string(e.end);
    // Omitted when empty, so a paragraph's start shows only its range while a footnote
    // definition's also shows its label.
    if (!e.text.empty()) out += " '" + std::string(e.text) + "'";
    for (md::Alignment a : e.alignments) out += " " + std::string(md::to_string(a));
    out += "\n";
  }
  return out;
}

}  // namespace

// Parsers made one after another on a thread reuse each other's storage:
// nothing one of them saw (its extensions, tables, definitions, decoded text,
// the size of its document) shows in the next.
TEST(MarkdownEvents, ParsersAfterEachOtherKeepNothingOfTheLast) {
  const md::Extension rich = md::Extension::strikethrough | md::Extension::math | md::Extension::tables |
                             md::Extension::footnotes | md::Extension::superscript;
  struct Case {
    std::string_view text;
    md::Extension ext;
    std::string_view want;
  };
  // Rows are ordered so that leftovers would show: the same tildes and table are parsed first with
  // extensions and then without, and a row that defines r and n is followed by one that uses both
  // undefined and must stay text.
  const Case cases[] = {
      {"~~a~~ $x$ ^s^\n", rich,
       "start paragraph 0-14\nstart strikethrough 0-5\ntext 2-3 'a'\nend strikethrough 0-5\ntext 5-6 ' '\n"
       "inline_math 6-9 'x'\ntext 9-10 ' '\nstart superscript 10-13\ntext 11-12 's'\nend superscript 10-13\n"
       "end paragraph 0-14\n"},
      {"~~a~~ $x$ ^s^\n", md::Extension::none, "start paragraph 0-14\ntext 0-13 '~~a~~ $x$ ^s^'\nend paragraph 0-14\n"},
      {"| a | b |\n|:--|--:|\n", rich,
       "start table 0-20 left right\nstart table_head 0-9\nstart table_cell 2-3\ntext 2-3 'a'\n"
       "end table_cell 2-3\nstart table_cell 6-7\ntext 6-7 'b'\nend table_cell 6-7\nend table_head 0-9\n"
       "end table 0-20 left right\n"},
      {"| a | b |\n|:--|--:|\n", md::Extension::none,
       "start paragraph 0-20\ntext 0-9 '| a | b |'\nsoft_break 9-10\ntext 10-19 '|:--|--:|'\nend paragraph 0-20\n"},
      {"[r]: /u\n\n[r] [^n]\n\n[^n]: x\n", rich,
       "start paragraph 9-18\nstart link 9-12\ntext 10-11 'r'\nend link 9-12\ntext 12-13 ' '\n"
       "footnote_reference 13-17 'n'\nend paragraph 9-18\nstart footnote_definition 19-27 'n'\n"
       "start paragraph 25-27\ntext 25-26 'x'\nend paragraph 25-27\nend footnote_definition 19-27 'n'\n"},
      {"[r] [^n]\n", rich, "start paragraph 0-9\ntext 0-8 '[r] [^n]'\nend paragraph 0-9\n"},
      {"&amp; \\*\n", md::Extension::none, "start paragraph 0-9\ntext 0-5 '&'\ntext 5-6 ' '\ntext 6-8 '*'\nend paragraph 0-9\n"},
      {"x\n", md::Extension::none, "start paragraph 0-2\ntext 0-1 'x'\nend paragraph 0-2\n"},
  };
  std::string big;
  for (int i = 0; i < 3000; ++i) big += "- item *" + std::to_string(i) + "*\n";
  // Taken before the small cases run, as the reference for the same document parsed after them.
  const std::string big_events = event_lines(big, rich);
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) EXPECT_EQ(event_lines(c.text, c.ext), c.want) << c.text;
    // In reverse, and with a parser still open beside each.
    for (auto it = std::rbegin(cases); it != std::rend(cases); ++it) {
      // This parser has handed out an event and is still alive, so its storage is in use and the
      // parser made beside it must not share it.
      md::Parser open_one(big, rich);
      Event first;
      ASSERT_TRUE(open_one.next(first));
      EXPECT_EQ(event_lines(it->text, it->ext), it->want) << it->text;
    }
    // Goes from tiny documents back to a large one, so the next round's small cases follow a big
    // one.
    EXPECT_EQ(event_lines(big, rich), big_events);
  }
}
