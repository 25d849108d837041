// The parse-state register and the contexts' deallocation lists.
#include "qvl/parser_state.h"

namespace xan {

// Keeps the parse-state pair and each context's deallocation list. Push saves the current pair as
// a TParsingInstance before setting the new one, and Pop restores and frees the newest saved one.
// Push, Pop and SetDeallocationList each end with FindRunningList, so the cached list follows
// FParseContext.
XAN_IMPLEMENT_CLASS(TParsingInstance)
XAN_IMPLEMENT_CLASS(TParserState)

void TParserState::Push(bool is_parsing, std::string_view context) {
  saved_.push_back(new TParsingInstance(FIsParsing, FParseContext));
  FIsParsing = is_parsing;
  FParseContext = context;
  FindRunningList();
}

void TParserState::Pop() {
  if (saved_.empty()) {
    FIsParsing = false;
    FParseContext.clear();
    FindRunningList();
    return;
  }
  TParsingInstance* last = saved_.back();
  saved_.pop_back();
  FIsParsing = last->FIsParsing;
  FParseContext = last->FParseContext;
  last->Free();
  FindRunningList();
}

// A null list erases the context's entry, and a non-null one replaces or adds it. Installing A and
// then B for "QVLParser" answers null and then A, so a nested load can put A back.
IIParseDeallocationList* TParserState::SetDeallocationList(std::string_view context,
                                                           IIParseDeallocationList* list) {
  IIParseDeallocationList* previous = nullptr;
  const auto found = lists_.find(context);
  if (found != lists_.end()) {
    previous = found->second;
    if (list == nullptr) {
      lists_.erase(found);
    } else {
      found->second = list;
    }
  } else if (list != nullptr) {
    lists_.emplace(std::string(context), list);
  }
  FindRunningList();
  return previous;
}

void TParserState::FindRunningList() {
  const auto found = lists_.find(FParseContext);
  running_list_ = found == lists_.end() ? nullptr : found->second;
}

void TParserState::DestroyContent() {
  // The saved pairs are freed because the vector holds raw pointers; the lists are only forgotten.
  for (TParsingInstance* saved : saved_) saved->Free();
  saved_.clear();
  lists_.clear();
  running_list_ = nullptr;
  inherited::DestroyContent();
}

}  // namespace xan
