// Saved-object collection, shared-object promotion and development names.
#include "persistence/shared_objects.h"

#include <cstdio>
#include <ctime>
#include <unordered_map>
#include <vector>

#include "core/dictionary.h"
#include "core/new_string_list.h"
#include "persistence/class_registry.h"
#include "persistence/object_database.h"
#include "persistence/property_values.h"
#include "persistence/value_lists.h"
#include "platform/errors.h"
#include "platform/host_fs.h"

namespace xan {

// Supports saving in three parts. TSavedObjectListManager gathers objects written in full into a
// caller's list and keeps the objects promotion names. TObjectDependancyAnalysor records each
// unnamed, streamable object reachable from a root, once per occurrence. TDevNameManager builds
// names from the user and the local time. PromoteSharedObjects counts how often each object is
// reached from all top-level objects, names each unnamed object reached at least twice under the
// settings' prefix, registers it in the object database and appends it to the top-level list.
XAN_IMPLEMENT_CLASS(TSavedObjectListManager)
XAN_IMPLEMENT_CLASS(TObjectDependancyAnalysor)
XAN_IMPLEMENT_CLASS(TDevNameManager)

namespace {

// Matching is by name along the parent chain, so a class whose grandparent is named `name` matches
// too.
bool InheritsFromNamed(const TXanClass& cls, std::string_view name) {
  for (const TXanClass* level = &cls; level != nullptr; level = level->ClassParent()) {
    if (name == level->ClassName()) return true;
  }
  return false;
}

// Values the writers store in full wherever they occur.
bool AlwaysWrittenInFull(const TSuperXanObject& object) {
  return object.Is<TIntegerList>() || object.Is<TSingleList>() || object.Is<TNewList>() ||
         object.Is<TFormationListBase>() || object.Is<TNewStringList>() || object.Is<TXanDico>() ||
         object.Is<TXANBBase>();
}

}  // namespace

// ---- Collector -----------------------------------------------------------------

TSavedObjectListManager::TSavedObjectListManager(TNewList* collector_list)
    : list_(collector_list), promoted_(new TNewList) {
  // With a null list, in_list_ stays empty and Collect adds nothing.
  if (list_ == nullptr) return;
  in_list_.reserve(static_cast<size_t>(list_->Count()));
  // Seeded from the list, so objects already in it are never added or flagged a second time.
  for (TSuperXanObject* object : *list_) in_list_.insert(object);
}

void TSavedObjectListManager::Collect(TSuperXanObject* object) {
  if (object == nullptr) return;
  // Such an object is not collected, and it turns collection off for later calls on this manager.
  if (InheritsFromNamed(object->ClassType(), "TGroupeSemantique")) {
    collecting_ = false;
    return;
  }
  // insert().second is false for an object already seen; such an object is neither added again nor
  // flagged again.
  if (list_ == nullptr || !collecting_ || !in_list_.insert(object).second) return;
  list_->Add(object);
  object->SetFlag(kFlagHeld, true);
}

void TSavedObjectListManager::DestroyContent() {
  promoted_->Clear();
  ::xan::FreeObject(promoted_);
  in_list_.clear();
  inherited::DestroyContent();
}

// ---- Analyser ------------------------------------------------------------------

TObjectDependancyAnalysor::TObjectDependancyAnalysor() : found_(new TNewList) {}

bool TObjectDependancyAnalysor::Found(TSuperXanObject* object) {
  // Named objects and classes listed as non-streamable are neither recorded nor explored. Every
  // other object is recorded at each occurrence, duplicates included, which is what promotion
  // counts.
  if (object == nullptr || object->HasFlag(kFlagNamed)) return false;
  if (TNonStreambleClassList* excluded = TNonStreambleClassList::Instance();
      excluded != nullptr && excluded->Contains(object->ClassType())) {
    return false;
  }
  found_->Add(object);
  return true;
}

void TObjectDependancyAnalysor::FoundAndExplored(TSuperXanObject* object) {
  if (Found(object)) Explore(object);
}

void TObjectDependancyAnalysor::Elements(const TSuperNewList* list) {
  if (list == nullptr) return;
  for (void* item : list->Items()) FoundAndExplored(static_cast<TSuperXanObject*>(item));
}

void TObjectDependancyAnalysor::VisitObject(const TSuperXanObject&, int, TSuperXanObject* value,
                                            const TPropInfo&) {
  FoundAndExplored(value);
}

void TObjectDependancyAnalysor::VisitObjectList(const TSuperXanObject&, int, TNewList* value,
                                                const TPropInfo&) {
  Elements(value);
}

void TObjectDependancyAnalysor::VisitXanorObjectList(const TSuperXanObject&, int, TNewList* value,
                                                     const TXanPropInfo&) {
  Elements(value);
}

void TObjectDependancyAnalysor::VisitDictionary(const TSuperXanObject&, int, TXanDico* value,
                                                const TPropInfo&) {
  if (value == nullptr) return;
  value->Iterate([this](TStDictNode* node) {
    FoundAndExplored(node->Value<TSuperXanObject>());
    return true;
  });
}

void TObjectDependancyAnalysor::VisitIntegerList(const TSuperXanObject&, int, TSuperXanObject* value,
                                                 const TPropInfo&) {
  // Value lists are recorded but have no object references to explore.
  Found(value);
}

void TObjectDependancyAnalysor::VisitSingleList(const TSuperXanObject&, int, TSuperXanObject* value,
                                                const TPropInfo&) {
  Found(value);
}

void TObjectDependancyAnalysor::VisitStringList(const TSuperXanObject&, int, TNewStringList* value,
                                                const TPropInfo&) {
  Found(value);
}

void TObjectDependancyAnalysor::DestroyContent() {
  found_->Clear();
  ::xan::FreeObject(found_);
  inherited::DestroyContent();
}

// ---- Development names ---------------------------------------------------------

std::string TDevNameManager::NewName() {
  // Built from the local clock to the second; MakeName's counter separates names made within the
  // same second.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const TTime when{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                   local.tm_hour,        local.tm_min,     local.tm_sec};
  std::string user = host::UserName();
  // An empty user name is replaced by kNoUser.
  if (user.empty()) user = kNoUser;
  return MakeName(user, when);
}

std::string TDevNameManager::MakeName(std::string_view user, const TTime& when) {
  // The counter rises within one second and restarts at 0 in a new one: two names made in the same
  // second end in _000000 and _000001.
  counter_ = when == last_ && counter_ >= 0 ? counter_ + 1 : 0;
  last_ = when;
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "_%04da%02dm%02dj_%02dh%02db%02ds_%06d", when.year, when.month, when.day,
                when.hour, when.minute, when.second, counter_);
  return std::string(user) + stamp;
}

// ---- Promotion -----------------------------------------------------------------

TSharedObjectSettings& SharedObjectSettings() {
  static TSharedObjectSettings settings;
  return settings;
}

void PromoteSharedObjects(TNewList& top_level, TSavedObjectListManager* manager) {
  TObjectPtr<TObjectDependancyAnalysor> analysor(new TObjectDependancyAnalysor);
  std::vector<TSuperXanObject*> combined;
  for (int i = 0; i < top_level.Count(); ++i) {
    // Each root's findings start from an emptied list and are copied out before the next root is
    // explored.
    analysor->found().ResetCount();
    analysor->Explore(top_level.Object(i));
    for (TSuperXanObject* object : analysor->found()) combined.push_back(object);
  }
  // The roots are counted as well, so a top-level object also referenced from another root reaches
  // a count of 2.
  for (TSuperXanObject* object : top_level) combined.push_back(object);

  std::unordered_map<const TSuperXanObject*, int> occurrences;
  std::vector<TSuperXanObject*> first_seen;
  for (TSuperXanObject* object : combined) {
    // first_seen keeps the order in which objects were first reached, so names are given in a
    // repeatable order; null entries are skipped.
    if (object != nullptr && ++occurrences[object] == 1) first_seen.push_back(object);
  }
  TQVLDatabase* database = EnsureSingleton<TQVLDatabase>();
  TDevNameManager* names = EnsureSingleton<TDevNameManager>();
  const std::string& prefix = SharedObjectSettings().prefix;
  for (TSuperXanObject* object : first_seen) {
    // If roots A and B both refer to an unnamed object C, C is counted twice and promoted; a value
    // list shared the same way is skipped, since it is always written in full.
    if (occurrences[object] < 2 || object->HasFlag(kFlagNamed) || AlwaysWrittenInFull(*object)) continue;
    std::string full_name;
    // A name left by an earlier run in the same second must not be taken over.
    do {
      full_name = prefix + "/" + names->NewName();
    } while (database->content().Find(full_name) != nullptr);
    database->RegisterAbsolute(full_name, object);
    // A promoted object that is already top-level is not added a second time.
    if (top_level.IndexOf(object) < 0) top_level.Add(object);
    if (manager != nullptr) manager->promoted().Add(object);
  }
}

}  // namespace xan
