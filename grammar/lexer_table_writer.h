// Writes compiled lexical contexts (lexer_automaton.h) as a lexer table
// file, the format the lexer runtime loads (qvl/lex_table.h reads it).
//
// Layout, little-endian:
//   file header, 36 bytes: u32 number of expression lists; "XLSS"; zeros.
//   then one block per list, back to back:
//     header, 88 bytes = 22 u32: [0] "XLSS", [1] block size (header
//       included), [10] state count, [11] block size again, [12] offset of
//       the state-row offset table, [13] offset of the state-record table
//       (offsets from the block start); the other words zero.
//     state-row offset table: u32 per state (here right after the header).
//     state-record table: 28 bytes per state: i32 token, i32 list argument,
//       u32 flags, four zero i32.
//     transition rows: u32 count n, then n triples (i32 low, i32 high,
//       i32 next state); ranges with low >= 0 sorted and disjoint, the
//       start-of-input pseudo-character (-1, -1) last.
#pragma once

#include <cstdint>
#include <vector>

#include "grammar/lexer_automaton.h"

namespace grammar {

std::vector<uint8_t> WriteLexerTable(const std::vector<TLexerAutomaton>& automata);

}  // namespace grammar
