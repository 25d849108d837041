// LALR(1) parse tables from a grammar (parser_definition.h): the LR(0)
// automaton, then lookaheads by DeRemer and Pennello's relations (direct
// reads, reads, includes, lookback, each closed with the digraph
// algorithm), then actions with shift/reduce conflicts settled by
// precedence and associativity. A conflict that precedence does not settle
// fails the build with a description of each one. Written out by
// parser_table_writer.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "grammar/parser_definition.h"

namespace grammar {

enum class TParserActionKind { kShift, kReduce, kAccept };

struct TTerminalEntry {
  int32_t code = 0;
  TParserActionKind kind = TParserActionKind::kShift;
  int32_t argument = 0;  // next state or production
  bool sync = false;
};

struct TGotoEntry {
  int32_t code = 0;
  int32_t state = 0;
};

// Terminal entries: the error token first, then ascending codes, the end of
// input last. A shift on the error token is not a terminal entry but the
// state's error entry.
struct TParserTableState {
  std::vector<TTerminalEntry> terminals;
  std::vector<TGotoEntry> gotos;  // ascending codes
  int32_t error_state = -1;       // -1: no error entry
};

struct TParserTables {
  struct TProductionShape {
    uint32_t length = 0;
    int32_t lhs_code = 0;
  };
  std::vector<TProductionShape> productions;
  std::vector<TParserTableState> states;  // state 0 is the start state
  int conflicts_resolved = 0;             // by precedence and associativity
};

TParserTables BuildLalrTables(const TParserDefinition& definition);

}  // namespace grammar
