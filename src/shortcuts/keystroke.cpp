/*
 * Turns shortcut texts into key bindings and decides whether two bindings collide. Texts go
 * through parse_keystroke, which splits and checks them and yields one form to display and one for
 * the keymap. build_binding joins the keymap form with an action and the context of a scope, while
 * check_reserved rewrites a recorded press as text so that it meets the same rules as a typed one.
 * bindings_conflict works on finished bindings and tries both contexts on sample stacks.
 */
#include "shortcuts/keystroke.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <vector>

#include "app/policies.h"
#include "common/ascii.h"
#include "common/utf8_char.h"
#include "common/white_space.h"
#include "shortcuts/shortcut_table.h"

namespace kova::shortcuts {

namespace {

constexpr std::size_t kMaxShortcutChars = 40;

// Counts the bytes that begin a UTF-8 sequence, so "⌘K" counts as 2 although it takes 4 bytes.
std::size_t shortcut_scalar_count(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) {
    if (!utf8::is_continuation(static_cast<unsigned char>(c))) ++n;
  }
  return n;
}

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty: it would match at every position and the loop would
// not end.
void shortcut_replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

std::string shortcut_ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii::lower(c);
  return out;
}

// Expects lower case. The test for '0' refuses "f0" and "f01", the range refuses "f13", and a lone
// "f" is too short, which leaves it to is_single_key_character.
bool is_shortcut_function_key(std::string_view key) {
  if (key.size() < 2 || key.size() > 3 || key[0] != 'f' || key[1] == '0') return false;
  int n = 0;
  for (char c : key.substr(1)) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= 12;
}

bool is_shortcut_named_key(std::string_view key) {
  static constexpr std::string_view names[] = {"up",    "tab",   "end",   "home",   "left",     "down",     "plus",
                                               "enter", "space", "right", "delete", "pageup",   "pagedown", "backspace"};
  return std::find(std::begin(names), std::end(names), key) != std::end(names);
}

// Exactly one Unicode scalar value, and not white space.
bool is_single_key_character(std::string_view key) {
  int32_t i = 0;
  const auto n = static_cast<int32_t>(key.size());
  if (n == 0) return false;
  UChar32 c;
  // Decodes one code point and moves i behind it; malformed UTF-8 gives a negative c. The
  // comparison of i with n then refuses longer keys such as "ab".
  U8_NEXT(key.data(), i, n, c);
  return c >= 0 && i == n && !u_isUWhiteSpace(c);
}

std::string shortcut_unicode_upper(std::string_view key) {
  std::string out;
  // The root locale keeps the result independent of the user's language: "i" becomes "I" even
  // where Turkish rules would give a dotted capital.
  icu::UnicodeString::fromUTF8(icu::StringPiece(key.data(), static_cast<int32_t>(key.size())))
      .toUpper(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

LocalizedMessage invalid_combination() { return LocalizedMessage::make("shortcuts.invalidCombination"); }

// The scope's predicate, parsed once; the five expressions are fixed texts.
const framework::ContextPredicate& scope_context(std::uint8_t scope) {
  // Built on first use and never destroyed, so the references handed out stay valid until the
  // program ends.
  static const auto& parsed = *new std::array<framework::ContextPredicate, kScopeCount>([] {
    std::array<framework::ContextPredicate, kScopeCount> out;
    for (std::uint8_t s = 0; s < kScopeCount; ++s) {
      framework::ParseError error;
      auto p = framework::ContextPredicate::parse(std::string(scope_predicate(s)), &error);
      if (!p) policies::fatal("快捷键上下文", error.message);
      out[s] = *p;
    }
    return out;
  }());
  if (scope >= kScopeCount) policies::fatal("快捷键上下文", std::to_string(scope));
  return parsed[scope];
}

}  // namespace

BasicResult<ParsedShortcut, LocalizedMessage> parse_keystroke(std::string_view text) {
  // Measured before trimming, so white space around the text counts toward the limit.
  if (shortcut_scalar_count(text) > kMaxShortcutChars) return LocalizedMessage::make("shortcuts.maxLength");
  std::string s(white_space::trim(text));
  // The symbols have no "+" of their own, so each expansion supplies it: "⌃⇧K" becomes
  // "Ctrl+Shift+K". "Command+" matches no modifier in the loop below, which is how ⌘ gets refused.
  shortcut_replace_all(s, "⌘", "Command+");
  shortcut_replace_all(s, "⌃", "Ctrl+");
  shortcut_replace_all(s, "⌥", "Alt+");
  shortcut_replace_all(s, "⇧", "Shift+");
  // A "+" at the end is the key itself: "Ctrl++" becomes "Ctrl+Plus", where the split would
  // otherwise see empty parts. The symbols must be expanded first, so that "⌃+" arrives here as
  // "Ctrl++".
  if (s.size() >= 2 && s.ends_with("++")) {
    s.pop_back();
    s += "Plus";
  }

  std::vector<std::string_view> parts;
  // The parts are views into s, which must not change from here on. A text such as "Ctrl+" ends in
  // an empty part, refused below as a key.
  for (std::size_t start = 0;;) {
    std::size_t plus = s.find('+', start);
    parts.push_back(std::string_view(s).substr(start, plus == std::string::npos ? std::string::npos : plus - start));
    if (plus == std::string::npos) break;
    start = plus + 1;
  }

  framework::Keystroke stroke;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    // Parts are not trimmed, so "Ctrl + K" fails here on "ctrl " with its trailing space.
    const std::string m = shortcut_ascii_lower(parts[i]);
    bool* flag = m == "ctrl" || m == "control" ? &stroke.ctrl
                 : m == "alt" || m == "option" ? &stroke.alt
                 : m == "shift"                ? &stroke.shift
                 : m == "fn"                   ? &stroke.fn
                                               : nullptr;
    if (!flag) return invalid_combination();
    if (*flag) return LocalizedMessage::make("shortcuts.duplicateModifiers");
    *flag = true;
  }

  const std::string key = shortcut_ascii_lower(parts.back());
  const bool function_key = is_shortcut_function_key(key);
  const bool named_key = !function_key && is_shortcut_named_key(key);
  if (!function_key && !named_key && !is_single_key_character(key)) return invalid_combination();
  if (!function_key && !stroke.ctrl && !stroke.alt) return invalid_combination();

  // Modifiers come out in a fixed order whatever order was typed, which lets callers compare
  // display texts: "option+control+s" gives "Ctrl+Alt+S".
  ParsedShortcut out;
  if (stroke.ctrl) out.display += "Ctrl+";
  if (stroke.alt) out.display += "Alt+";
  if (stroke.shift) out.display += "Shift+";
  if (stroke.fn) out.display += "Fn+";
  // Must come before the named_key branch, since "plus" is a named key too but the keystroke form
  // needs "+".
  if (key == "plus") {
    out.display += "Plus";
    stroke.key = "+";
  } else if (named_key) {
    out.display += static_cast<char>(key[0] - 'a' + 'A');
    out.display += key.substr(1);
    stroke.key = key;
  } else {
    out.display += shortcut_unicode_upper(key);
    stroke.key = key;
  }
  out.keystroke = stroke.to_string();
  return out;
}

BasicResult<ParsedShortcut, LocalizedMessage> check_reserved(const framework::Keystroke& press) {
  const std::string key = shortcut_ascii_lower(press.key);
  if (press.super || (press.alt && !press.ctrl && key == "f4") || (press.ctrl && press.alt && key == "delete")) {
    return LocalizedMessage::make("shortcuts.systemReserved");
  }
  // The remaining rules are left to parse_keystroke: a press of K alone becomes "k" and is refused
  // for lack of Ctrl or Alt.
  std::string text;
  if (press.ctrl) text += "Ctrl+";
  if (press.alt) text += "Alt+";
  if (press.shift) text += "Shift+";
  if (press.fn) text += "Fn+";
  text += press.key == "+" ? std::string("Plus") : press.key;
  return parse_keystroke(text);
}

BasicResult<framework::KeyBinding, LocalizedMessage> build_binding(std::string_view text, std::string_view action,
                                                                   std::uint8_t scope) {
  auto parsed = parse_keystroke(text);
  if (!parsed) return std::move(parsed).error();
  const framework::ContextPredicate& context = scope_context(scope);
  auto made = framework::make_binding(parsed->keystroke, std::string(action), context.text(), nullptr, /*user=*/true);
  if (!made) return LocalizedMessage::make("shortcuts.parseFailed").with_arg("error", std::move(made).error());
  return std::move(made).value();
}

bool bindings_conflict(const framework::KeyBinding& a, const framework::KeyBinding& b) {
  if (a.action == b.action || a.keys != b.keys) return false;
  // Predicates are not compared with each other, only tried on these stacks, so an overlap is
  // found only if one of them shows it. A new context name used in a scope or a built-in binding
  // needs a stack here. Example: scopes 1 and 4 both hold on Workspace with KovaMark, so the same
  // keys conflict there.
  static const auto& probes = *new std::vector<framework::ContextStack>{
      {"Workspace"},
      {"Workspace", "KovaMark"},
      {"Workspace", "Outline"},
      {"Workspace", "TextField"},
      {"Workspace", "KovaMark", "TextField"},
      {"KovaMark"},
      {"Settings", "TextField"},
      {"Settings"},
  };
  // A binding without a context holds everywhere (an empty predicate holds on any stack).
  return std::any_of(std::begin(probes), std::end(probes), [&](const framework::ContextStack& stack) {
    return a.context.holds(stack) && b.context.holds(stack);
  });
}

}  // namespace kova::shortcuts
