// Token rewrites that bring plain-TeX spellings into argument form.
#include "parser/token.h"

namespace kova::mathwright::group_rules {

namespace {

using K = MathToken::Kind;

// Unwraps groups that hold a lone bracket. {[} and {]} lose their braces, while round parentheses
// are unwrapped only with a space before them, and optionally one after: { (} and { ( } both
// become (, but {(} stays as it is.
TokenList braced_delimiters(TokenList in) {
  TokenList out;
  out.reserve(in.size());
  size_t i = 0, n = in.size();
  // Both lookups test k against n first, so the lookahead of up to four tokens can run past the
  // end of the list without an out-of-range read.
  auto kind_at = [&](size_t k, K kind) { return k < n && in[k].kind == kind; };
  auto char_in = [&](size_t k, std::u32string_view set) {
    return k < n && in[k].kind == K::Char && set.find(in[k].ch) != std::u32string_view::npos;
  };
  while (i < n) {
    if (kind_at(i, K::BeginGroup)) {
      if (char_in(i + 1, U"[]") && kind_at(i + 2, K::EndGroup)) {
        out.push_back(MathToken::chr(in[i + 1].ch));
        i += 3;
        continue;
      }
      if (kind_at(i + 1, K::Space) && char_in(i + 2, U"()")) {
        if (kind_at(i + 3, K::EndGroup)) {
          out.push_back(MathToken::chr(in[i + 2].ch));
          i += 4;
          continue;
        }
        if (kind_at(i + 3, K::Space) && kind_at(i + 4, K::EndGroup)) {
          out.push_back(MathToken::chr(in[i + 2].ch));
          i += 5;
          continue;
        }
      }
    }
    out.push_back(std::move(in[i]));
    ++i;
  }
  return out;
}

const char* font_switch(const MathToken& t) {
  if (t.kind != K::Cmd) return nullptr;
  static const std::pair<const char*, const char*> table[] = {{"rm", "mathrm"}, {"bf", "mathbf"}, {"it", "mathit"},
                                                              {"sf", "mathsf"}, {"tt", "mathtt"}, {"cal", "mathcal"}};
  for (auto& [from, to] : table)
    if (t.text == from) return to;
  return nullptr;
}

// Turns {\rm x} into \mathrm{x}. Only a switch directly after the opening brace counts, so {a \rm
// b} passes through unchanged.
TokenList old_font_switches(TokenList in) {
  size_t n = in.size();
  // A first pass pairs the braces, so that the second pass never opens or closes a scope on a
  // stray brace; those are copied as plain tokens.
  std::vector<bool> matched(n, false);
  std::vector<size_t> stack;
  for (size_t i = 0; i < n; ++i) {
    if (in[i].kind == K::BeginGroup) {
      stack.push_back(i);
    } else if (in[i].kind == K::EndGroup && !stack.empty()) {
      matched[stack.back()] = matched[i] = true;
      stack.pop_back();
    }
  }
  TokenList out;
  out.reserve(n);
  struct Open {
    bool font;
    size_t mark;
  };
  std::vector<Open> open;
  for (size_t i = 0; i < n; ++i) {
    MathToken& t = in[i];
    if (t.kind == K::BeginGroup && matched[i]) {
      const char* to = i + 1 < n ? font_switch(in[i + 1]) : nullptr;
      if (to) {
        out.push_back(MathToken::cmd(to));
        out.push_back(std::move(t));
        // The mark is taken after the brace is pushed, so trimming trailing spaces at the closing
        // brace cannot remove the brace itself, even in an empty group.
        open.push_back({true, out.size()});
        ++i;
        while (i + 1 < n && in[i + 1].kind == K::Space) ++i;
      } else {
        open.push_back({false, 0});
        out.push_back(std::move(t));
      }
    } else if (t.kind == K::EndGroup && matched[i]) {
      // The stack cannot be empty here: a matched closing brace has a matched opening one before
      // it, and each of those pushed an entry.
      Open o = open.back();
      open.pop_back();
      if (o.font)
        while (out.size() > o.mark && out.back().kind == K::Space) out.pop_back();
      out.push_back(std::move(t));
    } else {
      out.push_back(std::move(t));
    }
  }
  return out;
}

void append_trimmed(TokenList& out, TokenList& part) {
  size_t b = 0, e = part.size();
  while (b < e && part[b].kind == K::Space) ++b;
  while (e > b && part[e - 1].kind == K::Space) --e;
  for (size_t i = b; i < e; ++i) out.push_back(std::move(part[i]));
}

void append_all(TokenList& out, TokenList& part) {
  for (auto& t : part) out.push_back(std::move(t));
}

}  // namespace

// Rewrites {a \over b} to \frac{a}{b} in one pass without recursion. A group gets its own frame
// once its infix is seen; that frame gathers the denominator while numerator holds what came
// before. An infix outside any group is kept as it is.
TokenList rewrite_infix(TokenList in, Infix rule) {
  const char* infix = rule == Infix::over ? "over" : "choose";
  const char* replacement = rule == Infix::over ? "frac" : "binom";
  struct Frame {
    TokenList tokens;
    // Positions in tokens of the braces still open in this frame; the last one belongs to the
    // innermost group.
    std::vector<size_t> open;
    TokenList numerator;
    // Numerators displaced by a further infix in the same group: {a \over b \over c} ends as
    // \frac{a}\frac{b}{c}.
    std::vector<TokenList> earlier;
  };
  std::vector<Frame> frames(1);
  for (auto& t : in) {
    Frame& f = frames.back();
    bool root = frames.size() == 1;
    if (t.kind == K::Cmd && t.text == infix) {
      if (!f.open.empty()) {
        size_t p = f.open.back();
        f.open.pop_back();
        Frame nf;
        nf.numerator.assign(std::make_move_iterator(f.tokens.begin() + static_cast<long>(p) + 1),
                            std::make_move_iterator(f.tokens.end()));
        // Drops the opening brace along with the moved tokens, since the closing brace writes new
        // ones around each part.
        f.tokens.resize(p);
        // This push may reallocate frames and leave f dangling, so f must not be used after it.
        frames.push_back(std::move(nf));
      } else if (root) {
        f.tokens.push_back(std::move(t));
      } else {
        f.earlier.push_back(std::move(f.numerator));
        f.numerator = std::move(f.tokens);
        f.tokens.clear();
      }
    } else if (t.kind == K::BeginGroup) {
      f.open.push_back(f.tokens.size());
      f.tokens.push_back(std::move(t));
    } else if (t.kind == K::EndGroup) {
      // With no inner group open, this brace closes the group that started the frame, and the
      // finished fraction goes into the parent's tokens. That is how nested fractions end up
      // inside outer ones.
      if (!root && f.open.empty()) {
        Frame done = std::move(frames.back());
        frames.pop_back();
        TokenList& out = frames.back().tokens;
        auto head = [&](TokenList& num) {
          out.push_back(MathToken::cmd(replacement));
          out.push_back(MathToken::of(K::BeginGroup));
          append_trimmed(out, num);
          out.push_back(MathToken::of(K::EndGroup));
        };
        for (auto& num : done.earlier) head(num);
        head(done.numerator);
        out.push_back(MathToken::of(K::BeginGroup));
        append_trimmed(out, done.tokens);
        out.push_back(MathToken::of(K::EndGroup));
      } else {
        // A closing brace in the root frame with nothing open is stray and is kept without
        // popping.
        if (!f.open.empty()) f.open.pop_back();
        f.tokens.push_back(std::move(t));
      }
    } else {
      f.tokens.push_back(std::move(t));
    }
  }
  // Groups with the infix that never closed go back as they came.
  while (frames.size() > 1) {
    // Innermost frames unwind first, so each parent already holds its child's tokens when its own
    // turn comes.
    Frame done = std::move(frames.back());
    frames.pop_back();
    TokenList& out = frames.back().tokens;
    out.push_back(MathToken::of(K::BeginGroup));
    for (auto& num : done.earlier) {
      append_all(out, num);
      out.push_back(MathToken::cmd(infix));
    }
    append_all(out, done.numerator);
    out.push_back(MathToken::cmd(infix));
    append_all(out, done.tokens);
  }
  return std::move(frames[0].tokens);
}

TokenList font_command_groups(TokenList tokens) {
  tokens = braced_delimiters(std::move(tokens));
  // Font switches run before the infix passes because they need the switch right after the brace.
  // {\rm a \over b} becomes \mathrm\frac{a}{b}; with the infix first, the font would cover only a.
  tokens = old_font_switches(std::move(tokens));
  tokens = rewrite_infix(std::move(tokens), Infix::over);
  return rewrite_infix(std::move(tokens), Infix::choose);
}

}  // namespace kova::mathwright::group_rules
