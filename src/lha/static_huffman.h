// Static Huffman codes sent in blocks: the lookup-table builder and tables
// shared by -lh1- and -lh3- .. -lh7-, and the decoder of -lh4- .. -lh7-.
#pragma once

#include <cstdint>

#include "lha/bit_reader.h"

namespace kavro::lha {

struct Decoder;
struct DecodeMethod;

constexpr unsigned kCodeSymbols = 510;       // -lh4- .. -lh7- literal-or-length alphabet
constexpr unsigned kCodeLookupBits = 12;
constexpr unsigned kCodeLookupSize = 1u << kCodeLookupBits;  // 4096
// The fast entries: half the bytes of the 12-bit lookup's lengths that
// they replace, and wide enough for the common codes and two short
// literals (10 bits take more to make per block than they save).
constexpr unsigned kFastCodeBits = 9;
constexpr unsigned kFastCodeSize = 1u << kFastCodeBits;  // 512
static_assert(kFastCodeBits <= kCodeLookupBits && kFastCodeSize * sizeof(uint32_t) <= kCodeLookupSize / 2);
// A fast entry: bits consumed in bits 0..7; for literals the first one's
// length in bits 11..15, its byte in 16..23 and, with kFastTwoLiterals, the
// second one's in 24..31; for a match code its symbol in 16..31. A code
// longer than kFastCodeBits (or a tree node) has the kFastSlow entry, which
// consumes nothing: the 12-bit lookup decides.
constexpr uint32_t kFastLengthMask = 0xFF;
constexpr uint32_t kFastTwoLiterals = 1u << 8;
constexpr uint32_t kFastMatch = 1u << 9;
constexpr uint32_t kFastSlow = 1u << 10;
constexpr unsigned kFastFirstLengthShift = 11;
constexpr unsigned kFastSymbolShift = 16;
constexpr unsigned kAuxSymbols = 128;        // largest auxiliary alphabet (-lh3- positions)
constexpr unsigned kAuxLookupBits = 8;
constexpr unsigned kAuxLookupSize = 1u << kAuxLookupBits;    // 256
constexpr unsigned kTreeNodes = 1020;        // branch array entries, numbered from 0
constexpr unsigned kMaxCodeLength = 16;
constexpr unsigned kLengthCodeSymbols = 19;  // code-length code: 0..2 zero runs, 3..18 lengths
constexpr unsigned kPositionSymbols = 14;    // -lh4-/-lh5- position code: bit length of the distance
constexpr unsigned kLh6PositionSymbols = 16;
constexpr unsigned kLh7PositionSymbols = 17;
constexpr unsigned kFirstLengthSymbol = 3;   // code-length symbol of length 1
constexpr unsigned kMatchCodeBase = 256;     // first literal-or-length code that is a match

// The tables of one static code pair. Every value stored in a lookup or
// branch array is a symbol below the alphabet of its table or a tree node
// below kTreeNodes; every length of a built table's alphabet is at most
// kMaxCodeLength. The decoders rely on both.
struct StaticTables {
  uint8_t code_lengths[kCodeSymbols] = {};
  uint16_t code_lookup[kCodeLookupSize] = {};
  // The -lh4- .. -lh7- fast loop's entries over the first kFastCodeBits
  // bits (see build_fast_codes): what a code gives and how many bits it
  // takes, in one load.
  uint32_t code_fast[kFastCodeSize] = {};
  uint8_t aux_lengths[kAuxSymbols] = {};
  uint16_t aux_lookup[kAuxLookupSize] = {};
  // The -lh4- .. -lh7- fast loop's position entries over aux_lookup (see
  // build_fast_positions): the position symbol in the high byte, its code
  // and extra bits together in the low one.
  uint16_t position_fast[kAuxLookupSize] = {};
  uint16_t branch_zero[kTreeNodes] = {};
  uint16_t branch_one[kTreeNodes] = {};
};

// Which pair of arrays a build uses: code_lengths/code_lookup (12-bit
// lookup) or aux_lengths/aux_lookup (8-bit lookup).
enum class Lookup { kCode, kAux };

// Builds the canonical code of lengths[0 .. symbol_count - 1] into the
// lookup table and the branch arrays. Lengths that are no prefix code (a
// length above 16, more codes than the code space holds, no symbol at all)
// are corrupt input: the table then becomes the one-symbol code of symbol 0,
// which costs no bits, and the result is false. symbol_count is cut to the
// size of the lengths array.
bool build_lookup(StaticTables& tables, Lookup table, unsigned symbol_count);

// A table of one symbol with a code of no bits. A value outside the
// alphabet is corrupt input and gives symbol 0 instead (result false).
bool set_single_symbol(StaticTables& tables, Lookup table, unsigned symbol_count, unsigned value);

// The longer codes of decode_symbol: follows the branch arrays with the
// bits after the looked-up ones. Never leaves the arrays and always returns
// a symbol below the alphabet (0 should a walk end on a node).
unsigned decode_long_symbol(BitReader& bits, const StaticTables& tables, unsigned node,
                            unsigned width, unsigned alphabet);
// The walk of decode_long_symbol over rest, the bits after the looked-up
// ones (first bit in bit 31); used counts the bits taken, the looked-up
// ones included.
unsigned walk_long_code(const StaticTables& tables, uint32_t rest, unsigned node, unsigned width,
                        unsigned alphabet, unsigned& used);

// Makes code_fast from code_lookup and code_lengths, once they are built.
void build_fast_codes(StaticTables& tables);
// Makes position_fast from aux_lookup and aux_lengths, once they are built
// for a position code of position_symbols symbols.
void build_fast_positions(StaticTables& tables, unsigned position_symbols);
constexpr uint16_t kFastPositionSlow = 0xFFFF;  // a longer code: the walk decides

// One symbol of a table built by build_lookup: looked up by the next Width
// bits; exactly the symbol's code length is consumed.
template <unsigned Width>
inline unsigned decode_symbol(BitReader& bits, const StaticTables& tables, const uint16_t* lookup,
                              const uint8_t* lengths, unsigned alphabet) {
  static_assert(Width == kCodeLookupBits || Width == kAuxLookupBits);
  unsigned symbol = lookup[bits.peek_bits(Width)];
  if (symbol < alphabet) {
    bits.fill_bits(lengths[symbol]);
    return symbol;
  }
  // A copy walks the long code, so that the caller's reader does not have
  // its address taken and can stay in registers.
  BitReader walk = bits;
  symbol = decode_long_symbol(walk, tables, symbol, Width, alphabet);
  bits = walk;
  return symbol;
}

// Block header parts, shared with the tests that craft headers.
void read_aux_lengths(Decoder& decoder, unsigned symbol_count, unsigned field_width,
                      bool zero_run_after_third);
void read_code_lengths(Decoder& decoder);

extern const DecodeMethod lh4_method;
extern const DecodeMethod lh5_method;
extern const DecodeMethod lh6_method;
extern const DecodeMethod lh7_method;

}  // namespace kavro::lha
