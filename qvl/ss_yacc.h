// The table-driven LALR(1) parse engine: its stack of elements, its
// lookahead (with a cache of lexemes read ahead to settle conflicts), the
// parse loop, error recovery, and the seam where a grammar plugs in its
// semantic actions.
//
// A grammar derives from SSYacc and overrides NewStackElement (its own
// element class), Reduce (the action of each production: read the right
// side with ElementFromProduction, answer the element standing for the left
// side, null to stop), Error and ParseResult. The base class recognises
// only: its Reduce reuses the popped elements, so a parse allocates no more
// elements than the deepest stack. An engine of class SSYacc itself over a
// lexer that delivers plain tokens (and a table without conflict lists)
// runs a recogniser on a stack of states with token codes alone: nothing
// could look at its elements or lexemes. Its stack then holds only the
// bottom element; the lookahead lexeme is made when the parse stops.
// A grammar that keeps SSYacc's NextLexeme, AcceptLexeme and
// ErrorWithSecond may name its class (SetPlainTokenGrammarClass): over
// such a lexer and table, its elements are then shifted with lexemes made
// from the lexer's plain tokens, and no lookahead lexeme exists while the
// loop runs (LookaheadLine and LookaheadColumn answer for it); it is made
// when the loop stops, or on an error, before Error runs.
//
// Ownership: an element created while a parse context with a deallocation
// list runs (parser_state.h) belongs to that list; any other element
// created while an engine is constructed or parses belongs to the engine
// and is freed with it. Lexemes are shared by reference count.
#pragma once

#include <climits>
#include <cstdint>
#include <deque>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/class_block_allocator.h"
#include "core/xan_object.h"
#include "qvl/ss_lex.h"
#include "qvl/ss_stack.h"
#include "qvl/ss_yacc_table.h"

namespace xan {

class SSYacc;

class SSYaccStackElement : public TSuperXanObjectFlaged {
  XAN_CLASS(SSYaccStackElement, TSuperXanObjectFlaged)

 public:
  XAN_CLASS_BLOCK_ALLOCATION(SSYaccStackElement, false)

  // Registers with the running parse's deallocation list, else with the
  // engine being built or running, if any.
  SSYaccStackElement();

  SSLexLexeme* Lexeme() const { return lexeme_; }
  // Holds one reference to the lexeme (null accepted); lets the previous go.
  void SetLexeme(SSLexLexeme* lexeme);
  int32_t State() const { return state_; }
  void SetState(int32_t state) { state_ = state; }
  // The attached semantic object, owned: given up with the element or
  // when replaced.
  TSuperXanObject* Object() const { return object_; }
  void SetObject(TSuperXanObject* object);
  // Lets the lexeme and the object go (an element made ready for reuse).
  void Clear() {
    ReleaseLexeme(lexeme_);
    if (object_ != nullptr) SetObject(nullptr);
  }

  void DestroyContent() override;

 private:
  SSLexLexeme* lexeme_ = nullptr;
  int32_t state_ = 0;
  TSuperXanObject* object_ = nullptr;
};

// Lexemes read ahead while settling a conflict, oldest first; each holds a
// reference.
class SSYaccLexemeCache {
 public:
  SSYaccLexemeCache() = default;
  SSYaccLexemeCache(const SSYaccLexemeCache&) = delete;
  SSYaccLexemeCache& operator=(const SSYaccLexemeCache&) = delete;
  ~SSYaccLexemeCache() { Clear(); }

  void Append(SSLexLexeme* lexeme) { lexemes_.push_back(AddLexemeReference(lexeme)); }
  // The oldest; its reference passes to the caller. Null when empty.
  SSLexLexeme* TakeOldest();
  SSLexLexeme* At(size_t index) const { return lexemes_[index]; }
  size_t Count() const { return lexemes_.size(); }
  void Clear();

 private:
  std::deque<SSLexLexeme*> lexemes_;
};

class SSYacc : public TSuperXanObject {
  XAN_CLASS(SSYacc, TSuperXanObject)

 public:
  enum TActionKind : int32_t { kShift = 0, kError = 1, kReduce = 2, kAccept = 3, kConflict = 4 };
  // The lookahead cache is not in use.
  static constexpr int32_t kCacheUnused = INT32_MAX;

  // No table raises SSException code 10; a missing lexer is code 11 at the
  // first read. Neither is owned. Call Start (or Parse, which calls it)
  // before anything else.
  SSYacc(SSLex* lexer, SSYaccTable* table);

  // Pushes the bottom element (state 0) made by NewStackElement, then runs
  // OnInit. Runs once.
  void Start();

  virtual void OnInit() {}
  // Runs the parse loop; true when the parse stopped early or failed.
  virtual bool Parse();
  // The next token from the lexer (code 11 without one).
  virtual SSLexLexeme* NextLexeme();
  // The element pushed by a shift: NewStackElement's.
  virtual SSYaccStackElement* ShiftElement() { return NewStackElement(); }
  virtual SSYaccStackElement* NewStackElement();
  // Called for every lookahead taken from the cache; true stops the parse.
  virtual bool AcceptLexeme(SSLexLexeme* /*lexeme*/) { return false; }
  // A syntax error; true stops the parse.
  virtual bool Error(int32_t /*state*/, SSLexLexeme* /*lookahead*/) { return true; }
  virtual bool ErrorWithSecond(int32_t state, SSLexLexeme* lookahead, SSLexLexeme* /*second*/) {
    return Error(state, lookahead);
  }
  // The semantic action of `production`; null stops the parse.
  virtual SSYaccStackElement* Reduce(int32_t production, int32_t length);
  // What the caller gets on success.
  virtual TSuperXanObject* ParseResult() { return nullptr; }

  // The element holding the index-th symbol (from 0) of the right side
  // being reduced; code 17 outside it.
  // Inline (forced: a grammar's Reduce is one large function, where the
  // compiler leaves it out of line): every reduce action reads its items
  // through it.
  [[gnu::always_inline]] SSYaccStackElement* ElementFromProduction(int32_t index) const {
    const int64_t position = static_cast<int64_t>(stack_.Count()) - length_ + index;
    if (index < 0 || index >= length_ || position < 0 || position >= static_cast<int64_t>(stack_.Count())) {
      ThrowInvalidIndex();
    }
    return stack_.At(static_cast<size_t>(position));
  }
  // Error recovery: skips lookaheads to a synchronisation token, pops to a
  // state that takes it, pushes an element for the error token. Codes 18
  // (no synchronisation token, or the bottom reached) and 19 (the end of
  // the input reached while skipping) end it.
  void SyncError();
  // The tokens SyncError looks for, from the states on the stack.
  SSSetOfLongint SynchronisationSet() const;

  SSLex* Lexer() const { return lexer_; }
  SSYaccTable& Table() const { return *table_; }
  const SSStack<SSYaccStackElement>& Stack() const { return stack_; }
  SSLexLexeme* Lookahead() const { return lookahead_; }
  // Where the lookahead token starts, also while the plain-token element
  // loop runs without a lookahead lexeme. Inline: grammars read the line
  // after every reduction.
  int32_t LookaheadLine() const {
    if (lookahead_ != nullptr) return lookahead_->Line();
    return lexer_ != nullptr ? lexer_->TokenLine() : 0;
  }
  int32_t LookaheadColumn() const {
    if (lookahead_ != nullptr) return lookahead_->Column();
    return lexer_ != nullptr ? lexer_->TokenColumn() : 0;
  }
  int32_t CurrentState() const { return state_; }
  TActionKind ActionKind() const { return action_kind_; }
  int32_t ProductionNumber() const { return production_; }
  int32_t ProductionLength() const { return length_; }
  int32_t LeftSide() const { return left_side_; }
  int32_t ShiftedSinceError() const { return shifted_since_error_; }
  SSYaccStackElement* ResultElement() const { return result_element_; }
  bool ErrorSeen() const { return error_seen_; }
  int32_t ErrorLine() const { return error_line_; }
  int32_t ErrorColumn() const { return error_column_; }
  const std::string& ErrorText() const { return error_text_; }
  void SetErrorText(std::string text) { error_text_ = std::move(text); }
  void SetErrorPosition(int32_t line, int32_t column) {
    error_line_ = line;
    error_column_ = column;
  }
  bool ShowDialog() const { return show_dialog_; }
  void SetShowDialog(bool on) { show_dialog_ = on; }
  const std::string& SourceName() const { return source_name_; }
  void SetSourceName(std::string name) { source_name_ = std::move(name); }
  // Makes the parse loop stop after the current step.
  void SetAbort() { abort_ = true; }
  size_t OwnedElementCount() const { return owned_.size(); }

  // The engine that elements being created now belong to, if any.
  static SSYacc* Running() { return running_; }
  void AdoptElement(SSYaccStackElement* element) { owned_.push_back(element); }

  void DestroyContent() override;

 protected:
  // Looks the token up in the current state and records the action; an
  // error entry runs the error handler when `report` is set. Answers the
  // handler's result (false without an error).
  bool LookupAction(int32_t token, bool report = true) {
    // Inline: the parse loop looks an action up at every step, nearly
    // always a shift or a reduce.
    const uint32_t action = table_->ActionFor(state_, token);
    const int32_t argument = static_cast<int32_t>(action & SSYaccTable::kArgumentMask);
    if ((action & SSYaccTable::kShift) != 0) {
      action_kind_ = kShift;
      state_ = argument;
      return false;
    }
    if ((action & SSYaccTable::kReduce) != 0) {
      action_kind_ = kReduce;
      SetProduction(argument);
      return false;
    }
    return LookupOtherAction(action, report);
  }
  // Sets error-seen and the error position, then ErrorWithSecond.
  bool HandleError();
  // The next lookahead: the oldest cached lexeme, else a new one.
  bool ReadLookahead(bool lookup);
  bool FetchLexeme(bool lookup);
  // A grammar class whose elements may be shifted from plain tokens (see
  // above); only that exact class: a subclass may override the seams.
  void SetPlainTokenGrammarClass(const std::type_info& type) { plain_token_grammar_ = &type; }

 private:
  friend class TRunningEngineScope;
  [[noreturn]] static void ThrowInvalidIndex();
  // Code 16, after the box when show-dialog is set.
  [[noreturn]] void ThrowReadPastEof() const;
  bool RecognisesPlainTokens() const;
  // The parse loop of the plain recogniser.
  bool Recognise();
  bool ShiftsPlainTokens() const;
  // The parse loop on elements with the lexer's plain tokens as lookaheads.
  bool ParsePlainTokens();
  // The parse loop from the recorded action on.
  bool RunLoop();
  // Runs the recorded reduction and pushes its element in the goto state;
  // false when Reduce answered null (the parse stops). Code 15 when the
  // right side would take the bottom element or too many reductions follow
  // one shift.
  [[nodiscard]] bool ReduceStep(size_t& reductions_since_shift, size_t reduction_limit);
  // The plain recogniser's next token code (-1 at the end of input).
  int32_t NextPlainToken();
  // Makes the lookahead lexeme of the plain recogniser's last token.
  void KeepPlainLookahead();
  void ReplaceLookahead(SSLexLexeme* lexeme);
  // The end-of-input lexeme (made once; the caller adds its reference).
  SSLexLexeme* EndOfInputLexeme();
  bool ResolveConflict();
  // How many reductions may follow a shift from a stack this deep.
  size_t ReductionLimit(size_t stack_count) const;
  void SetProduction(int32_t production) {
    const SSYaccTable::Production& shape = table_->ProductionAt(static_cast<size_t>(production));
    production_ = production;
    left_side_ = shape.lhs;
    length_ = static_cast<int32_t>(shape.length);
  }
  // LookupAction for an action other than shift and reduce.
  bool LookupOtherAction(uint32_t action, bool report);

  static inline SSYacc* running_ = nullptr;

  SSLex* lexer_;
  SSYaccTable* table_;
  bool started_ = false;
  bool error_seen_ = false;
  bool abort_ = false;
  bool end_of_input_seen_ = false;
  int32_t cache_read_index_ = kCacheUnused;
  int32_t state_ = 0;
  int32_t shifted_since_error_ = 0;
  int32_t left_side_ = 0;
  int32_t length_ = 0;
  int32_t production_ = 0;
  SSLexLexeme* lookahead_ = nullptr;
  SSLexLexeme* second_lookahead_ = nullptr;
  SSStack<SSYaccStackElement> stack_;
  SSLexLexeme* end_of_input_ = nullptr;
  TActionKind action_kind_ = kShift;
  SSYaccLexemeCache cache_;
  SSYaccStackElement* last_element_ = nullptr;
  SSYaccStackElement* result_element_ = nullptr;
  int32_t conflict_list_ = -1;
  bool show_dialog_ = false;
  int32_t error_line_ = 0;
  int32_t error_column_ = 0;
  std::string error_text_;
  std::string source_name_;
  std::vector<SSYaccStackElement*> owned_;  // elements this engine frees
  std::vector<SSYaccStackElement*> spare_;  // owned elements free for reuse
  std::vector<int32_t> plain_states_;       // the plain recogniser's stack
  bool plain_token_current_ = false;        // the lexer still holds its last token
  const std::type_info* plain_token_grammar_ = nullptr;
};

}  // namespace xan
