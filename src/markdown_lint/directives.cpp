/*
 * Turns the HTML comments of a document into the rule switches and rule parameters for a lint run.
 * parse_directives takes the comment ranges that collect_comments gathers from the parser events,
 * sorts their contents into configure-file objects and switching directives, and then folds both
 * into bit masks of rules. The order of the folds is the precedence: configuration entries, file
 * directives, directives that run from line to line, and last the single-line ones. Parameters are
 * checked at the end, because only then is it known which rules are on for some line.
 */
#include "markdown_lint/directives.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "markdown_lint/text.h"
#include "common/syntax.h"

namespace kova::markdown_lint {

using text_document::Result;
using text_document::SessionError;

// Each number kind is read as its own type, so 0.5 or a very large unsigned value is not turned
// into zero by a conversion. Strings go by length alone, which makes "false" and "0" true.
bool json_truthy(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return false;
    case Json::value_t::boolean:
      return v.get<bool>();
    case Json::value_t::number_integer:
      return v.get<int64_t>() != 0;
    case Json::value_t::number_unsigned:
      return v.get<uint64_t>() != 0;
    case Json::value_t::number_float:
      return v.get<double>() != 0.0;
    case Json::value_t::string:
      return !v.get_ref<const std::string&>().empty();
    default:
      return true;
  }
}

// A replaced entry keeps its place in the list, and a new key goes to the end. That order matters,
// since parse_directives applies entries from front to back and lets a later one override an
// earlier one for the same rule. Keys are compared exactly, with case.
void upsert_config_entry(std::vector<ConfigEntry>& list, std::string_view key, Json value) {
  for (ConfigEntry& e : list) {
    if (e.key == key) {
      e.value = std::move(value);
      return;
    }
  }
  list.push_back({std::string(key), std::move(value)});
}

// The masks of the names are ORed, so order and duplicates make no difference. The fallback is
// chosen by the text and not by the resulting mask: a list that has names but matches no rule
// gives 0 and does not become when_empty.
RuleMask name_list_mask(std::string_view names, RuleMask when_empty) {
  if (trim_start_unicode(names).empty()) return when_empty;
  RuleMask m = 0;
  for (std::string_view n : split_unicode_space(names)) m |= rule_mask(n);
  return m;
}

// line_of counts from 0, so 1 is added for the message. comment_start is a byte offset into the
// document, the start of the comment range.
SessionError config_invalid_error(const LineStarts& lines, uint64_t comment_start,
                                  std::string_view json_error) {
  return SessionError::make("lint-config-invalid",
                            "第 " + std::to_string(lines.line_of(comment_start) + 1) +
                                " 行的 markdownlint-configure-file 不是有效 JSON 对象：" +
                                std::string(json_error));
}

namespace {

bool ascii_letter_digit_dash(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

constexpr std::array<std::string_view, 11> kRawTextElements = {"pre",      "xmp",      "code",     "style",
                                                               "title",    "script",   "iframe",   "noembed",
                                                               "textarea", "noframes", "plaintext"};

}  // namespace

// Ranges are half open and in document offsets, with the end just past "-->". The state is read
// and written: an opening raw-text tag sets it, and only a closing tag of the same name clears it.
// For example, after <pre> a comment is skipped as if it were a tag, and </code> leaves the state
// as it is.
void find_html_comments(std::string_view text, uint64_t from, uint64_t to, RawTextState& state,
                        std::vector<ByteRange>& comments) {
  to = std::min<uint64_t>(to, text.size());
  uint64_t pos = from;
  while (pos < to) {
    // Searching a prefix that starts at 0, instead of a piece cut at pos, keeps the found
    // positions equal to document offsets while still stopping at to.
    const size_t lt = text.substr(0, to).find('<', pos);
    if (lt == std::string_view::npos) return;
    if (!state && text.substr(lt, 4) == "<!--" && lt + 4 <= to) {
      // The search for the end begins after the four opening bytes, so the dashes of "<!--" cannot
      // also serve as the end. A comment not closed before to adds no range and ends the scan.
      const size_t close = text.substr(0, to).find("-->", lt + 4);
      if (close == std::string_view::npos) return;
      comments.emplace_back(lt, close + 3);
      pos = close + 3;
      continue;
    }
    // A tag: up to the next ">" outside quotes.
    uint64_t gt = lt + 1;
    char quote = 0;
    // Quotes hide a ">", so in <a title="x>y"> the tag ends at the last character. If no end is
    // found, gt stops at to, and pos then moves past it and ends the outer loop.
    while (gt < to) {
      const char c = text[gt];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      }
      ++gt;
    }
    const std::string_view tag = text.substr(lt, gt - lt);  // without the ">"
    // The name starts after "<" and any slashes and runs over letters, digits and dashes. For
    // "</pre" it starts at 2 and is "pre".
    size_t name_at = 1;
    const bool closing = tag.size() > 1 && tag[1] == '/';
    while (name_at < tag.size() && tag[name_at] == '/') ++name_at;
    size_t name_end = name_at;
    while (name_end < tag.size() && ascii_letter_digit_dash(tag[name_end])) ++name_end;
    const std::string_view name = tag.substr(name_at, name_end - name_at);
    if (closing) {
      // While a raw-text element is open, closing tags of other names are ignored, and no opening
      // tag can replace the state.
      if (state && ascii_iequals(name, *state)) state.reset();
    } else if (!state && !trim_end_unicode(tag).ends_with('/')) {
      for (std::string_view raw : kRawTextElements) {
        if (ascii_iequals(name, raw)) {
          state = std::string(raw);
          break;
        }
      }
    }
    pos = gt + 1;
  }
}

namespace {

// The JSON parser stores a non-negative integer as unsigned, a negative one as signed and 1.0 as a
// float. Testing for unsigned therefore accepts 80 and rejects -1 and 80.0, and makes the later
// get<uint64_t>() exact.
bool is_integer_kind(const Json& v) {
  return v.is_number_unsigned();
}

// An empty array passes, as all_of is true for no elements.
bool is_string_list(const Json& v) {
  if (!v.is_array()) return false;
  return std::all_of(v.begin(), v.end(), [](const Json& e) { return e.is_string(); });
}

bool string_in(const Json& v, std::initializer_list<std::string_view> allowed) {
  if (!v.is_string()) return false;
  const auto& s = v.get_ref<const std::string&>();
  return std::find(allowed.begin(), allowed.end(), s) != allowed.end();
}

bool name_in(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The one value that rules 1, 25 and 41 accept for front_matter_title. It is compared as text and
// not run as a pattern here.
constexpr std::string_view kFrontMatterTitle = "^\\s*title\\s*[:=]";

}  // namespace

// The answer has three states: true for a value that is supported, false for a listed name with
// another value, and nullopt for a name the rule does not list. Only false makes parse_directives
// fail, so moving a name out of its case turns an error into silence. Rule and parameter names are
// matched exactly, with case.
std::optional<bool> parameter_supported(uint64_t rule, std::string_view name, const Json& v) {
  // Used where a single value is accepted. For example, include_front_matter of rule 22 gives true
  // for the value false, and false for any other value.
  const auto only = [&](const Json& want) { return v == want; };
  switch (rule) {
    case 1:
      if (name == "front_matter_title") return only(kFrontMatterTitle);
      break;
    case 3:
      if (name == "style")
        return string_in(
            v, {"consistent", "atx", "atx_closed", "setext", "setext_with_atx", "setext_with_atx_closed"});
      break;
    case 4:
      if (name == "style") return string_in(v, {"consistent", "asterisk", "plus", "dash", "sublist"});
      break;
    case 7:
      if (name_in(name, {"indent", "start_indent"})) return is_integer_kind(v);
      if (name == "start_indented") return v.is_boolean();
      break;
    case 9:
      if (name == "br_spaces") return is_integer_kind(v);
      if (name == "code_blocks") return v.is_boolean();
      if (name_in(name, {"strict", "list_item_empty_lines"})) return only(false);
      break;
    case 10:
      if (name == "code_blocks") return v.is_boolean();
      // The type is tested first, so get<uint64_t>() is not reached for a string or another kind,
      // where it would throw.
      if (name == "spaces_per_tab") return is_integer_kind(v) && v.get<uint64_t>() == 1;
      if (name == "ignore_code_languages") return is_string_list(v);
      break;
    case 12:
      if (name == "maximum") return is_integer_kind(v);
      break;
    case 13:
      if (name_in(name, {"line_length", "heading_line_length", "code_block_line_length"}))
        return is_integer_kind(v);
      if (name_in(name, {"code_blocks", "tables", "headings", "strict", "stern"})) return v.is_boolean();
      break;
    case 22:
      if (name_in(name, {"lines_above", "lines_below"})) return is_integer_kind(v) && v.get<uint64_t>() == 1;
      if (name == "include_front_matter") return only(false);
      break;
    case 24:
      if (name == "siblings_only") return only(false);
      break;
    case 25:
    case 41:
      if (name == "level") return is_integer_kind(v) && v.get<uint64_t>() == 1;
      if (name == "front_matter_title") return only(kFrontMatterTitle);
      // Rules 25 and 41 share this case, but allow_preamble belongs to 41 alone. For 25 it falls
      // through to nullopt and is ignored.
      if (rule == 41 && name == "allow_preamble") return only(false);
      break;
    case 26:
    case 35:
    case 36:
      // The shared case picks the parameter name by rule: style for 35, punctuation for 26 and 36.
      // Any string is accepted as the value.
      if ((rule == 35 ? name == "style" : name == "punctuation")) return v.is_string();
      break;
    case 27:
      if (name == "list_items") return only(true);
      break;
    case 29:
      if (name == "style") return string_in(v, {"one", "zero", "ordered", "one_or_ordered"});
      break;
    case 30:
      if (name_in(name, {"ul_single", "ol_single", "ul_multi", "ol_multi"}))
        return is_integer_kind(v) && v.get<uint64_t>() == 1;
      break;
    case 31:
      if (name == "list_items") return v.is_boolean();
      break;
    case 33:
      if (name_in(name, {"allowed_elements", "table_allowed_elements"})) return is_string_list(v);
      break;
    case 40:
      if (name == "allowed_languages") return is_string_list(v);
      if (name == "language_only") return v.is_boolean();
      break;
    case 43:
      if (name == "headings") return v.is_array() && v.empty();
      if (name == "match_case") return only(false);
      break;
    case 44:
      if (name == "names") return v.is_array() && v.empty();
      if (name_in(name, {"code_blocks", "html_elements"})) return only(true);
      break;
    case 46:
      if (name == "style") return string_in(v, {"consistent", "fenced", "indented"});
      break;
    case 48:
      if (name == "style") return string_in(v, {"consistent", "backtick", "tilde"});
      break;
    case 49:
    case 50:
      if (name == "style") return string_in(v, {"consistent", "asterisk", "underscore"});
      break;
    case 51:
      if (name == "ignore_case") return v.is_boolean();
      if (name == "ignored_pattern") return only("");
      break;
    case 52:
      // Array equality compares length and elements, so a list with one more label is reported as
      // unsupported.
      if (name == "ignored_labels") return only(Json::array({"x"}));
      if (name == "shortcut_syntax") return only(false);
      break;
    case 53:
      if (name == "ignored_definitions") return is_string_list(v);
      break;
    case 54:
      if (name_in(name, {"autolink", "inline", "full", "collapsed", "shortcut", "url_inline"}))
        return v.is_boolean();
      break;
    case 55:
      if (name == "style")
        return string_in(v, {"consistent", "leading_only", "trailing_only", "leading_and_trailing",
                             "no_leading_or_trailing"});
      break;
    case 59:
      if (name == "prohibited_texts") return is_string_list(v);
      break;
    case 60:
      if (name == "style") return string_in(v, {"any", "aligned", "compact", "tight"});
      if (name == "aligned_delimiter") return only(false);
      break;
    default:
      break;
  }
  return std::nullopt;
}

namespace {

// The names that may follow "markdownlint-" and end up in the directive list. configure-file is
// absent because parse_directives handles it before this table is consulted.
constexpr std::array<std::string_view, 8> kDirectiveNames = {
    "enable",      "disable",      "capture",      "restore",
    "enable-file", "disable-file", "disable-line", "disable-next-line"};

bool is_named(const Directive& d, std::string_view name) {
  return ascii_iequals(d.name, name);
}

// Comment ranges from the HTML of the events. The raw-text state carries across the pieces of
// one HTML block; it ends with the block and after each inline tag, so an unclosed <pre> in
// prose cannot hide every later comment.
Result<std::vector<ByteRange>> collect_comments(const LintContext& ctx, const LintTimer& timer) {
  using markdown_parser::EventKind;
  using markdown_parser::Tag;
  std::vector<ByteRange> comments;
  RawTextState state;
  // Counts open HTML blocks. The start event of a block already scans the whole block range, so
  // html events inside it are skipped; scanning them too would run the raw-text state over the
  // same text twice.
  size_t html_depth = 0;
  for (const auto& e : ctx.events) {
    if (auto d = timer.check(); !d) return d.error();
    if (e.is_start(Tag::html_block)) {
      find_html_comments(ctx.text, e.start, e.end, state, comments);
      ++html_depth;
    } else if (e.is_end(Tag::html_block)) {
      // The guard keeps an end event without a start from wrapping the unsigned counter.
      if (html_depth > 0) --html_depth;
      state.reset();
    } else if (e.kind == EventKind::html) {
      if (html_depth == 0) find_html_comments(ctx.text, e.start, e.end, state, comments);
    } else if (e.kind == EventKind::inline_html) {
      find_html_comments(ctx.text, e.start, e.end, state, comments);
      state.reset();
    }
  }
  // Directives are later walked with one index that only moves forward, so comments must be in
  // order of their start. Equal ranges end up side by side, and the erase below keeps one of them,
  // so a comment seen through two events is not applied or charged to the budget twice.
  std::stable_sort(comments.begin(), comments.end(),
                   [](const ByteRange& a, const ByteRange& b) { return a.first < b.first; });
  comments.erase(std::unique(comments.begin(), comments.end()), comments.end());
  return comments;
}

}  // namespace

Result<LintConfig> parse_directives(const LintContext& ctx, uint8_t rule_set, const LintTimer& timer) {
  LintConfig config;
  auto comments = collect_comments(ctx, timer);
  if (!comments) return std::move(comments).error();
  config.comment_ranges = std::move(*comments);

  // Built-in settings go in first, so a configure-file key replaces them in place or, under
  // another spelling, is appended and applied after them. Rule set 0 starts with the rules of
  // RELAXED_OFF switched off.
  std::vector<ConfigEntry> entries{{"default", Json(true)}};
  if (rule_set == 0) {
    for (uint64_t r : RELAXED_OFF) entries.push_back({rule_identifier(r), Json(false)});
  }

  std::vector<Directive> directives;
  size_t configure_bytes = 0;
  for (const ByteRange& c : config.comment_ranges) {
    if (auto d = timer.check(); !d) return d.error();
    // Opening and closing marks take 4 + 3 = 7 bytes. A shorter range would make the unsigned
    // length below wrap; exactly 7 gives an empty inner text, which fails the prefix test.
    if (c.second < c.first + 7) continue;
    const std::string_view inner = trim_start_unicode(ctx.text.substr(c.first + 4, c.second - c.first - 7));
    const size_t space = find_unicode_space(inner);
    const std::string_view keyword = inner.substr(0, space);
    const std::string_view argument = space == std::string_view::npos
                                          ? std::string_view()
                                          : syntax::trim_unicode_space(inner.substr(space));
    // "markdownlint-" is 13 bytes long and is matched without regard to case. In
    // "markdownlint-disable-line MD013" the name is "disable-line" and the argument "MD013".
    if (keyword.size() < 13 || !ascii_iequals(keyword.substr(0, 13), "markdownlint-")) continue;
    const std::string_view name = keyword.substr(13);
    if (ascii_iequals(name, "configure-file")) {
      // The budget is a sum over the comments read so far and is tested before parsing, so many
      // small objects are limited like one big one. A sum of exactly kConfigureBudget still
      // passes.
      configure_bytes += argument.size();
      if (configure_bytes > kConfigureBudget)
        return SessionError::make("lint-config-budget", "文档内格式配置超过 64 KiB，已停止检查");
      Json object;
      try {
        // An empty argument is not valid JSON, so it throws and ends as a config error too.
        object = Json::parse(argument.begin(), argument.end());
      } catch (const Json::exception& e) {
        return config_invalid_error(ctx.lines, c.first, e.what());
      }
      if (!object.is_object())
        return config_invalid_error(ctx.lines, c.first,
                                    std::string("the value is a ") + object.type_name() + ", not an object");
      // Objects are merged by top-level key: a later comment replaces the whole value of a key and
      // does not merge the parameters inside it.
      for (auto& [key, value] : object.items()) upsert_config_entry(entries, key, value);
      continue;
    }
    // A switching directive must start and end on one line, as its effect is tied to a line
    // number. c.second is exclusive, so the last byte is at c.second - 1. configure-file objects
    // were handled above and may span lines.
    if (ctx.lines.line_of(c.first) != ctx.lines.line_of(c.second - 1)) continue;
    if (std::none_of(kDirectiveNames.begin(), kDirectiveNames.end(),
                     [&](std::string_view known) { return ascii_iequals(name, known); }))
      continue;
    if (directives.size() >= kDirectiveBudget)
      return SessionError::make("lint-directive-budget", "文档内格式控制指令超过 4096 条，已停止检查");
    directives.push_back({std::string(name), std::string(argument), ctx.lines.line_of(c.first)});
  }

  // The configuration mask, from the entries in order.
  RuleMask mask = 0;
  // The default is looked up in a pass of its own, since it sets the whole mask. Applied in list
  // order, it could wipe out rules set by entries before it. The first match is used.
  for (const ConfigEntry& e : entries) {
    if (ascii_iequals(e.key, "default")) {
      mask = json_truthy(e.value) ? ALL_RULES : 0;
      break;
    }
  }
  for (const ConfigEntry& e : entries) {
    if (auto d = timer.check(); !d) return d.error();
    const RuleMask m = rule_mask(e.key);
    const bool has_enabled = e.value.is_object() && e.value.contains("enabled");
    // An object switches its rules on unless it has a false "enabled". So {"line_length": 100}
    // turns a rule on, and {"enabled": false, "line_length": 100} turns it off.
    if (json_truthy(has_enabled ? e.value.at("enabled") : e.value))
      mask |= m;
    else
      mask &= ~m;
    if (m == 0) continue;
    // Parameters are kept even for a rule that is off here, because a directive may enable it
    // later. A value that is not an object stores an empty set.
    Json params = Json::object();
    if (e.value.is_object()) {
      for (const auto& [k, v] : e.value.items()) {
        if (k != "enabled" && k != "severity") params[k] = v;
      }
    }
    // One key can stand for several rules, and each of them gets its own copy. This replaces the
    // parameters an earlier entry gave the rule.
    for (const LintRule& r : LINT_RULES) {
      if (m & rule_bit(r.number)) config.rule_parameters[r.number] = params;
    }
  }
  const RuleMask configured = mask;

  // File directives apply to the whole document wherever they stand. They are folded in document
  // order, so of two that name the same rule the later one wins.
  RuleMask file_mask = configured;
  for (const Directive& d : directives) {
    if (is_named(d, "enable-file"))
      file_mask |= name_list_mask(d.argument, ALL_RULES);
    else if (is_named(d, "disable-file"))
      file_mask &= ~name_list_mask(d.argument, ALL_RULES);
  }

  const size_t n = ctx.lines.size();
  config.line_masks.assign(n, file_mask);
  // saved starts from the configuration alone. A restore with no capture before it therefore also
  // undoes what file directives changed.
  RuleMask running = file_mask, saved = configured;
  size_t next = 0;
  // Lines before first_examined_line keep file_mask, and enable, disable, capture and restore
  // found there are dropped by the loop that advances next.
  for (size_t line = ctx.first_examined_line; line < n; ++line) {
    if (auto d = timer.check(); !d) return d.error();
    while (next < directives.size() && directives[next].line < line) ++next;
    for (; next < directives.size() && directives[next].line == line; ++next) {
      const Directive& d = directives[next];
      if (is_named(d, "enable"))
        running |= name_list_mask(d.argument, ALL_RULES);
      else if (is_named(d, "disable"))
        running &= ~name_list_mask(d.argument, ALL_RULES);
      else if (is_named(d, "capture"))
        saved = running;
      else if (is_named(d, "restore"))
        running = saved;
    }
    // Stored after the directives of the line have run, so a directive already counts for its own
    // line.
    config.line_masks[line] = running;
  }
  // This must follow the pass above, which overwrites the mask of each line it visits. Only the
  // one entry is changed, so the running state of later lines is unaffected. On the last line,
  // disable-next-line gives line == n and is dropped.
  for (const Directive& d : directives) {
    const bool this_line = is_named(d, "disable-line");
    if (!this_line && !is_named(d, "disable-next-line")) continue;
    const size_t line = this_line ? d.line : d.line + 1;
    if (line < n) config.line_masks[line] &= ~name_list_mask(d.argument, ALL_RULES);
  }

  // Rules that are on for at least one line. An unsupported parameter of a rule that is off
  // everywhere is no error.
  RuleMask anywhere = 0;
  for (RuleMask m : config.line_masks) anywhere |= m;
  for (const auto& [rule, params] : config.rule_parameters) {
    if ((anywhere & rule_bit(rule)) == 0) continue;
    for (const auto& [name, value] : params.items()) {
      // Comparing with optional(false) leaves out nullopt, so unlisted parameter names pass.
      if (parameter_supported(rule, name, value) == std::optional<bool>(false)) {
        return SessionError::make("lint-config-unsupported",
                                  rule_identifier(rule) + " 的配置参数 " + name +
                                      " 当前不受支持或值无效；请调整文档内 configure-file 配置后重查");
      }
    }
  }
  return config;
}

}  // namespace kova::markdown_lint
