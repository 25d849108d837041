// Deallocation lists of loads and the kept pool.
#include "qvl/desalloc_list.h"

#include "core/singleton.h"

namespace xan {

XAN_IMPLEMENT_CLASS(TQVLDesallocList_MemQVLObj)

namespace {

// A function-local static, so the current list is null before any scope opens one.
TQVLDesallocList_MemQVLObj*& CurrentList() {
  static TQVLDesallocList_MemQVLObj* current = nullptr;
  return current;
}

// Only flagged objects of the flaggable class count as kept. Any other object is freed at release.
bool IsKept(TSuperXanObject* object) {
  return object->Is<TSuperXanObjectFlaged>() && static_cast<TSuperXanObjectFlaged*>(object)->IsFlagged();
}

}  // namespace

TQVLDesallocList_MemQVLObj* TQVLDesallocList_MemQVLObj::Current() { return CurrentList(); }

void TQVLDesallocList_MemQVLObj::Register(TSuperXanObject* object) { objects_.push_back(object); }

void TQVLDesallocList_MemQVLObj::ReleaseObjects() {
  // Taken first: freeing may create and register nothing, but a release
  // must never see the objects twice.
  TRegisteredObjects objects;
  objects.swap(objects_);
  TFlaggedObjects& flagged = TFlaggedObjects::Instance();
  std::vector<TSuperXanObject*>& pool = KeptPool();
  // When the flagged set is empty, the per-object type check is skipped and every object is freed.
  const bool any_kept = flagged.Count() != 0;
  objects.ForEach([&](TSuperXanObject* object) {
    if (object == nullptr) return;
    if (any_kept && IsKept(object)) {
      // Taking the object out of the flagged set clears its kept mark, so a later list does not
      // keep it again.
      flagged.Remove(static_cast<TSuperXanObjectFlaged*>(object));
      pool.push_back(object);
    } else {
      ::xan::FreeObject(object);
    }
  });
}

void TQVLDesallocList_MemQVLObj::KeepAll() {
  TRegisteredObjects objects;
  objects.swap(objects_);
  TFlaggedObjects& flagged = TFlaggedObjects::Instance();
  objects.ForEach([&](TSuperXanObject* object) {
    if (object == nullptr) return;
    // Unlike ReleaseObjects, every object goes to the pool, flagged or not. Only flagged ones have
    // a mark to drop.
    if (object->Is<TSuperXanObjectFlaged>()) flagged.Remove(static_cast<TSuperXanObjectFlaged*>(object));
    KeptPool().push_back(object);
  });
}

void TQVLDesallocList_MemQVLObj::DestroyContent() {
  ReleaseObjects();
  // Clears the current-list pointer only when it still points here, so the list an outer scope
  // restored is not lost.
  if (CurrentList() == this) CurrentList() = nullptr;
  TSuperXanObject::DestroyContent();
}

std::vector<TSuperXanObject*>& TQVLDesallocList_MemQVLObj::KeptPool() {
  // Lives until the end of the process, like the objects it keeps.
  static auto* pool = new std::vector<TSuperXanObject*>;
  return *pool;
}

void TQVLDesallocList_MemQVLObj::ReleaseKeptObjects() {
  std::vector<TSuperXanObject*> kept;
  // Swapped out first, so objects freed below never see themselves in the pool.
  kept.swap(KeptPool());
  for (TSuperXanObject* object : kept) ::xan::FreeObject(object);
}

// Members start in declaration order, so the outer list and the parser's previous list are saved
// before this list becomes current.
TQVLDesallocScope::TQVLDesallocScope(bool keep_all)
    : list_(new TQVLDesallocList_MemQVLObj),
      saved_(CurrentList()),
      saved_parse_list_(
          EnsureSingleton<TParserState>()->SetDeallocationList(TParserState::kQVLParserContext, list_)),
      keep_all_(keep_all) {
  CurrentList() = list_;
}

TQVLDesallocScope::~TQVLDesallocScope() {
  // Makes this list current again while it releases, so anything registered during the release
  // goes into this list rather than the outer one.
  CurrentList() = list_;
  if (keep_all_) list_->KeepAll();
  list_->ReleaseObjects();
  CurrentList() = saved_;
  // The parser state may already be gone; the parser's list is then left alone.
  if (TParserState* state = TParserState::Instance()) {
    state->SetDeallocationList(TParserState::kQVLParserContext, saved_parse_list_);
  }
  list_->Free();
}

void RegisterWithCurrentList(TSuperXanObject* object) {
  // An object built inside another object's construction is left to that object and is not
  // registered twice.
  if (ObjectSwitches().nested_constructions > 0) return;
  if (TQVLDesallocList_MemQVLObj* list = CurrentList()) list->Register(object);
}

}  // namespace xan
