// LR(0) states, LALR(1) lookaheads and the action rows of lalr_builder.h.
#include "grammar/lalr_builder.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <map>

#include "grammar/definition_text.h"

namespace grammar {
namespace {

// An LR(0) item: a production index and how many of its right-side symbols are already behind the
// dot. Ordering by production and then dot lets sorted kernels serve as map keys.
struct TItem {
  int production, dot;
  bool operator<(const TItem& o) const {
    return production != o.production ? production < o.production : dot < o.dot;
  }
  bool operator==(const TItem& o) const = default;
};

// A set of terminals, one bit per terminal index.
class TTerminalSet {
 public:
  // Rounds up to whole 64-bit words, e.g. 65 terminals take two words. Union walks this set's
  // words, so both sets must be built with the same size.
  explicit TTerminalSet(size_t size = 0) : words_((size + 63) / 64) {}
  void Add(int i) { words_[i / 64] |= uint64_t{1} << (i % 64); }
  bool Has(int i) const { return (words_[i / 64] >> (i % 64)) & 1; }
  void Union(const TTerminalSet& o) {
    for (size_t w = 0; w < words_.size(); ++w) words_[w] |= o.words_[w];
  }

 private:
  std::vector<uint64_t> words_;
};

// Holds a reference to the definition, which must outlive the builder. The per-state vectors
// kernels_, transitions_ and accepts_ share one index, the state number.
class TLalrBuilder {
 public:
  // Terminals get dense bit numbers in symbol order. Example: symbols 0 and 2 terminal, 1 not,
  // give bits 0 and 1 for symbols 0 and 2, and terminals_ = {0, 2}.
  explicit TLalrBuilder(const TParserDefinition& definition) : g_(definition) {
    for (size_t s = 0; s < g_.symbols.size(); ++s) {
      if (g_.symbols[s].terminal) {
        terminal_bit_[static_cast<int>(s)] = static_cast<int>(terminals_.size());
        terminals_.push_back(static_cast<int>(s));
      }
    }
    ComputeNullable();
  }

  TParserTables Build() {
    BuildLr0();
    ComputeLookaheads();
    return MakeTables();
  }

 private:
  bool IsTerminal(int symbol) const { return g_.symbols[symbol].terminal; }

  // Fixed point: passes repeat until one changes nothing. A production with an empty right side
  // makes its left side nullable on the first pass, because all_of over nothing is true.
  void ComputeNullable() {
    nullable_.assign(g_.symbols.size(), false);
    for (bool changed = true; changed;) {
      changed = false;
      for (const TProduction& p : g_.productions) {
        if (nullable_[p.lhs]) continue;
        if (std::all_of(p.rhs.begin(), p.rhs.end(), [&](int s) { return nullable_[s]; })) {
          nullable_[p.lhs] = true;
          changed = true;
        }
      }
    }
  }

  // Items appended during the loop are visited by the same index loop, so they are closed too. The
  // added flags make each nonterminal's productions enter only once, even under left recursion.
  // The result is not sorted.
  std::vector<TItem> Closure(const std::vector<TItem>& kernel) const {
    std::vector<TItem> items = kernel;
    std::vector<bool> added(g_.symbols.size());
    for (size_t i = 0; i < items.size(); ++i) {
      const TProduction& p = g_.productions[items[i].production];
      if (items[i].dot >= static_cast<int>(p.rhs.size())) continue;
      const int next = p.rhs[items[i].dot];
      if (IsTerminal(next) || added[next]) continue;
      added[next] = true;
      for (size_t q = 0; q < g_.productions.size(); ++q) {
        if (g_.productions[q].lhs == next) items.push_back({static_cast<int>(q), 0});
      }
    }
    return items;
  }

  // The augmented start production 0 after its first symbol. A state whose closure has this item
  // with a symbol still after the dot accepts instead of shifting that symbol.
  bool IsAcceptItem(const TItem& item) const { return item.production == 0 && item.dot == 1; }

  // State 0 is the kernel {(0,0)}. States are numbered in the order they are found, and index maps
  // each sorted kernel to its number, so an equal kernel reached again reuses the same state.
  void BuildLr0() {
    std::map<std::vector<TItem>, int> index;
    kernels_.push_back({{0, 0}});
    index[kernels_[0]] = 0;
    for (size_t s = 0; s < kernels_.size(); ++s) {
      const std::vector<TItem> items = Closure(kernels_[s]);
      // Records symbols in first-seen closure order, so new states are numbered by that order
      // rather than by symbol number.
      std::vector<int> order;
      std::map<int, std::vector<TItem>> by_symbol;
      bool accepts = false;
      for (const TItem& item : items) {
        const TProduction& p = g_.productions[item.production];
        if (item.dot >= static_cast<int>(p.rhs.size())) continue;
        const int symbol = p.rhs[item.dot];
        if (IsAcceptItem(item)) accepts = true;
        if (!by_symbol.count(symbol)) order.push_back(symbol);
        by_symbol[symbol].push_back({item.production, item.dot + 1});
      }
      std::map<int, int> transitions;
      for (int symbol : order) {
        std::vector<TItem> kernel = by_symbol[symbol];
        // Sorting makes the key independent of the order in which closure produced the items.
        std::sort(kernel.begin(), kernel.end());
        auto [it, inserted] = index.emplace(kernel, static_cast<int>(kernels_.size()));
        if (inserted) kernels_.push_back(kernel);
        // The state after the end of input is made, as every LR(0) state
        // is, but never entered: the table accepts instead of shifting.
        if (symbol != g_.end_of_input) transitions[symbol] = it->second;
      }
      transitions_.push_back(std::move(transitions));
      accepts_.push_back(accepts);
    }
  }

  // Answers -1 when the state has no transition on the symbol, which is always the case for the
  // end of input.
  int Goto(int state, int symbol) const {
    const auto found = transitions_[state].find(symbol);
    return found == transitions_[state].end() ? -1 : found->second;
  }

  // Runs the digraph algorithm: F(x) = F'(x) united with F(y) for every y
  // that x relates to, in one pass over the strongly connected components.
  void Digraph(const std::vector<std::vector<int>>& relation, std::vector<TTerminalSet>& sets) const {
    // depth 0 means unvisited. While on the stack, depth is the node's stack height. INT_MAX marks
    // a finished node, so taking the min with it changes nothing. Recursion can go as deep as the
    // number of nodes.
    const size_t n = relation.size();
    std::vector<int> depth(n, 0);
    std::vector<int> stack;
    std::function<void(int)> traverse = [&](int x) {
      stack.push_back(x);
      const int d = static_cast<int>(stack.size());
      depth[x] = d;
      for (int y : relation[x]) {
        if (depth[y] == 0) traverse(y);
        depth[x] = std::min(depth[x], depth[y]);
        sets[x].Union(sets[y]);
      }
      // x is the root of its component when no successor reached lower on the stack. Every member
      // popped above it gets x's completed set.
      if (depth[x] == d) {
        for (;;) {
          const int top = stack.back();
          stack.pop_back();
          depth[top] = INT_MAX;
          if (top == x) break;
          sets[top] = sets[x];
        }
      }
    };
    for (size_t x = 0; x < n; ++x) {
      if (depth[x] == 0) traverse(static_cast<int>(x));
    }
  }

  // Nonterminal transitions are numbered by state and then by symbol, because transitions_ maps
  // iterate in ascending symbol order. That number indexes read_sets, reads, includes and follow_.
  void ComputeLookaheads() {
    // The nonterminal transitions (p, A).
    std::map<std::pair<int, int>, int> transition_index;
    std::vector<std::pair<int, int>> nt_transitions;
    for (size_t p = 0; p < transitions_.size(); ++p) {
      for (const auto& [symbol, target] : transitions_[p]) {
        if (IsTerminal(symbol)) continue;
        transition_index[{static_cast<int>(p), symbol}] = static_cast<int>(nt_transitions.size());
        nt_transitions.push_back({static_cast<int>(p), symbol});
      }
    }
    const size_t count = nt_transitions.size();
    const size_t bits = terminals_.size();
    std::vector<TTerminalSet> read_sets(count, TTerminalSet(bits));
    std::vector<std::vector<int>> reads(count), includes(count);
    for (size_t i = 0; i < count; ++i) {
      // Direct reads: the terminals shiftable from the transition's target r, plus the end of
      // input when r accepts. reads links to the nullable nonterminal transitions out of r, whose
      // reads pass through.
      const int r = Goto(nt_transitions[i].first, nt_transitions[i].second);
      for (const auto& [symbol, target] : transitions_[r]) {
        if (IsTerminal(symbol)) {
          read_sets[i].Add(terminal_bit_.at(symbol));
        } else if (nullable_[symbol]) {
          reads[i].push_back(transition_index.at({r, symbol}));
        }
      }
      if (accepts_[r]) read_sets[i].Add(terminal_bit_.at(g_.end_of_input));
    }
    Digraph(reads, read_sets);

    // includes and lookback.
    for (size_t i = 0; i < count; ++i) {
      // For each production A -> w from state p, walk w through the automaton. At each nonterminal
      // B whose remaining suffix is nullable, (state, B) includes (p, A). The state reached after
      // w is where that production is reduced, which gives the lookback entry.
      const auto [from, lhs] = nt_transitions[i];
      for (size_t q = 0; q < g_.productions.size(); ++q) {
        const TProduction& production = g_.productions[q];
        if (production.lhs != lhs) continue;
        int state = from;
        for (size_t k = 0; k < production.rhs.size(); ++k) {
          const int symbol = production.rhs[k];
          if (!IsTerminal(symbol)) {
            const bool rest_nullable = std::all_of(production.rhs.begin() + static_cast<long>(k) + 1,
                                                   production.rhs.end(), [&](int s) { return nullable_[s]; });
            if (rest_nullable) includes[transition_index.at({state, symbol})].push_back(static_cast<int>(i));
          }
          state = Goto(state, symbol);
        }
        lookback_[{state, static_cast<int>(q)}].push_back(static_cast<int>(i));
      }
    }
    // Follow starts as the closed read sets and is then closed over includes.
    follow_ = read_sets;
    Digraph(includes, follow_);
  }

  // The union of Follow over the production's lookback transitions. With no lookback entry the set
  // is empty, and the reduce gets no action in that state.
  TTerminalSet Lookahead(int state, int production) const {
    TTerminalSet set(terminals_.size());
    const auto found = lookback_.find({state, production});
    if (found != lookback_.end()) {
      for (int t : found->second) set.Union(follow_[t]);
    }
    return set;
  }

  std::string Describe(int state, int terminal, const std::vector<std::string>& actions) const {
    std::string text = "state " + std::to_string(state) + ", on " + g_.symbols[terminal].name + ":";
    for (const std::string& action : actions) text += " " + action;
    return text;
  }

  TParserTables MakeTables() {
    TParserTables tables;
    for (const TProduction& p : g_.productions) {
      // One shape per production, in production order, so a reduce's production number indexes
      // this list.
      tables.productions.push_back({static_cast<uint32_t>(p.rhs.size()), g_.symbols[p.lhs].code});
    }
    std::vector<std::string> unresolved;
    for (size_t s = 0; s < kernels_.size(); ++s) {
      const int state = static_cast<int>(s);
      // Per terminal: the shift target (or -1), the reduces.
      std::map<int, int> shifts;
      std::map<int, std::vector<int>> reduces;
      TParserTableState row;
      for (const auto& [symbol, target] : transitions_[s]) {
        if (!IsTerminal(symbol)) {
          row.gotos.push_back({g_.symbols[symbol].code, target});
        } else {
          shifts[symbol] = target;
        }
      }
      for (const TItem& item : Closure(kernels_[s])) {
        // Production 0 is never reduced: its role ends in the accept entry.
        if (item.production == 0 ||
            item.dot != static_cast<int>(g_.productions[item.production].rhs.size())) {
          continue;
        }
        const TTerminalSet lookahead = Lookahead(state, item.production);
        for (size_t b = 0; b < terminals_.size(); ++b) {
          if (lookahead.Has(static_cast<int>(b))) reduces[terminals_[b]].push_back(item.production);
        }
      }
      std::map<int, TTerminalEntry> entries;
      for (const auto& [terminal, target] : shifts) {
        entries[terminal] = {g_.symbols[terminal].code, TParserActionKind::kShift, target, false};
      }
      if (accepts_[s]) {
        entries[g_.end_of_input] = {kEndOfInputCode, TParserActionKind::kAccept, 0, false};
      }
      for (const auto& [terminal, productions] : reduces) {
        const TGrammarSymbol& token = g_.symbols[terminal];
        // Reduce/reduce conflicts are never settled by precedence; they are all collected, and the
        // loop goes on so every conflict is reported.
        if (productions.size() > 1) {
          std::vector<std::string> actions;
          for (int p : productions) actions.push_back("reduce " + std::to_string(p));
          unresolved.push_back(Describe(state, terminal, actions));
          continue;
        }
        const int production = productions[0];
        const TTerminalEntry reduce{token.code, TParserActionKind::kReduce, production, false};
        const auto existing = entries.find(terminal);
        if (existing == entries.end()) {
          entries[terminal] = reduce;
          continue;
        }
        // An accept on the end of input competing with a reduce is also left unsettled.
        if (existing->second.kind == TParserActionKind::kAccept) {
          unresolved.push_back(Describe(state, terminal, {"accept", "reduce " + std::to_string(production)}));
          continue;
        }
        // Shift/reduce: precedence of the production against the token's.
        const int production_precedence = ProductionPrecedence(production);
        // Level 0 means no precedence: no %prec symbol and no terminal on the right side, or a
        // terminal given no level.
        if (production_precedence == 0 || token.precedence == 0) {
          unresolved.push_back(Describe(state, terminal,
                                        {"shift " + std::to_string(existing->second.argument),
                                         "reduce " + std::to_string(production)}));
          continue;
        }
        // Counted even when the shift is the one kept.
        ++tables.conflicts_resolved;
        // Example: production E -> E + E at the level of "+" (1), token "*" at 2: 1 < 2 keeps the
        // shift. Token "+" itself, equal level and left-associative: reduce. Equal level and
        // non-associative: the entry is removed, so neither action applies. Right-associative at
        // equal level keeps the shift.
        if (production_precedence > token.precedence ||
            (production_precedence == token.precedence && token.associativity == TAssociativity::kLeft)) {
          entries[terminal] = reduce;
        } else if (production_precedence == token.precedence &&
                   token.associativity == TAssociativity::kNonAssoc) {
          entries.erase(terminal);
        }
      }
      for (auto& [terminal, entry] : entries) {
        // A shift on the error token becomes the row's error state rather than a terminal entry.
        // Other actions on the error token stay in the terminal list.
        if (terminal == g_.error_token && entry.kind == TParserActionKind::kShift) {
          row.error_state = entry.argument;
          continue;
        }
        entry.sync = g_.symbols[terminal].sync;
        row.terminals.push_back(entry);
      }
      // Maps the error token below every code and the end of input above every code, giving the
      // order the table header describes.
      auto order = [](int32_t code) {
        return code == kErrorTokenCode ? INT32_MIN : code == kEndOfInputCode ? INT32_MAX : code;
      };
      std::sort(
          row.terminals.begin(), row.terminals.end(),
          [&](const TTerminalEntry& a, const TTerminalEntry& b) { return order(a.code) < order(b.code); });
      std::sort(row.gotos.begin(), row.gotos.end(),
                [](const TGotoEntry& a, const TGotoEntry& b) { return a.code < b.code; });
      tables.states.push_back(std::move(row));
    }
    // The throw comes only after every state is built, so the message lists all conflicts at once.
    if (!unresolved.empty()) {
      std::string message =
          std::to_string(unresolved.size()) + " conflict(s) that precedence does not settle:";
      for (const std::string& line : unresolved) message += "\n  " + line;
      throw EGrammarError(g_.file_name + ": " + message);
    }
    return tables;
  }

  // The %prec terminal's level, else that of the last terminal of the right side.
  int ProductionPrecedence(int production) const {
    const TProduction& p = g_.productions[production];
    // A %prec symbol wins even when its level is 0.
    if (p.precedence_symbol >= 0) return g_.symbols[p.precedence_symbol].precedence;
    for (auto it = p.rhs.rbegin(); it != p.rhs.rend(); ++it) {
      if (IsTerminal(*it)) return g_.symbols[*it].precedence;
    }
    return 0;
  }

  const TParserDefinition& g_;
  std::vector<int> terminals_;       // terminal bit -> symbol index
  std::map<int, int> terminal_bit_;  // symbol index -> terminal bit
  std::vector<bool> nullable_;
  std::vector<std::vector<TItem>> kernels_;
  std::vector<std::map<int, int>> transitions_;
  std::vector<bool> accepts_;
  // Keyed by the state where the reduce happens and the production; the values index follow_.
  std::map<std::pair<int, int>, std::vector<int>> lookback_;  // (state, production) -> transitions
  std::vector<TTerminalSet> follow_;
};

}  // namespace

TParserTables BuildLalrTables(const TParserDefinition& definition) {
  return TLalrBuilder(definition).Build();
}

}  // namespace grammar
