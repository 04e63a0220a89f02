// Headings and slugs read per mapping row must answer as the projection views do: random edits
// of a document with repeated titles, titles without a base and more headings than one page,
// built in two indexes (per row / through the views), compared at every generation, and both
// readers compared on the same store.
#include <random>

#include "fixture.h"
#include "structure_index/heading_rows.h"

namespace kova::structure_index::test {
namespace {

using Kind = StructureQuery::Kind;

struct HeadingDoc {
  std::mt19937 rng{23};
  Lines doc;
  std::vector<std::string>& lines = doc.lines;
  const std::vector<std::string> titles = {"Intro", "Notes", "Intro 2", "???", "Über Maß", "Setup", "!"};

  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(rng() % n); }
  std::string heading() { return std::string(1 + pick(3), '#') + " " + titles[pick(titles.size())]; }
  std::string text() const { return doc.text(); }
  uint64_t offset(std::size_t i) const { return doc.offset(i); }
  HeadingDoc() {
    for (int i = 0; i < 1100; ++i) lines.push_back(i % 2 ? "" : (i % 4 == 0 ? heading() : "Words " + std::to_string(i)));
  }
  EditSpan edit() {
    const std::size_t i = pick(lines.size() - 1);
    const uint64_t from = offset(i);
    const uint64_t line_end = from + lines[i].size() + 1;
    switch (pick(4)) {
      case 0:  // a heading renamed, re-levelled or made from a paragraph
        lines[i] = heading();
        return {from, line_end, lines[i].size() + 1};
      case 1:  // a new heading between two lines
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i), heading());
        return {from, from, lines[i].size() + 1};
      case 2:  // a line goes
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
        return {from, line_end, 0};
      default:  // a paragraph grows
        lines[i] += " more";
        return {from, line_end, lines[i].size() + 1};
    }
  }
};

std::string listed(const std::vector<Json>& headings) {
  std::string out;
  for (const auto& h : headings)
    out += h["id"].get<std::string>() + "@" + std::to_string(h["byte"].get<uint64_t>()) + ":" +
           std::to_string(h["line"].get<uint64_t>()) + "/" + std::to_string(h["level"].get<uint64_t>()) + " ";
  return out;
}

std::string listed(const std::vector<HeadingRow>& rows) {
  std::string out;
  for (const auto& h : rows)
    out += h.block_id + ":" + std::to_string(h.heading_index) + "@" + std::to_string(h.byte) + ":" +
           std::to_string(h.line) + " " + h.title + "|" + h.slug + "|" + h.base + "/" + std::to_string(h.level) + " ";
  return out;
}

// Both readers of one generation of one store answer alike.
void expect_readers_agree(IndexFixture& f, uint64_t g, uint64_t total) {
  std::lock_guard lock(f.index.shared().store_mutex);
  Db& db = *f.index.shared().store.db;
  auto rows = HeadingReader::open(db, g, false);
  auto views = HeadingReader::open(db, g, true);
  ASSERT_TRUE(rows.ok() && views.ok());
  HeadingReader& a = **rows;
  HeadingReader& b = **views;
  for (uint64_t from = 0; from < total; from += total / 7 + 1) {
    for (uint64_t len : {uint64_t{1}, total / 9, total}) {
      const uint64_t to = from + len;
      auto x = a.in_range(from, to, 20);
      auto y = b.in_range(from, to, 20);
      ASSERT_TRUE(x.ok() && y.ok());
      EXPECT_EQ(listed(*x), listed(*y)) << from << "-" << to;
      // The slugs of a stretch read at once are those read heading by heading.
      auto shown = a.shown_slugs(*x);
      ASSERT_TRUE(shown.ok());
      ASSERT_EQ(shown->size(), x->size());
      for (std::size_t i = 0; i < x->size(); ++i) {
        auto one = b.shown_slug((*y)[i]);
        ASSERT_TRUE(one.ok());
        EXPECT_EQ((*shown)[i], *one) << (*x)[i].byte;
      }
      auto n = a.count(from, to);
      auto m = b.count(from, to);
      ASSERT_TRUE(n.ok() && m.ok());
      EXPECT_EQ(*n, *m) << from << "-" << to;
    }
  }
  auto all = b.in_range(0, total + 1, total);
  ASSERT_TRUE(all.ok());
  // The views read every heading per call: a sample of the headings keeps this quick.
  for (std::size_t at = 0; at < all->size(); at += 7) {
    const HeadingRow& h = (*all)[at];
    auto x = a.page_slug(h.byte);
    auto y = b.page_slug(h.byte);
    ASSERT_TRUE(x.ok() && y.ok());
    EXPECT_EQ(*x, *y) << h.byte;
    for (uint64_t level = 1; level <= 6; level += 2) {
      auto n = a.next_at_most(h.byte, level), m = b.next_at_most(h.byte, level);
      auto p = a.previous_below(h.byte, level), q = b.previous_below(h.byte, level);
      ASSERT_TRUE(n.ok() && m.ok() && p.ok() && q.ok());
      EXPECT_EQ(*n, *m) << h.byte << " " << level;
      EXPECT_EQ(*p, *q) << h.byte << " " << level;
    }
    const std::string id = h.block_id + ":" + std::to_string(h.heading_index);
    auto i = a.by_id(id), j = b.by_id(id);
    ASSERT_TRUE(i.ok() && j.ok() && *i && *j);
    EXPECT_EQ(listed(std::vector<HeadingRow>{**i}), listed(std::vector<HeadingRow>{**j}));
    if (!*y) continue;
    auto k = a.by_slug(**y), l = b.by_slug(**y);
    ASSERT_TRUE(k.ok() && l.ok() && *k && *l);
    EXPECT_EQ(listed(std::vector<HeadingRow>{**k}), listed(std::vector<HeadingRow>{**l}));
    auto p = a.bases_with_slug(**y);
    auto q = b.bases_with_slug(**y);
    ASSERT_TRUE(p.ok() && q.ok());
    EXPECT_EQ(*p, *q) << **y;
  }
  for (uint64_t from = 0; from <= total; from += total / 11 + 1) {
    auto x = a.next_dirty(from);
    auto y = b.next_dirty(from);
    ASSERT_TRUE(x.ok() && y.ok());
    EXPECT_EQ(*x ? listed(std::vector<HeadingRow>{**x}) : "", *y ? listed(std::vector<HeadingRow>{**y}) : "") << from;
  }
}

// Every row of an outline view, paged from the start, without the index's own block ids.
std::string outline(IndexFixture& f, const StructureIdentity& id, const std::string& view) {
  std::string out;
  StructureQuery q;
  q.kind = Kind::OutlinePage;
  q.view_id = view;
  for (;;) {
    auto p = f.page(id, q);
    if (p.items.empty()) return out + "no page";
    Json page = p.items.at(0);
    if (q.from == 0)
      out += "collapsed " + page["hasCollapsed"].dump() + " expandable " + page["hasExpandable"].dump() + "\n";
    for (auto& row : page["rows"]) {
      row.erase("blockId");
      out += row.dump() + "\n";
    }
    if (page["projectionComplete"] == true && q.from + page["rows"].size() >= page["visibleCount"].get<uint64_t>())
      return out + "visible " + page["visibleCount"].dump();
    q.from += page["rows"].size();
  }
}

// The heading id of the outline row at `position`.
std::string row_heading(IndexFixture& f, const StructureIdentity& id, const std::string& view, uint64_t position) {
  StructureQuery q;
  q.kind = Kind::OutlinePage;
  q.view_id = view;
  q.from = position;
  auto p = f.page(id, q);
  if (p.items.empty() || p.items[0]["rows"].empty()) return "";
  const Json& row = p.items[0]["rows"][0];
  return row["blockId"].get<std::string>() + ":" + std::to_string(row["blockHeadingIndex"].get<uint64_t>());
}

std::string resolved(IndexFixture& f, const StructureIdentity& id, const std::string& ns, const std::string& key) {
  StructureQuery q;
  q.kind = Kind::ResolveTarget;
  q.name_space = ns;
  q.key = key;
  Json item = f.page(id, q).items.at(0);
  if (item["target"].is_object()) item["target"].erase("blockId");
  return item.dump();
}

TEST(HeadingRows, SlugStepsAndHeadingPagesPerMappingRowAgreeWithTheViews) {
  IndexFixture rows, views;
  {
    std::lock_guard g(views.index.shared().store_mutex);
    views.index.shared().store.exhaustive_slugs = true;
  }
  HeadingDoc doc;
  std::string text = doc.text();
  uint64_t revision = 1;
  auto a = rows.build("doc", text, revision);
  auto b = views.build("doc", text, revision);
  ASSERT_GT(rows.headings(a).size(), kPageItems);  // pages with cursors are compared too
  // One outline view per index follows the generations (shifted or reset), folded now and then.
  std::string view[2];
  IndexFixture* both[2] = {&rows, &views};
  for (int k = 0; k < 2; ++k) {
    StructureQuery open;
    open.kind = Kind::OutlineOpen;
    open.level = 3;
    view[k] = both[k]->page(k == 0 ? a : b, open).items.at(0)["viewId"].get<std::string>();
  }
  for (int step = 0; step < 10; ++step) {
    const EditSpan e = doc.edit();
    text = doc.text();
    ++revision;
    rows.index.schedule_build("doc", revision, {e});
    views.index.schedule_build("doc", revision, {e});
    a = rows.build("doc", text, revision);
    b = views.build("doc", text, revision);
    ASSERT_EQ(rows.state(a), "ready");
    ASSERT_EQ(views.state(b), "ready");
    const auto mine = rows.headings(a);
    ASSERT_EQ(listed(mine), listed(views.headings(b))) << "step " << step;
    // A range page and its cursor against the view it stands in for.
    StructureQuery q;
    q.kind = Kind::HeadingsInRange;
    q.from = text.size() / 3;
    q.to = text.size();
    std::vector<Json> ranged;
    for (;;) {
      auto p = rows.page(a, q);
      ranged.insert(ranged.end(), p.items.begin(), p.items.end());
      if (!p.cursor) break;
      q.cursor = p.cursor;
    }
    {
      std::lock_guard lock(rows.index.shared().store_mutex);
      auto view = rows.index.shared().store.db->scalar_text(
          "SELECT group_concat(slug||'@'||byte||':'||line||'/'||level||' ','') FROM (SELECT * FROM "
          "projected_headings WHERE generation=?1 AND byte>=?2 AND byte<?3 ORDER BY byte)",
          a.index_generation, q.from, q.to);
      ASSERT_TRUE(view.ok());
      EXPECT_EQ(listed(ranged), view->value_or("")) << "step " << step;
    }
    expect_readers_agree(rows, a.index_generation, text.size());
    if (step % 3 == 0) {
      for (int k = 0; k < 2; ++k) {
        const auto& id = k == 0 ? a : b;
        StructureQuery fold;
        fold.kind = Kind::OutlineFold;
        fold.view_id = view[k];
        fold.heading_id = row_heading(*both[k], id, view[k], 1 + step % 5);
        fold.collapsed = step % 2 == 0;
        both[k]->page(id, fold);
      }
    }
    EXPECT_EQ(outline(rows, a, view[0]), outline(views, b, view[1])) << "step " << step;
    const auto theirs = views.headings(b);
    auto id_of = [](const Json& h) {
      return h["blockId"].get<std::string>() + ":" + std::to_string(h["blockHeadingIndex"].get<uint64_t>());
    };
    for (std::size_t i = step % 7; i < mine.size(); i += 71) {
      const std::string slug = mine[i]["id"].get<std::string>();
      EXPECT_EQ(resolved(rows, a, "slug", slug), resolved(views, b, "slug", slug)) << slug;
      EXPECT_EQ(resolved(rows, a, "heading", id_of(mine[i])), resolved(views, b, "heading", id_of(theirs[i])));
    }
  }
  EXPECT_EQ(rows.integrity(), "ok");
}

// A heading page budgets its items by their text's length, counted without writing them: the
// count must be the written length for every kind of text a title, slug or id can hold.
TEST(HeadingItems, TheCountedLengthIsTheLengthOfTheWrittenItem) {
  const std::vector<HeadingRow> rows = {
      {0, "native-block-1", 0, 1, "Intro", "intro", 1, "intro"},
      {1234567890123, "native-block-98765", 17, 6, "Quote \" and \\ slash", "quote-and-slash", 4000000000, ""},
      {42, "b", 3, 2, std::string("tab\tnew\nline\rform\fback\b nul") + '\0' + "\x01\x1f end\x7f", "s", 9, ""},
      {7, "native-block-7", 1, 3, "Über Maß — 中文 😀", "über-maß--中文-", 10, ""},
      {18446744073709551615ull, "x", 18446744073709551615ull, 18446744073709551615ull, "", "", 0, ""},
  };
  for (const HeadingRow& h : rows) {
    Json item = Json::object();
    put_heading(item, h, h.slug);
    const auto counted = heading_item_size(h, h.slug);
    ASSERT_TRUE(counted.has_value()) << h.title;
    EXPECT_EQ(*counted, item.dump().size()) << item.dump();
  }
  // Text the writer refuses is not counted.
  HeadingRow broken{0, "native-block-1", 0, 1, "bad \xff byte", "bad", 1, ""};
  EXPECT_FALSE(heading_item_size(broken, broken.slug).has_value());
}

}  // namespace
}  // namespace kova::structure_index::test
