// Adaptive Huffman trees of -lh1- and -lh2-: the literal-or-length code
// tree of both methods and the growing position tree of -lh2-.
#pragma once

#include <cstdint>

#include "lha/bit_reader.h"

namespace kavro::lha {

struct DecodeMethod;

constexpr unsigned kLh1CodeSymbols = 314;   // literals and match lengths 3..60
constexpr unsigned kLh2CodeSymbols = 286;   // literals, lengths 3..31 and the escape
constexpr unsigned kLh2EscapeCode = 285;    // followed by 8 plain bits: lengths 32..287
constexpr unsigned kNoEscapeCode = 512;     // -lh1-: a value no tree symbol has
constexpr unsigned kEscapeExtraBits = 8;
constexpr unsigned kCodeRoot = 0;
constexpr unsigned kPositionRoot = 628;     // code tree in nodes 0..627, position tree above
constexpr unsigned kAdaptiveNodes = 884;    // both trees
constexpr unsigned kPositionLeafBase = 314; // position symbol p is tree symbol 314 + p
constexpr unsigned kMaxPositionSymbols = 128;
constexpr unsigned kLeafSymbols = kPositionLeafBase + kMaxPositionSymbols;  // 442
constexpr unsigned kPositionLowBits = 6;    // plain bits below the position symbol
constexpr unsigned kPositionGrowthStep = 64;  // decoded bytes per position leaf
constexpr uint16_t kRebuildWeight = 0x8000;
constexpr uint16_t kPositionRootWeight = 0xFFFF;
constexpr uint32_t kNoMoreGrowth = 0xFFFFFFFF;

// Array slots: powers of two at or above what the trees use, so that a walk
// index can be masked into its array; the slots past the last node keep
// group 0, which is what "the node after the last one" must read.
constexpr unsigned kNodeSlots = 1024;
constexpr unsigned kLeafSlots = 512;
static_assert(kNodeSlots > kAdaptiveNodes && kLeafSlots >= kLeafSymbols);
static_assert(kPositionRoot >= 2 * kLh1CodeSymbols - 1);
static_assert(kPositionRoot + 2 * kMaxPositionSymbols - 1 <= kAdaptiveNodes);

// Both trees in one node space. A node's link is, for an internal node, the
// index k of its 0-branch child (its 1-branch child is k - 1), and for a
// leaf the complement of its symbol. Parents have lower indices than their
// children, weights never increase from one index to the next, and a group
// is a maximal run of nodes of equal weight led by its lowest index.
// The code tree's first levels in one lookup: for each value of the next
// kTopBits bits, the node the walk reaches by them (or the leaf it meets
// before) and the bits it takes. Only a swap of links among those levels
// or a rebuild changes it; it is made again at the next reading after one.
constexpr unsigned kTopBits = 5;
constexpr unsigned kTopSize = 1u << kTopBits;
constexpr unsigned kTopDepthShift = 10;  // an entry: node | bits taken << 10
static_assert(kNodeSlots <= 1u << kTopDepthShift && kTopBits < 1u << (16 - kTopDepthShift));

struct AdaptiveTree {
  // Slots past the other node arrays' for the counting loop, which reads
  // the node after the one it counts, and its parent, without masking
  // their indices: those slots are never written and hold 0.
  uint16_t node_weight[kNodeSlots + 2] = {};
  int16_t node_link[kNodeSlots] = {};
  uint16_t node_up[kNodeSlots + 1] = {};
  uint16_t node_group[kNodeSlots] = {};
  uint16_t group_leader[kNodeSlots] = {};
  uint16_t free_groups[kNodeSlots] = {};
  uint16_t free_top = 0;
  uint16_t leaf_node[kLeafSlots] = {};
  uint16_t top[kTopSize] = {};
  // The nodes whose links the top entries were made of, a bit each: a swap
  // of one of them makes the entries stale.
  uint64_t top_nodes[kNodeSlots / 64] = {};
  bool top_valid = false;

  uint16_t code_symbols = 0;
  uint16_t escape_code = 0;
  uint16_t last_position_node = 0;
  uint16_t position_updates = 0;
  uint32_t next_growth = 0;
  uint16_t growth_limit = 0;
};

void init_code_tree(AdaptiveTree& tree);
void init_position_tree(AdaptiveTree& tree, uint32_t window_size);
void count_code(AdaptiveTree& tree, unsigned symbol);
void count_position(AdaptiveTree& tree, unsigned p);
void rebuild_tree(AdaptiveTree& tree, unsigned first, unsigned end);
void add_position_leaf(AdaptiveTree& tree, unsigned p);
// One code-tree symbol, walked one bit per level from the root, or through
// the top entries (made first when stale) and on from there: the same
// symbol and the same bits consumed either way.
unsigned read_tree_symbol(const AdaptiveTree& tree, BitReader& bits, unsigned root);
unsigned read_code_symbol(AdaptiveTree& tree, BitReader& bits);
// Makes the top entries again when they are stale.
void refresh_top(AdaptiveTree& tree);

extern const DecodeMethod lh1_method;  // with the fixed positions of fixed_positions.h
extern const DecodeMethod lh2_method;

}  // namespace kavro::lha
