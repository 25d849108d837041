// The parse loop, action lookup, end of input, conflict resolution and
// error recovery.
#include "qvl/ss_yacc.h"

#include <algorithm>
#include <typeinfo>

#include "platform/host_ui.h"
#include "qvl/parser_state.h"
#include "qvl/ss_exception.h"

namespace xan {

// Makes the engine the owner of elements created in its scope.
class TRunningEngineScope {
 public:
  // The previous engine is saved and put back on exit, including exit by exception, so nested
  // scopes unwind correctly.
  explicit TRunningEngineScope(SSYacc* engine) : saved_(SSYacc::running_) { SSYacc::running_ = engine; }
  ~TRunningEngineScope() { SSYacc::running_ = saved_; }
  // A copy would put the saved engine back a second time.
  TRunningEngineScope(const TRunningEngineScope&) = delete;
  TRunningEngineScope& operator=(const TRunningEngineScope&) = delete;

 private:
  SSYacc* saved_;
};

XAN_IMPLEMENT_CLASS(SSYaccStackElement)
XAN_IMPLEMENT_CLASS(SSYacc)

// ---- Stack elements ------------------------------------------------------------

SSYaccStackElement::SSYaccStackElement() {
  // An element made while a parser-state deallocation list runs registers there. Otherwise the
  // running engine adopts it; outside both, neither registration happens.
  if (IIParseDeallocationList* list = TParserState::RunningList()) {
    list->RegisterParseObject(this);
  } else if (SSYacc* engine = SSYacc::Running()) {
    engine->AdoptElement(this);
  }
}

// The reference is added before the old one is released, so setting the same lexeme again cannot
// free it. For example, with a count of 1: the add makes 2 and the release brings it back to 1.
void SSYaccStackElement::SetLexeme(SSLexLexeme* lexeme) {
  AddLexemeReference(lexeme);
  ReleaseLexeme(lexeme_);
  lexeme_ = lexeme;
}

void SSYaccStackElement::SetObject(TSuperXanObject* object) {
  // Returning early on the same object keeps it from being freed right after being set.
  if (object == object_) return;
  ::xan::FreeObject(object_);
  object_ = object;
}

void SSYaccStackElement::DestroyContent() {
  Clear();
  inherited::DestroyContent();
}

// ---- Lexeme cache --------------------------------------------------------------

SSLexLexeme* SSYaccLexemeCache::TakeOldest() {
  // The cache is first in, first out: lexemes read ahead for a conflict come back in the order
  // they were read.
  if (lexemes_.empty()) return nullptr;
  SSLexLexeme* oldest = lexemes_.front();
  // Popping hands the cache's reference to the caller without touching the count.
  lexemes_.pop_front();
  return oldest;
}

void SSYaccLexemeCache::Clear() {
  // ReleaseLexeme also clears each slot, so the clear below drops only null pointers.
  for (SSLexLexeme*& lexeme : lexemes_) ReleaseLexeme(lexeme);
  lexemes_.clear();
}

// ---- Engine --------------------------------------------------------------------

SSYacc::SSYacc(SSLex* lexer, SSYaccTable* table) : lexer_(lexer), table_(table) {
  // A missing table fails at construction; a missing lexer only fails when a lexeme is needed.
  if (table_ == nullptr) throw SSException(SSException::kTableMissing);
}

void SSYacc::Start() {
  // Start runs once per engine; the bottom element, in state 0, is never popped afterwards.
  if (started_) return;
  started_ = true;
  // This scope makes the engine own the bottom element.
  TRunningEngineScope running(this);
  SSYaccStackElement* bottom = NewStackElement();
  bottom->SetState(0);
  stack_.Push(bottom);
  OnInit();
}

void SSYacc::DestroyContent() {
  // The engine's own lexeme references go first, then the stack is emptied without freeing
  // anything, and the elements are freed through owned_. spare_ is only emptied here, not freed
  // through.
  ReleaseLexeme(lookahead_);
  ReleaseLexeme(second_lookahead_);
  ReleaseLexeme(end_of_input_);
  cache_.Clear();
  stack_.PopCount(stack_.Count());
  for (SSYaccStackElement* element : owned_) element->Free();
  owned_.clear();
  spare_.clear();
  inherited::DestroyContent();
}

SSYaccStackElement* SSYacc::NewStackElement() {
  // Spare elements were cleared in Reduce, so a reused one comes back empty.
  if (!spare_.empty()) {
    SSYaccStackElement* element = spare_.back();
    spare_.pop_back();
    return element;
  }
  // A new element registers itself from its constructor.
  return new SSYaccStackElement();
}

SSYaccStackElement* SSYacc::Reduce(int32_t /*production*/, int32_t length) {
  // Recognition only: the right side's elements are free once popped; the
  // first stands for the left side, the others are kept for reuse. (The
  // loop checked that the stack holds them, bottom excluded.)
  if (length == 0) return NewStackElement();
  // For example, with 7 elements and length 3, first is 4: elements 5 and 6 go to spare_, and
  // element 4 is cleared and returned. The caller then pops 3 and pushes it back.
  const size_t first = stack_.Count() - static_cast<size_t>(length);
  for (size_t i = first + 1; i < stack_.Count(); ++i) {
    SSYaccStackElement* element = stack_.At(i);
    element->Clear();
    spare_.push_back(element);
  }
  SSYaccStackElement* result = stack_.At(first);
  result->Clear();
  return result;
}

SSLexLexeme* SSYacc::NextLexeme() {
  if (lexer_ == nullptr) throw SSException(SSException::kLexerMissing);
  return lexer_->NextLexeme();
}

void SSYacc::ThrowInvalidIndex() { throw SSException(SSException::kInvalidIndex); }

void SSYacc::ReplaceLookahead(SSLexLexeme* lexeme) {
  AddLexemeReference(lexeme);
  ReleaseLexeme(lookahead_);
  lookahead_ = lexeme;
}

// The end-of-input lexeme is made once per engine, with token -1 and the lexer's current lexeme
// position (0,0 without a lexer).
SSLexLexeme* SSYacc::EndOfInputLexeme() {
  if (end_of_input_ == nullptr) {
    int32_t line = 0, column = 0;
    if (lexer_ != nullptr) {
      line = lexer_->Consumer().LexemeLine();
      column = lexer_->Consumer().LexemeColumn();
    }
    // Make starts the count at 0, so this reference is the engine's hold, released in
    // DestroyContent.
    end_of_input_ = AddLexemeReference(SSLexLexeme::Make("eof", -1, line, column));
  }
  return end_of_input_;
}

void SSYacc::ThrowReadPastEof() const {
  if (show_dialog_) {
    host::ShowMessage("Dans \"" + source_name_ + "\", regarder \xE0 partir de (" +
                          std::to_string(error_line_) + "," + std::to_string(error_column_) + ")",
                      {}, host::MessageIcon::kError, host::MessageButtons::kOk);
  }
  throw SSException(SSException::kReadPastEof);
}

bool SSYacc::FetchLexeme(bool lookup) {
  // Asking for another lexeme after end of input was delivered throws, after the optional dialog.
  if (end_of_input_seen_) ThrowReadPastEof();
  SSLexLexeme* lexeme = NextLexeme();
  // A null lexeme from the lexer means end of input; the flag makes the next request throw.
  if (lexeme == nullptr) {
    lexeme = EndOfInputLexeme();
    end_of_input_seen_ = true;
  }
  ReplaceLookahead(lexeme);
  // An error found here stops the parse like one found anywhere else.
  return lookup ? LookupAction(lookahead_->Token()) : false;
}

bool SSYacc::ReadLookahead(bool lookup) {
  // Lexemes read ahead during conflict resolution are used before the lexer is asked again.
  SSLexLexeme* cached = cache_.TakeOldest();
  if (cached == nullptr) return FetchLexeme(lookup);
  ReleaseLexeme(lookahead_);
  lookahead_ = cached;  // the cache's reference passes to the engine
  // Only cached lexemes go through AcceptLexeme here; its true answer stops the parse before any
  // lookup.
  const bool stop = AcceptLexeme(lookahead_);
  if (!stop && lookup) return LookupAction(lookahead_->Token());
  return stop;
}

bool SSYacc::HandleError() {
  error_seen_ = true;
  if (lookahead_ != nullptr) SetErrorPosition(lookahead_->Line(), lookahead_->Column());
  // The second lookahead is passed too, so error routines can see the token that conflict
  // resolution read.
  const bool stop = ErrorWithSecond(state_, lookahead_, second_lookahead_);
  // The count of shifts since the last error restarts only when the parse goes on.
  if (!stop) shifted_since_error_ = 0;
  return stop;
}

// This handles actions that are neither shift nor reduce. With report false, an error is recorded
// but not handled, which is how SyncError probes a token.
bool SSYacc::LookupOtherAction(uint32_t action, bool report) {
  if ((action & SSYaccTable::kAccept) != 0) {
    action_kind_ = kAccept;
  } else if ((action & SSYaccTable::kConflict) != 0) {
    action_kind_ = kConflict;
    conflict_list_ = static_cast<int32_t>(action & SSYaccTable::kArgumentMask);
  } else {
    action_kind_ = kError;
    return report ? HandleError() : false;
  }
  return false;
}

// The fast paths are taken only from a fresh state: no lookahead, an empty cache and no abort.
// Otherwise the first lookahead is read and looked up before the general loop.
bool SSYacc::Parse() {
  Start();
  // This scope makes elements created during the parse belong to this engine.
  TRunningEngineScope running(this);
  if (RecognisesPlainTokens()) return Recognise();
  if (ShiftsPlainTokens()) return ParsePlainTokens();
  if (ReadLookahead(true)) return true;
  return RunLoop();
}

// Inline in both loops: it runs at every reduction.
[[gnu::always_inline]] inline bool SSYacc::ReduceStep(size_t& reductions_since_shift,
                                                      size_t reduction_limit) {
  // The bottom element is never popped.
  if (static_cast<size_t>(length_) >= stack_.Count() || ++reductions_since_shift > reduction_limit) {
    throw SSException(SSException::kInvalidTable);
  }
  SSYaccStackElement* element = Reduce(production_, length_);
  // A Reduce that answers null stops the parse.
  if (element == nullptr) return false;
  stack_.PopCount(static_cast<size_t>(length_));
  // The goto is taken from the state uncovered by the pop.
  const int32_t next = table_->FindGoto(stack_.Top()->State(), left_side_);
  if (next < 0) throw SSException(SSException::kInvalidTable);
  state_ = next;
  element->SetState(state_);
  stack_.Push(element);
  last_element_ = element;
  return true;
}

bool SSYacc::RunLoop() {
  bool result = false;
  // Reductions between two shifts are bounded in a sound table (each
  // shrinks the stack, keeps it through a chain of single symbols, or adds
  // an empty right side); a forged table could reduce for ever.
  size_t reductions_since_shift = 0;
  // For example, 10 elements and a table of 100 states give 2*10 + 4*100 + 64 = 484 reductions.
  size_t reduction_limit = ReductionLimit(stack_.Count());
  while (!abort_) {
    switch (action_kind_) {
      case kShift: {
        reductions_since_shift = 0;
        reduction_limit = ReductionLimit(stack_.Count());
        // A null element from ShiftElement stops the parse.
        SSYaccStackElement* element = ShiftElement();
        if (element == nullptr) return true;
        element->SetLexeme(lookahead_);
        element->SetState(state_);
        stack_.Push(element);
        last_element_ = element;
        // The shift is counted only once the next lookahead is read and looked up without stopping
        // the parse.
        if (ReadLookahead(true)) return true;
        ++shifted_since_error_;
        break;
      }
      case kError:
        error_seen_ = true;
        if (lookahead_ != nullptr) SetErrorPosition(lookahead_->Line(), lookahead_->Column());
        // When Error answers false, the loop goes on with whatever action kind the error handling
        // left.
        if (Error(state_, lookahead_)) return true;
        shifted_since_error_ = 0;
        break;
      case kReduce: {
        if (!ReduceStep(reductions_since_shift, reduction_limit)) return true;
        if (LookupAction(lookahead_->Token())) return true;
        break;
      }
      // An accepted parse still answers true when an error was seen and recovered from.
      case kAccept: result_element_ = last_element_; return error_seen_;
      case kConflict:
        // ResolveConflict turns the conflict into a shift, a reduce or a handled error.
        result = ResolveConflict();
        if (result) return true;
        break;
      default: throw SSException(SSException::kInvalidTable);
    }
  }
  return result;
}

bool SSYacc::RecognisesPlainTokens() const {
  // Only the exact SSYacc type qualifies, because Recognise builds no elements and calls no
  // per-token virtual hook.
  return typeid(*this) == typeid(SSYacc) && lexer_ != nullptr && lexer_->DeliversPlainTokens() &&
         table_->ConflictListCount() == 0 && lookahead_ == nullptr && cache_.Count() == 0 && !abort_;
}

bool SSYacc::ShiftsPlainTokens() const {
  // plain_token_grammar_ names the one derived type allowed on the token-shifting path.
  return plain_token_grammar_ != nullptr && typeid(*this) == *plain_token_grammar_ && lexer_ != nullptr &&
         lexer_->DeliversPlainTokens() && table_->ConflictListCount() == 0 && lookahead_ == nullptr &&
         cache_.Count() == 0 && !abort_;
}

bool SSYacc::ParsePlainTokens() {
  // The steps of RunLoop with the lexer's current token as the lookahead:
  // a shift makes the element's lexeme from it, nothing else needs one.
  // An error, or any other way out, makes the lookahead lexeme first, so
  // that error handling and recovery find it (and go on in RunLoop).
  try {
    int32_t token = NextPlainToken();
    // RunLoop counts a shift once the token after it is looked up without
    // error.
    bool after_shift = false;
    size_t reductions_since_shift = 0;
    size_t reduction_limit = ReductionLimit(stack_.Count());
    for (;;) {
      const uint32_t action = table_->ActionFor(state_, token);
      const int32_t argument = static_cast<int32_t>(action & SSYaccTable::kArgumentMask);
      // A token whose action has none of these four bits is an error.
      constexpr uint32_t kNotError =
          SSYaccTable::kShift | SSYaccTable::kReduce | SSYaccTable::kAccept | SSYaccTable::kConflict;
      if ((action & kNotError) == 0) {
        // The lookahead lexeme is made before error handling, so error routines find it and
        // RunLoop can go on from it.
        KeepPlainLookahead();
        action_kind_ = kError;
        if (HandleError()) return true;
        // This matches RunLoop: there, HandleError resets the count to 0 and the shift is then
        // counted, giving 1.
        if (after_shift) ++shifted_since_error_;
        return RunLoop();
      }
      if (after_shift) {
        ++shifted_since_error_;
        after_shift = false;
      }
      // Abort is tested only after the action is known, so the parse stops in the same state
      // RunLoop would leave.
      if (abort_) {
        // RunLoop stops with the action looked up and recorded.
        KeepPlainLookahead();
        return LookupAction(lookahead_->Token());
      }
      if ((action & SSYaccTable::kShift) != 0) {
        action_kind_ = kShift;
        state_ = argument;
        reductions_since_shift = 0;
        reduction_limit = ReductionLimit(stack_.Count());
        SSYaccStackElement* element = ShiftElement();
        if (element == nullptr) {
          KeepPlainLookahead();
          return true;
        }
        // At end of input the shifted token is the end-of-input lexeme; otherwise the lexer builds
        // a lexeme from its current token.
        element->SetLexeme(end_of_input_seen_ ? EndOfInputLexeme() : lexer_->PlainTokenLexeme());
        element->SetState(state_);
        stack_.Push(element);
        last_element_ = element;
        token = NextPlainToken();
        after_shift = true;
        continue;
      }
      if ((action & SSYaccTable::kReduce) != 0) {
        action_kind_ = kReduce;
        SetProduction(argument);
        if (!ReduceStep(reductions_since_shift, reduction_limit)) {
          KeepPlainLookahead();
          return true;
        }
        continue;
      }
      // A table without conflict lists has no conflict action (the loader checks).
      if ((action & SSYaccTable::kAccept) == 0) throw SSException(SSException::kInvalidTable);
      KeepPlainLookahead();
      action_kind_ = kAccept;
      result_element_ = last_element_;
      return error_seen_;
    }
  } catch (...) {
    // An exception keeps the lookahead only when none is set yet, so error position and recovery
    // still have a token.
    if (lookahead_ == nullptr) KeepPlainLookahead();
    throw;
  }
}

// The token -1 at end of input matches the end-of-input lexeme's token.
int32_t SSYacc::NextPlainToken() {
  if (end_of_input_seen_) ThrowReadPastEof();
  // Clearing first means a NextToken that answers false leaves no current token for
  // KeepPlainLookahead.
  plain_token_current_ = false;
  if (lexer_->NextToken()) {
    plain_token_current_ = true;
    return lexer_->TokenCode();
  }
  end_of_input_seen_ = true;
  return -1;
}

void SSYacc::KeepPlainLookahead() {
  // End of input takes precedence over a stale current token.
  if (end_of_input_seen_) {
    ReplaceLookahead(EndOfInputLexeme());
  } else if (plain_token_current_) {
    ReplaceLookahead(lexer_->PlainTokenLexeme());
  }
}

bool SSYacc::Recognise() {
  // The same steps as the parse loop, on states alone: no element, no
  // lexeme, no virtual call per token. The stack and the counters live in
  // locals (registers) and reach the members when the loop ends.
  plain_states_.assign(std::max<size_t>(stack_.Count(), SSStack<SSYaccStackElement>::kGrowth * 2), 0);
  int32_t* states = plain_states_.data();
  size_t depth = 0;
  // The existing stack's states are copied bottom first, so the bottom state sits at index 0.
  for (; depth < stack_.Count(); ++depth) states[depth] = stack_.At(depth)->State();
  const SSYaccTable& table = *table_;
  int32_t state = state_;
  int32_t shifted = shifted_since_error_;
  // Every exit goes through leave, which writes the locals back and trims plain_states_ to the
  // live depth.
  auto leave = [&] {
    state_ = state;
    shifted_since_error_ = shifted;
    plain_states_.resize(depth);
  };
  try {
    int32_t token = NextPlainToken();
    // The parse loop counts a shift once the token after it is looked up
    // without error.
    bool after_shift = false;
    size_t reductions_since_shift = 0;
    size_t reduction_limit = ReductionLimit(depth);
    for (;;) {
      const uint32_t action = table.ActionFor(state, token);
      const int32_t argument = static_cast<int32_t>(action & SSYaccTable::kArgumentMask);
      if ((action & SSYaccTable::kShift) != 0) {
        reductions_since_shift = 0;
        reduction_limit = ReductionLimit(depth);
        state = argument;
        // The array grows by 32 when full, and the pointer is refreshed because resizing can move
        // the data.
        if (depth == plain_states_.size()) {
          plain_states_.resize(depth + SSStack<SSYaccStackElement>::kGrowth);
          states = plain_states_.data();
        }
        states[depth++] = state;
        token = NextPlainToken();
        ++shifted;
        after_shift = true;
        continue;
      }
      if ((action & SSYaccTable::kReduce) != 0) {
        after_shift = false;
        const SSYaccTable::Production& shape = table.ProductionAt(static_cast<size_t>(argument));
        // The bottom state is never popped.
        if (shape.length >= depth || ++reductions_since_shift > reduction_limit) {
          throw SSException(SSException::kInvalidTable);
        }
        depth -= shape.length;
        // states[depth-1] is the state uncovered by the pop.
        const int32_t next = table.FindGoto(states[depth - 1], shape.lhs);
        if (next < 0) throw SSException(SSException::kInvalidTable);
        state = next;
        // A reduce pops at least as much as it pushes, but for an empty
        // right side.
        if (depth == plain_states_.size()) {
          plain_states_.resize(depth + SSStack<SSYaccStackElement>::kGrowth);
          states = plain_states_.data();
        }
        states[depth++] = state;
      } else if ((action & SSYaccTable::kAccept) != 0) {
        leave();
        action_kind_ = kAccept;
        KeepPlainLookahead();
        // No elements were built along the way, so the result is a fresh element carrying the
        // accepting state.
        result_element_ = last_element_ = NewStackElement();
        result_element_->SetState(state);
        return error_seen_;
      } else if ((action & SSYaccTable::kConflict) != 0) {
        // A table without conflict lists has no conflict action (the loader checks).
        throw SSException(SSException::kInvalidTable);
      } else {
        // As in RunLoop, a shift whose following token stops the parse with an error is not
        // counted.
        if (after_shift) --shifted;
        leave();
        action_kind_ = kError;
        KeepPlainLookahead();
        // SSYacc's own Error answers true: the parse stops.
        return HandleError();
      }
    }
  } catch (...) {
    leave();
    KeepPlainLookahead();
    throw;
  }
}

size_t SSYacc::ReductionLimit(size_t stack_count) const {
  // The bound grows with the stack and the table: 2 per element, 4 per state, plus 64.
  return 2 * stack_count + 4 * static_cast<size_t>(table_->StateCount()) + 64;
}

bool SSYacc::ResolveConflict() {
  const SSLexExpressionList& list = table_->ConflictList(static_cast<size_t>(conflict_list_));
  // Reading starts at the oldest cached lexeme, so a later conflict reuses tokens already read
  // ahead.
  cache_read_index_ = 0;
  // The conflict automaton runs over tokens: the lookahead first, then the following tokens, until
  // a final state or no transition.
  int32_t automaton_state = list.NextState(0, lookahead_->Token());
  while (automaton_state != SSLexExpressionList::kNoState &&
         (list.Record(automaton_state).flags & kSSLexFinal) == 0) {
    SSLexLexeme* second = nullptr;
    // Tokens come from the cache while unread ones remain. After that, kCacheUnused switches to
    // reading from the lexer and appending to the cache, so ReadLookahead later delivers them in
    // order.
    if (cache_read_index_ != kCacheUnused && static_cast<size_t>(cache_read_index_) < cache_.Count()) {
      second = cache_.At(static_cast<size_t>(cache_read_index_++));
    } else {
      cache_read_index_ = kCacheUnused;
      // After end of input nothing more is read, second stays null and the loop ends.
      if (!end_of_input_seen_) {
        second = NextLexeme();
        if (second == nullptr) {
          second = EndOfInputLexeme();
          end_of_input_seen_ = true;
        }
        cache_.Append(second);
      }
    }
    AddLexemeReference(second);
    ReleaseLexeme(second_lookahead_);
    second_lookahead_ = second;
    // Running out of tokens before a final state falls through to the error below.
    if (second == nullptr) break;
    automaton_state = list.NextState(automaton_state, second->Token());
  }
  if (automaton_state == SSLexExpressionList::kNoState ||
      (list.Record(automaton_state).flags & kSSLexFinal) == 0) {
    action_kind_ = kError;
    return HandleError();
  }
  const SSLexStateRecord& record = list.Record(automaton_state);
  if ((record.flags & kSSLexConflictReduce) != 0) {
    // The argument comes from the table file, so it is checked against the production count, or
    // against the state count for a shift.
    if (record.argument < 0 || static_cast<size_t>(record.argument) >= table_->ProductionCount()) {
      throw SSException(SSException::kInvalidTable);
    }
    action_kind_ = kReduce;
    SetProduction(record.argument);
  } else {
    if (record.argument < 0 || record.argument >= table_->StateCount())
      throw SSException(SSException::kInvalidTable);
    action_kind_ = kShift;
    state_ = record.argument;
  }
  return false;
}

SSSetOfLongint SSYacc::SynchronisationSet() const {
  SSSetOfLongint set;
  // The set ignores duplicates, so states with shared synchronisation tokens add each token once.
  for (size_t i = 0; i < stack_.Count(); ++i) table_->AddSynchronisationTokens(stack_.At(i)->State(), set);
  return set;
}

void SSYacc::SyncError() {
  const SSSetOfLongint set = SynchronisationSet();
  // An empty set means no token could resume the parse.
  if (set.Count() == 0) throw SSException(SSException::kSyncNoToken);
  while (lookahead_ == nullptr || !set.Contains(lookahead_->Token())) {
    // Tokens are skipped without lookup until one in the set arrives; reaching end of input on the
    // way throws.
    if (ReadLookahead(false)) throw SSException(SSException::kSyncEof);
  }
  const int32_t token = lookahead_->Token();
  for (;;) {
    state_ = stack_.Top()->State();
    const SSYaccTable::Row& row = table_->RowOf(state_);
    // A state with an error action is tried first: the token is looked up in the error target
    // state, and if accepted, an error element is pushed below.
    if (row.has_error) {
      const int32_t saved = state_;
      state_ = static_cast<int32_t>(row.error.action & SSYaccTable::kArgumentMask);
      LookupAction(token, false);
      if (action_kind_ != kError) break;
      // The state is restored when the error target refuses the token.
      state_ = saved;
    }
    if ((row.flags & (SSYaccTable::kRowSomeSync | SSYaccTable::kRowAllSync)) != 0) {
      LookupAction(token, false);
      // A synchronising row that accepts the token resumes the parse with no error element.
      if (action_kind_ != kError) return;
    }
    // The bottom element is never popped; reaching it means no state can resume.
    if (stack_.Count() <= 1) throw SSException(SSException::kSyncNoToken);
    stack_.Pop();
  }
  const int32_t line = lookahead_->Line();
  const int32_t column = lookahead_->Column();
  SSYaccStackElement* element;
  {
    // This scope makes the engine own the error element even when SyncError runs outside Parse.
    TRunningEngineScope running(this);
    element = NewStackElement();
  }
  // The error element carries a token -2 lexeme at the lookahead's position, and SetLexeme adds
  // its only reference.
  element->SetLexeme(SSLexLexeme::Make("error", -2, line, column));
  element->SetState(state_);
  stack_.Push(element);
  last_element_ = element;
}

}  // namespace xan
