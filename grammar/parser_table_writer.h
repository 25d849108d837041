// Writes LALR(1) tables (lalr_builder.h) as a parse table file, the format
// the parser runtime loads (qvl/yacc_table.h reads it).
//
// Layout, little-endian, offsets from the start of the file:
//   0   "CYSS"
//   4   u16 production count
//   6   u16 conflict-list count (always 0: conflicts are settled or fail
//       the build, so no lookahead automata are written)
//   8   u32 state count
//   12  u32 offset of the first state row
//   16  u32 offset of the production table
//   20  u32 row offset per state
//   then the production table: per production u32 right-side length,
//       u32 left-side code (production 0: length 2, left side 0)
//   then the rows in state order: u32 flags, u32 goto count G, u32
//       terminal count T, T terminal entries, G goto entries, the error
//       entry when flag 2 is set; each entry u32 action, i32 symbol.
// Row flags: 1 some terminal entries are synchronisation tokens, 2 the row
// has an error entry, 4 every terminal entry is a synchronisation token.
// Action word: argument in bits 0..26; 0x40000000 shift (argument: next
// state), 0x20000000 reduce (argument: production), 0x10000000 accept;
// bit 31 marks a synchronisation token. Goto entries hold the plain next
// state; the error entry is a shift to the state entered after an error,
// with symbol -2.
#pragma once

#include <cstdint>
#include <vector>

#include "grammar/lalr_builder.h"

namespace grammar {

std::vector<uint8_t> WriteParserTable(const TParserTables& tables);

}  // namespace grammar
