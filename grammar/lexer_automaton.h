// Compiling a token set (lexer_definition.h) to one minimal deterministic
// automaton per lexical context: Thompson construction of a
// nondeterministic automaton from the rules' patterns, subset construction
// over the characters -1..65535 cut into the intervals the patterns
// distinguish, and Hopcroft's minimisation with states told apart by their
// state records. Written out by lexer_table_writer.h.
#pragma once

#include <cstdint>
#include <vector>

#include "grammar/lexer_definition.h"

namespace grammar {

// State-record flags, as the lexer runtime reads them.
enum : uint32_t {
  kLexContextMark = 0x01,  // remember this position as the end of a token with trailing context
  kLexStartOfLine = 0x02,  // the lexeme begins after the newline the match consumed
  kLexPop = 0x08,          // pop the context stack after this token
  kLexFinal = 0x10,        // the text read so far is a token
  kLexPush = 0x20,         // push context [argument] (with kLexPop: replace the top)
  kLexIgnore = 0x40,       // consume the text, deliver no lexeme
  kLexTrailing = 0x80,     // the token ends at the context mark
};

constexpr int32_t kStartOfInput = -1;  // the pseudo-character delivered before the first byte
constexpr int32_t kMaxCharacter = 65535;

struct TLexerTransition {
  int32_t low = 0;
  int32_t high = 0;
  int32_t next = 0;
};

struct TLexerState {
  int32_t token = 0;
  int32_t argument = 0;  // context pushed
  uint32_t flags = 0;
  // Ranges with low >= 0 sorted and disjoint, then the start-of-input
  // pseudo-character (low = high = -1) when it has a transition.
  std::vector<TLexerTransition> transitions;
};

// State 0 is the start state.
struct TLexerAutomaton {
  std::vector<TLexerState> states;
};

// One automaton per context, in context order. EGrammarError for a bad
// pattern, and for a rule that can match the empty text or that no input
// can ever reach (another rule of the context always wins).
std::vector<TLexerAutomaton> CompileLexer(const TLexerDefinition& definition);

}  // namespace grammar
