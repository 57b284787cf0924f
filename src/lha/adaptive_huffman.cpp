#include "lha/adaptive_huffman.h"

#include <cstddef>

#include "lha/assumption.h"
#include "lha/code_loop.h"
#include "lha/decoder.h"
#include "lha/fixed_positions.h"

namespace kavro::lha {

namespace {

constexpr unsigned kNodeMask = kNodeSlots - 1;
constexpr unsigned kLeafMask = kLeafSlots - 1;
// Position leaves are added up to this many decoded bytes, whatever window
// the caller gives: 127 more leaves fill the position tree's nodes exactly.
constexpr uint32_t kPositionGrowthLimit = kPositionGrowthStep * kMaxPositionSymbols;

unsigned take_group(AdaptiveTree& t) { return t.free_groups[t.free_top++ & kNodeMask]; }
void release_group(AdaptiveTree& t, unsigned g) {
  t.free_groups[--t.free_top & kNodeMask] = static_cast<uint16_t>(g);
}

unsigned symbol_of(int link) { return static_cast<unsigned>(~link) & kLeafMask; }

// Points what hangs below node n back at it.
void adopt_children(AdaptiveTree& t, unsigned n) {
  int k = t.node_link[n];
  if (k < 0) {
    t.leaf_node[symbol_of(k)] = static_cast<uint16_t>(n);
  } else {
    t.node_up[k & kNodeMask] = static_cast<uint16_t>(n);
    t.node_up[(k - 1) & kNodeMask] = static_cast<uint16_t>(n);
  }
}

// The walk on from link k, buffer holding the bits after the used ones.
// The walk cannot end elsewhere than at a leaf: the links only ever hold
// node numbers of the tree or symbols. The bits are taken from a copy of
// the buffer and consumed at once at the leaf, or every kPeekBits levels
// on a tree that deep.
unsigned walk_tree(const AdaptiveTree& t, BitReader& bits, int k, uint64_t buffer, unsigned used) {
  while (k > 0) {
    if (used == kPeekBits) {
      bits.fill_bits(used);
      buffer = bits.buffer();
      used = 0;
    }
    unsigned bit = static_cast<unsigned>(buffer >> 63);
    buffer <<= 1;
    ++used;
    k = t.node_link[(static_cast<unsigned>(k) - bit) & kNodeMask];
  }
  bits.fill_bits(used);
  return symbol_of(k);
}

// The top entries below node n, reached by the depth bits of prefix.
void fill_top(AdaptiveTree& t, unsigned n, unsigned depth, unsigned prefix) {
  const int k = t.node_link[n];
  if (k <= 0 || depth == kTopBits) {
    const unsigned span = 1u << (kTopBits - depth);
    const auto entry = static_cast<uint16_t>(n | depth << kTopDepthShift);
    for (unsigned i = 0; i < span; ++i) t.top[((prefix << (kTopBits - depth)) + i) & (kTopSize - 1)] = entry;
    return;
  }
  t.top_nodes[(n / 64) & (kNodeSlots / 64 - 1)] |= uint64_t{1} << (n % 64);
  fill_top(t, static_cast<unsigned>(k) & kNodeMask, depth + 1, prefix << 1);
  fill_top(t, static_cast<unsigned>(k - 1) & kNodeMask, depth + 1, (prefix << 1) | 1);
}

}  // namespace

unsigned read_tree_symbol(const AdaptiveTree& t, BitReader& bits, unsigned root) {
  return walk_tree(t, bits, t.node_link[root], bits.buffer(), 0);
}

void refresh_top(AdaptiveTree& t) {
  if (t.top_valid) return;
  for (uint64_t& word : t.top_nodes) word = 0;
  fill_top(t, kCodeRoot, 0, 0);
  t.top_valid = true;
}

namespace {

// Inlined into the decode loop, as count_in_code_tree.
[[gnu::always_inline]] inline unsigned read_in_code_tree(AdaptiveTree& t, BitReader& bits) {
  if (!t.top_valid) [[unlikely]] refresh_top(t);
  const uint64_t buffer = bits.buffer();
  const unsigned entry = t.top[buffer >> (64 - kTopBits)];
  const unsigned used = entry >> kTopDepthShift;
  return walk_tree(t, bits, t.node_link[entry & kNodeMask], buffer << used, used);
}

}  // namespace

unsigned read_code_symbol(AdaptiveTree& t, BitReader& bits) { return read_in_code_tree(t, bits); }

void init_code_tree(AdaptiveTree& t) {
  const unsigned n_symbols = t.code_symbols;
  t.top_valid = false;
  for (unsigned i = 0; i < kNodeSlots; ++i) {
    t.free_groups[i] = static_cast<uint16_t>(i);
    t.node_group[i] = 0;
  }
  // Symbol 0 is the last node, symbol N - 1 node N - 1.
  for (unsigned i = 0; i < n_symbols; ++i) {
    unsigned j = 2 * n_symbols - 2 - i;
    t.node_weight[j] = 1;
    t.node_link[j] = static_cast<int16_t>(~i);
    t.node_group[j] = 1;
    t.leaf_node[i] = static_cast<uint16_t>(j);
  }
  t.free_top = 2;  // group 0 means none, group 1 holds the leaves
  t.group_leader[1] = static_cast<uint16_t>(n_symbols - 1);
  unsigned i = 2 * n_symbols - 2;
  for (int j = static_cast<int>(n_symbols) - 2; j >= 0; --j, i -= 2) {
    t.node_weight[j] = static_cast<uint16_t>(t.node_weight[i] + t.node_weight[i - 1]);
    t.node_link[j] = static_cast<int16_t>(i);
    t.node_up[i] = t.node_up[i - 1] = static_cast<uint16_t>(j);
    t.node_group[j] = t.node_weight[j] == t.node_weight[j + 1] ? t.node_group[j + 1]
                                                               : static_cast<uint16_t>(take_group(t));
    t.group_leader[t.node_group[j]] = static_cast<uint16_t>(j);
  }
}

void init_position_tree(AdaptiveTree& t, uint32_t window_size) {
  for (unsigned i = kPositionRoot; i < kNodeSlots; ++i) t.node_group[i] = 0;
  t.node_weight[kPositionRoot] = 1;
  t.node_link[kPositionRoot] = static_cast<int16_t>(~kPositionLeafBase);
  t.leaf_node[kPositionLeafBase] = kPositionRoot;
  unsigned g = take_group(t);
  t.node_group[kPositionRoot] = static_cast<uint16_t>(g);
  t.group_leader[g] = kPositionRoot;
  t.last_position_node = kPositionRoot;
  t.position_updates = 0;
  t.growth_limit = static_cast<uint16_t>(window_size < kPositionGrowthLimit ? window_size : kPositionGrowthLimit);
  t.next_growth = kPositionGrowthStep;
}

namespace {

inline unsigned bump(AdaptiveTree& t, unsigned n) {
  unsigned g = t.node_group[n];
  unsigned q = t.group_leader[g];
  bool alone = false;
  if (q != n) {
    // Move n's subtree to the front of its group, where the heavier weight
    // keeps the order.
    int link = t.node_link[n];
    t.node_link[n] = t.node_link[q];
    t.node_link[q] = static_cast<int16_t>(link);
    if (((t.top_nodes[(q / 64) & (kNodeSlots / 64 - 1)] >> (q % 64)) |
         (t.top_nodes[(n / 64) & (kNodeSlots / 64 - 1)] >> (n % 64))) & 1)
      t.top_valid = false;
    adopt_children(t, n);
    adopt_children(t, q);
    n = q;
  } else {
    alone = t.node_group[n + 1] != g;
  }
  ++t.node_weight[n];
  bool joins = t.node_weight[n] == t.node_weight[n - 1];
  if (!alone) {
    ++t.group_leader[g];
    if (joins) {
      t.node_group[n] = t.node_group[n - 1];
    } else {
      unsigned h = take_group(t);
      t.node_group[n] = static_cast<uint16_t>(h);
      t.group_leader[h] = static_cast<uint16_t>(n);
    }
  } else if (joins) {
    release_group(t, g);
    t.node_group[n] = t.node_group[n - 1];
  }
  return t.node_up[n];
}

// Inlined into the decode loop, where it runs once per code; count_code is
// the same for the tests.
[[gnu::always_inline]] inline void count_in_code_tree(AdaptiveTree& t, unsigned symbol) {
  if (t.node_weight[kCodeRoot] == kRebuildWeight) rebuild_tree(t, kCodeRoot, 2u * t.code_symbols - 1);
  ++t.node_weight[kCodeRoot];
  // The walk up holds the index before the counted node's, masked, so that
  // the node, the one before and the one after are all in the arrays; the
  // root is the only node it reaches whose index before is the last slot.
  // (A 64-bit index lets the compiler fold the +1 and +2 into the loads.)
  size_t m = (t.leaf_node[symbol & kLeafMask] - size_t{1}) & kNodeMask;
  constexpr size_t kBeforeRoot = (kCodeRoot - size_t{1}) & kNodeMask;
  static_assert(sizeof(AdaptiveTree::node_weight) / sizeof(uint16_t) >= kNodeMask + 3 &&
                sizeof(AdaptiveTree::node_up) / sizeof(uint16_t) >= kNodeMask + 2);
  for (;;) {
    // The usual case, told by the weights alone: in the code tree a group
    // is exactly a run of equal weights, so a node lighter than the one
    // before it by more than one and heavier than the one after it leads a
    // group of its own, which its new weight keeps apart from the one
    // before. (Beyond the tree's last node lies a slot of weight 0 or
    // another tree's leftover: at worst the test fails and bump decides.)
    for (;;) {
      const unsigned w = t.node_weight[m + 1];
      if (t.node_weight[m] <= w + 1 || t.node_weight[m + 2] >= w) break;
      KAVRO_ASSUMED(t.group_leader[t.node_group[m + 1]] == m + 1 && t.node_group[m + 2] != t.node_group[m + 1]);
      ++t.node_weight[m + 1];
      m = (t.node_up[m + 1] - size_t{1}) & kNodeMask;
      if (m == kBeforeRoot) return;
    }
    m = (bump(t, static_cast<unsigned>(m + 1)) - size_t{1}) & kNodeMask;
    if (m == kBeforeRoot) return;
  }
}

}  // namespace

void count_code(AdaptiveTree& t, unsigned symbol) { count_in_code_tree(t, symbol); }

void count_position(AdaptiveTree& t, unsigned p) {
  if (t.position_updates == kRebuildWeight) {
    rebuild_tree(t, kPositionRoot, t.last_position_node + 1u);
    t.position_updates = t.node_weight[kPositionRoot];
    t.node_weight[kPositionRoot] = kPositionRootWeight;
  }
  // The root's weight stays above every other, so it never moves; the lone
  // root leaf of a fresh tree is not bumped at all.
  unsigned n = t.leaf_node[(kPositionLeafBase + p) & kLeafMask];
  while (n != kPositionRoot) n = bump(t, n);
  ++t.position_updates;
}

void rebuild_tree(AdaptiveTree& t, unsigned first, unsigned end) {
  if (first == kCodeRoot) t.top_valid = false;
  // Gather the leaves at the front with halved weights (rounding up, so no
  // weight becomes 0), and release the groups of the old tree.
  unsigned gathered = first;
  for (unsigned i = first; i < end; ++i) {
    if (t.group_leader[t.node_group[i]] == i) release_group(t, t.node_group[i]);
    if (t.node_link[i] < 0) {
      t.node_weight[gathered] = static_cast<uint16_t>((t.node_weight[i] + 1) / 2);
      t.node_link[gathered] = t.node_link[i];
      ++gathered;
    }
  }
  // Rebuild from the end: the two lightest nodes left make the next
  // internal node, which goes in front of the leaves of equal weight.
  int j = static_cast<int>(gathered) - 1;
  int i = static_cast<int>(end) - 1;
  int k = static_cast<int>(end) - 2;
  const int low = static_cast<int>(first);
  auto move_leaf = [&] {
    t.node_weight[i] = t.node_weight[j];
    t.node_link[i] = t.node_link[j];
    --i;
    --j;
  };
  while (i >= low) {
    while (i >= k && j >= low) move_leaf();
    if (i < low || k < low) break;
    unsigned f = t.node_weight[k] + t.node_weight[k + 1];
    while (j >= low && t.node_weight[j] <= f) move_leaf();
    t.node_weight[i] = static_cast<uint16_t>(f);
    t.node_link[i] = static_cast<int16_t>(k + 1);
    --i;
    k -= 2;
  }
  // Relink and regroup.
  unsigned weight = 0;
  for (unsigned n = first; n < end; ++n) {
    adopt_children(t, n);
    if (n > first && t.node_weight[n] == weight) {
      t.node_group[n] = t.node_group[n - 1];
    } else {
      unsigned g = take_group(t);
      t.node_group[n] = static_cast<uint16_t>(g);
      t.group_leader[g] = static_cast<uint16_t>(n);
      weight = t.node_weight[n];
    }
  }
}

void add_position_leaf(AdaptiveTree& t, unsigned p) {
  unsigned m = t.last_position_node;
  unsigned r = m + 1;
  unsigned q = m + 2;
  t.node_link[r] = t.node_link[m];
  t.leaf_node[symbol_of(t.node_link[m])] = static_cast<uint16_t>(r);
  t.node_weight[r] = t.node_weight[m];
  t.node_group[r] = t.node_group[m];
  t.node_link[q] = static_cast<int16_t>(~(kPositionLeafBase + p));
  t.node_weight[q] = 0;
  t.node_link[m] = static_cast<int16_t>(q);
  t.node_up[r] = t.node_up[q] = static_cast<uint16_t>(m);
  if (m == kPositionRoot) {
    // The root's weight now stands for nothing: position_updates counts.
    t.node_weight[kPositionRoot] = kPositionRootWeight;
    ++t.group_leader[t.node_group[r]];
  }
  unsigned g = take_group(t);
  t.node_group[q] = static_cast<uint16_t>(g);
  t.group_leader[g] = static_cast<uint16_t>(q);
  t.leaf_node[(kPositionLeafBase + p) & kLeafMask] = static_cast<uint16_t>(q);
  t.last_position_node = static_cast<uint16_t>(q);
  count_position(t, p);
}

namespace {

// -lh1- has no escape code: its reader leaves the test out.
template <bool kEscape>
[[gnu::always_inline]] inline int adaptive_read_code(Decoder& d, BitReader& bits) {
  AdaptiveTree& t = d.tree;
  unsigned c = read_in_code_tree(t, bits);
  count_in_code_tree(t, c);
  if (kEscape && c == t.escape_code) c += bits.get_bits(kEscapeExtraBits);
  return static_cast<int>(c);
}

[[gnu::always_inline]] inline unsigned lh2_read_position(Decoder& d, BitReader& bits, uint32_t /*window_index*/,
                                                         uint32_t decoded) {
  AdaptiveTree& t = d.tree;
  while (decoded > t.next_growth) {
    add_position_leaf(t, t.next_growth / kPositionGrowthStep);
    t.next_growth += kPositionGrowthStep;
    if (t.next_growth >= t.growth_limit) t.next_growth = kNoMoreGrowth;
  }
  // Position leaves carry the symbols 314 and up; the mask only bounds p.
  unsigned p = read_tree_symbol(t, bits, kPositionRoot) - kPositionLeafBase;
  KAVRO_ASSUMED(p < kMaxPositionSymbols);
  p &= kMaxPositionSymbols - 1;
  count_position(t, p);
  return (p << kPositionLowBits) + bits.get_bits(kPositionLowBits);
}

void lh1_start_method(Decoder& d) {
  d.tree.code_symbols = kLh1CodeSymbols;
  d.tree.escape_code = kNoEscapeCode;
  d.bits.init_bits(d.archive_file, d.packed_size);
  d.aux_count = kLh1PositionSymbols;
  init_code_tree(d.tree);
  load_fixed_positions(d, FixedPositions::kLh1);
  build_lookup(d.tables, Lookup::kAux, kLh1PositionSymbols);
}

void lh2_start_method(Decoder& d) {
  d.tree.code_symbols = kLh2CodeSymbols;
  d.tree.escape_code = kLh2EscapeCode;
  d.bits.init_bits(d.archive_file, d.packed_size);
  init_code_tree(d.tree);
  init_position_tree(d.tree, d.window_size);
}

}  // namespace

constinit const DecodeMethod lh1_method = method_row<adaptive_read_code<false>, fixed_read_position, lh1_start_method>();
constinit const DecodeMethod lh2_method = method_row<adaptive_read_code<true>, lh2_read_position, lh2_start_method>();

}  // namespace kavro::lha
