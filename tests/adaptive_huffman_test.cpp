#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lha/adaptive_huffman.h"
#include "lha/decoder.h"
#include "support/bit_text.h"
#include "support/decoder_harness.h"

namespace kavro::lha {
namespace {

using test::BitText;
using test::DecoderHarness;
using test::kLh1;
using test::kLh2;
using test::harness;

// The tree invariants over nodes first .. end - 1; empty when they hold.
std::string tree_fault(const AdaptiveTree& t, unsigned first, unsigned end) {
  bool position = first == kPositionRoot;
  for (unsigned i = first; i < end; ++i) {
    std::string at = " at node " + std::to_string(i);
    int k = t.node_link[i];
    if (k < 0) {
      if (t.leaf_node[~k] != i) return "leaf_node" + at;
    } else {
      if (static_cast<unsigned>(k) - 1 <= i || static_cast<unsigned>(k) >= end) return "child order" + at;
      if (t.node_up[k] != i || t.node_up[k - 1] != i) return "node_up" + at;
      bool fake_root = position && i == kPositionRoot;
      if (!fake_root && t.node_weight[i] != t.node_weight[k] + t.node_weight[k - 1]) return "weight sum" + at;
    }
    if (i == first || (position && i == kPositionRoot + 1)) continue;
    if (t.node_weight[i] > t.node_weight[i - 1]) return "weight order" + at;
    bool same = t.node_weight[i] == t.node_weight[i - 1];
    if (same != (t.node_group[i] == t.node_group[i - 1])) return "group run" + at;
    if (!same && t.group_leader[t.node_group[i]] != i) return "group leader" + at;
  }
  return "";
}

unsigned depth(const AdaptiveTree& t, unsigned symbol) {
  unsigned d = 0;
  for (unsigned n = t.leaf_node[symbol]; n != kCodeRoot; n = t.node_up[n]) ++d;
  return d;
}

TEST(AdaptiveTree, FreshCodeTreesHave8And9BitCodes) {
  for (unsigned symbols : {kLh1CodeSymbols, kLh2CodeSymbols}) {
    auto t = std::make_unique<AdaptiveTree>();
    t->code_symbols = static_cast<uint16_t>(symbols);
    init_code_tree(*t);
    EXPECT_EQ(tree_fault(*t, 0, 2 * symbols - 1), "");
    for (unsigned s = 0; s < symbols; ++s) ASSERT_EQ(depth(*t, s), s < 2 * (symbols - 256) ? 9u : 8u) << s;
  }
}

TEST(AdaptiveReadCode, FreshTreeCodesSymbolBySymbol) {
  struct Case {
    unsigned method;
    const char* bits;
    int code;
  } cases[] = {
      {kLh1, "1100 0110 0", 0},
      {kLh1, "1000 1011", 255},
      {kLh1, "1000 1100", 256},
      {kLh2, "1110 0010 0", 0},
      {kLh2, "1110 0001 0000 0101", 290},  // the escape and 8 plain bits: length 37
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    auto h = harness(c.method, BitText().bits(c.bits).field(0x3C, 8));
    EXPECT_EQ(h->read_code(), c.code);
    EXPECT_EQ(h->decoder.bits.get_bits(8), 0x3Cu);
  }
}

// Every symbol read keeps the tree sound, and a symbol read twice gets
// cheaper than its neighbours.
TEST(AdaptiveReadCode, CountingMovesASymbolUp) {
  auto h = harness(kLh1, BitText().bits("1100 0110 0"));
  EXPECT_EQ(h->read_code(), 0);
  const AdaptiveTree& t = h->decoder.tree;
  EXPECT_EQ(tree_fault(t, 0, 2 * kLh1CodeSymbols - 1), "");
  EXPECT_EQ(t.node_weight[t.leaf_node[0]], 2);
  EXPECT_LE(depth(t, 0), 8u);
}

// A decoder's tree is made again for each member: a -lh2- code tree made
// where an -lh1- tree was leaves heavy weights in the slots past its last
// node, which the count reads as the weight after that node. It must count
// exactly as a tree made in fresh memory.
TEST(AdaptiveTree, CodeTreeOverAnLh1TreesLeftoversCountsAsAFreshOne) {
  auto used = std::make_unique<AdaptiveTree>();
  used->code_symbols = kLh1CodeSymbols;
  init_code_tree(*used);
  for (unsigned i = 0; i < 100000; ++i) count_code(*used, i % kLh1CodeSymbols);
  auto fresh = std::make_unique<AdaptiveTree>();
  for (AdaptiveTree* t : {used.get(), fresh.get()}) {
    t->code_symbols = kLh2CodeSymbols;
    init_code_tree(*t);
  }
  const unsigned end = 2 * kLh2CodeSymbols - 1;
  ASSERT_GT(used->node_weight[end], 1u);  // the leftover the count reads
  std::mt19937 random(25);
  for (unsigned i = 0; i < 300000; ++i) {
    const unsigned symbol = i % 1000 < 500 ? random() % kLh2CodeSymbols : random() % 4;
    count_code(*used, symbol);
    count_code(*fresh, symbol);
  }
  EXPECT_EQ(tree_fault(*used, 0, end), "");
  for (unsigned n = 0; n < end; ++n) {
    ASSERT_EQ(used->node_weight[n], fresh->node_weight[n]) << n;
    ASSERT_EQ(used->node_link[n], fresh->node_link[n]) << n;
  }
}

TEST(AdaptiveTree, RebuildInsideTheCountThatFindsRootWeight0x8000) {
  auto t = std::make_unique<AdaptiveTree>();
  t->code_symbols = kLh1CodeSymbols;
  init_code_tree(*t);
  count_code(*t, 'B');
  count_code(*t, 'B');                   // weight 3
  while (t->node_weight[kCodeRoot] < kRebuildWeight) count_code(*t, 'A');
  ASSERT_EQ(t->node_weight[kCodeRoot], kRebuildWeight);
  unsigned a = t->node_weight[t->leaf_node['A']];
  EXPECT_EQ(tree_fault(*t, 0, 2 * kLh1CodeSymbols - 1), "");
  count_code(*t, 'C');
  EXPECT_EQ(tree_fault(*t, 0, 2 * kLh1CodeSymbols - 1), "");
  EXPECT_EQ(t->node_weight[t->leaf_node['A']], (a + 1) / 2);
  EXPECT_EQ(t->node_weight[t->leaf_node['B']], 2);  // 3 becomes 2
  EXPECT_EQ(t->node_weight[t->leaf_node['D']], 1);  // 1 stays 1
  EXPECT_EQ(t->node_weight[t->leaf_node['C']], 2);  // halved to 1, then counted
  EXPECT_EQ(t->node_weight[kCodeRoot], (a + 1) / 2 + 2 + (kLh1CodeSymbols - 2) + 1);
}

TEST(AdaptiveTree, RebuildPutsInternalNodesBeforeEqualLeaves) {
  auto t = std::make_unique<AdaptiveTree>();
  t->code_symbols = kLh1CodeSymbols;
  init_code_tree(*t);
  rebuild_tree(*t, 0, 2 * kLh1CodeSymbols - 1);  // all leaves 1: pairs of weight 2 meet leaves of 2? none
  for (int i = 0; i < 3; ++i) count_code(*t, 7);  // symbol 7 at weight 4
  rebuild_tree(*t, 0, 2 * kLh1CodeSymbols - 1);  // 7 halves to 2, as heavy as a pair of 1s
  EXPECT_EQ(tree_fault(*t, 0, 2 * kLh1CodeSymbols - 1), "");
  unsigned leaf = t->leaf_node[7];
  ASSERT_EQ(t->node_weight[leaf], 2);
  for (unsigned i = leaf + 1; i < 2 * kLh1CodeSymbols - 1; ++i) {
    if (t->node_weight[i] != 2) break;
    EXPECT_LT(t->node_link[i], 0) << "an internal node of weight 2 after the leaf, at " << i;
  }
  EXPECT_GE(t->node_link[leaf - 1], 0);
  EXPECT_EQ(t->node_weight[leaf - 1], 2);
}

TEST(Lh2ReadPosition, NoPositionBitsBeforeTheFirstLeaf) {
  auto h = harness(kLh2, BitText().bits("101010 000011").field(0x3C, 8));
  h->decoded_count = 10;
  EXPECT_EQ(h->read_position(0), 42u);
  h->decoded_count = 64;  // "more than 64" adds the first leaf
  EXPECT_EQ(h->read_position(0), 3u);
  EXPECT_EQ(h->decoder.tree.last_position_node, kPositionRoot);
  EXPECT_EQ(h->decoder.bits.get_bits(8), 0x3Cu);
}

TEST(Lh2ReadPosition, FirstLeafCostsOneBit) {
  // After 65 bytes the tree holds symbols 0 and 1: 1 (new, the 0-branch of
  // the root) costs the bit 0, then 6 plain bits. Counted once, it is the
  // heavier leaf and trades places with 0, which the bit 0 then reaches.
  auto h = harness(kLh2, BitText().bits("0 000101").bits("0 000001").field(0x3C, 8));
  h->decoded_count = 65;
  EXPECT_EQ(h->read_position(0), 64u + 5);
  EXPECT_EQ(h->read_position(0), 1u);
  EXPECT_EQ(h->decoder.tree.last_position_node, kPositionRoot + 2);
  EXPECT_EQ(h->decoder.bits.get_bits(8), 0x3Cu);
  EXPECT_EQ(tree_fault(h->decoder.tree, kPositionRoot, h->decoder.tree.last_position_node + 1u), "");
}

TEST(Lh2ReadPosition, LongMatchAddsSeveralLeavesAndTheTreeStopsAt128) {
  auto h = harness(kLh2, BitText().bits("0000 0000 0000 0000"));
  h->decoded_count = 200;  // past 64, 128 and 192: three leaves at once
  h->read_position(0);
  EXPECT_EQ(h->decoder.tree.last_position_node, kPositionRoot + 6);
  h->decoded_count = 64 * 127 + 1;
  unsigned d = h->read_position(0);
  EXPECT_LT(d, 8192u);
  const AdaptiveTree& t = h->decoder.tree;
  EXPECT_EQ(t.last_position_node, kPositionRoot + 2 * 127);
  EXPECT_EQ(t.next_growth, kNoMoreGrowth);
  EXPECT_EQ(tree_fault(t, kPositionRoot, t.last_position_node + 1u), "");
  h->decoded_count = 1000000;
  h->read_position(0);
  EXPECT_EQ(t.last_position_node, kPositionRoot + 2 * 127);
}

// Arbitrary input keeps both trees sound through many rebuilds (the code
// root reaches 0x8000 every 32768 codes, the position count likewise).
// The top entries, whenever they are not marked stale, are where a walk of
// their bits goes: an entry's node is where the walk of its first bits
// arrives, through internal nodes only, and the reading goes on from it (a
// leaf there that has since become a subtree is walked on). Every swap and
// rebuild that changes the links of those first levels marks them. Checked
// after every count of symbols drawn from a few small sets in turn, which
// swaps nodes of the first levels and rebuilds the tree.
void expect_top_is_the_walk(const AdaptiveTree& t, int count) {
  for (unsigned prefix = 0; prefix < kTopSize; ++prefix) {
    const unsigned entry = t.top[prefix];
    const unsigned depth = entry >> kTopDepthShift;
    ASSERT_LE(depth, kTopBits);
    unsigned n = kCodeRoot;
    for (unsigned d = 0; d < depth; ++d) {
      ASSERT_GT(t.node_link[n], 0) << "count " << count << ", prefix " << prefix;
      n = static_cast<unsigned>(t.node_link[n]) - ((prefix >> (kTopBits - 1 - d)) & 1);
    }
    ASSERT_EQ(entry & (kNodeSlots - 1), n) << "count " << count << ", prefix " << prefix;
    // Short of kTopBits only where the walk met a leaf when they were made;
    // never past a node that is still a leaf at kTopBits.
  }
}

TEST(AdaptiveTree, TopEntriesAreWhereTheWalkGoes) {
  auto t = std::make_unique<AdaptiveTree>();
  t->code_symbols = kLh1CodeSymbols;
  init_code_tree(*t);
  std::mt19937 random(11);
  unsigned checked = 0, stale = 0;
  for (int i = 0; i < 200000; ++i) {
    refresh_top(*t);
    const unsigned set = static_cast<unsigned>(i / 5000) % 7;
    count_code(*t, (set * 41 + random() % (2 + set * 3)) % kLh1CodeSymbols);
    if (!t->top_valid) {
      ++stale;
      continue;
    }
    ++checked;
    expect_top_is_the_walk(*t, i);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(checked, 1000u);
  EXPECT_GT(stale, 100u);
  EXPECT_EQ(tree_fault(*t, 0, 2u * t->code_symbols - 1), "");
}

TEST(AdaptiveTree, RandomInputKeepsTheTreesSound) {
  for (unsigned method : {kLh1, kLh2}) {
    SCOPED_TRACE(method);
    std::mt19937 random(method);
    std::vector<uint8_t> bytes(200000);
    for (auto& b : bytes) b = static_cast<uint8_t>(random() & (random() | 0x0F));
    auto h = std::make_unique<DecoderHarness>(method, bytes);
    for (int round = 0; round < 6; ++round) {
      ASSERT_EQ(h->decode(100000).size(), 100000u);
      const AdaptiveTree& t = h->decoder.tree;
      ASSERT_EQ(tree_fault(t, 0, 2u * t.code_symbols - 1), "");
      if (method == kLh2) {
        ASSERT_EQ(tree_fault(t, kPositionRoot, t.last_position_node + 1u), "");
      }
    }
  }
}

}  // namespace
}  // namespace kavro::lha
