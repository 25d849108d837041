// Patterns to automata: a recursive-descent reader builds the
// nondeterministic automaton fragment by fragment, the subset construction
// makes it deterministic, Hopcroft's refinement makes it minimal.
#include "grammar/lexer_automaton.h"

#include <algorithm>
#include <map>
#include <set>

#include "grammar/definition_text.h"

namespace grammar {
namespace {

// Both ends are inclusive.
struct TCharRange {
  int32_t low, high;
};
using TCharSet = std::vector<TCharRange>;

// Sorted, disjoint, adjacent ranges joined.
TCharSet Normalise(TCharSet set) {
  std::sort(set.begin(), set.end(), [](const TCharRange& a, const TCharRange& b) { return a.low < b.low; });
  TCharSet out;
  for (const TCharRange& range : set) {
    if (!out.empty() && range.low <= out.back().high + 1) {
      out.back().high = std::max(out.back().high, range.high);
    } else {
      out.push_back(range);
    }
  }
  return out;
}

// Complement within 0..kMaxCharacter (never the start-of-input pseudo-character).
TCharSet Complement(const TCharSet& set) {
  // Starting at 0 keeps the negative start-of-input value out of every complement. Example: {'\n'}
  // (10) gives {0,9} and {11,kMaxCharacter}.
  TCharSet out;
  int32_t next = 0;
  for (const TCharRange& range : Normalise(set)) {
    if (range.low > next) out.push_back({next, range.low - 1});
    next = std::max(next, range.high + 1);
  }
  if (next <= kMaxCharacter) out.push_back({next, kMaxCharacter});
  return out;
}

struct TNfaEdge {
  // Because an empty set means epsilon, a character edge must never carry an empty set; ReadClass
  // rejects empty classes before they get here.
  TCharSet set;  // empty: an epsilon edge
  int target;
};

struct TNfaState {
  std::vector<TNfaEdge> edges;
  // The rule index, set on the end state of that rule's body.
  int accept_rule = -1;
  // Set on the end of the leading part r of a trailing-context rule r/s.
  bool context_mark = false;
};

// One entry and one exit state. Every combinator below links fragments only through epsilon edges
// from an exit or into an entry.
struct TFragment {
  int start, end;
};

class TNfaBuilder {
 public:
  std::vector<TNfaState> states;

  // Returns an index, not a reference: states may reallocate while a pattern is built.
  int NewState() {
    states.push_back({});
    return static_cast<int>(states.size()) - 1;
  }
  void Epsilon(int from, int to) { states[from].edges.push_back({{}, to}); }
  TFragment Set(const TCharSet& set) {
    const int start = NewState(), end = NewState();
    states[start].edges.push_back({Normalise(set), end});
    return {start, end};
  }
  TFragment Empty() {
    const int start = NewState(), end = NewState();
    Epsilon(start, end);
    return {start, end};
  }
  TFragment Concat(TFragment a, TFragment b) {
    Epsilon(a.end, b.start);
    return {a.start, b.end};
  }
  TFragment Alternate(TFragment a, TFragment b) {
    const int start = NewState(), end = NewState();
    Epsilon(start, a.start);
    Epsilon(start, b.start);
    Epsilon(a.end, end);
    Epsilon(b.end, end);
    return {start, end};
  }
  // '*' gets both the skip and the loop, '+' only the loop, '?' only the skip. The fresh outer
  // states keep the loop and the skip from touching the fragments around it.
  TFragment Repeat(TFragment a, char op) {
    const int start = NewState(), end = NewState();
    Epsilon(start, a.start);
    Epsilon(a.end, end);
    if (op != '+') Epsilon(start, end);
    if (op != '?') Epsilon(a.end, a.start);
    return {start, end};
  }
};

// Reads one pattern into fragments of the builder.
class TPatternReader {
 public:
  // The pattern text is copied into text_ on each ReadRule; the definition, rule and builder are
  // held by reference and must outlive the reader.
  TPatternReader(const TLexerDefinition& definition, const TLexerRule& rule, TNfaBuilder& nfa)
      : definition_(definition), rule_(rule), nfa_(nfa) {}

  // The whole rule: ^? r (/ s)?; marks the end of r when s is present.
  TFragment ReadRule(bool& start_of_line, bool& trailing) {
    text_ = rule_.pattern;
    at_ = 0;
    SkipBlanks();
    start_of_line = Peek() == '^';
    if (start_of_line) ++at_;
    TFragment body = ReadAlternation(0);
    trailing = false;
    if (Peek() == '/') {
      ++at_;
      trailing = true;
      // Marked before the context is concatenated, so every automaton state that holds this end of
      // r carries the mark.
      nfa_.states[body.end].context_mark = true;
      body = nfa_.Concat(body, ReadAlternation(0));
    }
    // Anything left is an error. Example: a stray ')' stops the concatenation reader and lands
    // here.
    if (at_ < text_.size()) Fail("unexpected '" + std::string(1, text_[at_]) + "'");
    // The line-start prefix matches a newline or the start-of-input pseudo-character, and it
    // becomes part of the matched text.
    if (start_of_line) {
      const TFragment line_start =
          nfa_.Alternate(nfa_.Set({{'\n', '\n'}}), nfa_.Set({{kStartOfInput, kStartOfInput}}));
      body = nfa_.Concat(line_start, body);
    }
    return body;
  }

 private:
  // Bounds nested {name} references, so a definition that refers to itself fails here instead of
  // recursing without end.
  static constexpr int kMaxDefinitionDepth = 32;

  [[noreturn]] void Fail(const std::string& message) const {
    throw EGrammarError(definition_.file_name, rule_.line, message + " in pattern: " + rule_.pattern);
  }
  void SkipBlanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
  }
  // Blanks are skipped everywhere outside literals and classes, so they carry no meaning there.
  // The end of text reads as '\0', which ends a concatenation.
  char Peek() {
    SkipBlanks();
    return at_ < text_.size() ? text_[at_] : '\0';
  }

  TFragment ReadAlternation(int depth) {
    TFragment result = ReadConcatenation(depth);
    while (Peek() == '|') {
      ++at_;
      result = nfa_.Alternate(result, ReadConcatenation(depth));
    }
    return result;
  }

  TFragment ReadConcatenation(int depth) {
    bool any = false;
    TFragment result{};
    for (;;) {
      const char c = Peek();
      // Stopping at '/' lets ReadRule take the trailing context. A '/' inside parentheses
      // therefore ends up reported as a missing ')'.
      if (c == '\0' || c == '|' || c == ')' || c == '/') break;
      TFragment item = ReadRepetition(depth);
      result = any ? nfa_.Concat(result, item) : item;
      any = true;
    }
    if (!any) Fail("empty alternative");
    return result;
  }

  TFragment ReadRepetition(int depth) {
    TFragment item = ReadAtom(depth);
    // Postfix operators stack: "a*?" wraps the fragment twice.
    for (char c = Peek(); c == '*' || c == '+' || c == '?'; c = Peek()) {
      ++at_;
      item = nfa_.Repeat(item, c);
    }
    return item;
  }

  // One character of a literal or a class, escapes decoded.
  int32_t ReadCharacter() {
    if (at_ >= text_.size()) Fail("unexpected end");
    const unsigned char c = static_cast<unsigned char>(text_[at_++]);
    if (c != '\\') return c;
    if (at_ >= text_.size()) Fail("unexpected end after \\");
    const char e = text_[at_++];
    switch (e) {
      case 'n': return '\n';
      case 'r': return '\r';
      case 't': return '\t';
      case 'x': {
        if (at_ + 2 > text_.size()) Fail("\\x needs two hexadecimal digits");
        const std::string hex = text_.substr(at_, 2);
        if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) Fail("bad \\x escape");
        at_ += 2;
        // Example: "\x41" takes the digits "41" and gives 65.
        return static_cast<int32_t>(std::stoi(hex, nullptr, 16));
      }
      default: return static_cast<unsigned char>(e);
    }
  }

  // Characters are taken raw without skipping blanks, so spaces inside the quotes are matched.
  TFragment ReadLiteral(bool any_case) {
    ++at_;  // the opening quote
    bool any = false;
    TFragment result{};
    while (at_ < text_.size() && text_[at_] != '"') {
      const int32_t c = ReadCharacter();
      TCharSet set{{c, c}};
      // Case folding covers only the ASCII letters: 'a' (97) adds 'A' (65), 'Z' (90) adds 'z'
      // (122).
      if (any_case && c >= 'a' && c <= 'z') set.push_back({c - 32, c - 32});
      if (any_case && c >= 'A' && c <= 'Z') set.push_back({c + 32, c + 32});
      const TFragment item = nfa_.Set(set);
      result = any ? nfa_.Concat(result, item) : item;
      any = true;
    }
    if (at_ >= text_.size()) Fail("unterminated literal");
    ++at_;
    if (!any) Fail("empty literal");
    return result;
  }

  TFragment ReadClass() {
    ++at_;  // [
    const bool negated = at_ < text_.size() && text_[at_] == '^';
    if (negated) ++at_;
    TCharSet set;
    while (at_ < text_.size() && text_[at_] != ']') {
      const int32_t low = ReadCharacter();
      int32_t high = low;
      // A '-' right before ']' is taken as a plain character: "[a-]" holds 'a' and '-'.
      if (at_ + 1 < text_.size() && text_[at_] == '-' && text_[at_ + 1] != ']') {
        ++at_;
        high = ReadCharacter();
        if (high < low) Fail("reversed range in class");
      }
      set.push_back({low, high});
    }
    if (at_ >= text_.size()) Fail("unterminated class");
    ++at_;
    if (negated) set = Complement(set);
    // Fails for "[]" and for a negated class whose complement is empty.
    if (set.empty()) Fail("empty class");
    return nfa_.Set(set);
  }

  TFragment ReadAtom(int depth) {
    const char c = Peek();
    if (c == '(') {
      ++at_;
      TFragment inner = ReadAlternation(depth);
      if (Peek() != ')') Fail("missing ')'");
      ++at_;
      return inner;
    }
    if (c == '"') return ReadLiteral(false);
    // An 'i' directly before a quote makes the literal case-insensitive. Any other 'i' reaches the
    // final failure, since bare characters are not atoms.
    if (c == 'i' && at_ + 1 < text_.size() && text_[at_ + 1] == '"') {
      ++at_;
      return ReadLiteral(true);
    }
    if (c == '[') return ReadClass();
    if (c == '.') {
      ++at_;
      // Any character but the newline, and never the start-of-input pseudo-character.
      return nfa_.Set(Complement({{'\n', '\n'}}));
    }
    if (text_.compare(at_, 7, "<<SOI>>") == 0) {
      at_ += 7;
      return nfa_.Set({{kStartOfInput, kStartOfInput}});
    }
    // The referenced definition is parsed as a complete alternation in its own text, and then the
    // outer position is restored past the brace. Each reference builds fresh automaton states, so
    // a definition used twice is copied twice. Blanks inside the braces are part of the name.
    if (c == '{') {
      const size_t close = text_.find('}', at_);
      if (close == std::string::npos) Fail("missing '}'");
      const std::string name = text_.substr(at_ + 1, close - at_ - 1);
      const auto found = definition_.definitions.find(name);
      if (found == definition_.definitions.end()) Fail("unknown definition {" + name + "}");
      if (depth >= kMaxDefinitionDepth) Fail("definitions nested too deep (a cycle?)");
      // Read the definition's text in place of the reference.
      const std::string saved_text = text_;
      const size_t saved_at = close + 1;
      text_ = found->second;
      at_ = 0;
      TFragment inner = ReadAlternation(depth + 1);
      if (at_ < text_.size()) Fail("unexpected text in {" + name + "}");
      text_ = saved_text;
      at_ = saved_at;
      return inner;
    }
    Fail(std::string("unexpected '") + c + "'");
  }

  const TLexerDefinition& definition_;
  const TLexerRule& rule_;
  TNfaBuilder& nfa_;
  std::string text_;
  size_t at_ = 0;
};

struct TRuleShape {
  bool start_of_line = false;
  bool trailing = false;
};

// The elementary intervals: -1 alone, then 0..kMaxCharacter cut at every
// boundary any edge has.
std::vector<TCharRange> ElementaryIntervals(const std::vector<TNfaState>& nfa) {
  // Example: edges 'a'..'z' (97..122) and 'x' (120) give cuts 0, 97, 120, 121, 123,
  // kMaxCharacter+1. The intervals are then [-1], [0,96], [97,119], [120], [121,122] and
  // [123,kMaxCharacter]. Every edge set is a union of whole intervals.
  std::set<int32_t> cuts{0, kMaxCharacter + 1};
  for (const TNfaState& state : nfa) {
    for (const TNfaEdge& edge : state.edges) {
      for (const TCharRange& range : edge.set) {
        // Only start-of-input is negative, and it already has interval 0 of its own.
        if (range.low < 0) continue;
        cuts.insert(range.low);
        cuts.insert(range.high + 1);
      }
    }
  }
  std::vector<TCharRange> intervals{{kStartOfInput, kStartOfInput}};
  for (auto it = cuts.begin(); std::next(it) != cuts.end(); ++it)
    intervals.push_back({*it, *std::next(it) - 1});
  return intervals;
}

struct TDfa {
  std::vector<std::vector<int>> next;  // [state][interval], -1 for none
  std::vector<int> accept_rule;        // -1: not final
  std::vector<bool> context_mark;
};

// Epsilon closure. Sorted so that equal sets give equal map keys.
std::vector<int> Closure(const std::vector<TNfaState>& nfa, std::vector<int> set) {
  std::vector<bool> seen(nfa.size());
  for (int s : set) seen[s] = true;
  for (size_t i = 0; i < set.size(); ++i) {
    for (const TNfaEdge& edge : nfa[set[i]].edges) {
      if (edge.set.empty() && !seen[edge.target]) {
        seen[edge.target] = true;
        set.push_back(edge.target);
      }
    }
  }
  std::sort(set.begin(), set.end());
  return set;
}

TDfa SubsetConstruction(const std::vector<TNfaState>& nfa, int start,
                        const std::vector<TCharRange>& intervals) {
  // Which intervals each edge covers.
  auto interval_of = [&](int32_t c) {
    // The last interval whose low is at most c. Edge bounds are cut points, so range.low starts an
    // interval and range.high ends one; -1 maps to interval 0.
    return static_cast<int>(std::upper_bound(intervals.begin(), intervals.end(), c,
                                             [](int32_t v, const TCharRange& r) { return v < r.low; }) -
                            intervals.begin() - 1);
  };
  TDfa dfa;
  std::map<std::vector<int>, int> index;
  std::vector<std::vector<int>> sets{Closure(nfa, {start})};
  index[sets[0]] = 0;
  for (size_t s = 0; s < sets.size(); ++s) {
    std::vector<std::vector<int>> targets(intervals.size());
    int accept = -1;
    bool mark = false;
    for (int n : sets[s]) {
      const TNfaState& state = nfa[n];
      // Of several rules accepting in one state, the lowest index, the earliest rule, wins.
      if (state.accept_rule >= 0 && (accept < 0 || state.accept_rule < accept)) accept = state.accept_rule;
      mark = mark || state.context_mark;
      for (const TNfaEdge& edge : state.edges) {
        for (const TCharRange& range : edge.set) {
          for (int k = interval_of(range.low); k <= interval_of(range.high); ++k)
            targets[k].push_back(edge.target);
        }
      }
    }
    dfa.accept_rule.push_back(accept);
    dfa.context_mark.push_back(mark);
    std::vector<int> row(intervals.size(), -1);
    for (size_t k = 0; k < intervals.size(); ++k) {
      if (targets[k].empty()) continue;
      std::vector<int> closed = Closure(nfa, targets[k]);
      auto [it, inserted] = index.emplace(closed, static_cast<int>(sets.size()));
      if (inserted) sets.push_back(std::move(closed));
      row[k] = it->second;
    }
    dfa.next.push_back(std::move(row));
  }
  return dfa;
}

// Hopcroft's partition refinement over the completed automaton (a dead
// state added for missing transitions). Answers the block of each state.
std::vector<int> Minimise(const TDfa& dfa, const std::vector<TLexerState>& records) {
  // The extra state n is a dead state that every missing transition goes to, which makes the
  // automaton complete for the refinement.
  const int n = static_cast<int>(dfa.next.size());
  const int dead = n;
  const size_t symbols = dfa.next.empty() ? 0 : dfa.next[0].size();
  auto target = [&](int s, size_t k) { return s == dead || dfa.next[s][k] < 0 ? dead : dfa.next[s][k]; };
  // Predecessors per symbol.
  std::vector<std::vector<std::vector<int>>> preds(symbols, std::vector<std::vector<int>>(n + 1));
  for (int s = 0; s <= n; ++s) {
    for (size_t k = 0; k < symbols; ++k) preds[k][target(s, k)].push_back(s);
  }
  // Initial blocks: equal records (and the dead state alone).
  std::vector<int> block(n + 1);
  // States start together only when their whole records match: token, argument and flags. The dead
  // state starts alone, and since blocks only split, no real state ever joins it.
  std::map<std::tuple<int32_t, int32_t, uint32_t>, int> by_record;
  std::vector<std::vector<int>> blocks;
  for (int s = 0; s < n; ++s) {
    const TLexerState& r = records[s];
    auto [it, inserted] = by_record.emplace(std::make_tuple(r.token, r.argument, r.flags), blocks.size());
    if (inserted) blocks.emplace_back();
    block[s] = it->second;
    blocks[it->second].push_back(s);
  }
  block[dead] = static_cast<int>(blocks.size());
  blocks.push_back({dead});
  std::vector<int> work;
  // Every initial block starts as a splitter.
  std::vector<bool> in_work(blocks.size(), true);
  for (size_t b = 0; b < blocks.size(); ++b) work.push_back(static_cast<int>(b));
  std::vector<bool> in_x(n + 1);
  while (!work.empty()) {
    const int splitter = work.back();
    work.pop_back();
    in_work[splitter] = false;
    const std::vector<int> members = blocks[splitter];
    for (size_t k = 0; k < symbols; ++k) {
      std::vector<int> x;
      for (int m : members) {
        for (int p : preds[k][m]) {
          if (!in_x[p]) {
            in_x[p] = true;
            x.push_back(p);
          }
        }
      }
      std::set<int> touched;
      for (int p : x) touched.insert(block[p]);
      for (int y : touched) {
        std::vector<int> inside, outside;
        // The block splits into the states with a k-transition into the splitter and those
        // without. The inside part keeps the number y.
        for (int s : blocks[y]) (in_x[s] ? inside : outside).push_back(s);
        if (outside.empty()) continue;
        const int added = static_cast<int>(blocks.size());
        blocks[y] = inside;
        blocks.push_back(outside);
        in_work.push_back(false);
        for (int s : outside) block[s] = added;
        // A pending y now stands for the inside half, so the outside half must be queued too.
        // Otherwise only the smaller half is needed.
        if (in_work[y]) {
          work.push_back(added);
          in_work[added] = true;
        } else {
          const int smaller = inside.size() <= outside.size() ? y : added;
          work.push_back(smaller);
          in_work[smaller] = true;
        }
      }
      for (int p : x) in_x[p] = false;
    }
  }
  // Removes the dead state's entry, so the answer covers only the real states.
  block.pop_back();
  return block;
}

// With `implicit_last`, the last rule was added by the compiler and may be
// overridden by earlier ones.
TLexerAutomaton CompileContext(const TLexerDefinition& definition, const TLexerContext& context,
                               bool implicit_last) {
  TNfaBuilder nfa;
  const int start = nfa.NewState();
  std::vector<TRuleShape> shapes;
  for (size_t r = 0; r < context.rules.size(); ++r) {
    TRuleShape shape;
    TPatternReader reader(definition, context.rules[r], nfa);
    const TFragment body = reader.ReadRule(shape.start_of_line, shape.trailing);
    nfa.Epsilon(start, body.start);
    // The rule's index in the context is its priority: lower wins in the subset construction.
    nfa.states[body.end].accept_rule = static_cast<int>(r);
    shapes.push_back(shape);
  }
  const std::vector<TCharRange> intervals = ElementaryIntervals(nfa.states);
  const TDfa dfa = SubsetConstruction(nfa.states, start, intervals);
  // State 0 accepts exactly when some rule's pattern can match no characters.
  if (dfa.accept_rule[0] >= 0) {
    const TLexerRule& rule = context.rules[dfa.accept_rule[0]];
    throw EGrammarError(definition.file_name, rule.line, "the rule matches the empty text");
  }

  std::vector<TLexerState> records(dfa.next.size());
  std::vector<bool> rule_used(context.rules.size());
  for (size_t s = 0; s < dfa.next.size(); ++s) {
    TLexerState& record = records[s];
    if (dfa.context_mark[s]) record.flags |= kLexContextMark;
    const int r = dfa.accept_rule[s];
    // Non-final states keep only the context mark.
    if (r < 0) continue;
    rule_used[r] = true;
    const TLexerRule& rule = context.rules[r];
    record.token = rule.token;
    record.flags |= kLexFinal;
    if (rule.ignore) record.flags |= kLexIgnore;
    if (rule.pop) record.flags |= kLexPop;
    if (rule.push_context >= 0) {
      record.flags |= kLexPush;
      record.argument = rule.push_context;
    }
    if (shapes[r].start_of_line) record.flags |= kLexStartOfLine;
    if (shapes[r].trailing) record.flags |= kLexTrailing;
  }
  for (size_t r = 0; r < context.rules.size(); ++r) {
    if (implicit_last && r + 1 == context.rules.size()) break;
    // A rule that never becomes the winning rule of any state is reported. The implicit start rule
    // is exempt, so that the context's own <<SOI>> rules may override it.
    if (!rule_used[r]) {
      throw EGrammarError(definition.file_name, context.rules[r].line,
                          "the rule can never match (earlier rules always win)");
    }
  }

  const std::vector<int> block = Minimise(dfa, records);
  // Number the blocks breadth first from the start state's block.
  const size_t block_count = static_cast<size_t>(*std::max_element(block.begin(), block.end())) + 1;
  std::vector<int> number(block_count, -1), representative;
  std::vector<int> queue{block[0]};
  number[block[0]] = 0;
  std::vector<int> first_state(block_count, -1);
  for (size_t s = 0; s < block.size(); ++s) {
    // The lowest state of each block represents it. States in one block have equal records and
    // equivalent transitions, so any member would do.
    if (first_state[block[s]] < 0) first_state[block[s]] = static_cast<int>(s);
  }
  for (size_t q = 0; q < queue.size(); ++q) {
    const int s = first_state[queue[q]];
    for (int t : dfa.next[s]) {
      if (t >= 0 && number[block[t]] < 0) {
        number[block[t]] = static_cast<int>(queue.size());
        queue.push_back(block[t]);
      }
    }
  }
  TLexerAutomaton automaton;
  automaton.states.resize(queue.size());
  for (size_t q = 0; q < queue.size(); ++q) {
    const int s = first_state[queue[q]];
    TLexerState state = records[s];
    // Join neighbouring intervals with the same target; -1 goes last.
    for (size_t k = 1; k < intervals.size(); ++k) {
      if (dfa.next[s][k] < 0) continue;
      const int32_t next = number[block[dfa.next[s][k]]];
      // Example: intervals [97,119] and [120,120] both going to state 3 merge into one transition
      // 97..120.
      if (!state.transitions.empty() && state.transitions.back().next == next &&
          state.transitions.back().high + 1 == intervals[k].low) {
        state.transitions.back().high = intervals[k].high;
      } else {
        state.transitions.push_back({intervals[k].low, intervals[k].high, next});
      }
    }
    // Interval 0 is start-of-input, written last so the others stay in ascending order.
    if (dfa.next[s][0] >= 0) {
      state.transitions.push_back({kStartOfInput, kStartOfInput, number[block[dfa.next[s][0]]]});
    }
    automaton.states[q] = std::move(state);
  }
  return automaton;
}

}  // namespace

std::vector<TLexerAutomaton> CompileLexer(const TLexerDefinition& definition) {
  std::vector<TLexerAutomaton> automata;
  for (size_t i = 0; i < definition.contexts.size(); ++i) {
    const TLexerContext& context = definition.contexts[i];
    if (context.rules.empty()) {
      throw EGrammarError(definition.file_name, 1, "context '" + context.name + "' has no rules");
    }
    if (i > 0) {
      automata.push_back(CompileContext(definition, context, false));
      continue;
    }
    // The lexer's first character is always the start-of-input
    // pseudo-character: without a token for it alone the first scan would
    // fail, so the first context ends with an ignored one (token -1), which
    // rules of its own for <<SOI>> override.
    TLexerContext with_start = context;
    TLexerRule start;
    start.token = kStartOfInput;
    start.ignore = true;
    start.pattern = "<<SOI>>";
    start.line = 0;
    with_start.rules.push_back(start);
    automata.push_back(CompileContext(definition, with_start, true));
  }
  return automata;
}

}  // namespace grammar
