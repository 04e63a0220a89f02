/*
 * Filters an index by group and by the words of a query, scores each accepted entry from 0 (best)
 * to 4, and returns positions sorted by score and then catalogue order. Both public overloads
 * forward to one template, so the two entry types follow the same rules. Nothing is kept between
 * calls.
 */
#include "components/match_ranking.h"

#include <algorithm>

namespace kova::components::search_filter {

namespace {
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

template <class Pred>
bool any_of(const std::vector<std::string>& list, Pred pred) {
  return std::any_of(list.begin(), list.end(), pred);
}
}  // namespace

template <class Entry>
static std::vector<std::size_t> rank(const std::vector<Entry>& index, std::string_view query, bool filter_by_group,
                                     std::uint8_t group, std::size_t limit) {
  const std::string q = normalize_shortcode(query);
  // These are views into q, so q must stay alive and unchanged while they are used.
  std::vector<std::string_view> tokens;
  for (std::size_t i = 0; i < q.size();) {
    while (i < q.size() && is_space(q[i])) ++i;
    std::size_t j = i;
    while (j < q.size() && !is_space(q[j])) ++j;
    if (j > i) tokens.push_back(std::string_view(q).substr(i, j - i));
    i = j;
  }
  struct Ranked {
    std::uint64_t order;
    int score;
    std::size_t position;
  };
  std::vector<Ranked> ranked;
  for (std::size_t pos = 0; pos < index.size(); ++pos) {
    const Candidate& c = index[pos];
    if (filter_by_group && c.group != group) continue;
    // Each token must equal the key or occur inside some keyword; different tokens may hit
    // different keywords. Without tokens all_of is true, so a blank query accepts every entry of
    // the group.
    const bool accepted = std::all_of(tokens.begin(), tokens.end(), [&](std::string_view t) {
      return c.key == t || any_of(c.keywords, [&](const std::string& k) { return k.find(t) != std::string::npos; });
    });
    if (!accepted) continue;
    auto equals = [&](const std::string& s) { return s == q; };
    auto starts = [&](const std::string& s) { return s.starts_with(q); };
    // Scoring compares q as a whole, not by token. If q is "red heart", the keywords "red" and
    // "heart" get an entry accepted, but it stays at 4 unless a name or keyword equals or begins
    // with the full phrase.
    int score = 4;
    if (q.empty() || c.key == q || any_of(c.names, equals)) score = 0;
    else if (any_of(c.keywords, equals)) score = 1;
    else if (any_of(c.names, starts)) score = 2;
    else if (any_of(c.keywords, starts)) score = 3;
    ranked.push_back({c.order, score, pos});
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    return a.score != b.score ? a.score < b.score : a.order < b.order;
  });
  std::vector<std::size_t> out;
  // The limit applies after sorting, so it drops the weakest matches and not the last ones of the
  // index.
  for (std::size_t i = 0; i < ranked.size() && i < limit; ++i) out.push_back(ranked[i].position);
  return out;
}

std::vector<std::size_t> rank_matches(const std::vector<Candidate>& index, std::string_view query,
                                      bool filter_by_group, std::uint8_t group, std::size_t limit) {
  return rank(index, query, filter_by_group, group, limit);
}

std::vector<std::size_t> rank_matches(const std::vector<emoji_index::EmojiEntry>& index, std::string_view query,
                                      bool filter_by_group, std::uint8_t group, std::size_t limit) {
  return rank(index, query, filter_by_group, group, limit);
}

}  // namespace kova::components::search_filter
