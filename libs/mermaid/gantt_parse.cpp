// Gantt statements: title, dateFormat, axisFormat, excludes, section and one
// task a line. Task times are resolved after the whole chart is read, in the
// order their "after" and follow-the-previous links allow, with a work list
// instead of recursion.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <unordered_map>

#include "mermaid/gantt.h"
#include "mermaid/label_text.h"

namespace kova::mermaid {

namespace gantt_parse {

// A duration suffix and the milliseconds it stands for. The suffix must match the whole rest of
// the text, so "3d" is read and "3days" is not.
struct Unit {
  std::string_view suffix;
  int64_t ms;
};
// "ms" before "m" and "s".
constexpr Unit kUnits[] = {{"ms", 1}, {"s", kSecond}, {"m", kMinute}, {"h", kHour}, {"d", kDay}, {"w", 7 * kDay}};

// The longest single duration accepted, counted with 366-day years and one year to spare: 101 *
// 366 = 36,966 days. The exact limit on the span is checked in resolve().
constexpr int64_t kLongest = (kMaxSpanYears + 1) * 366 * kDay;

// The 100 is written out here, so it has to change together with kMaxSpanYears.
const char* kSpanBudget = "the chart spans more than the budget of 100 years";

// What a task line said about its times, kept until resolve() can turn it into instants. The end
// comes from one of three sources, tried in this order: "until" if it is not empty, end_at if
// manual_end is set, otherwise duration.
struct Pending {
  enum class Start { Date, After, Previous } start = Start::Date;
  int64_t start_at = 0;
  std::vector<std::string> after;
  std::vector<std::string> until;  // ends where the first of these tasks starts
  bool manual_end = false;
  int64_t end_at = 0;    // manual end
  int64_t duration = 0;  // otherwise
};

// Works in two passes. run() hands each line to statement(), which fills chart_ directly but
// leaves a task's times in pending_; resolve() then links tasks by id and computes start and end.
// The delay is what lets "after" and "until" name tasks further down. Syntax errors and exceeded
// budgets both leave as a thrown Abort.
class Parser {
 public:
  // Reading starts at the detected body, and line_no_ starts at that body's line, so error
  // messages count lines from there. A title passed in by detection stands unless a title
  // statement replaces it.
  Parser(std::string_view source, const Detected& d, StepBudget& budget)
      : src_(source), pos_(d.body), line_no_(d.body_line), budget_(budget) {
    chart_.title = d.title;
    // The unnamed section at index 0 means sections is never empty, so a task's section index,
    // size - 1, is valid even before the first section statement.
    chart_.sections.emplace_back();
  }

  // Meant to be called once per Parser, as it moves chart_ out at the end.
  GanttChart run() {
    bool header = true;
    while (pos_ <= src_.size()) {
      size_t end = src_.find('\n', pos_);
      if (end == std::string_view::npos) end = src_.size();
      std::string_view line = trim_blanks(src_.substr(pos_, end - pos_));
      budget_.step();
      if (!line.empty() && line.substr(0, 2) != "%%") {
        if (header) {
          header = false;
          // The first line that is neither blank nor a %% comment is taken to be the header, and
          // its first five characters, the length of "gantt", are skipped without being compared.
          if (!trim_blanks(line.substr(5)).empty()) fail("unexpected text after \"gantt\"");
        } else {
          statement(line);
        }
      }
      if (end == src_.size()) break;
      pos_ = end + 1;
      ++line_no_;
    }
    // excluded() does a binary search on this list, so it must be sorted before resolve() runs.
    std::sort(chart_.excluded_days.begin(), chart_.excluded_days.end());
    chart_.excluded_days.erase(std::unique(chart_.excluded_days.begin(), chart_.excluded_days.end()),
                               chart_.excluded_days.end());
    resolve();
    return std::move(chart_);
  }

 private:
  [[noreturn]] void fail(const std::string& what) { fail_at(line_no_, what); }
  // Takes the line explicitly because resolve() reports errors after reading has finished, when
  // line_no_ no longer points at the task concerned.
  [[noreturn]] static void fail_at(int line, const std::string& what) {
    throw Abort{"syntax error on line " + std::to_string(line) + ": " + what};
  }

  std::string text(std::string_view t) {
    t = trim_blanks(t);
    // The limit counts code points, not bytes, so text in any script gets the same length.
    if (count_code_points(t) > kMaxLabelChars)
      throw Abort{"a label is longer than the budget of 1,000 characters (line " + std::to_string(line_no_) + ")"};
    return std::string(t);
  }

  // Uses the format in force at this moment: a dateFormat statement affects only the lines below
  // it, and dates already read are not read again.
  int64_t date(std::string_view t) {
    auto d = parse_date(t, chart_.date_format);
    if (!d) fail("\"" + std::string(t.substr(0, 40)) + "\" is not a date in the format " + chart_.date_format);
    return *d;
  }

  // Keywords are compared in lower case and before any colon is looked for, so a line such as
  // "Title page : 2d" sets the title and does not add a task.
  void statement(std::string_view line) {
    auto [word0, rest] = first_word(line);
    std::string word = lower(word0);
    if (word == "title") {
      chart_.title = text(rest);
    } else if (word == "dateformat") {
      std::string problem = check_date_format(rest);
      if (!problem.empty()) fail(problem);
      chart_.date_format = std::string(rest);
    } else if (word == "axisformat") {
      std::string problem = check_axis_format(rest);
      if (!problem.empty()) fail(problem);
      chart_.axis_format = std::string(rest);
    } else if (word == "excludes") {
      size_t i = 0;
      while (i < rest.size()) {
        size_t j = rest.find_first_of(", \t", i);
        if (j == std::string_view::npos) j = rest.size();
        std::string_view item = rest.substr(i, j - i);
        i = j + 1;
        // Commas and blanks both separate, so ", " yields an empty item between the two, which is
        // skipped.
        if (item.empty()) continue;
        budget_.step();
        if (lower(item) == "weekends") {
          chart_.exclude_weekends = true;
        } else {
          auto d = parse_date(item, chart_.date_format);
          if (!d) fail("cannot read \"" + std::string(item.substr(0, 40)) + "\" as \"weekends\" or a date in the format " +
                       chart_.date_format);
          if (chart_.excluded_days.size() >= 100000) throw Abort{"too many excluded dates"};
          // Division rounded down, also before 1970, where plain integer division would round
          // towards zero: -1 ms gives -((1 + kDay - 1) / kDay) = -1, the day 1969-12-31, and not
          // 0.
          chart_.excluded_days.push_back(*d >= 0 ? *d / kDay : -((-*d + kDay - 1) / kDay));
        }
      }
    } else if (word == "section") {
      if (rest.empty()) fail("a section needs a name");
      // The unnamed section is counted in size(), so with > the limit allows 1,000 named ones.
      if (chart_.sections.size() > kMaxTasks) throw Abort{"the chart has more than the budget of 1,000 sections"};
      chart_.sections.push_back(text(rest));
    } else if (word == "tickinterval") {
      // A whole number and a unit, as "1week" or "3day".
      size_t n = 0;
      while (n < rest.size() && std::isdigit(static_cast<unsigned char>(rest[n]))) ++n;
      struct Step {
        std::string_view unit;
        int64_t ms;
        int months;
      };
      static constexpr Step kSteps[] = {{"millisecond", 1, 0}, {"second", kSecond, 0}, {"minute", kMinute, 0},
                                        {"hour", kHour, 0},    {"day", kDay, 0},       {"week", 7 * kDay, 0},
                                        {"month", 0, 1}};
      const Step* step = nullptr;
      for (auto& k : kSteps)
        if (rest.substr(n) == k.unit) step = &k;
      // The test of n comes first so that rest[0] is not read from an empty text. At most six
      // digits keeps std::stoi and the products below in range.
      if (n == 0 || n > 6 || rest[0] == '0' || !step)
        fail("tickInterval is a whole number and millisecond, second, minute, hour, day, week or month");
      const int count = std::stoi(std::string(rest.substr(0, n)));
      // For months tick_ms becomes 0 but is still set, and the layout tests only whether it is
      // set. "2week" gives 1,209,600,000 ms and 0 months; "3month" gives 0 ms and 3 months.
      chart_.tick_ms = step->ms * count;
      chart_.tick_months = step->months * count;
    } else if (word == "todaymarker" || word == "click") {
      // No today marker is ever drawn, and links are never followed.
    } else {
      // The first colon splits the line, so a name cannot contain one, while the data may, as in a
      // time of day.
      size_t colon = line.find(':');
      if (colon == std::string_view::npos)
        fail("expected a task (name : data), found \"" + std::string(line.substr(0, 24)) + "\"");
      task(line.substr(0, colon), line.substr(colon + 1));
    }
  }

  // Reads digits with at most one dot, which may not come first or last, then a unit: "1.5h" gives
  // 1.5 * 3,600,000 = 5,400,000 ms. An empty result means the text is no duration, and the caller
  // words the error; a duration that is too long aborts here.
  std::optional<int64_t> duration(std::string_view t) {
    size_t n = 0;
    while (n < t.size() && (std::isdigit(static_cast<unsigned char>(t[n])) || t[n] == '.')) ++n;
    if (n == 0 || t[0] == '.' || t[n - 1] == '.' || std::count(t.begin(), t.begin() + n, '.') > 1) return std::nullopt;
    std::string_view unit = t.substr(n);
    for (auto& u : kUnits) {
      if (unit != u.suffix) continue;
      double v = std::strtod(std::string(t.substr(0, n)).c_str(), nullptr);
      // Checked before rounding, as llround needs a value that fits. Written as a negated <= so
      // that an infinite value, from a very long run of digits, is refused too.
      if (!(v * static_cast<double>(u.ms) <= static_cast<double>(kLongest))) throw Abort{kSpanBudget};
      return static_cast<int64_t>(std::llround(v * static_cast<double>(u.ms)));
    }
    return std::nullopt;
  }

  // Splits the data at commas, takes the tags off the front, then reads the rest by how many items
  // remain. "crit, a1, 2026-06-04, 3d" loses "crit" and leaves three: the id, the start and a
  // duration.
  void task(std::string_view name, std::string_view data) {
    if (chart_.tasks.size() >= kMaxTasks) throw Abort{"the chart has more than the budget of 1,000 tasks"};
    GanttTask t;
    t.name = text(name);
    if (t.name.empty()) fail("a task needs a name");
    t.section = static_cast<int>(chart_.sections.size()) - 1;
    t.line = line_no_;
    std::vector<std::string_view> items;
    // The <= lets empty data, or a comma at the end, produce an empty item, so it counts as an
    // item below.
    for (size_t i = 0; i <= data.size();) {
      size_t j = data.find(',', i);
      if (j == std::string_view::npos) j = data.size();
      items.push_back(trim_blanks(data.substr(i, j - i)));
      i = j + 1;
    }
    size_t k = 0;
    // Tags are recognised only ahead of everything else; the first item that is not a tag ends the
    // search. An id spelled like a tag is therefore taken as the tag.
    for (; k < items.size(); ++k) {
      std::string tag = lower(items[k]);
      if (tag == "done") t.done = true;
      else if (tag == "active") t.active = true;
      else if (tag == "crit") t.crit = true;
      else if (tag == "milestone") t.milestone = true;
      else if (tag == "vert")
        t.vert = true;
      else break;
    }
    items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(k));
    Pending p;
    std::string_view start, end;
    if (items.size() == 1) {
      // With a single item the task starts where the one before it in the source ends, whatever
      // section that one is in.
      p.start = Pending::Start::Previous;
      end = items[0];
    } else if (items.size() == 2) {
      start = items[0];
      end = items[1];
    } else if (items.size() == 3) {
      if (items[0].empty()) fail("empty task id");
      for (char c : items[0])
        if (c == ' ' || c == '\t') fail("a task id is one word");
      t.id = std::string(items[0]);
      start = items[1];
      end = items[2];
    } else {
      fail("a task needs [id,] [start,] and an end or a duration");
    }
    // The number is the task's position in the whole chart, so the third task becomes "task3" if
    // it has no id. Other tasks can refer to it by that name, and it collides with a written
    // "task3".
    if (t.id.empty()) t.id = "task" + std::to_string(chart_.tasks.size() + 1);
    if (p.start != Pending::Start::Previous) {
      // Items are already trimmed, so a bare "after" has no blank behind it and needs the second
      // test; it then fails for want of ids and is not mistaken for a date.
      if (lower(start.substr(0, 6)) == "after " || lower(start) == "after") {
        p.start = Pending::Start::After;
        std::string_view ids = trim_blanks(start.substr(5));
        for (size_t i = 0; i < ids.size();) {
          size_t j = ids.find_first_of(" \t", i);
          if (j == std::string_view::npos) j = ids.size();
          if (j > i) p.after.emplace_back(ids.substr(i, j - i));
          i = j + 1;
        }
        if (p.after.empty()) fail("\"after\" needs task ids");
      } else {
        p.start_at = date(start);
      }
    }
    if (lower(end.substr(0, 6)) == "until " || lower(end) == "until") {
      std::string_view ids = trim_blanks(end.substr(5));
      for (size_t i = 0; i < ids.size();) {
        size_t j = ids.find_first_of(" \t", i);
        if (j == std::string_view::npos) j = ids.size();
        if (j > i) p.until.emplace_back(ids.substr(i, j - i));
        i = j + 1;
      }
      if (p.until.empty()) fail("\"until\" needs task ids");
    } else if (auto d = parse_date(end, chart_.date_format)) {
      // A date is tried before a duration. An end given as a date stays as written; excluded days
      // move only ends computed from a duration.
      p.manual_end = true;
      p.end_at = *d;
    } else if (auto len = duration(end)) {
      p.duration = *len;
    } else {
      fail("\"" + std::string(end.substr(0, 40)) + "\" is neither a date in the format " + chart_.date_format +
           " nor a duration (a number and ms, s, m, h, d or w)");
    }
    // Stores the index the task is about to get, so this must come before the push_back into
    // chart_.tasks.
    if (!ids_.emplace(t.id, chart_.tasks.size()).second)
      fail("the task id \"" + t.id + "\" is used twice");
    // tasks and pending_ grow together: resolve() uses one index for both.
    chart_.tasks.push_back(std::move(t));
    pending_.push_back(std::move(p));
  }

  // Takes a day number, not milliseconds, and relies on the sorting done in run().
  bool excluded(int64_t day) const {
    if (chart_.exclude_weekends && weekday(day) >= 5) return true;
    return std::binary_search(chart_.excluded_days.begin(), chart_.excluded_days.end(), day);
  }

  // Orders the tasks topologically: each waits until everything in deps is resolved, then gets its
  // start, then its end. missing counts the open dependencies, and waiting holds the reverse links
  // used to count them down. An id listed twice is entered twice on both sides, so the counts
  // still agree.
  void resolve() {
    const size_t n = chart_.tasks.size();
    std::vector<std::vector<size_t>> deps(n), waiting(n);
    until_.assign(n, {});
    // The tasks a start waits for: the previous one or those after "after" (the "until" ones follow).
    std::vector<size_t> start_deps(n, 0);
    for (size_t i = 0; i < n; ++i) {
      const Pending& p = pending_[i];
      if (p.start == Pending::Start::Previous) {
        if (i == 0) fail_at(chart_.tasks[i].line, "the first task needs a start date");
        deps[i].push_back(i - 1);
      }
      for (auto& id : p.after) {
        auto it = ids_.find(id);
        if (it == ids_.end()) fail_at(chart_.tasks[i].line, "no task has the id \"" + id + "\"");
        deps[i].push_back(it->second);
      }
      for (auto& id : p.until) {
        auto it = ids_.find(id);
        if (it == ids_.end()) fail_at(chart_.tasks[i].line, "no task has the id \"" + id + "\"");
        until_[i].push_back(it->second);
      }
      // Appended after the start dependencies, so the first start_deps[i] entries of deps[i] are
      // those that decide the start. The order matters to the loop that takes the latest end.
      for (size_t u : until_[i]) deps[i].push_back(u);
      start_deps[i] = deps[i].size() - until_[i].size();
      for (size_t d : deps[i]) waiting[d].push_back(i);
    }
    std::vector<size_t> missing(n), ready;
    for (size_t i = 0; i < n; ++i) {
      missing[i] = deps[i].size();
      if (missing[i] == 0) ready.push_back(i);
    }
    // Tasks are taken from the back, so reversing makes those without dependencies come out in
    // source order.
    std::reverse(ready.begin(), ready.end());
    size_t done = 0;
    const bool excludes = chart_.exclude_weekends || !chart_.excluded_days.empty();
    while (!ready.empty()) {
      size_t i = ready.back();
      ready.pop_back();
      ++done;
      GanttTask& t = chart_.tasks[i];
      const Pending& p = pending_[i];
      if (p.start == Pending::Start::Date) {
        t.start = p.start_at;
      } else {
        // There is at least one start dependency here: a previous task, or the ids "after" must
        // have. The start is the latest of their ends.
        t.start = chart_.tasks[deps[i][0]].end;
        for (size_t k = 0; k < start_deps[i]; ++k) t.start = std::max(t.start, chart_.tasks[deps[i][k]].end);
      }
      if (!until_[i].empty()) {
        // The earliest start among the named tasks wins: until tasks starting on the 8th and the
        // 6th, it ends on the 6th. An end equal to the start is allowed.
        t.end = chart_.tasks[until_[i][0]].start;
        for (size_t u : until_[i]) t.end = std::min(t.end, chart_.tasks[u].start);
        if (t.end < t.start) fail_at(t.line, "the task ends before it starts");
      } else if (p.manual_end) {
        t.end = p.end_at;
        if (t.end < t.start) fail_at(t.line, "the task ends before it starts");
      } else {
        // Tests the sum by subtraction, so that the addition below cannot overflow.
        if (t.start > INT64_MAX / 4 - p.duration) throw Abort{kSpanBudget};
        t.end = t.start + p.duration;
        // Every excluded day after the start day, up to the end's day, moves the end a day later.
        if (excludes) {
          // Bounds the loop below, whose end moves away as excluded days are found and might
          // otherwise never be reached.
          int64_t limit = add_years(t.start, kMaxSpanYears);
          // t.end grows while the loop runs, so days added for a weekend are examined as well.
          // With weekends excluded, 3d from Friday 2026-06-05 first ends on Monday the 8th;
          // Saturday and Sunday each add a day, giving Wednesday the 10th at 00:00.
          for (int64_t d = t.start + kDay; d <= t.end; d += kDay) {
            int64_t day = d >= 0 ? d / kDay : -((-d + kDay - 1) / kDay);
            if (excluded(day)) t.end += kDay;
            if (t.end > limit) throw Abort{kSpanBudget};
            budget_.step();
          }
        }
      }
      for (size_t w : waiting[i])
        if (--missing[w] == 0) ready.push_back(w);
      budget_.step();
    }
    // Tasks in a cycle never reach zero missing, so they never enter ready and done stays below n.
    if (done < n) {
      for (size_t i = 0; i < n; ++i)
        if (missing[i] > 0) fail_at(chart_.tasks[i].line, "the task waits for itself through \"after\"");
    }
    if (n > 0) {
      int64_t t0 = chart_.tasks[0].start, t1 = chart_.tasks[0].end;
      for (auto& t : chart_.tasks) {
        t0 = std::min(t0, t.start);
        t1 = std::max(t1, t.end);
      }
      // Each length was limited on its own; this limits the whole chart, from earliest start to
      // latest end, since chained or far apart tasks can add up to more.
      if (t1 > add_years(t0, kMaxSpanYears)) throw Abort{kSpanBudget};
    }
  }

  std::string_view src_;
  size_t pos_;
  int line_no_;
  StepBudget& budget_;
  GanttChart chart_;
  // One entry for each task in chart_.tasks, at the same index.
  std::vector<Pending> pending_;
  std::unordered_map<std::string, size_t> ids_;
  // Filled by resolve(): for each task, the indices of the tasks named after "until".
  std::vector<std::vector<size_t>> until_;
};

}  // namespace gantt_parse

// The chart holds its own copies of names and ids, so source needs to live only for the duration
// of the call.
GanttChart parse_gantt(std::string_view source, const Detected& detected, StepBudget& budget) {
  return gantt_parse::Parser(source, detected, budget).run();
}

}  // namespace kova::mermaid
