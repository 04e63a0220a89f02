// Civil time for Gantt charts: dates, the two format languages and axis ticks.
#include <cctype>
#include <cstdio>

#include "mermaid/gantt.h"

namespace kova::mermaid {

namespace gantt_time {

// Built-in division truncates towards zero, which would put times before 1970 on the wrong day.
// Here -1 divided by 86400000 gives -1 instead of 0.
int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

bool leap(int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The month must already be within 1 to 12, because it indexes the table directly.
unsigned days_in_month(int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// One token of a date format; field is also the slot in parse_date's value array that receives its
// digits.
struct Token {
  std::string_view text;
  int field;  // 0 year, 1 month, 2 day, 3 hour, 4 minute, 5 second
};
constexpr Token kTokens[] = {{"YYYY", 0}, {"MM", 1}, {"DD", 2}, {"HH", 3}, {"mm", 4}, {"ss", 5}};

// Matching is case-sensitive, which is what separates MM for months from mm for minutes. Near the
// end of the format substr returns a shorter piece, which then equals no token.
const Token* token_at(std::string_view f, size_t i) {
  for (auto& t : kTokens)
    if (f.substr(i, t.text.size()) == t.text) return &t;
  return nullptr;
}

struct Civil {
  int64_t y;
  unsigned m, d, hh, mm, ss, ms;
};

// Flooring the day leaves a remainder from 0 up to one day, so the clock fields stay in range
// before 1970 too. For t = -1 the day is -1 and the rest 86399999, giving 1969-12-31 23:59:59.999.
Civil civil_of(int64_t t) {
  Civil c;
  int64_t days = floor_div(t, kDay);
  int64_t rest = t - days * kDay;
  civil_from_days(days, c.y, c.m, c.d);
  c.hh = static_cast<unsigned>(rest / kHour);
  c.mm = static_cast<unsigned>(rest / kMinute % 60);
  c.ss = static_cast<unsigned>(rest / kSecond % 60);
  c.ms = static_cast<unsigned>(rest % kSecond);
  return c;
}

std::string two(unsigned v) {
  char b[16];
  std::snprintf(b, sizeof b, "%02u", v);
  return b;
}

std::string year_text(int64_t y) {
  char b[24];
  // The minus sign counts towards the field width, so negative years need five places to keep four
  // digits: -5 becomes "-0005".
  std::snprintf(b, sizeof b, y < 0 ? "%05lld" : "%04lld", static_cast<long long>(y));
  return b;
}

}  // namespace gantt_time

// Counts in years that begin in March, which puts the leap day at the very end. For 1970-01-01 the
// year becomes 1969, era 4, year of era 369 and day of year 306; the total of 719468 less the
// offset is 0.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // The -3 wraps in unsigned arithmetic and still lands on the right value: March becomes 0, and
  // February, with 9 added, becomes 11.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of days_from_civil, using the same 400-year eras of 146097 days. The negative branch
// floors the era so that the day of era never goes below zero.
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  // Month 0 is March here, so 10 and 11 are January and February, which belong to the next
  // calendar year; the line below adds it.
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// Monday is 0 and Sunday 6. Day 0, a Thursday, gives 3, and the second modulo keeps days before
// 1970 from going negative.
int weekday(int64_t days) {
  return static_cast<int>(((days + 3) % 7 + 7) % 7);
}

std::string iso_text(int64_t ms) {
  gantt_time::Civil c = gantt_time::civil_of(ms);
  std::string s = gantt_time::year_text(c.y) + "-" + gantt_time::two(c.m) + "-" + gantt_time::two(c.d) + "T" + gantt_time::two(c.hh) + ":" + gantt_time::two(c.mm) + ":" + gantt_time::two(c.ss);
  if (c.ms) {
    char b[16];
    std::snprintf(b, sizeof b, ".%03u", c.ms);
    s += b;
  }
  return s + "Z";
}

// The time of day is split off and added back unchanged. 29 February moves to 1 March when the
// target year is not a leap year: 2024-02-29 plus one year is 2025-03-01.
int64_t add_years(int64_t ms, int years) {
  int64_t days = gantt_time::floor_div(ms, kDay);
  int64_t rest = ms - days * kDay;
  int64_t y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  y += years;
  if (m == 2 && d == 29 && !gantt_time::leap(y)) {
    m = 3;
    d = 1;
  }
  return days_from_civil(y, m, d) * kDay + rest;
}

// Returns an empty string for a usable format and a message otherwise. Characters other than
// letters are literals that parse_date expects to find as they are.
std::string check_date_format(std::string_view f) {
  if (f.empty()) return "the date format is empty";
  for (size_t i = 0; i < f.size();) {
    if (const gantt_time::Token* t = gantt_time::token_at(f, i)) {
      i += t->text.size();
    } else if (std::isalpha(static_cast<unsigned char>(f[i]))) {
      // Takes the whole run of one letter for the message, so "YY" is reported in full. "MMM" is
      // reported as "M", since its first two letters were already taken as a token.
      size_t n = i;
      while (n < f.size() && f[n] == f[i]) ++n;
      return "the date format token \"" + std::string(f.substr(i, n - i)) +
             "\" is not supported (YYYY, MM, DD, HH, mm and ss are)";
    } else {
      ++i;
    }
  }
  return {};
}

std::optional<int64_t> parse_date(std::string_view text, std::string_view f) {
  // Fields the format leaves out keep these values, so a format of "HH:mm" yields a time on
  // 1970-01-01.
  int64_t v[6] = {1970, 1, 1, 0, 0, 0};
  size_t at = 0;
  for (size_t i = 0; i < f.size();) {
    if (const gantt_time::Token* t = gantt_time::token_at(f, i)) {
      int64_t n = 0;
      for (size_t k = 0; k < t->text.size(); ++k, ++at) {
        // Each token takes exactly as many digits as it has letters; "2024-1-05" does not match
        // "YYYY-MM-DD".
        if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) return std::nullopt;
        n = n * 10 + (text[at] - '0');
      }
      v[t->field] = n;
      i += t->text.size();
    } else {
      if (at >= text.size() || text[at] != f[i]) return std::nullopt;
      ++at;
      ++i;
    }
  }
  if (at != text.size()) return std::nullopt;
  // The month has to be checked before the day, because days_in_month indexes its table with it.
  if (v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > gantt_time::days_in_month(v[0], static_cast<unsigned>(v[1])) || v[3] > 23 ||
      v[4] > 59 || v[5] > 59)
    return std::nullopt;
  return days_from_civil(v[0], static_cast<unsigned>(v[1]), static_cast<unsigned>(v[2])) * kDay + v[3] * kHour +
         v[4] * kMinute + v[5] * kSecond;
}

std::string check_axis_format(std::string_view f) {
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') continue;
    if (i + 1 >= f.size()) return "the axis format ends in \"%\"";
    // Stepping onto the directive here keeps the second sign of "%%" from being read as the start
    // of another one.
    char c = f[++i];
    if (c != 'Y' && c != 'm' && c != 'd' && c != 'H' && c != 'M' && c != 'b' && c != '%')
      return std::string("the axis format directive \"%") + c + "\" is not supported (%Y, %m, %d, %H, %M and %b are)";
  }
  return {};
}

std::string format_axis(int64_t ms, std::string_view f) {
  gantt_time::Civil c = gantt_time::civil_of(ms);
  std::string out;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%' || i + 1 >= f.size()) {
      out += f[i];
      continue;
    }
    switch (f[++i]) {
      case 'Y':
        out += gantt_time::year_text(c.y);
        break;
      case 'm':
        out += gantt_time::two(c.m);
        break;
      case 'd':
        out += gantt_time::two(c.d);
        break;
      case 'H':
        out += gantt_time::two(c.hh);
        break;
      case 'M':
        out += gantt_time::two(c.mm);
        break;
      case 'b':
        out += gantt_time::kMonths[c.m - 1];
        break;
      default:
        out += f[i];
    }
  }
  return out;
}

// Steps run from finest to coarsest, and each has either a length or a number of months, with the
// other at 0. The vector is built on the first call and deliberately never destroyed.
const std::vector<TickStep>& tick_steps() {
  static const auto& steps = *new std::vector<TickStep>([] {
    std::vector<TickStep> v;
    for (int64_t s : {kSecond, 5 * kSecond, 15 * kSecond, 30 * kSecond, kMinute, 5 * kMinute, 15 * kMinute,
                      30 * kMinute, kHour, 3 * kHour, 6 * kHour, 12 * kHour, kDay, 2 * kDay, 7 * kDay, 14 * kDay})
      v.push_back({s, 0});
    for (int m : {1, 3, 6, 12, 24, 60, 120, 240, 600}) v.push_back({0, m});
    return v;
  }());
  return steps;
}

// Picks the finest step whose estimate is at most 10 ticks, or the coarsest if none fits. Months
// count as 28 days, so the estimate errs on the high side. For 30 days, 2-day steps give 16 and
// 7-day steps give 5, so weeks are chosen.
size_t tick_step(int64_t span) {
  const auto& steps = tick_steps();
  for (size_t i = 0; i < steps.size(); ++i) {
    int64_t len = steps[i].months ? steps[i].months * 28 * kDay : steps[i].step_ms;
    if (span / len + 1 <= 10) return i;
  }
  return steps.size() - 1;
}

std::vector<Tick> axis_ticks(int64_t t0, int64_t t1, int64_t step, int months, std::string_view format,
                             StepBudget& budget) {
  std::vector<Tick> ticks;
  auto add = [&](int64_t t) {
    if (ticks.size() >= kMaxTicks) throw Abort{"the axis has more than the budget of 500 ticks"};
    ticks.push_back({t, format_axis(t, format)});
    budget.step();
  };
  if (months == 0) {
    // Weeks begin on Mondays (1970-01-05), shorter steps at whole multiples from midnight.
    int64_t origin = step >= 7 * kDay ? 4 * kDay : 0;
    // Finds the first multiple at or after t0. Subtracting 1 before the division keeps t0 itself
    // when it is aligned: with origin 0 and step 5, 10 stays 10 and 11 becomes 15.
    int64_t first = origin + (gantt_time::floor_div(t0 - origin - 1, step) + 1) * step;
    for (int64_t t = first; t <= t1; t += step) add(t);
    return ticks;
  }
  gantt_time::Civil c = gantt_time::civil_of(t0);
  int64_t y = c.y;
  int m = static_cast<int>(c.m);
  for (;;) {
    // Below a year, months are counted from January, so 3 gives January, April, July and October.
    // From a year up, only January of years divisible by the step qualifies: 24 months means even
    // years.
    bool aligned = months < 12 ? (m - 1) % months == 0 : (m == 1 && gantt_time::floor_div(y, months / 12) * (months / 12) == y);
    int64_t t = days_from_civil(y, static_cast<unsigned>(m), 1) * kDay;
    if (t > t1) break;
    // The walk begins on the first of t0's own month, which may lie before t0.
    if (aligned && t >= t0) add(t);
    if (++m > 12) {
      m = 1;
      ++y;
    }
    budget.step();
  }
  return ticks;
}

}  // namespace kova::mermaid
