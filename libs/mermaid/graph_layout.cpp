/*
 * Lays out a directed graph in layers, with ranks along one axis and an order within each rank
 * along the other. Ranking has to come before placing, because it fills the ranks and the set of
 * turned edges that placing reads. Placing splits edges into chains of dummy nodes, orders the
 * layers to reduce crossings, computes coordinates and rotates the result into the diagram's
 * direction. The steps in between work top to bottom on one shared graph, whose layers and
 * positions must agree. Long loops charge a step budget as they go.
 */
#include "mermaid/graph_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

namespace kova::mermaid {

namespace {

// Sweeping ends after 24 rounds, or sooner after 4 in a row that bring no fewer crossings.
constexpr int kMaxSweeps = 24;
constexpr int kSweepsWithoutGain = 4;

// For these directions width and height are swapped on the way in and swapped back in
// oriented_result.
bool transposed(Direction d) {
  return d == Direction::LR || d == Direction::RL;
}

}  // namespace

LayeredLayout::LayeredLayout(LayoutInput& input, StepBudget& budget) : in_(input), budget_(budget) {}

// Turns edges until no cycle is left among the free nodes, then assigns even ranks starting at 0.
// Self-loops take no part.
void LayeredLayout::rank() {
  const size_t n = in_.nodes.size();
  reversed_.assign(in_.edges.size(), false);
  rank_.assign(n, 0);
  // Cycle breaking: edges into a first-rank pin or out of a last-rank pin turn
  // round; of the rest, every edge that closes a cycle in a depth-first walk.
  std::vector<std::vector<size_t>> out(n);
  for (size_t e = 0; e < in_.edges.size(); ++e) {
    auto& E = in_.edges[e];
    if (E.from == E.to) continue;
    // These edges are settled by the pins alone and stay out of the walk below, so it cannot turn
    // them back.
    if (in_.nodes[E.to].pin < 0 || in_.nodes[E.from].pin > 0) {
      reversed_[e] = true;
      continue;
    }
    out[E.from].push_back(e);
  }
  // 0 is unseen, 1 is on the current path, 2 is finished. Only an edge into a node in state 1
  // closes a cycle; with a to b and b to a, the walk from a turns the second edge.
  std::vector<uint8_t> state(n, 0);
  // Holds each node with the index of its next outgoing edge, so that long chains do not use up
  // the call stack.
  std::vector<std::pair<int, size_t>> stack;
  for (size_t s = 0; s < n; ++s) {
    if (state[s]) continue;
    stack.push_back({static_cast<int>(s), 0});
    state[s] = 1;
    while (!stack.empty()) {
      auto& [v, k] = stack.back();
      budget_.step();
      if (k < out[v].size()) {
        // The index must advance before the push below, which may reallocate the stack and
        // invalidate the references v and k.
        size_t e = out[v][k++];
        int w = in_.edges[e].to;
        if (state[w] == 1) {
          reversed_[e] = true;
        } else if (state[w] == 0) {
          state[w] = 1;
          stack.push_back({w, 0});
        }
      } else {
        state[v] = 2;
        stack.pop_back();
      }
    }
  }
  // Longest-path ranks over the free nodes (every minimum length doubled, so that
  // labels and bends get a rank of their own between two node ranks), then each
  // source moves down next to its nearest successor.
  std::vector<std::vector<std::pair<int, int>>> succ(n), pred(n);
  for (size_t e = 0; e < in_.edges.size(); ++e) {
    auto& E = in_.edges[e];
    if (E.from == E.to) continue;
    int a = reversed_[e] ? E.to : E.from, b = reversed_[e] ? E.from : E.to;
    // Pinned nodes would distort the longest paths; they get their ranks afterwards, outside the
    // range of the free ones.
    if (in_.nodes[a].pin || in_.nodes[b].pin) continue;
    // A minimum length below 1 counts as 1, so the ends of an edge between free nodes are at least
    // 2 ranks apart.
    int len = 2 * std::max(1, E.minlen);
    succ[a].push_back({b, len});
    pred[b].push_back({a, len});
  }
  std::vector<int> indeg(n, 0), order;
  for (size_t v = 0; v < n; ++v) indeg[v] = static_cast<int>(pred[v].size());
  order.reserve(n);
  for (size_t v = 0; v < n; ++v)
    if (indeg[v] == 0) order.push_back(static_cast<int>(v));
  // A node is queued once all its predecessors are done, so its rank is final by then. With a to
  // b, b to c and a to c, the ranks are 0, 2 and 4, as the longer path decides.
  for (size_t k = 0; k < order.size(); ++k) {
    int v = order[k];
    for (auto [w, len] : succ[v]) {
      rank_[w] = std::max(rank_[w], rank_[v] + len);
      if (--indeg[w] == 0) order.push_back(w);
      budget_.step();
    }
  }
  for (size_t k = order.size(); k-- > 0;) {
    int v = order[k];
    // Only nodes with successors and no predecessors move. A source whose single successor has
    // rank 4 goes from 0 to 2, which shortens its edge.
    if (!pred[v].empty() || succ[v].empty()) continue;
    int best = std::numeric_limits<int>::max();
    for (auto [w, len] : succ[v]) best = std::min(best, rank_[w] - len);
    rank_[v] = best;
  }
  int lo = std::numeric_limits<int>::max(), hi = std::numeric_limits<int>::min();
  for (size_t v = 0; v < n; ++v) {
    if (in_.nodes[v].pin) continue;
    lo = std::min(lo, rank_[v]);
    hi = std::max(hi, rank_[v]);
  }
  // Without free nodes the limits were never set, so both fall back to 0.
  if (lo > hi) lo = hi = 0;
  for (size_t v = 0; v < n; ++v) {
    if (in_.nodes[v].pin < 0)
      rank_[v] = lo - 2;
    else if (in_.nodes[v].pin > 0)
      rank_[v] = hi + 2;
  }
  // The minimum of an empty range cannot be dereferenced, so an empty graph stops here.
  if (rank_.empty()) return;
  // First-rank pins may have taken rank -2. Ranks later index the layers, so the smallest has to
  // be 0.
  int base = *std::min_element(rank_.begin(), rank_.end());
  for (auto& r : rank_) r -= base;
}

namespace {

// The graph the placement works on, in top-to-bottom space: the nodes, then a dummy node per
// rank an edge crosses (its label's size on the middle one), `w` along the rank, `h` across it.
struct RankedGraph {
  // W, H, R and edge_of run in parallel: the input nodes come first under their own indices,
  // followed by the dummies in the order in which the edges created them.
  std::vector<double> W, H;
  std::vector<int> R;
  std::vector<int> edge_of;              // dummy -> edge, -1 for real nodes
  std::vector<std::vector<int>> chains;  // per edge, its nodes in rank order
  std::vector<int> label_node;           // per edge, the dummy that holds its label, or -1
  // Set once all dummies exist; key() multiplies by it, so keys are only valid after that.
  size_t total = 0;
  std::vector<std::vector<int>> preds, succs;
  std::vector<std::vector<int>> layers;  // per rank, its nodes in order
  std::vector<int> pos;                  // a node's index in its layer

  bool is_dummy(int v) const { return edge_of[v] >= 0; }
  // Gives both orders of a pair the same number, since alignments look up conflicts from either
  // end. With a total of 10, the pairs 7, 3 and 3, 7 both give 37.
  uint64_t key(int a, int b) const {
    if (a > b) std::swap(a, b);
    return static_cast<uint64_t>(a) * total + static_cast<uint64_t>(b);
  }
  // Has to run after layers is replaced, because crossing counts and sweeps read pos rather than
  // searching the layers.
  void index_positions() {
    for (auto& layer : layers)
      for (size_t i = 0; i < layer.size(); ++i) pos[layer[i]] = static_cast<int>(i);
  }
};

RankedGraph ranked_graph(const LayoutInput& in, const std::vector<int>& rank, const std::vector<bool>& reversed,
                         StepBudget& budget) {
  const size_t n = in.nodes.size();
  const bool tr = transposed(in.direction);
  RankedGraph g;
  for (auto& nd : in.nodes) {
    g.W.push_back(tr ? nd.h : nd.w);
    g.H.push_back(tr ? nd.w : nd.h);
    g.edge_of.push_back(-1);
  }
  g.R = rank;
  g.chains.resize(in.edges.size());
  g.label_node.assign(in.edges.size(), -1);
  for (size_t e = 0; e < in.edges.size(); ++e) {
    auto& E = in.edges[e];
    if (E.from == E.to) continue;
    // Chains always start at the end with the lower rank, so a turned edge starts at its target.
    // oriented_result reverses the points again.
    int a = reversed[e] ? E.to : E.from, b = reversed[e] ? E.from : E.to;
    auto& chain = g.chains[e];
    chain.push_back(a);
    bool has_label = E.label_w > 0 || E.label_h > 0;
    // An edge from rank 0 to rank 4 gets dummies on 1, 2 and 3, with the label on 2. The doubled
    // lengths leave rank 1 for the label even on an edge from 0 to 2.
    int mid = g.R[a] + (g.R[b] - g.R[a]) / 2;
    // Checked before the dummies are added, and against the sum over all edges, so many long edges
    // together can also reach the limit.
    if (g.W.size() + (g.R[b] - g.R[a]) > n + kMaxBends)
      throw Abort{"the layout needs more than the budget of 250,000 bend points"};
    for (int r = g.R[a] + 1; r < g.R[b]; ++r) {
      int d = static_cast<int>(g.W.size());
      bool lab = has_label && r == mid;
      g.W.push_back(lab ? (tr ? E.label_h : E.label_w) : 0);
      g.H.push_back(lab ? (tr ? E.label_w : E.label_h) : 0);
      g.R.push_back(r);
      g.edge_of.push_back(static_cast<int>(e));
      if (lab) g.label_node[e] = d;
      chain.push_back(d);
    }
    chain.push_back(b);
    budget.step(chain.size());
  }
  // Neighbour lists are sized only now, as the number of nodes is not known until every chain is
  // built. The layers stay empty until initial_order fills them.
  g.total = g.W.size();
  g.preds.resize(g.total);
  g.succs.resize(g.total);
  for (auto& chain : g.chains)
    for (size_t k = 0; k + 1 < chain.size(); ++k) {
      g.succs[chain[k]].push_back(chain[k + 1]);
      g.preds[chain[k + 1]].push_back(chain[k]);
    }
  int max_rank = 0;
  for (int r : g.R) max_rank = std::max(max_rank, r);
  g.layers.resize(max_rank + 1);
  g.pos.assign(g.total, 0);
  return g;
}

// Initial order: depth first from the nodes in rank order.
void initial_order(RankedGraph& g, StepBudget& budget) {
  std::vector<int> starts(g.total);
  std::iota(starts.begin(), starts.end(), 0);
  // The stable sort keeps nodes of equal rank in input order, so the same graph starts from the
  // same order each time.
  std::stable_sort(starts.begin(), starts.end(), [&](int a, int b) { return g.R[a] < g.R[b]; });
  std::vector<bool> seen(g.total, false);
  std::vector<int> stack;
  for (int s : starts) {
    if (seen[s]) continue;
    stack.push_back(s);
    while (!stack.empty()) {
      int v = stack.back();
      stack.pop_back();
      // A node can be pushed by several predecessors before it is visited, so later copies are
      // dropped here.
      if (seen[v]) continue;
      seen[v] = true;
      g.layers[g.R[v]].push_back(v);
      budget.step();
      // Pushed last to first, so that the first successor is popped first and ends up leftmost in
      // its layer.
      for (size_t k = g.succs[v].size(); k-- > 0;)
        if (!seen[g.succs[v][k]]) stack.push_back(g.succs[v][k]);
    }
  }
  g.index_positions();
}

// Sums the crossings between each pair of neighbouring layers, which is enough because chains
// advance one rank at a time. A Fenwick tree over the lower positions avoids comparing every pair
// of edges.
uint64_t crossings(const RankedGraph& g, StepBudget& budget) {
  uint64_t count = 0;
  std::vector<std::pair<int, int>> pairs;
  std::vector<int> tree;
  for (size_t r = 0; r + 1 < g.layers.size(); ++r) {
    pairs.clear();
    for (int u : g.layers[r])
      for (int v : g.succs[u]) pairs.push_back({g.pos[u], g.pos[v]});
    // Equal upper positions are ordered by the lower one, so edges that share an upper end do not
    // count as crossing.
    std::sort(pairs.begin(), pairs.end());
    size_t m = g.layers[r + 1].size();
    tree.assign(m + 1, 0);
    for (size_t k = 0; k < pairs.size(); ++k) {
      // Edges seen so far that end right of this one cross it.
      int q = pairs[k].second + 1;
      int below = 0;
      // The sum covers earlier edges that end at or left of this one, and the rest of the k
      // earlier edges cross it. For edges 0 to 1 and 1 to 0, the second has k = 1 and a sum of 0,
      // hence one crossing.
      for (int i = q; i > 0; i -= i & -i) below += tree[i];
      count += k - below;
      for (int i = q; i <= static_cast<int>(m); i += i & -i) ++tree[i];
    }
    budget.step(pairs.size() + 1);
  }
  return count;
}

// One layer reordered by its neighbours' mean position in the layer before it in the sweep.
void sweep_layer(RankedGraph& g, size_t r, bool down, std::vector<std::pair<double, int>>& keyed,
                 StepBudget& budget) {
  auto& layer = g.layers[r];
  keyed.clear();
  std::vector<int> result(layer.size(), -1);
  for (int v : layer) {
    // Going down, the fixed layer is the one above, and going up, the one below.
    auto& nb = down ? g.preds[v] : g.succs[v];
    budget.step(nb.size() + 1);
    if (nb.empty()) {
      result[g.pos[v]] = v;  // no neighbours: keeps its place
      continue;
    }
    double sum = 0;
    for (int w : nb) sum += g.pos[w];
    // Neighbours at positions 1 and 4 give a key of 2.5.
    keyed.push_back({sum / nb.size(), v});
  }
  // Nodes with equal means keep their present order, which avoids swaps that gain nothing.
  std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return g.pos[a.second] < g.pos[b.second];
  });
  size_t k = 0;
  // The sorted nodes fill the places left free by those without neighbours. Each node went to
  // exactly one of the two groups, so the counts match.
  for (auto& slot : result)
    if (slot < 0) slot = keyed[k++].second;
  layer = std::move(result);
  // Updated at once, because the next layer of the sweep takes its means from these positions.
  for (size_t i = 0; i < layer.size(); ++i) g.pos[layer[i]] = static_cast<int>(i);
}

// Barycentre sweeps, down and up in turn, keeping the best order seen.
void reduce_crossings(RankedGraph& g, StepBudget& budget) {
  // The initial order is the first candidate, so the result never has more crossings than it.
  uint64_t best = crossings(g, budget);
  std::vector<std::vector<int>> best_layers = g.layers;
  int idle = 0;
  std::vector<std::pair<double, int>> keyed;
  for (int sweep = 0; sweep < kMaxSweeps && best > 0 && idle < kSweepsWithoutGain; ++sweep) {
    bool down = sweep % 2 == 0;
    // A downward sweep goes from layer 1 to the last, an upward one from the last but one to 0;
    // with four layers that is 2, 1, 0. The outermost layer stays fixed as the reference.
    for (size_t step = 1; step < g.layers.size(); ++step)
      sweep_layer(g, down ? step : g.layers.size() - 1 - step, down, keyed, budget);
    uint64_t c = crossings(g, budget);
    if (c < best) {
      best = c;
      best_layers = g.layers;
      idle = 0;
    } else {
      ++idle;
    }
  }
  // The last sweep may have been worse than an earlier one, so the best order is restored and the
  // positions are rebuilt to fit it.
  g.layers = std::move(best_layers);
  g.index_positions();
}

// The edges an alignment leaves alone: those that cross an inner segment (between two dummies).
std::unordered_set<uint64_t> inner_conflicts(const RankedGraph& g, StepBudget& budget) {
  std::unordered_set<uint64_t> conflicts;
  for (size_t i = 1; i < g.layers.size(); ++i) {
    auto& prev = g.layers[i - 1];
    auto& layer = g.layers[i];
    // Upper position of the last inner segment passed; together with k1 it limits where the upper
    // ends of the nodes in between may lie.
    int k0 = 0;
    size_t scan = 0;
    for (size_t l1 = 0; l1 < layer.size(); ++l1) {
      int v = layer[l1];
      int inner = -1;
      if (g.is_dummy(v))
        for (int u : g.preds[v])
          if (g.is_dummy(u)) inner = u;
      // A dummy has one predecessor, so it has at most one inner segment. At the end of a layer
      // without one, the window stays open to the right.
      int k1 = inner >= 0 ? g.pos[inner] : static_cast<int>(prev.size());
      if (inner >= 0 || l1 + 1 == layer.size()) {
        for (size_t s = scan; s <= l1; ++s) {
          int sv = layer[s];
          for (int u : g.preds[sv]) {
            int up = g.pos[u];
            // An upper end outside the window means that the edge crosses an inner segment. If
            // lower position 1 connects to upper 2, an edge from upper 3 to lower 0 is marked.
            // Favouring inner segments keeps long edges straight.
            if ((up < k0 || k1 < up) && !(g.is_dummy(u) && g.is_dummy(sv))) conflicts.insert(g.key(u, sv));
            budget.step();
          }
        }
        scan = l1 + 1;
        k0 = k1;
      }
    }
  }
  return conflicts;
}

// The least distance between neighbours a and b of a layer.
double separation(const RankedGraph& g, const LayoutInput& in, int a, int b) {
  // Two dummies need only the edge gap, two real nodes the node gap, and a mixed pair the mean of
  // both. The result is measured between centres: widths 40 and 60 with a node gap of 50 give 100.
  double gap = g.is_dummy(a) && g.is_dummy(b)   ? in.edge_sep
               : g.is_dummy(a) || g.is_dummy(b) ? (in.edge_sep + in.node_sep) / 2
                                                : in.node_sep;
  return (g.W[a] + g.W[b]) / 2 + gap;
}

// Horizontal compaction over the graph of blocks: each block's x as far left as its
// separations allow, then pulled right towards its successors.
std::vector<double> compact_blocks(const RankedGraph& g, const LayoutInput& in,
                                   const std::vector<std::vector<int>>& lay, const std::vector<int>& root,
                                   StepBudget& budget) {
  const size_t total = g.total;
  std::unordered_map<uint64_t, double> block_edges;
  std::vector<std::vector<std::pair<int, double>>> bsucc(total), bpred(total);
  // Keeps pairs in the order they were found, so that the result does not depend on how the hash
  // map iterates.
  std::vector<uint64_t> edge_order;
  for (auto& l : lay) {
    for (size_t i = 1; i < l.size(); ++i) {
      int u = root[l[i - 1]], v = root[l[i]];
      uint64_t k = static_cast<uint64_t>(u) * total + v;
      double s = separation(g, in, l[i - 1], l[i]);
      auto it = block_edges.find(k);
      if (it == block_edges.end()) {
        block_edges.emplace(k, s);
        edge_order.push_back(k);
      } else {
        // Two blocks can be neighbours in several layers, and the widest separation has to hold in
        // all of them.
        it->second = std::max(it->second, s);
      }
      budget.step();
    }
  }
  for (uint64_t k : edge_order) {
    int u = static_cast<int>(k / total), v = static_cast<int>(k % total);
    double s = block_edges[k];
    bsucc[u].push_back({v, s});
    bpred[v].push_back({u, s});
  }
  // Only block roots take part; other nodes keep 0 in xs and are placed through their root by the
  // caller.
  std::vector<int> indeg(total, 0), topo;
  for (size_t v = 0; v < total; ++v)
    if (root[v] == static_cast<int>(v)) indeg[v] = static_cast<int>(bpred[v].size());
  for (size_t v = 0; v < total; ++v)
    if (root[v] == static_cast<int>(v) && indeg[v] == 0) topo.push_back(static_cast<int>(v));
  for (size_t k = 0; k < topo.size(); ++k)
    for (auto [w, s] : bsucc[topo[k]])
      if (--indeg[w] == 0) topo.push_back(w);
  std::vector<double> xs(total, 0);
  for (int v : topo) {
    double x = 0;
    for (auto [u, s] : bpred[v]) x = std::max(x, xs[u] + s);
    xs[v] = x;
    budget.step();
  }
  // Runs backwards so that each successor is final before it is used. A block moves right until it
  // meets its nearest successor, never left, which closes gaps the first pass left.
  for (size_t k = topo.size(); k-- > 0;) {
    int v = topo[k];
    if (bsucc[v].empty()) continue;
    double m = std::numeric_limits<double>::infinity();
    for (auto [w, s] : bsucc[v]) m = std::min(m, xs[w] - s);
    xs[v] = std::max(xs[v], m);
  }
  return xs;
}

// One of the four alignments: vertical (vert 0 from the predecessors, 1 from the successors)
// and horizontal (horiz 1 mirrored), aligned to medians and compacted; x per node.
std::vector<double> aligned_coordinates(const RankedGraph& g, const LayoutInput& in,
                                        const std::unordered_set<uint64_t>& conflicts, int vert, int horiz,
                                        StepBudget& budget) {
  const size_t total = g.total;
  std::vector<std::vector<int>> lay = g.layers;
  // With the layers turned over, the successors lie in the layer handled just before, so one loop
  // serves both vertical cases.
  if (vert == 1) std::reverse(lay.begin(), lay.end());
  if (horiz == 1)
    for (auto& l : lay) std::reverse(l.begin(), l.end());
  // Positions in the possibly mirrored order; g.pos still describes the original one.
  std::vector<int> p(total);
  for (auto& l : lay)
    for (size_t i = 0; i < l.size(); ++i) p[l[i]] = static_cast<int>(i);
  // root names the first node of a block. align links its nodes in a ring, so a node that points
  // to itself has not been aligned with a later one.
  std::vector<int> root(total), align(total);
  std::iota(root.begin(), root.end(), 0);
  std::iota(align.begin(), align.end(), 0);
  std::vector<int> ws;
  for (auto& l : lay) {
    int prev_idx = -1;
    for (int v : l) {
      ws = vert == 0 ? g.preds[v] : g.succs[v];
      budget.step(ws.size() + 1);
      if (ws.empty()) continue;
      std::sort(ws.begin(), ws.end(), [&](int a, int b) { return p[a] < p[b]; });
      // An odd number of neighbours has one median, an even number two. Three give index 1 only;
      // four give 1.5, so indices 1 and 2 are tried in turn.
      double mp = (ws.size() - 1) / 2.0;
      for (int i = static_cast<int>(std::floor(mp)); i <= static_cast<int>(std::ceil(mp)); ++i) {
        int w = ws[i];
        // The node takes the first median that is free of conflicts and lies right of the last one
        // used. That strict rise keeps aligned edges from crossing each other.
        if (align[v] == v && prev_idx < p[w] && !conflicts.count(g.key(v, w))) {
          align[w] = v;
          // Joins v to the block of w and closes the ring back to the root.
          align[v] = root[v] = root[w];
          prev_idx = p[w];
        }
      }
    }
  }
  const std::vector<double> xs = compact_blocks(g, in, lay, root, budget);
  std::vector<double> x(total);
  // The mirrored runs were compacted from the right, so the sign is flipped to bring them back
  // into the common orientation.
  for (size_t v = 0; v < total; ++v) x[v] = horiz == 1 ? -xs[root[v]] : xs[root[v]];
  return x;
}

// Brandes–Köpf: four alignments (up/down x left/right), compacted, balanced.
std::vector<double> rank_coordinates(const RankedGraph& g, const LayoutInput& in, StepBudget& budget) {
  const size_t total = g.total;
  const std::unordered_set<uint64_t> conflicts = inner_conflicts(g, budget);
  std::vector<std::vector<double>> xss;
  std::vector<bool> right_aligned;
  for (int vert = 0; vert < 2; ++vert) {
    for (int horiz = 0; horiz < 2; ++horiz) {
      xss.push_back(aligned_coordinates(g, in, conflicts, vert, horiz, budget));
      right_aligned.push_back(horiz == 1);
    }
  }
  // Align the four to the narrowest, then take the mean of the two middle values.
  auto extent = [&](const std::vector<double>& x) {
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (size_t v = 0; v < total; ++v) {
      lo = std::min(lo, x[v] - g.W[v] / 2);
      hi = std::max(hi, x[v] + g.W[v] / 2);
    }
    return std::pair{lo, hi};
  };
  size_t narrow = 0;
  double narrow_w = std::numeric_limits<double>::infinity();
  for (size_t a = 0; a < xss.size(); ++a) {
    auto [lo, hi] = extent(xss[a]);
    if (hi - lo < narrow_w) {
      narrow_w = hi - lo;
      narrow = a;
    }
  }
  auto [nlo, nhi] = extent(xss[narrow]);
  for (size_t a = 0; a < xss.size(); ++a) {
    auto [lo, hi] = extent(xss[a]);
    // Layouts compacted to the left share the narrowest one's left edge and those compacted to the
    // right its right edge, which makes the four comparable.
    double delta = right_aligned[a] ? nhi - hi : nlo - lo;
    for (auto& v : xss[a]) v += delta;
  }
  std::vector<double> X(total);
  for (size_t v = 0; v < total; ++v) {
    double s[4] = {xss[0][v], xss[1][v], xss[2][v], xss[3][v]};
    // Dropping the smallest and largest value limits the pull of one odd alignment: 0, 10, 14 and
    // 40 give 12.
    std::sort(s, s + 4);
    X[v] = (s[1] + s[2]) / 2;
  }
  // Balancing can bring neighbours closer than their separation: push them apart.
  for (auto& l : g.layers)
    for (size_t i = 1; i < l.size(); ++i)
      X[l[i]] = std::max(X[l[i]], X[l[i - 1]] + separation(g, in, l[i - 1], l[i]));
  return X;
}

// Rank positions, then every node back in the diagram's direction and moved to the origin.
LayoutResult oriented_result(const RankedGraph& g, const std::vector<double>& X, const LayoutInput& in,
                             const std::vector<bool>& reversed) {
  const size_t n = in.nodes.size(), total = g.total;
  const bool tr = transposed(in.direction);
  std::vector<double> rank_h(g.layers.size(), 0), rank_y(g.layers.size(), 0);
  // A rank is as deep as its deepest member, labels on dummies included.
  for (size_t v = 0; v < total; ++v) rank_h[g.R[v]] = std::max(rank_h[g.R[v]], g.H[v]);
  // Half the rank gap is used per step because node ranks are two apart. Depths of 40, 0 and 40
  // with a gap of 50 give centres at 20, 65 and 110, which leaves 50 between the two node ranks.
  for (size_t r = 0; r < g.layers.size(); ++r)
    rank_y[r] = r == 0 ? rank_h[0] / 2 : rank_y[r - 1] + rank_h[r - 1] / 2 + in.rank_sep / 2 + rank_h[r] / 2;
  double depth = g.layers.empty() ? 0 : rank_y.back() + rank_h.back() / 2;

  std::vector<Point> P(total);
  for (size_t v = 0; v < total; ++v) {
    double x = X[v], y = rank_y[g.R[v]];
    // BT and RL measure from the far end of the depth, so rank 0 lands at the bottom or on the
    // right.
    switch (in.direction) {
      case Direction::TB:
        P[v] = {x, y};
        break;
      case Direction::BT:
        P[v] = {x, depth - y};
        break;
      case Direction::LR:
        P[v] = {y, x};
        break;
      case Direction::RL:
        P[v] = {depth - y, x};
        break;
    }
  }
  double lo_x = std::numeric_limits<double>::infinity(), lo_y = lo_x, hi_x = -lo_x, hi_y = -lo_x;
  for (size_t v = 0; v < total; ++v) {
    // Dummies are included, so labels and bends also lie within the reported size.
    double hw = (tr ? g.H[v] : g.W[v]) / 2, hh = (tr ? g.W[v] : g.H[v]) / 2;
    lo_x = std::min(lo_x, P[v].x - hw);
    hi_x = std::max(hi_x, P[v].x + hw);
    lo_y = std::min(lo_y, P[v].y - hh);
    hi_y = std::max(hi_y, P[v].y + hh);
  }
  // Without nodes the limits are still infinite, and the size would be too.
  if (total == 0) lo_x = lo_y = hi_x = hi_y = 0;
  for (auto& p : P) {
    p.x -= lo_x;
    p.y -= lo_y;
  }
  LayoutResult res;
  res.width = hi_x - lo_x;
  res.height = hi_y - lo_y;
  // Input nodes come first in the arrays, so the first n entries leave out the dummies.
  res.centers.assign(P.begin(), P.begin() + n);
  res.ranks.assign(g.R.begin(), g.R.begin() + n);
  res.edge_points.resize(in.edges.size());
  res.label_centers.resize(in.edges.size());
  for (size_t e = 0; e < in.edges.size(); ++e) {
    auto& pts = res.edge_points[e];
    // Self-loops have an empty chain and therefore get no points here.
    for (int v : g.chains[e]) pts.push_back(P[v]);
    // Turned edges run from target to source up to this point; reversing gives them their own
    // direction again.
    if (reversed[e]) std::reverse(pts.begin(), pts.end());
    if (g.label_node[e] >= 0) res.label_centers[e] = P[g.label_node[e]];
  }
  return res;
}

}  // namespace

// The order matters: coordinates depend on the final layers, and those on the chains built from
// the ranks.
LayoutResult LayeredLayout::place() {
  RankedGraph g = ranked_graph(in_, rank_, reversed_, budget_);
  initial_order(g, budget_);
  reduce_crossings(g, budget_);
  const std::vector<double> X = rank_coordinates(g, in_, budget_);
  return oriented_result(g, X, in_, reversed_);
}

}  // namespace kova::mermaid
