// Which parse is running: TParserState holds whether a parse runs and the
// name of its context ("QVLParser", "GenericParser"...), and saves the
// previous pair on each Push so that nested parses of other grammars keep
// their own. Each context may have a deallocation list, installed by
// whoever opens one for a load: every parser stack element (and every
// object a grammar chooses to register) created while that context runs is
// handed to it, so that everything a failed parse made can be freed in
// bulk.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/singleton.h"

namespace xan {

// Takes the objects a running parse creates; releasing the list frees them.
class IIParseDeallocationList {
 public:
  virtual void RegisterParseObject(TSuperXanObject* object) = 0;

 protected:
  ~IIParseDeallocationList() = default;
};

// One saved (FIsParsing, FParseContext) pair.
class TParsingInstance : public TSuperXanObject {
  XAN_CLASS(TParsingInstance, TSuperXanObject)

 public:
  TParsingInstance(bool is_parsing, std::string_view context)
      : FIsParsing(is_parsing), FParseContext(context) {}
  bool FIsParsing;
  std::string FParseContext;
};

class TParserState : public TSuperXanObjectSingleton {
  XAN_CLASS(TParserState, TSuperXanObjectSingleton)
  XAN_SINGLETON(TParserState)

 public:
  static constexpr const char* kQVLParserContext = "QVLParser";
  static constexpr const char* kGenericParserContext = "GenericParser";

  // Saves the current pair and sets the new one. The pair is written
  // through Push and Pop only: they also pick the running context's list.
  void Push(bool is_parsing, std::string_view context);
  // Restores the last saved pair; false and empty when none is saved.
  void Pop();

  bool FIsParsing = false;
  std::string FParseContext;
  size_t SavedCount() const { return saved_.size(); }

  // Installs (or, with null, removes) the deallocation list of a context.
  // Answers the list it replaces, so that nested loads can restore it.
  IIParseDeallocationList* SetDeallocationList(std::string_view context, IIParseDeallocationList* list);
  // The list of the running context while a parse runs, else null.
  IIParseDeallocationList* RunningDeallocationList() const { return FIsParsing ? running_list_ : nullptr; }
  // The same through the singleton, null when it does not exist.
  static IIParseDeallocationList* RunningList() {
    const TParserState* state = Instance();
    return state == nullptr || !state->FIsParsing ? nullptr : state->RunningDeallocationList();
  }

  void DestroyContent() override;

 private:
  std::vector<TParsingInstance*> saved_;
  std::map<std::string, IIParseDeallocationList*, std::less<>> lists_;
  // The list of FParseContext, looked up when the pair or the lists
  // change: every stack element a parse creates asks for it.
  IIParseDeallocationList* running_list_ = nullptr;
  void FindRunningList();
};

// Pushes a parse state for its lifetime, whatever way the scope is left.
class TParserStateScope {
 public:
  TParserStateScope(bool is_parsing, std::string_view context) {
    EnsureSingleton<TParserState>()->Push(is_parsing, context);
  }
  ~TParserStateScope() {
    if (TParserState::Instance() != nullptr) TParserState::Instance()->Pop();
  }
  TParserStateScope(const TParserStateScope&) = delete;
  TParserStateScope& operator=(const TParserStateScope&) = delete;
};

}  // namespace xan
