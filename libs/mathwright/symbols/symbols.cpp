/*
 * Holds the symbol table and answers questions about command names. The embedded tab-separated
 * text is parsed on first use, and a malformed table aborts the process instead of returning an
 * error. A second list with the same indexes keeps derived names, so lookups can scan the rows
 * without reworking each cell. Rows are views into the embedded text, which must therefore outlive
 * them. Atom classes come from a separate set of tables grouped by name length.
 */
#include "symbols/symbols.h"

#include <span>

#include "embedded.h"
#include "text.h"

namespace kova::mathwright::symbols {

namespace {

using text_util::table_fault;

std::vector<SymbolEntry> parse_table(std::string_view text) {
  std::vector<SymbolEntry> out;
  bool header = true;
  text_util::for_each_line(text, [&](std::string_view line) {
    if (header) {
      if (line != "glyph\tcategory\tkind\tlatex\tdescription") table_fault("symbols.tsv schema");
      header = false;
      return;
    }
    if (line.empty()) return;
    std::string_view cells[5];
    int count = 0;
    size_t p = 0;
    // Splits off at most five cells; text after a fifth tab is ignored.
    while (count < 5) {
      size_t tab = line.find('\t', p);
      cells[count++] = line.substr(p, tab == std::string_view::npos ? std::string_view::npos : tab - p);
      if (tab == std::string_view::npos) break;
      p = tab + 1;
    }
    static const char* names[] = {"glyph", "category", "kind", "latex"};
    // The count is also the index of the first missing column, so a row with two cells reports
    // "kind". Only the description may be absent.
    if (count < 4) table_fault(names[count]);
    SymbolEntry e{cells[0], cells[1], cells[3], count == 5 ? cells[4] : std::string_view{}, SymbolKind::Symbol};
    static const std::pair<std::string_view, SymbolKind> kinds[] = {{"Symbol", SymbolKind::Symbol},
                                                                    {"Operator", SymbolKind::Operator},
                                                                    {"Container", SymbolKind::Container},
                                                                    {"Modifier", SymbolKind::Modifier}};
    bool known = false;
    for (auto& [text_kind, kind] : kinds)
      if (cells[2] == text_kind) e.kind = kind, known = true;
    if (!known) table_fault("symbol kind");
    out.push_back(e);
  });
  // Still true when the text had no lines at all, which would otherwise pass as an empty table.
  if (header) table_fault("symbols.tsv schema");
  return out;
}

}  // namespace

const std::vector<SymbolEntry>& load_table() {
  // Never freed, so pointers from lookup stay valid until the process ends.
  static const auto& table = *new std::vector<SymbolEntry>(parse_table(embedded::symbols_tsv()));
  return table;
}

std::string_view command_name(std::string_view text) {
  std::string_view t = text_util::trim_white(text);
  // A lone backslash fails the size test and is returned as it is.
  if (t.size() > 1 && t[0] == '\\') {
    std::string_view r = t.substr(1);
    size_t n = 0;
    while (n < r.size() && text_util::is_ascii_letter(static_cast<unsigned char>(r[n]))) ++n;
    if (n > 0) return r.substr(0, n);
    size_t p = 0;
    text_util::decode(r, p);
    return r.substr(0, p);
  }
  return t;
}

namespace {

// The command name and trimmed text of every latex cell, worked out once.
struct Keys {
  std::string_view name, trimmed;
};

const std::vector<Keys>& keys() {
  static const auto& k = *new std::vector<Keys>([] {
    std::vector<Keys> out;
    // Row order is kept, since lookup uses one index for both lists.
    for (auto& e : load_table()) out.push_back({command_name(e.latex), text_util::trim_white(e.latex)});
    return out;
  }());
  return k;
}

}  // namespace

// Makes three passes from strict to loose, and the first matching row wins in each. A row for the
// bare command is thus preferred to a template that merely begins with it, wherever they stand in
// the table.
const SymbolEntry* lookup(std::string_view key) {
  const auto& table = load_table();
  const auto& cached = keys();
  std::string_view k = text_util::trim_white(key);
  std::string_view c = command_name(key);
  for (auto& e : table)
    if (e.latex == k) return &e;
  for (size_t i = 0; i < table.size(); ++i) {
    if (cached[i].name != c) continue;
    std::string_view t = cached[i].trimmed;
    // Accepts the cell with or without its backslash, so the key "alpha" finds "\alpha".
    if (t == c || (t.size() == c.size() + 1 && t[0] == '\\' && t.substr(1) == c)) return &table[i];
  }
  // Here the cell may go on after the name: "frac" would match a cell such as "\frac{a}{b}".
  for (size_t i = 0; i < table.size(); ++i)
    if (cached[i].name == k || cached[i].name == c) return &table[i];
  return nullptr;
}

namespace {

struct NamedClass {
  std::string_view name;
  AtomClass cls;
};

#include "symbols/command_classes.inc"

}  // namespace

AtomClass command_class(std::string_view name) {
  if (name.size() == 1) {
    switch (name[0]) {
      case '(': case '[': case '{': return AtomClass::Open;
      case ')': case ']': case '}': return AtomClass::Close;
      case '*': case '+': case '-': return AtomClass::Bin;
      case ',': case ';': return AtomClass::Punct;
      case '<': case '=': case '>': return AtomClass::Rel;
      default: return AtomClass::Ord;
    }
  }
  // The length is used as an index into kByLength, so these limits must change together with that
  // table. "leq" searches only the names of length 3.
  if (name.size() < 2 || name.size() > 19) return AtomClass::Ord;
  for (auto& e : kByLength[name.size()])
    if (e.name == name) return e.cls;
  return AtomClass::Ord;
}

}  // namespace kova::mathwright::symbols
