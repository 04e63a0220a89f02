// Gantt charts: task dates, excluded days, the axis, errors and budgets, and
// the bars' geometry read back from the render's layout records.
#include <map>

#include "mermaid/gantt.h"
#include "support.h"

namespace kova::mermaid {
namespace gantt_test {

// The pointers refer to items inside this Chart's own result.layout. They are valid as long as
// that result is, and a copied Chart would still point into the one it was copied from.
struct Chart {
  RenderResult result;
  std::map<std::string, const LayoutItem*> tasks;  // tasks and milestones by id
  std::vector<const LayoutItem*> ticks, sections;
  // Stays null if the layout has no axis record; x_at dereferences it without a check.
  const LayoutItem* axis = nullptr;
};

Chart load(const std::string& src) {
  Chart c;
  c.result = test::render_ok(src);
  // The result is stored in the Chart before this loop, so the addresses taken are those of the
  // stored items and not of a temporary. Vertical markers go into the task map as well.
  for (auto& item : c.result.layout) {
    if (item.kind == "task" || item.kind == "milestone" || item.kind == "marker") c.tasks[item.id] = &item;
    if (item.kind == "tick") c.ticks.push_back(&item);
    if (item.kind == "section") c.sections.push_back(&item);
    if (item.kind == "axis") c.axis = &item;
  }
  return c;
}

// EXPECT is used because gtest's ASSERT macros return without a value and so do not compile in a
// function that returns a string. The error text is handed back even when the outcome was wrong,
// which lets the caller's comparison report too.
std::string error_of(const std::string& src) {
  RenderResult r = render(src, "", nullptr, "p");
  EXPECT_EQ(r.outcome, Outcome::Error) << src;
  return r.error;
}

// Reads fixed character positions, so the year must have four digits and the other fields two.
// Position 19 is "." or "Z": in "2026-06-01T10:00:00.250Z" it is "." and the three digits after it
// add 250 ms.
int64_t iso_ms(const std::string& iso) {
  // "YYYY-MM-DDTHH:MM:SS[.mmm]Z"
  int64_t day = days_from_civil(std::stoll(iso.substr(0, 4)), std::stoul(iso.substr(5, 2)), std::stoul(iso.substr(8, 2)));
  int64_t ms = day * kDay + std::stoll(iso.substr(11, 2)) * kHour + std::stoll(iso.substr(14, 2)) * kMinute +
               std::stoll(iso.substr(17, 2)) * kSecond;
  if (iso[19] == '.') ms += std::stoll(iso.substr(20, 3));
  return ms;
}

// Gives the expected x of a time by linear interpolation over the axis, independently of the bars
// under test. On an axis from 1 to 5 June, 3 June is 2/4 of the way and lands at box.x + w/2. The
// chart needs an axis whose end differs from its start.
double x_at(const Chart& c, const std::string& iso) {
  int64_t t0 = iso_ms(c.axis->start), t1 = iso_ms(c.axis->end);
  return c.axis->box.x + c.axis->box.w * static_cast<double>(iso_ms(iso) - t0) / static_cast<double>(t1 - t0);
}

TEST(MermaidGantt, TheTemplate) {
  Chart c = load(
      "gantt\n  title Project plan\n  dateFormat  YYYY-MM-DD\n  section Phase one\n  Design :a1, 2026-06-01, 3d\n  "
      "Build :after a1, 5d\n");
  const LayoutItem* design = c.tasks.at("a1");
  // Build gives no id, so it is found under a generated one, "task" and its position in the source
  // counted from 1.
  const LayoutItem* build = c.tasks.at("task2");
  EXPECT_EQ(design->start, "2026-06-01T00:00:00Z");
  EXPECT_EQ(design->end, "2026-06-04T00:00:00Z");
  EXPECT_EQ(build->start, "2026-06-04T00:00:00Z");
  EXPECT_EQ(build->end, "2026-06-09T00:00:00Z");
  // Build starts where Design ends, at 1 June + 3 days = 4 June, so the bars meet edge to edge.
  // Their widths stand as 5 to 3 because both use one time scale.
  EXPECT_NEAR(build->box.x, design->box.x + design->box.w, 1e-9);
  EXPECT_NEAR(build->box.w / design->box.w, 5.0 / 3.0, 1e-9);
  EXPECT_GT(build->box.y, design->box.y);
  ASSERT_EQ(c.sections.size(), 1u);
  EXPECT_EQ(c.sections[0]->label, "Phase one");
  EXPECT_EQ(c.result.layout[0].kind, "title");
}

TEST(MermaidGantt, DurationsInEachUnit) {
  struct Case {
    const char* duration;
    const char* end;
  };
  // Starting at 10:00 shows that durations add elapsed time and do not snap to midnight: 36h is
  // one day and twelve hours, ending at 22:00 on 2 June, and 1.5d ends at the same moment. 0d is
  // accepted and ends where it starts.
  const Case cases[] = {{"250ms", "2026-06-01T10:00:00.250Z"}, {"90s", "2026-06-01T10:01:30Z"},
                        {"45m", "2026-06-01T10:45:00Z"},      {"36h", "2026-06-02T22:00:00Z"},
                        {"3d", "2026-06-04T10:00:00Z"},       {"2w", "2026-06-15T10:00:00Z"},
                        {"1.5d", "2026-06-02T22:00:00Z"},     {"0d", "2026-06-01T10:00:00Z"}};
  for (auto& k : cases) {
    Chart c = load(std::string("gantt\n  dateFormat YYYY-MM-DD HH:mm\n  T :t, 2026-06-01 10:00, ") + k.duration + "\n");
    EXPECT_EQ(c.tasks.at("t")->start, "2026-06-01T10:00:00Z") << k.duration;
    EXPECT_EQ(c.tasks.at("t")->end, k.end) << k.duration;
  }
  // An end date instead of a duration; a task without a start follows the previous one.
  Chart c = load("gantt\n  A :a, 2026-06-01, 2026-06-03\n  B :2d\n  C :c, 2026-05-30, 1d\n  D :1w\n");
  EXPECT_EQ(c.tasks.at("a")->end, "2026-06-03T00:00:00Z");
  // B has no start and takes A's end, 3 June; its 2d then lead to 5 June.
  EXPECT_EQ(c.tasks.at("task2")->start, "2026-06-03T00:00:00Z");
  EXPECT_EQ(c.tasks.at("task2")->end, "2026-06-05T00:00:00Z");
  // D follows the task written before it and not the latest end so far: C ends on 31 May although
  // B runs until 5 June.
  EXPECT_EQ(c.tasks.at("task4")->start, "2026-05-31T00:00:00Z");
}

TEST(MermaidGantt, ExcludedDaysLengthenTasks) {
  // 2026-06-05 is a Friday: three working days are Friday, Monday and Tuesday.
  Chart c = load("gantt\n  excludes weekends\n  T :t, 2026-06-05, 3d\n  U :after t, 1d\n");
  // Ends are exclusive. Friday 5, Monday 8 and Tuesday 9 June are worked, so the task ends at
  // midnight opening Wednesday the 10th, which is also where U starts.
  EXPECT_EQ(c.tasks.at("t")->end, "2026-06-10T00:00:00Z");
  EXPECT_EQ(c.tasks.at("task2")->start, "2026-06-10T00:00:00Z");
  EXPECT_EQ(c.tasks.at("task2")->end, "2026-06-11T00:00:00Z");
  // Listed dates, in the date format; an explicit end date is kept as written.
  Chart l = load(
      "gantt\n  dateFormat DD.MM.YYYY\n  excludes 02.06.2026, 03.06.2026\n  T :t, 01.06.2026, 2d\n  E :e, 01.06.2026, "
      "03.06.2026\n");
  // Days 2 and 3 are excluded, so the two working days are 1 and 4 June and the end is midnight of
  // the 5th.
  EXPECT_EQ(l.tasks.at("t")->end, "2026-06-05T00:00:00Z");
  // The written end, 3 June, is itself an excluded day and still does not move.
  EXPECT_EQ(l.tasks.at("e")->end, "2026-06-03T00:00:00Z");
  // Without excludes nothing moves.
  EXPECT_EQ(load("gantt\n  T :t, 2026-06-05, 3d\n").tasks.at("t")->end, "2026-06-08T00:00:00Z");
}

TEST(MermaidGantt, AfterTakesTheLatestEnd) {
  Chart c = load(
      "gantt\n  A :a, 2026-06-01, 5d\n  B :b, 2026-06-01, 2d\n  C :c, after b a, 1d\n  D :d, after b, 1d\n  E :e, after "
      "late, 1d\n  F :late, 2026-07-01, 1d\n");
  // A ends on 6 June and B on 3 June. The later one counts although the list names b first.
  EXPECT_EQ(c.tasks.at("c")->start, "2026-06-06T00:00:00Z");
  EXPECT_EQ(c.tasks.at("d")->start, "2026-06-03T00:00:00Z");
  // An id defined further down is found too.
  EXPECT_EQ(c.tasks.at("e")->start, "2026-07-02T00:00:00Z");
}

TEST(MermaidGantt, UntilEndsWhereTheFirstNamedTaskStarts) {
  Chart c = load(
      "gantt\n  A :a, 2026-06-01, 2d\n  B :b, after a, until c d\n  C :c, 2026-06-10, 1d\n  D :d, "
      "2026-06-08, 1d\n"
      "  E :e, 2026-05-28, until a\n");
  // The start comes from "after a": 1 June + 2 days.
  EXPECT_EQ(c.tasks.at("b")->start, "2026-06-03T00:00:00Z");
  // C starts on 10 June and D on 8 June. The earlier start ends B, even though c is named first
  // and both stand further down.
  EXPECT_EQ(c.tasks.at("b")->end, "2026-06-08T00:00:00Z");
  EXPECT_EQ(c.tasks.at("e")->end, "2026-06-01T00:00:00Z");
  // Task a starts on 1 June, before b's own start on 5 June, so ending there would give a negative
  // length.
  EXPECT_EQ(error_of("gantt\n  A :a, 2026-06-01, 2d\n  B :b, 2026-06-05, until a\n"),
            "syntax error on line 3: the task ends before it starts");
  EXPECT_EQ(error_of("gantt\n  A :a, 2026-06-01, until nope\n"),
            "syntax error on line 2: no task has the id \"nope\"");
  // A's end waits for B's start, and B's start waits for A's end. The circle is reported at the
  // first task in it, with a wording that mentions "after" although A itself uses "until".
  EXPECT_EQ(error_of("gantt\n  A :a, 2026-06-01, until b\n  B :b, after a, 1d\n"),
            "syntax error on line 2: the task waits for itself through \"after\"");
}

TEST(MermaidGantt, AVertTaskIsALineAcrossTheRowsInNoRowOfItsOwn) {
  // The two charts differ in the Freeze line alone, so any shift of B's row between them would
  // come from the marker.
  Chart with =
      load("gantt\n  A :a, 2026-06-01, 4d\n  Freeze :vert, v, 2026-06-03, 0d\n  B :b, 2026-06-02, 3d\n");
  Chart without = load("gantt\n  A :a, 2026-06-01, 4d\n  B :b, 2026-06-02, 3d\n");
  const LayoutItem* v = with.tasks.at("v");
  EXPECT_EQ(v->kind, "marker");
  EXPECT_NEAR(v->box.x, x_at(with, "2026-06-03T00:00:00Z"), 1e-9);
  EXPECT_EQ(v->box.w, 0);
  // It spans both rows, which stand where they stand without it.
  EXPECT_DOUBLE_EQ(with.tasks.at("b")->box.y, without.tasks.at("b")->box.y);
  // The line begins no lower than the top of the first bar and ends no higher than the bottom of
  // the last.
  EXPECT_LE(v->box.y, with.tasks.at("a")->box.y);
  EXPECT_GE(v->box.y + v->box.h, with.tasks.at("b")->box.y + with.tasks.at("b")->box.h);
  // Its name stands under the axis.
  EXPECT_GT(v->label_box.y, with.axis->box.y);
  EXPECT_NE(with.result.svg.find(">Freeze<"), std::string::npos);
}

TEST(MermaidGantt, TickIntervalSetsTheAxisStep) {
  struct Case {
    const char* interval;
    int64_t step;
  };
  // These steps have a fixed length in milliseconds, so the gaps between ticks can be compared
  // exactly. Months vary in length and are checked separately below.
  const Case cases[] = {{"1day", kDay}, {"2day", 2 * kDay}, {"1week", 7 * kDay}, {"6hour", 6 * kHour}};
  for (const auto& k : cases) {
    Chart c = load(std::string("gantt\n  tickInterval ") + k.interval + "\n  A :a, 2026-06-01, 28d\n");
    // At least three ticks make sure the loop below has gaps to compare; the 28-day task leaves
    // room for that even at one tick a week.
    ASSERT_GE(c.ticks.size(), 3u) << k.interval;
    for (size_t i = 1; i < c.ticks.size(); ++i)
      EXPECT_EQ(iso_ms(c.ticks[i]->start) - iso_ms(c.ticks[i - 1]->start), k.step) << k.interval;
  }
  Chart months = load("gantt\n  tickInterval 1month\n  axisFormat %Y-%m\n  A :a, 2026-01-15, 100d\n");
  // 15 January + 100 days is 25 April, so the months that begin within the chart are February,
  // March and April. January began before the chart and gets no tick.
  ASSERT_EQ(months.ticks.size(), 3u);
  EXPECT_EQ(months.ticks[0]->label, "2026-02");
  // Each entry breaks another part of the form: a zero count, no count, an unknown unit, and a
  // space between count and unit.
  for (const char* bad : {"0day", "week", "1fortnight", "1 day"})
    EXPECT_EQ(
        error_of(std::string("gantt\n  tickInterval ") + bad + "\n  A :a, 2026-06-01, 1d\n"),
        "syntax error on line 2: tickInterval is a whole number and millisecond, second, minute, hour, day, "
        "week or month")
        << bad;
}

TEST(MermaidGantt, MilestonesAreDiamondsAtTheirStart) {
  Chart c = load("gantt\n  Work :w, 2026-06-01, 4d\n  Ship :milestone, m, 2026-06-03, 0d\n");
  const LayoutItem* m = c.tasks.at("m");
  EXPECT_EQ(m->kind, "milestone");
  // A milestone has no length, so its centre and not its left edge marks the date.
  EXPECT_NEAR(m->box.cx(), x_at(c, "2026-06-03T00:00:00Z"), 1e-9);
  EXPECT_DOUBLE_EQ(m->box.w, m->box.h);
  EXPECT_NE(c.result.svg.find("<polygon"), std::string::npos);
  // The style lists the tags in an order of its own: the source says done, crit, active and the
  // record says done,active,crit.
  EXPECT_EQ(load("gantt\n  Done :done, crit, active, d, 2026-06-01, 1d\n").tasks.at("d")->style, "done,active,crit");
}

TEST(MermaidGantt, AxisLabelsFollowTheAxisFormat) {
  Chart c = load("gantt\n  axisFormat %b %d\n  A :a, 2026-06-01, 8d\n");
  std::vector<std::string> labels;
  for (auto* t : c.ticks) labels.push_back(t->label);
  // Looks for one known day and prints all the labels on failure, so the test does not depend on
  // how many ticks the chart picks.
  EXPECT_NE(std::find(labels.begin(), labels.end(), "Jun 04"), labels.end()) << ::testing::PrintToString(labels);
  for (auto* t : c.ticks) {
    // A tick's box is centred on its time; its left edge depends on the width of the label.
    EXPECT_NEAR(t->box.cx(), x_at(c, t->start), 1e-9);
    EXPECT_NE(c.result.svg.find(">" + t->label + "<"), std::string::npos);
  }
  // Ticks by the span: hours, days, weeks, months, years; their labels never touch.
  struct Case {
    const char* length;
    const char* format;
    const char* first;
  };
  // From 2026-06-01 10:00, a Monday: three hours, days, fortnights from Mondays, quarters, two years.
  const Case spans[] = {{"10h", "%H:%M", "12:00"},   {"5d", "%Y-%m-%d", "2026-06-02"}, {"60d", "%m-%d", "06-08"},
                        {"40w", "%Y-%m", "2026-07"}, {"500w", "%Y", "2028"}};
  for (auto& s : spans) {
    Chart k = load(std::string("gantt\n  dateFormat YYYY-MM-DD HH\n  axisFormat ") + s.format +
                   "\n  A :a, 2026-06-01 10, " + s.length + "\n");
    // Whatever the span, between 2 and 11 ticks are expected. Two are needed for the comparison of
    // neighbours below.
    ASSERT_GE(k.ticks.size(), 2u) << s.length;
    EXPECT_LE(k.ticks.size(), 11u) << s.length;
    // The first tick is the first round time inside the chart. Midnight of 1 June lies before the
    // 10:00 start, so days begin with 2 June, and fortnights with Monday 8 June. Two-year steps
    // begin with 2028.
    EXPECT_EQ(k.ticks[0]->label, s.first) << s.length;
    for (size_t i = 1; i < k.ticks.size(); ++i)
      EXPECT_GT(k.ticks[i]->box.x, k.ticks[i - 1]->box.x + k.ticks[i - 1]->box.w) << s.length;
  }
  // The format function is called directly here, with every directive of the pattern in one
  // string; "%%" yields a single percent sign.
  EXPECT_EQ(format_axis(days_from_civil(2026, 12, 31) * kDay + 23 * kHour + 59 * kMinute, "%Y/%m/%d %H:%M %b %%"),
            "2026/12/31 23:59 Dec %");
}

TEST(MermaidGantt, BarsLieOnTheAxisAtTheirDates) {
  // The charts cover different scales and features: plain days, sections with excluded weekends
  // and a milestone, clock times with a task that starts before the first one, and a span of about
  // ten years.
  const char* corpus[] = {
      "gantt\n  A :a, 2026-06-01, 3d\n  B :after a, 5d\n",
      "gantt\n  excludes weekends\n  section One\n  A :done, a, 2026-06-01, 4d\n  B :crit, b, after a, 3d\n  section "
      "Two\n  C :active, c, 2026-06-02, 10d\n  M :milestone, m, after b c, 0d\n  section Three\n  D :after m, 1w\n",
      "gantt\n  dateFormat YYYY-MM-DD HH:mm:ss\n  A :a, 2026-01-01 08:00:00, 90m\n  B :b, after a, 2h\n  C :c, "
      "2026-01-01 07:30:00, 2026-01-01 12:00:00\n",
      "gantt\n  A :a, 1990-01-01, 520w\n  B :b, 1995-06-15, 100d\n",
  };
  for (const char* src : corpus) {
    Chart c = load(src);
    // Must stop the test on failure, since the axis is dereferenced right below and in x_at.
    ASSERT_NE(c.axis, nullptr);
    double x0 = c.axis->box.x, x1 = x0 + c.axis->box.w;
    double row_bottom = -1;
    for (auto& item : c.result.layout) {
      // Titles, sections, ticks and the axis also have layout records but no dates to check
      // against the scale.
      if (item.kind != "task" && item.kind != "milestone") continue;
      if (item.kind == "task") {
        EXPECT_GE(item.box.x, x0 - 1e-9) << src << item.label;
        EXPECT_LE(item.box.x + item.box.w, x1 + 1e-9) << src << item.label;
        EXPECT_NEAR(item.box.x, x_at(c, item.start), 1e-6) << src << item.label;
        EXPECT_NEAR(item.box.x + item.box.w, x_at(c, item.end), 1e-6) << src << item.label;
      } else {
        // A milestone is drawn wider than its zero length, so just its centre is compared, and the
        // axis bounds are not applied to it.
        EXPECT_NEAR(item.box.cx(), x_at(c, item.start), 1e-6) << src << item.label;
      }
      // y grows downwards, so this keeps the rows above the axis.
      EXPECT_LT(item.box.y + item.box.h, c.axis->box.y);
      row_bottom = std::max(row_bottom, item.box.y + item.box.h);
    }
    // Sections hold their rows and alternate down the chart without overlapping.
    for (size_t s = 1; s < c.sections.size(); ++s)
      EXPECT_GE(c.sections[s]->box.y, c.sections[s - 1]->box.y + c.sections[s - 1]->box.h - 1e-9);
    // Two renders of one source must give the same SVG text, which rules out output that depends
    // on chance or on state left by an earlier render.
    EXPECT_EQ(render(src, "", nullptr, "p").svg, render(src, "", nullptr, "p").svg);
  }
}

TEST(MermaidGantt, ErrorsNameTheirLine) {
  struct Case {
    const char* source;
    const char* error;
  };
  const Case cases[] = {
      {"gantt\n  A :a, 2026-06-01, 1d\n  B :after nope, 1d\n", "syntax error on line 3: no task has the id \"nope\""},
      {"gantt\n  A :1d\n", "syntax error on line 2: the first task needs a start date"},
      {"gantt\n  A :a, after b, 1d\n  B :b, after a, 1d\n", "syntax error on line 2: the task waits for itself"},
      {"gantt\n  A :a, 2026-02-30, 1d\n", "syntax error on line 2: \"2026-02-30\" is not a date in the format"},
      {"gantt\n  A :a, 2026-06-01, 3x\n", "syntax error on line 2: \"3x\" is neither a date"},
      {"gantt\n  A :a, 2026-06-05, 2026-06-01\n", "syntax error on line 2: the task ends before it starts"},
      {"gantt\n  A :a, 2026-06-01, 1d\n  B :a, 2026-06-01, 1d\n", "syntax error on line 3: the task id \"a\" is used twice"},
      {"gantt\n  dateFormat YYYY-MM-DD X\n", "syntax error on line 2: the date format token \"X\" is not supported"},
      {"gantt\n  axisFormat %e\n", "syntax error on line 2: the axis format directive \"%e\" is not supported"},
      {"gantt\n  excludes sometimes\n", "syntax error on line 2: cannot read \"sometimes\""},
      {"gantt\n  just words\n", "syntax error on line 2: expected a task"},
      {"gantt\n  A :a, b, c, d, e\n", "syntax error on line 2: a task needs"},
  };
  // rfind with position 0 can match only at the start, so this is a prefix test. The table can
  // hold the beginning of a long message and leave out the rest.
  for (auto& c : cases) EXPECT_EQ(error_of(c.source).rfind(c.error, 0), 0u) << c.source << "\n" << error_of(c.source);
}

TEST(MermaidGantt, Budgets) {
  // Exactly 100 years is still within the budget; one more year is not.
  EXPECT_EQ(load("gantt\n  A :a, 2000-01-01, 2100-01-01\n").tasks.at("a")->end, "2100-01-01T00:00:00Z");
  EXPECT_EQ(error_of("gantt\n  A :a, 2000-01-01, 2101-01-01\n"), "the chart spans more than the budget of 100 years");
  // Both tasks last one day. The budget is measured from the earliest start to the latest end, not
  // per task.
  EXPECT_EQ(error_of("gantt\n  A :a, 2000-01-01, 1d\n  B :b, 2101-01-01, 1d\n"),
            "the chart spans more than the budget of 100 years");
  // This many weeks would not fit in 64 bits of milliseconds. It must end in the same budget error
  // and not wrap round to a small or negative span.
  EXPECT_EQ(error_of("gantt\n  A :a, 2000-01-01, 99999999999999w\n"), "the chart spans more than the budget of 100 years");
  std::string many = "gantt\n  A :a, 2026-01-01, 1d\n";
  // With the task already in the source this makes 1,001, one above the limit.
  for (int i = 0; i < 1000; ++i) many += "  T :1h\n";
  EXPECT_EQ(error_of(many), "the chart has more than the budget of 1,000 tasks");
  StepBudget budget;
  int64_t year = 365 * kDay;
  // Both ends of the range get a tick: days 0 to 365 are 366 ticks. Two years at this step would
  // need 731, which passes the limit of 500 and throws below.
  EXPECT_EQ(axis_ticks(0, year, kDay, 0, "%d", budget).size(), 0u + 366);
  try {
    axis_ticks(0, 2 * year, kDay, 0, "%d", budget);
    // Reached only when no exception was thrown; without it a lost budget check would let the test
    // pass.
    ADD_FAILURE() << "no budget";
  } catch (const Abort& a) {
    EXPECT_EQ(a.message, "the axis has more than the budget of 500 ticks");
  }
}

TEST(MermaidGantt, CivilDates) {
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  // Weekdays count from Monday as 0, which makes Friday 4.
  EXPECT_EQ(weekday(days_from_civil(2026, 6, 5)), 4);  // Friday
  // One millisecond past midnight brings out the fraction; whole seconds, as in the next check,
  // are printed without it.
  EXPECT_EQ(iso_text(days_from_civil(2000, 2, 29) * kDay + 1), "2000-02-29T00:00:00.001Z");
  // Dates before 1970 have negative day numbers and must convert back as well.
  EXPECT_EQ(iso_text(days_from_civil(1969, 12, 31) * kDay), "1969-12-31T00:00:00Z");
  // 2025 has no 29 February, so the day runs over into 1 March.
  EXPECT_EQ(iso_text(add_years(days_from_civil(2024, 2, 29) * kDay, 1)), "2025-03-01T00:00:00Z");
  EXPECT_FALSE(parse_date("2025-02-29", "YYYY-MM-DD"));
  EXPECT_EQ(parse_date("12:30", "HH:mm"), 12 * kHour + 30 * kMinute);  // no date: 1970-01-01, never today
  // Month and day need two digits where the format has MM and DD.
  EXPECT_FALSE(parse_date("2026-6-1", "YYYY-MM-DD"));
}

}  // namespace gantt_test
}  // namespace kova::mermaid

namespace kova::mermaid::gantt_test {

// Both kinds count their work against the deadline as flowcharts do.
TEST(MermaidGantt, TheDeadlineStopsLongRenders) {
  // 3,000 messages and 901 tasks give both renders enough work to look at the clock several times.
  // The tasks stay under the limit of 1,000, so the deadline and not the task budget ends the
  // chart.
  std::string seq = "sequenceDiagram\n", chart = "gantt\n  A :a, 2026-01-01, 1d\n";
  for (int i = 0; i < 3000; ++i) seq += "A->>B: m\n";
  for (int i = 0; i < 900; ++i) chart += "  T :1h\n";
  for (const std::string* src : {&seq, &chart}) {
    int readings = 0;
    auto start = std::chrono::steady_clock::now();
    // The clock is simulated: the first two readings return the start time and the third returns
    // 200 ms, past the limit of 150 ms. The result therefore does not depend on the speed of the
    // machine.
    Deadline late{start + std::chrono::milliseconds(150), [&] {
                    ++readings;
                    return start + std::chrono::milliseconds(readings >= 3 ? 200 : 0);
                  }};
    RenderResult r = render(*src, "", nullptr, "p", late);
    EXPECT_EQ(r.outcome, Outcome::Error);
    EXPECT_EQ(r.error, "the render passed its deadline");
    // Exactly three readings mean that the render went on after the first two and stopped at the
    // one that was late, without asking again.
    EXPECT_EQ(readings, 3);
  }
}

}  // namespace kova::mermaid::gantt_test
