// Bookkeeping around a save: the collector that hands every saved object
// to the caller's list, and the promotion that turns objects reachable from
// more than one place into named top-level objects, so that a stream holds
// each of them once and refers to it by name elsewhere. Promoted objects
// get development names: user, date, time and a counter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/new_list.h"
#include "core/singleton.h"
#include "persistence/property_explorer.h"

namespace xan {

// The collector of saved objects. With a caller's list, every object the
// save writes in full (records, lists, dictionaries) is appended to it once
// and marked held; without one, nothing is collected. An object of class
// TGroupeSemantique is not collected and pauses collection until the end
// of the next record.
class TSavedObjectListManager : public TSuperXanObject {
  XAN_CLASS(TSavedObjectListManager, TSuperXanObject)

 public:
  explicit TSavedObjectListManager(TNewList* collector_list = nullptr);

  void Collect(TSuperXanObject* object);
  // The end of a record: collection goes on.
  void Resume() { collecting_ = true; }
  bool collecting() const { return collecting_; }
  TNewList* collector_list() const { return list_; }
  bool Holds(const TSuperXanObject* object) const { return in_list_.contains(object); }
  // The objects the promotion made top-level for this save.
  TNewList& promoted() { return *promoted_; }

  void DestroyContent() override;

 private:
  TNewList* list_;
  bool collecting_ = true;
  TNewList* promoted_;
  std::unordered_set<const TSuperXanObject*> in_list_;
};

// Finds the objects a graph reaches: every time an object is reached it is
// added to the found list, unless it is null, named or of a class listed
// as not streamable; objects reached as property values, object-list
// elements or dictionary values are explored (once); integer, single and
// string lists are added without exploring.
class TObjectDependancyAnalysor : public TObjectPropertyExplorer {
  XAN_CLASS(TObjectDependancyAnalysor, TObjectPropertyExplorer)

 public:
  TObjectDependancyAnalysor();
  TNewList& found() { return *found_; }

  void VisitObject(const TSuperXanObject&, int, TSuperXanObject* value, const TPropInfo&) override;
  void VisitObjectList(const TSuperXanObject&, int, TNewList* value, const TPropInfo&) override;
  void VisitXanorObjectList(const TSuperXanObject&, int, TNewList* value, const TXanPropInfo&) override;
  void VisitDictionary(const TSuperXanObject&, int, TXanDico* value, const TPropInfo&) override;
  void VisitIntegerList(const TSuperXanObject&, int, TSuperXanObject* value, const TPropInfo&) override;
  void VisitSingleList(const TSuperXanObject&, int, TSuperXanObject* value, const TPropInfo&) override;
  void VisitStringList(const TSuperXanObject&, int, TNewStringList* value, const TPropInfo&) override;

  void DestroyContent() override;

 private:
  // Adds the object when it counts; answers whether it did.
  bool Found(TSuperXanObject* object);
  void FoundAndExplored(TSuperXanObject* object);
  void Elements(const TSuperNewList* list);

  TNewList* found_;
};

// Development names: "<user>_<yyyy>a<mm>m<dd>j_<hh>h<mm>b<ss>s_<nnnnnn>",
// the counter counting up within one second and restarting at 0 otherwise.
class TDevNameManager : public TSuperXanObjectSingleton {
  XAN_CLASS(TDevNameManager, TSuperXanObjectSingleton)
  XAN_SINGLETON(TDevNameManager)

 public:
  static constexpr const char* kNoUser = "_NoUser_";

  struct TTime {
    int year, month, day, hour, minute, second;
    bool operator==(const TTime&) const = default;
  };

  // A name for now, under the logged-on user's name ("_NoUser_" when it
  // cannot be read).
  std::string NewName();
  // The name for `user` at `when`.
  std::string MakeName(std::string_view user, const TTime& when);

 private:
  TTime last_{};
  int counter_ = -1;
};

// Framework settings of the promotion; the system leaves it off.
struct TSharedObjectSettings {
  bool promote = false;
  std::string prefix = "SharedObjects";
};
TSharedObjectSettings& SharedObjectSettings();

// Promotes every object reached at least twice from `top_level` (the top-
// level objects themselves counting once): registers it in the object
// database under "<prefix>/<development name>" and appends it to
// `top_level` unless there, and to `manager`'s promoted list. Objects the
// writers always store in full (lists, dictionaries, value objects) are
// left as they are: a name would not make them shared.
void PromoteSharedObjects(TNewList& top_level, TSavedObjectListManager* manager);

}  // namespace xan
